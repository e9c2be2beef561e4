// Traditional Chinese between Big5 and EUC-TW (CNS 11643) through the range
// table between the two character orders. The conversions look characters up
// in dense indexes built once from the table, in which the first row of the
// table that holds an order decides, as a search of the table would.
#include <cstring>

#include "conv_internal.h"

using namespace qx__conv;

#include "big5_cns_table.inc"

QX_API extern const int32_t Big5CnsTableSize = 106;

namespace {

Big5Index g_index;

#if defined(__SSE2__)
// By the low seven bits of both bytes of a plane-1 CNS pair as one 16-bit
// word (first byte lowest): the Big5 bytes as they are stored ("??":
// none), so that a pair goes by one load and one store.
uint16_t g_pair_words[1 << 15];
#endif

inline int big5_order(unsigned b1, unsigned b2);
inline int cns_order(unsigned c1, unsigned c2);

void build(Big5Index &x) {
    std::memset(&x, 0, sizeof x);
    for (const auto &r : Big5ToCnsTable) {
        int base = (r[4] - 1) * plane_size;
        for (int o = r[0]; o <= r[1]; ++o)
            if (x.to_cns[o] == 0) x.to_cns[o] = static_cast<uint16_t>(base + r[2] + (o - r[0]) + 1);
    }
    for (unsigned b1 = 0xA1; b1 <= 0xFE; ++b1) {
        for (unsigned b2 = 0; b2 < 256; ++b2) {
            int o = big5_order(b1, b2);
            unsigned v = o < 0 ? 0 : x.to_cns[o];
            if (v == 0) continue;
            unsigned comb = v - 1, plane = comb / plane_size, in_plane = comb % plane_size;
            uint32_t pair = (in_plane / 94 + 0xA1) | (in_plane % 94 + 0xA1) << 8;
            x.euctw[(b1 - 0xA1) << 8 | b2] =
                plane == 0 ? pair : 0x8E | (0xA1 + plane) << 8 | pair << 16;
        }
    }
    for (const auto &r : CnsToBig5Table) {
        for (int o = r[2]; o <= r[3]; ++o) {
            if (x.to_big5[o] != 0) continue;
            unsigned char b[2];
            Big5Code(r[0] + (o - r[2]), b);
            x.to_big5[o] = static_cast<uint16_t>(b[0] << 8 | b[1]);
        }
        if (r[3] + 1 > x.cns_limit) x.cns_limit = r[3] + 1;
    }
    for (unsigned c1 = 0xA1; c1 <= 0xFE; ++c1) {
        for (unsigned c2 = 0xA1; c2 <= 0xFE; ++c2) {
            unsigned b = x.to_big5[cns_order(c1, c2)];
            x.pairs[(c1 & 0x7F) << 7 | (c2 & 0x7F)] =
                static_cast<uint16_t>(b == 0 ? '?' | '?' << 8 : b >> 8 | (b & 0xFF) << 8);
#if defined(__SSE2__)
            u8 bytes[2] = {static_cast<u8>(b == 0 ? '?' : b >> 8),
                           static_cast<u8>(b == 0 ? '?' : b & 0xFF)};
            std::memcpy(&g_pair_words[(c1 & 0x7F) | (c2 & 0x7F) << 8], bytes, 2);
#endif
        }
    }
}

// Big5 order of (b1, b2), -1 if the pair is not Big5.
inline int big5_order(unsigned b1, unsigned b2) {
    if (!in(b1, 0xA1, 0xFE)) return -1;
    int row = static_cast<int>(b1 - 0xA1) * 157;
    if (in(b2, 0x40, 0x7E)) return row + static_cast<int>(b2 - 0x40);
    if (in(b2, 0xA1, 0xFE)) return row + static_cast<int>(b2 - 0x62);
    return -1;
}

inline int cns_order(unsigned c1, unsigned c2) {
    if (!in(c1, 0xA1, 0xFE) || !in(c2, 0xA1, 0xFE)) return -1;
    return static_cast<int>(c1 - 0xA1) * 94 + static_cast<int>(c2 - 0xA1);
}

// Writes the EUC-TW form of Big5 (b1, b2), or "??"; returns the new end.
inline u8 *put_cns(const Big5Index &x, unsigned b1, unsigned b2, u8 *d) {
    int o = big5_order(b1, b2);
    unsigned v = o < 0 ? 0 : x.to_cns[o];
    if (v == 0) {
        d[0] = d[1] = '?';
        return d + 2;
    }
    unsigned comb = v - 1;
    if (comb >= static_cast<unsigned>(plane_size)) {
        unsigned plane = comb / plane_size;
        comb -= plane * plane_size;
        d[0] = 0x8E;
        d[1] = static_cast<u8>(0xA1 + plane);
        d += 2;
    }
    d[0] = static_cast<u8>(comb / 94 + 0xA1);
    d[1] = static_cast<u8>(comb % 94 + 0xA1);
    return d + 2;
}

} // namespace

