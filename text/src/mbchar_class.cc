// Character length probes and lead-byte tests for every multibyte code set,
// in explicit and native forms.
#include "mb_internal.h"

using namespace qx__mb;

namespace {

const unsigned char *bytes(const char *p) { return reinterpret_cast<const unsigned char *>(p); }

} // namespace

extern "C" {

QX_API int mblenInEUC(const char *p, int n) { return euc_j(bytes(p), n); }
QX_API int mblenInSJIS(const char *p, int n) { return sjis(bytes(p), n); }
QX_API int mblenInGB(const char *p, int n) { return euc_2(bytes(p), n); }
QX_API int mblenInEUC_C(const char *p, int n) { return euc_2(bytes(p), n); }
QX_API int mblenInBIG5(const char *p, int n) { return big5(bytes(p), n); }
QX_API int mblenInEUC_H(const char *p, int n) { return euc_tw(bytes(p), n); }
QX_API int mblenInKSC87(const char *p, int n) { return ksc87(bytes(p), n); }
QX_API int mblenInKSC92(const char *p, int n) { return johab(bytes(p), n); }
QX_API int mblenInEUC_K(const char *p, int n) { return euc_2(bytes(p), n); }

QX_API int mblenExt(const char *p, int n, CodeSet cs) { return probe(p, n, cs); }

QX_API int mb_mblen(const char *p, int n) {
    qx__mb_ready();
    return probe(p, n, nativeCodeSet);
}

QX_API int isleadbyteExt(int c, CodeSet cs) {
    if (c < 0 || c > 0xFF) return 0;
    unsigned u = static_cast<unsigned>(c);
    switch (cs) {
    case 4: return in(u, 0xA1, 0xFE) || u == 0x8E || u == 0x8F;
    case 5: return in(u, 0x81, 0x9F) || in(u, 0xE0, 0xEF);
    case 7:
    case 8:
    case 9:
    case 13: return in(u, 0xA1, 0xFE);
    case 10: return in(u, 0xA1, 0xFE) || u == 0x8E;
    case 11: return in(u, 0x81, 0xFE);
    case 12: return in(u, 0x84, 0xD3) || in(u, 0xD8, 0xDE) || in(u, 0xE0, 0xF9);
    default: return 0;
    }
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

QX_API int ismbcprintInSJIS(int c) {
    return in(static_cast<unsigned>(c), 0, 127) || in(static_cast<unsigned>(c), 0xA1, 0xDF);
}

QX_API int ismbcprint(int c) {
    qx__mb_ready();
    if (nativeCodeSet == 5) return ismbcprintInSJIS(c);
    return in(static_cast<unsigned>(c), 0, 127);
}

QX_API int bytesInEucChar(const char *p) {
    if (p == nullptr || *p == 0) return 0;
    unsigned c = *bytes(p);
    if (in(c, 0xA1, 0xFE) || c == 0x8E) return 2;
    if (c == 0x8F) return 3;
    return c >= 0x80 ? -1 : 1;
}

QX_API int bytesInShiftChar(const char *p) {
    if (p == nullptr || *p == 0) return 0;
    unsigned c = *bytes(p);
    if (in(c, 0x81, 0x9F) || in(c, 0xE0, 0xEF)) return 2;
    if (in(c, 0xA1, 0xDF)) return 1;
    return c >= 0x80 ? -1 : 1;
}

} // extern "C"

int mbvalidchar(const char *p, int *len, CodeSet cs) {
    int l = probe(p, 1, cs);
    if (len != nullptr) *len = l;
    if (l < 0) return 0;
    if (l <= 1) return 1;
    return probe(p, maxlen(cs), cs) > 1;
}
