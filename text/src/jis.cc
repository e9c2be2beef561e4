// 7-bit JIS (ISO-2022-JP escapes) from and to Shift_JIS and EUC-JP. Output
// enters two-byte text with ESC $ B and leaves it with ESC ( J before every
// line end and non-JIS byte and at the end; half-width katakana, which JIS
// has no form for, are widened. The reader is jis_decode.cc.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conv_internal.h"
#include "sjis_blocks.h"

using namespace qx__conv;

namespace {

// The writer of JIS output: pairs inside ESC $ B ... ESC ( J.
struct JisOut {
    u8 *d;
    bool two = false;
    void enter() {
        if (!two) {
            d[0] = 0x1B;
            d[1] = '$';
            d[2] = 'B';
            d += 3;
            two = true;
        }
    }
    void leave() {
        if (two) {
            d[0] = 0x1B;
            d[1] = '(';
            d[2] = 'J';
            d += 3;
            two = false;
        }
    }
    void pair(unsigned j1, unsigned j2) {
        enter();
        d[0] = static_cast<u8>(j1);
        d[1] = static_cast<u8>(j2);
        d += 2;
    }
    void raw(unsigned c1, unsigned c2) {
        d[0] = static_cast<u8>(c1);
        d[1] = static_cast<u8>(c2);
        d += 2;
    }
    void single(unsigned c) {
        leave();
        *d++ = static_cast<u8>(c);
    }
    // Half-width katakana as its full-width JIS pair.
    void kana(unsigned c) {
        unsigned z = han_zen[c - 0xA1], j1, j2;
        sjis_to_jis(z >> 8, z & 0xFF, j1, j2);
        pair(j1, j2);
    }
    char *finish(char *dst) {
        leave();
        *d = 0;
        return dst;
    }
};

// One character at s (not NUL); false when it was a lead byte cut by the
// terminator, which is copied and ends the conversion.
inline bool sjis_jis_step(JisOut &o, const u8 *&s) {
    unsigned c = *s;
    if (in(c, 0x81, 0x9F) || in(c, 0xE0, 0xEF)) {
        unsigned c2 = s[1];
        if (c2 == 0) {
            *o.d++ = static_cast<u8>(c);
            ++s;
            return false;
        }
        s += 2;
        if (in(c2, 0x40, 0xFC))
            o.pair(pair_tables.j1base[c] - pair_tables.adjust[c2], pair_tables.j2of[c2]);
        else
            o.raw(c, c2);
    } else if (in(c, 0xA1, 0xDF)) {
        o.kana(c);
        ++s;
    } else {
        o.single(c);
        ++s;
    }
    return true;
}

inline bool euc_jis_step(JisOut &o, const u8 *&s) {
    unsigned c = *s;
    if (in(c, 0xA1, 0xFE) || c == 0x8E) {
        unsigned c2 = s[1];
        if (c2 == 0) {
            *o.d++ = static_cast<u8>(c);
            ++s;
            return false;
        }
        s += 2;
        if (c != 0x8E && in(c2, 0xA1, 0xFE))
            o.pair(c - 0x80, c2 - 0x80);
        else if (c == 0x8E && in(c2, 0xA1, 0xDF))
            o.kana(c2);
        else
            o.raw(c, c2);
    } else {
        o.single(c);
        ++s;
    }
    return true;
}

#if defined(QX_CONV_WIDE)
// The 32-byte path of both converters. The text is classified 64 bytes a
// window at fixed places (masks of the bytes from 0x80 up, of those that may
// begin a pair and of those that may end one), so that the loads and the
// classification do not wait for the output. A window of one-byte
// characters below 0x80 and whole pairs only, as text mostly is, is taken
// whole (whole_window); any other goes by a walk over its masks, a run of
// one-byte text and the run of pairs after it at a time (segment), where a
// character of any other kind (half-width katakana, bytes of no pair) goes
// alone by the step function. Every piece is stored whole and the escape
// out of or into two-byte text is stored whether it is due or not, so that
// no branch depends on where a run ends; what lies beyond is overwritten by
// what follows. No store reaches more than 134 bytes beyond the output of
// the bytes before it and every source byte writes at least one, so while
// 256 bytes are left from a window all stores lie within the output of the
// rest. The state lives in locals, kept out of memory that the stores could
// alias.
using wide::load;
using wide::store;
// Bit i: byte i of v is from 0x80 up, or within lo-hi.
QX_WIDE inline uint32_t high32(__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
QX_WIDE inline uint32_t within32(__m256i v, unsigned lo, unsigned hi) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(wide::within(v, lo, hi)));
}
// The index of the lowest bit set in m, 64 when none is.
inline unsigned lowest(uint64_t m) {
    return m != 0 ? static_cast<unsigned>(__builtin_ctzll(m)) : 64;
}
// The bits of m from bit p on (p up to 64).
inline uint64_t from_bit(uint64_t m, unsigned p) { return p < 64 ? m >> p << p : 0; }

