// Blocks of 64 bytes for the converters, in vectors of 32 bytes where the
// processor has them (chosen at run time): where the characters of a block
// of Shift_JIS or EUC-JP text lie, found by masks with the state carried
// from block to block; the pair arithmetic on whole vectors; and the
// packing of the bytes of a block that are kept, for the ISO-2022-JP
// reader, which drops its escapes.
#ifndef QX_TEXT_SJIS_BLOCKS_H
#define QX_TEXT_SJIS_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QX_CONV_WIDE 1
#define QX_WIDE __attribute__((target("avx2")))
#endif

namespace qx__conv {

// Finds the terminator of the string at s a piece at a time and lets
// work(limit) take what it can of the text up to each piece's end (limit:
// the end of the piece, the terminator in the last), so that the text is
// converted while the search has it in the cache. Returns the terminator.
template <typename Work> inline const unsigned char *by_pieces(const unsigned char *s, Work work) {
    constexpr size_t piece = 16384;
    for (;;) {
        size_t n = strnlen(reinterpret_cast<const char *>(s), piece);
        s += n;
        work(s);
        if (n < piece) return s;
    }
}

// The even bytes in a mask of 64 bytes (bit i: byte i).
constexpr uint64_t even_bytes = 0x5555555555555555ull;

// The pairs of 64 bytes of text whose pairs begin with a byte of `leading`
// and whose every other byte is a character of its own or ends a pair, so
// that the byte after one that is not of `leading` begins a character: in
// a run of `leading` bytes the pairs begin at its even offsets. `second`
// (0 or 1) tells that byte 0 ends a pair begun in the block before; a pair
// begun at byte 63 makes the same true of the next block.
struct BlockPairs {
    uint64_t firsts, seconds;
    unsigned carry;
};
inline BlockPairs block_pairs(uint64_t leading, unsigned second) {
    uint64_t l = leading & ~uint64_t{second};
    uint64_t starts = l & ~(l << 1);
    // Adding the start of each run that begins at an even byte clears the
    // run: what it clears is those runs.
    uint64_t from_even = l & ~(l + (starts & even_bytes));
    uint64_t firsts = (from_even & even_bytes) | (l & ~from_even & ~even_bytes);
    return {firsts, firsts << 1 | second, static_cast<unsigned>(firsts >> 63)};
}

// The bytes before the first one marked in m (all 64 when none is).
inline uint64_t before_first(uint64_t m) { return (m - 1) & ~m; }

// Bit i of the result: the parity of the bits of m from 0 to i.
inline uint64_t prefix_parity(uint64_t m) {
    for (unsigned k = 1; k < 64; k *= 2)
        m ^= m << k;
    return m;
}

// For each mask of 8 bytes (bit i: byte i is kept), where its kept bytes
// come from in order (0x80 for none) and how many they are, to pack them
// to the front.
struct PackTable {
    uint8_t from[256][8];
    uint8_t count[256];
};
constexpr PackTable make_pack_table() {
    PackTable t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned n = 0;
        for (unsigned i = 0; i < 8; ++i)
            if ((m >> i & 1) != 0) t.from[m][n++] = static_cast<uint8_t>(i);
        t.count[m] = static_cast<uint8_t>(n);
        for (unsigned i = n; i < 8; ++i)
            t.from[m][i] = 0x80;
    }
    return t;
}
inline constexpr PackTable pack_table = make_pack_table();

#if defined(QX_CONV_WIDE)
// Whether the block paths run in vectors of 32 bytes: where the processor
// and the system offer them (the tests turn it off to run the paths for
// vectors of 16 bytes and for words as well).
inline bool wide_blocks = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

namespace wide {

QX_WIDE inline __m256i load(const unsigned char *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
QX_WIDE inline void store(unsigned char *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}
QX_WIDE inline __m256i bytes(unsigned b) { return _mm256_set1_epi8(static_cast<char>(b)); }

// All ones in the bytes of v equal to b.
QX_WIDE inline __m256i equal(__m256i v, unsigned b) { return _mm256_cmpeq_epi8(v, bytes(b)); }
// All ones in the bytes of v within lo-hi.
QX_WIDE inline __m256i within(__m256i v, unsigned lo, unsigned hi) {
    // Moved so that lo is the smallest signed byte: one signed range test.
    __m256i x = _mm256_sub_epi8(v, bytes(lo - 0x80));
    return _mm256_cmpgt_epi8(bytes(hi - lo + 1 - 0x80), x);
}
// The mask of 64 bytes from the all-ones bytes of its two halves.
QX_WIDE inline uint64_t mask(__m256i lo, __m256i hi) {
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(lo))} |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hi))} << 32;
}
// All ones in byte i where bit i of bits is set.
QX_WIDE inline __m256i expand(uint32_t bits) {
    const __m256i pick = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                          2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    __m256i b = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), pick);
    return _mm256_cmpeq_epi8(_mm256_and_si256(b, bit), bit);
}
// v moved up by one byte, with the last byte of prev in front.
QX_WIDE inline __m256i after(__m256i v, __m256i prev) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, prev, 0x03), 15);
}
// Shift_JIS first bytes.
QX_WIDE inline __m256i sjis_leading(__m256i v) {
    return _mm256_or_si256(within(v, 0x81, 0x9F), within(v, 0xE0, 0xEF));
}

// All ones in the bytes of v below 0x9F.
QX_WIDE inline __m256i below9f(__m256i v) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(v, bytes(0x9E)), v);
}

