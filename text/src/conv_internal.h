// Internals shared by the code converters: byte helpers of the inner loops,
// the JIS decoder with a carried shift state, the derived Big5/CNS tables,
// the routine of each code-set pair and its worst-case output size.
#ifndef QX_TEXT_CONV_INTERNAL_H
#define QX_TEXT_CONV_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qx/qxmbutil.h"

namespace qx__conv {

using u8 = unsigned char;

inline bool in(unsigned c, unsigned lo, unsigned hi) { return c - lo <= hi - lo; }

// Copies the run of bytes 0x01-0x7F at s to d, stopping also at the byte
// `stop` (0: none); afterwards *s is a NUL, a byte from 0x80 up or `stop`.
// Both pointers move.
template <unsigned stop = 0> inline void ascii_run(const u8 *&s, u8 *&d) {
    auto plain = [](unsigned c) { return c - 1u < 0x7Fu && (stop == 0 || c != stop); };
    for (;;) {
        unsigned c = s[0];
        if (!plain(c)) return;
        d[0] = static_cast<u8>(c);
        c = s[1];
        if (!plain(c)) {
            s += 1;
            d += 1;
            return;
        }
        d[1] = static_cast<u8>(c);
        c = s[2];
        if (!plain(c)) {
            s += 2;
            d += 2;
            return;
        }
        d[2] = static_cast<u8>(c);
        c = s[3];
        if (!plain(c)) {
            s += 3;
            d += 3;
            return;
        }
        d[3] = static_cast<u8>(c);
        s += 4;
        d += 4;
    }
}

// Word-at-a-time helpers: a byte repeated over a word, and a word whose
// bytes were assembled lowest first, in memory order.
constexpr uint64_t byte_ones = 0x0101010101010101ull;
inline uint64_t little_endian(uint64_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(w);
#else
    return w;
#endif
}

// The high bit of every byte of w that equals b (exact up to the first such
// byte in memory order, which is all first_marked needs).
inline uint64_t bytes_equal(uint64_t w, unsigned b) {
    uint64_t x = w ^ (byte_ones * b);
    return (x - byte_ones) & ~x & (byte_ones * 0x80);
}
// The memory-order index of the first byte marked in a mask of high bits
// (not 0) of a word loaded with memcpy.
inline unsigned first_marked(uint64_t mask) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<unsigned>(__builtin_clzll(mask)) >> 3;
#else
    return static_cast<unsigned>(__builtin_ctzll(mask)) >> 3;
#endif
}

// Stores the first n (below 8) bytes of the word w, loaded from memory with
// memcpy, at d: without a call, and without touching d[n] and beyond.
inline void store_short(u8 *d, uint64_t w, unsigned n) {
    w = little_endian(w); // lowest byte first
    if (n & 4) {
        for (unsigned k = 0; k < 4; ++k)
            d[k] = static_cast<u8>(w >> (8 * k));
        d += 4;
        w >>= 32;
    }
    if (n & 2) {
        d[0] = static_cast<u8>(w);
        d[1] = static_cast<u8>(w >> 8);
        d += 2;
        w >>= 16;
    }
    if (n & 1) d[0] = static_cast<u8>(w);
}

// Whether every byte of w is in 0xA1-0xFE (EUC two-byte text).
inline bool all_euc(uint64_t w) {
    uint64_t x = w & (byte_ones * 0x7F);
    return ((~w | (x - byte_ones * 0x21) | (x + byte_ones)) & (byte_ones * 0x80)) == 0;
}

// The standard arithmetic between a Shift_JIS pair and a JIS pair.
constexpr void sjis_to_jis(unsigned s1, unsigned s2, unsigned &j1, unsigned &j2) {
    unsigned adjust = s2 < 0x9F ? 1 : 0;
    unsigned row = s1 < 0xA0 ? 0x70 : 0xB0;
    unsigned cell = adjust == 0 ? 0x7E : (s2 >= 0x80 ? 0x20 : 0x1F);
    j1 = ((s1 - row) * 2) - adjust;
    j2 = s2 - cell;
}
constexpr void jis_to_sjis(unsigned j1, unsigned j2, unsigned &s1, unsigned &s2) {
    unsigned row = j1 < 0x5F ? 0x70 : 0xB0;
    unsigned cell = (j1 & 1) == 0 ? 0x7E : (j2 > 0x5F ? 0x20 : 0x1F);
    s1 = ((j1 + 1) / 2) + row;
    s2 = j2 + cell;
}