namespace qx__conv {

const Big5Index &big5_index() {
    static const bool built = (build(g_index), true);
    (void)built;
    return g_index;
}

} // namespace qx__conv

extern "C" {

QX_API int Big5Order(const unsigned char *p) {
    if (!in(p[0], 0xA1, 0xFE)) return -1;
    return big5_order(p[0], p[1]);
}

QX_API int CnsOrder(const unsigned char *p) {
    if (!in(p[0], 0xA1, 0xFE)) return -1;
    return cns_order(p[0], p[1]);
}

QX_API void Big5Code(int order, unsigned char *out) {
    int t = order % 157 + 0x40;
    if (t >= 0x7F) t += 0x22;
    out[0] = static_cast<unsigned char>(order / 157 + 0xA1);
    out[1] = static_cast<unsigned char>(t);
}

QX_API void CnsCode(int order, unsigned char *out) {
    out[0] = static_cast<unsigned char>(order / 94 + 0xA1);
    out[1] = static_cast<unsigned char>(order % 94 + 0xA1);
}

QX_API int Big5ToCnsCodeConvert(const unsigned char *p, unsigned char *out) {
    int o = Big5Order(p);
    unsigned v = o < 0 ? 0 : big5_index().to_cns[o];
    if (v == 0) return -1;
    CnsCode(static_cast<int>((v - 1) % plane_size), out);
    return 0;
}

QX_API char *big2euchx(const char *src, char *dst) {
    const Big5Index &x = big5_index();
    const u8 *s = reinterpret_cast<const u8 *>(src), *end = s + std::strlen(src);
    u8 *d = reinterpret_cast<u8 *>(dst);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // By runs: bytes below 0x80 move 16 (8 without SSE2) a step, stored
    // before the run's end is known; then a run of pairs in a loop of its
    // own. A pair stores four bytes and moves the output by two unless it
    // is of another plane (a branch, not a select: the output pointer must
    // not wait on the table load). Every source byte writes at least one,
    // so while 16 bytes are left all a step stores lies within the output
    // of the rest and what lies beyond the step is overwritten later.
    while (end - s >= 16) {
#if defined(__SSE2__)
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), w);
        unsigned high = static_cast<unsigned>(_mm_movemask_epi8(w));
        if (high == 0) {
            s += 16;
            d += 16;
            continue;
        }
        unsigned k = static_cast<unsigned>(__builtin_ctz(high));
#else
        uint64_t w;
        __builtin_memcpy(&w, s, 8);
        __builtin_memcpy(d, &w, 8);
        uint64_t high = w & (byte_ones * 0x80);
        if (high == 0) {
            s += 8;
            d += 8;
            continue;
        }
        unsigned k = static_cast<unsigned>(__builtin_ctzll(high)) >> 3;
#endif
        s += k;
        d += k;
        while (end - s >= 16 && in(s[0], 0xA1, 0xFE)) {
            uint32_t v = x.euctw[(s[0] - 0xA1) << 8 | s[1]];
            s += 2;
            if (v == 0) v = '?' | '?' << 8;
            __builtin_memcpy(d, &v, 4);
            if (__builtin_expect((v & 0xFF) == 0x8E, 0)) [[unlikely]] {
                d += 4;
                continue;
            }
            d += 2;
        }
        if (end - s >= 16 && *s >= 0x80 && !in(*s, 0xA1, 0xFE)) *d++ = *s++; // 0x80-0xA0, 0xFF
    }
