// Filters of RPC call and reply messages. Where the stream offers
// contiguous room (x_inline) the fixed units are converted in place;
// otherwise they move one by one. The bytes and the checks are the same.
#include "clnt_internal.h"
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

// A block for a decoded body of len bytes (at most MAX_AUTH_BYTES) when
// the caller gave none; false when it cannot be made.
bool body_room(XDR *x, opaque_auth *a, uint32_t len) {
    if (a->oa_base != nullptr) return true;
    a->oa_base = static_cast<char *>(qx__malloc(len));
    if (a->oa_base != nullptr) return true;
    slrpc_syslog(x->x_inst, qx__log_err, "xdr_%s: out of memory", "bytes");
    return false;
}

// Copies a decoded body out of the stream's buffer at p.
bool take_body(XDR *x, opaque_auth *a, const char *p) {
    if (a->oa_length == 0) return true;
    if (!body_room(x, a, a->oa_length)) return false;
    std::memcpy(a->oa_base, p, a->oa_length);
    return true;
}

// Writes a body and its zero padding into the stream's buffer at p; returns
// the end of what it wrote.
char *put_body(char *p, const opaque_auth *a) {
    uint32_t len = a->oa_length;
    if (len == 0) return p;
    std::memcpy(p, a->oa_base, len);
    std::memset(p + len, 0, RNDUP(len) - len);
    return p + RNDUP(len);
}

// The body of a credential or verifier whose flavor and length have moved
// already (the length is known to be at most MAX_AUTH_BYTES). A body decoded
// into a null oa_base gets a new block; a length of 0 leaves oa_base alone.
// Out of line: null authentication has no body.
[[gnu::noinline]] bool move_body(XDR *x, opaque_auth *a) {
    uint32_t len = a->oa_length;
    if (len == 0) return true;
    uint32_t padded = RNDUP(len);
    if (x->x_op == XDR_ENCODE) {
        if (auto *p = reinterpret_cast<char *>(XDR_INLINE(x, padded))) {
            put_body(p, a);
            return true;
        }
        return qx_xdr_opaque(x, a->oa_base, len);
    }
    if (a->oa_base == nullptr) {
        int64_t left = qx__xdr_bytes_left(x);
        if (left >= 0 && len > left) return false;
        if (!body_room(x, a, len)) return false;
    }
    if (const auto *p = reinterpret_cast<const char *>(XDR_INLINE(x, padded)))
        return take_body(x, a, p);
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
    case SUCCESS: return qx__results(x, ar->ar_results.proc, ar->ar_results.where);
    case PROG_MISMATCH:
        return qx_xdr_u_int(x, &ar->ar_vers.low) && qx_xdr_u_int(x, &ar->ar_vers.high);
    default: return true;
    }
}

// The fixed part of an accepted reply in one piece of the buffer: xid,
// REPLY, MSG_ACCEPTED, the verifier, the accept status and, for
// PROG_MISMATCH, the version range. False when the stream has no room; then
// nothing was written.
bool put_accepted_inline(XDR *x, const rpc_msg *msg) {
    const accepted_reply &ar = msg->acpted_rply;
    const bool range = ar.ar_stat == PROG_MISMATCH;
    const uint32_t size = 24 + RNDUP(ar.ar_verf.oa_length) + (range ? 8 : 0);
    auto *p = reinterpret_cast<char *>(XDR_INLINE(x, size));
    if (p == nullptr) return false;
    qx__put_be32(p, msg->rm_xid);
    qx__put_be32(p + 4, REPLY);
    qx__put_be32(p + 8, MSG_ACCEPTED);
    qx__put_be32(p + 12, static_cast<uint32_t>(ar.ar_verf.oa_flavor));
    qx__put_be32(p + 16, ar.ar_verf.oa_length);
    p = put_body(p + 20, &ar.ar_verf);
    qx__put_be32(p, static_cast<uint32_t>(ar.ar_stat));
    if (range) {
        qx__put_be32(p + 4, ar.ar_vers.low);
        qx__put_be32(p + 8, ar.ar_vers.high);
    }
    return true;
}

