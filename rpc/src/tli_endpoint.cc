// Endpoint life: open, bind, listen, accept, connect, describe and close.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "tli_internal.h"

namespace {

constexpr char dev_udp[] = "@udp";
constexpr char dev_tcp[] = "@tcp";
constexpr int addr_size = sizeof(sockaddr_in);
constexpr int default_backlog = 128;

constexpr t_info tcp_info = {addr_size, T_INVALID, T_INFINITE, T_INFINITE,
                             T_INVALID, T_INVALID, T_COTS};
constexpr t_info udp_info = {addr_size, T_INVALID, 10240, 10240, T_INVALID, T_INVALID, T_CLTS};

void close_sock(tli_slot *s) {
    if (s->sock >= 0) close(s->sock);
    s->sock = -1;
}

// Copies a peer or local address into a caller's netbuf, when it has a buffer.
bool put_addr(const sockaddr_in &addr, netbuf *nb) {
    if (nb->buf == nullptr) return true;
    if (nb->maxlen < addr_size) return false;
    std::memcpy(nb->buf, &addr, addr_size);
    nb->len = addr_size;
    return true;
}

// A caller's call record must hold a whole address to learn the peer.
bool call_fits(const t_call *call) {
    return call == nullptr || call->addr.buf == nullptr || call->addr.maxlen >= addr_size;
}

void report_call(const pending_conn *p, t_call *call) {
    if (call == nullptr) return;
    put_addr(p->addr, &call->addr);
    call->addr.len = addr_size;
    call->udata.len = 0;
}

int refresh_tsdu(tli_slot *s) {
    int size = 0;
    socklen_t len = sizeof size;
    if (getsockopt(s->sock, SOL_SOCKET, SO_SNDBUF, &size, &len) == 0) s->info.tsdu = size;
    return 0;
}

// Accepts one connection on a listening socket into a new queue record.
pending_conn *accept_one(SLRPC *inst, tli_slot *s) {
    auto *p = static_cast<pending_conn *>(qx__calloc(1, sizeof(pending_conn)));
    if (p == nullptr) {
        qx__tli_fail(inst, TSYSERR, ENOMEM);
        return nullptr;
    }
    socklen_t len = sizeof p->addr;
    int sock;
    do {
        sock = accept(s->sock, reinterpret_cast<sockaddr *>(&p->addr), &len);
    } while (sock < 0 && errno == EINTR);
    int on = 1;
    if (sock < 0 || !qx__tli_sock_fits(sock) ||
        setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) < 0) {
        int err = errno;
        if (sock >= 0 && sock < qx__max_sock) close(sock);
        qx__free(p);
        qx__tli_fail(inst, TSYSERR, err);
        return nullptr;
    }
    p->sock = sock;
    return p;
}

// Makes and binds the slot's socket. "specific" binds to port (host order)
// by default, without SO_REUSEADDR, and keeps the socket blocking.
int bind_common(SLRPC *inst, int fd, const t_bind *req, t_bind *ret, bool specific, int port) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (ret != nullptr && ret->addr.buf != nullptr && ret->addr.maxlen < addr_size)
        return qx__tli_fail(inst, TBUFOVFLW);
    if (req != nullptr && req->addr.len != 0 && (req->addr.buf == nullptr || req->addr.len < 0))
        return qx__tli_fail(inst, TSYSERR, EINVAL);
    close_sock(s);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (specific) addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t addrlen = sizeof addr;
    const sockaddr *to = reinterpret_cast<const sockaddr *>(&addr);
    if (req != nullptr && req->addr.len != 0) {
        to = reinterpret_cast<const sockaddr *>(req->addr.buf);
        addrlen = static_cast<socklen_t>(req->addr.len);
    }
    if (!specific && req != nullptr && req->qlen != 0) qx__listen_queue_offer(req->qlen);

    int sock = socket(AF_INET, s->info.servtype == T_COTS ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (sock < 0) return qx__tli_fail(inst, TSYSERR);
    if (!qx__tli_sock_fits(sock)) return qx__tli_fail(inst, TSYSERR);
    int on = 1;
    sockaddr_in bound{};
    socklen_t boundlen = sizeof bound;
    // SO_REUSEADDR lets a listener rebind a port whose old connections wait
    // out their close. A datagram socket has no such wait, and the option
    // would let a second endpoint bind a port that is already served.
    bool reuse = !specific && s->info.servtype == T_COTS;
    bool ok = (!reuse || setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0) &&
              qx__tli_apply_options(s, sock) && bind(sock, to, addrlen) == 0 &&
              getsockname(sock, reinterpret_cast<sockaddr *>(&bound), &boundlen) == 0 &&
              (specific || s->info.servtype == T_COTS || ioctl(sock, FIONBIO, &on) == 0);
    if (!ok) {
        int err = errno;
        close(sock);
        return qx__tli_fail(inst, TSYSERR, err);
    }
    s->sock = sock;
    if (ret != nullptr) {
        std::memset(bound.sin_zero, 0, sizeof bound.sin_zero);
        put_addr(bound, &ret->addr);
        ret->addr.len = static_cast<int32_t>(boundlen);
    }
    return 0;
}