#endif
    for (;;) {
        ascii_run(s, d);
        unsigned c = *s;
        if (c == 0) break;
        if (in(c, 0xA1, 0xFE)) {
            unsigned c2 = s[1];
            if (c2 == 0) { // a lead byte cut by the terminator
                d[0] = d[1] = '?';
                d += 2;
                break;
            }
            d = put_cns(x, c, c2, d);
            s += 2;
        } else {
            *d++ = static_cast<u8>(c);
            ++s;
        }
    }
    *d = 0;
    return dst;
}

QX_API char *euch2bigx(const unsigned char *src, char *dst) {
    const Big5Index &x = big5_index();
    const u8 *s = src, *end = s + std::strlen(reinterpret_cast<const char *>(src));
    u8 *d = reinterpret_cast<u8 *>(dst);
    // Four-byte characters halve the text: 16 source bytes write at least 8.
    auto one = [&x](const u8 *&p, u8 *&q) {
        unsigned c = p[0];
        int comb;
        if (c == 0x8E) {
            int o = cns_order(p[2], p[3]);
            comb = o < 0 ? -1 : o + (static_cast<int>(p[1]) - 0xA1) * plane_size;
            p += 4;
        } else if (in(c, 0xA1, 0xFE)) {
            comb = cns_order(c, p[1]);
            p += 2;
        } else {
            *q++ = static_cast<u8>(c);
            ++p;
            return;
        }
        unsigned b = comb >= 0 && comb < x.cns_limit ? x.to_big5[comb] : 0;
        q[0] = b == 0 ? '?' : static_cast<u8>(b >> 8);
        q[1] = b == 0 ? '?' : static_cast<u8>(b);
        q += 2;
    };
#if defined(__SSE2__)
    // Sixteen bytes a block: its one-byte characters below 0x80 and whole
    // pairs of plane 1 up to the first character of another kind, which
    // goes alone. The pairs that start at even and at odd places are looked
    // up at fixed places, the indexes made on vector lanes. 32 source bytes
    // write at least 16, so bytes stored beyond the block's characters are
    // overwritten by what follows.
    auto lookup = [&x](__m128i w) { // the pair of each 16-bit lane
        __m128i idx = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(w, _mm_set1_epi16(0x7F)), 7),
                                   _mm_and_si128(_mm_srli_epi16(w, 8), _mm_set1_epi16(0x7F)));
        __m128i r = _mm_setzero_si128();
        r = _mm_insert_epi16(r, x.pairs[_mm_extract_epi16(idx, 0)], 0);
        r = _mm_insert_epi16(r, x.pairs[_mm_extract_epi16(idx, 1)], 1);
        r = _mm_insert_epi16(r, x.pairs[_mm_extract_epi16(idx, 2)], 2);
        r = _mm_insert_epi16(r, x.pairs[_mm_extract_epi16(idx, 3)], 3);
        r = _mm_insert_epi16(r, x.pairs[_mm_extract_epi16(idx, 4)], 4);
        r = _mm_insert_epi16(r, x.pairs[_mm_extract_epi16(idx, 5)], 5);
        r = _mm_insert_epi16(r, x.pairs[_mm_extract_epi16(idx, 6)], 6);
        r = _mm_insert_epi16(r, x.pairs[_mm_extract_epi16(idx, 7)], 7);
        return r;
    };
    // Text of one-byte characters below 0x80 and plane-1 pairs keeps its
    // length and places: 64 bytes a window at fixed places are copied and
    // their pairs, found from masks (a run of bytes 0xA1-0xFE is pairs from
    // its start), stored over the copy one by one through a table of
    // words. A window with a character of any other kind goes character by
    // character. Four-byte characters halve the text, so while 256 bytes
    // are left, all a window stores lies within the output of the rest.
    {
        const uint64_t even = 0x5555555555555555ull;
        const u8 *b = s;
        unsigned p = 0; // bytes of the window at b that the window before took
        for (; end - b >= 256; b += 64) {
            uint64_t high = 0, euc = 0;
            for (unsigned i = 0; i < 64; i += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
                high |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(v))} << i;
                euc |= uint64_t{static_cast<uint16_t>(bytes_within(v, 0xA1, 0xFE))} << i;
            }
            uint64_t done = (uint64_t{1} << p) - 1;
            uint64_t lead = euc & ~done, run_starts = lead & ~(lead << 1);
            uint64_t from_even = lead & ~(lead + (run_starts & even));
            uint64_t first = (from_even & even) | (lead & ~from_even & ~even);
            uint64_t next = euc >> 1 | uint64_t{in(b[64], 0xA1, 0xFE)} << 63;
            if (((high & ~(first | first << 1) & ~done) | (first & ~next)) == 0) {
                u8 *o = d - p; // where byte 0 of the window would go
                auto pair = [&](unsigned t) {
                    uint16_t w;
                    std::memcpy(&w, b + t, 2);
                    std::memcpy(o + t, &g_pair_words[w & 0x7F7F], 2);
                };
                if (p < 2 && first == even << p) { // pairs only: at fixed places
                    for (unsigned t = p; t < 64; t += 2)
                        pair(t);
                } else {
                    for (unsigned i = 0; i < 64; i += 16)
                        _mm_storeu_si128(
                            reinterpret_cast<__m128i *>(d + i),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + p + i)));
                    for (uint64_t f = first; f != 0; f &= f - 1)
                        pair(static_cast<unsigned>(__builtin_ctzll(f)));
                }
                p = static_cast<unsigned>(first >> 63);
                d = o + 64 + p;
            } else {
                const u8 *c = b + p;
                while (c < b + 64)
                    one(c, d);
                p = static_cast<unsigned>(c - (b + 64));
            }
        }
        s = b + p;
    }
    block_loop<32>(s, end, d, [&](__m128i v, unsigned high) {
        unsigned euc = bytes_within(v, 0xA1, 0xFE);
        PairLayout l = pair_layout(high, euc, euc, ~high & 0xFFFF);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), convert_pairs(v, l.pairs, lookup));
        s += l.count;
        d += l.count;
        if (l.count < 16) one(s, d);
    });
