// Internals every server module shares: the instance's lock, the service
// mode, transport sizes and the release of transports and registrations.
// The datagram transport's own records are in svc_dg_internal.h.
#pragma once

#include <pthread.h>

#include "qx/qxrpc.h"
#include "tli_internal.h"

// Per-call area of the request path: the credential body, the verifier
// body and the routine's scratch (rq_clntcred), 400 bytes each.
constexpr int qx__svc_call_area = 3 * MAX_AUTH_BYTES;

// The service mode, read at each request.
inline int32_t qx__svc_mode() { return __atomic_load_n(&rpc_svc_mode, __ATOMIC_ACQUIRE); }
inline int32_t qx__fd_setsize() { return __atomic_load_n(&rpc_fd_setsize, __ATOMIC_RELAXED); }

// The lock of an instance's state that a worker thread and the run loop
// both touch in multi-threaded mode (endpoint calls of a transport and
// their t_errno). The instance record has no room for a lock, so instances
// share a small table of locks chosen by address.
pthread_mutex_t *qx__svc_lock(const SLRPC *inst);

// The instance's lock in multi-threaded mode, else none.
inline pthread_mutex_t *qx__svc_guard_lock(const SLRPC *inst) {
    return qx__svc_mode() != RPC_SVC_MTMODE_SINGLE ? qx__svc_lock(inst) : nullptr;
}

// Holds the instance's lock for its scope in multi-threaded mode.
class qx__svc_guard {
  public:
    explicit qx__svc_guard(const SLRPC *inst) : m_(qx__svc_guard_lock(inst)) {
        if (m_ != nullptr) pthread_mutex_lock(m_);
    }
    ~qx__svc_guard() {
        if (m_ != nullptr) pthread_mutex_unlock(m_);
    }
    qx__svc_guard(const qx__svc_guard &) = delete;
    qx__svc_guard &operator=(const qx__svc_guard &) = delete;

  private:
    pthread_mutex_t *m_;
};

// Holds the instance's lock for its scope in either mode: the changes of
// the run loops' sets (entries, exits, loops starting and ending), which
// are rare, take it even in single-threaded mode.
class qx__svc_guard_all {
  public:
    explicit qx__svc_guard_all(const SLRPC *inst) : m_(qx__svc_lock(inst)) {
        pthread_mutex_lock(m_);
    }
    ~qx__svc_guard_all() { pthread_mutex_unlock(m_); }
    qx__svc_guard_all(const qx__svc_guard_all &) = delete;
    qx__svc_guard_all &operator=(const qx__svc_guard_all &) = delete;

  private:
    pthread_mutex_t *m_;
};

// True when d may name a transport in the instance's table: one of the
// instance's endpoint slots. Entering, removing, serving and releasing
// transports all use this one bound.
// (The instance's slots are fixed for its life, unlike rpc_fd_setsize,
// which may change after slrpc_init_override.)
inline bool qx__svc_table_index(const SLRPC *inst, int d) {
    return inst->tli != nullptr && d >= 0 && d < inst->tli->nslots;
}

// The socket of endpoint fd, or -1, looked up under the instance's guard.
int qx__svc_sock(const SLRPC *inst, int fd);

// A transport's send and receive sizes from the asked ones and the
// endpoint's tsdu, each at most INT32_MAX - 3 (so that it rounds up to a
// multiple of 4 within an int); false when either is 0.
bool qx__svc_sizes(uint32_t sendsize, uint32_t recvsize, int32_t tsdu, uint32_t *send,
                   uint32_t *recv);

// Equal texts; a null text equals nothing.
inline bool qx__same_text(const char *a, const char *b) {
    return a != nullptr && b != nullptr && __builtin_strcmp(a, b) == 0;
}

// Releases the buffers every transport owns (its addresses, device name
// and netid) and the handle itself.
void qx__svc_free_handle(SVCXPRT *xprt);

// True for connection-oriented transports, whose sockets are marked busy
// while a request is served in multi-threaded mode.
bool qx__svc_is_conn(const SVCXPRT *xprt);

// The registration generation: every change the library makes to a list
// of registrations or to a transport table moves it on, which tells the
// dispatch cache (prog_dispatch) that what it remembers may be stale.
extern uint32_t qx__svc_generation;
inline void qx__svc_changed() { __atomic_add_fetch(&qx__svc_generation, 1, __ATOMIC_RELEASE); }