struct WideRun {
    const u8 *s;
    u8 *d;
    bool two;
};

// The pairs at every even place of v converted (EUC-JP: the high bits off;
// Shift_JIS: the pair arithmetic on the 16 lanes, first byte lowest).
template <bool Euc> QX_WIDE inline __m256i jis_pairs32(__m256i v) {
    if constexpr (Euc) {
        return _mm256_and_si256(v, _mm256_set1_epi8(0x7F));
    } else {
        // adjust = s2 < 0x9F; row = s1 < 0xA0 ? 0x70 : 0xB0; cell = adjust ?
        // (s2 >= 0x80 ? 0x20 : 0x1F) : 0x7E; j1 = (s1 - row) * 2 - adjust;
        // j2 = s2 - cell.
        __m256i b1 = _mm256_and_si256(v, _mm256_set1_epi16(0xFF)), b2 = _mm256_srli_epi16(v, 8);
        __m256i adjust = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x9F), b2); // all ones: 1
        __m256i row =
            _mm256_add_epi16(_mm256_set1_epi16(0x70),
                             _mm256_andnot_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(0xA0), b1),
                                                 _mm256_set1_epi16(0x40)));
        __m256i j1 = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(b1, row), 1), adjust);
        __m256i cell_adj = _mm256_sub_epi16(_mm256_set1_epi16(0x1F),
                                            _mm256_cmpgt_epi16(b2, _mm256_set1_epi16(0x7F)));
        __m256i cell = _mm256_blendv_epi8(_mm256_set1_epi16(0x7E), cell_adj, adjust);
        __m256i j2 = _mm256_sub_epi16(b2, cell);
        return _mm256_or_si256(_mm256_and_si256(j1, _mm256_set1_epi16(0xFF)),
                               _mm256_slli_epi16(j2, 8));
    }
}

// Bit i: byte i of v may begin a pair, or may end one.
template <bool Euc> QX_WIDE inline uint32_t first_bytes32(__m256i v) {
    if constexpr (Euc) return within32(v, 0xA1, 0xFE);
    return within32(v, 0x81, 0x9F) | within32(v, 0xE0, 0xEF);
}
template <bool Euc> QX_WIDE inline uint32_t second_bytes32(__m256i v) {
    return Euc ? within32(v, 0xA1, 0xFE) : within32(v, 0x40, 0xFC);
}

// The places of the 64 bytes at b (bit i: byte i).
struct Window {
    uint64_t high;   // bytes from 0x80 up
    uint64_t lead;   // bytes that may begin a pair
    uint64_t next;   // the byte after may end one
    uint64_t starts; // a pair starts here (its second byte may be beyond)
};
template <bool Euc> QX_WIDE inline Window window64(const u8 *b) {
    __m256i v0 = load(b), v1 = load(b + 32);
    uint64_t first = first_bytes32<Euc>(v0) | uint64_t{first_bytes32<Euc>(v1)} << 32;
    uint64_t next;
    if (Euc) // the same range for both bytes
        next = first >> 1 | uint64_t{in(b[64], 0xA1, 0xFE)} << 63;
    else
        next = second_bytes32<Euc>(load(b + 1)) | uint64_t{second_bytes32<Euc>(load(b + 33))} << 32;
    return {high32(v0) | uint64_t{high32(v1)} << 32, first, next, first & next};
}

