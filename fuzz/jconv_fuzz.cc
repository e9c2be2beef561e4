// Japanese conversion of arbitrary bytes: the first byte picks the
// converter, the rest is the source string. The output buffer has exactly the
// worst-case size and a guard region behind it that must stay untouched; the
// source sits in a block of its exact size, so a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qx/qxmbutil.h"

namespace {

constexpr size_t guard_bytes = 64;

struct Conv {
    char *(*fn)(const unsigned char *, char *);
    size_t per, extra;
};
const Conv conv_cases[] = {
    {shift2eucx, 2, 1}, {euc2shiftx, 1, 1}, {shift2jisx, 5, 4},
    {euc2jisx, 4, 4},   {jis2shiftx, 1, 1}, {jis2eucx, 1, 1},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const Conv &c = conv_cases[data[0] % 6];
    size_t n = strnlen(reinterpret_cast<const char *>(data + 1), size - 1);
    unsigned char *src = static_cast<unsigned char *>(malloc(n + 1));
    memcpy(src, data + 1, n);
    src[n] = 0;
    size_t out_size = c.per * n + c.extra;
    char *out = static_cast<char *>(malloc(out_size + guard_bytes));
    memset(out + out_size, 0x5A, guard_bytes);
    c.fn(src, out);
    for (size_t i = 0; i < guard_bytes; ++i)
        if (static_cast<unsigned char>(out[out_size + i]) != 0x5A) abort();
    if (strnlen(out, out_size) == out_size) abort(); // not terminated in the buffer
    // The length functions stay within the string and bound the results.
    if (c.fn == shift2eucx && strlen(out) > static_cast<size_t>(eucLength(src))) abort();
    if (c.fn == euc2shiftx && strlen(out) > static_cast<size_t>(shiftLength(src))) abort();
    if (n > 0 && src[0] >= 0xA1 && src[0] <= 0xDF) {
        const unsigned char *p = src + 1;
        int b1 = src[0], b2 = 0;
        han2zen(&p, &b1, &b2, 4 + (data[0] & 1));
        if (p > src + n) abort();
    }
    if (FILE *f = fmemopen(src, n + 1, "rb")) {
        CodeSet cs = DetectJPCodeType(f);
        if (cs != 0 && cs != 3 && cs != 4 && cs != 5 && cs != 6) abort();
        fclose(f);
    }
    free(out);
    free(src);
    return 0;
}