// The same arithmetic as byte tables, so that the inner loops have no
// data-dependent branches: j1 = j1base[s1] - adjust[s2], j2 = j2of[s2]; and
// s1 = s1of[j1], s2 = s2of[j1 & 1][j2].
struct PairTables {
    u8 j1base[256], adjust[256], j2of[256], s1of[256], s2of[2][256];
};
constexpr PairTables make_pair_tables() {
    PairTables t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned j1, j2, s1, s2;
        sjis_to_jis(b, b, j1, j2);
        t.adjust[b] = static_cast<u8>(b < 0x9F ? 1 : 0);
        t.j1base[b] = static_cast<u8>(j1 + t.adjust[b]);
        t.j2of[b] = static_cast<u8>(j2);
        jis_to_sjis(b, 0, s1, s2);
        t.s1of[b] = static_cast<u8>(s1);
        for (unsigned odd = 0; odd < 2; ++odd) {
            jis_to_sjis(odd, b, s1, s2);
            t.s2of[odd][b] = static_cast<u8>(s2);
        }
    }
    return t;
}
inline constexpr PairTables pair_tables = make_pair_tables();

// The fast path of the converters whose source has only one-byte characters
// below 0x80: while at least `margin` bytes are left before end (the
// terminator), runs of such bytes move eight at a time, and every character
// from 0x80 up goes to multi(s, d), which converts it and moves both
// pointers. Eight bytes are stored at d before the run length is known;
// the bytes beyond the run are overwritten by what follows, because margin
// is chosen so that the rest of the source writes at least eight more.
template <size_t margin, typename Multi, typename End>
inline void fast_loop(const u8 *&s, const u8 *end, u8 *&d, Multi multi, End end_run) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr ptrdiff_t room = static_cast<ptrdiff_t>(margin);
    while (end - s >= room) {
        uint64_t w;
        __builtin_memcpy(&w, s, 8);
        __builtin_memcpy(d, &w, 8);
        uint64_t high = w & 0x8080808080808080ull;
        if (high == 0) {
            s += 8;
            d += 8;
            continue;
        }
        unsigned k = static_cast<unsigned>(__builtin_ctzll(high)) >> 3;
        s += k;
        d += k;
        while (end - s >= room && *s >= 0x80)
            multi(s, d);
        end_run();
    }
#else
    (void)s, (void)end, (void)d, (void)multi, (void)end_run;
#endif
}

#if defined(__SSE2__)
// The pair arithmetic on the eight 16-bit lanes of a vector (first byte
// lowest; the results of lanes that hold no pair are of no use).
inline __m128i sjis_to_jis16(__m128i v) {
    // adjust = s2 < 0x9F; row = s1 < 0xA0 ? 0x70 : 0xB0; cell = adjust ?
    // (s2 >= 0x80 ? 0x20 : 0x1F) : 0x7E; j1 = (s1 - row) * 2 - adjust;
    // j2 = s2 - cell.
    __m128i b1 = _mm_and_si128(v, _mm_set1_epi16(0xFF)), b2 = _mm_srli_epi16(v, 8);
    __m128i adjust = _mm_cmplt_epi16(b2, _mm_set1_epi16(0x9F)); // all ones: 1
    __m128i row = _mm_add_epi16(
        _mm_set1_epi16(0x70),
        _mm_andnot_si128(_mm_cmplt_epi16(b1, _mm_set1_epi16(0xA0)), _mm_set1_epi16(0x40)));
    __m128i j1 = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(b1, row), 1), adjust);
    __m128i cell_adj =
        _mm_sub_epi16(_mm_set1_epi16(0x1F), _mm_cmpgt_epi16(b2, _mm_set1_epi16(0x7F)));
    __m128i cell = _mm_or_si128(_mm_and_si128(adjust, cell_adj),
                                _mm_andnot_si128(adjust, _mm_set1_epi16(0x7E)));
    __m128i j2 = _mm_sub_epi16(b2, cell);
    return _mm_or_si128(_mm_and_si128(j1, _mm_set1_epi16(0xFF)), _mm_slli_epi16(j2, 8));
}
inline __m128i jis_to_sjis16(__m128i v) {
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i j1 = _mm_and_si128(v, low), j2 = _mm_srli_epi16(v, 8);
    __m128i s1 = _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(j1, _mm_set1_epi16(1)), 1),
                               _mm_set1_epi16(0x70));
    s1 = _mm_add_epi16(
        s1, _mm_and_si128(_mm_cmpgt_epi16(j1, _mm_set1_epi16(0x5E)), _mm_set1_epi16(0x40)));
    __m128i odd = _mm_cmpeq_epi16(_mm_and_si128(j1, _mm_set1_epi16(1)), _mm_set1_epi16(1));
    __m128i cell_odd =
        _mm_sub_epi16(_mm_set1_epi16(0x1F), _mm_cmpgt_epi16(j2, _mm_set1_epi16(0x5F)));
    __m128i cell =
        _mm_or_si128(_mm_and_si128(odd, cell_odd), _mm_andnot_si128(odd, _mm_set1_epi16(0x7E)));
    return _mm_or_si128(s1, _mm_slli_epi16(_mm_add_epi16(j2, cell), 8));
}

