// Message subjects as RFC 2047 encoded words: ISO-2022-JP text in Base64
// words, every other mail code set in quoted-printable words. No word is
// longer than 75 characters, and no break between words falls inside a
// character.
#include <cstring>

#include "conv_internal.h"
#include "mb_internal.h"
#include "mime_internal.h"
#include "qx_alloc.h"

namespace {

using u8 = unsigned char;

constexpr u8 esc_byte = 0x1B;
constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Longest encoded word RFC 2047 allows.
constexpr size_t max_word = 75;
// Base64 words: the line length above which a break follows a group.
constexpr size_t max_line = 71;
// Bytes of ISO-2022-JP text cut into one piece of a subject.
constexpr int piece_bytes = 20;

// Character boundaries of ISO-2022-JP text: escape sequences and two-byte
// characters are units a word must hold whole.
struct JisScan {
    bool two_byte = false;
    int pending = 0; // bytes left of the unit being read

    void feed(const u8 *p) {
        if (pending > 0) {
            --pending;
            return;
        }
        unsigned c = *p;
        if (c == esc_byte) {
            unsigned k = p[1];
            if (k == '$' && p[2] != 0) {
                two_byte = true;
                pending = 2;
            } else if (k == '(' && p[2] != 0) {
                two_byte = false;
                pending = 2;
            } else if (k != 0) {
                two_byte = k == 'K';
                pending = 1;
            }
        } else if (c == '\n' || c == '\r') {
            two_byte = false;
        } else if (two_byte && c > 0x20 && p[1] > 0x20) {
            pending = 1;
        }
    }
    bool at_boundary() const { return pending == 0; }
};

struct B64Writer {
    char *d;
    const char *name;
    size_t name_len;

    void put(const char *s, size_t n) {
        std::memcpy(d, s, n);
        d += n;
    }
    void open() {
        put("=?", 2);
        put(name, name_len);
        put("?B?", 3);
    }
    void close_and_open() {
        put("?=\n \t", 5);
        open();
    }
    // Encodes 1 to 3 bytes as four characters into out[0..3].
    static void group(const u8 *b, int n, char *out) {
        unsigned v = static_cast<unsigned>(b[0]) << 16;
        if (n > 1) v |= static_cast<unsigned>(b[1]) << 8;
        if (n > 2) v |= b[2];
        out[0] = base64_digits[(v >> 18) & 63];
        out[1] = base64_digits[(v >> 12) & 63];
        out[2] = n > 1 ? base64_digits[(v >> 6) & 63] : '=';
        out[3] = n > 2 ? base64_digits[v & 63] : '=';
    }
};

// Bytes of a piece of at most piece_bytes bytes at s that ends between
// characters of code set cs (at least one character).
size_t piece_length(const char *s, CodeSet cs) {
    size_t n = 0;
    while (s[n] != 0) {
        size_t step = static_cast<size_t>(qx__mb::step(s + n, cs));
        if (n + step > static_cast<size_t>(piece_bytes) && n > 0) break;
        n += step;
    }
    return n;
}

// Whether the text before the first escape of s may stand in a header as
// it is: printable ASCII and space, and nothing that starts or ends a word.
bool plain_text(const char *s) {
    const char *end = std::strchr(s, esc_byte);
    size_t n = end != nullptr ? static_cast<size_t>(end - s) : std::strlen(s);
    for (size_t i = 0; i < n; ++i) {
        unsigned c = static_cast<u8>(s[i]);
        if (c < 0x20 || c > 0x7E) return false;
        if (i + 1 < n && ((c == '=' && s[i + 1] == '?') || (c == '?' && s[i + 1] == '=')))
            return false;
    }
    return true;
}

// The quoted-printable words of the whole subject, for mail code set `to`.
bool q_subject(char *dst, const char *src, CodeSet to, CodeSet from, const char *name) {
    size_t len = std::strlen(src);
    size_t conv_size = qx__conv::bound(from, to, len);
    if (conv_size == SIZE_MAX || conv_size > (SIZE_MAX - 1) / 4) return false;
    char *conv = static_cast<char *>(qx__malloc(conv_size));
    if (conv == nullptr) return false;
    convertStrExt(reinterpret_cast<const u8 *>(src), from, conv, to);
    size_t name_len = std::strlen(name);
    size_t overhead = 2 + name_len + 3 + 2;
    qx__mime::QpForm form{true, to, overhead < max_word ? max_word - overhead : 12};
    char *qp = static_cast<char *>(qx__malloc(4 * std::strlen(conv) + 1));
    if (qp == nullptr) {
        qx__free(conv);
        return false;
    }
    char *end = qx__mime::qp_encode(qp, reinterpret_cast<const u8 *>(conv), form);
    qx__free(conv);
    char *d = dst;
    for (const char *p = qp; p < end;) {
        const char *brk = std::strstr(p, qx__mime::soft_break_text);
        size_t n = brk != nullptr ? static_cast<size_t>(brk - p) : static_cast<size_t>(end - p);
        if (p != qp) {
            std::memcpy(d, "\n ", 2);
            d += 2;
        }
        std::memcpy(d, "=?", 2);
        std::memcpy(d + 2, name, name_len);
        std::memcpy(d + 2 + name_len, "?Q?", 3);
        d += 5 + name_len;
        std::memcpy(d, p, n);
        d += n;
        std::memcpy(d, "?=", 2);
        d += 2;
        p += n + (brk != nullptr ? qx__mime::soft_break_len : 0);
    }
    *d = 0;
    qx__free(qp);
    return true;
}

} // namespace