// Whether v is 16 whole pairs.
template <bool Euc> QX_WIDE inline bool all_pairs32(__m256i v) {
    uint32_t ok = first_bytes32<Euc>(v) & second_bytes32<Euc>(v) >> 1;
    return (ok & 0x55555555u) == 0x55555555u;
}

// The state of the walk: the place in the window at b (64: done), the
// output, the two-byte flag (0 or 1), and whether the last pair of the
// window ends one byte beyond it.
struct Walk {
    const u8 *b;
    unsigned p;
    u8 *d;
    unsigned two, carry;
    bool dense; // the window was pairs only, the last one within it
};

// One segment of the walk from p: the one-byte run to a (64: beyond the
// window), the pairs to q, the first place of the parity of a where none
// starts (64 when they go on beyond the window, to 65 from an odd place).
// Past the end of the window it stores nothing that counts.
template <bool Euc> QX_WIDE inline void segment(const Window &w, Walk &k) {
    const uint32_t enter = 0x1B | '$' << 8 | 'B' << 16, leave = 0x1B | '(' << 8 | 'J' << 16;
    const uint64_t even = 0x5555555555555555ull;
    const u8 *b = k.b;
    unsigned p = k.p;
    u8 *d = k.d;
    unsigned a = lowest(from_bit(w.high, p));
    uint64_t from_a = a < 64 ? even << a : 0;
    unsigned q = lowest(~w.starts & from_a);
    unsigned carry = (q >> 6) & a & 1;
    if (q == p && p < 64) { // no one-byte character, no pair
        JisOut o{d, k.two != 0};
        const u8 *c = b + p;
        if (Euc)
            euc_jis_step(o, c); // c[1] is no terminator: 256 bytes are left
        else
            sjis_jis_step(o, c);
        k.d = o.d;
        k.two = o.two ? 1 : 0;
        k.p = static_cast<unsigned>(c - b);
        k.carry = k.p > 64;
        if (k.p > 64) k.p = 64;
        return;
    }
    unsigned one_byte = a != p, pairs = q != a, two = k.two;
    __builtin_memcpy(d, &leave, 4);
    d += 3 * (two & one_byte);
    two &= one_byte ^ 1;
    store(d, load(b + p));
    store(d + 32, load(b + p + 32));
    d += a - p;
    __builtin_memcpy(d, &enter, 4);
    d += 3 * ((two ^ 1) & pairs);
    two |= pairs;
    store(d, jis_pairs32<Euc>(load(b + a)));
    if (q + carry - a > 32) store(d + 32, jis_pairs32<Euc>(load(b + a + 32)));
    d += q + carry - a;
    k.d = d;
    k.two = two;
    k.p = q;
    k.carry |= carry;
}