// Decodes a reply from its first units, taken from the buffer at p: have
// bytes of them, 20 or 24. The first five are xid, direction, reply status
// and either the verifier's flavor and length or the reject status and its
// first word; a sixth is the accept status after an empty verifier, the
// verifier's first body unit, or a rejected reply's second word (after a
// refused credential, whose reply ends with its fifth unit, it is a unit of
// the same record or datagram that nothing reads).
bool_t get_reply_from(XDR *x, rpc_msg *msg, const char *p, uint32_t have) {
    reply_body &rb = msg->rm_reply;
    if (qx__get_be32(p + 4) != REPLY) return 0;
    msg->rm_xid = qx__get_be32(p);
    msg->rm_direction = REPLY;
    const uint32_t stat = qx__get_be32(p + 8);
    rb.rp_stat = static_cast<reply_stat>(stat);
    const uint32_t w3 = qx__get_be32(p + 12);
    const uint32_t w4 = qx__get_be32(p + 16);
    const bool sixth = have >= 24;
    if (stat == MSG_DENIED) {
        rejected_reply &rr = rb.rp_rjct;
        rr.rj_stat = static_cast<reject_stat>(w3);
        switch (w3) {
        case RPC_MISMATCH:
            rr.rj_vers.low = w4;
            if (!sixth) return qx_xdr_u_int(x, &rr.rj_vers.high);
            rr.rj_vers.high = qx__get_be32(p + 20);
            return 1;
        case AUTH_ERROR: rr.rj_why = static_cast<auth_stat>(w4); return 1;
        }
        return 0;
    }
    if (stat != MSG_ACCEPTED || w4 > MAX_AUTH_BYTES) return 0;
    accepted_reply &ar = rb.rp_acpt;
    opaque_auth &verf = ar.ar_verf;
    verf.oa_flavor = static_cast<enum_t>(w3);
    verf.oa_length = w4;
    auto *ar_stat = reinterpret_cast<enum_t *>(&ar.ar_stat);
    if (sixth && w4 == 0) {
        *ar_stat = static_cast<enum_t>(qx__get_be32(p + 20));
    } else if (sixth) {
        // The body's first unit is in hand; the rest of it follows.
        const uint32_t rest = w4 > 4 ? w4 - 4 : 0;
        const int64_t left = qx__xdr_bytes_left(x);
        if (verf.oa_base == nullptr && left >= 0 && rest > left) return 0;
        if (!body_room(x, &verf, w4)) return 0;
        std::memcpy(verf.oa_base, p + 20, w4 - rest);
        if (rest > 0 && !qx_xdr_opaque(x, verf.oa_base + 4, rest)) return 0;
        if (!qx_xdr_enum(x, ar_stat)) return 0;
    } else if (const auto *q = reinterpret_cast<const char *>(XDR_INLINE(x, RNDUP(w4) + 4))) {
        // The body and the accept status together, else one after the other.
        if (!take_body(x, &verf, q)) return 0;
        *ar_stat = static_cast<enum_t>(qx__get_be32(q + RNDUP(w4)));
    } else if (!move_body(x, &verf) || !qx_xdr_enum(x, ar_stat)) {
        return 0;
    }
    return results(x, &ar);
}

// A verifier from its head at h (flavor and length), then its body from
// the stream.
bool get_verf_from(XDR *x, opaque_auth *v, const char *h) {
    const uint32_t len = qx__get_be32(h + 4);
    if (len > MAX_AUTH_BYTES) return false;
    v->oa_flavor = static_cast<enum_t>(qx__get_be32(h));
    v->oa_length = len;
    // A null verifier has no body to move.
    return len == 0 || move_body(x, v);
}

// The rest of a call whose credential has a body: head holds the 8 bytes
// after the credential's head, the body's start (or all of it and the
// verifier's head's start). Out of line: the null credential has no body.
[[gnu::noinline]] bool_t get_cred_body(XDR *x, rpc_msg *msg, const char *head) {
    call_body &cb = msg->rm_call;
    const uint32_t cred_len = cb.cb_cred.oa_length;
    // The padded body and the verifier's head are the 8 bytes at head and
    // `more` bytes after them: in place when the stream has them together,
    // else copied out.
    const uint32_t more = RNDUP(cred_len);
    char spill[MAX_AUTH_BYTES];
    const auto *rest = reinterpret_cast<const char *>(XDR_INLINE(x, more));
    if (rest == nullptr) {
        if (!XDR_GETBYTES(x, spill, more)) return 0;
        rest = spill;
    }
    if (!body_room(x, &cb.cb_cred, cred_len)) return 0;
    const uint32_t first = cred_len < 8 ? cred_len : 8;
    std::memcpy(cb.cb_cred.oa_base, head, first);
    std::memcpy(cb.cb_cred.oa_base + first, rest, cred_len - first);
    char verf[8];
    if (more >= 8) {
        std::memcpy(verf, rest + more - 8, 8);
    } else {
        std::memcpy(verf, head + more, 8 - more);
        std::memcpy(verf + 8 - more, rest, more);
    }
    return get_verf_from(x, &cb.cb_verf, verf);
}

