// Serving requests: the dispatch of a received call to its service routine,
// the serving of ready descriptors, the run loop and the service settings.
#include "qx_alloc.h"
#include "rpc_internal.h"
#include "svc_internal.h"
#include "tli_internal.h"

QX_API int32_t rpc_svc_mode = RPC_SVC_MTMODE_SINGLE;

namespace {

constexpr int32_t min_fd_setsize = 8;

// Multi-threaded mode: the connection's socket stays away from the run loop
// until the request is done. Datagram transports serve each request from a
// copy of their own and are never marked.
void mark_busy(SVCXPRT *xprt) {
    if (xprt->xp_fd >= qx__fd_setsize() || !qx__svc_is_conn(xprt)) return;
    int sock = qx__tli_sock(xprt->xp_inst, xprt->xp_fd);
    if (sock >= 0) qx__busy_set(sock);
}

// The last routine chosen on this thread, with what the choice was made
// from: the generation, the head of the instance's list and the record
// after it (which also catch records put on or taken off the head of the
// list by hand), the transport's netid and the program and version as one
// key. The routine is kept by value, so a stale entry is never followed
// into freed records; only a routine that is not null is kept, so the
// zeroed memo of a new thread gives none. A memo is made only from a
// record found on a list, and a record is on one instance's list: the same
// head is the same instance.
// Per thread, so that loops on several threads never share one.
struct dispatch_memo {
    uint32_t generation;
    uint64_t call;
    const svc_callout *head, *second;
    const char *netid;
    svc_dispatch_fn routine;
};
thread_local dispatch_memo memo;

// The program and version of a call as one key.
inline uint64_t call_key(uint32_t prog, uint32_t vers) { return uint64_t{prog} << 32 | vers; }

// The record prog_dispatch chooses, from a walk of the list; null when none
// is, with what the error reply needs.
svc_callout *choose(SLRPC *inst, const SVCXPRT *xprt, uint32_t prog, uint32_t vers,
                    bool *prog_found, uint32_t *low, uint32_t *high) {
    // A record of the right version skipped for its netid clears the
    // program-found flag; any later record of the program sets it again.
    for (svc_callout *s = inst->callouts; s != nullptr; s = s->sc_next) {
        if (s->sc_prog != prog) continue;
        *prog_found = true;
        if (s->sc_vers == vers) {
            if (xprt->xp_netid == nullptr || s->sc_netid == nullptr ||
                qx__same_text(xprt->xp_netid, s->sc_netid))
                return s;
            *prog_found = false;
        }
        if (s->sc_vers < *low) *low = s->sc_vers;
        if (s->sc_vers > *high) *high = s->sc_vers;
    }
    return nullptr;
}

// The routine for the call from a walk of the list, which renews the memo;
// null when none is registered.
svc_dispatch_fn walk_for(SLRPC *inst, const SVCXPRT *xprt, uint32_t generation, uint32_t prog,
                         uint32_t vers, bool *prog_found, uint32_t *low, uint32_t *high) {
    const svc_callout *head = inst->callouts;
    const svc_callout *second = head != nullptr ? head->sc_next : nullptr;
    svc_callout *s = choose(inst, xprt, prog, vers, prog_found, low, high);
    if (s == nullptr) return nullptr;
    if (s->sc_dispatch != nullptr)
        memo = {generation, call_key(prog, vers), head, second, xprt->xp_netid, s->sc_dispatch};
    return s->sc_dispatch;
}

// The routine the memo holds for the call when nothing it was made from has
// changed, else null.
inline svc_dispatch_fn remembered(const SLRPC *inst, const SVCXPRT *xprt, uint32_t generation,
                                  uint32_t prog, uint32_t vers) {
    const svc_callout *head = inst->callouts;
    const svc_callout *second = head != nullptr ? head->sc_next : nullptr;
    const dispatch_memo &m = memo;
    if (m.call == call_key(prog, vers) && m.head == head && m.second == second &&
        m.generation == generation && m.netid == xprt->xp_netid)
        return m.routine;
    return nullptr;
}

// The rest of a dispatch the memo did not answer in single-threaded mode:
// the walk when chosen is null, the hand-over of multi-threaded mode and
// the error replies.
[[gnu::noinline]] bool dispatch_rest(SLRPC *inst, SVCXPRT *xprt, svc_req *req,
                                     svc_dispatch_fn chosen, uint32_t generation) {
    bool prog_found = false;
    uint32_t low = UINT32_MAX;
    uint32_t high = 0;
    if (chosen == nullptr)
        chosen =
            walk_for(inst, xprt, generation, req->rq_prog, req->rq_vers, &prog_found, &low, &high);
    if (chosen != nullptr) {
        if (qx__svc_mode() == RPC_SVC_MTMODE_SINGLE) {
            chosen(req, xprt);
            return true;
        }
        bool lent = false;
        SVCXPRT *h = qx__svc_is_dg(xprt)               ? qx__svc_dg_lend(req, xprt, &lent)
                     : xprt->xp_ops->xp_dup != nullptr ? xprt->xp_ops->xp_dup(req, xprt)
                                                       : xprt;
        if (h == nullptr) {
            // No copy to serve the request from: the caller learns that the
            // server could not take it.
            slrpc_syslog(inst, qx__log_err, "svc_run: %s", "could not duplicate the transport");
            qx_svcerr_systemerr(xprt);
            return false;
        }
        // The routine has the request until its slsvc_done.
        mark_busy(h);
        qx__svc_hold(h);
        chosen(req, h);
        if (lent) qx__svc_dg_settle(xprt, h);
        return true;
    }
    if (prog_found) {
        if ((xprt->xp_p3 & SVC_VERSQUIET) == 0) svcerr_progvers(xprt, low, high);
    } else {
        svcerr_noprog(xprt);
    }
    return false;
}

} // namespace

