// Passes over the transports named by NETPATH: a colon-separated list of
// netids in which a backslash escapes the next character.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "netselect_internal.h"
#include "qx_alloc.h"

namespace {

// Undoes the backslash escapes of a token in place: "\\" leaves one
// backslash, a backslash before any other character leaves that character.
// A backslash that ends the token stays.
void unescape(char *token) {
    char *out = token;
    for (const char *in = token; *in != '\0'; ++in) {
        if (*in == '\\' && in[1] != '\0') ++in;
        *out++ = *in;
    }
    *out = '\0';
}

bool valid(const netpath_handle *h) { return h != nullptr && h->valid == qx__netpath_valid; }

} // namespace

char *qx__netpath_token(char **pos) {
    char *token = *pos;
    if (token == nullptr) return nullptr; // past the last token
    char *search = token;
    for (;;) {
        char *colon = std::strchr(search, ':');
        if (colon == nullptr) {
            *pos = nullptr;
            break;
        }
        // An escaped colon (a backslash before it that is not escaped
        // itself) belongs to the token: drop the backslash, look further.
        bool escaped =
            colon > token && colon[-1] == '\\' && !(colon - 1 > token && colon[-2] == '\\');
        if (escaped) {
            std::memmove(colon - 1, colon, std::strlen(colon) + 1);
            search = colon; // just past the colon, which moved one left
            continue;
        }
        *colon = '\0';
        *pos = colon + 1;
        break;
    }
    unescape(token);
    return token;
}

extern "C" {

QX_API netpath_handle *slsetnetpath(SLRPC *inst) {
    auto *h = static_cast<netpath_handle *>(qx__malloc(sizeof(netpath_handle)));
    if (h == nullptr) return nullptr;
    h->cursor = slsetnetconfig(inst);
    if (h->cursor == nullptr) {
        qx__free(h);
        return nullptr;
    }
    h->valid = qx__netpath_valid;
    h->pos = nullptr;
    h->start = nullptr;
    const char *value = std::getenv(slNETPATH());
    if (value != nullptr) {
        slendnetconfig(inst, h->cursor);
        h->cursor = nullptr;
        h->start = qx__strdup(value);
        if (h->start == nullptr) {
            qx__free(h);
            return nullptr;
        }
        h->pos = h->start;
    }
    return h;
}

QX_API struct netconfig *slgetnetpath(SLRPC *inst, netpath_handle *h) {
    if (!valid(h)) {
        errno = EINVAL;
        return nullptr;
    }
    if (h->start == nullptr) {
        if (h->cursor == nullptr) {
            h->cursor = slsetnetconfig(inst);
            if (h->cursor == nullptr) return nullptr;
        }
        // Without NETPATH the visible entries are the path.
        netconfig *nc;
        while ((nc = slgetnetconfig(inst, h->cursor)) != nullptr &&
               (nc->nc_flag & NC_VISIBLE) == 0) {
        }
        return nc;
    }
    while (h->pos != nullptr && *h->pos != '\0') {
        netconfig *nc = slgetnetconfigent(inst, qx__netpath_token(&h->pos));
        if (nc != nullptr) return nc;
    }
    return nullptr;
}

QX_API int slendnetpath(SLRPC *inst, netpath_handle *h) {
    if (!valid(h)) {
        errno = EINVAL;
        return -1;
    }
    if (h->cursor != nullptr) slendnetconfig(inst, h->cursor);
    qx__free(h->start);
    h->valid = 0;
    qx__free(h);
    return 0;
}

} // extern "C"
