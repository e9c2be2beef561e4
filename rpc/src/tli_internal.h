// The endpoint table of an instance: one slot per endpoint descriptor.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "qx/qxrpc.h"

// A socket address of either family the endpoints speak.
union qx__sockaddr {
    sockaddr sa;
    sockaddr_in sin;
    sockaddr_in6 sin6;
};

struct pending_conn {
    int32_t sock;      // accepted socket not yet handed out
    qx__sockaddr addr; // the peer
    int32_t addrlen;   // its length: 16 (IPv4) or 28 (IPv6)
    pending_conn *next;
};

// Socket options slt_optmgmt knows (the rows of its table).
constexpr int qx__tli_option_count = 6;

struct tli_slot {
    int32_t in_use;
    int32_t listening; // listen() done (also set on accepted connections)
    int32_t connected;
    int32_t sock; // -1 when there is none
    struct t_info info;
    pending_conn *pending;
    const char *device; // "@tcp", "@udp", "@tcp6" or "@udp6"
    // Options negotiated with slt_optmgmt: bit i of opt_set for row i of
    // its table, with the value asked; a new socket of the slot gets them.
    uint32_t opt_set;
    int32_t opt_value[qx__tli_option_count];
};

struct tli_state {
    int32_t t_errno;
    int32_t max_dgram;
    int32_t nslots;
    tli_slot *slots; // nslots entries, in the same block right after this record
};

// The slot in use that fd names, or null (no error is set).
inline tli_slot *qx__tli_live_slot(const SLRPC *inst, int fd) {
    tli_state *t = inst != nullptr ? inst->tli : nullptr;
    if (t == nullptr || fd < 0 || fd >= t->nslots || !t->slots[fd].in_use) return nullptr;
    return &t->slots[fd];
}

// The socket of slot fd, or -1 (no error is set): slt_getsock for the
// runtime's own hot paths.
inline int qx__tli_sock(const SLRPC *inst, int fd) {
    const tli_slot *s = qx__tli_live_slot(inst, fd);
    return s != nullptr ? s->sock : -1;
}

// The instance's t_errno (0 without an endpoint table).
inline int qx__tli_errno(const SLRPC *inst) {
    return inst != nullptr && inst->tli != nullptr ? inst->tli->t_errno : 0;
}

// The address size of the endpoint fd (28 for the IPv6 devices), or that
// of an IPv4 address when fd names no endpoint.
inline int32_t qx__tli_addr_size(const SLRPC *inst, int fd) {
    const tli_state *t = inst != nullptr ? inst->tli : nullptr;
    if (t == nullptr || fd < 0 || fd >= t->nslots || !t->slots[fd].in_use)
        return sizeof(sockaddr_in);
    return t->slots[fd].info.addr;
}

// The slot that fd names, or null with t_errno TBADF.
tli_slot *qx__tli_slot(SLRPC *inst, int fd);
// Fails the current call: t_errno = code (errno = err when err != 0); -1.
int qx__tli_fail(SLRPC *inst, int code, int err = 0);
// Refuses a socket that does not fit a descriptor set: closes it; false.
bool qx__tli_sock_fits(int sock);
// Gives a new socket of slot s the options negotiated for it; false when
// the system refuses one.
bool qx__tli_apply_options(const tli_slot *s, int sock);
// Closes and frees a slot's queue of waiting connections.
void qx__tli_drop_pending(tli_slot *s);

// Sends all len bytes of a checked request on slot s's socket, with the
// send flags given besides MSG_NOSIGNAL; len, or -1 with TSYSERR (bytes
// already sent are not reported).
inline int qx__tli_send_all(SLRPC *inst, const tli_slot *s, const char *p, int len, int flags = 0) {
    for (int sent = 0; sent < len;) {
        ssize_t n = send(s->sock, p + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL | flags);
        if (n < 0) {
            if (errno == EINTR) continue;
            return qx__tli_fail(inst, TSYSERR);
        }
        sent += static_cast<int>(n);
    }
    return len;
}

// qx__tli_snd_pieces for every case but one piece on a live slot.
int qx__tli_snd_any(SLRPC *inst, int fd, const char *buf, int len, int32_t tsdu, bool more);

