// Searching native text: matches start only at character starts and never
// take part of a multibyte character.
#include <cstring>

#include "mb_internal.h"

using namespace qx__mb;

namespace {

char *mutable_ptr(const char *p) { return const_cast<char *>(p); }

// First character start in [p, end) (p a character start, end the
// terminator) whose byte equals c (signed). A byte below 0x80 that no
// character of the code set has inside it is a character start wherever it
// is, so memchr finds it; otherwise the scan steps by characters and passes
// ASCII a word at a time.
template <CodeSet CS> const char *scan_for(const char *p, const char *end, unsigned u) {
    while (p < end) {
        unsigned a = end - p >= 8 ? ascii_prefix8(p) : 0;
        if (a > 1) { // one-byte characters: the first a bytes
            if (u < 0x80)
                for (unsigned j = 0; j < a; ++j)
                    if (static_cast<unsigned char>(p[j]) == u) return p + j;
            p += a;
            continue;
        }
        auto b = reinterpret_cast<const unsigned char *>(p);
        if (end - p >= 8 && qx__cs::two_byte8<CS>(b) &&
            (u < 0x80 || (b[0] != u && b[2] != u && b[4] != u && b[6] != u))) {
            p += 8; // four two-byte characters, none of them u
            continue;
        }
        if (*b == u) return p;
        p += qx__cs::step_of<CS>(b);
    }
    return nullptr;
}

const char *find_char(const char *p, const char *end, int c, CodeSet cs) {
    if (c == 0 || c < -128 || c > 127) return nullptr;
    unsigned u = static_cast<unsigned char>(c);
    const qx__cs::Classes &k = qx__cs::classes(cs);
    if (!k.leads || (u < 0x80 && !k.ok(k.trail, u)))
        return static_cast<const char *>(
            std::memchr(p, static_cast<int>(u), static_cast<size_t>(end - p)));
    const char *r = nullptr;
    qx__cs::with_code_set(cs, [&]<CodeSet CS>() { r = scan_for<CS>(p, end, u); });
    return r;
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
const char *find_str(const char *p, const char *end, const char *t, CodeSet cs) {
    int first = static_cast<signed char>(*t);
    while ((p = find_char(p, end, first, cs)) != nullptr) {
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
    return mutable_ptr(find_char(s, s + std::strlen(s), c, nativeCodeSet));
}

QX_API char *mbstrchrEncr(const char *s, int c) { return mbstrchr(s, c); }

QX_API char *mbstrrchr(const char *s, int c) {
    if (s == nullptr) return nullptr;
    if (qx__mb_single()) return mutable_ptr(std::strrchr(s, c));
    CodeSet cs = nativeCodeSet;
    const char *last = nullptr, *end = s + std::strlen(s);
    for (const char *p = s; (p = find_char(p, end, c, cs)) != nullptr; p += step(p, cs))
        last = p;
    return mutable_ptr(last);
}

QX_API char *mbstrstr(const char *s, const char *t) {
    if (s == nullptr) return nullptr;
    if (t == nullptr) return mutable_ptr(s);
    if (qx__mb_single()) return mutable_ptr(std::strstr(s, t));
    if (*t == 0) return mutable_ptr(s);
    if (t[0] == '\n' && t[1] == 0) return mutable_ptr(std::strstr(s, t));
    return mutable_ptr(find_str(s, s + std::strlen(s), t, nativeCodeSet));
}

QX_API char *mbstrrstr(const char *s, const char *t) {
    if (s == nullptr) return nullptr;
    if (t == nullptr) return mutable_ptr(s);
    if (*t == 0) return nullptr;
    qx__mb_ready();
    CodeSet cs = nativeCodeSet;
    const char *last = nullptr, *end = s + std::strlen(s);
    for (const char *p = s; (p = find_str(p, end, t, cs)) != nullptr; p += step(p, cs))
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
