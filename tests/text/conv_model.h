// A plain reference model of the string conversions: one byte or character
// at a time, straight from their rules, without tables of the library's own
// beyond the published data (the half-width katakana table, the Big5/CNS
// range tables, the single-byte tables). The fast converters must write
// exactly what it writes, whatever the alignment of their input.
#ifndef QX_TESTS_TEXT_CONV_MODEL_H
#define QX_TESTS_TEXT_CONV_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "conv_internal.h"
#include "qx/qxmbutil.h"

namespace qxmodel {

inline bool in(unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }
// Without the cast, bytes from 0x80 up would turn into huge values where char is signed, and every
// lead-byte range test would fail.
inline unsigned at(const std::string &s, size_t i) { return static_cast<unsigned char>(s[i]); }

// One Shift_JIS lead byte covers two JIS rows; a trail byte below 0x9F selects the first, odd one.
// For 82 A0, adjust is 0, so j1 = (0x82 - 0x70) * 2 = 0x24 and j2 = 0xA0 - 0x7E = 0x22.
inline void sjis_to_jis(unsigned s1, unsigned s2, unsigned &j1, unsigned &j2) {
    unsigned adjust = s2 < 0x9F ? 1 : 0;
    unsigned row = s1 < 0xA0 ? 0x70 : 0xB0;
    // The trail bytes of an odd row skip 0x7F, so the offset grows by one from 0x80 on: 0x7E gives
    // 0x5F and 0x80 gives 0x60.
    unsigned cell = adjust == 0 ? 0x7E : (s2 >= 0x80 ? 0x20 : 0x1F);
    j1 = ((s1 - row) * 2) - adjust;
    j2 = s2 - cell;
}
inline void jis_to_sjis(unsigned j1, unsigned j2, unsigned &s1, unsigned &s2) {
    // Makes the lead byte jump over 0xA0 to 0xDF, which holds the half-width katakana: row 0x5E
    // gives 0x9F and row 0x5F gives 0xE0.
    unsigned row = j1 < 0x5F ? 0x70 : 0xB0;
    unsigned cell = (j1 & 1) == 0 ? 0x7E : (j2 > 0x5F ? 0x20 : 0x1F);
    s1 = ((j1 + 1) / 2) + row;
    s2 = j2 + cell;
}

// Output text plus the shift state of JIS output. put never looks at the state, so a JIS writer
// must call enter before a double-byte pair and leave before a single-byte character; the other
// targets use put alone and get no escapes.
struct Out {
    std::string s;
    bool two = false;
    void put(unsigned c) { s += static_cast<char>(c & 0xFF); }
    // Writes the escape only on a change of state, so a run of double-byte characters shares one
    // sequence.
    void enter() {
        if (!two) s += "\x1b$B";
        two = true;
    }
    void leave() {
        if (two) s += "\x1b(J";
        two = false;
    }
    // Needs c in 0xA1 to 0xDF, as it indexes the table unchecked. The entry is a full-width
    // Shift_JIS code, lead byte in the high half, and each kana is converted alone, so a following
    // sound mark becomes a character of its own.
    void kana(unsigned c) {
        unsigned z = qx__conv::kHanZen[c - 0xA1], j1, j2;
        sjis_to_jis(z >> 8, z & 0xFF, j1, j2);
        enter();
        put(j1);
        put(j2);
    }
};

// 0xF0 and above are not leads here, so from_sjis copies them as single bytes.
inline bool sjis_lead(unsigned c) { return in(c, 0x81, 0x9F) || in(c, 0xE0, 0xEF); }

// Shift_JIS into EUC-JP (jis false) or JIS (jis true).
inline std::string from_sjis(const std::string &s, bool jis) {
    Out o;
    for (size_t i = 0; i < s.size();) {
        unsigned c = at(s, i);
        if (jis && (c == '\n' || c == '\r')) {
            o.leave();
            o.put(c);
            ++i;
        } else if (sjis_lead(c)) {
            // A lead byte with nothing after it is copied as it is; for JIS the closing escape
            // still follows after the loop.
            if (i + 1 == s.size()) {
                o.put(c);
                break;
            }
            unsigned c2 = at(s, i + 1), j1, j2;
            i += 2;
            // A bad trail byte is consumed and copied together with its lead, without touching the
            // shift state. A newline in that place is therefore not treated as the end of a line.
            if (!in(c2, 0x40, 0xFC)) {
                o.put(c);
                o.put(c2);
                continue;
            }
            sjis_to_jis(c, c2, j1, j2);
            if (jis) {
                o.enter();
                o.put(j1);
                o.put(j2);
            } else {
                o.put(j1 + 0x80);
                o.put(j2 + 0x80);
            }
        } else if (in(c, 0xA1, 0xDF)) {
            if (jis) {
                o.kana(c);
            } else {
                // EUC-JP marks a half-width katakana with 0x8E and keeps its byte value, so B1
                // becomes 8E B1.
                o.put(0x8E);
                o.put(c);
            }
            ++i;
        } else {
            if (jis) o.leave();
            o.put(c);
            ++i;
        }
    }
    // Returns to single-byte mode, so that the result does not end in double-byte state.
    if (jis) o.leave();
    return o.s;
}

// EUC-JP into Shift_JIS (jis false) or JIS (jis true).
inline std::string from_euc(const std::string &s, bool jis) {
    Out o;
    for (size_t i = 0; i < s.size();) {
        unsigned c = at(s, i);
        if (jis && (c == '\n' || c == '\r')) {
            o.leave();
            o.put(c);
            ++i;
        } else if (in(c, 0xA1, 0xFE) || c == 0x8E) {
            if (i + 1 == s.size()) {
                o.put(c);
                break;
            }
            unsigned c2 = at(s, i + 1), s1, s2;
            i += 2;
            // Two pairs are valid: both bytes in 0xA1 to 0xFE, or 0x8E with a half-width katakana.
            // Anything else is copied as two bytes. A4 A2 becomes 24 22 in JIS and 82 A0 in
            // Shift_JIS.
            if (c != 0x8E && in(c2, 0xA1, 0xFE)) {
                if (jis) {
                    o.enter();
                    o.put(c - 0x80);
                    o.put(c2 - 0x80);
                } else {
                    jis_to_sjis(c - 0x80, c2 - 0x80, s1, s2);
                    o.put(s1);
                    o.put(s2);
                }
            } else if (c == 0x8E && in(c2, 0xA1, 0xDF)) {
                if (jis)
                    o.kana(c2);
                else
                    o.put(c2);
            } else {
                o.put(c);
                o.put(c2);
            }
        } else {
            if (jis) o.leave();
            o.put(c);
            ++i;
        }
    }
    if (jis) o.leave();
    return o.s;
}

// JIS into EUC-JP (euc true) or Shift_JIS.
inline std::string from_jis(const std::string &s, bool euc) {
    Out o;
    // The shift state of the input; the one inside Out stays unused, since neither target has
    // escapes.
    bool two = false;
    for (size_t i = 0; i < s.size();) {
        unsigned c = at(s, i);
        if (c == 0x1B) {
            if (i + 1 == s.size()) {
                o.put(c);
                break;
            }
            unsigned e = at(s, i + 1);
            i += 2;
            // Only these two sequences have a third byte, and it is skipped without being looked
            // at. The bound keeps i within the string when the text ends right after the second
            // byte.
            if ((e == '$' || e == '(') && i < s.size()) ++i;
            // ESC $ and ESC K start double-byte mode and any other escape ends it. The escape
            // itself is not written.
            two = e == '$' || e == 'K';
        } else if (c == '\n' || c == '\r') {
            // A line end resets the mode even without an escape, so a lost escape spoils no more
            // than its own line.
            two = false;
            o.put(c);
            ++i;
        } else if (two) {
            if (i + 1 == s.size()) {
                o.put(c);
                break;
            }
            unsigned c2 = at(s, i + 1), s1, s2;
            i += 2;
            // A pair outside the JIS range is copied and the mode stays on. Escapes and line ends
            // are recognised only as the first byte of a pair, not as the second.
            if (!in(c, 0x21, 0x7E) || !in(c2, 0x21, 0x7E)) {
                o.put(c);
                o.put(c2);
            } else if (euc) {
                o.put(c + 0x80);
                o.put(c2 + 0x80);
            } else {
                jis_to_sjis(c, c2, s1, s2);
                o.put(s1);
                o.put(s2);
            }
        } else {
            o.put(c);
            ++i;
        }
    }
    return o.s;
}

// Numbers the Big5 codes without gaps, 157 to a lead byte: 63 trail bytes from 0x40 and 94 from
// 0xA1. Subtracting 0x62 makes 0xA1 number 63, right after 0x7E with 62. Invalid codes give -1.
inline int big5_order(unsigned b1, unsigned b2) {
    if (!in(b1, 0xA1, 0xFE)) return -1;
    if (in(b2, 0x40, 0x7E)) return static_cast<int>((b1 - 0xA1) * 157 + (b2 - 0x40));
    if (in(b2, 0xA1, 0xFE)) return static_cast<int>((b1 - 0xA1) * 157 + (b2 - 0x62));
    return -1;
}
inline int cns_order(unsigned c1, unsigned c2) {
    if (!in(c1, 0xA1, 0xFE) || !in(c2, 0xA1, 0xFE)) return -1;
    return static_cast<int>((c1 - 0xA1) * 94 + (c2 - 0xA1));
}

inline std::string big5_to_euctw(const std::string &s) {
    Out o;
    for (size_t i = 0; i < s.size();) {
        unsigned c = at(s, i);
        if (!in(c, 0xA1, 0xFE)) {
            o.put(c);
            ++i;
            continue;
        }
        if (i + 1 == s.size()) {
            o.s += "??";
            break;
        }
        int order = big5_order(c, at(s, i + 1));
        i += 2;
        const int32_t *row = nullptr;
        // The first row whose inclusive range r[0] to r[1] holds the order wins. r[2] is the CNS
        // position of the start of the range and r[4] the plane.
        for (const auto &r : qx__conv::Big5ToCnsTable)
            if (order >= r[0] && order <= r[1]) {
                row = r;
                break;
            }
        if (order < 0 || row == nullptr) {
            o.s += "??";
            continue;
        }
        int cns = order - row[0] + row[2], plane = row[4];
        // Plane 1 is written as two bytes; a higher plane gets a prefix first, 8E A2 for plane 2.
        if (plane >= 2) {
            o.put(0x8E);
            o.put(0xA0 + static_cast<unsigned>(plane));
        }
        o.put(static_cast<unsigned>(cns / 94 + 0xA1));
        o.put(static_cast<unsigned>(cns % 94 + 0xA1));
    }
    return o.s;
}

inline std::string euctw_to_big5(const std::string &s) {
    Out o;
    for (size_t i = 0; i < s.size();) {
        unsigned c = at(s, i);
        if (c != 0x8E && !in(c, 0xA1, 0xFE)) {
            o.put(c);
            ++i;
            continue;
        }
        size_t len = c == 0x8E ? 4 : 2;
        if (i + len > s.size()) {
            // A cut-off character ends the conversion: one question mark if only its first byte is
            // left, two if there are more. The Big5 direction writes two even for a lone lead
            // byte.
            o.s += i + 1 == s.size() ? "?" : "??";
            break;
        }
        int comb;
        if (c == 0x8E) {
            int ord = cns_order(at(s, i + 2), at(s, i + 3));
            // Each plane takes 94 * 94 = 8836 positions, so 8E A2 A1 A1 gives 8836 and 8E A1 gives
            // the same as the two-byte form. A plane byte below 0xA1 makes the value negative,
            // which finds no row.
            comb = ord < 0 ? -1 : ord + (static_cast<int>(at(s, i + 1)) - 0xA1) * 8836;
        } else {
            comb = cns_order(c, at(s, i + 1));
        }
        i += len;
        const int32_t *row = nullptr;
        if (comb >= 0)
            for (const auto &r : qx__conv::CnsToBig5Table)
                if (comb >= r[2] && comb <= r[3]) {
                    row = r;
                    break;
                }
        if (row == nullptr) {
            o.s += "??";
            continue;
        }
        int order = comb - row[2] + row[0];
        unsigned t = static_cast<unsigned>(order % 157 + 0x40);
        // Steps over the gap between the two trail ranges: remainder 62 gives 0x7E, and 63 gives
        // 0x7F, moved to 0xA1.
        if (t >= 0x7F) t += 0x22;
        o.put(static_cast<unsigned>(order / 157 + 0xA1));
        o.put(t);
    }
    return o.s;
}

// The single-byte pairs: the control codes carry the characters the ISO
// side lacks; the table covers [first, first + size); the rest is copied.
inline std::string bytes(const std::string &s, const int32_t *table, unsigned first, unsigned size,
                         const std::string &extra) {
    std::string o;
    for (char ch : s) {
        unsigned c = static_cast<unsigned char>(ch);
        // Byte 1 takes the first character of extra, so the order of that string is the mapping
        // itself. An empty extra switches this off, and a table entry is then the only
        // replacement.
        if (c >= 1 && c <= extra.size())
            o += extra[c - 1];
        else if (c >= first && c < first + size)
            o += static_cast<char>(table[c - first]);
        else
            o += ch;
    }
    return o;
}

const std::string k1251Extra = "\xA4\xA6\xA9\xAB\xAC\xAE\xB0\xB1\xB4\xB5\xB6\xB7\xBB\xA5";
const std::string k1250Extra = "\xA6\xA9\xAB\xAC\xAE\xB1\xB5\xB6\xB7\xBB";

// The model of convertStrExt for the pairs that have a routine; the input
// holds no NUL byte.
inline std::string convert(const std::string &s, CodeSet from, CodeSet to) {
    // Two decimal digits are set aside for the target, so 910 is 9 to 10 and 1009 is 10 to 9. A
    // pair without a case returns its input unchanged.
    switch (from * 100 + to) {
    case 305: return from_jis(s, false);
    case 304: return from_jis(s, true);
    case 405: return from_euc(s, false);
    case 403: return from_euc(s, true);
    case 504: return from_sjis(s, false);
    case 503: return from_sjis(s, true);
    case 910: return big5_to_euctw(s);
    case 1009: return euctw_to_big5(s);
    // The start and size must match the table, as bytes does not check them. Here 32 entries cover
    // 0xA0 to 0xBF, and higher bytes are copied.
    case 1423: return bytes(s, t8859_2To1250, 0xA0, 32, k1250Extra);
    case 1724: return bytes(s, t8859_5To1251, 0xA0, 96, k1251Extra);
    case 2314: return bytes(s, t1250To8859_2, 0x80, 64, "");
    case 2417: return bytes(s, t1251To8859_5, 0x80, 128, "");
    default: return s;
    }
}

// The pairs with a routine, from and to.
constexpr CodeSet kPairs[][2] = {{3, 5},  {3, 4},  {4, 5},   {4, 3},   {5, 4},   {5, 3},
                                 {9, 10}, {10, 9}, {14, 23}, {17, 24}, {23, 14}, {24, 17}};

} // namespace qxmodel

#endif
