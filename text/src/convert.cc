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

// Output bytes per source byte and the constant added, terminator included.
struct Pair {
    CodeSet from, to;
    Routine routine;
    unsigned per_byte, extra;
};

const Pair kPairs[] = {
    {3, 5, jis2shiftx, 1, 1},       {3, 4, jis2eucx, 1, 1},         {4, 5, euc2shiftx, 1, 1},
    {4, 3, euc2jisx, 4, 4},         {5, 4, shift2eucx, 2, 1},       {5, 3, shift2jisx, 5, 4},
    {9, 10, big2euchx_u, 2, 1},     {10, 9, euch2bigx, 1, 1},       {14, 23, c8859_2To1250x, 1, 1},
    {17, 24, c8859_5To1251x, 1, 1}, {23, 14, c1250To8859_2x, 1, 1}, {24, 17, c1251To8859_5x, 1, 1},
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

QX_API char *convertStrExt(const unsigned char *src, CodeSet from, char *dst, CodeSet to) {
    if (src == nullptr || dst == nullptr) return dst;
    if (Routine r = routine(from, to)) return r(src, dst);
    std::strcpy(dst, reinterpret_cast<const char *>(src));
    return dst;
}

QX_API char *UnixCodingToWindowsCodingExt(const char *src, char *dst) {
    if (src == nullptr || dst == nullptr) return nullptr;
    if (nativeCodeSet == 4 || nativeCodeSet == 5)
        return euc2shiftx(reinterpret_cast<const unsigned char *>(src), dst);
    return std::strcpy(dst, src);
}

QX_API char *WindowsCodingToUnixCodingExt(const char *src, char *dst) {
    if (src == nullptr || dst == nullptr) return nullptr;
    if (nativeCodeSet == 4 || nativeCodeSet == 5)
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
