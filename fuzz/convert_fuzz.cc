// The conversion entry point with a random pair of code sets (first two
// bytes) on random bytes, into a buffer of the pair's worst-case size with a
// guard region behind it; then the same bytes as a file chunk read in a
// random code set, which must keep a prefix of what was read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conv_internal.h"
#include "qx/qxmbutil.h"

namespace {
constexpr size_t guard_bytes = 64;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    CodeSet from = data[0] % 32, to = data[1] % 32;
    size_t n = strnlen(reinterpret_cast<const char *>(data + 2), size - 2);
    unsigned char *src = static_cast<unsigned char *>(malloc(n + 1));
    memcpy(src, data + 2, n);
    src[n] = 0;
    size_t out_size = qx__conv::bound(from, to, n);
    char *out = static_cast<char *>(malloc(out_size + guard_bytes));
    memset(out + out_size, 0x5A, guard_bytes);
    if (convertStrExt(src, from, out, to) != out) abort();
    for (size_t i = 0; i < guard_bytes; ++i)
        if (static_cast<unsigned char>(out[out_size + i]) != 0x5A) abort();
    if (qx__conv::routine(from, to) == nullptr && strcmp(out, reinterpret_cast<char *>(src)) != 0)
        abort();
    InitMbutilExt(to);
    if (FILE *f = fmemopen(const_cast<uint8_t *>(data + 2), size - 2, "rb")) {
        unsigned want = static_cast<unsigned>((size - 2) % 16 + 1);
        unsigned char buf[18];
        unsigned got = mbfreadstring(buf, want, f);
        if (got > want || buf[got] != 0 || ftell(f) != static_cast<long>(got)) abort();
        fclose(f);
    }
    free(out);
    free(src);
    return 0;
}
