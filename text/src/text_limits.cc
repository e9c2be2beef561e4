// Byte limits that keep text whole when it moves elsewhere: the longest
// prefix of UTF-8 text within a byte budget, and the room a Shift_JIS
// string needs once stored as EUC-JP.
#include <cstring>

#include "mb_internal.h"

namespace {

// Length of the UTF-8 sequence that lead byte c begins; a byte that cannot
// begin one (a continuation byte, 0xFE, 0xFF) counts as one byte.
unsigned utf8_sequence(unsigned char c) {
    if (c < 0x80) return 1;
    if (c < 0xC0) return 1;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    if (c < 0xF8) return 4;
    if (c < 0xFC) return 5;
    if (c < 0xFE) return 6;
    return 1;
}

} // namespace

extern "C" {

QX_API unsigned UTF8Limit(const char *s, unsigned limit) {
    if (s == nullptr) return 0;
    size_t len = strnlen(s, static_cast<size_t>(limit) + 1);
    if (len <= limit) return static_cast<unsigned>(len);
    // All of s[0..limit] is text, so only lead bytes below limit are read.
    unsigned used = 0;
    while (used < limit) {
        unsigned n = utf8_sequence(static_cast<unsigned char>(s[used]));
        if (n > limit - used) break;
        used += n;
    }
    return used;
}

QX_API unsigned MaxStringLengthOnWinAndUnix(const char *s) {
    if (s == nullptr) return 0;
    size_t len = std::strlen(s);
    if (nativeCodeSet == QX_CS_SJIS) {
        int euc = eucLength(reinterpret_cast<const unsigned char *>(s));
        if (euc > 0 && static_cast<size_t>(euc) > len) return static_cast<unsigned>(euc);
    }
    return static_cast<unsigned>(len);
}

} // extern "C"