// Releases the instance's transport table and registrations (slrpc_quit).
void qx__svc_release(SLRPC *inst);

// True when the connection transport holds a further call in its buffer,
// which its socket will not announce.
bool qx__svc_vc_buffered(SVCXPRT *xprt);

// The idle time-out of connection transports in ms, 0 for none
// (process-wide; rpc_control sets and reads it).
extern int32_t qx__svc_idle_ms;
inline int32_t qx__svc_idle_timeout() {
    return __atomic_load_n(&qx__svc_idle_ms, __ATOMIC_RELAXED);
}
void qx__svc_set_idle_timeout(int32_t ms);

// With an idle time-out set, destroys the connections of inst that have
// carried nothing for that long and hold no call; returns how long the run
// loop may wait before the next one is due (ms), or -1 for no limit.
int qx__svc_vc_sweep(SLRPC *inst);

// Takes every element of the instance's created_xprts and reg_progs lists
// whose transport is xprt off its list and releases it (a transport's
// destroy calls it). Edits the lists under qx__svc_guard: in
// multi-threaded mode a worker may destroy a transport.
void qx__svc_forget(SVCXPRT *xprt);

// Releases the elements left on both lists, not their transports
// (slrpc_quit).
void qx__svc_lists_release(SLRPC *inst);

// qx_svc_reg that, when the registration as a whole fails (rpcbind refused
// it), takes back the registration record it made, so that a failed
// creation or registration leaves none behind.
bool qx__svc_reg_all_or_none(SVCXPRT *xprt, uint32_t prog, uint32_t vers, svc_dispatch_fn dispatch,
                             const struct netconfig *nconf);

// ---- The run loops' wait sets (svc_loops.cc) ----------------------------
//
// Every slsvc_run is a loop with an epoll set of its own. Listeners and
// datagram transports are in every loop's set; each connection is in the
// set of the one loop it belongs to. The sets follow xprt_register and
// xprt_unregister, and the loops take in direct edits of svc_fdset at the
// start of each pass. In multi-threaded mode a connection is armed once
// (EPOLLONESHOT) and whoever serves it holds it through its slot word until
// it is armed again, so no two threads ever serve one connection at once.

struct qx__svc_core;
struct qx__svc_loop;

// The server core of the instance, which holds the transport table; null
// before the first registration.
qx__svc_core *qx__svc_core_of(const SLRPC *inst);

// Makes the transport table of n entries with the core around it; false
// when memory is short.
bool qx__svc_core_make(SLRPC *inst, int n);

// Releases the core with the table, the loops' sets and their views.
void qx__svc_core_free(SLRPC *inst);

// The registry's part, under qx__svc_guard_all: descriptor d enters the wait
// set with its transport x, or leaves it.
void qx__svc_enter(SLRPC *inst, int d, SVCXPRT *x);
void qx__svc_leave(SLRPC *inst, int d);

// Wakes every running loop so that it looks at svc_fdset again.
void qx__svc_wake_loops(SLRPC *inst);

// Multi-threaded mode: takes the connection of d for serving (its loop,
// a wait hook or a sweep): 1 when taken, 0 when another thread holds it,
// -1 when d is no connection of the loops' sets.
int qx__svc_claim(SLRPC *inst, int d);
// The claimed connection goes to its request's routine (prog_dispatch).
void qx__svc_hold(SVCXPRT *xprt);
// Gives a claimed or held connection back to its loop and arms it again.
void qx__svc_release_conn(SVCXPRT *xprt);

// The loop of one slsvc_run; null when none can be made.
qx__svc_loop *qx__svc_loop_start(SLRPC *inst);
void qx__svc_loop_end(SLRPC *inst, qx__svc_loop *loop);
// Runs the loop: each pass takes in changes, waits and serves what is
// ready; returns when nothing is left to wait on.
void qx__svc_loop_run(SLRPC *inst, qx__svc_loop *loop);

// Serves the connection of d that the caller has claimed, in
// multi-threaded mode; also used by slsvc_getreq_common.
void qx__svc_serve_claimed(SLRPC *inst, int d, SVCXPRT *x);
// Serves one transport, single-threaded rules (slsvc_getreq_common).
void qx__svc_serve(SLRPC *inst, int d, SVCXPRT *x);

