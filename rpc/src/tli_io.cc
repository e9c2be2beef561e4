// Endpoint data transfer: streams, datagrams, events and the receive loops.
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "rpc_internal.h"
#include "tli_internal.h"

namespace {

// The slot of a data transfer: the common case inline, the errors of
// qx__tli_slot otherwise.
tli_slot *slot(SLRPC *inst, int fd) {
    tli_slot *s = qx__tli_live_slot(inst, fd);
    return s != nullptr ? s : qx__tli_slot(inst, fd);
}

} // namespace

int qx__tli_rcv_failed(SLRPC *inst, int fd, tli_slot *s, bool send_disconnect) {
    if (errno != ECONNRESET) return qx__tli_fail(inst, TSYSERR);
    s->connected = 0;
    qx__tli_fail(inst, TLOOK);
    switch (slt_look(inst, fd)) {
    case T_DISCONNECT:
        slt_rcvdis(inst, fd, nullptr);
        if (send_disconnect) slt_snddis(inst, fd, nullptr);
        break;
    case T_ORDREL:
        slt_rcvrel(inst, fd);
        slt_sndrel(inst, fd);
        break;
    default: break;
    }
    return -1;
}

int qx__tli_try_rcv(SLRPC *inst, int fd, void *buf, int len) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (len < 0 || (buf == nullptr && len > 0)) return qx__tli_fail(inst, TSYSERR, EINVAL);
    ssize_t n;
    do {
        n = recv(s->sock, buf, static_cast<size_t>(len), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
    if (errno == ECONNRESET) s->connected = 0;
    return qx__tli_fail(inst, errno == ECONNRESET ? TLOOK : TSYSERR);
}

int qx__tli_snd_any(SLRPC *inst, int fd, const char *buf, int len, int32_t tsdu, bool more) {
    const bool whole = tsdu == 0 || tsdu == T_INFINITE;
    if (!whole && len <= 0) return len; // no piece to send
    tli_slot *s = slot(inst, fd);
    if (s == nullptr) return -1;
    if (len < 0 || (buf == nullptr && len > 0)) return qx__tli_fail(inst, TSYSERR, EINVAL);
    if (whole || len <= tsdu)
        return qx__tli_send_all(inst, s, buf, len, more ? MSG_MORE : 0); // one piece
    for (int sent = 0; sent < len;) {
        int left = len - sent;
        int n = qx__tli_send_all(inst, s, buf + sent, left < tsdu ? left : tsdu,
                                 left > tsdu || more ? MSG_MORE : 0);
        if (n < 0) return -1;
        sent += n;
    }
    return len;
}

extern "C" {

QX_API int slt_snd(SLRPC *inst, int fd, const void *buf, int len, int flags) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (flags != 0 || len < 0 || (buf == nullptr && len > 0))
        return qx__tli_fail(inst, TSYSERR, EINVAL);
    return qx__tli_send_all(inst, s, static_cast<const char *>(buf), len);
}

QX_API int slt_rcv(SLRPC *inst, int fd, void *buf, int len, int *flags) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (flags != nullptr) *flags = 0;
    if (len < 0 || (buf == nullptr && len > 0)) return qx__tli_fail(inst, TSYSERR, EINVAL);
    ssize_t n = recv(s->sock, buf, static_cast<size_t>(len), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == ECONNRESET) {
        s->connected = 0;
        return qx__tli_fail(inst, TLOOK);
    }
    return qx__tli_fail(inst, TSYSERR);
}

QX_API int slt_sndudata(SLRPC *inst, int fd, const struct t_unitdata *ud) {
    tli_slot *s = slot(inst, fd);
    if (s == nullptr) return -1;
    if (ud == nullptr || ud->addr.buf == nullptr || ud->udata.len < 0 ||
        (ud->udata.buf == nullptr && ud->udata.len > 0))
        return qx__tli_fail(inst, TSYSERR, EINVAL);
    ssize_t n = sendto(s->sock, ud->udata.buf, static_cast<size_t>(ud->udata.len), MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr *>(ud->addr.buf),
                       static_cast<socklen_t>(ud->addr.len));
    if (n < 0) return qx__tli_fail(inst, TSYSERR);
    s->connected = 1;
    return static_cast<int>(n);
}

QX_API int slt_rcvudata(SLRPC *inst, int fd, struct t_unitdata *ud, int *flags) {
    tli_slot *s = slot(inst, fd);
    if (s == nullptr) return -1;
    if (flags != nullptr) *flags = 0;
    if (ud == nullptr || ud->udata.buf == nullptr || ud->udata.maxlen < 0 || ud->addr.maxlen < 0)
        return qx__tli_fail(inst, TSYSERR, EINVAL);
    // MSG_TRUNC makes recvfrom report the datagram's whole length, so that
    // a datagram cut to fit the buffer is never taken for a whole one.
    socklen_t alen = ud->addr.buf != nullptr ? static_cast<socklen_t>(ud->addr.maxlen) : 0;
    ssize_t n =
        recvfrom(s->sock, ud->udata.buf, static_cast<size_t>(ud->udata.maxlen), MSG_TRUNC,
                 reinterpret_cast<sockaddr *>(ud->addr.buf), ud->addr.buf ? &alen : nullptr);
    if (n < 0) return qx__tli_fail(inst, TSYSERR);
    // An IPv6 sender's address that the caller's buffer cannot hold whole:
    // the datagram is taken (it could never be received otherwise) and
    // refused. An IPv4 caller's short buffer gets what fits, as it always did.
    if (ud->addr.buf != nullptr && ud->addr.maxlen < s->info.addr &&
        s->info.addr > int32_t(sizeof(sockaddr_in)))
        return qx__tli_fail(inst, TBUFOVFLW);
    ud->addr.len = static_cast<int32_t>(alen < static_cast<socklen_t>(ud->addr.maxlen)
                                            ? alen
                                            : static_cast<socklen_t>(ud->addr.maxlen));
    if (n > ud->udata.maxlen) {
        ud->udata.len = ud->udata.maxlen;
        if (flags != nullptr) *flags = T_MORE;
    } else {
        ud->udata.len = static_cast<int32_t>(n);
    }
    s->connected = 1;
    return 0;
}

QX_API int slt_look(SLRPC *inst, int fd) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (s->listening) {
        struct pollfd entry = {fd, POLLIN, 0};
        return slpoll(inst, &entry, 1, 0) > 0 && entry.revents == (POLLIN | POLLPRI | POLLRDNORM)
                   ? T_LISTEN
                   : 0;
    }
    return s->connected ? 0 : T_DISCONNECT;
}

QX_API int slt_rcvall(SLRPC *inst, int fd, void *buf, int len) {
    return qx__tli_rcvall(inst, fd, buf, len, true);
}

QX_API int t_rcvall(SLRPC *inst, int fd, void *buf, int len) {
    return qx__tli_rcvall(inst, fd, buf, len, false);
}

// Release and disconnect indications are accepted and ignored.
QX_API int slt_rcvdis(SLRPC *, int, void *) { return 0; }
QX_API int slt_snddis(SLRPC *, int, const struct t_call *) { return 0; }
QX_API int slt_rcvrel(SLRPC *, int) { return 0; }
QX_API int slt_sndrel(SLRPC *, int) { return 0; }
QX_API int slt_rcvuderr(SLRPC *, int, void *) { return 0; }

} // extern "C"