// The same arithmetic byte by byte, for pairs at any place: first and
// second mark the bytes of the pairs (all ones), the rest of v stays. The
// second byte of a Shift_JIS pair decides its first (adjust), the parity of
// a JIS first byte its second; both are moved over from the next or the
// previous byte.
inline __m128i select_bytes(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
// Into EUC-JP (high true) or JIS.
inline __m128i sjis_to_jis_bytes(__m128i v, __m128i first, __m128i second, bool high) {
    // j1 + 0x80 = 2 s1 + (s1 < 0xA0 ? 0xA0 : 0x20) - adjust, adjust = s2 < 0x9F;
    // j2 + 0x80 = s2 + (s2 < 0x9F ? (s2 >= 0x80 ? 0x60 : 0x61) : 0x02).
    const __m128i zero = _mm_setzero_si128();
    __m128i below9f = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(0x9E))), v);
    __m128i adjust = _mm_and_si128(_mm_srli_si128(below9f, 1), _mm_set1_epi8(1));
    __m128i low_row = _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xA0)));
    __m128i j1 =
        _mm_sub_epi8(_mm_add_epi8(_mm_add_epi8(v, v),
                                  select_bytes(low_row, _mm_set1_epi8(static_cast<char>(0xA0)),
                                               _mm_set1_epi8(0x20))),
                     adjust);
    __m128i x = _mm_add_epi8(_mm_set1_epi8(0x61), _mm_cmplt_epi8(v, zero));
    __m128i j2 = _mm_add_epi8(v, select_bytes(below9f, x, _mm_set1_epi8(0x02)));
    __m128i out = select_bytes(second, j2, select_bytes(first, j1, zero));
    if (!high) out = _mm_xor_si128(out, _mm_set1_epi8(static_cast<char>(0x80)));
    return select_bytes(_mm_or_si128(first, second), out, v);
}
// From EUC-JP pairs (or JIS pairs: the high bit is ignored).
inline __m128i jis_to_sjis_bytes(__m128i v, __m128i first, __m128i second) {
    // s1 = (j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0);
    // s2 = j2 + (j1 odd ? (j2 > 0x5F ? 0x20 : 0x1F) : 0x7E).
    __m128i j = _mm_and_si128(v, _mm_set1_epi8(0x7F));
    __m128i s1 =
        _mm_add_epi8(_mm_avg_epu8(j, _mm_setzero_si128()),
                     select_bytes(_mm_cmplt_epi8(j, _mm_set1_epi8(0x5F)), _mm_set1_epi8(0x70),
                                  _mm_set1_epi8(static_cast<char>(0xB0))));
    __m128i odd =
        _mm_slli_si128(_mm_cmpeq_epi8(_mm_and_si128(j, _mm_set1_epi8(1)), _mm_set1_epi8(1)), 1);
    __m128i cell_odd =
        _mm_add_epi8(_mm_set1_epi8(0x1F),
                     _mm_and_si128(_mm_cmpgt_epi8(j, _mm_set1_epi8(0x5F)), _mm_set1_epi8(1)));
    __m128i s2 = _mm_add_epi8(j, select_bytes(odd, cell_odd, _mm_set1_epi8(0x7E)));
    return select_bytes(second, s2, select_bytes(first, s1, v));
}

