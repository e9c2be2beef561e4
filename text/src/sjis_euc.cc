// Shift_JIS <-> EUC-JP by the arithmetic between the two row layouts, and
// the lengths a string takes in the other encoding.
#include <cstdint>
#include <cstring>

#include "conv_internal.h"
#include "sjis_blocks.h"

using namespace qx__conv;

namespace {

const PairTables &T = pair_tables;

#if !defined(__SSE2__)
// Shift_JIS bytes of an EUC-JP pair (first byte lowest), by the low seven
// bits of both bytes; only pairs of 0xA1-0xFE are looked up.
struct EucPairs {
    uint16_t sjis[128 * 128];
};
constexpr EucPairs make_euc_pairs() {
    EucPairs t{};
    for (unsigned e1 = 0xA1; e1 <= 0xFE; ++e1) {
        for (unsigned e2 = 0xA1; e2 <= 0xFE; ++e2) {
            unsigned s1, s2;
            jis_to_sjis(e1 - 0x80, e2 - 0x80, s1, s2);
            t.sjis[(e1 & 0x7F) << 7 | (e2 & 0x7F)] =
                static_cast<uint16_t>((s1 & 0xFF) | (s2 & 0xFF) << 8);
        }
    }
    return t;
}
constexpr EucPairs euc_pairs = make_euc_pairs();
#endif

// One character at s (not NUL, not 0x01-0x7F); false when it was a lead byte
// cut by the terminator, which is copied and ends the conversion.
inline bool sjis_euc_step(const u8 *&s, u8 *&d) {
    unsigned c = *s;
    if (in(c, 0x81, 0x9F) || in(c, 0xE0, 0xEF)) {
        unsigned c2 = s[1];
        if (c2 == 0) {
            *d++ = static_cast<u8>(c);
            ++s;
            return false;
        }
        s += 2;
        if (in(c2, 0x40, 0xFC)) {
            d[0] = static_cast<u8>(T.j1base[c] - T.adjust[c2] + 0x80);
            d[1] = static_cast<u8>(T.j2of[c2] + 0x80);
        } else {
            d[0] = static_cast<u8>(c);
            d[1] = static_cast<u8>(c2);
        }
        d += 2;
    } else if (in(c, 0xA1, 0xDF)) {
        d[0] = 0x8E;
        d[1] = static_cast<u8>(c);
        d += 2;
        ++s;
    } else {
        *d++ = static_cast<u8>(c);
        ++s;
    }
    return true;
}

inline bool euc_sjis_step(const u8 *&s, u8 *&d) {
    unsigned c = *s;
    if (in(c, 0xA1, 0xFE) || c == 0x8E) {
        unsigned c2 = s[1];
        if (c2 == 0) {
            *d++ = static_cast<u8>(c);
            ++s;
            return false;
        }
        s += 2;
        if (c != 0x8E && in(c2, 0xA1, 0xFE)) {
            d[0] = T.s1of[c - 0x80];
            d[1] = T.s2of[c & 1][c2 - 0x80];
            d += 2;
        } else if (c == 0x8E && in(c2, 0xA1, 0xDF)) {
            *d++ = static_cast<u8>(c2);
        } else {
            d[0] = static_cast<u8>(c);
            d[1] = static_cast<u8>(c2);
            d += 2;
        }
    } else {
        *d++ = static_cast<u8>(c);
        ++s;
    }
    return true;
}

#if defined(QX_CONV_WIDE)
// Shift_JIS -> EUC-JP 64 bytes a block while more than 64 are left (the
// byte after the block is read too): text of one-byte characters below
// 0x80 and valid pairs keeps its length, so the block converts in place,
// its pairs found by block_pairs with the state carried over. A block with
// a character of another kind (a half-width katakana, a pair with an
// invalid second byte, a byte from 0x80 up that is no first byte) converts
// up to it, and that character goes by sjis_euc_step. What a block stores
// beyond the bytes it takes is overwritten by what follows, since every
// source byte writes at least one. Ends at a character start.
QX_WIDE void sjis_euc_wide(const u8 *&src, const u8 *end, u8 *&dst) {
    using namespace wide;
    const u8 *s = src;
    u8 *d = dst;
    unsigned second = 0;
    while (end - s > 64) {
        __m256i a = load(s), b = load(s + 32);
        BlockPairs p = block_pairs(mask(sjis_leading(a), sjis_leading(b)), second);
        uint64_t trail = mask(within(a, 0x40, 0xFC), within(b, 0x40, 0xFC));
        uint64_t high = mask(a, b);
        uint64_t bad = (high & ~(p.firsts | p.seconds)) |
                       (p.firsts & ~(trail >> 1 | uint64_t{in(s[64], 0x40, 0xFC)} << 63));
        __m256i fa = expand(static_cast<uint32_t>(p.firsts)),
                fb = expand(static_cast<uint32_t>(p.firsts >> 32));
        store(d,
              sjis_to_euc(a, load(s + 1), fa, after(fa, _mm256_set1_epi8(second != 0 ? -1 : 0))));
        store(d + 32, sjis_to_euc(b, load(s + 33), fb, after(fb, fa)));
        if (bad != 0) {
            unsigned k = static_cast<unsigned>(__builtin_ctzll(bad));
            s += k;
            d += k;
            sjis_euc_step(s, d);
            second = 0;
            continue;
        }
        second = p.carry;
        s += 64;
        d += 64;
    }
    // A pair cut by the last block starts again.
    src = s - second;
    dst = d - second;
}

// EUC-JP -> Shift_JIS the same way, while more than 128 bytes are left
// (the rest writes at least half as many, so what a block stores beyond
// the bytes it takes is overwritten): text of one-byte characters below
// 0x80 and pairs of 0xA1-0xFE keeps its length. A block with a character
// of another kind (a half-width katakana, which gets shorter, a pair with
// an invalid second byte, a byte from 0x80 up that begins no pair)
// converts up to it, and that character goes by euc_sjis_step.
QX_WIDE void euc_sjis_wide(const u8 *&src, const u8 *end, u8 *&dst) {
    using namespace wide;
    const u8 *s = src;
    u8 *d = dst;
    unsigned second = 0;
    while (end - s > 128) {
        __m256i a = load(s), b = load(s + 32);
        __m256i ta = within(a, 0xA1, 0xFE), tb = within(b, 0xA1, 0xFE);
        __m256i ka = equal(a, 0x8E), kb = equal(b, 0x8E);
        BlockPairs p = block_pairs(mask(_mm256_or_si256(ta, ka), _mm256_or_si256(tb, kb)), second);
        uint64_t trail = mask(ta, tb) >> 1 | uint64_t{in(s[64], 0xA1, 0xFE)} << 63;
        uint64_t bad =
            (mask(a, b) & ~(p.firsts | p.seconds)) | (p.firsts & (mask(ka, kb) | ~trail));
        __m256i fa = expand(static_cast<uint32_t>(p.firsts)),
                fb = expand(static_cast<uint32_t>(p.firsts >> 32));
        // The byte before the block matters only when it begins a pair.
        __m256i before = _mm256_set1_epi8(static_cast<char>(s[-static_cast<ptrdiff_t>(second)]));
        store(d, euc_to_sjis(a, after(a, before), fa,
                             after(fa, _mm256_set1_epi8(second != 0 ? -1 : 0))));
        store(d + 32, euc_to_sjis(b, after(b, a), fb, after(fb, fa)));
        if (bad != 0) {
            unsigned k = static_cast<unsigned>(__builtin_ctzll(bad));
            s += k;
            d += k;
            euc_sjis_step(s, d);
            second = 0;
            continue;
        }
        second = p.carry;
        s += 64;
        d += 64;
    }
    // A pair cut by the last block starts again.
    src = s - second;
    dst = d - second;
}
#endif

} // namespace

