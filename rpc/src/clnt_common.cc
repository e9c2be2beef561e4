// Pieces shared by the clients: transaction ids, the wait for a reply, and
// the null procedure.
#include <cerrno>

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

uint32_t qx__clnt_get_word(const char *header, int index) {
    return qx__get_be32(header + 4 * index);
}

void qx__clnt_set_word(char *header, int index, uint32_t value) {
    qx__put_be32(header + 4 * index, value);
}

qx__wait qx__clnt_wait(SLRPC *inst, struct pollfd **entries, int fd, int ms) {
    // One entry for the client and one for each endpoint slot a service
    // descriptor can name.
    int slots = inst->tli != nullptr ? inst->tli->nslots : 0;
    if (*entries == nullptr) {
        *entries =
            static_cast<pollfd *>(qx__calloc(static_cast<size_t>(slots) + 1, sizeof(pollfd)));
        if (*entries == nullptr) return qx__wait::no_memory;
    }
    pollfd *e = *entries;
    for (;;) {
        e[0] = {fd, qx__clnt_events, 0};
        int n = 1;
        if (inst->wait_hook != nullptr) n += __rpc_select_to_poll(slots, &inst->svc_fdset, e + 1);
        int ready = slpoll(inst, e, n, ms);
        if (ready < 0) return qx__wait::failed;
        if (ready == 0) return qx__wait::timeout;
        if (e[0].revents != 0) return qx__wait::ready;
        // Only service descriptors are ready: let the owner serve them.
        inst->wait_hook(e + 1, ready);
    }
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