namespace {

// The start of every dispatch: the request filled in from the call, and the
// routine the memo holds for it (null: none), with the generation read.
[[gnu::always_inline]] inline svc_dispatch_fn
prepare(SLRPC *inst, SVCXPRT *xprt, const rpc_msg *msg, svc_req *req, uint32_t *generation) {
    req->rq_xprt = xprt;
    req->rq_prog = msg->rm_call.cb_prog;
    req->rq_vers = msg->rm_call.cb_vers;
    req->rq_proc = msg->rm_call.cb_proc;
    req->rq_cred = msg->rm_call.cb_cred;
    // The generation is read before the list, so that a registration made
    // after the read renews the memo at the next call.
    *generation = __atomic_load_n(&qx__svc_generation, __ATOMIC_ACQUIRE);
    return remembered(inst, xprt, *generation, req->rq_prog, req->rq_vers);
}

} // namespace

bool qx__svc_dispatch(SLRPC *inst, SVCXPRT *xprt, rpc_msg *msg, svc_req *req) {
    uint32_t generation;
    svc_dispatch_fn chosen = prepare(inst, xprt, msg, req, &generation);
    if (chosen != nullptr && qx__svc_mode() == RPC_SVC_MTMODE_SINGLE) {
        chosen(req, xprt);
        return true;
    }
    return dispatch_rest(inst, xprt, req, chosen, generation);
}

void qx__svc_dispatch_call(SLRPC *inst, SVCXPRT *xprt, rpc_msg *msg, svc_req *req) {
    uint32_t generation;
    svc_dispatch_fn chosen = prepare(inst, xprt, msg, req, &generation);
    // The routine is called last, so that the call can end in it.
    if (chosen != nullptr && qx__svc_mode() == RPC_SVC_MTMODE_SINGLE) return chosen(req, xprt);
    (void)dispatch_rest(inst, xprt, req, chosen, generation);
}

// True when xprt receives with one of the runtime's own operations, which
// set every field of a call they receive (or yield none).
bool own_receive(const SVCXPRT *xprt) {
    const auto recv = xprt->xp_ops->xp_recv;
    return recv == svc_vc_recv || recv == svc_dg_recv || recv == rendezvous_request;
}

