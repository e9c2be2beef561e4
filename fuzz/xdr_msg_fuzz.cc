// Decodes calls and replies from a memory stream: the first byte picks the
// message kind, the rest is the wire. Every decoding is freed again.
#include <cstddef>
#include <cstdint>

#include "qx/qxrpc.h"

namespace {

// The results of a reply, and the arguments of a call: a string and bytes.
struct Payload {
    char *text;
    char *bytes;
    uint32_t nbytes;
};

bool_t xdr_payload(XDR *x, void *obj) {
    auto *p = static_cast<Payload *>(obj);
    return xdr_wrapstring(x, &p->text) && qx_xdr_bytes(x, &p->bytes, &p->nbytes, 1 << 20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    XDR x;
    slxdrmem_create(nullptr, &x, reinterpret_cast<char *>(const_cast<uint8_t *>(data + 1)),
                    static_cast<uint32_t>(size - 1), XDR_DECODE);
    rpc_msg msg{};
    Payload payload{};
    if (data[0] & 1) {
        msg.acpted_rply.ar_results.where = reinterpret_cast<char *>(&payload);
        msg.acpted_rply.ar_results.proc = xdr_payload;
        if (xdr_replymsg(&x, &msg)) {
            rpc_err err;
            __seterr_reply(&msg, &err);
        }
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_replymsg), &msg);
    } else {
        if (xdr_callmsg(&x, &msg)) xdr_payload(&x, &payload);
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_callmsg), &msg);
    }
    slxdr_free(nullptr, xdr_payload, &payload);
    return 0;
}
