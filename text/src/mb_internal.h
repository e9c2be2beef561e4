// Internal state and character probes shared by the modules of the text
// subsystem. The probes are inline so that string scans cost a few table
// look-ups per character.
#ifndef QX_TEXT_MB_INTERNAL_H
#define QX_TEXT_MB_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "codeset_table.h"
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

inline int maxlen(CodeSet cs) { return qx__cs::classes(cs).maxlen; }

// The length probe of every code set (its row of the code-set table).
inline int probe(const char *s, int n, CodeSet cs) {
    return qx__cs::probe(reinterpret_cast<const unsigned char *>(s), n, qx__cs::classes(cs));
}

// Bytes of the character at p, at least 1: the step of every string scan.
// Bytes below 0x80 are single-byte characters in every code set.
inline int step(const char *p, CodeSet cs) {
    if (p == nullptr || static_cast<unsigned char>(*p) < 0x80) return 1;
    auto u = reinterpret_cast<const unsigned char *>(p);
    switch (cs) {
    case QX_CS_EUC: return qx__cs::step_of<QX_CS_EUC>(u);
    case QX_CS_SJIS: return qx__cs::step_of<QX_CS_SJIS>(u);
    case QX_CS_GB: return qx__cs::step_of<QX_CS_GB>(u);
    case QX_CS_EUC_C: return qx__cs::step_of<QX_CS_EUC_C>(u);
    case QX_CS_BIG5: return qx__cs::step_of<QX_CS_BIG5>(u);
    case QX_CS_EUC_H: return qx__cs::step_of<QX_CS_EUC_H>(u);
    case QX_CS_KSC87: return qx__cs::step_of<QX_CS_KSC87>(u);
    case QX_CS_KSC92: return qx__cs::step_of<QX_CS_KSC92>(u);
    case QX_CS_EUC_K: return qx__cs::step_of<QX_CS_EUC_K>(u);
    default: return 1;
    }
}

// The ASCII bytes 0x01-0x7F at the start of the eight readable bytes at p:
// how many there are before the first other byte (8: all of them), so that
// a scan passes them at once.
inline unsigned ascii_prefix8(const char *p) {
    uint64_t w;
    __builtin_memcpy(&w, p, 8);
    constexpr uint64_t ones = 0x0101010101010101ull;
    uint64_t m = (w | (w - ones)) & (ones * 0x80);
    if (m == 0) return 8;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<unsigned>(__builtin_clzll(m)) >> 3;
#else
    return static_cast<unsigned>(__builtin_ctzll(m)) >> 3;
#endif
}
inline bool ascii8(const char *p) { return ascii_prefix8(p) == 8; }

// Whether the eight bytes at p are four two-byte characters of code set cs.
inline bool two_byte8(const char *p, CodeSet cs) {
    bool r = false;
    qx__cs::with_code_set(cs, [&]<CodeSet CS>() {
        r = qx__cs::two_byte8<CS>(reinterpret_cast<const unsigned char *>(p));
    });
    return r;
}

// The character start reached by stepping from s over at least n bytes
// (all of s[0, n) readable), passing ASCII a word at a time; *last gets the
// length of the last step (1 when no step was taken).
template <CodeSet CS> inline size_t walk_of(const char *s, size_t n, int *last) {
    auto p = reinterpret_cast<const unsigned char *>(s);
    size_t i = 0;
    int l = 1;
    while (i < n) {
        if (p[i] < 0x80) {
            unsigned a = n - i >= 8 ? ascii_prefix8(s + i) : 1;
            i += a != 0 ? a : 1;
            l = 1;
            continue;
        }
        if (n - i >= 8 && qx__cs::two_byte8<CS>(p + i)) {
            i += 8;
            l = 2;
            continue;
        }
        l = qx__cs::step_of<CS>(p + i);
        i += static_cast<size_t>(l);
    }
    *last = l;
    return i;
}
inline size_t walk(const char *s, size_t n, CodeSet cs, int *last) {
    size_t r = n;
    *last = 1;
    qx__cs::with_code_set(cs, [&]<CodeSet CS>() { r = walk_of<CS>(s, n, last); });
    return r;
}

} // namespace qx__mb

#endif