// The call area of one request: the credential and verifier bodies and
// the routine's scratch. The message and the request start zeroed for a
// transport of the caller's own; the runtime's receive and dispatch set
// every field, so for theirs only the three pointers into the area are set.
struct call_area {
    char bytes[qx__svc_call_area];
    void prepare(rpc_msg *msg, svc_req *req, bool own) {
        if (!own) {
            *msg = rpc_msg{};
            *req = svc_req{};
        }
        msg->rm_call.cb_cred.oa_base = bytes;
        msg->rm_call.cb_verf.oa_base = bytes + MAX_AUTH_BYTES;
        req->rq_clntcred = bytes + 2 * MAX_AUTH_BYTES;
    }
};

void qx__svc_serve(SLRPC *inst, int fd, SVCXPRT *xprt) {
    call_area area;
    for (;;) {
        rpc_msg msg;
        svc_req req;
        area.prepare(&msg, &req, own_receive(xprt));
        bool received = SVC_RECV(xprt, &msg) != 0;
        if (received) qx__svc_dispatch(inst, xprt, &msg, &req);
        // In multi-threaded mode the transport belongs to the request now.
        if (received && qx__svc_mode() != RPC_SVC_MTMODE_SINGLE) return;
        // The routine may have destroyed or replaced the transport.
        if (qx__svc_handle(inst, fd) != xprt) return;
        switch (SVC_STAT(xprt)) {
        case XPRT_DIED: SVC_DESTROY(xprt); return;
        case XPRT_MOREREQS: continue;
        default: return;
        }
    }
}

void qx__svc_serve_claimed(SLRPC *inst, int fd, SVCXPRT *xprt) {
    call_area area;
    for (;;) {
        rpc_msg msg;
        svc_req req;
        area.prepare(&msg, &req, own_receive(xprt));
        const bool received = SVC_RECV(xprt, &msg) != 0;
        // A routine has the connection until its slsvc_done arms it again.
        if (received && qx__svc_dispatch(inst, xprt, &msg, &req)) return;
        if (qx__svc_handle(inst, fd) != xprt) return;
        if (SVC_STAT(xprt) == XPRT_DIED) {
            SVC_DESTROY(xprt);
            return;
        }
        // A further call that came with this one is served now: its socket
        // does not announce it.
        if (qx__svc_vc_buffered(xprt)) continue;
        qx__svc_release_conn(xprt);
        return;
    }
}

