// Internal state and helpers of the RPC runtime. Names private to the
// library carry the qx__ prefix; the runtime's own names for its internal
// steps (slrpcb_cleanup, gettlislot, ...) keep those names. None is exported.
#pragma once

#include <pthread.h>

#include "qx/qxrpc.h"

// Process-wide settings, shared by all instances and threads.
extern int32_t qx__fd_setsize_set;      // 1 once rpc_fd_setsize is fixed
extern int32_t qx__is_initialized;      // 1 once QXRPCInit has run
extern int32_t qx__listen_queue_length; // listen backlog; 0 = default 128
// The backlog is process-wide and read by any thread that starts listening.
inline int32_t qx__listen_queue() {
    return __atomic_load_n(&qx__listen_queue_length, __ATOMIC_RELAXED);
}
// The first bind that asks for a queue length sets it.
inline void qx__listen_queue_offer(int32_t qlen) {
    int32_t unset = 0;
    __atomic_compare_exchange_n(&qx__listen_queue_length, &unset, qlen, false, __ATOMIC_RELAXED,
                                __ATOMIC_RELAXED);
}

// The lock of the busy-socket set; it guards that set only. (The locks of
// the instances' server state are in svc_registry.cc, see qx__svc_lock.)
extern pthread_mutex_t svc_ed_fdset_crit_sect;

// Busy sockets (indexed by system socket) of multi-threaded service. Each
// call holds the lock around one bit operation.
bool qx__busy_test(int sock);
void qx__busy_set(int sock);
void qx__busy_clear(int sock);
void qx__busy_clear_all();

// slpoll, holding guard (when not null) while it looks at the endpoint
// table, but not while it waits: the server's run loop and the threads that
// answer its requests share the table.
int qx__slpoll(SLRPC *inst, struct pollfd *entries, int count, int timeout_ms,
               pthread_mutex_t *guard);

// The priority of every message the runtime logs: the system log's error
// priority (LOG_ERR).
constexpr int qx__log_err = 3;

// Writes format to out (when not null) with "%m" replaced by errtext, made
// safe to print; returns the expanded length.
size_t qx__log_expand(const char *format, const char *errtext, char *out);

// Releases the instance's caches (not the record, not the endpoint state).
void slrpcb_cleanup(SLRPC *inst);

// What the marshal operation of the instance's own null authentication
// handle writes (its encoded credential and verifier, *len bytes), or null
// for any other handle: lets a client put them behind its call header
// without the call through the handle.
const char *qx__authnone_bytes(const SLRPC *inst, const AUTH *auth, uint32_t *len);

// There is no message catalogue: returns msg.
const char *qx__dgettext(const char *domain, const char *msg);

// Sockets at or above this number do not fit a descriptor set and are refused.
constexpr int qx__max_sock = QX_FDSET_SIZE;

inline void qx__fd_set(int n, qx_fdset *s) { QX_FD_SET(n, s); }
inline void qx__fd_clr(int n, qx_fdset *s) { QX_FD_CLR(n, s); }
inline bool qx__fd_isset(int n, const qx_fdset *s) { return QX_FD_ISSET(n, s) != 0; }