// A descriptor held in reserve, so that a listener can still take a
// waiting connection off its queue (and close it) when the process has no
// descriptor left; -1 when there is none. reserve_lock serialises its use.
int reserve_fd = -1;
pthread_once_t reserve_once = PTHREAD_ONCE_INIT;
pthread_mutex_t reserve_lock = PTHREAD_MUTEX_INITIALIZER;

int open_reserve() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

} // namespace

void qx__tli_keep_reserve() {
    pthread_once(&reserve_once, [] { reserve_fd = open_reserve(); });
}

void qx__tli_drop_waiting(SLRPC *inst, int fd) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr || s->pending == nullptr) return;
    pending_conn *p = s->pending;
    s->pending = p->next;
    close(p->sock);
    qx__free(p);
}

bool qx__tli_shed(SLRPC *inst, int fd) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr || s->sock < 0) return false;
    pthread_mutex_lock(&reserve_lock);
    if (reserve_fd >= 0) {
        close(reserve_fd);
        reserve_fd = -1;
    }
    // The listening socket does not block here: a connection reset in the
    // meantime leaves nothing to take.
    const int flags = fcntl(s->sock, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(s->sock, F_SETFL, flags | O_NONBLOCK);
    int sock;
    do {
        sock = accept4(s->sock, nullptr, nullptr, SOCK_CLOEXEC);
    } while (sock < 0 && errno == EINTR);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(s->sock, F_SETFL, flags);
    if (sock >= 0) close(sock);
    reserve_fd = open_reserve();
    pthread_mutex_unlock(&reserve_lock);
    return sock >= 0;
}

extern "C" {

QX_API int slt_open(SLRPC *inst, const char *device, int, struct t_info *info) {
    if (inst == nullptr || inst->tli == nullptr) return qx__tli_fail(inst, TSYSERR, EINVAL);
    int fd = gettlislot(inst->tli);
    if (fd < 0) return qx__tli_fail(inst, TSYSERR, EMFILE);
    const t_info *proto;
    const char *dev;
    if (device != nullptr && std::strcmp(device, dev_udp) == 0) {
        proto = &udp_info;
        dev = dev_udp;
    } else if (device != nullptr && std::strcmp(device, dev_tcp) == 0) {
        proto = &tcp_info;
        dev = dev_tcp;
    } else {
        return qx__tli_fail(inst, TSYSERR, ENOENT);
    }
    tli_slot *s = &inst->tli->slots[fd];
    qx__tli_drop_pending(s);
    *s = tli_slot{};
    s->in_use = 1;
    s->sock = -1;
    s->info = *proto;
    s->device = dev;
    if (info != nullptr) *info = *proto;
    return fd;
}

QX_API int slt_bind(SLRPC *inst, int fd, const struct t_bind *req, struct t_bind *ret) {
    return bind_common(inst, fd, req, ret, false, 0);
}

QX_API int slt_bindspecific(SLRPC *inst, int fd, const struct t_bind *req, struct t_bind *ret,
                            int port) {
    return bind_common(inst, fd, req, ret, true, port);
}

QX_API void slt_checklisten(SLRPC *inst, int fd) {
    if (inst == nullptr || inst->tli == nullptr || fd < 0 || fd >= inst->tli->nslots) return;
    tli_slot *s = &inst->tli->slots[fd];
    if (!s->in_use || s->sock < 0 || s->info.servtype != T_COTS || s->listening || s->connected)
        return;
    int backlog = qx__listen_queue() != 0 ? qx__listen_queue() : default_backlog;
    if (listen(s->sock, backlog) == 0) s->listening = 1;
}

QX_API int slt_listen(SLRPC *inst, int fd, struct t_call *call) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (!call_fits(call)) return qx__tli_fail(inst, TBUFOVFLW);
    if (s->pending == nullptr) {
        pending_conn *p = accept_one(inst, s);
        if (p == nullptr) return -1;
        p->next = s->pending;
        s->pending = p;
    }
    report_call(s->pending, call);
    return 0;
}

