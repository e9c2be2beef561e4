// Stepping through native text by characters: rounding offsets to
// character starts, the next character, and the typed validity test.
#include <cctype>
#include <cstring>

#include "mb_internal.h"

using namespace qx__mb;

namespace {

// Start of the character that contains offset i of s, at most strlen(s).
unsigned round_down(const char *s, unsigned i, CodeSet cs) {
    const char *end = s + strnlen(s, i);
    const char *p = s;
    int last = 0;
    while (p < end) {
        last = step(p, cs);
        p += last;
    }
    if (p > end) p -= last;
    return static_cast<unsigned>(p - s);
}

// Whether single-byte character c passes restriction code `code`.
bool allowed(unsigned char c, int code) {
    switch (code) {
    case 104: return ismbcprint(c) || std::isspace(c);
    case 105: return !std::islower(c);
    case 106: return !std::isupper(c);
    default: return true;
    }
}

} // namespace

int mbvalidchartype(const char *p, int *len, CodeSet cs, int code) {
    int l = probe(p, 1, cs);
    if (len != nullptr) *len = l;
    if (l < 0) return 0;
    if (l <= 1) return p == nullptr || allowed(static_cast<unsigned char>(*p), code);
    return probe(p, maxlen(cs), cs) >= 1;
}

extern "C" {

QX_API unsigned mbidxtype(const char *s, unsigned i, CodeSet cs) {
    if (!MBUTIL_I_Am_MultiByte) return i;
    if (s == nullptr) return 0;
    return round_down(s, i, cs);
}

QX_API unsigned mbidx(const char *s, unsigned i) {
    qx__mb_ready();
    return mbidxtype(s, i, nativeCodeSet);
}

QX_API unsigned mbnextidx(const char *s, int i) {
    qx__mb_ready();
    if (s == nullptr || i < 0) return 0;
    if (!MBUTIL_I_Am_MultiByte) {
        // s[i] and s[i + 1] both present, without reading past the end.
        size_t u = static_cast<size_t>(i);
        return strnlen(s, u + 2) == u + 2 ? static_cast<unsigned>(u + 1) : 0;
    }
    unsigned start = i == 0 ? 0 : round_down(s, static_cast<unsigned>(i), nativeCodeSet);
    if (s[start] == 0) return 0;
    unsigned next = start + static_cast<unsigned>(step(s + start, nativeCodeSet));
    return s[next] != 0 ? next : 0;
}

QX_API char *mbnextchar(const char *s, int i) {
    unsigned next = mbnextidx(s, i);
    return next != 0 ? const_cast<char *>(s) + next : nullptr;
}

} // extern "C"
