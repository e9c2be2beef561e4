// Searching native text: matches start only at character starts and never
// take part of a multibyte character.
#include <cstring>

#include "mb_internal.h"
#include "mb_scan.h"

using namespace qx__mb;

namespace {

char *mutable_ptr(const char *p) { return const_cast<char *>(p); }

// Whether every occurrence of byte u in text of code set cs is a character
// start: a byte below 0x80 that no character has inside it, or any byte of a
// code set without lead bytes.
bool always_starts(unsigned u, CodeSet cs) {
    const qx__cs::Classes &k = qx__cs::classes(cs);
    return !k.leads || (u < 0x80 && !k.ok(k.trail, u));
}

// Calls f.template operator()<CS>() with the native code set made a
// constant; code sets without lead bytes step like code set 0.
template <typename F> void in_native(F &&f) {
    if (!qx__cs::with_code_set(nativeCodeSet, f)) f.template operator()<QX_CS_WESTERN>();
}

// First (last) character start of s whose byte is u.
template <CodeSet CS> const char *find_char(const char *s, unsigned u, bool last) {
    ByteSet set;
    set.add(static_cast<unsigned char>(u));
    StartsOf<CS> starts(s, set);
    const char *found = nullptr;
    while (const char *p = starts.next()) {
        if (!last) return p;
        found = p;
    }
    return found;
}

const char *search_char(const char *s, int c, bool last) {
    if (c == 0 || c < -128 || c > 127) return nullptr;
    unsigned u = static_cast<unsigned char>(c);
    if (always_starts(u, nativeCodeSet))
        return last ? std::strrchr(s, static_cast<int>(u)) : std::strchr(s, static_cast<int>(u));
    const char *r = nullptr;
    in_native([&]<CodeSet CS>() { r = find_char<CS>(s, u, last); });
    return r;
}

// Whether t matches at character start p: every multibyte character of s
// that the match touches must match whole.
template <CodeSet CS> bool matches_at(const char *p, const char *t) {
    while (*p != 0 && *t != 0) {
        if (*p != *t) return false;
        int len = qx__cs::step_of<CS>(reinterpret_cast<const unsigned char *>(p));
        for (int j = 1; j < len; ++j)
            if (p[j] != t[j]) return false; // t's NUL also ends it here
        p += len;
        t += len;
    }
    return *t == 0;
}

// First (last) match of non-empty t at a character start of s, or null.
template <CodeSet CS> const char *find_str(const char *s, const char *t, bool last) {
    ByteSet set;
    set.add(static_cast<unsigned char>(*t));
    StartsOf<CS> starts(s, set);
    const char *found = nullptr;
    while (const char *p = starts.next()) {
        if (!matches_at<CS>(p, t)) continue;
        if (!last) return p;
        found = p;
    }
    return found;
}

// Whether a character of set matches at character start p of s: equal
// first bytes and a one-byte character of set, or all of its bytes equal.
template <CodeSet CS> bool set_matches(const char *p, const char *set) {
    for (const char *q = set; *q != 0;) {
        int len = qx__cs::step_of<CS>(reinterpret_cast<const unsigned char *>(q));
        if (*p == *q) {
            int j = 1;
            while (j < len && p[j] == q[j])
                ++j;
            if (j == len) return true;
        }
        q += len;
    }
    return false;
}

// The offset of the first character of s that is a character of set, or
// strlen(s); *found whether there is one. The character starts holding the
// first byte of a character of set are found a block at a time when there
// are at most four such bytes.
template <CodeSet CS> size_t span(const char *s, const char *set, bool *found) {
    *found = false;
    ByteSet firsts;
    bool few = true;
    for (const char *q = set; *q != 0 && few;
         q += qx__cs::step_of<CS>(reinterpret_cast<const unsigned char *>(q)))
        few = firsts.add(static_cast<unsigned char>(*q));
    if (firsts.count == 0) return std::strlen(s);
    if (few) {
        StartsOf<CS> starts(s, firsts);
        while (const char *p = starts.next()) {
            if (set_matches<CS>(p, set)) {
                *found = true;
                return static_cast<size_t>(p - s);
            }
        }
        return static_cast<size_t>(starts.end() - s);
    }
    const char *p = s;
    for (; *p != 0; p += qx__cs::step_of<CS>(reinterpret_cast<const unsigned char *>(p))) {
        if (set_matches<CS>(p, set)) {
            *found = true;
            break;
        }
    }
    return static_cast<size_t>(p - s);
}

size_t native_span(const char *s, const char *set, bool *found) {
    size_t r = 0;
    in_native([&]<CodeSet CS>() { r = span<CS>(s, set, found); });
    return r;
}

} // namespace

extern "C" {

QX_API char *mbstrchr(const char *s, int c) {
    if (s == nullptr) return nullptr;
    if (qx__mb_single()) return mutable_ptr(std::strchr(s, c));
    return mutable_ptr(search_char(s, c, false));
}

QX_API char *mbstrchrEncr(const char *s, int c) { return mbstrchr(s, c); }

QX_API char *mbstrrchr(const char *s, int c) {
    if (s == nullptr) return nullptr;
    if (qx__mb_single()) return mutable_ptr(std::strrchr(s, c));
    return mutable_ptr(search_char(s, c, true));
}

QX_API char *mbstrstr(const char *s, const char *t) {
    if (s == nullptr) return nullptr;
    if (t == nullptr) return mutable_ptr(s);
    if (qx__mb_single()) return mutable_ptr(std::strstr(s, t));
    if (*t == 0) return mutable_ptr(s);
    if (t[0] == '\n' && t[1] == 0) return mutable_ptr(std::strstr(s, t));
    const char *r = nullptr;
    in_native([&]<CodeSet CS>() { r = find_str<CS>(s, t, false); });
    return mutable_ptr(r);
}

QX_API char *mbstrrstr(const char *s, const char *t) {
    if (s == nullptr) return nullptr;
    if (t == nullptr) return mutable_ptr(s);
    if (*t == 0) return nullptr;
    qx__mb_ready();
    const char *r = nullptr;
    in_native([&]<CodeSet CS>() { r = find_str<CS>(s, t, true); });
    return mutable_ptr(r);
}

QX_API char *mbstrpbrk(const char *s, const char *set) {
    if (s == nullptr || set == nullptr) return nullptr;
    if (qx__mb_single()) return mutable_ptr(std::strpbrk(s, set));
    bool found = false;
    size_t k = native_span(s, set, &found);
    return found ? mutable_ptr(s + k) : nullptr;
}

QX_API unsigned mbstrcspn(const char *s, const char *set) {
    if (s == nullptr) return 0;
    if (set == nullptr) return static_cast<unsigned>(std::strlen(s));
    if (qx__mb_single()) return static_cast<unsigned>(std::strcspn(s, set));
    bool found = false;
    return static_cast<unsigned>(native_span(s, set, &found));
}

} // extern "C"
