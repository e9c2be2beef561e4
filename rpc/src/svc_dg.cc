// The datagram server transport: one call per datagram, decoded from a
// memory stream over exactly the bytes that arrived, and one reply datagram
// to its sender.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "svc_dg_internal.h"
#include "tli_internal.h"
#include "xdr_internal.h"

// The buffers a view goes on with when a request keeps the one it was
// received in, and that such requests give back at their done. The view
// and each request that keeps a buffer hold a reference; a buffer given
// back after the view has gone, or beyond the most it keeps, is released.
struct dg_spares {
    static constexpr int most = 8;
    int32_t refs;  // atomic
    int32_t count; // buffers held: changed under the lock, read atomically
    bool open;     // the view is there (the lock)
    pthread_mutex_t lock;
    char *bufs[most];
};

namespace {

constexpr int min_call = 16; // xid, direction, RPC version, program

char *buffer_of(SVCXPRT *xprt) { return static_cast<char *>(xprt->xp_p1); }

// Endpoint calls of a transport and the t_errno they leave are shared with
// the threads that answer through copies in multi-threaded mode.
using Locked = qx__svc_guard;

// Holds lock (none: nothing) for its scope.
class Held {
  public:
    explicit Held(pthread_mutex_t *m) : m_(m) {
        if (m_ != nullptr) pthread_mutex_lock(m_);
    }
    ~Held() {
        if (m_ != nullptr) pthread_mutex_unlock(m_);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

  private:
    pthread_mutex_t *m_;
};

// The outcome of one receive attempt.
enum class Got { datagram, retry, nothing, failed };

// One receive through the endpoint layer, under lock (the instance's lock
// in multi-threaded mode, else none); inline in the single-threaded path.
[[gnu::always_inline]] inline Got receive_once(SLRPC *inst, pthread_mutex_t *lock, int fd,
                                               t_unitdata *ud, int *flags) {
    Held held(lock);
    ud->addr.len = ud->opt.len = ud->udata.len = 0;
    *flags = 0;
    if (qx__tli_rcvudata(inst, fd, ud, flags) == 0) return Got::datagram;
    int terr = *slt_errno(inst);
    if (terr == TLOOK) {
        int ev = slt_look(inst, fd);
        if (ev > 0 && (ev & T_UDERR) != 0) slt_rcvuderr(inst, fd, nullptr);
        if (ev > 0 && (ev & T_DATA) != 0) return Got::retry;
        return Got::nothing;
    }
    if (terr == TSYSERR && errno == EINTR) return Got::retry;
    return Got::failed;
}

// Multi-threaded mode: the loops receive from a shared datagram socket and
// answer on it straight, without the instance's lock, each into and from a
// buffer and an address of its own, as slt_rcvudata and slt_sndudata do;
// the endpoint's slot is only read (its socket stays while the transport is
// registered). A failure of the system call is reported as the endpoint
// layer reports it (t_errno TSYSERR, errno), under the lock; what the
// endpoint layer would refuse before any system call is left to it. The
// mark of use (connected) that the endpoint layer sets on every datagram is
// set once, under the lock.

// Marks the endpoint's slot in use once for the transport of su.
void mark_slot(SLRPC *inst, pthread_mutex_t *lock, svc_dg_data *su, int fd) {
    if (__atomic_load_n(&su->slot_marked, __ATOMIC_RELAXED) != 0) return;
    Held held(lock);
    if (tli_slot *s = qx__tli_live_slot(inst, fd)) s->connected = 1;
    __atomic_store_n(&su->slot_marked, 1, __ATOMIC_RELAXED);
}

// The failure of a system call on the endpoint, with errno err: -1.
int failed_straight(SLRPC *inst, pthread_mutex_t *lock, int err) {
    Held held(lock);
    return qx__tli_fail(inst, TSYSERR, err);
}

// One receive straight from the socket (receive_once when the endpoint
// layer must make it).
[[gnu::noinline]] Got receive_straight(SLRPC *inst, pthread_mutex_t *lock, svc_dg_data *su, int fd,
                                       t_unitdata *ud, int *flags) {
    const tli_slot *s = qx__tli_live_slot(inst, fd);
    // An IPv6 sender's address that the buffer cannot hold is refused by
    // the endpoint layer.
    if (s == nullptr || (ud->addr.buf != nullptr && ud->addr.maxlen < s->info.addr &&
                         s->info.addr > int32_t(sizeof(sockaddr_in))))
        return receive_once(inst, lock, fd, ud, flags);
    ud->addr.len = ud->opt.len = ud->udata.len = 0;
    *flags = 0;
    socklen_t alen = ud->addr.buf != nullptr ? static_cast<socklen_t>(ud->addr.maxlen) : 0;
    ssize_t n;
    do {
        n = recvfrom(s->sock, ud->udata.buf, static_cast<size_t>(ud->udata.maxlen), MSG_TRUNC,
                     reinterpret_cast<sockaddr *>(ud->addr.buf), ud->addr.buf ? &alen : nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        failed_straight(inst, lock, errno);
        return Got::failed;
    }
    ud->addr.len = static_cast<int32_t>(alen < static_cast<socklen_t>(ud->addr.maxlen)
                                            ? alen
                                            : static_cast<socklen_t>(ud->addr.maxlen));
    if (n > ud->udata.maxlen) {
        ud->udata.len = ud->udata.maxlen;
        *flags = T_MORE;
    } else {
        ud->udata.len = static_cast<int32_t>(n);
    }
    mark_slot(inst, lock, su, fd);
    return Got::datagram;
}

void log_send_failure(SLRPC *inst, int err) {
    slrpc_syslog(inst, qx__log_err, "svc_dg_reply: t_sndudata error t_errno=%d errno=%d\n",
                 *slt_errno(inst), err);
}

// Sends one datagram of the transport straight, as slt_sndudata does (or
// through it under the lock when the endpoint layer must): the bytes sent,
// or -1 with t_errno set. A failure is logged as a reply's when log is set,
// under the lock.
[[gnu::noinline]] int send_straight(SLRPC *inst, pthread_mutex_t *lock, svc_dg_data *su, int fd,
                                    const t_unitdata *out, bool log) {
    int n = -1;
    const tli_slot *s = qx__tli_live_slot(inst, fd);
    if (s != nullptr && out->addr.buf != nullptr && out->udata.len >= 0 &&
        (out->udata.buf != nullptr || out->udata.len == 0)) {
        const ssize_t sent = sendto(s->sock, out->udata.buf, static_cast<size_t>(out->udata.len),
                                    MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(out->addr.buf),
                                    static_cast<socklen_t>(out->addr.len));
        if (sent >= 0) {
            mark_slot(inst, lock, su, fd);
            return static_cast<int>(sent);
        }
        const int err = errno;
        Held held(lock);
        n = qx__tli_fail(inst, TSYSERR, err);
        if (log) log_send_failure(inst, err);
        return n;
    }
    Held held(lock);
    n = qx__tli_sndudata(inst, fd, out);
    if (n < 0 && log) log_send_failure(inst, errno);
    return n;
}

// ---- The spare buffers of a run loop's view

dg_spares *spares_make() {
    auto *sp = static_cast<dg_spares *>(qx__calloc(1, sizeof(dg_spares)));
    if (sp == nullptr) return nullptr;
    pthread_mutex_init(&sp->lock, nullptr);
    sp->refs = 1;
    sp->open = true;
    return sp;
}

void spares_drop(dg_spares *sp) {
    if (__atomic_sub_fetch(&sp->refs, 1, __ATOMIC_ACQ_REL) != 0) return;
    pthread_mutex_destroy(&sp->lock);
    qx__free(sp);
}

[[gnu::noinline]] void spares_give(dg_spares *sp, char *buf) {
    {
        Held held(&sp->lock);
        if (sp->open && sp->count < dg_spares::most) {
            sp->bufs[sp->count] = buf;
            __atomic_fetch_add(&sp->count, 1, __ATOMIC_RELAXED);
            return;
        }
    }
    qx__free(buf);
}

[[gnu::noinline]] char *spares_take(dg_spares *sp) {
    Held held(&sp->lock);
    if (sp->count == 0) return nullptr;
    return sp->bufs[__atomic_sub_fetch(&sp->count, 1, __ATOMIC_RELAXED)];
}

// The view goes: its spares with it, and every buffer given back later.
void spares_close(dg_spares *sp) {
    if (sp == nullptr) return;
    {
        Held held(&sp->lock);
        sp->open = false;
        for (int i = 0; i < sp->count; ++i)
            qx__free(sp->bufs[i]);
        __atomic_store_n(&sp->count, 0, __ATOMIC_RELAXED);
    }
    spares_drop(sp);
}

void release(SVCXPRT *xprt) {
    svc_dg_data *su = qx__svc_dg_data(xprt);
    if (su != nullptr) qx__svc_dg_cache_free(su->su_cache);
    qx__free(su);
    qx__free(xprt->xp_p1);
    qx__svc_free_handle(xprt);
}

// A request copy of multi-threaded mode: handle and data in one block,
// followed by the texts and addresses the copy owns and, for a whole copy,
// by its buffer.
struct dg_copy {
    SVCXPRT xprt;
    svc_dg_data data;
    int32_t state; // what the copy's buffer is, below (read and set atomically)
};

// A whole copy owns the buffer in its block. A lent one uses its view's
// buffer while the view's thread is in the dispatch; if the request ends
// there, the view goes on with the buffer (done_lent), else the request
// keeps it until its done and gives it back to the view's spares (kept).
constexpr int32_t copy_whole = 0;
constexpr int32_t copy_lent = 1;
constexpr int32_t copy_done_lent = 2;
constexpr int32_t copy_kept = 3;

// Each part of a copy starts aligned, as the records kept there need.
constexpr size_t copy_align = alignof(dg_copy);
constexpr size_t aligned(size_t n) { return (n + copy_align - 1) & ~(copy_align - 1); }

// Copies n bytes to *at and moves *at past them; returns where they went.
char *take(char **at, const void *from, size_t n) {
    char *to = *at;
    if (n != 0) std::memcpy(to, from, n);
    *at += aligned(n);
    return to;
}

// svc_dg_recv, straight from the socket under lock's rules in
// multi-threaded mode or through the endpoint layer: one body, compiled
// apart for each mode, so that the single-threaded receive keeps its
// record in registers.
template <bool straight> bool_t receive_call(SVCXPRT *xprt, rpc_msg *msg, pthread_mutex_t *lock) {
    SLRPC *inst = xprt->xp_inst;
    svc_dg_data *su = qx__svc_dg_data(xprt);
    // A view left without a buffer when memory ran short gets one first.
    if (straight && xprt->xp_p1 == nullptr && (xprt->xp_p1 = qx__malloc(su->su_iosz)) == nullptr)
        return 0;
    t_unitdata ud{};
    ud.addr.buf = xprt->xp_rtaddr.buf;
    ud.addr.maxlen = xprt->xp_rtaddr.maxlen;
    ud.opt.buf = su->opts;
    ud.opt.maxlen = sizeof su->opts;
    ud.udata.buf = buffer_of(xprt);
    ud.udata.maxlen = static_cast<int32_t>(su->su_iosz);
    int flags = 0;
    for (;;) {
        Got got = straight ? receive_straight(inst, lock, su, xprt->xp_fd, &ud, &flags)
                           : receive_once(inst, nullptr, xprt->xp_fd, &ud, &flags);
        if (got == Got::retry) continue;
        if (got == Got::failed) return 0;
        if (got == Got::nothing) ud.udata.len = 0;
        break;
    }
    if ((flags & T_MORE) != 0 || ud.udata.len < min_call) return 0;
    su->optbuf = ud.opt;
    xprt->xp_rtaddr.len = ud.addr.len;

    // Only the bytes of this datagram are decoded: the stream ends where it
    // ends, whatever an earlier datagram left behind in the buffer.
    XDR *x = &su->su_xdrs;
    qx__xdrmem_reset(x, buffer_of(xprt), static_cast<uint32_t>(ud.udata.len), XDR_DECODE);
    const char *head = qx__xdrmem_take(x, qx__call_head_size);
    if (!(head != nullptr ? qx__call_from(x, msg, head) : xdr_callmsg(x, msg))) return 0;
    su->su_xid = msg->rm_xid;

    char *reply = nullptr;
    uint32_t replylen = 0;
    if (su->su_cache != nullptr && cache_get(xprt, msg, &reply, &replylen)) {
        t_unitdata out{};
        out.addr = xprt->xp_rtaddr;
        out.udata.buf = reply;
        out.udata.len = static_cast<int32_t>(replylen);
        if (straight) {
            send_straight(inst, lock, su, xprt->xp_fd, &out, false);
        } else {
            qx__tli_sndudata(inst, xprt->xp_fd, &out);
        }
        return 0;
    }
    return 1;
}

// Sends the reply of n bytes encoded in the transport's buffer to the
// sender of the call, and keeps it in the reply cache when that is on.
bool_t send_reply(SVCXPRT *xprt, svc_dg_data *su, uint32_t n) {
    SLRPC *inst = xprt->xp_inst;
    t_unitdata out{};
    out.addr = xprt->xp_rtaddr;
    out.udata.buf = buffer_of(xprt);
    out.udata.len = static_cast<int32_t>(n);
    if (pthread_mutex_t *lock = qx__svc_guard_lock(inst)) {
        if (send_straight(inst, lock, su, xprt->xp_fd, &out, true) < 0) return 0;
    } else if (qx__tli_sndudata(inst, xprt->xp_fd, &out) < 0) {
        log_send_failure(inst, errno);
        return 0;
    }
    if (su->su_cache != nullptr) cache_set(xprt, n);
    return 1;
}

// The bytes a memory stream has written.
uint32_t written(const XDR *x) { return static_cast<uint32_t>(x->x_private - x->x_base); }

[[gnu::noinline]] bool_t receive_straight_call(SVCXPRT *xprt, rpc_msg *msg, pthread_mutex_t *lock) {
    return receive_call<true>(xprt, msg, lock);
}

} // namespace

extern const xp_ops qx__svc_dg_table = {svc_dg_recv,  svc_dg_stat,     svc_dg_getargs,
                                        svc_dg_reply, svc_dg_freeargs, svc_dg_destroy,
                                        svc_dg_dup,   svc_dg_done};

void qx__svc_dg_serve(SLRPC *inst, SVCXPRT *xprt) {
    char area[qx__svc_call_area];
    rpc_msg msg;
    svc_req req;
    // The receive and the dispatch set every other field.
    msg.rm_call.cb_cred.oa_base = area;
    msg.rm_call.cb_verf.oa_base = area + MAX_AUTH_BYTES;
    req.rq_clntcred = area + 2 * MAX_AUTH_BYTES;
    if (receive_call<false>(xprt, &msg, nullptr)) qx__svc_dispatch_call(inst, xprt, &msg, &req);
    // A datagram transport is never dead and serves one datagram per
    // event (its status is always XPRT_IDLE): nothing more to ask.
}

bool_t qx__svc_dg_success(SVCXPRT *xprt, xdrproc_t xres, void *res) {
    svc_dg_data *su = qx__svc_dg_data(xprt);
    XDR *x = &su->su_xdrs;
    qx__xdrmem_reset(x, buffer_of(xprt), su->su_iosz, XDR_ENCODE);
    char *p = qx__xdrmem_take(x, qx__success_head_size);
    if (p == nullptr) return qx__svc_reply_success(xprt, xres, res);
    qx__put_success_head(p, su->su_xid, xprt->xp_verf.oa_flavor);
    if (!qx__results(x, xres, res)) return 0;
    return send_reply(xprt, su, written(x));
}

SVCXPRT *qx__svc_dg_view(SVCXPRT *parent) {
    svc_dg_data *su = qx__svc_dg_data(parent);
    const int32_t amax = parent->xp_rtaddr.maxlen > 0 ? parent->xp_rtaddr.maxlen : 0;
    // Handle and data in one block; the buffer apart, as the reply cache
    // swaps it for one of its own.
    auto *block = static_cast<dg_copy *>(qx__malloc(sizeof(dg_copy)));
    char *buf = static_cast<char *>(qx__malloc(su->su_iosz));
    char *abuf = amax > 0 ? static_cast<char *>(qx__calloc(1, static_cast<size_t>(amax))) : nullptr;
    if (block == nullptr || buf == nullptr || (amax > 0 && abuf == nullptr)) {
        qx__free(block);
        qx__free(buf);
        qx__free(abuf);
        return nullptr;
    }
    SVCXPRT *v = &block->xprt;
    std::memcpy(v, parent, sizeof *v);
    std::memcpy(&block->data, su, sizeof block->data);
    block->data.optbuf = netbuf{};
    block->data.optbuf.buf = block->data.opts;
    block->data.spares = spares_make(); // without, its requests are whole copies
    block->state = copy_whole;
    slxdrmem_create(parent->xp_inst, &block->data.su_xdrs, buf, su->su_iosz, XDR_DECODE);
    v->xp_p1 = buf;
    v->xp_p2 = &block->data;
    v->xp_verf.oa_base = block->data.su_verfbody;
    v->xp_rtaddr.buf = abuf;
    v->xp_rtaddr.len = 0;
    v->xp_rtaddr.maxlen = amax;
    return v;
}

void qx__svc_dg_view_sync(SVCXPRT *v, const SVCXPRT *parent) {
    // What a registration or svc_dg_enablecache may have changed.
    qx__svc_dg_data(v)->su_cache = __atomic_load_n(
        &static_cast<const svc_dg_data *>(parent->xp_p2)->su_cache, __ATOMIC_ACQUIRE);
    v->xp_p3 = parent->xp_p3;
    v->xp_netid = parent->xp_netid;
    v->xp_tp = parent->xp_tp;
    v->xp_ltaddr = parent->xp_ltaddr;
}

void qx__svc_dg_view_free(SVCXPRT *v) {
    spares_close(qx__svc_dg_data(v)->spares);
    qx__free(v->xp_p1);
    qx__free(v->xp_rtaddr.buf);
    // The handle is the first member of its block.
    qx__free(v);
}

namespace {

// A request's copy of xprt in one block with room for a buffer of bufsize
// bytes (*buf): the copy owns its sender's address and the transport's
// names and local address, so that it stays whole until its done, also
// when the transport goes first. Its buffer and stream are the caller's to
// set. Null when memory is short.
dg_copy *copy_of(SVCXPRT *xprt, size_t bufsize, char **buf) {
    svc_dg_data *su = qx__svc_dg_data(xprt);
    const size_t alen = xprt->xp_rtaddr.len > 0 ? static_cast<size_t>(xprt->xp_rtaddr.len) : 0;
    const size_t llen = xprt->xp_ltaddr.buf != nullptr && xprt->xp_ltaddr.len > 0
                            ? static_cast<size_t>(xprt->xp_ltaddr.len)
                            : 0;
    const size_t nlen = xprt->xp_netid != nullptr ? std::strlen(xprt->xp_netid) + 1 : 0;
    const size_t tlen = xprt->xp_tp != nullptr ? std::strlen(xprt->xp_tp) + 1 : 0;
    size_t size = sizeof(dg_copy);
    for (size_t part : {bufsize, alen, llen, nlen, tlen}) {
        if (part > SIZE_MAX - size - copy_align) return nullptr;
        size += aligned(part);
    }
    auto *block = static_cast<dg_copy *>(qx__malloc(size));
    if (block == nullptr) return nullptr;
    SVCXPRT *copy = &block->xprt;
    svc_dg_data *csu = &block->data;
    *buf = reinterpret_cast<char *>(block + 1);
    char *rest = *buf + aligned(bufsize);
    std::memcpy(copy, xprt, sizeof *copy);
    std::memcpy(csu, su, sizeof *csu);
    copy->xp_rtaddr.buf = take(&rest, xprt->xp_rtaddr.buf, alen);
    copy->xp_rtaddr.maxlen = copy->xp_rtaddr.len = static_cast<int32_t>(alen);
    copy->xp_ltaddr.buf = llen != 0 ? take(&rest, xprt->xp_ltaddr.buf, llen) : nullptr;
    copy->xp_ltaddr.maxlen = copy->xp_ltaddr.len = static_cast<int32_t>(llen);
    copy->xp_netid = nlen != 0 ? take(&rest, xprt->xp_netid, nlen) : nullptr;
    copy->xp_tp = tlen != 0 ? take(&rest, xprt->xp_tp, tlen) : nullptr;
    csu->su_cache = nullptr;
    csu->spares = nullptr;
    csu->optbuf.buf = csu->opts;
    copy->xp_p2 = csu;
    copy->xp_verf.oa_base = csu->su_verfbody;
    return block;
}

} // namespace

SVCXPRT *qx__svc_dg_lend(svc_req *req, SVCXPRT *xprt, bool *lent) {
    *lent = false;
    svc_dg_data *su = qx__svc_dg_data(xprt);
    dg_spares *sp = su->spares;
    // The view needs a buffer to go on with should the request keep this
    // one: a spare it holds now is there at the settling, as only the
    // view's thread takes them.
    if (sp != nullptr && __atomic_load_n(&sp->count, __ATOMIC_RELAXED) == 0) {
        if (char *spare = static_cast<char *>(qx__malloc(su->su_iosz))) {
            spares_give(sp, spare);
        } else {
            sp = nullptr;
        }
    }
    if (sp == nullptr) return svc_dg_dup(req, xprt);
    char *none = nullptr;
    dg_copy *block = copy_of(xprt, 0, &none);
    if (block == nullptr) return nullptr;
    // Buffer and stream are the view's, where they stand.
    block->data.spares = sp;
    block->state = copy_lent;
    SVCXPRT *copy = &block->xprt;
    if (req != nullptr) req->rq_xprt = copy;
    *lent = true;
    return copy;
}

void qx__svc_dg_settle(SVCXPRT *xprt, SVCXPRT *copy) {
    auto *block = reinterpret_cast<dg_copy *>(copy);
    dg_spares *sp = block->data.spares;
    __atomic_add_fetch(&sp->refs, 1, __ATOMIC_ACQ_REL); // the request's, should it keep the buffer
    int32_t state = copy_lent;
    if (!__atomic_compare_exchange_n(&block->state, &state, copy_kept, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)) {
        // Done already: the view goes on with its buffer.
        spares_drop(sp);
        qx__free(block);
        return;
    }
    // The request keeps the buffer until its done; the view takes a spare
    // (null only if memory runs short: the next receive makes one).
    xprt->xp_p1 = spares_take(sp);
}

extern "C" {

QX_API SVCXPRT *slsvc_dg_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize) {
    if (inst == nullptr) return nullptr;
    t_info info{};
    if (slt_getinfo(inst, fd, &info) == -1) {
        slrpc_syslog(inst, qx__log_err, "svc_dg_create: %s", "could not get transport information");
        return nullptr;
    }
    uint32_t send = 0;
    uint32_t recv = 0;
    if (!qx__svc_sizes(sendsize, recvsize, info.tsdu, &send, &recv)) {
        slrpc_syslog(inst, qx__log_err, "svc_dg_create: %s",
                     " transport does not support data transfer");
        return nullptr;
    }
    auto *xprt = static_cast<SVCXPRT *>(qx__calloc(1, sizeof(SVCXPRT)));
    auto *su = static_cast<svc_dg_data *>(qx__calloc(1, sizeof(svc_dg_data)));
    uint32_t iosz = RNDUP(send > recv ? send : recv);
    char *buf = static_cast<char *>(qx__malloc(iosz));
    // The transport keeps its own buffer for the senders' addresses, so that
    // it can answer also when it was made without the server-creation layer.
    unsigned int asize = __rpc_get_a_size(info.addr);
    char *abuf = asize != 0 ? static_cast<char *>(qx__calloc(1, asize)) : nullptr;
    if (xprt == nullptr || su == nullptr || buf == nullptr || (asize != 0 && abuf == nullptr)) {
        slrpc_syslog(inst, qx__log_err, "svc_dg_create: %s", "out of memory");
        qx__free(xprt);
        qx__free(su);
        qx__free(buf);
        qx__free(abuf);
        return nullptr;
    }
    su->su_iosz = iosz;
    slxdrmem_create(inst, &su->su_xdrs, buf, iosz, XDR_DECODE);
    xprt->xp_fd = fd;
    xprt->xp_p1 = buf;
    xprt->xp_p2 = su;
    xprt->xp_verf.oa_base = su->su_verfbody;
    xprt->xp_ops = &qx__svc_dg_table;
    xprt->xp_inst = inst;
    xprt->xp_rtaddr.buf = abuf;
    xprt->xp_rtaddr.maxlen = static_cast<int32_t>(asize);
    xprt_register(xprt);
    return xprt;
}

QX_API bool_t svc_dg_recv(SVCXPRT *xprt, struct rpc_msg *msg) {
    if (pthread_mutex_t *lock = qx__svc_guard_lock(xprt->xp_inst))
        return receive_straight_call(xprt, msg, lock);
    return receive_call<false>(xprt, msg, nullptr);
}

QX_API enum xprt_stat svc_dg_stat(SVCXPRT *) { return XPRT_IDLE; }

QX_API bool_t svc_dg_getargs(SVCXPRT *xprt, xdrproc_t xargs, void *argsp) {
    if (xargs == nullptr) return 0;
    return xargs(&qx__svc_dg_data(xprt)->su_xdrs, argsp);
}

QX_API bool_t svc_dg_freeargs(SVCXPRT *xprt, xdrproc_t xargs, void *argsp) {
    if (xargs == nullptr) return 0;
    XDR *x = &qx__svc_dg_data(xprt)->su_xdrs;
    x->x_op = XDR_FREE;
    return xargs(x, argsp);
}

QX_API bool_t svc_dg_reply(SVCXPRT *xprt, struct rpc_msg *msg) {
    svc_dg_data *su = qx__svc_dg_data(xprt);
    XDR *x = &su->su_xdrs;
    qx__xdrmem_reset(x, buffer_of(xprt), su->su_iosz, XDR_ENCODE);
    msg->rm_xid = su->su_xid;
    if (!xdr_replymsg(x, msg)) return 0;
    return send_reply(xprt, su, written(x));
}

QX_API void svc_dg_destroy(SVCXPRT *xprt) {
    if (xprt == nullptr) return;
    xprt_unregister(xprt);
    qx__svc_forget(xprt);
    {
        Locked lock(xprt->xp_inst);
        slt_close(xprt->xp_inst, xprt->xp_fd);
    }
    XDR_DESTROY(&qx__svc_dg_data(xprt)->su_xdrs);
    release(xprt);
}

QX_API SVCXPRT *svc_dg_dup(struct svc_req *req, SVCXPRT *xprt) {
    svc_dg_data *su = qx__svc_dg_data(xprt);
    char *cbuf = nullptr;
    dg_copy *block = copy_of(xprt, su->su_iosz, &cbuf);
    if (block == nullptr) return nullptr;
    SVCXPRT *copy = &block->xprt;
    svc_dg_data *csu = &block->data;
    // The stream covers the request's bytes only: they are all the copy
    // needs (its reply is encoded over them).
    uint32_t pos = XDR_GETPOS(&su->su_xdrs);
    uint32_t left = su->su_xdrs.x_handy > 0 ? static_cast<uint32_t>(su->su_xdrs.x_handy) : 0;
    const uint32_t used =
        pos <= su->su_iosz && left <= su->su_iosz - pos ? pos + left : su->su_iosz;
    std::memcpy(cbuf, buffer_of(xprt), used);
    // The copy's stream stands where the parent's does, over the same bytes.
    slxdrmem_create(xprt->xp_inst, &csu->su_xdrs, cbuf, used, XDR_DECODE);
    XDR_SETPOS(&csu->su_xdrs, pos);
    copy->xp_p1 = cbuf;
    block->state = copy_whole;
    if (req != nullptr) req->rq_xprt = copy;
    return copy;
}

QX_API void svc_dg_done(SVCXPRT *xprt) {
    if (xprt == nullptr) return;
    (void)svc_dg_stat(xprt); // a datagram transport never dies
    // The handle is the first member of its copy's one block.
    auto *block = reinterpret_cast<dg_copy *>(xprt);
    int32_t state = __atomic_load_n(&block->state, __ATOMIC_ACQUIRE);
    // Done while its view's thread is still in the dispatch, which releases
    // the copy and goes on with the buffer.
    if (state == copy_lent &&
        __atomic_compare_exchange_n(&block->state, &state, copy_done_lent, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
        return;
    if (state == copy_kept) {
        dg_spares *sp = block->data.spares;
        spares_give(sp, buffer_of(xprt));
        spares_drop(sp);
    }
    qx__free(block);
}

QX_API const struct xp_ops *svc_dg_ops(void) { return &qx__svc_dg_table; }

} // extern "C"
