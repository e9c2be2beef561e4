// Splitting native text into tokens at single-byte delimiters, and
// validating whole strings.
#include <cctype>
#include <cstring>

#include "mb_internal.h"
#include "mb_scan.h"

using namespace qx__mb;

namespace {

// Saved position of mbstrtok, shared by the whole process.
char *tok_position = nullptr;

char *split(char *s, const char *delim, char **save) {
    if (delim == nullptr) delim = "";
    if (qx__mb_single()) return strtok_r(s, delim, save);
    char *start;
    if (s != nullptr) {
        // One leading delimiter is skipped, never the terminator of an
        // empty string: that gives one empty token.
        start = s;
        if (*s != 0 && mbstrcspn(s, delim) == 0) ++start;
    } else {
        start = *save;
    }
    if (start == nullptr) return nullptr;
    unsigned k = mbstrcspn(start, delim);
    if (start[k] != 0) {
        start[k] = 0;
        *save = start + k + 1;
    } else {
        *save = nullptr;
    }
    return start;
}

// Walks s by characters with a validity test; false with the offset of the
// first bad character in *err.
template <typename Valid> bool walk_valid(const char *s, unsigned *err, Valid valid) {
    size_t len = std::strlen(s);
    size_t i = 0, last = 0;
    while (i < len) {
        int l = 0;
        if (!valid(s + i, &l)) {
            *err = static_cast<unsigned>(i);
            return false;
        }
        last = i;
        i += static_cast<size_t>(l > 1 ? l : 1);
    }
    if (i > len) {
        *err = static_cast<unsigned>(last);
        return false;
    }
    return true;
}

// The offset of the first character of s[0, len) that is not valid text of
// CS (mbvalidchar), or len: a byte that begins no character, or a lead byte
// with a byte after it out of range. Runs of ASCII are passed a block at a
// time and four valid two-byte characters at once.
template <CodeSet CS> size_t first_invalid(const char *s, size_t len) {
    auto p = reinterpret_cast<const unsigned char *>(s);
    constexpr qx__cs::Range single_high = qx__cs::row_of(CS).single_high;
    size_t i = 0;
    while ((i = static_cast<size_t>(next_high(s + i, s + len) - s)) < len) {
        // A run of characters that begins with a byte from 0x80 up.
        for (unsigned chars = 0; i < len && p[i] >= 0x80; ++chars) {
            if (chars >= 2 && len - i >= 8 && qx__cs::two_byte8<CS>(p + i)) {
                i += 8;
                continue;
            }
            int l = lead_len_of<CS>(p[i]);
            if (l == 1) {
                if (!single_high.has(p[i])) return i;
                ++i;
                continue;
            }
            if (qx__cs::step_of<CS>(p + i) != l) return i;
            i += static_cast<size_t>(l);
        }
    }
    return len;
}

// Whether s is valid text of code set cs, the offset of the first bad
// character in *err when not; false (and *ok false) when cs has no lead
// bytes, for the caller's own walk.
bool valid_text(const char *s, unsigned *err, CodeSet cs, bool *done) {
    size_t len = std::strlen(s), bad = len;
    *done = qx__cs::with_code_set(cs, [&]<CodeSet CS>() { bad = first_invalid<CS>(s, len); });
    if (bad == len) return true;
    *err = static_cast<unsigned>(bad);
    return false;
}

} // namespace

extern "C" {

QX_API char *mbstrtok_r(char *s, const char *delim, char **save) {
    if (save == nullptr) return nullptr;
    return split(s, delim, save);
}

QX_API char *mbstrtok(char *s, const char *delim) { return split(s, delim, &tok_position); }

QX_API int mbvalidatestring(const char *s, unsigned *err, CodeSet cs) {
    if (s == nullptr || err == nullptr) return 0;
    if (qx__mb_single()) return 1;
    bool done = false;
    bool ok = valid_text(s, err, cs, &done);
    if (done) return ok;
    return walk_valid(s, err, [cs](const char *p, int *l) { return mbvalidchar(p, l, cs); });
}

QX_API int mbvalidatestringtype(const char *s, unsigned *err, int code) {
    if (s == nullptr || err == nullptr) return 0;
    if (!qx__mb_single()) {
        CodeSet cs = nativeCodeSet;
        // Every one-byte character of a code set with lead bytes is
        // printable here (ismbcprint), so restriction codes other than 105
        // and 106 ask for valid text only.
        if (code != 105 && code != 106) {
            bool done = false;
            bool ok = valid_text(s, err, cs, &done);
            if (done) return ok;
        }
        return walk_valid(
            s, err, [cs, code](const char *p, int *l) { return mbvalidchartype(p, l, cs, code); });
    }
    for (size_t i = 0; s[i] != 0; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        bool ok = code == 104   ? std::isprint(c) || std::isspace(c)
                  : code == 105 ? !std::islower(c)
                  : code == 106 ? !std::isupper(c)
                                : true;
        if (!ok) {
            *err = static_cast<unsigned>(i);
            return 0;
        }
    }
    return 1;
}

} // extern "C"
