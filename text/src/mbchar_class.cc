// Character length probes and lead-byte tests for every multibyte code set,
// in explicit and native forms.
#include "mb_internal.h"

using namespace qx__mb;

namespace {

// Answers how long a character is and whether a byte can begin one, by passing the question with a
// code set to shared helpers. Some entry points fix the code set, some take it from the caller,
// and the native ones use nativeCodeSet. The native ones call qx__mb_ready before they read
// nativeCodeSet, and that order must be kept.
const unsigned char *bytes(const char *p) { return reinterpret_cast<const unsigned char *>(p); }

} // namespace

extern "C" {

QX_API int mblenInEUC(const char *p, int n) { return probe(p, n, QX_CS_EUC); }
QX_API int mblenInSJIS(const char *p, int n) { return probe(p, n, QX_CS_SJIS); }
QX_API int mblenInGB(const char *p, int n) { return probe(p, n, QX_CS_GB); }
QX_API int mblenInEUC_C(const char *p, int n) { return probe(p, n, QX_CS_EUC_C); }
QX_API int mblenInBIG5(const char *p, int n) { return probe(p, n, QX_CS_BIG5); }
QX_API int mblenInEUC_H(const char *p, int n) { return probe(p, n, QX_CS_EUC_H); }
QX_API int mblenInKSC87(const char *p, int n) { return probe(p, n, QX_CS_KSC87); }
QX_API int mblenInKSC92(const char *p, int n) { return probe(p, n, QX_CS_KSC92); }
QX_API int mblenInEUC_K(const char *p, int n) { return probe(p, n, QX_CS_EUC_K); }

QX_API int mblenExt(const char *p, int n, CodeSet cs) { return probe(p, n, cs); }

QX_API int mb_mblen(const char *p, int n) {
    qx__mb_ready();
    return probe(p, n, nativeCodeSet);
}

QX_API int isleadbyteExt(int c, CodeSet cs) {
    // The range test guards the index into kind. A byte held in a signed char must be widened as
    // unsigned first: 0x82 passed as -126 gives 0 here.
    if (c < 0 || c > 0xFF) return 0;
    unsigned kind = qx__cs::classes(cs).kind[c];
    return kind != qx__cs::kSingle && kind != qx__cs::kInvalid;
}

QX_API int mb_isleadbyte(int c) {
    qx__mb_ready();
    return isleadbyteExt(c, nativeCodeSet);
}

QX_API int mbmaxcharlenExt(CodeSet cs) { return maxlen(cs); }

QX_API int mbmaxcharlen(void) {
    qx__mb_ready();
    return maxlen(nativeCodeSet);
}

QX_API int mbbytesinchartype(const char *p, CodeSet cs) { return step(p, cs); }

QX_API int mbbytesinchar(const char *p) {
    qx__mb_ready();
    return step(p, nativeCodeSet);
}

// One-byte characters of Shift_JIS: 0-127 and the half-width katakana.
QX_API int ismbcprintInSJIS(int c) {
    // The cast turns a negative c into a huge value, so -1 falls outside 0 to 127. Control codes
    // such as 10 do count.
    return in(static_cast<unsigned>(c), 0, 127) ||
           qx__cs::row(QX_CS_SJIS).single_high.has(static_cast<unsigned>(c));
}

QX_API int ismbcprint(int c) {
    qx__mb_ready();
    if (nativeCodeSet == QX_CS_SJIS) return ismbcprintInSJIS(c);
    return in(static_cast<unsigned>(c), 0, 127);
}

// The length the lead byte alone implies, in EUC-JP and in Shift_JIS.
QX_API int bytesInEucChar(const char *p) {
    if (p == nullptr || *p == 0) return 0;
    return qx__cs::lead_len(*bytes(p), qx__cs::classes(QX_CS_EUC));
}

QX_API int bytesInShiftChar(const char *p) {
    if (p == nullptr || *p == 0) return 0;
    return qx__cs::lead_len(*bytes(p), qx__cs::classes(QX_CS_SJIS));
}

} // extern "C"

// Probes twice: one byte first, then, only if that reports more than one byte, up to the longest
// character of cs. *len receives the first probe's result, even when the answer is 0.
int mbvalidchar(const char *p, int *len, CodeSet cs) {
    int l = probe(p, 1, cs);
    if (len != nullptr) *len = l;
    if (l < 0) return 0;
    if (l <= 1) return 1;
    return probe(p, maxlen(cs), cs) > 1;
}
