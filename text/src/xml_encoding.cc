// Rewriting the encoding attribute of an XML declaration to name the code
// set the document is in.
#include <cstdio>
#include <cstring>

#include "mb_internal.h"
#include "qx_alloc.h"

namespace {

// Only the start of a document is searched for its declaration.
constexpr int head_bytes = 80;
// Room the result has beyond the length of the text.
constexpr size_t growth = 80;

} // namespace

extern "C" {

QX_API void SetEncodingForXMLDoc(const char *text, CodeSet cs, char **result) {
    if (result == nullptr) return;
    *result = nullptr;
    if (text == nullptr) return;
    char head[head_bytes + 1];
    mbstrncpy(head, text, head_bytes);
    head[head_bytes] = 0;
    const char *decl = std::strstr(head, "?xml version=");
    if (decl == nullptr) return;
    const char *e = std::strstr(decl, "encoding=");
    if (e == nullptr) return;
    // The value's opening quote follows the "=" (after optional spaces);
    // a quote further on belongs to another attribute.
    const char *open = e + std::strlen("encoding=");
    while (*open == ' ')
        ++open;
    if (*open != '"' && *open != '\'') return;
    const char *close = std::strchr(open + 1, *open);
    if (close == nullptr) return;
    const char *end = std::strstr(close + 1, "?>");
    if (end == nullptr) return;
    size_t at_e = static_cast<size_t>(e - head), at_q = static_cast<size_t>(close + 1 - head),
           at_g = static_cast<size_t>(end + 2 - head);

    char name[32] = {};
    SetCharset(name, cs);
    MapToWindowsCharsetName(name);
    if (name[0] == 0) return; // no charset to declare
    char attr[48];
    int attr_len = std::snprintf(attr, sizeof attr, "encoding=\"%s\"", name);

    size_t len = std::strlen(text);
    char *r = static_cast<char *>(qx__calloc(len + growth, 1));
    if (r == nullptr) return;
    const char *rest = text + at_g;
    while (*rest == ' ')
        ++rest;
    char *d = r;
    std::memcpy(d, text, at_e);
    d += at_e;
    std::memcpy(d, attr, static_cast<size_t>(attr_len));
    d += attr_len;
    std::memcpy(d, text + at_q, at_g - at_q);
    d += at_g - at_q;
    std::memcpy(d, rest, std::strlen(rest) + 1);
    *result = r;
}

} // extern "C"