// The bytes of v within lo-hi (bit i: byte i).
inline unsigned bytes_within(__m128i v, unsigned lo, unsigned hi) {
    // Moved so that lo is the smallest signed byte: one signed range test.
    __m128i x = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 0x80)));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi - lo + 1 - 0x80)))));
}

// All ones in byte i of the result where bit i of bits is set.
inline __m128i byte_mask(unsigned bits) {
    const __m128i select = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    __m128i b = _mm_set_epi64x(static_cast<long long>((bits >> 8 & 0xFF) * byte_ones),
                               static_cast<long long>((bits & 0xFF) * byte_ones));
    return _mm_cmpeq_epi8(_mm_and_si128(b, select), select);
}

// Where the characters of 16 bytes of text that start at a character lie,
// for text whose pairs begin with a byte of `leading` (bit i: byte i) and
// whose other characters are one byte: a byte of `leading` begins a pair
// when it is an even number of bytes into its run of such bytes. `count`
// is how many bytes from the start are whole characters of the accepted
// kinds: pairs whose first byte is in `first_ok` and second in `second_ok`,
// and one-byte characters in `single_ok`; `pairs` marks the first bytes of
// the pairs among them.
struct PairLayout {
    unsigned pairs, count;
};
inline PairLayout pair_layout(unsigned leading, unsigned first_ok, unsigned second_ok,
                              unsigned single_ok) {
    unsigned starts = leading & ~(leading << 1);
    unsigned from_even = leading & ~(leading + (starts & 0x5555)); // runs that start even
    unsigned firsts = ((from_even & 0x5555) | (leading & ~from_even & 0xAAAA)) & 0x7FFF;
    unsigned ok_first = firsts & first_ok & (second_ok >> 1);
    unsigned ok = ok_first | ok_first << 1 | (single_ok & ~leading);
    unsigned bad = ~ok & 0xFFFF;
    unsigned count = bad == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(bad));
    return {ok_first & ((1u << count) - 1), count};
}

// v with each pair that PairLayout found replaced by what convert makes of
// it (convert works on the pairs of 16-bit lanes).
template <typename Convert>
inline __m128i convert_pairs(__m128i v, unsigned pairs, Convert convert) {
    unsigned even = pairs & 0x5555, odd = pairs & 0xAAAA;
    __m128i out = v;
    if (even != 0) {
        __m128i m = byte_mask(even | even << 1);
        out = _mm_or_si128(_mm_andnot_si128(m, out), _mm_and_si128(m, convert(v)));
    }
    if (odd != 0) {
        __m128i m = byte_mask(odd | odd << 1);
        __m128i c = _mm_slli_si128(convert(_mm_srli_si128(v, 1)), 1);
        out = _mm_or_si128(_mm_andnot_si128(m, out), _mm_and_si128(m, c));
    }
    return out;
}

// The loop of the block paths: while `margin` bytes are left, 16 bytes of
// one-byte characters below 0x80 are copied whole and any other block goes
// to mixed(v, high) (v the block, high its bytes from 0x80 up), which
// converts what it can of it and moves both pointers.
template <ptrdiff_t margin, typename Mixed>
inline void block_loop(const u8 *&s, const u8 *end, u8 *&d, Mixed mixed) {
    while (end - s >= margin) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (high == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v);
            s += 16;
            d += 16;
            continue;
        }
        mixed(v, high);
    }
}

// The Shift_JIS pairs at the start of the 16 bytes at s (in reach): how many
// lead the block (0 to 8), and all eight converted to JIS pairs, plus
// `high` (0 or 0x80) on both bytes, stored at d.
inline unsigned sjis_pairs16(const u8 *s, u8 *d, uint16_t high) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    unsigned lead = bytes_within(v, 0x81, 0x9F) | bytes_within(v, 0xE0, 0xEF);
    unsigned trail = bytes_within(v, 0x40, 0xFC);
    unsigned ok = (lead & 0x5555) & (trail >> 1);
    unsigned bad = ~ok & 0x5555;
    unsigned k = bad == 0 ? 8 : static_cast<unsigned>(__builtin_ctz(bad)) / 2;
    if (k == 0) return 0;
    __m128i out =
        _mm_or_si128(sjis_to_jis16(v), _mm_set1_epi16(static_cast<short>(high | high << 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), out);
    return k;
}
#endif

