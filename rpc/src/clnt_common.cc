// Pieces shared by the clients: transaction ids, the wait for a reply, and
// the null procedure.
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>

#include "clnt_internal.h"
#include "qx_alloc.h"
#include "qx_sys.h"
#include "rpc_internal.h"
#include "tli_internal.h"
#include "xdr_internal.h"

uint32_t qx__clnt_first_xid(SLRPC *inst) {
    timeval now{};
    qx__gettimeofday(&now, nullptr);
    return static_cast<uint32_t>(slgetpid(inst)) ^ static_cast<uint32_t>(now.tv_sec) ^
           static_cast<uint32_t>(now.tv_usec);
}

namespace {

// The wait of both forms: for ms, or up to until when by_until is set (the
// first time for ms when it is not negative).
qx__wait wait(SLRPC *inst, pollfd **entries, int fd, int ms, bool by_until, int64_t until) {
    // One entry for the client and one for each endpoint slot a service
    // descriptor can name.
    int slots = inst->tli != nullptr ? inst->tli->nslots : 0;
    if (*entries == nullptr) {
        *entries =
            static_cast<pollfd *>(qx__calloc(static_cast<size_t>(slots) + 1, sizeof(pollfd)));
        if (*entries == nullptr) return qx__wait::no_memory;
    }
    pollfd *e = *entries;
    for (bool first = true;; first = false) {
        int wait_ms = ms;
        if (by_until && (!first || ms < 0)) {
            // Whole milliseconds, rounded up: the wait never ends early.
            int64_t left = (until - qx__clnt_now_us() + 999) / 1000;
            wait_ms = left <= 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
        }
        if (inst->wait_hook == nullptr) return qx__clnt_wait_alone(inst, e, fd, wait_ms);
        e[0] = {fd, qx__clnt_events, 0};
        int n = 1 + __rpc_select_to_poll(slots, &inst->svc_fdset, e + 1);
        int ready = slpoll(inst, e, n, wait_ms);
        if (ready < 0) return qx__wait::failed;
        if (ready == 0) return qx__wait::timeout;
        if (e[0].revents != 0) return qx__wait::ready;
        // Only service descriptors are ready: let the owner serve them.
        inst->wait_hook(e + 1, ready);
    }
}

} // namespace

qx__wait qx__clnt_wait_any(SLRPC *inst, struct pollfd **entries, int fd, int ms) {
    return wait(inst, entries, fd, ms, false, 0);
}

qx__wait qx__clnt_wait_until_any(SLRPC *inst, struct pollfd **entries, int fd, int ms,
                                 int64_t until) {
    return wait(inst, entries, fd, ms, true, until);
}

void qx__clnt_release(CLIENT *cl) {
    if (cl->cl_netid != nullptr && cl->cl_netid[0] != '\0') qx__free(cl->cl_netid);
    if (cl->cl_tp != nullptr && cl->cl_tp[0] != '\0') qx__free(cl->cl_tp);
    qx__free(cl);
}

extern "C" QX_API int32_t rpc_nullproc(CLIENT *cl) {
    if (cl == nullptr) return 0;
    timeval total = {25, 0};
    auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);
    return CLNT_CALL(cl, 0, none, nullptr, none, nullptr, total) == RPC_SUCCESS ? -1 : 0;
}
