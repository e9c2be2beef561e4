// Big5 <-> EUC-TW conversion of arbitrary bytes (first byte: direction),
// into buffers of the worst-case size (2n + 1 and n + 1) with a guard region
// behind them; the source sits in a block of its exact size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qx/qxmbutil.h"

namespace {
constexpr size_t guard_bytes = 64;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    size_t n = strnlen(reinterpret_cast<const char *>(data + 1), size - 1);
    unsigned char *src = static_cast<unsigned char *>(malloc(n + 1));
    memcpy(src, data + 1, n);
    src[n] = 0;
    bool to_cns = (data[0] & 1) != 0;
    size_t out_size = to_cns ? 2 * n + 1 : n + 1;
    char *out = static_cast<char *>(malloc(out_size + guard_bytes));
    memset(out + out_size, 0x5A, guard_bytes);
    if (to_cns) {
        big2euchx(reinterpret_cast<const char *>(src), out);
        if (strlen(out) != static_cast<size_t>(euchLength(reinterpret_cast<const char *>(src))))
            abort();
    } else {
        euch2bigx(src, out);
        if (strlen(out) > static_cast<size_t>(big5Length(src))) abort();
    }
    for (size_t i = 0; i < guard_bytes; ++i)
        if (static_cast<unsigned char>(out[out_size + i]) != 0x5A) abort();
    if (n >= 2) {
        unsigned char cns[2];
        if (Big5ToCnsCodeConvert(src, cns) == 0 && CnsOrder(cns) < 0) abort();
        int o = Big5Order(src);
        if (o >= 0) {
            unsigned char b[2];
            Big5Code(o, b);
            if (b[0] != src[0] || b[1] != src[1]) abort();
        }
    }
    free(out);
    free(src);
    return 0;
}