// Where the two-byte characters of eight bytes of EUC text that start at a
// character lie, from the mask of bytes from 0x80 up (bit i: byte i): the
// bytes of those that begin at an even and at an odd byte (masks of whole
// bytes), and how many bytes end with whole characters (7 when one begins
// at the last byte, 0 when a run of such bytes inside the eight has an odd
// length, which is not text of two-byte characters).
struct EucLayout {
    uint64_t even, odd;
    unsigned count;
};
struct EucLayouts {
    EucLayout by_mask[256];
};
constexpr EucLayouts make_euc_layouts() {
    EucLayouts t{};
    for (unsigned m = 0; m < 256; ++m) {
        EucLayout l{0, 0, 8};
        for (unsigned i = 0; i < 8;) {
            if ((m >> i & 1) == 0) {
                ++i;
            } else if (i == 7) {
                l.count = 7;
                ++i;
            } else if ((m >> (i + 1) & 1) != 0) {
                (i % 2 == 0 ? l.even : l.odd) |= uint64_t{0xFFFF} << (8 * i);
                i += 2;
            } else {
                l = EucLayout{0, 0, 0};
                break;
            }
        }
        t.by_mask[m] = l;
    }
    return t;
}
inline constexpr EucLayouts euc_layouts = make_euc_layouts();

// The fast path of the converters from EUC text whose two-byte characters
// (both bytes 0xA1-0xFE) keep their length and place: while at least 16
// bytes are left before end, eight bytes a step where every byte from 0x80
// up is 0xA1-0xFE and they pair up into whole characters; pairs holds the
// two output bytes of a pair (first byte lowest) at the low seven bits of
// both bytes (the pairs at every position are looked up, then the layout
// picks).
// Any other step goes to one(s, d), after the one-byte characters in front
// of it. Bytes stored beyond a step are overwritten by the steps that follow
// (16 source bytes write at least 8).
template <typename One>
inline void euc_words(const u8 *&s, const u8 *end, u8 *&d, const uint16_t *pairs, One one) {
    auto pair = [pairs](unsigned b1, unsigned b2) { return pairs[(b1 & 0x7F) << 7 | (b2 & 0x7F)]; };
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (end - s >= 16) {
        uint64_t w;
        __builtin_memcpy(&w, s, 8);
        uint64_t high = w & (byte_ones * 0x80);
        __builtin_memcpy(d, &w, 8);
        if (high == 0) {
            s += 8;
            d += 8;
            continue;
        }
        uint64_t x = w & (byte_ones * 0x7F);
        bool valid = (((x - byte_ones * 0x21) | (x + byte_ones)) & high) == 0;
        const EucLayout &l = euc_layouts.by_mask[((high >> 7) * 0x0102040810204080ull) >> 56];
        if (!valid || l.count == 0) {
            unsigned k = first_marked(high);
            s += k;
            d += k;
            one(s, d);
            continue;
        }
        uint64_t even = 0, odd = 0;
        for (unsigned i = 0; i < 8; i += 2)
            even |= uint64_t{pair(s[i], s[i + 1])} << (8 * i);
        for (unsigned i = 1; i < 7; i += 2)
            odd |= uint64_t{pair(s[i], s[i + 1])} << (8 * i);
        w = (w & ~(l.even | l.odd)) | (even & l.even) | (odd & l.odd);
        __builtin_memcpy(d, &w, 8);
        s += l.count;
        d += l.count;
    }
#else
    (void)s, (void)end, (void)d, (void)pairs, (void)one;
#endif
}

// The same for text of two-byte characters with few others: four
// characters a step while eight bytes are all 0xA1-0xFE, one(s, d) for a
// character of any other kind.
template <typename One>
inline void euc_dense(const u8 *&s, const u8 *end, u8 *&d, const uint16_t *pairs, One one) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (end - s >= 16) {
        uint64_t w;
        __builtin_memcpy(&w, s, 8);
        if (all_euc(w)) {
            uint64_t out = 0;
            for (unsigned i = 0; i < 8; i += 2)
                out |= uint64_t{pairs[(s[i] & 0x7F) << 7 | (s[i + 1] & 0x7F)]} << (8 * i);
            __builtin_memcpy(d, &out, 8);
            s += 8;
            d += 8;
            continue;
        }
        __builtin_memcpy(d, &w, 8);
        uint64_t high = w & (byte_ones * 0x80);
        unsigned k = high != 0 ? first_marked(high) : 8;
        s += k;
        d += k;
        if (k < 8) one(s, d);
    }
