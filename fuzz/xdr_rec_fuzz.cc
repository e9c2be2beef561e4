// Reads records from a record stream whose read function is fed from the
// fuzz input in pieces whose sizes the input itself chooses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qx/qxrpc.h"

namespace {

struct Feed {
    const uint8_t *data;
    size_t left;
};

int read_fn(void *h, char *buf, int len) {
    auto *f = static_cast<Feed *>(h);
    if (f->left == 0) return -1;
    size_t piece = 1 + f->data[0] % 64; // the first byte of each piece sizes it
    ++f->data;
    --f->left;
    if (piece > f->left) piece = f->left;
    if (piece > static_cast<size_t>(len)) piece = static_cast<size_t>(len);
    if (piece == 0) return -1;
    std::memcpy(buf, f->data, piece);
    f->data += piece;
    f->left -= piece;
    return static_cast<int>(piece);
}

int write_fn(void *, char *, int len) { return len; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Feed feed{data, size};
    XDR x;
    slxdrrec_create(nullptr, &x, 0, 128, &feed, read_fn, write_fn);
    x.x_op = XDR_DECODE;
    for (int records = 0; records < 8 && xdrrec_skiprecord(&x); ++records) {
        rpc_msg msg{};
        char *text = nullptr;
        char *bytes = nullptr;
        uint32_t n = 0;
        if (xdr_callmsg(&x, &msg) && xdr_wrapstring(&x, &text))
            qx_xdr_bytes(&x, &bytes, &n, UINT32_MAX);
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_callmsg), &msg);
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_wrapstring), &text);
        free(bytes);
        char raw[16];
        xdrrec_readbytes(&x, raw, sizeof raw);
        if (xdrrec_eof(&x)) break;
    }
    XDR_DESTROY(&x);
    return 0;
}