// A window of one-byte characters below 0x80 and whole pairs only (bar
// the second byte of a pair that the window before began, when k.p is 1),
// taken whole: where the characters lie follows from the masks alone. A
// run of bytes that may begin a pair, after a byte that may not, is pairs
// from its start, so the pairs begin at the places of even distance from
// the start of such a run; the window is written as pieces between the
// places where two-byte text begins or ends, each after its escape. False,
// nothing done, for a window with a character of any other kind.
template <bool Euc> QX_WIDE inline bool whole_window(const Window &w, Walk &k) {
    const uint64_t even = 0x5555555555555555ull;
    const uint32_t enter = 0x1B | '$' << 8 | 'B' << 16, leave = 0x1B | '(' << 8 | 'J' << 16;
    uint64_t lead = w.lead & ~uint64_t{0} << k.p;
    uint64_t run_starts = lead & ~(lead << 1);
    uint64_t from_even = lead & ~(lead + (run_starts & even)); // runs that start at even places
    uint64_t first = (from_even & even) | (lead & ~from_even & ~even);
    // The bytes of pairs; byte 0, when the window before took it, counts
    // as text of the kind that was written last.
    uint64_t done = k.p, pair = first | first << 1 | (done & k.two);
    if (((w.high & ~pair & ~done) | (first & ~w.next)) != 0) return false;
    uint64_t change = pair ^ (pair << 1 | k.two); // two-byte text begins or ends
    const u8 *b = k.b;
    u8 *o = k.d - k.p; // where byte 0 of the window would go
    unsigned shift = 0;
    for (uint64_t y = change | uint64_t{1} << k.p; y != 0; y &= y - 1) {
        unsigned t = lowest(y);
        unsigned esc = (change >> t) & 1, two = (pair >> t) & 1;
        u8 *at = o + t + shift;
        __builtin_memcpy(at, two != 0 ? &enter : &leave, 4);
        shift += 3 * esc;
        at += 3 * esc;
        if (two == 0) {
            store(at, load(b + t));
            store(at + 32, load(b + t + 32));
        } else {
            store(at, jis_pairs32<Euc>(load(b + t)));
            if ((~pair >> t & 0xFFFFFFFFu) == 0) // 32 bytes of pairs
                store(at + 32, jis_pairs32<Euc>(load(b + t + 32)));
        }
    }
    unsigned beyond = static_cast<unsigned>(first >> 63); // a pair ends beyond the window
    k.d = o + 64 + shift + beyond;
    k.two = static_cast<unsigned>(pair >> 63);
    k.p = beyond;
    k.dense = pair == ~uint64_t{0} && beyond == 0;
    return true;
}

// The commonest window of text with ASCII prose, one-byte characters below
// 0x80 around one run of at most 16 whole pairs that neither begins at its
// first byte nor ends at its last, written with no branch on the run's
// place: the whole window's front copied, the escape in, the run converted
// by one vector, the escape out and the rest of the window moved up behind
// it, each store overwriting what the one before stored beyond its piece.
// The stores reach at most 136 bytes beyond the output of the bytes before
// the window (the bound of the walk holds). False, nothing done, for a
// window of any other shape.
template <bool Euc> QX_WIDE inline bool one_run_window(const Window &w, Walk &k) {
    const uint32_t enter = 0x1B | '$' << 8 | 'B' << 16, leave = 0x1B | '(' << 8 | 'J' << 16;
    const uint64_t even = 0x5555555555555555ull;
    unsigned a = lowest(w.high);
    if (k.p != 0 || a - 1 > 61) return false;     // a pair carried in, or the run at an edge
    unsigned e = lowest(~w.starts & (even << a)); // the first byte after the run's pairs
    if (e - a > 32 || e > 63 || (w.high >> e) != 0) return false;
    const u8 *b = k.b;
    u8 *d = k.d;
    __builtin_memcpy(d, &leave, 4);
    d += 3 * k.two;
    store(d, load(b));
    store(d + 32, load(b + 32));
    d += a;
    __builtin_memcpy(d, &enter, 4);
    store(d + 3, jis_pairs32<Euc>(load(b + a)));
    d += 3 + e - a;
    __builtin_memcpy(d, &leave, 4);
    store(d + 3, load(b + e));
    store(d + 35, load(b + e + 32));
    k.d = d + 3 + 64 - e;
    k.two = 0;
    k.dense = false;
    return true;
}

template <bool Euc>
QX_WIDE __attribute__((noinline)) WideRun wide_run(const u8 *s, const u8 *end, u8 *d, bool in_two) {
    Walk k{s, 0, d, in_two ? 1u : 0u, 0, false};
    for (; end - k.b >= 256; k.b += 64) {
        Window w = window64<Euc>(k.b);
        if (one_run_window<Euc>(w, k)) continue;
        if (whole_window<Euc>(w, k)) {
            if (k.dense) { // two-byte text goes on 32 bytes a step while it lasts
                __m256i v;
                while (end - k.b >= 256 + 64 + 32 && all_pairs32<Euc>(v = load(k.b + 64))) {
                    store(k.d, jis_pairs32<Euc>(v));
                    k.b += 32;
                    k.d += 32;
                }
            }
            continue;
        }
        k.carry = 0;
        segment<Euc>(w, k); // a line of prose and its word of two-byte text
        segment<Euc>(w, k);
        while (k.p < 64)
            segment<Euc>(w, k);
        k.p += k.carry - 64;
    }
    return {k.b + k.p, k.d, k.two != 0};
}