QX_API int slt_accept(SLRPC *inst, int fd, int resfd, struct t_call *call) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr || qx__tli_slot(inst, resfd) == nullptr) return -1;
    if (!call_fits(call)) return qx__tli_fail(inst, TBUFOVFLW);
    // With nothing waiting, accept directly into resfd, so that the caller
    // knows where its connection is.
    pending_conn *p = s->pending;
    if (p != nullptr) {
        s->pending = p->next;
    } else if ((p = accept_one(inst, s)) == nullptr) {
        return -1;
    }
    report_call(p, call);
    if (s->info.servtype == T_COTS) refresh_tsdu(s);

    tli_slot *r = &inst->tli->slots[resfd];
    t_info info = s->info;
    close_sock(r);
    qx__tli_drop_pending(r);
    r->in_use = 1;
    r->sock = p->sock;
    r->info = info;
    r->listening = 1;
    r->connected = 1;
    r->device = s->device;
    qx__free(p);
    return 0;
}

QX_API int slt_connect(SLRPC *inst, int fd, const struct t_call *sndcall, struct t_call *rcvcall) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (sndcall == nullptr || sndcall->addr.buf == nullptr || sndcall->addr.len <= 0)
        return qx__tli_fail(inst, TSYSERR, EINVAL);
    int rc;
    do {
        rc = connect(s->sock, reinterpret_cast<const sockaddr *>(sndcall->addr.buf),
                     static_cast<socklen_t>(sndcall->addr.len));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return qx__tli_fail(inst, TSYSERR);
    if (rcvcall != nullptr && rcvcall->addr.buf != nullptr) {
        int n = sndcall->addr.len < rcvcall->addr.maxlen ? sndcall->addr.len : rcvcall->addr.maxlen;
        std::memmove(rcvcall->addr.buf, sndcall->addr.buf, static_cast<size_t>(n));
        rcvcall->addr.len = n;
    }
    s->connected = 1;
    return 0;
}

QX_API int slt_getinfo(SLRPC *inst, int fd, struct t_info *info) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (info == nullptr) return qx__tli_fail(inst, TSYSERR, EINVAL);
    if (s->sock >= 0) refresh_tsdu(s);
    *info = s->info;
    return 0;
}

QX_API int slt_getname(SLRPC *inst, int fd, struct netbuf *name) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (name == nullptr || name->buf == nullptr) return qx__tli_fail(inst, TSYSERR, EINVAL);
    if (name->maxlen < addr_size) return qx__tli_fail(inst, TBUFOVFLW);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(s->sock, reinterpret_cast<sockaddr *>(&addr), &len) < 0)
        return qx__tli_fail(inst, TSYSERR);
    put_addr(addr, name);
    return 0;
}

QX_API int slt_getstate(SLRPC *inst, int fd) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    return s->sock < 0 ? T_UNBND : T_IDLE;
}

QX_API int slt_sync(SLRPC *inst, int fd) { return slt_getstate(inst, fd); }

QX_API int slt_unbind(SLRPC *inst, int fd) {
    // Closing the endpoint also closes the connections still waiting on it:
    // nobody could accept them any more.
    return slt_close(inst, fd);
}

QX_API int slt_close(SLRPC *inst, int fd) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    close_sock(s);
    qx__tli_drop_pending(s);
    s->in_use = 0;
    return 0;
}

} // extern "C"