extern "C" {

QX_API char *convertSubjectToBase64(char *dst, const unsigned char *src, const char *name) {
    if (dst == nullptr) return nullptr;
    const u8 *s = src != nullptr ? src : reinterpret_cast<const u8 *>("");
    if (name == nullptr) name = "";
    char *d = dst;
    size_t line = 0;
    while (*s != 0 && *s != esc_byte) {
        *d++ = static_cast<char>(*s++);
        ++line;
    }
    if (*s == 0) {
        *d = 0;
        return dst;
    }
    B64Writer w{d, name, std::strlen(name)};
    w.open();
    line += w.name_len + 5;
    size_t word = w.name_len + 5; // characters of the open word
    bool first = true;
    char remembered[4] = {};
    bool have_remembered = false;
    JisScan scan;
    while (*s != 0) {
        int n = s[1] == 0 ? 1 : s[2] == 0 ? 2 : 3;
        if (s[0] == esc_byte && !first) {
            w.close_and_open();
            line = w.name_len + 6;
            word = w.name_len + 5;
            first = true;
        }
        bool brk = false;
        if (n >= 2 && s[1] == esc_byte) {
            n = 1;
            brk = true;
        } else if (n == 3 && s[2] == esc_byte) {
            n = 2;
            brk = true;
        }
        // A break also follows when the line grows too long, or when the
        // word has no room for another group and its end.
        if (line + 4 > max_line || word + 4 + 4 + 2 > max_word) brk = true;
        // Where a break follows, the group ends at the last character
        // boundary within it, so that no character is split between words.
        JisScan after = scan;
        int cut = 0;
        for (int k = 0; k < n; ++k) {
            after.feed(s + k);
            if (after.at_boundary()) cut = k + 1;
        }
        if (brk && cut > 0 && cut < n) {
            n = cut;
            after = scan;
            for (int k = 0; k < n; ++k)
                after.feed(s + k);
        }
        char chars[4];
        B64Writer::group(s, n, chars);
        w.put(chars, 4);
        // The escape sequence that starts a word is repeated at the start
        // of the next one, so that it begins in the same character mode.
        if (first && s[0] == esc_byte) {
            std::memcpy(remembered, chars, 4);
            have_remembered = true;
        }
        first = false;
        line += 4;
        word += 4;
        scan = after;
        s += n;
        if (brk) {
            w.close_and_open();
            line = w.name_len + 6;
            word = w.name_len + 5;
            if (have_remembered) {
                w.put(remembered, 4);
                line += 4;
                word += 4;
            }
            first = true;
        }
    }
    w.put("?=", 2);
    *w.d = 0;
    return w.d;
}

QX_API char *convertSubjectForMail(char *dst, const char *src, CodeSet to, CodeSet from) {
    if (dst == nullptr) return nullptr;
    *dst = 0;
    if (src == nullptr || *src == 0) return dst;
    const char *name = mbGetMIMECharset(to);
    if (to != QX_CS_JIS) {
        if (!q_subject(dst, src, to, from, name)) *dst = 0;
        return dst;
    }
    // JIS text carries its shift state from piece to piece: cut it as the
    // Shift_JIS text it stands for.
    char *sjis = nullptr;
    if (from == QX_CS_JIS) {
        sjis = static_cast<char *>(qx__malloc(std::strlen(src) + 1));
        if (sjis == nullptr) return dst;
        jis2shiftx(reinterpret_cast<const u8 *>(src), sjis);
        src = sjis;
        from = QX_CS_SJIS;
    }
    char piece[piece_bytes + 1];
    // Room for an escape to ASCII before the converted piece.
    char conv[3 + 5 * piece_bytes + 4 + 1];
    char *d = dst;
    for (const char *p = src; *p != 0;) {
        size_t n = piece_length(p, from);
        std::memcpy(piece, p, n);
        piece[n] = 0;
        bool alone = p == src && p[n] == 0;
        bool first = p == src;
        p += n;
        convertStrExt(reinterpret_cast<const u8 *>(piece), from, conv + 3, QX_CS_JIS);
        // Text of a piece before its first escape would be plain text
        // between encoded words, where the fold adds white space and a
        // reader drops what the piece starts with: unless the piece stands
        // alone, or is the first and has words of its own, it starts with
        // an escape to ASCII and goes into its words whole.
        // Text that is not plain printable ASCII, or that looks like an
        // encoded word, is never copied into the header as it is either.
        const char *text = conv + 3;
        bool keep_plain =
            (alone || (first && std::strchr(text, esc_byte) != nullptr)) && plain_text(text);
        if (conv[3] != static_cast<char>(esc_byte) && !keep_plain) {
            std::memcpy(conv, "\x1B(B", 3);
            text = conv;
        }
        if (d != dst) {
            std::memcpy(d, "\n \t", 3);
            d += 3;
        }
        char *r = convertSubjectToBase64(d, reinterpret_cast<const u8 *>(text), name);
        d = r + std::strlen(r);
    }
    qx__free(sjis);
    return dst;
}

} // extern "C"
