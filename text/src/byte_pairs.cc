// Cyrillic (ISO 8859-5 <-> code page 1251) and Central European (ISO 8859-2
// <-> code page 1250) conversion through byte tables. The code-page
// characters that the ISO set lacks travel in the control codes 1, 2, ...
// so that text survives a round trip.
#include <bit>
#include <cstdint>
#include <cstring>

#include "conv_internal.h"

using namespace qx__conv;

#include "byte_tables.inc"

namespace {

// Code-page bytes carried by the control codes 1, 2, ... of the ISO text.
constexpr u8 k1251Extra[14] = {0xA4, 0xA6, 0xA9, 0xAB, 0xAC, 0xAE, 0xB0,
                               0xB1, 0xB4, 0xB5, 0xB6, 0xB7, 0xBB, 0xA5};
constexpr u8 k1250Extra[10] = {0xA6, 0xA9, 0xAB, 0xAC, 0xAE, 0xB1, 0xB5, 0xB6, 0xB7, 0xBB};

// A whole-byte map of one direction: identity, then the control codes and
// the table's range.
struct Map {
    u8 to[256];
    Map(const int32_t *table, unsigned first, unsigned last, const u8 *extra, unsigned nextra) {
        for (unsigned b = 0; b < 256; ++b)
            to[b] = static_cast<u8>(b);
        for (unsigned i = 0; i < nextra; ++i)
            to[i + 1] = extra[i];
        for (unsigned b = first; b <= last; ++b)
            to[b] = static_cast<u8>(table[b - first]);
    }
};

// One table load per byte, eight bytes a step gathered into one store, over
// the length found first.
char *apply(const Map &m, const unsigned char *src, char *dst) {
    size_t n = std::strlen(reinterpret_cast<const char *>(src)), i = 0;
    const u8 *to = m.to;
    u8 *d = reinterpret_cast<u8 *>(dst);
    for (; i + 8 <= n; i += 8) {
        uint64_t w = 0;
        for (unsigned k = 0; k < 8; ++k)
            w |= uint64_t{to[src[i + k]]} << (8 * k);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        __builtin_memcpy(d + i, &w, 8);
    }
    for (; i < n; ++i)
        d[i] = to[src[i]];
    d[n] = 0;
    return dst;
}

} // namespace

extern "C" {

QX_API char *c8859_5To1251x(const unsigned char *src, char *dst) {
    static const Map m(t8859_5To1251, 0xA0, 0xFF, k1251Extra, 14);
    return apply(m, src, dst);
}

QX_API char *c1251To8859_5x(const unsigned char *src, char *dst) {
    static const Map m(t1251To8859_5, 0x80, 0xFF, nullptr, 0);
    return apply(m, src, dst);
}

QX_API char *c8859_2To1250x(const unsigned char *src, char *dst) {
    static const Map m(t8859_2To1250, 0xA0, 0xBF, k1250Extra, 10);
    return apply(m, src, dst);
}

QX_API char *c1250To8859_2x(const unsigned char *src, char *dst) {
    static const Map m(t1250To8859_2, 0x80, 0xBF, nullptr, 0);
    return apply(m, src, dst);
}

} // extern "C"
