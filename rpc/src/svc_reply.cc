// Replies of a server: the successful reply and the standard error replies,
// each built as a reply message and sent through the transport's xp_reply.
#include "svc_internal.h"

namespace {

// An accepted reply with the transport's verifier and the given status.
rpc_msg accepted(const SVCXPRT *xprt, accept_stat stat) {
    rpc_msg m{};
    m.rm_direction = REPLY;
    m.rm_reply.rp_stat = MSG_ACCEPTED;
    m.acpted_rply.ar_verf = xprt->xp_verf;
    m.acpted_rply.ar_stat = stat;
    return m;
}

bool_t send(SVCXPRT *xprt, rpc_msg *m) {
    return xprt->xp_ops != nullptr && xprt->xp_ops->xp_reply != nullptr ? SVC_REPLY(xprt, m) : 0;
}

bool_t send_accepted(SVCXPRT *xprt, accept_stat stat) {
    if (xprt == nullptr) return 0;
    rpc_msg m = accepted(xprt, stat);
    return send(xprt, &m);
}

} // namespace

bool_t qx__svc_reply_success(SVCXPRT *xprt, xdrproc_t xres, void *res) {
    // Every field of the reply's arm is set; the call's fields that share
    // the storage are left as they are (a reply does not read them).
    rpc_msg m;
    m.rm_xid = 0;
    m.rm_direction = REPLY;
    m.rm_reply.rp_stat = MSG_ACCEPTED;
    m.acpted_rply.ar_verf = xprt->xp_verf;
    m.acpted_rply.ar_stat = SUCCESS;
    m.acpted_rply.ar_results.where = static_cast<char *>(res);
    m.acpted_rply.ar_results.proc = xres;
    return send(xprt, &m);
}

extern "C" {

QX_API bool_t qx_svc_sendreply(SVCXPRT *xprt, xdrproc_t xres, void *res) {
    if (xprt == nullptr) return 0;
    // The runtime's own transports encode the common reply (a verifier
    // without body) straight into their buffers; the rest builds the
    // message and sends it through the transport's table.
    if (xprt->xp_verf.oa_length == 0) {
        if (qx__svc_is_vc(xprt)) return qx__svc_vc_success(xprt, xres, res);
        if (qx__svc_is_dg(xprt)) return qx__svc_dg_success(xprt, xres, res);
    }
    return qx__svc_reply_success(xprt, xres, res);
}

QX_API bool_t svcerr_noprog(SVCXPRT *xprt) { return send_accepted(xprt, PROG_UNAVAIL); }

QX_API bool_t svcerr_progvers(SVCXPRT *xprt, uint32_t low, uint32_t high) {
    if (xprt == nullptr) return 0;
    rpc_msg m = accepted(xprt, PROG_MISMATCH);
    m.acpted_rply.ar_vers.low = low;
    m.acpted_rply.ar_vers.high = high;
    return send(xprt, &m);
}

QX_API bool_t qx_svcerr_noproc(SVCXPRT *xprt) { return send_accepted(xprt, PROC_UNAVAIL); }

QX_API bool_t qx_svcerr_decode(SVCXPRT *xprt) { return send_accepted(xprt, GARBAGE_ARGS); }

QX_API bool_t qx_svcerr_systemerr(SVCXPRT *xprt) { return send_accepted(xprt, SYSTEM_ERR); }

QX_API bool_t qx_svcerr_auth(SVCXPRT *xprt, enum auth_stat why) {
    if (xprt == nullptr) return 0;
    rpc_msg m{};
    m.rm_direction = REPLY;
    m.rm_reply.rp_stat = MSG_DENIED;
    m.rjcted_rply.rj_stat = AUTH_ERROR;
    m.rjcted_rply.rj_why = why;
    return send(xprt, &m);
}

QX_API bool_t qx_svcerr_weakauth(SVCXPRT *xprt) { return qx_svcerr_auth(xprt, AUTH_TOOWEAK); }

QX_API void svc_versquiet(SVCXPRT *xprt) {
    if (xprt != nullptr) xprt->xp_p3 |= SVC_VERSQUIET;
}

} // extern "C"
