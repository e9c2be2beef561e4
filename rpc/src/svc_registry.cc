// The server registry of an instance: the transport table with its wait
// set, and the registered program/version pairs with their routines.
#include "qx_alloc.h"
#include "rpc_internal.h"
#include "svc_internal.h"
#include "tli_internal.h"

namespace {

// Instances share these locks by address (see qx__svc_lock).
constexpr int lock_count = 16;
pthread_mutex_t locks[lock_count] = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER};

// Number of endpoint slots of the instance (0 without an endpoint table).
int slot_count(const SLRPC *inst) { return inst->tli != nullptr ? inst->tli->nslots : 0; }

// The table is made with room for every endpoint slot of the instance and
// for rpc_fd_setsize + 1 entries, whichever is more: an instance made with
// slrpc_init_override does not fix rpc_fd_setsize, which may change later.
bool ensure_table(SLRPC *inst) {
    if (inst->xports != nullptr) return true;
    int n = qx__fd_setsize();
    if (slot_count(inst) > n) n = slot_count(inst);
    return qx__svc_core_make(inst, n + 1);
}

// Steps 1 to 3 of a registration; the netid comes from the handle, else
// from fallback. Returns false when nothing may be registered.
bool add_callout(SVCXPRT *xprt, uint32_t prog, uint32_t vers, svc_dispatch_fn dispatch,
                 const char *fallback) {
    // A registration without a routine would crash at the first call.
    if (dispatch == nullptr) return false;
    SLRPC *inst = xprt->xp_inst;
    const char *source = xprt->xp_netid != nullptr ? xprt->xp_netid : fallback;
    char *netid = nullptr;
    if (source != nullptr) {
        netid = qx__strdup(source);
        if (netid == nullptr) return false;
    }
    svc_callout *prev = nullptr;
    if (svc_callout *s = svc_find(inst, prog, vers, &prev, netid)) {
        qx__free(netid);
        return s->sc_dispatch == dispatch;
    }
    auto *s = static_cast<svc_callout *>(qx__calloc(1, sizeof(svc_callout)));
    char *own = nullptr;
    if (xprt->xp_netid == nullptr && netid != nullptr) {
        own = qx__strdup(netid);
        if (own == nullptr) {
            qx__free(s);
            s = nullptr;
        }
    }
    if (s == nullptr) {
        qx__free(netid);
        return false;
    }
    s->sc_prog = prog;
    s->sc_vers = vers;
    s->sc_netid = netid;
    s->sc_dispatch = dispatch;
    s->sc_next = inst->callouts;
    inst->callouts = s;
    if (own != nullptr) xprt->xp_netid = own;
    qx__svc_changed();
    return true;
}

// Unlinks and releases the first registration of the pair on any netid;
// false when there is none.
bool remove_one(SLRPC *inst, uint32_t prog, uint32_t vers) {
    svc_callout *prev = nullptr;
    svc_callout *s = svc_find(inst, prog, vers, &prev, nullptr);
    if (s == nullptr) return false;
    (prev != nullptr ? prev->sc_next : inst->callouts) = s->sc_next;
    qx__free(s->sc_netid);
    qx__free(s);
    qx__svc_changed();
    return true;
}

} // namespace

uint32_t qx__svc_generation = 0;

pthread_mutex_t *qx__svc_lock(const SLRPC *inst) {
    auto a = reinterpret_cast<uintptr_t>(inst);
    return &locks[(a / alignof(SLRPC) ^ a >> 12) % lock_count];
}

int qx__svc_sock(const SLRPC *inst, int fd) {
    qx__svc_guard guard(inst);
    return qx__tli_sock(inst, fd);
}

bool qx__svc_sizes(uint32_t sendsize, uint32_t recvsize, int32_t tsdu, uint32_t *send,
                   uint32_t *recv) {
    // Sizes beyond a signed 32-bit count are taken as the largest one, which
    // the transport's own limit then cuts down.
    constexpr uint32_t max_size = INT32_MAX - 3;
    auto as_int = [](uint32_t v) { return static_cast<int>(v < max_size ? v : max_size); };
    *send = __rpc_get_t_size(as_int(sendsize), tsdu);
    *recv = __rpc_get_t_size(as_int(recvsize), tsdu);
    if (*send > max_size) *send = max_size;
    if (*recv > max_size) *recv = max_size;
    return *send != 0 && *recv != 0;
}

void qx__svc_free_handle(SVCXPRT *xprt) {
    qx__free(xprt->xp_rtaddr.buf);
    qx__free(xprt->xp_ltaddr.buf);
    qx__free(xprt->xp_tp);
    qx__free(xprt->xp_netid);
    qx__free(xprt);
}

