// The one entry point of code conversion, by the pair rows of qx_codesets.h,
// and the shorthands built on it.
#include <cstdint>
#include <cstring>

#include "codeset_table.h"
#include "conv_internal.h"
#include "mb_internal.h"
#include "qx_alloc.h"

using namespace qx__conv;

namespace qx__conv {

// Looks up a routine for a pair of code sets and runs it over a terminated string, or copies the
// bytes unchanged when the pair has none. The string functions below reach it through
// convertStrExt or call one fixed converter chosen by the native code set. The caller supplies an
// output buffer large enough for the result.
Routine routine(CodeSet from, CodeSet to) {
    const qx__cs::Pair *p = qx__cs::pair_of(from, to);
    return p != nullptr ? p->routine : nullptr;
}

size_t bound(CodeSet from, CodeSet to, size_t n) { return qx__cs::bound(from, to, n); }

} // namespace qx__conv

extern "C" {

// Stricter than convertStrExt: a pair without the file flag is refused here, though its routine
// still runs on strings.
QX_API int IsConversionSupport(CodeSet from, CodeSet to) {
    const qx__cs::Pair *p = qx__cs::pair_of(from, to);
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
    // Comparing data groups rather than code set numbers lets every code set in the EUC group take
    // this path.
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
    // Also returned when no routine exists and the text was merely copied.
    return 1;
}

QX_API int AccumulateAsciiForStr(const char *s) {
    if (s == nullptr || *s == 0) return 0;
    qx__mb_ready();
    size_t len = std::strlen(s);
    // Keeps 3 * len + 1 from wrapping around in the allocation below.
    if (len > (SIZE_MAX - 1) / 3) return -1;
    char *buf = static_cast<char *>(qx__calloc(3 * len + 1, 1));
    if (buf == nullptr) return -1;
    if (MBUTIL_I_Am_MultiByte)
        convertStrExt(reinterpret_cast<const unsigned char *>(s), mbGetLocaleCodeSet(), buf,
                      QX_CS_EUC);
    else
        std::memcpy(buf, s, len + 1);
    uint32_t sum = 0; // wraps like the integer sum on every platform
    // Read as unsigned, so bytes from 0x80 up add 128 to 255; an unconverted "AB" gives 65 + 66 =
    // 131.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(buf); *p != 0; ++p)
        sum += *p;
    qx__free(buf);
    return static_cast<int>(sum);
}

} // extern "C"
