// A plain reference model of the multibyte string operations that have
// word-at-a-time paths: one character at a time with mbbytesinchartype, as
// their rules are written. The fast paths must answer exactly as it does.
#ifndef QX_TESTS_TEXT_MBSTRING_MODEL_H
#define QX_TESTS_TEXT_MBSTRING_MODEL_H

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

#include "qx/qxmbutil.h"

namespace qxmodel {

inline size_t step(const char *p, CodeSet cs) {
    return static_cast<size_t>(mbbytesinchartype(p, cs));
}

// Bytes mbstrncpyi copies of src with limit n.
inline size_t copy_count(const char *src, size_t n, CodeSet cs) {
    size_t len = std::strlen(src);
    if (len <= n) return len;
    size_t k = 0, last = 0;
    while (k < n) {
        last = step(src + k, cs);
        k += last;
    }
    return k > n ? k - last : n;
}

// Offset of the first (last) character start whose byte equals c, or -1.
inline long find_char(const char *s, int c, CodeSet cs, bool last) {
    long found = -1;
    for (size_t i = 0; s[i] != 0; i += step(s + i, cs))
        if (static_cast<signed char>(s[i]) == c) {
            found = static_cast<long>(i);
            if (!last) break;
        }
    return found;
}

// Whether t matches at offset i of s without taking a multibyte character
// of s in part.
inline bool match_at(const char *s, size_t i, const char *t, CodeSet cs) {
    size_t p = i, q = 0;
    bool ok = true;
    while (s[p] != 0 && t[q] != 0 && ok) {
        size_t len = step(s + p, cs);
        for (size_t j = 0; j < len && ok; ++j)
            ok = s[p + j] == t[q + j];
        p += len;
        q += len;
    }
    return ok && t[q] == 0;
}

// Offset of the first match of t (not empty) at a character start that
// takes no multibyte character of s in part, or -1.
inline long find_str(const char *s, const char *t, CodeSet cs) {
    for (size_t i = 0; s[i] != 0; i += step(s + i, cs))
        if (match_at(s, i, t, cs)) return static_cast<long>(i);
    return -1;
}

// mbstricmp's walk.
inline int compare_folded(const char *a, const char *b, CodeSet cs) {
    while (*a != 0 && *b != 0) {
        size_t la = step(a, cs), lb = step(b, cs);
        if (la != lb) return la > lb ? 1 : -1;
        for (size_t j = 0; j < la; ++j) {
            signed char ca = static_cast<signed char>(a[j]), cb = static_cast<signed char>(b[j]);
            if (la == 1) {
                ca = static_cast<signed char>(std::tolower(static_cast<unsigned char>(a[0])));
                cb = static_cast<signed char>(std::tolower(static_cast<unsigned char>(b[0])));
            }
            if (ca != cb) return ca > cb ? 1 : -1;
        }
        a += la;
        b += la;
    }
    if (*a != 0) return 1;
    return *b != 0 ? -1 : 0;
}

// mbstrnicmp's (fold) and mbcharcmp's walk: by the lengths lead bytes
// imply, from offset 0 while i < n and a goes on.
inline int compare_bounded(const char *a, const char *b, size_t n, bool fold, bool end_is_equal,
                           CodeSet cs) {
    auto ua = reinterpret_cast<const unsigned char *>(a);
    auto ub = reinterpret_cast<const unsigned char *>(b);
    size_t i = 0;
    while (i < n && ua[i] != 0) {
        int len = mblenExt(a + i, 1, cs);
        if (len >= 2) {
            for (int j = 0; j < len; ++j) {
                if (ua[i + j] != ub[i + j]) return ua[i + j] - ub[i + j];
                if (ua[i + j] == 0) return 0;
            }
            i += static_cast<size_t>(len);
        } else {
            int d = fold ? std::tolower(ua[i]) - std::tolower(ub[i]) : ua[i] - ub[i];
            if (d != 0) return d;
            ++i;
        }
    }
    if (i >= n || end_is_equal) return 0;
    return ub[i] != 0 ? -1 : 0;
}

// Offset of the last match of t (not empty) at a character start, or -1.
inline long find_str_last(const char *s, const char *t, CodeSet cs) {
    long last = -1;
    for (size_t i = 0; s[i] != 0; i += step(s + i, cs))
        if (match_at(s, i, t, cs)) last = static_cast<long>(i);
    return last;
}

// Offset of the first character of s that is a character of set, or -1.
inline long find_any(const char *s, const char *set, CodeSet cs) {
    for (size_t i = 0; s[i] != 0; i += step(s + i, cs)) {
        for (size_t q = 0; set[q] != 0; q += step(set + q, cs)) {
            size_t len = step(set + q, cs), j = 0;
            while (j < len && s[i + j] == set[q + j])
                ++j;
            if (j == len) return static_cast<long>(i);
        }
    }
    return -1;
}

// Offset of the first character of s that is not valid text of cs, or -1.
inline long first_invalid(const char *s, CodeSet cs) {
    for (size_t i = 0; s[i] != 0;) {
        int l = mblenExt(s + i, 1, cs);
        if (l < 0) return static_cast<long>(i);
        if (l <= 1) {
            ++i;
            continue;
        }
        if (mblenExt(s + i, mbmaxcharlenExt(cs), cs) <= 1) return static_cast<long>(i);
        i += static_cast<size_t>(l);
    }
    return -1;
}

// s with every one-byte character lowered (upper: raised).
inline std::string changed_case(const char *s, bool upper, CodeSet cs) {
    std::string r(s);
    for (size_t i = 0; i < r.size(); i += step(&r[i], cs))
        if (step(&r[i], cs) == 1) {
            auto c = static_cast<unsigned char>(r[i]);
            r[i] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
        }
    return r;
}

} // namespace qxmodel

#endif
