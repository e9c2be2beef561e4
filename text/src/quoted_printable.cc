// Quoted-printable text: the writer (with soft line breaks after every 50
// or so characters) and the one-line reader.
#include <cstring>

#include "mb_internal.h"
#include "mime_internal.h"

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// Bytes written as themselves: printable ASCII except "=" (and, in a
// header, "?" and "_", which end an encoded word or stand for a space).
bool literal(unsigned c, bool header) {
    if (c < 0x21 || c > 0x7E || c == '=') return false;
    return !header || (c != '?' && c != '_');
}

int hex_value(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

char *put_byte(char *d, unsigned c, bool header) {
    if (literal(c, header)) {
        *d++ = static_cast<char>(c);
    } else {
        *d++ = '=';
        *d++ = hex_digits[c >> 4];
        *d++ = hex_digits[c & 15];
    }
    return d;
}

char *soft_break(char *d) {
    std::memcpy(d, qx__mime::soft_break_text, qx__mime::soft_break_len);
    return d + qx__mime::soft_break_len;
}

} // namespace

namespace qx__mime {

char *qp_encode(char *dst, const unsigned char *src, const QpForm &form) {
    char *d = dst;
    size_t count = 0;
    for (const unsigned char *s = src; *s != 0;) {
        // One unit: a byte, or in a header a whole character.
        size_t n =
            form.header
                ? static_cast<size_t>(qx__mb::step(reinterpret_cast<const char *>(s), form.cs))
                : 1;
        if (form.header && count > 0) {
            size_t width = 0;
            for (size_t k = 0; k < n; ++k)
                width += literal(s[k], true) ? 1 : 3;
            if (count + width > form.max_stretch) {
                d = soft_break(d);
                count = 0;
            }
        }
        for (size_t k = 0; k < n; ++k) {
            char *before = d;
            d = put_byte(d, s[k], form.header);
            count += static_cast<size_t>(d - before);
        }
        s += n;
        if (count > 49) {
            d = soft_break(d);
            count = 0;
        }
    }
    *d = 0;
    return d;
}

} // namespace qx__mime

extern "C" {

QX_API char *convertToQuotedPrintable(char *dst, const unsigned char *src) {
    if (dst == nullptr) return nullptr;
    if (src == nullptr) {
        *dst = 0;
        return dst;
    }
    qx__mime::qp_encode(dst, src, qx__mime::QpForm{false, 0, 0});
    return dst;
}

QX_API char *convertFromQuotedPrintable(char *dst, const unsigned char *src) {
    if (dst == nullptr) return nullptr;
    char *d = dst;
    const unsigned char *s = src != nullptr ? src : reinterpret_cast<const unsigned char *>("");
    for (;;) {
        unsigned c = *s;
        if (c == 0 || c == '\n' || c == '\r') break;
        if (c != '=') {
            if ((c >= 0x20 && c <= 0x7E) || c == '\t') *d++ = static_cast<char>(c);
            ++s;
            continue;
        }
        unsigned a = s[1];
        if (a == 0) break; // "=" at the end: a soft break, and the end
        if (a == '\n' || a == '\r') {
            // A soft break; its line end may be LF CR (as written here) or
            // CR LF, dropped whole.
            unsigned b = s[2];
            s += ((a == '\n' && b == '\r') || (a == '\r' && b == '\n')) ? 3 : 2;
            continue;
        }
        int hi = hex_value(a);
        if (hi < 0) { // "=" and a character that is no digit stay
            *d++ = '=';
            *d++ = static_cast<char>(a);
            s += 2;
            continue;
        }
        unsigned b = s[2];
        int lo = hex_value(b);
        if (lo >= 0) {
            *d++ = static_cast<char>(hi * 16 + lo);
            s += 3;
        } else if (b == 0 || b == '\n' || b == '\r') {
            *d++ = static_cast<char>(a); // one digit before the end of the line
            s += 2;
        } else { // one digit and something else: both stay, "=" goes
            *d++ = static_cast<char>(a);
            *d++ = static_cast<char>(b);
            s += 3;
        }
    }
    *d = 0;
    return dst;
}

} // extern "C"
