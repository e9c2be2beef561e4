// Internal state and character probes shared by the modules of the text
// subsystem. The probes are inline so that string scans cost a few range
// comparisons per character.
#ifndef QX_TEXT_MB_INTERNAL_H
#define QX_TEXT_MB_INTERNAL_H

#include "qx/qxmbutil.h"

// The native code set; set only by InitMbutil / InitMbutilExt.
extern CodeSet nativeCodeSet;

// Validity of the character at p in code set cs; *len gets the length its
// lead byte implies. mbvalidchartype also applies a restriction code
// (104, 105, 106) to single-byte characters.
int mbvalidchar(const char *p, int *len, CodeSet cs);
int mbvalidchartype(const char *p, int *len, CodeSet cs, int code);

// First-use rule: every operation on native text calls this first.
inline void qx__mb_ready() {
    if (!MBUTIL_Initialized) InitMbutil();
}

// True when the native text takes the single-byte path (after first use).
inline bool qx__mb_single() {
    qx__mb_ready();
    return !MBUTIL_I_Am_MultiByte;
}

namespace qx__mb {

inline bool in(unsigned c, unsigned lo, unsigned hi) { return c - lo <= hi - lo; }

// Checks up to `want` trail bytes of p (p[1]...) within the allowance n,
// each against ok(index, byte). Returns len when all checked are in range.
template <typename Ok> inline int trails(const unsigned char *p, int n, int len, Ok ok) {
    int last = n < len ? n : len;
    for (int j = 1; j < last; ++j)
        if (!ok(j, p[j])) return -1;
    return len;
}

inline int euc_j(const unsigned char *p, int n) {
    if (p == nullptr || n <= 0 || *p == 0) return 0;
    unsigned c = *p;
    if (c < 0x80) return 1;
    if (in(c, 0xA1, 0xFE))
        return trails(p, n, 2, [](int, unsigned t) { return in(t, 0xA1, 0xFE); });
    if (c == 0x8E) return trails(p, n, 2, [](int, unsigned t) { return in(t, 0xA1, 0xDF); });
    if (c == 0x8F) return trails(p, n, 3, [](int, unsigned t) { return in(t, 0xA1, 0xFE); });
    return -1;
}

inline int sjis(const unsigned char *p, int n) {
    if (p == nullptr || n <= 0 || *p == 0) return 0;
    unsigned c = *p;
    if (c < 0x80 || in(c, 0xA1, 0xDF)) return 1;
    if (in(c, 0x81, 0x9F) || in(c, 0xE0, 0xEF))
        return trails(p, n, 2, [](int, unsigned t) { return in(t, 0x40, 0xFC); });
    return -1;
}

// GB 2312, EUC-CN and EUC-KR share one layout.
inline int euc_2(const unsigned char *p, int n) {
    if (p == nullptr || n <= 0 || *p == 0) return 0;
    unsigned c = *p;
    if (c < 0x80) return 1;
    if (in(c, 0xA1, 0xFE))
        return trails(p, n, 2, [](int, unsigned t) { return in(t, 0xA1, 0xFE); });
    return -1;
}

inline bool big5_trail(unsigned t) { return in(t, 0xA1, 0xFE) || in(t, 0x40, 0x7E); }

inline int big5(const unsigned char *p, int n) {
    if (p == nullptr || n <= 0 || *p == 0) return 0;
    unsigned c = *p;
    if (c < 0x80) return 1;
    if (in(c, 0xA1, 0xFE)) return trails(p, n, 2, [](int, unsigned t) { return big5_trail(t); });
    return -1;
}

inline int euc_tw(const unsigned char *p, int n) {
    if (p == nullptr || n <= 0 || *p == 0) return 0;
    unsigned c = *p;
    if (c < 0x80) return 1;
    if (in(c, 0xA1, 0xFE)) return trails(p, n, 2, [](int, unsigned t) { return big5_trail(t); });
    if (c == 0x8E)
        return trails(p, n, 4, [](int j, unsigned t) {
            return j == 1 ? in(t, 0xA2, 0xB0) : in(t, 0xA1, 0xFE);
        });
    return -1;
}

inline int ksc87(const unsigned char *p, int n) {
    if (p == nullptr || n <= 0 || *p == 0) return 0;
    unsigned c = *p;
    if (c < 0x80) return 1;
    if (in(c, 0x81, 0xFE))
        return trails(p, n, 2, [](int, unsigned t) {
            return in(t, 0x41, 0x5A) || in(t, 0x61, 0x7A) || in(t, 0x81, 0xFE);
        });
    return -1;
}

inline int johab(const unsigned char *p, int n) {
    if (p == nullptr || n <= 0 || *p == 0) return 0;
    unsigned c = *p;
    if (c < 0x80) return 1;
    if (in(c, 0x84, 0xD3) || in(c, 0xD8, 0xDE) || in(c, 0xE0, 0xF9))
        return trails(p, n, 2,
                      [](int, unsigned t) { return in(t, 0x41, 0x7E) || in(t, 0x81, 0xFE); });
    return -1;
}

inline int maxlen(CodeSet cs) {
    switch (cs) {
    case 4: return 3;
    case 10: return 4;
    case 5:
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 13: return 2;
    default: return 1;
    }
}

// The length probe of every code set.
inline int probe(const char *s, int n, CodeSet cs) {
    auto p = reinterpret_cast<const unsigned char *>(s);
    switch (cs) {
    case 4: return euc_j(p, n);
    case 5: return sjis(p, n);
    case 7:
    case 8:
    case 13: return euc_2(p, n);
    case 9: return big5(p, n);
    case 10: return euc_tw(p, n);
    case 11: return ksc87(p, n);
    case 12: return johab(p, n);
    default: return 1;
    }
}

// Bytes of the character at p, at least 1: the step of every string scan.
// Bytes below 0x80 are single-byte characters in every code set.
inline int step(const char *p, CodeSet cs) {
    if (p != nullptr && static_cast<unsigned char>(*p) < 0x80) return 1;
    int r = probe(p, maxlen(cs), cs);
    return r > 0 ? r : 1;
}

} // namespace qx__mb

#endif