bool qx__svc_is_conn(const SVCXPRT *xprt) {
    const SLRPC *inst = xprt->xp_inst;
    const tli_state *t = inst != nullptr ? inst->tli : nullptr;
    if (t == nullptr || xprt->xp_fd < 0 || xprt->xp_fd >= t->nslots) return false;
    const tli_slot &s = t->slots[xprt->xp_fd];
    return s.in_use && (s.info.servtype == T_COTS || s.info.servtype == T_COTS_ORD);
}

void qx__svc_release(SLRPC *inst) {
    // Transports still registered cannot be reached once the instance is
    // gone: they are destroyed with it, and their endpoints closed.
    if (inst->xports != nullptr) {
        for (int d = 0; qx__svc_table_index(inst, d); ++d)
            if (SVCXPRT *x = inst->xports[d]) SVC_DESTROY(x);
    }
    qx__svc_lists_release(inst);
    qx__svc_core_free(inst);
    while (svc_callout *s = inst->callouts) {
        inst->callouts = s->sc_next;
        qx__free(s->sc_netid);
        qx__free(s);
    }
    qx__svc_changed();
}

extern "C" {

QX_API void xprt_register(SVCXPRT *xprt) {
    if (xprt == nullptr || xprt->xp_inst == nullptr) return;
    SLRPC *inst = xprt->xp_inst;
    qx__svc_guard_all guard(inst);
    if (!ensure_table(inst)) return;
    int d = xprt->xp_fd;
    if (!qx__svc_table_index(inst, d)) return;
    __atomic_store_n(&inst->xports[d], xprt, __ATOMIC_RELEASE);
    qx__svc_changed();
    // Only a descriptor with a handle is waited on: a bit without one would
    // have the run loop wait on nothing.
    if (d < qx__fd_setsize() && d < QX_FDSET_SIZE) {
        qx__svc_bit_set(inst, d);
        qx__svc_enter(inst, d, xprt);
    }
}

QX_API void xprt_unregister(SVCXPRT *xprt) {
    if (xprt == nullptr || xprt->xp_inst == nullptr) return;
    SLRPC *inst = xprt->xp_inst;
    int d = xprt->xp_fd;
    qx__svc_guard_all guard(inst);
    if (inst->xports == nullptr || !qx__svc_table_index(inst, d) || inst->xports[d] != xprt) return;
    __atomic_store_n(&inst->xports[d], nullptr, __ATOMIC_RELEASE);
    if (d < QX_FDSET_SIZE) {
        qx__svc_bit_clr(inst, d);
        qx__svc_leave(inst, d);
    }
    // The handle and its netid are released next: their addresses may
    // come back with another transport.
    qx__svc_changed();
}

QX_API struct svc_callout *svc_find(SLRPC *inst, uint32_t prog, uint32_t vers,
                                    struct svc_callout **prev, const char *netid) {
    svc_callout *p = nullptr;
    svc_callout *s = inst != nullptr ? inst->callouts : nullptr;
    for (; s != nullptr; p = s, s = s->sc_next) {
        if (s->sc_prog == prog && s->sc_vers == vers &&
            (netid == nullptr || s->sc_netid == nullptr || qx__same_text(netid, s->sc_netid)))
            break;
    }
    if (prev != nullptr) *prev = p;
    return s;
}

QX_API bool_t qx_svc_reg(SVCXPRT *xprt, uint32_t prog, uint32_t vers, svc_dispatch_fn dispatch,
                         const struct netconfig *nconf) {
    if (xprt == nullptr || xprt->xp_inst == nullptr) return 0;
    const char *fallback = nconf != nullptr ? nconf->nc_netid : nullptr;
    if (!add_callout(xprt, prog, vers, dispatch, fallback)) return 0;
    if (nconf == nullptr) return 1;
    return slrpcb_set(xprt->xp_inst, prog, vers, const_cast<netconfig *>(nconf), &xprt->xp_ltaddr);
}

QX_API bool_t qx_svc_register(SVCXPRT *xprt, uint32_t prog, uint32_t vers, svc_dispatch_fn dispatch,
                              int protocol) {
    if (xprt == nullptr || xprt->xp_inst == nullptr) return 0;
    if (!add_callout(xprt, prog, vers, dispatch, nullptr)) return 0;
    if (protocol == 0) return 1;
    return slpmap_set(xprt->xp_inst, prog, vers, protocol, xprt->xp_port);
}

QX_API void slsvc_unreg(SLRPC *inst, uint32_t prog, uint32_t vers) {
    if (inst == nullptr) return;
    slrpcb_unset(inst, prog, vers, nullptr);
    while (remove_one(inst, prog, vers)) {
    }
}

QX_API void slsvc_unregister(SLRPC *inst, uint32_t prog, uint32_t vers) {
    if (inst == nullptr) return;
    while (remove_one(inst, prog, vers))
        slpmap_unset(inst, prog, vers);
}

} // extern "C"