#else
    (void)s, (void)end, (void)d, (void)pairs, (void)one;
#endif
}

// Whether text from s on is mostly two-byte characters: seven eighths of
// its first 256 bytes (or fewer, to end) from 0x80 up. Text of that kind
// converts fastest by euc_dense, any other by euc_words; both give the same
// bytes.
inline bool mostly_two_byte(const u8 *s, const u8 *end) {
    size_t n = static_cast<size_t>(end - s) < 256 ? static_cast<size_t>(end - s) : 256, high = 0;
    for (size_t i = 0; i < n; ++i)
        high += s[i] >> 7;
    return high * 8 >= n * 7;
}

// Full-width Shift_JIS code of half-width katakana 0xA1-0xDF (index byte -
// 0xA1).
extern const uint16_t han_zen[63];

// JIS -> Shift_JIS (euc false) or EUC-JP (euc true) with the two-byte flag
// carried in and out, so that text read in pieces converts like one piece.
// Returns the end of the output (its terminator).
u8 *jis_decode(const u8 *s, u8 *d, bool euc, int *state);

// Big5 <-> CNS order tables derived from Big5CnsTable, and dense indexes
// over them (built once, read-only afterwards).
extern const int32_t Big5ToCnsTable[106][5];
extern const int32_t CnsToBig5Table[106][5];
constexpr int plane_size = 8836;
constexpr int big5_orders = 94 * 157;
struct Big5Index {
    // By Big5 order: combined CNS order + 1 (0: none).
    uint16_t to_cns[big5_orders];
    // By (lead - 0xA1) * 256 + trail: the EUC-TW bytes, first byte lowest
    // (4 bytes when it is 0x8E, else 2; 0: none).
    uint32_t euctw[94 * 256];
    // By the low seven bits of both bytes of a plane-1 CNS pair: the Big5
    // bytes, first byte lowest ("??": none; other indexes unused).
    uint16_t pairs[128 * 128];
    // By combined CNS order below `cns_limit`: Big5 code (0: none).
    uint16_t to_big5[4 * plane_size];
    int cns_limit;
};
const Big5Index &big5_index();

// The routine of a code-set pair, or null when the pair copies.
using Routine = char *(*)(const unsigned char *, char *);
Routine routine(CodeSet from, CodeSet to);
// Bytes the conversion of n source bytes from -> to may write, terminator
// included (SIZE_MAX if that overflows).
size_t bound(CodeSet from, CodeSet to, size_t n);

// Converts a text from -> to piece by piece, as a file is converted: pieces
// of at most `chunk` bytes are read into in (chunk + 1 bytes), a unit the
// converter reads together that a piece cuts is carried to the front of the
// next, and each piece is converted into out (bound(from, to, chunk) bytes)
// and written. False when a read or a write fails.
struct Pieces {
    void *read_ctx;
    // n bytes, fewer only at the end of the text; -1 on error.
    ssize_t (*read)(void *ctx, u8 *p, size_t n);
    void *write_ctx;
    bool (*write)(void *ctx, const char *p, size_t n);
};
bool convert_pieces(CodeSet from, CodeSet to, size_t chunk, u8 *in, char *out, const Pieces &io);

// Where a chunk of a file in code set cs that the file goes on after must be
// cut so that no unit the converter reads together is split: the offset of
// the first unit that does not end within len bytes. *state carries the JIS
// shift state over the chunk (in: at its start, out: at the cut).
size_t chunk_cut(const u8 *buf, size_t len, CodeSet cs, int *state);

} // namespace qx__conv

// Reads up to n bytes of stream into buf (n + 1 bytes), terminates them and,
// in a multibyte process, leaves a character of code set cs that the chunk
// cuts in the stream. Returns the bytes kept.
unsigned mbfreadstringtype(unsigned char *buf, unsigned n, FILE *stream, CodeSet cs);

#endif