// Datagram transports: a loop's own view of a shared transport, with its
// own buffer, sender and stream, sharing the transport's names, local
// address and reply cache (svc_dg.cc); null when memory is short.
SVCXPRT *qx__svc_dg_view(SVCXPRT *parent);
// Takes in what may have changed on the transport since (its cache, flags).
void qx__svc_dg_view_sync(SVCXPRT *view, const SVCXPRT *parent);
void qx__svc_dg_view_free(SVCXPRT *view);

// Multi-threaded mode, the dispatch of a datagram transport's request: the
// handle the request is served through (xp_dup). A loop's view lends the
// request its own buffer (*lent set), which the dispatch then settles once
// the routine has returned: a request still with a worker keeps the buffer
// and the view goes on with a spare. Null when memory is short.
SVCXPRT *qx__svc_dg_lend(struct svc_req *req, SVCXPRT *xprt, bool *lent);
void qx__svc_dg_settle(SVCXPRT *xprt, SVCXPRT *copy);

// The handle registered on d, read without the lock.
inline SVCXPRT *qx__svc_handle(const SLRPC *inst, int d) {
    SVCXPRT **t = inst->xports;
    if (t == nullptr || !qx__svc_table_index(inst, d)) return nullptr;
    return __atomic_load_n(&t[d], __ATOMIC_ACQUIRE);
}

// svc_fdset's bits are set and cleared atomically: running loops read them.
inline void qx__svc_bit_set(SLRPC *inst, int d) {
    __atomic_fetch_or(&inst->svc_fdset.fds_bits[d / 32], uint32_t{1} << (d % 32), __ATOMIC_RELAXED);
}
inline void qx__svc_bit_clr(SLRPC *inst, int d) {
    __atomic_fetch_and(&inst->svc_fdset.fds_bits[d / 32], ~(uint32_t{1} << (d % 32)),
                       __ATOMIC_RELAXED);
}
inline bool qx__svc_bit(const SLRPC *inst, int d) {
    return (__atomic_load_n(&inst->svc_fdset.fds_bits[d / 32], __ATOMIC_RELAXED) >> (d % 32) & 1) !=
           0;
}

// prog_dispatch for arguments that are not null; true when a routine of
// multi-threaded mode took the request (it ends with slsvc_done).
bool qx__svc_dispatch(SLRPC *inst, SVCXPRT *xprt, struct rpc_msg *msg, struct svc_req *req);
// The same for a caller that needs no result.
void qx__svc_dispatch_call(SLRPC *inst, SVCXPRT *xprt, struct rpc_msg *msg, struct svc_req *req);

// ---- The runtime's own connections, served straight (svc_vc.cc) --------

// The connection's operations table (svc_vc_ops), and whether a transport
// is one of the runtime's own connections.
extern const xp_ops qx__svc_vc_table;
inline bool qx__svc_is_vc(const SVCXPRT *xprt) { return xprt->xp_ops == &qx__svc_vc_table; }

// Single-threaded mode: serves the runtime's own connection x on d as
// qx__svc_serve does, without the operations table: receive, dispatch and
// the status of each call, and the calls already buffered after it.
void qx__svc_vc_serve(SLRPC *inst, int d, SVCXPRT *x);

// qx_svc_sendreply on the runtime's own connection with a verifier without
// body: the reply's fixed part and results encoded straight into the
// stream, then its record ended and sent.
bool_t qx__svc_vc_success(SVCXPRT *xprt, xdrproc_t xres, void *res);

// qx_svc_sendreply the general way: the message built and sent with the
// transport's xp_reply (svc_reply.cc).
bool_t qx__svc_reply_success(SVCXPRT *xprt, xdrproc_t xres, void *res);

// ---- The runtime's own datagram transports, served straight (svc_dg.cc)

extern const xp_ops qx__svc_dg_table;
inline bool qx__svc_is_dg(const SVCXPRT *xprt) { return xprt->xp_ops == &qx__svc_dg_table; }

// Single-threaded mode: serves one datagram of the runtime's own datagram
// transport as qx__svc_serve does, without the operations table.
void qx__svc_dg_serve(SLRPC *inst, SVCXPRT *x);

// qx_svc_sendreply on the runtime's own datagram transport (or a copy of
// one) with a verifier without body: the reply's fixed part and results
// encoded straight into its buffer, then sent (and cached when the cache
// is on).
bool_t qx__svc_dg_success(SVCXPRT *xprt, xdrproc_t xres, void *res);
