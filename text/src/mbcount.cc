// Operations on native text counted in characters: length, left and right
// parts, substring, position of a substring, and padding to a width.
#include <cstdint>
#include <cstring>

#include "mb_internal.h"
#include "qx_alloc.h"

using namespace qx__mb;

namespace {

// Offset of character n of s (n steps from offset 0); s has at least n
// characters. Single-byte process: byte n.
size_t char_offset(const char *s, unsigned n) {
    if (!MBUTIL_I_Am_MultiByte) return n;
    size_t off = 0;
    // The test for the terminator keeps the walk inside s even if n is larger than the character
    // count.
    for (unsigned k = 0; k < n && s[off] != 0; ++k)
        off += static_cast<size_t>(step(s + off, nativeCodeSet));
    return off;
}

// Count of characters of s; s is not null.
unsigned count_chars(const char *s) {
    if (!MBUTIL_I_Am_MultiByte) return static_cast<unsigned>(std::strlen(s));
    unsigned n = 0;
    // Steps exactly as char_offset does, so a count taken here can be turned into an offset there.
    for (size_t off = 0; s[off] != 0; ++n)
        off += static_cast<size_t>(step(s + off, nativeCodeSet));
    return n;
}

// The padding of mblpadc / mbrpadc: pad repeated and cut after `chars`
// characters, as a new string (null without memory). chars >= 1.
char *make_padding(const char *pad, size_t pad_len, size_t s_len, unsigned width, unsigned chars) {
    // An upper bound in bytes: width characters of the longest size, less what s already takes.
    // The product is made in 64 bits so that a large width cannot wrap. With width 6, a longest
    // character of 2, s "abc" and pad "xy", need is 12 - 3 = 9, copies is 5 and total is 11.
    uint64_t need = static_cast<uint64_t>(width) * static_cast<uint64_t>(mbmaxcharlen());
    need = need > s_len ? need - s_len : 0;
    uint64_t copies = (need + pad_len - 1) / pad_len;
    if (copies == 0) copies = 1;
    uint64_t total = copies * pad_len + 1;
    if (total > SIZE_MAX) return nullptr;
    char *p = static_cast<char *>(qx__malloc(static_cast<size_t>(total)));
    if (p == nullptr) return nullptr;
    for (uint64_t k = 0; k < copies; ++k)
        std::memcpy(p + k * pad_len, pad, pad_len);
    p[total - 1] = 0;
    // The copies overshoot on purpose; the cut by characters brings them to the exact count, here
    // "xyxyxyxyxy" to "xyx" for 3, without splitting a character.
    mbleftc(p, static_cast<int>(chars));
    return p;
}

// Width counts characters, not bytes. On success *out holds a new string that the caller owns,
// even when no padding was needed; on failure *out is left untouched. "abc" padded with "xy" to 6
// gives "xyxabc" before and "abcxyx" after.
bool pad(char **out, const char *s, int width, const char *pad, bool before) {
    if (out == nullptr || s == nullptr) return false;
    unsigned len = mblengthc(s);
    size_t pad_len = pad != nullptr ? std::strlen(pad) : 0;
    // The sign is tested before the cast to unsigned. Past this point the missing count is at
    // least 1 and pad_len is not 0, which make_padding needs for its division.
    if (width < 0 || len >= static_cast<unsigned>(width) || pad_len == 0) {
        char *copy = qx__strdup(s);
        if (copy == nullptr) return false;
        *out = copy;
        return true;
    }
    size_t s_len = std::strlen(s);
    char *padding = make_padding(pad, pad_len, s_len, static_cast<unsigned>(width),
                                 static_cast<unsigned>(width) - len);
    if (padding == nullptr) return false;
    size_t p_len = std::strlen(padding);
    char *r = static_cast<char *>(qx__malloc(s_len + p_len + 1));
    if (r == nullptr) {
        qx__free(padding);
        return false;
    }
    // Whichever part goes last is copied with one byte more, which brings the terminator along.
    if (before) {
        std::memcpy(r, padding, p_len);
        std::memcpy(r + p_len, s, s_len + 1);
    } else {
        std::memcpy(r, s, s_len);
        std::memcpy(r + s_len, padding, p_len + 1);
    }
    qx__free(padding);
    *out = r;
    return true;
}

} // namespace