extern "C" {

QX_API void sjis2jis(int *b1, int *b2) {
    unsigned j1, j2;
    sjis_to_jis(static_cast<unsigned>(*b1) & 0xFF, static_cast<unsigned>(*b2) & 0xFF, j1, j2);
    *b1 = static_cast<int>(j1);
    *b2 = static_cast<int>(j2);
}

QX_API void jis2sjis(int *b1, int *b2) {
    unsigned s1, s2;
    jis_to_sjis(static_cast<unsigned>(*b1) & 0xFF, static_cast<unsigned>(*b2) & 0xFF, s1, s2);
    *b1 = static_cast<int>(s1);
    *b2 = static_cast<int>(s2);
}

QX_API char *shift2eucx(const unsigned char *src, char *dst) {
    const u8 *s = src, *end;
    u8 *d = reinterpret_cast<u8 *>(dst);
#if defined(QX_CONV_WIDE)
    if (wide_blocks)
        end = by_pieces(s, [&](const u8 *limit) { sjis_euc_wide(s, limit, d); });
    else
#endif
        end = src + std::strlen(reinterpret_cast<const char *>(src));
#if defined(__SSE2__)
    // Sixteen bytes a block: its one-byte characters below 0x80 and whole
    // pairs up to the first character of another kind (which goes alone)
    // are converted together. Bytes stored beyond them are overwritten by
    // what follows, since every source byte writes at least one.
    block_loop<16>(s, end, d, [&](__m128i v, unsigned high) {
        auto convert = [](__m128i x) {
            return _mm_or_si128(sjis_to_jis16(x), _mm_set1_epi8(static_cast<char>(0x80)));
        };
        unsigned lead = bytes_within(v, 0x81, 0x9F) | bytes_within(v, 0xE0, 0xEF);
        unsigned trail = bytes_within(v, 0x40, 0xFC);
        if ((lead & trail >> 1 & 0x5555) == 0x5555) { // eight pairs
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), convert(v));
            s += 16;
            d += 16;
            return;
        }
        PairLayout l = pair_layout(lead, lead, trail, ~high);
        if (l.count == 0) {
            sjis_euc_step(s, d);
            return;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                         sjis_to_jis_bytes(v, byte_mask(l.pairs), byte_mask(l.pairs << 1), true));
        s += l.count;
        d += l.count;
    });