extern "C" {

QX_API void prog_dispatch(SLRPC *inst, SVCXPRT *xprt, struct rpc_msg *msg, struct svc_req *req) {
    if (inst == nullptr || xprt == nullptr || msg == nullptr || req == nullptr) return;
    (void)qx__svc_dispatch(inst, xprt, msg, req);
}

QX_API void slsvc_getreq_common(SLRPC *inst, int fd) {
    if (inst == nullptr) return;
    SVCXPRT *xprt = qx__svc_handle(inst, fd);
    if (xprt == nullptr) {
        slrpc_syslog(inst, qx__log_err, "svc_getreqset: No transport handle for fd %d", fd);
        return;
    }
    // In multi-threaded mode a connection of the loops is served by one
    // thread at a time: one that another thread holds is left to it.
    if (qx__svc_mode() != RPC_SVC_MTMODE_SINGLE) {
        const int claimed = qx__svc_claim(inst, fd);
        if (claimed == 0) return;
        if (claimed == 1) {
            qx__svc_serve_claimed(inst, fd, xprt);
            return;
        }
    }
    qx__svc_serve(inst, fd, xprt);
}

QX_API void slsvc_getreq_poll(SLRPC *inst, struct pollfd *entries, int count) {
    if (inst == nullptr || entries == nullptr) return;
    const int limit = qx__fd_setsize();
    // Every entry with events counts, served or not: count is the number of
    // such entries, so the walk ends at the last of them.
    int seen = 0;
    for (int i = 0; i < limit && seen < count; ++i) {
        pollfd &p = entries[i];
        if (p.revents == 0) continue;
        ++seen;
        const int sock = qx__svc_sock(inst, p.fd);
        if (sock < 0) continue;
        if (qx__svc_mode() != RPC_SVC_MTMODE_SINGLE && qx__busy_test(sock)) continue;
        if ((p.revents & POLLNVAL) != 0) {
            if (p.fd >= 0 && p.fd < QX_FDSET_SIZE) qx__svc_bit_clr(inst, p.fd);
        } else {
            slsvc_getreq_common(inst, p.fd);
        }
    }
}

QX_API void slsvc_done(SLRPC *, SVCXPRT *xprt) {
    if (xprt == nullptr || qx__svc_mode() == RPC_SVC_MTMODE_SINGLE) return;
    if (xprt->xp_ops != nullptr && xprt->xp_ops->xp_done != nullptr) xprt->xp_ops->xp_done(xprt);
}

QX_API void slsvc_getreq(SLRPC *inst, int32_t mask) {
    qx_fdset set;
    QX_FD_ZERO(&set);
    set.fds_bits[0] = static_cast<uint32_t>(mask);
    slsvc_getreqset(inst, &set);
}

QX_API void slsvc_getreqset(SLRPC *inst, qx_fdset *) {
    slrpc_syslog(inst, qx__log_err, "svc_getreqset: %s", "not supported, use svc_run");
}

QX_API void slsvc_run(SLRPC *inst) {
    if (inst == nullptr) return;
    // Nothing was ever registered: there is nothing to wait on.
    if (inst->xports == nullptr) return;
    qx__svc_loop *loop = qx__svc_loop_start(inst);
    if (loop == nullptr) return;
    if (RPCGlobals *g = GetRPCGlobalsPtr()) g->svc_running = 1;
    qx__svc_loop_run(inst, loop);
    qx__svc_loop_end(inst, loop);
}

QX_API void slsvc_exit(SLRPC *inst) {
    if (inst == nullptr) return;
    for (uint32_t &w : inst->svc_fdset.fds_bits)
        __atomic_store_n(&w, 0u, __ATOMIC_RELAXED);
    // Loops waiting on other threads look at the set again.
    qx__svc_wake_loops(inst);
}

QX_API bool_t rpc_control(int request, void *value) {
    auto *v = static_cast<int32_t *>(value);
    switch (request) {
    case RPC_SVC_MT_MODE_SET:
        if (v == nullptr || (*v != RPC_SVC_MTMODE_SINGLE && *v != RPC_SVC_MTMODE_MULTI)) return 0;
        __atomic_store_n(&rpc_svc_mode, *v, __ATOMIC_RELEASE);
        if (*v != RPC_SVC_MTMODE_SINGLE) qx__busy_clear_all();
        return 1;
    case RPC_SVC_MT_MODE_GET:
        if (v == nullptr) return 0;
        *v = qx__svc_mode();
        return 1;
    case RPC_SVC_FDSET_SIZE: {
        // The descriptor sets hold 16384 descriptors; more cannot be served.
        if (v == nullptr || *v > QX_FDSET_SIZE) return 0;
        if (__atomic_load_n(&qx__fd_setsize_set, __ATOMIC_RELAXED) == 1) return 0;
        int32_t size = *v < min_fd_setsize ? min_fd_setsize : *v;
        __atomic_store_n(&rpc_fd_setsize, size, __ATOMIC_RELAXED);
        __atomic_store_n(&qx__fd_setsize_set, 1, __ATOMIC_RELAXED);
        return 1;
    }
    case QX_SVC_IDLE_TIMEOUT_SET:
        if (v == nullptr || *v < 0) return 0;
        qx__svc_set_idle_timeout(*v);
        return 1;
    case QX_SVC_IDLE_TIMEOUT_GET:
        if (v == nullptr) return 0;
        *v = qx__svc_idle_timeout();
        return 1;
    case 98:
    case 99: return 1;
    default: return 0;
    }
}

} // extern "C"