#else
    if (mostly_two_byte(s, end))
        euc_dense(s, end, d, x.pairs, one);
    else
        euc_words(s, end, d, x.pairs, one);
#endif
    for (;;) {
        ascii_run(s, d);
        unsigned c = *s;
        if (c == 0) break;
        int comb;
        if (c == 0x8E || in(c, 0xA1, 0xFE)) {
            unsigned len = c == 0x8E ? 4 : 2, have = 1;
            while (have < len && s[have] != 0)
                ++have;
            if (have < len) {
                // Cut by the terminator: one "?" for a lone lead byte (so that
                // n + 1 bytes always suffice), "??" for a longer piece.
                d[0] = d[1] = '?';
                d += have == 1 ? 1 : 2;
                break;
            }
            if (c == 0x8E) {
                int o = cns_order(s[2], s[3]);
                comb = o < 0 ? -1 : o + (static_cast<int>(s[1]) - 0xA1) * plane_size;
            } else {
                comb = cns_order(c, s[1]);
            }
            s += len;
            unsigned b = comb >= 0 && comb < x.cns_limit ? x.to_big5[comb] : 0;
            if (b == 0) {
                d[0] = d[1] = '?';
            } else {
                d[0] = static_cast<u8>(b >> 8);
                d[1] = static_cast<u8>(b);
            }
            d += 2;
        } else {
            *d++ = static_cast<u8>(c);
            ++s;
        }
    }
    *d = 0;
    return dst;
}

QX_API int big5Length(const unsigned char *s) {
    int n = 0;
    while (unsigned c = *s) {
        unsigned skip = c == 0x8E ? 4 : in(c, 0xA1, 0xFE) ? 2 : 1;
        n += skip == 1 ? 1 : 2;
        while (skip-- > 0 && *s != 0)
            ++s;
    }
    return n;
}

QX_API int euchLength(const char *src) {
    const Big5Index &x = big5_index();
    const u8 *s = reinterpret_cast<const u8 *>(src);
    int n = 0;
    while (unsigned c = *s) {
        if (!in(c, 0xA1, 0xFE)) {
            ++n;
            ++s;
            continue;
        }
        if (s[1] == 0) return n + 2;
        int o = big5_order(c, s[1]);
        unsigned v = o < 0 ? 0 : x.to_cns[o];
        n += v > static_cast<unsigned>(plane_size) ? 4 : 2;
        s += 2;
    }
    return n;
}

} // extern "C"