// The blocks take the text from s while its terminator is looked for; the
// text's end. s and o stand after what they took, in one-byte text (the
// characters up to the next one-byte one go alone), where the word loops
// start.
template <bool Euc> const u8 *wide_prefix(const u8 *src, const u8 *&s, JisOut &o) {
    const u8 *end = by_pieces(src, [&](const u8 *limit) {
        WideRun r = wide_run<Euc>(s, limit, o.d, o.two);
        s = r.s;
        o.d = r.d;
        o.two = r.two;
    });
    while (o.two && s < end && (Euc ? euc_jis_step(o, s) : sjis_jis_step(o, s))) {
    }
    return end;
}
#endif

} // namespace

extern "C" {

QX_API int SkipESCSeq(const unsigned char **p, int c, int *state) {
    if ((c == '$' || c == '(') && **p != 0) ++*p;
    int now = c == 'K' || c == '$' ? 1 : 0;
    bool changed = now != *state;
    *state = now;
    return changed;
}

QX_API char *shift2jisx(const unsigned char *src, char *dst) {
    const u8 *s = src, *end;
    JisOut o{reinterpret_cast<u8 *>(dst)};
#if defined(QX_CONV_WIDE)
    if (wide_blocks)
        end = wide_prefix<false>(src, s, o);
    else
#endif
        end = src + std::strlen(reinterpret_cast<const char *>(src));
#if defined(__SSE2__)
    // While 64 bytes are left, a step takes the run of bytes below 0x80 at
    // s (up to 16, maybe none) and then the run of Shift_JIS pairs that
    // follows it (up to 16, maybe none), their ends found by masks and bit
    // scans, with no branch between the two: the escape out of or into
    // two-byte text is stored whether it is due or not and counted only
    // when due, and what is stored beyond a run is overwritten by what
    // follows. A step stores at most 54 bytes ahead, and every source byte
    // writes at least one, so all it stores lies within the output of the
    // 64 bytes left. Whole blocks of either kind go on in loops of their
    // own, and anything else (half-width katakana, bytes of no pair) goes
    // by sjis_jis_step. The state lives in locals, kept out of memory that
    // the stores could alias.
    {
        u8 *d = o.d;
        unsigned two = o.two ? 1 : 0;
        const uint32_t enter = 0x1B | '$' << 8 | 'B' << 16, leave = 0x1B | '(' << 8 | 'J' << 16;
        auto load = [](const u8 *p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        };
        auto store = [](u8 *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); };
        // Whole pairs at the front of v (0 to 8).
        auto pairs = [](__m128i w) {
            unsigned lead = bytes_within(w, 0x81, 0x9F) | bytes_within(w, 0xE0, 0xEF);
            unsigned ok = lead & (bytes_within(w, 0x40, 0xFC) >> 1) & 0x5555;
            return static_cast<unsigned>(__builtin_ctz(~ok & 0x15555)) / 2;
        };
        while (end - s >= 80) {
            __m128i v0 = load(s), v1 = load(s + 16);
            auto both = [](unsigned lo, unsigned hi) { return uint64_t{lo} | uint64_t{hi} << 16; };
            uint64_t high = both(static_cast<unsigned>(_mm_movemask_epi8(v0)),
                                 static_cast<unsigned>(_mm_movemask_epi8(v1)));
            uint64_t lead = both(bytes_within(v0, 0x81, 0x9F) | bytes_within(v0, 0xE0, 0xEF),
                                 bytes_within(v1, 0x81, 0x9F) | bytes_within(v1, 0xE0, 0xEF));
            uint64_t trail = both(bytes_within(v0, 0x40, 0xFC), bytes_within(v1, 0x40, 0xFC));
            uint64_t ok = lead & (trail >> 1) & 0x7FFFFFFF; // the first bytes of pairs
            unsigned a = static_cast<unsigned>(__builtin_ctzll(high | uint64_t{1} << 32));
            unsigned n =
                static_cast<unsigned>(__builtin_ctzll(~(ok >> a) & 0x5555555555555555ull)) / 2;
            __builtin_memcpy(d, &leave, 4);
            d += 3 * (two & (a != 0));
            two &= a == 0;
            store(d, v0);
            store(d + 16, v1);
            s += a;
            d += a;
            __builtin_memcpy(d, &enter, 4);
            d += 3 * ((two ^ 1) & (n != 0));
            two |= n != 0;
            store(d, sjis_to_jis16(load(s)));
            store(d + 16, sjis_to_jis16(load(s + 16)));
            s += 2 * n;
            d += 2 * n;
            if (a == 32) {
                __m128i v;
                while (end - s >= 32 && _mm_movemask_epi8(v = load(s)) == 0) {
                    store(d, v);
                    s += 16;
                    d += 16;
                }
            } else if (n == 16) {
                __m128i v;
                while (end - s >= 32 && pairs(v = load(s)) == 8) {
                    store(d, sjis_to_jis16(v));
                    s += 16;
                    d += 16;
                }
            } else if (a == 0 && n == 0) {
                o.d = d;
                o.two = two != 0;
                sjis_jis_step(o, s); // s[1] is no terminator: 80 bytes are left
                d = o.d;
                two = o.two ? 1 : 0;
            }
        }
        o.d = d;
        o.two = two != 0;
    }
#else
    // A run of pairs converts sixteen bytes a block; 16 source bytes write
    // at least 16, so what a block stores beyond the pairs is overwritten.
    fast_loop<8>(
        s, end, o.d, [&o](const u8 *&p, u8 *&) { sjis_jis_step(o, p); },
        [&] {
            if (end - s >= 8) o.leave();
        });
#endif
    for (;;) {
        if (!o.two) ascii_run(s, o.d);
        if (*s == 0 || !sjis_jis_step(o, s)) break;
    }
    return o.finish(dst);
}