// Decodes a call from its first ten units, taken from the buffer at p: the
// header, the credential's flavor and length and two units more. After a
// credential without body (the null credential) these two are the
// verifier's head; otherwise they start what follows the credential's head,
// its body and then the verifier's head.
bool_t get_call_from(XDR *x, rpc_msg *msg, const char *p) {
    call_body &cb = msg->rm_call;
    if (qx__get_be32(p + 4) != CALL || qx__get_be32(p + 8) != RPC_MSG_VERSION) return 0;
    const uint32_t cred_len = qx__get_be32(p + 28);
    if (cred_len > MAX_AUTH_BYTES) return 0;
    msg->rm_xid = qx__get_be32(p);
    msg->rm_direction = CALL;
    cb.cb_rpcvers = RPC_MSG_VERSION;
    cb.cb_prog = qx__get_be32(p + 12);
    cb.cb_vers = qx__get_be32(p + 16);
    cb.cb_proc = qx__get_be32(p + 20);
    cb.cb_cred.oa_flavor = static_cast<enum_t>(qx__get_be32(p + 24));
    cb.cb_cred.oa_length = cred_len;
    const char *head = p + 32; // 8 bytes
    if (cred_len == 0) return get_verf_from(x, &cb.cb_verf, head);
    return get_cred_body(x, msg, head);
}

// xdr_replymsg but for the common reply encoded in place.
[[gnu::noinline]] bool_t replymsg(XDR *xdrs, rpc_msg *msg) {
    reply_body &rb = msg->rm_reply;
    if (xdrs->x_op == XDR_FREE) {
        // Nothing of a reply's fixed part was allocated; the verifier and
        // the results may have been.
        if (rb.rp_stat == MSG_ACCEPTED) return xdr_accepted_reply(xdrs, &rb.rp_acpt);
        return 1;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        if (msg->rm_direction != REPLY) return 0;
        const accepted_reply &ar = rb.rp_acpt;
        if (rb.rp_stat == MSG_ACCEPTED && ar.ar_verf.oa_length <= MAX_AUTH_BYTES &&
            put_accepted_inline(xdrs, msg))
            return ar.ar_stat != SUCCESS || results(xdrs, &rb.rp_acpt);
    } else if (const auto *p = reinterpret_cast<const char *>(XDR_INLINE(xdrs, 20))) {
        return get_reply_from(xdrs, msg, p, 20);
    }
    uint32_t head[3] = {msg->rm_xid, static_cast<uint32_t>(msg->rm_direction),
                        static_cast<uint32_t>(rb.rp_stat)};
    if (xdrs->x_op == XDR_ENCODE) {
        if (!put_units(xdrs, head, 3)) return 0;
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

// xdr_callmsg but for a call decoded in place.
[[gnu::noinline]] bool_t callmsg(XDR *xdrs, rpc_msg *msg) {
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

} // namespace

bool_t qx__call_from(XDR *xdrs, struct rpc_msg *msg, const char *head) {
    return get_call_from(xdrs, msg, head);
}

bool_t qx__clnt_reply_from(XDR *xdrs, struct rpc_msg *msg, const char *head) {
    return get_reply_from(xdrs, msg, head, 24);
}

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
    // The common reply, encoded in one piece; the rest out of line.
    const accepted_reply &ar = msg->acpted_rply;
    if (xdrs->x_op == XDR_ENCODE && msg->rm_direction == REPLY &&
        msg->rm_reply.rp_stat == MSG_ACCEPTED && ar.ar_stat == SUCCESS &&
        ar.ar_verf.oa_length == 0) {
        if (auto *p = reinterpret_cast<char *>(XDR_INLINE(xdrs, qx__success_head_size))) {
            qx__put_success_head(p, msg->rm_xid, msg->acpted_rply.ar_verf.oa_flavor);
            return results(xdrs, &msg->rm_reply.rp_acpt);
        }
    }
    return replymsg(xdrs, msg);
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
    // A call decoded from its first ten units in place; the rest out of line.
    if (xdrs->x_op == XDR_DECODE) {
        if (const auto *p = reinterpret_cast<const char *>(XDR_INLINE(xdrs, qx__call_head_size)))
            return get_call_from(xdrs, msg, p);
    }
    return callmsg(xdrs, msg);
}

} // extern "C"
