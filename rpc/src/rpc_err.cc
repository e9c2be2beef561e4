// Turning a decoded reply into the client's error record.
#include "rpc_internal.h"

namespace {

// The call status that an accepted reply's status stands for.
void accepted(enum accept_stat stat, rpc_err *error) {
    static constexpr clnt_stat by_status[] = {RPC_SUCCESS,          RPC_PROGUNAVAIL,
                                              RPC_PROGVERSMISMATCH, RPC_PROCUNAVAIL,
                                              RPC_CANTDECODEARGS,   RPC_SYSTEMERROR};
    auto i = static_cast<uint32_t>(stat);
    if (i < sizeof by_status / sizeof by_status[0]) {
        error->re_status = by_status[i];
        return;
    }
    error->re_status = RPC_FAILED;
    error->re_lb.s1 = MSG_ACCEPTED;
    error->re_lb.s2 = static_cast<int32_t>(stat);
}

void rejected(enum reject_stat stat, rpc_err *error) {
    switch (stat) {
    case RPC_MISMATCH: error->re_status = RPC_VERSMISMATCH; return;
    case AUTH_ERROR: error->re_status = RPC_AUTHERROR; return;
    }
    error->re_status = RPC_FAILED;
    error->re_lb.s1 = MSG_DENIED;
    error->re_lb.s2 = static_cast<int32_t>(stat);
}

} // namespace

extern "C" QX_API void __seterr_reply(struct rpc_msg *msg, struct rpc_err *error) {
    const reply_body &rb = msg->rm_reply;
    switch (rb.rp_stat) {
    case MSG_ACCEPTED:
        if (rb.rp_acpt.ar_stat == SUCCESS) {
            error->re_status = RPC_SUCCESS;
            return;
        }
        accepted(rb.rp_acpt.ar_stat, error);
        break;
    case MSG_DENIED: rejected(rb.rp_rjct.rj_stat, error); break;
    default:
        error->re_status = RPC_FAILED;
        error->re_lb.s1 = static_cast<int32_t>(rb.rp_stat);
        break;
    }
    switch (error->re_status) {
    case RPC_VERSMISMATCH:
        error->re_vers.low = rb.rp_rjct.rj_vers.low;
        error->re_vers.high = rb.rp_rjct.rj_vers.high;
        break;
    case RPC_AUTHERROR: error->re_why = rb.rp_rjct.rj_why; break;
    case RPC_PROGVERSMISMATCH:
        error->re_vers.low = rb.rp_acpt.ar_vers.low;
        error->re_vers.high = rb.rp_acpt.ar_vers.high;
        break;
    default: break;
    }
}
