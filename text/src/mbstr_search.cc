// Searching native text: matches start only at character starts and never
// take part of a multibyte character.
#include <cstring>

#include "mb_internal.h"

using namespace qx__mb;

namespace {

char *mutable_ptr(const char *p) { return const_cast<char *>(p); }

// First character start at or after p whose byte equals c (signed).
const char *find_char(const char *p, int c, CodeSet cs) {
    while (*p != 0) {
        if (static_cast<signed char>(*p) == c) return p;
        p += step(p, cs);
    }
    return nullptr;
}

// Whether t matches at character start p: every multibyte character of s
// that the match touches must match whole.
bool matches_at(const char *p, const char *t, CodeSet cs) {
    while (*p != 0 && *t != 0) {
        if (*p != *t) return false;
        int len = step(p, cs);
        for (int j = 1; j < len; ++j)
            if (p[j] != t[j]) return false; // t's NUL also ends it here
        p += len;
        t += len;
    }
    return *t == 0;
}

// Next match of non-empty t at or after character start p, or null.
const char *find_str(const char *p, const char *t, CodeSet cs) {
    int first = static_cast<signed char>(*t);
    while ((p = find_char(p, first, cs)) != nullptr) {
        if (matches_at(p, t, cs)) return p;
        p += step(p, cs);
    }
    return nullptr;
}

} // namespace

extern "C" {

QX_API char *mbstrchr(const char *s, int c) {
    if (s == nullptr) return nullptr;
    if (qx__mb_single()) return mutable_ptr(std::strchr(s, c));
    return mutable_ptr(find_char(s, c, nativeCodeSet));
}

QX_API char *mbstrchrEncr(const char *s, int c) { return mbstrchr(s, c); }

QX_API char *mbstrrchr(const char *s, int c) {
    if (s == nullptr) return nullptr;
    if (qx__mb_single()) return mutable_ptr(std::strrchr(s, c));
    CodeSet cs = nativeCodeSet;
    const char *last = nullptr;
    for (const char *p = s; (p = find_char(p, c, cs)) != nullptr; p += step(p, cs))
        last = p;
    return mutable_ptr(last);
}

QX_API char *mbstrstr(const char *s, const char *t) {
    if (s == nullptr) return nullptr;
    if (t == nullptr) return mutable_ptr(s);
    if (qx__mb_single()) return mutable_ptr(std::strstr(s, t));
    if (*t == 0) return mutable_ptr(s);
    if (t[0] == '\n' && t[1] == 0) return mutable_ptr(std::strstr(s, t));
    return mutable_ptr(find_str(s, t, nativeCodeSet));
}

QX_API char *mbstrrstr(const char *s, const char *t) {
    if (s == nullptr) return nullptr;
    if (t == nullptr) return mutable_ptr(s);
    if (*t == 0) return nullptr;
    qx__mb_ready();
    CodeSet cs = nativeCodeSet;
    const char *last = nullptr;
    for (const char *p = s; (p = find_str(p, t, cs)) != nullptr; p += step(p, cs))
        last = p;
    return mutable_ptr(last);
}

QX_API char *mbstrpbrk(const char *s, const char *set) {
    if (s == nullptr || set == nullptr) return nullptr;
    if (qx__mb_single()) return mutable_ptr(std::strpbrk(s, set));
    CodeSet cs = nativeCodeSet;
    for (const char *p = s; *p != 0; p += step(p, cs)) {
        for (const char *q = set; *q != 0;) {
            int len = step(q, cs);
            if (*p == *q) {
                int j = 1;
                while (j < len && p[j] == q[j])
                    ++j;
                if (j == len) return mutable_ptr(p);
            }
            q += len;
        }
    }
    return nullptr;
}

QX_API unsigned mbstrcspn(const char *s, const char *set) {
    if (s == nullptr) return 0;
    if (set == nullptr) return static_cast<unsigned>(std::strlen(s));
    if (qx__mb_single()) return static_cast<unsigned>(std::strcspn(s, set));
    const char *p = mbstrpbrk(s, set);
    return static_cast<unsigned>(p != nullptr ? p - s : static_cast<ptrdiff_t>(std::strlen(s)));
}

} // extern "C"
