// The datagram transport's private data and its reply cache, shared by the
// transport (svc_dg.cc) and the cache (svc_dg_cache.cc) only.
#pragma once

#include <pthread.h>

#include "svc_internal.h"

// Private data of a datagram transport (xp_p2); its buffer is xp_p1.
struct svc_dg_data {
    struct netbuf optbuf;
    char opts[128];
    uint32_t su_iosz;
    uint32_t su_xid;
    XDR su_xdrs;
    char su_verfbody[MAX_AUTH_BYTES];
    struct cl_cache *su_cache;
    // Program, version and procedure of this transport's last call that
    // missed the cache: what its reply is stored under. The run loops of
    // multi-threaded mode each receive through a view of their own, so the
    // cache's own record of them may be another loop's.
    uint32_t miss_prog, miss_vers, miss_proc;
    // Multi-threaded mode: set (under the instance's lock) once this
    // transport, view or copy has marked the endpoint's slot in use as the
    // endpoint layer does on every datagram; read and written atomically.
    int32_t slot_marked;
    // A run loop's view only (else null): the buffers it hands on to the
    // requests it lends its own buffer to, and gets back from them
    // (svc_dg.cc).
    struct dg_spares *spares;
};

struct cache_node {
    uint32_t cache_xid;
    uint32_t cache_proc;
    uint32_t cache_vers;
    uint32_t cache_prog;
    struct netbuf cache_addr;
    char *cache_reply;
    uint32_t cache_replylen;
    cache_node *cache_next;
};

struct cl_cache {
    uint32_t uc_size;
    cache_node **uc_entries; // 4 * uc_size chain heads
    cache_node **uc_fifo;    // uc_size entries in order of storing
    uint32_t uc_nextvictim;
    uint32_t uc_prog;
    uint32_t uc_vers;
    uint32_t uc_proc;
    // Held around each look-up and store in multi-threaded mode, where the
    // run loops share the cache.
    pthread_mutex_t uc_lock;
};

// Releases a cache with all its entries (null is ignored).
void qx__svc_dg_cache_free(cl_cache *cache);

// The private data of a datagram transport.
inline svc_dg_data *qx__svc_dg_data(SVCXPRT *xprt) {
    return static_cast<svc_dg_data *>(xprt->xp_p2);
}