// Sends len bytes in pieces of at most tsdu (all at once when tsdu is 0 or
// T_INFINITE), each with flags 0: the endpoint refuses T_MORE, and a byte
// stream joins the pieces anyway. The system is told that more follows at
// once (MSG_MORE) after every piece but the last, and after the last too when
// more is set: the caller sends the rest of the same message next, and
// Nagle's rule would otherwise hold each short piece until the one before
// it is acknowledged. Returns len, or -1 with t_errno set as slt_snd sets it.
// One piece, the common case, is sent inline.
inline int qx__tli_snd_pieces(SLRPC *inst, int fd, const char *buf, int len, int32_t tsdu,
                              bool more = false) {
    const tli_slot *s = qx__tli_live_slot(inst, fd);
    if (s != nullptr && buf != nullptr && len > 0 &&
        (tsdu == 0 || tsdu == T_INFINITE || len <= tsdu))
        return qx__tli_send_all(inst, s, buf, len, more ? MSG_MORE : 0);
    return qx__tli_snd_any(inst, fd, buf, len, tsdu, more);
}

// What a receive on slot s of endpoint fd that failed (errno says why)
// leaves: -1 with t_errno TLOOK for a reset connection, whose disconnect
// (or orderly release) is taken in and answered as slt_rcvall does, else
// TSYSERR.
int qx__tli_rcv_failed(SLRPC *inst, int fd, tli_slot *s, bool send_disconnect);

// One receive of at most len bytes for the connection clients and servers
// (slt_rcvall and t_rcvall, which also answer a disconnect): the count, 0
// at end of stream or when len is not positive, or -1 with t_errno set as
// slt_rcv sets it. The endpoint never reports T_MORE, so the receive loop
// of slt_rcvall is one receive.
inline int qx__tli_rcvall(SLRPC *inst, int fd, void *buf, int len, bool send_disconnect) {
    if (len <= 0) return 0;
    tli_slot *s = qx__tli_live_slot(inst, fd);
    if (s == nullptr) {
        qx__tli_slot(inst, fd); // sets why
        return -1;
    }
    if (buf == nullptr) return qx__tli_fail(inst, TSYSERR, EINVAL);
    ssize_t n = recv(s->sock, buf, static_cast<size_t>(len), 0);
    if (n >= 0) return static_cast<int>(n);
    return qx__tli_rcv_failed(inst, fd, s, send_disconnect);
}

// slt_sndudata and slt_rcvudata, inline for the runtime's own datagram
// paths.
inline int qx__tli_sndudata(SLRPC *inst, int fd, const t_unitdata *ud) {
    tli_slot *s = qx__tli_live_slot(inst, fd);
    if (s == nullptr) {
        qx__tli_slot(inst, fd); // sets why
        return -1;
    }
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

inline int qx__tli_rcvudata(SLRPC *inst, int fd, t_unitdata *ud, int *flags) {
    tli_slot *s = qx__tli_live_slot(inst, fd);
    if (s == nullptr) {
        qx__tli_slot(inst, fd); // sets why
        return -1;
    }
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

// qx__tli_try_rcv for a receive on slot s that failed (errno says why):
// one more receive after an interruption, else its result.
int qx__tli_try_rcv_failed(SLRPC *inst, tli_slot *s, void *buf, int len);
// qx__tli_try_rcv for every case but a live slot with room to receive into.
int qx__tli_try_rcv_any(SLRPC *inst, int fd, void *buf, int len);

// One receive that does not wait: the count, 0 at end of stream, -2 when
// nothing is there yet, or -1 with t_errno set as slt_rcv sets it. A
// receive that brings data, the common case, is inline.
inline int qx__tli_try_rcv(SLRPC *inst, int fd, void *buf, int len) {
    tli_slot *s = qx__tli_live_slot(inst, fd);
    if (s == nullptr || buf == nullptr || len <= 0) return qx__tli_try_rcv_any(inst, fd, buf, len);
    ssize_t n = recv(s->sock, buf, static_cast<size_t>(len), MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    return qx__tli_try_rcv_failed(inst, s, buf, len);
}

// Closes the connection at the head of listening endpoint fd's queue, the
// one an accept that failed could not take.
void qx__tli_drop_waiting(SLRPC *inst, int fd);
// Takes one connection waiting on listening endpoint fd's socket and
// closes it at once, with the reserve descriptor when the process has none
// left; false when there was none to take.
bool qx__tli_shed(SLRPC *inst, int fd);
// Opens the process's reserve descriptor for qx__tli_shed, once.
void qx__tli_keep_reserve();

// Turns on (or off) the socket's queue of network error reports for the
// datagrams endpoint fd sends (IP_RECVERR); returns the old setting (0 or
// 1), or -1 with t_errno set.
int qx__tli_report_errors(SLRPC *inst, int fd, int on);
// Reads every report queued for endpoint fd without waiting; returns how
// many were read (-1 with t_errno when fd is bad) and sets *refused when one
// is a refusal (ICMP port unreachable) of a datagram sent to the IPv4
// address `to`. Reading them also clears the error they left pending on
// the socket.
int qx__tli_read_errors(SLRPC *inst, int fd, const netbuf &to, bool *refused);