QX_API char *euc2jisx(const unsigned char *src, char *dst) {
    const u8 *s = src, *end;
    JisOut o{reinterpret_cast<u8 *>(dst)};
#if defined(QX_CONV_WIDE)
    if (wide_blocks)
        end = wide_prefix<true>(src, s, o);
    else
#endif
        end = src + std::strlen(reinterpret_cast<const char *>(src));
    // A run of pairs converts sixteen bytes a block; 16 source bytes write
    // at least 16, so what a block stores beyond the pairs is overwritten.
    fast_loop<8>(
        s, end, o.d,
        [&o, end](const u8 *&p, u8 *&) {
#if defined(__SSE2__)
            if (end - p >= 16 && in(p[0], 0xA1, 0xFE) && in(p[1], 0xA1, 0xFE)) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                unsigned euc = bytes_within(v, 0xA1, 0xFE), bad = ~(euc & euc >> 1) & 0x5555;
                unsigned k = bad == 0 ? 8 : static_cast<unsigned>(__builtin_ctz(bad)) / 2;
                o.enter();
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o.d),
                                 _mm_and_si128(v, _mm_set1_epi8(0x7F)));
                p += 2 * k;
                o.d += 2 * k;
                return;
            }
#endif
            euc_jis_step(o, p);
        },
        [&] {
            if (end - s >= 8) o.leave();
        });
    for (;;) {
        if (!o.two) ascii_run(s, o.d);
        if (*s == 0 || !euc_jis_step(o, s)) break;
    }
    return o.finish(dst);
}

QX_API char *jis2shiftx(const unsigned char *src, char *dst) {
    int state = 0;
    jis_decode(src, reinterpret_cast<u8 *>(dst), false, &state);
    return dst;
}

QX_API char *jis2eucx(const unsigned char *src, char *dst) {
    int state = 0;
    jis_decode(src, reinterpret_cast<u8 *>(dst), true, &state);
    return dst;
}

} // extern "C"
