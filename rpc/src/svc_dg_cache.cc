// The reply cache of a datagram transport: the last replies by transaction
// id, procedure and sender, replaced first in, first out. A stored reply is
// never copied: the buffer it was encoded in moves into the cache and the
// transport goes on with the buffer of the entry it replaced.
#include <cstring>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "svc_dg_internal.h"

namespace {

constexpr uint32_t chains_per_entry = 4;

uint32_t bucket(const cl_cache *uc, uint32_t xid) { return xid % (chains_per_entry * uc->uc_size); }

// The cache's lock for the scope of a look-up or store, in multi-threaded
// mode only.
class cache_guard {
  public:
    explicit cache_guard(cl_cache *uc)
        : m_(qx__svc_mode() != RPC_SVC_MTMODE_SINGLE ? &uc->uc_lock : nullptr) {
        if (m_ != nullptr) pthread_mutex_lock(m_);
    }
    ~cache_guard() {
        if (m_ != nullptr) pthread_mutex_unlock(m_);
    }
    cache_guard(const cache_guard &) = delete;
    cache_guard &operator=(const cache_guard &) = delete;
    bool locked() const { return m_ != nullptr; }

  private:
    pthread_mutex_t *m_;
};

void free_node(cache_node *e) {
    qx__free(e->cache_addr.buf);
    qx__free(e->cache_reply);
    qx__free(e);
}

} // namespace

void qx__svc_dg_cache_free(cl_cache *uc) {
    if (uc == nullptr) return;
    for (uint32_t i = 0; i < uc->uc_size; ++i)
        if (uc->uc_fifo[i] != nullptr) free_node(uc->uc_fifo[i]);
    qx__free(uc->uc_fifo);
    qx__free(uc->uc_entries);
    pthread_mutex_destroy(&uc->uc_lock);
    qx__free(uc);
}

