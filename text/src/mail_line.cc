// Reading a line of a mail body back into a chosen code set, plain or
// quoted-printable.
#include <cstdio>
#include <cstring>

#include "conv_internal.h"
#include "mb_internal.h"
#include "qx_alloc.h"

namespace {

constexpr int quoted_printable = 3;
constexpr int nothing_to_read = 4;

// Whether a line read ends with a soft line break: "=" and its line end.
bool soft_break_at_end(const char *line, size_t len) {
    if (len >= 2 && line[len - 1] == '\n' && line[len - 2] == '=') return true;
    return len >= 3 && line[len - 1] == '\n' && line[len - 2] == '\r' && line[len - 3] == '=';
}

// Converts text from -> to and copies at most size - 1 bytes of the result
// into dst without cutting a character of `to`; dst is terminated.
bool deliver(char *dst, int size, const char *text, CodeSet from, CodeSet to) {
    size_t need = qx__conv::bound(from, to, std::strlen(text));
    if (need == SIZE_MAX) return false;
    char *conv = static_cast<char *>(qx__malloc(need));
    if (conv == nullptr) return false;
    convertStrExt(reinterpret_cast<const unsigned char *>(text), from, conv, to);
    size_t limit = static_cast<size_t>(size) - 1, n = 0;
    while (conv[n] != 0) {
        size_t step = static_cast<size_t>(qx__mb::step(conv + n, to));
        if (n + step > limit) break;
        n += step;
    }
    std::memcpy(dst, conv, n);
    dst[n] = 0;
    qx__free(conv);
    return true;
}

// Reads the quoted-printable lines that make up one line of text, decoded,
// into a new string (null at end of file or without memory). Decoded text
// beyond 3 * size bytes cannot reach the caller's buffer and is dropped.
char *read_quoted(int size, FILE *stream) {
    size_t cap = 3 * static_cast<size_t>(size);
    char *line = static_cast<char *>(qx__malloc(static_cast<size_t>(size)));
    char *acc = static_cast<char *>(qx__malloc(cap + 2));
    char *piece = static_cast<char *>(qx__malloc(static_cast<size_t>(size)));
    bool ok = line != nullptr && acc != nullptr && piece != nullptr;
    size_t used = 0;
    bool more = ok;
    bool continuation = false;
    while (more) {
        if (std::fgets(line, size, stream) == nullptr) {
            ok = false;
            break;
        }
        size_t len = std::strlen(line);
        // The soft break this library writes ends "=", LF, CR: the CR is
        // the first byte of the line after it.
        const char *text = continuation && line[0] == '\r' ? line + 1 : line;
        convertFromQuotedPrintable(piece, reinterpret_cast<const unsigned char *>(text));
        size_t n = std::strlen(piece);
        if (n > cap - used) n = cap - used;
        std::memcpy(acc + used, piece, n);
        used += n;
        more = soft_break_at_end(line, len);
        continuation = true;
    }
    qx__free(line);
    qx__free(piece);
    if (!ok) {
        qx__free(acc);
        return nullptr;
    }
    acc[used++] = '\n';
    acc[used] = 0;
    return acc;
}

} // namespace

extern "C" {

QX_API char *getLine(char *dst, int size, FILE *stream, CodeSet from, int mode, CodeSet to) {
    if (dst == nullptr) return nullptr;
    if (mode == nothing_to_read) return dst;
    if (stream == nullptr || size <= 0) return nullptr;
    char *text;
    if (mode == quoted_printable) {
        text = read_quoted(size, stream);
    } else {
        text = static_cast<char *>(qx__malloc(static_cast<size_t>(size)));
        if (text != nullptr && std::fgets(text, size, stream) == nullptr) {
            qx__free(text);
            text = nullptr;
        }
    }
    if (text == nullptr) return nullptr;
    bool ok = deliver(dst, size, text, from, to);
    qx__free(text);
    return ok ? dst : nullptr;
}

} // extern "C"
