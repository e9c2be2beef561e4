// Internal state and character probes shared by the modules of the text
// subsystem. The probes are inline so that string scans cost a few table
// look-ups per character.
#ifndef QX_TEXT_MB_INTERNAL_H
#define QX_TEXT_MB_INTERNAL_H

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
    if (p != nullptr && static_cast<unsigned char>(*p) < 0x80) return 1;
    const qx__cs::Classes &k = qx__cs::classes(cs);
    int r = qx__cs::probe(reinterpret_cast<const unsigned char *>(p), k.maxlen, k);
    return r > 0 ? r : 1;
}

} // namespace qx__mb

#endif