#else
    fast_loop<8>(s, end, d, sjis_euc_step, [] {});
#endif
    for (;;) {
        ascii_run(s, d);
        if (*s == 0 || !sjis_euc_step(s, d)) break;
    }
    *d = 0;
    return dst;
}

QX_API char *euc2shiftx(const unsigned char *src, char *dst) {
    const u8 *s = src, *end;
    u8 *d = reinterpret_cast<u8 *>(dst);
#if defined(QX_CONV_WIDE)
    if (wide_blocks)
        end = by_pieces(s, [&](const u8 *limit) { euc_sjis_wide(s, limit, d); });
    else
#endif
        end = src + std::strlen(reinterpret_cast<const char *>(src));
#if defined(__SSE2__)
    // Sixteen bytes a block: its one-byte characters and whole pairs up to
    // the first character of another kind (which goes alone) are converted
    // together. Bytes stored beyond them are overwritten by what follows,
    // since 32 source bytes write at least 16.
    block_loop<32>(s, end, d, [&](__m128i v, unsigned high) {
        unsigned euc = bytes_within(v, 0xA1, 0xFE);
        PairLayout l = pair_layout(high, euc, euc, ~high);
        if (l.count == 0) {
            euc_sjis_step(s, d);
            return;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                         jis_to_sjis_bytes(v, byte_mask(l.pairs), byte_mask(l.pairs << 1)));
        s += l.count;
        d += l.count;
    });
#else
    if (mostly_two_byte(s, end))
        euc_dense(s, end, d, euc_pairs.sjis, euc_sjis_step);
    else
        euc_words(s, end, d, euc_pairs.sjis, euc_sjis_step);
#endif

    for (;;) {
        ascii_run(s, d);
        if (*s == 0 || !euc_sjis_step(s, d)) break;
    }
    *d = 0;
    return dst;
}

QX_API int eucLength(const unsigned char *s) {
    int n = 0;
    for (unsigned c; (c = *s) != 0;) {
        if (in(c, 0x81, 0x9F) || in(c, 0xE0, 0xEF)) {
            n += 2;
            if (s[1] == 0) break;
            s += 2;
        } else {
            n += in(c, 0xA1, 0xDF) ? 2 : 1;
            ++s;
        }
    }
    return n;
}

QX_API int shiftLength(const unsigned char *s) {
    int n = 0;
    for (unsigned c; (c = *s) != 0;) {
        if (in(c, 0xA1, 0xFE) || c == 0x8E) {
            n += c == 0x8E && in(s[1], 0xA1, 0xDF) ? 1 : 2;
            if (s[1] == 0) break;
            s += 2;
        } else {
            ++n;
            ++s;
        }
    }
    return n;
}

} // extern "C"
