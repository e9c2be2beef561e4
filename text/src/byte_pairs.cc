// Cyrillic (ISO 8859-5 <-> code page 1251) and Central European (ISO 8859-2
// <-> code page 1250) conversion through byte tables. The code-page
// characters that the ISO set lacks travel in the control codes 1, 2, ...
// so that text survives a round trip.
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "conv_internal.h"

using namespace qx__conv;

#include "byte_tables.inc"

namespace {

// Code-page bytes carried by the control codes 1, 2, ... of the ISO text.
constexpr u8 k1251Extra[14] = {0xA4, 0xA6, 0xA9, 0xAB, 0xAC, 0xAE, 0xB0,
                               0xB1, 0xB4, 0xB5, 0xB6, 0xB7, 0xBB, 0xA5};
constexpr u8 k1250Extra[10] = {0xA6, 0xA9, 0xAB, 0xAC, 0xAE, 0xB1, 0xB5, 0xB6, 0xB7, 0xBB};

// A whole-byte map of one direction: identity, then the control codes and
// the table's range. For the vector path the map is also kept by the high
// half of the byte: each group of 16 bytes either moves by one constant
// (most groups: letters keep their order) or is looked up by the low half.
struct Map {
    u8 to[256];
    u8 shift[16];      // by high half: the constant added (0 for looked-up groups)
    u8 lookup[16][16]; // by looked-up group and low half: what is added
    u8 looked_up[16];  // the high halves of the looked-up groups
    unsigned looked_up_count = 0;
    Map(const int32_t *table, unsigned first, unsigned last, const u8 *extra, unsigned nextra) {
        for (unsigned b = 0; b < 256; ++b)
            to[b] = static_cast<u8>(b);
        for (unsigned i = 0; i < nextra; ++i)
            to[i + 1] = extra[i];
        for (unsigned b = first; b <= last; ++b)
            to[b] = static_cast<u8>(table[b - first]);
        for (unsigned h = 0; h < 16; ++h) {
            u8 add[16];
            bool constant = true;
            for (unsigned l = 0; l < 16; ++l) {
                add[l] = static_cast<u8>(to[h * 16 + l] - (h * 16 + l));
                constant = constant && add[l] == add[0];
            }
            shift[h] = constant ? add[0] : 0;
            if (!constant) {
                std::memcpy(lookup[looked_up_count], add, 16);
                looked_up[looked_up_count++] = static_cast<u8>(h);
            }
        }
    }
};

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QX_BYTE_MAP_VECTORS 1
// Whole blocks of 32 bytes of the n at s by the groups of m; returns how
// many bytes it converted.
__attribute__((target("avx2"))) size_t apply_blocks(const Map &m, const u8 *s, u8 *d, size_t n) {
    const __m256i low_half = _mm256_set1_epi8(0x0F);
    const __m256i shift =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m.shift)));
    size_t i = 0;
    for (; n - i >= 32; i += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
        __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_half);
        __m256i lo = _mm256_and_si256(v, low_half);
        __m256i add = _mm256_shuffle_epi8(shift, hi);
        for (unsigned g = 0; g < m.looked_up_count; ++g) {
            __m256i table = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(m.lookup[g])));
            __m256i mine =
                _mm256_cmpeq_epi8(hi, _mm256_set1_epi8(static_cast<char>(m.looked_up[g])));
            add = _mm256_or_si256(add, _mm256_and_si256(mine, _mm256_shuffle_epi8(table, lo)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), _mm256_add_epi8(v, add));
    }
    return i;
}
#endif

// The vector blocks where the processor has them, then one table load per
// byte, eight bytes a step gathered into one store, over the length found
// first.
char *apply(const Map &m, const unsigned char *src, char *dst) {
    size_t n = std::strlen(reinterpret_cast<const char *>(src)), i = 0;
    const u8 *to = m.to;
    u8 *d = reinterpret_cast<u8 *>(dst);
#if defined(QX_BYTE_MAP_VECTORS)
    static const bool vectors = __builtin_cpu_supports("avx2");
    if (vectors) i = apply_blocks(m, src, d, n);
#endif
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
