// Decodes calls and replies from a memory stream: the first byte picks the
// message kind, the rest is the wire. Every decoding is freed again. A
// reply is decoded a second time the way the clients decode it, from its
// first 24 bytes taken in one piece, which must give the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "clnt_internal.h"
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

// A reply as xdr_replymsg decodes it, or from its first 24 bytes in hand.
struct Reply {
    bool_t ok;
    rpc_msg msg;
    Payload payload;
};

void decode_reply(const uint8_t *data, size_t size, bool in_hand, Reply *r) {
    XDR x;
    slxdrmem_create(nullptr, &x, reinterpret_cast<char *>(const_cast<uint8_t *>(data)),
                    static_cast<uint32_t>(size), XDR_DECODE);
    r->msg.acpted_rply.ar_results.where = reinterpret_cast<char *>(&r->payload);
    r->msg.acpted_rply.ar_results.proc = xdr_payload;
    if (!in_hand) {
        r->ok = xdr_replymsg(&x, &r->msg);
    } else if (const auto *head = reinterpret_cast<const char *>(XDR_INLINE(&x, 24))) {
        r->ok = qx__clnt_reply_from(&x, &r->msg, head);
    }
}

bool same_bytes(const char *a, const char *b, uint32_t n) {
    return n == 0 || (a != nullptr && b != nullptr && std::memcmp(a, b, n) == 0);
}

// The two decodings of one reply agree in verdict and in every field.
void compare_replies(const uint8_t *data, size_t size) {
    if (size < 24) return;
    Reply a{}, b{};
    decode_reply(data, size, false, &a);
    decode_reply(data, size, true, &b);
    bool same = a.ok == b.ok;
    if (same && a.ok) {
        const rpc_msg &m = a.msg, &n = b.msg;
        same = m.rm_xid == n.rm_xid && m.rm_reply.rp_stat == n.rm_reply.rp_stat;
        if (same && m.rm_reply.rp_stat == MSG_ACCEPTED) {
            const accepted_reply &p = m.acpted_rply, &q = n.acpted_rply;
            same = p.ar_verf.oa_flavor == q.ar_verf.oa_flavor &&
                   p.ar_verf.oa_length == q.ar_verf.oa_length &&
                   same_bytes(p.ar_verf.oa_base, q.ar_verf.oa_base, p.ar_verf.oa_length) &&
                   p.ar_stat == q.ar_stat;
            if (same && p.ar_stat == SUCCESS)
                same =
                    a.payload.nbytes == b.payload.nbytes &&
                    same_bytes(a.payload.bytes, b.payload.bytes, a.payload.nbytes) &&
                    (a.payload.text == nullptr) == (b.payload.text == nullptr) &&
                    (a.payload.text == nullptr || std::strcmp(a.payload.text, b.payload.text) == 0);
            if (same && p.ar_stat == PROG_MISMATCH)
                same = p.ar_vers.low == q.ar_vers.low && p.ar_vers.high == q.ar_vers.high;
        } else if (same) {
            const rejected_reply &p = m.rjcted_rply, &q = n.rjcted_rply;
            same = p.rj_stat == q.rj_stat && p.rj_vers.low == q.rj_vers.low &&
                   (p.rj_stat != RPC_MISMATCH || p.rj_vers.high == q.rj_vers.high);
        }
    }
    for (Reply *r : {&a, &b}) {
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_replymsg), &r->msg);
        slxdr_free(nullptr, xdr_payload, &r->payload);
    }
    if (!same) std::abort();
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
        compare_replies(data + 1, size - 1);
    } else {
        if (xdr_callmsg(&x, &msg)) xdr_payload(&x, &payload);
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_callmsg), &msg);
    }
    slxdr_free(nullptr, xdr_payload, &payload);
    return 0;
}
