// 7-bit JIS (ISO-2022-JP escapes) from and to Shift_JIS and EUC-JP. Output
// enters two-byte text with ESC $ B and leaves it with ESC ( J before every
// line end and non-JIS byte and at the end; half-width katakana, which JIS
// has no form for, are widened.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conv_internal.h"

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
    const u8 *s = src, *end = src + std::strlen(reinterpret_cast<const char *>(src));
    JisOut o{reinterpret_cast<u8 *>(dst)};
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
    const u8 *s = src, *end = src + std::strlen(reinterpret_cast<const char *>(src));
    JisOut o{reinterpret_cast<u8 *>(dst)};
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
