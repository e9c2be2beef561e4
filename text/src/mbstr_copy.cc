// Copying without cutting a character, and changing case of single-byte
// characters only.
#include <cctype>
#include <cstring>

#include "mb_internal.h"

using namespace qx__mb;

namespace {

constexpr size_t kResyncWindow = 256;

// The copy of mbstrncpy / mbstrncpyi: n bytes of dst, shortened to the last
// whole character when src goes on past byte n. Returns the bytes of src
// copied.
unsigned copy_whole(char *dst, const char *src, size_t n, bool multibyte) {
    size_t len = strnlen(src, n);
    if (len == n && src[n] != 0 && multibyte) {
        // A byte that no character has inside it is a character start: the
        // walk starts at the last such byte before n (within a window, so
        // that text without one costs little more than the walk from 0).
        const qx__cs::Classes &cls = qx__cs::classes(nativeCodeSet);
        size_t from = 0;
        for (size_t i = n, stop = n > kResyncWindow ? n - kResyncWindow : 0; i-- > stop;) {
            if (!cls.ok(cls.trail, static_cast<unsigned char>(src[i]))) {
                from = i;
                break;
            }
        }
        int last = 0;
        size_t k = from + walk(src + from, n - from, nativeCodeSet, &last);
        if (k > n) {
            k -= static_cast<size_t>(last);
            std::memcpy(dst, src, k);
            std::memset(dst + k, 0, n - k);
            return static_cast<unsigned>(k);
        }
    }
    std::strncpy(dst, src, n);
    return static_cast<unsigned>(len);
}

template <int (*Fold)(int)> int change_case(char *p) {
    if (p == nullptr) return 0;
    int len = step(p, nativeCodeSet);
    if (len == 1) *p = static_cast<char>(Fold(static_cast<unsigned char>(*p)));
    return len;
}

template <int (*Fold)(int)> unsigned change_case_all(char *s) {
    if (s == nullptr) return 0;
    qx__mb_ready();
    size_t len = std::strlen(s);
    size_t i = 0;
    while (i < len)
        i += static_cast<size_t>(change_case<Fold>(s + i));
    return i > len ? 0 : static_cast<unsigned>(len);
}

} // namespace

extern "C" {

QX_API char *mbstrncpy(char *dst, const char *src, int n) {
    if (qx__mb_single()) {
        if (dst == nullptr || src == nullptr || n <= 0) return dst;
        return std::strncpy(dst, src, static_cast<size_t>(n));
    }
    if (dst == nullptr || src == nullptr || n <= 0) return dst;
    copy_whole(dst, src, static_cast<size_t>(n), true);
    return dst;
}

QX_API unsigned mbstrncpyi(char *dst, const char *src, unsigned n) {
    if (dst == nullptr || src == nullptr) return 0;
    bool multibyte = !qx__mb_single();
    return copy_whole(dst, src, n, multibyte);
}

QX_API int mbtoupper(char *p) {
    qx__mb_ready();
    return change_case<std::toupper>(p);
}

QX_API int mbtolower(char *p) {
    qx__mb_ready();
    return change_case<std::tolower>(p);
}

QX_API unsigned mbstrtoupper(char *s) { return change_case_all<std::toupper>(s); }

QX_API unsigned mbstrtolower(char *s) { return change_case_all<std::tolower>(s); }

} // extern "C"
