// The one entry point of code conversion: the routine of each pair of code
// sets, the worst-case size of its output, and the shorthands built on it.
#include <cstdint>
#include <cstring>

#include "conv_internal.h"
#include "mb_internal.h"
#include "qx_alloc.h"

using namespace qx__conv;

namespace {

char *big2euchx_u(const unsigned char *src, char *dst) {
    return big2euchx(reinterpret_cast<const char *>(src), dst);
}

// Output bytes per source byte and the constant added, terminator included;
// whether whole files are converted from `from` into a native code set `to`.
struct Pair {
    CodeSet from, to;
    Routine routine;
    unsigned per_byte, extra;
    bool file;
};

constexpr CodeSet k8859_2 = QX_CS_8859_2, k8859_5 = 17, k1250 = QX_CS_1250, k1251 = 24;
const Pair kPairs[] = {
    {QX_CS_JIS, QX_CS_SJIS, jis2shiftx, 1, 1, true},
    {QX_CS_JIS, QX_CS_EUC, jis2eucx, 1, 1, true},
    {QX_CS_EUC, QX_CS_SJIS, euc2shiftx, 1, 1, true},
    {QX_CS_EUC, QX_CS_JIS, euc2jisx, 4, 4, false},
    {QX_CS_SJIS, QX_CS_EUC, shift2eucx, 2, 1, true},
    {QX_CS_SJIS, QX_CS_JIS, shift2jisx, 5, 4, false},
    {QX_CS_BIG5, QX_CS_EUC_H, big2euchx_u, 2, 1, true},
    {QX_CS_EUC_H, QX_CS_BIG5, euch2bigx, 1, 1, true},
    {k8859_2, k1250, c8859_2To1250x, 1, 1, false},
    {k8859_5, k1251, c8859_5To1251x, 1, 1, false},
    {k1250, k8859_2, c1250To8859_2x, 1, 1, false},
    {k1251, k8859_5, c1251To8859_5x, 1, 1, false},
};

const Pair *find(CodeSet from, CodeSet to) {
    if (from == to) return nullptr;
    for (const Pair &p : kPairs)
        if (p.from == from && p.to == to) return &p;
    return nullptr;
}

} // namespace

namespace qx__conv {

Routine routine(CodeSet from, CodeSet to) {
    const Pair *p = find(from, to);
    return p != nullptr ? p->routine : nullptr;
}

size_t bound(CodeSet from, CodeSet to, size_t n) {
    const Pair *p = find(from, to);
    size_t per = p != nullptr ? p->per_byte : 1, extra = p != nullptr ? p->extra : 1;
    if (n > (SIZE_MAX - extra) / per) return SIZE_MAX;
    return n * per + extra;
}

} // namespace qx__conv

extern "C" {

QX_API int IsConversionSupport(CodeSet from, CodeSet to) {
    const Pair *p = find(from, to);
    return p != nullptr && p->file;
}

QX_API char *convertStrExt(const unsigned char *src, CodeSet from, char *dst, CodeSet to) {
    if (src == nullptr || dst == nullptr) return dst;
    if (Routine r = routine(from, to)) return r(src, dst);
    std::strcpy(dst, reinterpret_cast<const char *>(src));
    return dst;
}

QX_API char *UnixCodingToWindowsCodingExt(const char *src, char *dst) {
    if (src == nullptr || dst == nullptr) return nullptr;
    if (qx__cs::row(nativeCodeSet).data_group == qx__cs::row(QX_CS_EUC).data_group)
        return euc2shiftx(reinterpret_cast<const unsigned char *>(src), dst);
    return std::strcpy(dst, src);
}

QX_API char *WindowsCodingToUnixCodingExt(const char *src, char *dst) {
    if (src == nullptr || dst == nullptr) return nullptr;
    if (qx__cs::row(nativeCodeSet).data_group == qx__cs::row(QX_CS_SJIS).data_group)
        return shift2eucx(reinterpret_cast<const unsigned char *>(src), dst);
    return std::strcpy(dst, src);
}

QX_API int mbconvertnativestring(char *dst, const char *src, CodeSet to) {
    if (src == nullptr || dst == nullptr) return 0;
    if (qx__mb_single())
        std::strcpy(dst, src);
    else
        convertStrExt(reinterpret_cast<const unsigned char *>(src), nativeCodeSet, dst, to);
    return 1;
}

QX_API int AccumulateAsciiForStr(const char *s) {
    if (s == nullptr || *s == 0) return 0;
    qx__mb_ready();
    size_t len = std::strlen(s);
    if (len > (SIZE_MAX - 1) / 3) return -1;
    char *buf = static_cast<char *>(qx__calloc(3 * len + 1, 1));
    if (buf == nullptr) return -1;
    if (MBUTIL_I_Am_MultiByte)
        convertStrExt(reinterpret_cast<const unsigned char *>(s), mbGetLocaleCodeSet(), buf, 4);
    else
        std::memcpy(buf, s, len + 1);
    uint32_t sum = 0; // wraps like the integer sum on every platform
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(buf); *p != 0; ++p)
        sum += *p;
    qx__free(buf);
    return static_cast<int>(sum);
}

} // extern "C"