// v with the Shift_JIS pairs converted to EUC-JP: `first` marks their first
// bytes, `second` their second ones (all ones), next holds the byte after
// each byte of v.
QX_WIDE inline __m256i sjis_to_euc(__m256i v, __m256i next, __m256i first, __m256i second) {
    // e1 = 2 s1 + (s1 < 0xA0 ? 0xA0 : 0x20) - (s2 < 0x9F);
    // e2 = s2 + (s2 < 0x9F ? (s2 >= 0x80 ? 0x60 : 0x61) : 0x02).
    __m256i low_row = _mm256_cmpgt_epi8(bytes(0xA0), v);
    __m256i e1 = _mm256_add_epi8(_mm256_add_epi8(v, v),
                                 _mm256_blendv_epi8(bytes(0x20), bytes(0xA0), low_row));
    e1 = _mm256_add_epi8(e1, below9f(next));
    __m256i cell = _mm256_add_epi8(bytes(0x61), _mm256_cmpgt_epi8(_mm256_setzero_si256(), v));
    __m256i e2 = _mm256_add_epi8(v, _mm256_blendv_epi8(bytes(0x02), cell, below9f(v)));
    return _mm256_blendv_epi8(_mm256_blendv_epi8(v, e1, first), e2, second);
}

// v with the EUC-JP pairs converted to Shift_JIS: `first` marks their first
// bytes, `second` their second ones (all ones), prev holds the byte before
// each byte of v.
QX_WIDE inline __m256i euc_to_sjis(__m256i v, __m256i prev, __m256i first, __m256i second) {
    // s1 = (j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0);
    // s2 = j2 + (j1 odd ? (j2 > 0x5F ? 0x20 : 0x1F) : 0x7E).
    __m256i j = _mm256_and_si256(v, bytes(0x7F));
    __m256i s1 = _mm256_add_epi8(
        _mm256_avg_epu8(j, _mm256_setzero_si256()),
        _mm256_blendv_epi8(bytes(0xB0), bytes(0x70), _mm256_cmpgt_epi8(bytes(0x5F), j)));
    __m256i odd = equal(_mm256_and_si256(prev, bytes(1)), 1);
    __m256i cell_odd = _mm256_sub_epi8(bytes(0x1F), _mm256_cmpgt_epi8(j, bytes(0x5F)));
    __m256i s2 = _mm256_add_epi8(j, _mm256_blendv_epi8(bytes(0x7E), cell_odd, odd));
    return _mm256_blendv_epi8(_mm256_blendv_epi8(v, s1, first), s2, second);
}

// JIS pairs in the 16-bit lanes of v (first byte lowest) to Shift_JIS.
QX_WIDE inline __m256i jis_to_sjis16(__m256i v) {
    const __m256i low = _mm256_set1_epi16(0xFF);
    __m256i j1 = _mm256_and_si256(v, low), j2 = _mm256_srli_epi16(v, 8);
    // s1 = (j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0);
    // s2 = j2 + (j1 odd ? (j2 > 0x5F ? 0x20 : 0x1F) : 0x7E).
    __m256i s1 = _mm256_add_epi16(_mm256_srli_epi16(_mm256_add_epi16(j1, _mm256_set1_epi16(1)), 1),
                                  _mm256_set1_epi16(0x70));
    s1 = _mm256_add_epi16(s1, _mm256_and_si256(_mm256_cmpgt_epi16(j1, _mm256_set1_epi16(0x5E)),
                                               _mm256_set1_epi16(0x40)));
    __m256i odd =
        _mm256_cmpeq_epi16(_mm256_and_si256(j1, _mm256_set1_epi16(1)), _mm256_set1_epi16(1));
    __m256i cell_odd =
        _mm256_sub_epi16(_mm256_set1_epi16(0x1F), _mm256_cmpgt_epi16(j2, _mm256_set1_epi16(0x5F)));
    __m256i cell = _mm256_blendv_epi8(_mm256_set1_epi16(0x7E), cell_odd, odd);
    return _mm256_or_si256(s1, _mm256_slli_epi16(_mm256_add_epi16(j2, cell), 8));
}

// Where the kept bytes of 8 come from, by their mask k.
QX_WIDE inline __m128i pack_order(unsigned k) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pack_table.from[k]));
}
// Stores the bytes of lo and hi (64 bytes) that `keep` marks at d, packed,
// and returns how many they are; up to 16 bytes beyond them are stored too.
QX_WIDE inline unsigned pack64(unsigned char *d, __m256i lo, __m256i hi, uint64_t keep) {
    unsigned n = 0;
    __m128i half[4] = {_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1),
                       _mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1)};
    for (unsigned j = 0; j < 4; ++j) {
        unsigned k0 = static_cast<unsigned>(keep >> (16 * j)) & 0xFF;
        unsigned k1 = static_cast<unsigned>(keep >> (16 * j + 8)) & 0xFF;
        __m128i ctrl =
            _mm_unpacklo_epi64(pack_order(k0), _mm_add_epi8(pack_order(k1), _mm_set1_epi8(8)));
        __m128i r = _mm_shuffle_epi8(half[j], ctrl);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + n), r);
        n += pack_table.count[k0];
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + n), _mm_srli_si128(r, 8));
        n += pack_table.count[k1];
    }
    return n;
}

} // namespace wide
#endif

} // namespace qx__conv

#endif