extern "C" {

QX_API bool_t svc_dg_enablecache(SVCXPRT *xprt, uint32_t size) {
    if (xprt == nullptr) return 0;
    SLRPC *inst = xprt->xp_inst;
    svc_dg_data *su = qx__svc_dg_data(xprt);
    if (su->su_cache != nullptr) {
        slrpc_syslog(inst, qx__log_err, "svc_enablecache: %s %s", "cache already enabled", " ");
        return 0;
    }
    // No slot would be left to store a reply in.
    if (size == 0) {
        slrpc_syslog(inst, qx__log_err, "svc_enablecache: %s %s", "cache size must be positive",
                     " ");
        return 0;
    }
    auto *uc = size <= UINT32_MAX / chains_per_entry
                   ? static_cast<cl_cache *>(qx__calloc(1, sizeof(cl_cache)))
                   : nullptr;
    if (uc == nullptr) {
        slrpc_syslog(inst, qx__log_err, "svc_enablecache: %s %s", "could not allocate cache ", " ");
        return 0;
    }
    uc->uc_size = size;
    uc->uc_entries = static_cast<cache_node **>(
        qx__calloc(static_cast<size_t>(size) * chains_per_entry, sizeof(cache_node *)));
    if (uc->uc_entries == nullptr) {
        slrpc_syslog(inst, qx__log_err, "svc_enablecache: %s %s", "could not allocate cache ",
                     "data");
        qx__free(uc);
        return 0;
    }
    uc->uc_fifo = static_cast<cache_node **>(qx__calloc(size, sizeof(cache_node *)));
    if (uc->uc_fifo == nullptr) {
        slrpc_syslog(inst, qx__log_err, "svc_enablecache: %s %s", "could not allocate cache ",
                     "fifo");
        qx__free(uc->uc_entries);
        qx__free(uc);
        return 0;
    }
    pthread_mutex_init(&uc->uc_lock, nullptr);
    // Published whole: the loops of multi-threaded mode may be running.
    __atomic_store_n(&su->su_cache, uc, __ATOMIC_RELEASE);
    return 1;
}

QX_API bool_t cache_get(SVCXPRT *xprt, struct rpc_msg *msg, char **replyp, uint32_t *replylenp) {
    svc_dg_data *su = qx__svc_dg_data(xprt);
    cl_cache *uc = su->su_cache;
    if (uc == nullptr || msg == nullptr) return 0;
    const call_body &cb = msg->rm_call;
    const netbuf &from = xprt->xp_rtaddr;
    cache_guard guard(uc);
    for (cache_node *e = uc->uc_entries[bucket(uc, su->su_xid)]; e != nullptr; e = e->cache_next) {
        if (e->cache_xid == su->su_xid && e->cache_proc == cb.cb_proc &&
            e->cache_vers == cb.cb_vers && e->cache_prog == cb.cb_prog &&
            e->cache_addr.len == from.len &&
            (from.len <= 0 ||
             std::memcmp(e->cache_addr.buf, from.buf, static_cast<size_t>(from.len)) == 0)) {
            char *reply = e->cache_reply;
            // Shared by several loops, a stored reply may be reused by
            // another loop's store as soon as the lock is let go: it is
            // sent from a copy in this transport's buffer, which holds only
            // the call just decoded.
            if (guard.locked()) {
                reply = static_cast<char *>(xprt->xp_p1);
                std::memcpy(reply, e->cache_reply, e->cache_replylen);
            }
            if (replyp != nullptr) *replyp = reply;
            if (replylenp != nullptr) *replylenp = e->cache_replylen;
            return 1;
        }
    }
    uc->uc_prog = su->miss_prog = cb.cb_prog;
    uc->uc_vers = su->miss_vers = cb.cb_vers;
    uc->uc_proc = su->miss_proc = cb.cb_proc;
    return 0;
}

QX_API void cache_set(SVCXPRT *xprt, uint32_t replylen) {
    svc_dg_data *su = qx__svc_dg_data(xprt);
    cl_cache *uc = su->su_cache;
    if (uc == nullptr) return;
    SLRPC *inst = xprt->xp_inst;
    const netbuf &from = xprt->xp_rtaddr;
    // The sender's address is copied first, so that a shortage changes
    // nothing in the cache.
    size_t alen = from.len > 0 ? static_cast<size_t>(from.len) : 0;
    char *addr = static_cast<char *>(qx__malloc(alen > 0 ? alen : 1));
    if (addr == nullptr) {
        slrpc_syslog(inst, qx__log_err, "cache_set: %s", "could not allocate new rpc buffer");
        return;
    }
    if (alen > 0) std::memcpy(addr, from.buf, alen);

    cache_guard guard(uc);
    cache_node *victim = uc->uc_fifo[uc->uc_nextvictim];
    char *spare = nullptr;
    if (victim != nullptr) {
        cache_node **link = &uc->uc_entries[bucket(uc, victim->cache_xid)];
        while (*link != nullptr && *link != victim)
            link = &(*link)->cache_next;
        if (*link == nullptr) {
            slrpc_syslog(inst, qx__log_err, "cache_set: %s", "victim not found");
            qx__free(addr);
            return;
        }
        *link = victim->cache_next;
        spare = victim->cache_reply;
        qx__free(victim->cache_addr.buf);
    } else {
        victim = static_cast<cache_node *>(qx__calloc(1, sizeof(cache_node)));
        if (victim == nullptr) {
            slrpc_syslog(inst, qx__log_err, "cache_set: %s", "victim alloc failed");
            qx__free(addr);
            return;
        }
        spare = static_cast<char *>(qx__malloc(su->su_iosz));
        if (spare == nullptr) {
            slrpc_syslog(inst, qx__log_err, "cache_set: %s", "could not allocate new rpc buffer");
            qx__free(victim);
            qx__free(addr);
            return;
        }
    }
    victim->cache_replylen = replylen;
    victim->cache_reply = static_cast<char *>(xprt->xp_p1);
    xprt->xp_p1 = spare;
    slxdrmem_create(inst, &su->su_xdrs, spare, su->su_iosz, XDR_ENCODE);
    victim->cache_xid = su->su_xid;
    victim->cache_proc = su->miss_proc;
    victim->cache_vers = su->miss_vers;
    victim->cache_prog = su->miss_prog;
    victim->cache_addr.buf = addr;
    victim->cache_addr.len = from.len;
    victim->cache_addr.maxlen = from.maxlen;
    cache_node **head = &uc->uc_entries[bucket(uc, victim->cache_xid)];
    victim->cache_next = *head;
    *head = victim;
    uc->uc_fifo[uc->uc_nextvictim] = victim;
    uc->uc_nextvictim = (uc->uc_nextvictim + 1) % uc->uc_size;
}

} // extern "C"
