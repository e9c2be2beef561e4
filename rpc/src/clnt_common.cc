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

// What slpoll's select reports as readable: input, and hang-ups and
// errors, which a receive then reports (priority data alone is not).
constexpr short readable = POLLIN | POLLRDNORM | POLLRDBAND;

// The wait of a client that serves nothing meanwhile: one poll(2) on its
// own socket, with slpoll's results. A slot without a socket waits the
// whole time, as select over an empty set does; a closed socket fails with
// EBADF, as select does.
qx__wait wait_alone(SLRPC *inst, pollfd *e, int ms) {
    pollfd p = {qx__tli_sock(inst, e[0].fd), readable, 0};
    int ready = poll(&p, 1, ms);
    if (ready < 0) return qx__wait::failed;
    if (ready == 0) return qx__wait::timeout;
    if ((p.revents & POLLNVAL) != 0) {
        errno = EBADF;
        return qx__wait::failed;
    }
    e[0].revents = POLLIN | POLLPRI | POLLRDNORM;
    return qx__wait::ready;
}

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
        e[0] = {fd, qx__clnt_events, 0};
        if (inst->wait_hook == nullptr) return wait_alone(inst, e, wait_ms);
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

// The common case first: no hook, the array made, the time known.
qx__wait qx__clnt_wait(SLRPC *inst, struct pollfd **entries, int fd, int ms) {
    if (inst->wait_hook == nullptr && *entries != nullptr) {
        (*entries)[0] = {fd, qx__clnt_events, 0};
        return wait_alone(inst, *entries, ms);
    }
    return wait(inst, entries, fd, ms, false, 0);
}

qx__wait qx__clnt_wait_until(SLRPC *inst, struct pollfd **entries, int fd, int ms, int64_t until) {
    if (ms >= 0 && inst->wait_hook == nullptr && *entries != nullptr) {
        (*entries)[0] = {fd, qx__clnt_events, 0};
        return wait_alone(inst, *entries, ms);
    }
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
