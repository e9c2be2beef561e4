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

// errno must still be the one the failed receive left, so it is tested before other calls can
// change it. An interrupted receive is not retried here: EINTR ends as TSYSERR like the other
// errors.
int qx__tli_rcv_failed(SLRPC *inst, int fd, tli_slot *s, bool send_disconnect) {
    if (errno != ECONNRESET) return qx__tli_fail(inst, TSYSERR);
    // Clearing connected first is what makes slt_look below answer T_DISCONNECT. A slot with
    // listening set is polled there instead, so it gets T_LISTEN or 0 and ends in the default
    // case.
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

// Each pass judges the errno of the latest recv, so nothing may come between that call and the top
// of the loop. Only EINTR leads to another receive. The -2 for an empty socket leaves t_errno as
// it was.
int qx__tli_try_rcv_failed(SLRPC *inst, tli_slot *s, void *buf, int len) {
    for (;;) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) return -2;
        if (err == ECONNRESET) {
            s->connected = 0;
            return qx__tli_fail(inst, TLOOK);
        }
        if (err != EINTR) return qx__tli_fail(inst, TSYSERR);
        ssize_t n = recv(s->sock, buf, static_cast<size_t>(len), MSG_DONTWAIT);
        if (n >= 0) return static_cast<int>(n);
    }
}

int qx__tli_try_rcv_any(SLRPC *inst, int fd, void *buf, int len) {
    tli_slot *s = slot(inst, fd);
    if (s == nullptr) return -1;
    if (len < 0 || (buf == nullptr && len > 0)) return qx__tli_fail(inst, TSYSERR, EINVAL);
    ssize_t n = recv(s->sock, buf, static_cast<size_t>(len), MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    return qx__tli_try_rcv_failed(inst, s, buf, len);
}

// Checks what the inline qx__tli_snd_pieces passed over, then cuts the data into pieces.
int qx__tli_snd_any(SLRPC *inst, int fd, const char *buf, int len, int32_t tsdu, bool more) {
    const bool whole = tsdu == 0 || tsdu == T_INFINITE;
    // This comes before the slot check, so with a piece limit even a bad fd gets len back and
    // t_errno is untouched.
    if (!whole && len <= 0) return len; // no piece to send
    tli_slot *s = slot(inst, fd);
    if (s == nullptr) return -1;
    if (len < 0 || (buf == nullptr && len > 0)) return qx__tli_fail(inst, TSYSERR, EINVAL);
    if (whole || len <= tsdu)
        return qx__tli_send_all(inst, s, buf, len, more ? MSG_MORE : 0); // one piece
    // With len 2500 and tsdu 1000 the pieces are 1000, 1000 and 500. The first two carry MSG_MORE
    // because 2500 and 1500 exceed tsdu; the last does so only when more is set.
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

// A len of 0 passes the checks and returns 0 without a send, since the loop of qx__tli_send_all
// does not run.
QX_API int slt_snd(SLRPC *inst, int fd, const void *buf, int len, int flags) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (flags != 0 || len < 0 || (buf == nullptr && len > 0))
        return qx__tli_fail(inst, TSYSERR, EINVAL);
    return qx__tli_send_all(inst, s, static_cast<const char *>(buf), len);
}

// One recv, so the count may be less than len, and an interruption is reported as TSYSERR. After a
// reset the cleared connected flag lets a later slt_look tell the caller T_DISCONNECT, unless the
// slot is listening.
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
    return qx__tli_sndudata(inst, fd, ud);
}

QX_API int slt_rcvudata(SLRPC *inst, int fd, struct t_unitdata *ud, int *flags) {
    return qx__tli_rcvudata(inst, fd, ud, flags);
}

QX_API int slt_look(SLRPC *inst, int fd) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (s->listening) {
        struct pollfd entry = {fd, POLLIN, 0};
        // The timeout of 0 keeps this from waiting. The test is for equality, so an additional bit
        // such as POLLHUP gives 0 rather than T_LISTEN.
        return slpoll(inst, &entry, 1, 0) > 0 && entry.revents == (POLLIN | POLLPRI | POLLRDNORM)
                   ? T_LISTEN
                   : 0;
    }
    // This reads the slot's flag and does not ask the socket, so a reset shows only after a
    // receive has met it. A successful datagram send or receive also sets the flag.
    return s->connected ? 0 : T_DISCONNECT;
}

QX_API int slt_rcvall(SLRPC *inst, int fd, void *buf, int len) {
    return qx__tli_rcvall(inst, fd, buf, len, true);
}

// Differs from slt_rcvall only in leaving out the slt_snddis call after a disconnect.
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
