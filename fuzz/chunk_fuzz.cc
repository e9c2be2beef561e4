// Text converted in pieces, as whole files are, against the same text
// converted in one piece: the first byte picks one of the pairs the file
// conversion accepts and the piece length (4 to 67 bytes), the rest is the
// text (up to its first NUL).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_internal.h"
#include "qx/qxmbutil.h"

namespace {

struct Source {
    const unsigned char *p;
    size_t left;
};

ssize_t take(void *ctx, unsigned char *p, size_t n) {
    Source *s = static_cast<Source *>(ctx);
    if (n > s->left) n = s->left;
    std::memcpy(p, s->p, n);
    s->p += n;
    s->left -= n;
    return static_cast<ssize_t>(n);
}

bool append(void *ctx, const char *p, size_t n) {
    static_cast<std::string *>(ctx)->append(p, n);
    return true;
}

constexpr CodeSet kPairs[][2] = {{5, 4}, {4, 5}, {9, 10}, {10, 9}, {3, 5}, {3, 4}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    CodeSet from = kPairs[data[0] % 6][0], to = kPairs[data[0] % 6][1];
    size_t chunk = 4 + data[0] / 6 % 64;
    size_t n = strnlen(reinterpret_cast<const char *>(data + 1), size - 1);
    unsigned char *text = static_cast<unsigned char *>(malloc(n + 1));
    memcpy(text, data + 1, n);
    text[n] = 0;
    char *whole = static_cast<char *>(malloc(qx__conv::bound(from, to, n)));
    convertStrExt(text, from, whole, to);
    unsigned char *in = static_cast<unsigned char *>(malloc(chunk + 1));
    char *out = static_cast<char *>(malloc(qx__conv::bound(from, to, chunk)));
    Source src{text, n};
    std::string pieces;
    if (!qx__conv::convert_pieces(from, to, chunk, in, out, {&src, take, &pieces, append})) abort();
    if (pieces != whole) abort();
    free(out);
    free(in);
    free(whole);
    free(text);
    return 0;
}