extern "C" {

QX_API unsigned mblengthc(const char *s) {
    if (s == nullptr || *s == 0) return 0;
    qx__mb_ready();
    return count_chars(s);
}

QX_API unsigned mbleftc(char *s, int n) {
    // Besides the count, a result other than 0 means that qx__mb_ready has run, which char_offset
    // relies on.
    unsigned len = mblengthc(s);
    if (len == 0) return 0;
    if (n <= 0) {
        *s = 0;
        return 0;
    }
    if (len <= static_cast<unsigned>(n)) return len;
    s[char_offset(s, static_cast<unsigned>(n))] = 0;
    return static_cast<unsigned>(n);
}

QX_API unsigned mbrightc(char *s, int n) {
    unsigned len = mblengthc(s);
    if (len == 0) return 0;
    if (n <= 0) {
        *s = 0;
        return 0;
    }
    if (len <= static_cast<unsigned>(n)) return len;
    // Skips the characters in front of the last n: with 5 characters and n = 2, the kept part
    // begins at character 3.
    size_t from = char_offset(s, len - static_cast<unsigned>(n));
    // The ranges may overlap, hence memmove; the extra byte is the terminator.
    std::memmove(s, s + from, std::strlen(s + from) + 1);
    return static_cast<unsigned>(n);
}

QX_API int mbstrstrc(const char *s, const char *t) {
    const char *p = mbstrstr(s, t);
    if (p == nullptr) return -1;
    if (!MBUTIL_I_Am_MultiByte) return static_cast<int>(p - s);
    int pos = 0;
    // Turns the byte position of the match into characters: after two characters of two bytes
    // each, a match at byte 4 gives 2.
    for (const char *q = s; q < p; ++pos)
        q += step(q, nativeCodeSet);
    return pos;
}

// Keeps characters start to end in place, counted from 0 with end included; an end of -1 means up
// to the last character. A negative start leaves s as it is.
QX_API unsigned mbsubstrc(char *s, int start, int end) {
    unsigned len = mblengthc(s);
    if (start < 0 || s == nullptr) return len;
    if (static_cast<unsigned>(start) >= len) {
        *s = 0;
        return 0;
    }
    int64_t rest = static_cast<int64_t>(len) - start;
    // Start 1 and end 3 give 3 characters. An end just before start gives 0 and empties s, while
    // an end further back gives a negative count and takes the rest. The 64-bit sum cannot
    // overflow for a large end.
    int64_t count = end == -1 ? rest : static_cast<int64_t>(end) - start + 1;
    if (count < 0 || count > rest) count = rest;
    if (count == 0) {
        *s = 0;
        return 0;
    }
    size_t first = char_offset(s, static_cast<unsigned>(start));
    size_t stop;
    if (MBUTIL_I_Am_MultiByte) {
        // Finds the start of the last kept character, then adds its length to get the end; count
        // is at least 1 here, so count - 1 cannot wrap.
        size_t last = first + char_offset(s + first, static_cast<unsigned>(count - 1));
        stop = last + static_cast<size_t>(step(s + last, nativeCodeSet));
    } else {
        stop = first + static_cast<size_t>(count);
    }
    std::memmove(s, s + first, stop - first);
    s[stop - first] = 0;
    return MBUTIL_I_Am_MultiByte ? mblengthc(s) : static_cast<unsigned>(stop - first);
}

QX_API int mblpadc(char **out, const char *s, int width, const char *pad_text) {
    return pad(out, s, width, pad_text, true);
}

QX_API int mbrpadc(char **out, const char *s, int width, const char *pad_text) {
    return pad(out, s, width, pad_text, false);
}

} // extern "C"
