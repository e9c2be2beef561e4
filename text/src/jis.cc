// 7-bit JIS (ISO-2022-JP escapes) from and to Shift_JIS and EUC-JP. Output
// enters two-byte text with ESC $ B and leaves it with ESC ( J before every
// line end and non-JIS byte and at the end; half-width katakana, which JIS
// has no form for, are widened.
#include <cstring>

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
        unsigned z = kHanZen[c - 0xA1], j1, j2;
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
            o.pair(kPairTables.j1base[c] - kPairTables.adjust[c2], kPairTables.j2of[c2]);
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

namespace qx__conv {

// Shift_JIS bytes of a JIS pair (first byte lowest), by both bytes (each
// 0x21-0x7E).
struct JisPairs {
    uint16_t sjis[128 * 128];
};
constexpr JisPairs make_jis_pairs() {
    JisPairs t{};
    for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
            unsigned s1, s2;
            jis_to_sjis(j1, j2, s1, s2);
            t.sjis[j1 << 7 | j2] = static_cast<uint16_t>((s1 & 0xFF) | (s2 & 0xFF) << 8);
        }
    }
    return t;
}
constexpr JisPairs kJisPairs = make_jis_pairs();

// One-byte text is copied up to the next escape, found with memchr; two-byte
// text converts eight bytes at a time while they are all JIS bytes
// (0x21-0x7E), which also stops the step at escapes and line ends.
u8 *jis_decode(const u8 *s, u8 *d, bool euc, int *state) {
    const u8 *end = s + std::strlen(reinterpret_cast<const char *>(s));
    const PairTables &T = kPairTables;
    int two = *state;
    while (s < end) {
        if (!two) {
            // Short runs a word at a time, longer ones with memchr. Only the
            // bytes of the run are stored: an escape writes nothing, so
            // bytes stored beyond it might never be overwritten.
            bool found = false;
            for (int k = 0; k < 2 && end - s >= 8 && !found; ++k) {
                uint64_t w;
                std::memcpy(&w, s, 8);
                uint64_t m = bytes_equal(w, 0x1B);
                unsigned n = m != 0 ? first_marked(m) : 8;
                found = m != 0;
                if (n == 8)
                    std::memcpy(d, &w, 8);
                else
                    store_short(d, w, n);
                s += n;
                d += n;
            }
            if (!found) {
                const void *esc = std::memchr(s, 0x1B, static_cast<size_t>(end - s));
                size_t n =
                    static_cast<size_t>((esc != nullptr ? static_cast<const u8 *>(esc) : end) - s);
                std::memcpy(d, s, n);
                s += n;
                d += n;
            }
            if (s == end) break;
        }
        if (two) {
            while (end - s >= 8) {
                uint64_t w;
                std::memcpy(&w, s, 8);
                if (((w - kOnes * 0x21) | (w + kOnes) | w) & (kOnes * 0x80)) break;
                if (euc) {
                    w |= kOnes * 0x80;
                } else {
                    uint64_t out = 0;
                    for (unsigned k = 0; k < 8; k += 2)
                        out |= uint64_t{kJisPairs.sjis[s[k] << 7 | s[k + 1]]} << (8 * k);
                    w = little_endian(out);
                }
                std::memcpy(d, &w, 8);
                s += 8;
                d += 8;
            }
            // The rest of the two-byte run pair by pair.
            while (end - s >= 2 && in(s[0], 0x21, 0x7E) && in(s[1], 0x21, 0x7E)) {
                unsigned v =
                    euc ? (s[0] | 0x80) | (s[1] | 0x80) << 8 : kJisPairs.sjis[s[0] << 7 | s[1]];
                d[0] = static_cast<u8>(v);
                d[1] = static_cast<u8>(v >> 8);
                s += 2;
                d += 2;
            }
        }
        if (s == end) break;
        unsigned c = *s;
        if (c == 0x1B) {
            if (s + 1 == end) { // a lone escape at the end stays
                *d++ = 0x1B;
                break;
            }
            unsigned e = s[1];
            s += 2;
            if ((e == '$' || e == '(') && s < end) ++s;
            two = e == '$' || e == 'K';
        } else if (c == '\n' || c == '\r') {
            two = 0;
            *d++ = static_cast<u8>(c);
            ++s;
        } else {
            if (s + 1 == end) { // a pair cut by the end
                *d++ = static_cast<u8>(c);
                break;
            }
            unsigned c2 = s[1];
            s += 2;
            if (!in(c, 0x21, 0x7E) || !in(c2, 0x21, 0x7E)) { // not a JIS pair: copied
                d[0] = static_cast<u8>(c);
                d[1] = static_cast<u8>(c2);
            } else if (euc) {
                d[0] = static_cast<u8>(c + 0x80);
                d[1] = static_cast<u8>(c2 + 0x80);
            } else {
                d[0] = T.s1of[c];
                d[1] = T.s2of[c & 1][c2];
            }
            d += 2;
        }
    }
    *d = 0;
    *state = two;
    return d;
}

} // namespace qx__conv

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
    fast_loop<8>(
        s, end, o.d, [&o](const u8 *&p, u8 *&) { sjis_jis_step(o, p); },
        [&] {
            if (end - s >= 8) o.leave();
        });
    for (;;) {
        if (!o.two) ascii_run(s, o.d);
        if (*s == 0 || !sjis_jis_step(o, s)) break;
    }
    return o.finish(dst);
}

QX_API char *euc2jisx(const unsigned char *src, char *dst) {
    const u8 *s = src, *end = src + std::strlen(reinterpret_cast<const char *>(src));
    JisOut o{reinterpret_cast<u8 *>(dst)};
    fast_loop<8>(
        s, end, o.d, [&o](const u8 *&p, u8 *&) { euc_jis_step(o, p); },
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
