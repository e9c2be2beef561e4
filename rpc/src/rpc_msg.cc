// Filters of RPC call and reply messages. Where the stream offers
// contiguous room (x_inline) the fixed units are converted in place;
// otherwise they move one by one. The bytes and the checks are the same.
#include "qx_alloc.h"
#include "rpc_internal.h"
#include "xdr_internal.h"

namespace {

bool get_units(XDR *x, uint32_t *v, uint32_t n) {
    if (const auto *p = reinterpret_cast<const char *>(XDR_INLINE(x, 4 * n))) {
        for (uint32_t i = 0; i < n; ++i)
            v[i] = qx__get_be32(p + 4 * i);
        return true;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (!XDR_GETLONG(x, reinterpret_cast<int32_t *>(&v[i]))) return false;
    return true;
}

bool put_units(XDR *x, const uint32_t *v, uint32_t n) {
    if (auto *p = reinterpret_cast<char *>(XDR_INLINE(x, 4 * n))) {
        for (uint32_t i = 0; i < n; ++i)
            qx__put_be32(p + 4 * i, v[i]);
        return true;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (!XDR_PUTLONG(x, reinterpret_cast<const int32_t *>(&v[i]))) return false;
    return true;
}

// The body of a credential or verifier whose flavor and length have moved
// already (the length is known to be at most MAX_AUTH_BYTES). A body decoded
// into a null oa_base gets a new block; a length of 0 leaves oa_base alone.
bool move_body(XDR *x, opaque_auth *a) {
    uint32_t len = a->oa_length;
    if (len == 0) return true;
    uint32_t padded = RNDUP(len);
    if (x->x_op == XDR_ENCODE) {
        if (auto *p = reinterpret_cast<char *>(XDR_INLINE(x, padded))) {
            std::memcpy(p, a->oa_base, len);
            std::memset(p + len, 0, padded - len);
            return true;
        }
        return qx_xdr_opaque(x, a->oa_base, len);
    }
    if (a->oa_base == nullptr) {
        int64_t left = qx__xdr_bytes_left(x);
        if (left >= 0 && len > left) return false;
        a->oa_base = static_cast<char *>(qx__malloc(len));
        if (a->oa_base == nullptr) {
            slrpc_syslog(x->x_inst, qx__log_err, "xdr_%s: out of memory", "bytes");
            return false;
        }
    }
    if (const auto *p = reinterpret_cast<const char *>(XDR_INLINE(x, padded))) {
        std::memcpy(a->oa_base, p, len);
        return true;
    }
    return qx_xdr_opaque(x, a->oa_base, len);
}

// A credential or verifier: flavor and length, then the body.
bool move_auth(XDR *x, opaque_auth *a) {
    if (x->x_op == XDR_FREE) return xdr_opaque_auth(x, a);
    uint32_t head[2] = {static_cast<uint32_t>(a->oa_flavor), a->oa_length};
    if (x->x_op == XDR_ENCODE) {
        if (a->oa_length > MAX_AUTH_BYTES || !put_units(x, head, 2)) return false;
    } else {
        if (!get_units(x, head, 2) || head[1] > MAX_AUTH_BYTES) return false;
        a->oa_flavor = static_cast<enum_t>(head[0]);
        a->oa_length = head[1];
    }
    return move_body(x, a);
}

bool results(XDR *x, accepted_reply *ar) {
    switch (ar->ar_stat) {
    case SUCCESS:
        return ar->ar_results.proc != nullptr && ar->ar_results.proc(x, ar->ar_results.where);
    case PROG_MISMATCH:
        return qx_xdr_u_int(x, &ar->ar_vers.low) && qx_xdr_u_int(x, &ar->ar_vers.high);
    default: return true;
    }
}

} // namespace

extern "C" {

QX_API bool_t xdr_opaque_auth(XDR *xdrs, struct opaque_auth *ap) {
    return qx_xdr_enum(xdrs, &ap->oa_flavor) &&
           qx_xdr_bytes(xdrs, &ap->oa_base, &ap->oa_length, MAX_AUTH_BYTES);
}

QX_API bool_t xdr_des_block(XDR *xdrs, char *block) { return qx_xdr_opaque(xdrs, block, 8); }

QX_API bool_t xdr_accepted_reply(XDR *xdrs, struct accepted_reply *ar) {
    return xdr_opaque_auth(xdrs, &ar->ar_verf) &&
           qx_xdr_enum(xdrs, reinterpret_cast<enum_t *>(&ar->ar_stat)) && results(xdrs, ar);
}

QX_API bool_t xdr_rejected_reply(XDR *xdrs, struct rejected_reply *rr) {
    if (!qx_xdr_enum(xdrs, reinterpret_cast<enum_t *>(&rr->rj_stat))) return 0;
    switch (rr->rj_stat) {
    case RPC_MISMATCH:
        return qx_xdr_u_int(xdrs, &rr->rj_vers.low) && qx_xdr_u_int(xdrs, &rr->rj_vers.high);
    case AUTH_ERROR: return qx_xdr_enum(xdrs, reinterpret_cast<enum_t *>(&rr->rj_why));
    }
    return 0;
}

QX_API bool_t xdr_replymsg(XDR *xdrs, struct rpc_msg *msg) {
    reply_body &rb = msg->rm_reply;
    if (xdrs->x_op == XDR_FREE) {
        // Nothing of a reply's fixed part was allocated; the verifier and
        // the results may have been.
        if (rb.rp_stat == MSG_ACCEPTED) return xdr_accepted_reply(xdrs, &rb.rp_acpt);
        return 1;
    }
    uint32_t head[3] = {msg->rm_xid, static_cast<uint32_t>(msg->rm_direction),
                        static_cast<uint32_t>(rb.rp_stat)};
    if (xdrs->x_op == XDR_ENCODE) {
        if (msg->rm_direction != REPLY || !put_units(xdrs, head, 3)) return 0;
    } else {
        if (!get_units(xdrs, head, 3) || head[1] != REPLY) return 0;
        msg->rm_xid = head[0];
        msg->rm_direction = REPLY;
        rb.rp_stat = static_cast<reply_stat>(head[2]);
    }
    switch (head[2]) {
    case MSG_ACCEPTED: {
        accepted_reply &ar = rb.rp_acpt;
        return move_auth(xdrs, &ar.ar_verf) &&
               qx_xdr_enum(xdrs, reinterpret_cast<enum_t *>(&ar.ar_stat)) && results(xdrs, &ar);
    }
    case MSG_DENIED: return xdr_rejected_reply(xdrs, &rb.rp_rjct);
    }
    return 0;
}

QX_API bool_t xdr_callhdr(XDR *xdrs, struct rpc_msg *msg) {
    msg->rm_direction = CALL;
    msg->rm_call.cb_rpcvers = RPC_MSG_VERSION;
    if (xdrs->x_op != XDR_ENCODE) return 0;
    const call_body &cb = msg->rm_call;
    uint32_t units[5] = {msg->rm_xid, CALL, RPC_MSG_VERSION, cb.cb_prog, cb.cb_vers};
    return put_units(xdrs, units, 5);
}

QX_API bool_t xdr_callmsg(XDR *xdrs, struct rpc_msg *msg) {
    call_body &cb = msg->rm_call;
    switch (xdrs->x_op) {
    case XDR_ENCODE: {
        if (msg->rm_direction != CALL || cb.cb_rpcvers != RPC_MSG_VERSION ||
            cb.cb_cred.oa_length > MAX_AUTH_BYTES || cb.cb_verf.oa_length > MAX_AUTH_BYTES)
            return 0;
        uint32_t units[6] = {msg->rm_xid, CALL,       RPC_MSG_VERSION,
                             cb.cb_prog,  cb.cb_vers, cb.cb_proc};
        return put_units(xdrs, units, 6) && move_auth(xdrs, &cb.cb_cred) &&
               move_auth(xdrs, &cb.cb_verf);
    }
    case XDR_DECODE: {
        uint32_t units[6];
        if (!get_units(xdrs, units, 6) || units[1] != CALL || units[2] != RPC_MSG_VERSION) return 0;
        msg->rm_xid = units[0];
        msg->rm_direction = CALL;
        cb.cb_rpcvers = units[2];
        cb.cb_prog = units[3];
        cb.cb_vers = units[4];
        cb.cb_proc = units[5];
        return move_auth(xdrs, &cb.cb_cred) && move_auth(xdrs, &cb.cb_verf);
    }
    case XDR_FREE: return xdr_opaque_auth(xdrs, &cb.cb_cred) && xdr_opaque_auth(xdrs, &cb.cb_verf);
    }
    return 0;
}

} // extern "C"
