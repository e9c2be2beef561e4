// The connection-oriented server transport: a listener that turns each
// accepted connection into a transport of its own, and connections that
// carry calls and replies as records of a record-marking stream.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "svc_internal.h"
#include "tli_internal.h"
#include "vc_io.h"
#include "xdr_internal.h"

// How long a connection may stay idle before the run loop closes it, in
// ms; 0 (the default) for ever. Process-wide, set through rpc_control.
int32_t qx__svc_idle_ms = 0;

extern const xp_ops qx__svc_vc_table = {svc_vc_recv,  svc_vc_stat,     svc_vc_getargs,
                                        svc_vc_reply, svc_vc_freeargs, svc_vc_destroy,
                                        svc_vc_dup,   svc_vc_done};

namespace {

constexpr uint16_t listener_port = 65535;
// Interrupted listens of a listener retried; beyond this the request is
// given up rather than retried for ever.
constexpr int accept_attempts = 64;

// A connection's record and what the runtime keeps beside it. The record
// comes first, so xp_p1 points at both.
struct conn_data {
    cf_conn conn;
    // The request of multi-threaded mode is being finished (svc_vc_done):
    // a destroy now releases the transport instead of only marking it dead.
    bool finishing;
    // Single-threaded mode: a call was received and its serving has not
    // ended yet (the loop asks its status once it has).
    bool serving;
    // in_header: a call header is being decoded, so a read that has to
    // wait for input waits 100 ms only, and the thread's svc_skipping says
    // so meanwhile. alone: the last call received was, with its header, all
    // the input buffered, so no further call waits once it is served.
    qx__record_start marks;
    // When the connection last carried a call or a reply: when it was
    // made, and when each request on it ended (its status is asked then, by
    // the loop or by the done of the answering thread). A call being served
    // is kept from the idle sweep by `serving` or the busy mark meanwhile,
    // one being read by the input the stream holds. `last_turn` orders the
    // connections for the eviction of the one idle longest and is always
    // kept; `last_active`, in ms of the monotonic clock, is kept only while
    // an idle time-out is set, so that a request reads no clock otherwise.
    alignas(8) uint64_t last_turn;
    alignas(8) int64_t last_active;
};

// A listener's record and its lock: in multi-threaded mode several loops
// may find the listener ready at once, and one at a time takes the
// connection (the listener's call record holds one indication).
struct listener_data {
    cf_rendezvous r;
    pthread_mutex_t accepting;
};

// When the time-out was last set, in ms of the monotonic clock: activity
// before it was not timed, so no connection counts as idle since earlier.
alignas(8) int64_t timeout_set_at = 0;

// The turns handed out to ending requests, process-wide.
alignas(8) uint64_t turns = 0;

// When "can't open connection" was last logged, so that a flood of
// refused connections logs it at most once per second (the monotonic
// clock starts at 0 or later).
constexpr int64_t refused_log_interval_ms = 1000;
alignas(8) int64_t refused_logged = -refused_log_interval_ms;

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

uint64_t next_turn() { return __atomic_add_fetch(&turns, 1, __ATOMIC_RELAXED); }

// Marks the connection active now: a new turn, and the time when an idle
// time-out needs it.
void touch(conn_data *cd) {
    __atomic_store_n(&cd->last_turn, next_turn(), __ATOMIC_RELAXED);
    if (__atomic_load_n(&qx__svc_idle_ms, __ATOMIC_RELAXED) > 0)
        __atomic_store_n(&cd->last_active, now_ms(), __ATOMIC_RELAXED);
}
void set_serving(conn_data *cd, bool on) { __atomic_store_n(&cd->serving, on, __ATOMIC_RELAXED); }

conn_data *data_of(SVCXPRT *xprt) { return static_cast<conn_data *>(xprt->xp_p1); }
cf_conn *conn_of(SVCXPRT *xprt) { return &data_of(xprt)->conn; }
bool is_listener(const SVCXPRT *xprt) { return xprt->xp_port != 0; }

int terrno(SLRPC *inst) { return *slt_errno(inst); }

// Logs what went wrong in the step named where.
void log_step(SLRPC *inst, const char *where, const char *what) {
    slrpc_syslog(inst, qx__log_err, " %s : %s", where, what);
}

// Releases what a handle owns besides its private record: the options of
// its connection indication too.
void release_handle(SVCXPRT *xprt) {
    if (auto *opts = static_cast<netbuf *>(xprt->xp_p2)) {
        qx__free(opts->buf);
        qx__free(opts);
    }
    qx__svc_free_handle(xprt);
}

// Marks the connection dead; the result of a failed read or write.
int died(SVCXPRT *xprt) {
    conn_of(xprt)->strm_stat = XPRT_DIED;
    return -1;
}

// Multi-threaded mode: a connection's own socket is read and written
// without the instance's lock, as the thread serving a connection holds it
// and its endpoint slot stays. What does not succeed is done again through
// the endpoint layer under the lock, which reports the failure in t_errno.
// Single-threaded mode takes no lock anyway and goes that way at once.
int unlocked_recv(SLRPC *inst, int fd, char *buf, int len) {
    if (len <= 0) return 0;
    const int sock = qx__tli_sock(inst, fd);
    if (sock < 0) return 0;
    ssize_t n = recv(sock, buf, static_cast<size_t>(len), MSG_DONTWAIT);
    return n > 0 ? static_cast<int>(n) : 0;
}

// Sends what it can of len bytes in pieces of at most tsdu; the count sent.
// Every piece but the last, and the last too when more is set, tells the
// system that the rest of the message follows at once (as
// qx__tli_snd_pieces does).
int unlocked_send(SLRPC *inst, int fd, const char *buf, int len, int32_t tsdu, bool more) {
    const int sock = qx__tli_sock(inst, fd);
    if (sock < 0) return 0;
    const int piece = tsdu > 0 ? tsdu : len;
    int sent = 0;
    while (sent < len) {
        const int want = len - sent < piece ? len - sent : piece;
        const int flags = more || want < len - sent ? MSG_NOSIGNAL | MSG_MORE : MSG_NOSIGNAL;
        ssize_t n = send(sock, buf + sent, static_cast<size_t>(want), flags);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<int>(n);
    }
    return sent;
}

// read_vc once a receive that does not wait gave n (as qx__tli_try_rcv
// gives it): the count, else the connection is dead, or nothing has come
// yet and the read waits.
[[gnu::noinline]] int read_after(SVCXPRT *xprt, char *buf, int len, int n) {
    SLRPC *inst = xprt->xp_inst;
    if (n > 0) return n;
    if (n != -2) return died(xprt);
    // The thread's flag is looked up only here, where a wait needs it.
    RPCGlobals *g = GetRPCGlobalsPtr();
    const bool in_header = data_of(xprt)->marks.in_header;
    if (in_header && g != nullptr) g->svc_skipping = 1;
    const int wait =
        g != nullptr && g->svc_skipping == 1 ? QX_SVC_VC_HEADER_WAIT_MS : QX_SVC_VC_WAIT_MS;
    pollfd entry{};
    int polled;
    for (;;) {
        entry = {xprt->xp_fd, POLLIN | POLLPRI | POLLRDNORM | POLLRDBAND, 0};
        polled = qx__slpoll(inst, &entry, 1, wait, qx__svc_guard_lock(inst));
        if (polled <= 0 || entry.revents != 0) break;
    }
    if (in_header && g != nullptr) g->svc_skipping = 0;
    if (polled <= 0 || (entry.revents & POLLNVAL) != 0) return died(xprt);
    {
        qx__svc_guard guard(inst);
        n = t_rcvall(inst, xprt->xp_fd, buf, len);
    }
    if (n <= 0) return died(xprt);
    return n;
}

// read_vc in multi-threaded mode (first without the lock, then through the
// endpoint layer under it), and for a read its fast path does not take.
[[gnu::noinline]] int read_rest(SVCXPRT *xprt, char *buf, int len) {
    SLRPC *inst = xprt->xp_inst;
    pthread_mutex_t *lock = qx__svc_guard_lock(inst);
    int n = lock != nullptr ? unlocked_recv(inst, xprt->xp_fd, buf, len) : 0;
    if (n <= 0) {
        if (lock != nullptr) pthread_mutex_lock(lock);
        n = qx__tli_try_rcv(inst, xprt->xp_fd, buf, len);
        if (lock != nullptr) pthread_mutex_unlock(lock);
    }
    return read_after(xprt, buf, len, n);
}

// The record stream's read function: takes what has come, else waits for
// input, at most 35 s, or 100 ms while a call header is decoded, so that a
// peer stalling inside a header cannot hold the run loop. The run loop
// serves a connection when its input has come, so the first read of a call
// finds its bytes without a further wait: in single-threaded mode one
// receive.
int read_vc(void *handle, char *buf, int len) {
    auto *xprt = static_cast<SVCXPRT *>(handle);
    tli_slot *s;
    if (len <= 0 || buf == nullptr || qx__svc_mode() != RPC_SVC_MTMODE_SINGLE ||
        (s = qx__tli_live_slot(xprt->xp_inst, xprt->xp_fd)) == nullptr)
        return read_rest(xprt, buf, len);
    const ssize_t n = recv(s->sock, buf, static_cast<size_t>(len), MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    const int r = n == 0 ? 0 : qx__tli_try_rcv_failed(xprt->xp_inst, s, buf, len);
    return read_after(xprt, buf, len, r);
}

// An indication that came with a failed send is taken in.
void take_indication(SVCXPRT *xprt, bool send_release) {
    SLRPC *inst = xprt->xp_inst;
    if (terrno(inst) != TLOOK) return;
    switch (slt_look(inst, xprt->xp_fd)) {
    case T_DISCONNECT: slt_rcvdis(inst, xprt->xp_fd, nullptr); break;
    case T_ORDREL:
        slt_rcvrel(inst, xprt->xp_fd);
        if (send_release) slt_sndrel(inst, xprt->xp_fd);
        break;
    default: break;
    }
}

// A failed write: an indication that came with it is taken in (a release
// answered only after a whole send), and the connection is dead.
[[gnu::noinline]] int write_failed(SVCXPRT *xprt, int32_t tsdu) {
    take_indication(xprt, tsdu == 0 || tsdu == T_INFINITE);
    conn_of(xprt)->strm_stat = XPRT_DIED;
    return -1;
}

// write_vc for what the one send of its fast path left: the rest of the
// block from sent on, in multi-threaded mode first without the lock, then
// through the endpoint layer under it.
[[gnu::noinline]] int write_rest(SVCXPRT *xprt, const char *buf, int len, int sent, bool more) {
    SLRPC *inst = xprt->xp_inst;
    const int32_t t = conn_of(xprt)->cf_tsdu;
    pthread_mutex_t *lock = qx__svc_guard_lock(inst);
    if (lock != nullptr) {
        sent += unlocked_send(inst, xprt->xp_fd, buf + sent, len - sent, t, more);
        if (sent == len && len > 0) return len;
        pthread_mutex_lock(lock);
    }
    int n = qx__tli_snd_pieces(inst, xprt->xp_fd, buf + sent, len - sent, t, more);
    if (n >= 0) n = len;
    if (n < 0) write_failed(xprt, t);
    if (lock != nullptr) pthread_mutex_unlock(lock);
    return n;
}

// Writes a block of the record stream: one send, or pieces of at most the
// transport's largest unit; more tells the system that the rest of the
// record follows at once. A block that fits one unit, in single-threaded
// mode, goes out in one send at once. len, or -1 when the connection died.
int send_block(SVCXPRT *xprt, const char *buf, int len, bool more) {
    const int32_t t = conn_of(xprt)->cf_tsdu;
    const tli_slot *s;
    if (len <= 0 || (t != 0 && t != T_INFINITE && len > t) ||
        qx__svc_mode() != RPC_SVC_MTMODE_SINGLE ||
        (s = qx__tli_live_slot(xprt->xp_inst, xprt->xp_fd)) == nullptr)
        return write_rest(xprt, buf, len, 0, more);
    const ssize_t n =
        send(s->sock, buf, static_cast<size_t>(len), more ? MSG_NOSIGNAL | MSG_MORE : MSG_NOSIGNAL);
    if (n == len) return len;
    if (n < 0 && errno != EINTR) {
        qx__tli_fail(xprt->xp_inst, TSYSERR);
        return write_failed(xprt, t);
    }
    return write_rest(xprt, buf, len, n > 0 ? static_cast<int>(n) : 0, more);
}

// The record stream's write function. A release indication after one whole
// send is answered; one after a piece is only taken in. A block that starts
// with the header of a fragment that is not the last of its record holds
// that fragment alone: the rest of the reply follows at once, so the system
// is told to hold the bytes for it (else Nagle's rule keeps each further
// fragment until the client acknowledges the one before, which it delays).
int write_vc(void *handle, char *buf, int len) {
    const bool more = len >= 4 && (static_cast<unsigned char>(buf[0]) & 0x80) == 0;
    return send_block(static_cast<SVCXPRT *>(handle), buf, len, more);
}

// A piece of a block whose record goes on, sent as write_vc sends a block;
// out of line, so that send_block stays inline in the reply's path.
[[gnu::noinline]] int send_piece(SVCXPRT *xprt, const char *buf, int len) {
    return send_block(xprt, buf, len, true);
}

// The record stream's gathered write, for a fragment that goes on in the
// caller's bytes; what the socket does not take goes the way of write_vc.
int write2_vc(void *handle, const char *head, int head_len, const char *body, int body_len) {
    auto *xprt = static_cast<SVCXPRT *>(handle);
    return qx__vc_write2(qx__tli_sock(xprt->xp_inst, xprt->xp_fd), head, head_len, body, body_len,
                         [xprt](const char *b, int n) { return send_piece(xprt, b, n); });
}

// The record stream's count of input that waits on the connection.
uint32_t waiting_vc(void *handle) {
    auto *xprt = static_cast<SVCXPRT *>(handle);
    return qx__vc_waiting(qx__tli_sock(xprt->xp_inst, xprt->xp_fd));
}

// The last block of a reply's record: sent as the stream's write function
// sends it, without its look at the fragment header (the record ends here).
int send_last(void *handle, char *buf, int len) {
    return send_block(static_cast<SVCXPRT *>(handle), buf, len, false);
}

constexpr qx__xdrrec_io vc_io = {write2_vc, waiting_vc, send_last};

const xp_ops rendezvous_ops = {rendezvous_request, rendezvous_stat, nullptr,    nullptr, nullptr,
                               svc_vc_destroy,     svc_vc_dup,      svc_vc_done};

// A copy of len bytes into nb (maxlen = len); false when memory is short.
bool copy_netbuf(netbuf *nb, const void *bytes, int32_t len) {
    nb->buf = static_cast<char *>(qx__malloc(len > 0 ? static_cast<size_t>(len) : 1));
    if (nb->buf == nullptr) return false;
    if (len > 0) std::memcpy(nb->buf, bytes, static_cast<size_t>(len));
    nb->maxlen = nb->len = len;
    return true;
}

// Refuses the indicated connection after the new endpoint was closed: the
// waiting connection is closed, so that it does not keep the listener
// ready for ever.
void refuse(SLRPC *inst, int fd, int newfd, const t_call *call) {
    qx__svc_guard guard(inst);
    if (newfd >= 0) slt_close(inst, newfd);
    slt_snddis(inst, fd, call);
    qx__tli_drop_waiting(inst, fd);
}

// "can't open connection", at most once per second.
void log_refused(SLRPC *inst) {
    int64_t now = now_ms();
    int64_t last = __atomic_load_n(&refused_logged, __ATOMIC_RELAXED);
    if (now - last < refused_log_interval_ms) return;
    if (!__atomic_compare_exchange_n(&refused_logged, &last, now, false, __ATOMIC_RELAXED,
                                     __ATOMIC_RELAXED))
        return;
    log_step(inst, "do_accept", "can't open connection");
}

// Nothing waits on the socket (no call, no end of stream): a connection
// with input will be served by the loop, and may have been reported ready
// in the pass under way.
bool quiet_socket(SLRPC *inst, SVCXPRT *xprt) {
    int sock = qx__svc_sock(inst, xprt->xp_fd);
    if (sock < 0) return false;
    pollfd p{sock, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

// Whether the connection may be closed without losing a call: none is
// being served or held in its buffer, and no thread answers through it.
// A connection that is not busy has no answering thread (only the loop
// thread marks it), so the rest may be read here.
bool holds_no_call(SVCXPRT *xprt, int sock) {
    if (sock >= 0 && qx__busy_test(sock)) return false;
    conn_data *cd = data_of(xprt);
    if (__atomic_load_n(&cd->serving, __ATOMIC_RELAXED)) return false;
    return cd->conn.strm_stat == XPRT_DIED || !qx__xdrrec_holds_input(&cd->conn.xdrs);
}

// holds_no_call as far as it may be asked before the connection is taken
// from the loops (multi-threaded mode: a loop may be reading its stream);
// close_if_quiet asks the rest once it has it.
bool may_hold_no_call(SVCXPRT *xprt, int sock) {
    if (qx__svc_mode() == RPC_SVC_MTMODE_SINGLE) return holds_no_call(xprt, sock);
    return (sock < 0 || !qx__busy_test(sock)) &&
           !__atomic_load_n(&data_of(xprt)->serving, __ATOMIC_RELAXED);
}

// The registered connection of inst that holds no call and has carried
// nothing for the longest time, idle since before turn `before`, or null.
SVCXPRT *idlest(SLRPC *inst, uint64_t before, int *at_fd) {
    qx__svc_guard guard(inst);
    if (inst->xports == nullptr || inst->tli == nullptr) return nullptr;
    SVCXPRT *best = nullptr;
    uint64_t best_at = before;
    for (int d = 0; d < inst->tli->nslots; ++d) {
        SVCXPRT *x = inst->xports[d];
        if (x == nullptr || x->xp_ops != &qx__svc_vc_table) continue;
        uint64_t at = __atomic_load_n(&data_of(x)->last_turn, __ATOMIC_RELAXED);
        if (at >= best_at || !may_hold_no_call(x, qx__tli_sock(inst, d))) continue;
        best = x;
        best_at = at;
        *at_fd = d;
    }
    return best;
}

// Multi-threaded mode: takes connection x on endpoint d away from the
// loops for a look, so that no loop serves it meanwhile; false when
// another thread holds it (or d has a new transport since). Outside the
// loops' sets (and in single-threaded mode) there is nothing to take.
bool take(SLRPC *inst, int d, SVCXPRT *x, bool *taken) {
    *taken = false;
    if (qx__svc_mode() == RPC_SVC_MTMODE_SINGLE) return true;
    const int claimed = qx__svc_claim(inst, d);
    if (claimed != 1) return claimed != 0;
    SVCXPRT *now = qx__svc_handle(inst, d);
    if (now != x) {
        if (now != nullptr) qx__svc_release_conn(now);
        return false;
    }
    *taken = true;
    return true;
}

enum class look { closed, active, held };

// Closes connection x on endpoint d when it is still quiet and holds no
// call; else it counts as active now and goes back to its loop. x is not
// read before it is taken: another loop may end it meanwhile.
look close_if_quiet(SLRPC *inst, int d, SVCXPRT *x) {
    bool taken;
    if (!take(inst, d, x, &taken)) return look::held;
    if (holds_no_call(x, qx__svc_sock(inst, d)) && quiet_socket(inst, x)) {
        svc_vc_destroy(x);
        return look::closed;
    }
    touch(data_of(x));
    if (taken) qx__svc_release_conn(x);
    return look::active;
}

// Closes the connection idle longest to make room for a new one; false
// when every connection holds a call. One that turns out to have input
// waiting counts as active now and the next is taken. In multi-threaded
// mode several loops may look at once: one that another thread holds ends
// the search (that thread is busy with it).
bool evict_idlest(SLRPC *inst) {
    const uint64_t now = next_turn();
    for (;;) {
        int d = -1;
        SVCXPRT *x = idlest(inst, now, &d);
        if (x == nullptr) return false;
        switch (close_if_quiet(inst, d, x)) {
        case look::closed: return true;
        case look::held: return false;
        case look::active: break;
        }
    }
}

bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE; }

// A connection handle on fd, not yet registered.
SVCXPRT *make_conn(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize, int32_t tsdu) {
    auto *xprt = static_cast<SVCXPRT *>(qx__calloc(1, sizeof(SVCXPRT)));
    auto *cd = static_cast<conn_data *>(qx__calloc(1, sizeof(conn_data)));
    if (xprt == nullptr || cd == nullptr) {
        log_step(inst, "svc_vc_create: makefd_xprt ", "out of memory");
        qx__free(xprt);
        qx__free(cd);
        return nullptr;
    }
    cd->conn.strm_stat = XPRT_IDLE;
    cd->conn.cf_tsdu = tsdu;
    cd->last_turn = next_turn();
    cd->last_active = now_ms();
    slxdrrec_create(inst, &cd->conn.xdrs, sendsize, recvsize, xprt, read_vc, write_vc);
    qx__xdrrec_set_io(&cd->conn.xdrs, &vc_io);
    xprt->xp_p1 = cd;
    xprt->xp_verf.oa_base = cd->conn.verf_body;
    xprt->xp_ops = &qx__svc_vc_table;
    xprt->xp_fd = fd;
    xprt->xp_inst = inst;
    return xprt;
}

// One connection of the listener taken in (rendezvous_request).
bool_t take_connection(SVCXPRT *xprt, rpc_msg *) {
    SLRPC *inst = xprt->xp_inst;
    auto *r = static_cast<cf_rendezvous *>(xprt->xp_p1);
    const int fd = xprt->xp_fd;
    for (int attempt = 0; attempt < accept_attempts; ++attempt) {
        int rc;
        int err;
        int terr;
        {
            qx__svc_guard guard(inst);
            int ev = slt_look(inst, fd);
            if (ev == T_DISCONNECT) slt_rcvdis(inst, fd, nullptr);
            if (ev != T_LISTEN) return 0;
            rc = slt_listen(inst, fd, r->t_call);
            err = errno;
            terr = terrno(inst);
            if (rc != 0 && terr == TLOOK && slt_look(inst, fd) == T_DISCONNECT)
                slt_rcvdis(inst, fd, nullptr);
        }
        if (rc == 0) break;
        if (terr == TSYSERR && err == EINTR) continue;
        if (terr == TSYSERR && out_of_descriptors(err)) {
            // No descriptor for the connection: the one idle longest makes
            // room, else the connection is taken and closed at once, so
            // that the listener does not stay ready.
            if (evict_idlest(inst)) continue;
            bool shed;
            {
                qx__svc_guard guard(inst);
                shed = qx__tli_shed(inst, fd);
            }
            if (shed) log_refused(inst);
        }
        return 0;
    }
    // A listener made without a device name accepts on the TCP device.
    const char *device = xprt->xp_tp != nullptr ? xprt->xp_tp : "@tcp";
    do_accept(inst, fd, device, xprt->xp_netid, r->t_call, r);
    return 0;
}

// Receives the next call of the connection and decodes its header: its
// first ten units in place when the record's first fragment brought them,
// else through the filter.
bool receive(conn_data *data, rpc_msg *msg) {
    cf_conn *cd = &data->conn;
    XDR *x = &cd->xdrs;
    x->x_op = XDR_DECODE;
    // The call starts with the header of its first fragment, read with the
    // short wait of a call header already (the skip before it waits long).
    const char *head = qx__xdrrec_next_record(x, &data->marks, qx__call_head_size);
    const bool ok = (head != nullptr ? qx__call_from(x, msg, head) : xdr_callmsg(x, msg)) != 0;
    data->marks.in_header = false;
    if (!ok) return false;
    cd->x_id = msg->rm_xid;
    return true;
}

// Ends the reply's record and sends its last block.
void send_record(XDR *x) { (void)qx__xdrrec_send_record(x); }

} // namespace

void qx__svc_set_idle_timeout(int32_t ms) {
    __atomic_store_n(&timeout_set_at, now_ms(), __ATOMIC_RELAXED);
    __atomic_store_n(&qx__svc_idle_ms, ms, __ATOMIC_RELAXED);
}

namespace {

// qx__svc_vc_sweep with a time-out of limit ms set.
[[gnu::noinline]] int sweep(SLRPC *inst, int32_t limit) {
    if (inst == nullptr || inst->tli == nullptr) return -1;
    const int64_t now = now_ms();
    const int64_t set_at = __atomic_load_n(&timeout_set_at, __ATOMIC_RELAXED);
    int64_t next = INT64_MAX; // when the next connection's time runs out
    for (int d = 0; d < inst->tli->nslots; ++d) {
        SVCXPRT *x;
        int64_t at;
        {
            qx__svc_guard guard(inst);
            x = inst->xports != nullptr ? inst->xports[d] : nullptr;
            if (x == nullptr || x->xp_ops != &qx__svc_vc_table ||
                !may_hold_no_call(x, qx__tli_sock(inst, d)))
                continue;
            at = __atomic_load_n(&data_of(x)->last_active, __ATOMIC_RELAXED);
        }
        if (at < set_at) at = set_at;
        if (now - at < limit) {
            if (at + limit < next) next = at + limit;
        } else {
            close_if_quiet(inst, d, x);
        }
        // One with input waiting is served in this pass.
    }
    if (next == INT64_MAX) return -1;
    return static_cast<int>(next - now);
}

} // namespace

int qx__svc_vc_sweep(SLRPC *inst) {
    const int32_t limit = qx__svc_idle_timeout();
    return limit > 0 ? sweep(inst, limit) : -1;
}

bool qx__svc_vc_buffered(SVCXPRT *xprt) {
    if (xprt->xp_ops != &qx__svc_vc_table) return false;
    cf_conn *cd = conn_of(xprt);
    return cd->strm_stat != XPRT_DIED && !xdrrec_eof(&cd->xdrs);
}

bool_t qx__svc_vc_success(SVCXPRT *xprt, xdrproc_t xres, void *res) {
    cf_conn *cd = conn_of(xprt);
    XDR *x = &cd->xdrs;
    x->x_op = XDR_ENCODE;
    return qx__xdrrec_success(x, cd->x_id, xprt->xp_verf.oa_flavor, xres, res);
}

void qx__svc_vc_serve(SLRPC *inst, int d, SVCXPRT *xprt) {
    conn_data *cd = data_of(xprt);
    char area[qx__svc_call_area];
    rpc_msg msg;
    svc_req req;
    for (;;) {
        // The receive and the dispatch set every other field.
        msg.rm_call.cb_cred.oa_base = area;
        msg.rm_call.cb_verf.oa_base = area + MAX_AUTH_BYTES;
        req.rq_clntcred = area + 2 * MAX_AUTH_BYTES;
        if (receive(cd, &msg)) {
            set_serving(cd, true);
            qx__svc_dispatch_call(inst, xprt, &msg, &req);
        }
        // The routine may have destroyed or replaced the transport (the
        // table has an entry for d: the loop found the transport there).
        if (__atomic_load_n(&inst->xports[d], __ATOMIC_ACQUIRE) != xprt) return;
        // Its status, as svc_vc_stat gives it.
        touch(cd);
        set_serving(cd, false);
        if (cd->conn.strm_stat == XPRT_DIED) {
            svc_vc_destroy(xprt);
            return;
        }
        // A further call already buffered is served at once (its socket
        // does not announce it), unless a routine changed the mode.
        if (cd->marks.alone || !qx__xdrrec_more_input(&cd->conn.xdrs) ||
            qx__svc_mode() != RPC_SVC_MTMODE_SINGLE)
            return;
    }
}

extern "C" {

QX_API SVCXPRT *slsvc_vc_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize) {
    if (inst == nullptr) return nullptr;
    auto *xprt = static_cast<SVCXPRT *>(qx__calloc(1, sizeof(SVCXPRT)));
    auto *ld = static_cast<listener_data *>(qx__calloc(1, sizeof(listener_data)));
    cf_rendezvous *r = ld != nullptr ? &ld->r : nullptr;
    if (ld != nullptr) pthread_mutex_init(&ld->accepting, nullptr);
    t_info info{};
    uint32_t send = 0;
    uint32_t recv = 0;
    if (xprt == nullptr || r == nullptr) {
        log_step(inst, "svc_vc_create", "out of memory");
    } else if (slt_getinfo(inst, fd, &info) == -1) {
        log_step(inst, "svc_vc_create", "could not get transport information");
    } else if (!qx__svc_sizes(sendsize, recvsize, info.tsdu, &send, &recv)) {
        slrpc_syslog(inst, qx__log_err, "svc_vc_create:  transport does not support data transfer");
    } else {
        r->t_call = static_cast<t_call *>(slt_alloc(inst, fd, T_CALL, 3));
        r->t_bind = static_cast<t_bind *>(slt_alloc(inst, fd, T_BIND, T_ADDR));
        if (r->t_call != nullptr && r->t_bind != nullptr) {
            r->sendsize = send;
            r->recvsize = recv;
            r->cf_tsdu = info.tsdu;
            xprt->xp_fd = fd;
            xprt->xp_port = listener_port;
            xprt->xp_p1 = r;
            xprt->xp_ops = &rendezvous_ops;
            xprt->xp_inst = inst;
            // The listener listens from now on: a client that finds it
            // registered may connect before the run loop first waits.
            slt_checklisten(inst, fd);
            qx__tli_keep_reserve();
            xprt_register(xprt);
            return xprt;
        }
        log_step(inst, "svc_vc_create", "out of memory");
        slt_free(inst, r->t_call, T_CALL);
        slt_free(inst, r->t_bind, T_BIND);
    }
    if (ld != nullptr) pthread_mutex_destroy(&ld->accepting);
    qx__free(ld);
    qx__free(xprt);
    return nullptr;
}

QX_API SVCXPRT *slsvc_fd_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize) {
    if (inst == nullptr) return nullptr;
    t_info info{};
    if (slt_getinfo(inst, fd, &info) == -1) {
        log_step(inst, "svc_fd_create", "could not get transport information");
        return nullptr;
    }
    uint32_t send = 0;
    uint32_t recv = 0;
    if (!qx__svc_sizes(sendsize, recvsize, info.tsdu, &send, &recv)) {
        log_step(inst, "svc_fd_create", "transport does not support data transfer");
        return nullptr;
    }
    return makefd_xprt(inst, fd, send, recv, info.tsdu);
}

QX_API SVCXPRT *makefd_xprt(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize,
                            int32_t tsdu) {
    if (inst == nullptr) return nullptr;
    SVCXPRT *xprt = make_conn(inst, fd, sendsize, recvsize, tsdu);
    if (xprt != nullptr) xprt_register(xprt);
    return xprt;
}

QX_API bool_t rendezvous_request(SVCXPRT *xprt, struct rpc_msg *msg) {
    if (qx__svc_mode() == RPC_SVC_MTMODE_SINGLE) return take_connection(xprt, msg);
    auto *ld = static_cast<listener_data *>(xprt->xp_p1);
    pthread_mutex_lock(&ld->accepting);
    bool_t got = take_connection(xprt, msg);
    pthread_mutex_unlock(&ld->accepting);
    return got;
}

QX_API void do_accept(SLRPC *inst, int fd, const char *device, const char *netid,
                      struct t_call *call, struct cf_rendezvous *r) {
    if (inst == nullptr || call == nullptr || r == nullptr) return;
    t_info info{};
    int newfd;
    // With the endpoint table full, the connection idle longest makes room;
    // when every one holds a call, the new connection is closed at once.
    for (;;) {
        int err;
        {
            qx__svc_guard guard(inst);
            newfd = slt_open(inst, device, 0, &info);
            err = errno;
        }
        if (newfd != -1 || err != EMFILE || !evict_idlest(inst)) break;
    }
    if (newfd == -1) {
        refuse(inst, fd, -1, call);
        log_refused(inst);
        return;
    }
    if (info.servtype != T_COTS && info.servtype != T_COTS_ORD) {
        log_step(inst, "do_accept", "do_accept:  illegal transport");
        refuse(inst, fd, newfd, call);
        return;
    }
    t_call copy = *call;
    copy.opt = netbuf{};
    int terr = 0;
    int state = 0;
    bool accepted;
    {
        qx__svc_guard guard(inst);
        accepted = slt_accept(inst, fd, newfd, &copy) == 0;
        if (!accepted) {
            terr = terrno(inst);
            state = slt_getstate(inst, fd);
        }
    }
    // The endpoint layer reports no events through a failed accept, so a
    // failure is final: the connection is refused.
    if (!accepted) {
        if (terr != TOUTSTATE || state != T_IDLE) {
            const char *const *texts = slt_errlist();
            const char *text = terr >= 0 && terr < slt_nerr() ? texts[terr] : "";
            slrpc_syslog(inst, qx__log_err, "cannot accept connection:  %s (current state %d)",
                         text, state);
        }
        refuse(inst, fd, newfd, call);
        return;
    }

    // The connection is registered once it is whole: another loop may
    // serve it from then on.
    SVCXPRT *x = make_conn(inst, newfd, r->sendsize, r->recvsize, r->cf_tsdu);
    if (x == nullptr) {
        qx__svc_guard guard(inst);
        slt_close(inst, newfd);
        return;
    }
    bool ok = copy_netbuf(&x->xp_rtaddr, call->addr.buf, call->addr.len);
    if (ok && device != nullptr) ok = (x->xp_tp = qx__strdup(device)) != nullptr;
    if (ok && netid != nullptr) ok = (x->xp_netid = qx__strdup(netid)) != nullptr;
    if (!ok) {
        log_step(inst, "do_accept", "out of memory");
        svc_vc_destroy(x);
        return;
    }
    if (call->opt.len > 0 && call->opt.buf != nullptr) {
        // Without memory for the options the connection simply has none.
        auto *opts = static_cast<netbuf *>(qx__calloc(1, sizeof(netbuf)));
        if (opts != nullptr && copy_netbuf(opts, call->opt.buf, call->opt.len)) {
            x->xp_p2 = opts;
        } else {
            qx__free(opts);
        }
    }
    xprt_register(x);
}

QX_API enum xprt_stat rendezvous_stat(SVCXPRT *) { return XPRT_IDLE; }

QX_API bool_t svc_vc_recv(SVCXPRT *xprt, struct rpc_msg *msg) {
    if (!receive(data_of(xprt), msg)) return 0;
    // In multi-threaded mode the busy mark keeps a connection whose call is
    // answered by a routine; one the runtime answered itself is done with.
    if (qx__svc_mode() == RPC_SVC_MTMODE_SINGLE) set_serving(data_of(xprt), true);
    return 1;
}

QX_API enum xprt_stat svc_vc_stat(SVCXPRT *xprt) {
    // The loop asks once the call is served (the done of multi-threaded
    // mode asks too): the connection was last active now.
    touch(data_of(xprt));
    set_serving(data_of(xprt), false);
    cf_conn *cd = conn_of(xprt);
    if (cd->strm_stat == XPRT_DIED) return XPRT_DIED;
    if (qx__svc_mode() != RPC_SVC_MTMODE_SINGLE) return XPRT_IDLE;
    return xdrrec_eof(&cd->xdrs) ? XPRT_IDLE : XPRT_MOREREQS;
}

QX_API bool_t svc_vc_getargs(SVCXPRT *xprt, xdrproc_t xargs, void *argsp) {
    if (xargs == nullptr) return 0;
    return xargs(&conn_of(xprt)->xdrs, argsp);
}

QX_API bool_t svc_vc_freeargs(SVCXPRT *xprt, xdrproc_t xargs, void *argsp) {
    if (xargs == nullptr) return 0;
    XDR *x = &conn_of(xprt)->xdrs;
    x->x_op = XDR_FREE;
    return xargs(x, argsp);
}

QX_API bool_t svc_vc_reply(SVCXPRT *xprt, struct rpc_msg *msg) {
    cf_conn *cd = conn_of(xprt);
    XDR *x = &cd->xdrs;
    x->x_op = XDR_ENCODE;
    msg->rm_xid = cd->x_id;
    bool_t ok = xdr_replymsg(x, msg);
    // The record is ended whatever the encoding gave, so the peer sees what
    // was written as one record.
    send_record(x);
    return ok;
}

QX_API void svc_vc_destroy(SVCXPRT *xprt) {
    if (xprt == nullptr) return;
    SLRPC *inst = xprt->xp_inst;
    xprt_unregister(xprt);
    qx__svc_forget(xprt);
    if (!is_listener(xprt) && qx__svc_mode() != RPC_SVC_MTMODE_SINGLE) {
        // Another thread may still answer the request of this connection:
        // it is only taken out of service, and svc_vc_done releases it.
        conn_data *cd = data_of(xprt);
        int sock = qx__svc_sock(inst, xprt->xp_fd);
        if (!cd->finishing && sock >= 0 && qx__busy_test(sock)) {
            cd->conn.strm_stat = XPRT_DIED;
            return;
        }
    }
    {
        qx__svc_guard guard(inst);
        slt_close(inst, xprt->xp_fd);
    }
    if (is_listener(xprt)) {
        auto *ld = static_cast<listener_data *>(xprt->xp_p1);
        slt_free(inst, ld->r.t_call, T_CALL);
        slt_free(inst, ld->r.t_bind, T_BIND);
        pthread_mutex_destroy(&ld->accepting);
        qx__free(ld);
    } else {
        XDR_DESTROY(&conn_of(xprt)->xdrs);
        qx__free(xprt->xp_p1);
    }
    release_handle(xprt);
}

QX_API SVCXPRT *svc_vc_dup(struct svc_req *, SVCXPRT *xprt) { return xprt; }

QX_API void svc_vc_done(SVCXPRT *xprt) {
    if (xprt == nullptr) return;
    SLRPC *inst = xprt->xp_inst;
    // The request's thread holds the connection: its endpoint slot stays.
    const int sock = xprt->xp_fd < qx__fd_setsize() ? qx__tli_sock(inst, xprt->xp_fd) : -1;
    bool alive = true;
    if (!is_listener(xprt)) {
        conn_data *cd = data_of(xprt);
        cd->finishing = true;
        if (svc_vc_stat(xprt) == XPRT_DIED) {
            // One marked dead by a destroy is out of the table already.
            svc_vc_destroy(xprt);
            alive = false;
        } else {
            cd->finishing = false;
        }
    }
    if (sock >= 0) qx__busy_clear(sock);
    // Its loop waits on it again.
    if (alive) qx__svc_release_conn(xprt);
}

QX_API const struct xp_ops *svc_vc_ops(void) { return &qx__svc_vc_table; }
QX_API const struct xp_ops *svc_vc_rendezvous_ops(void) { return &rendezvous_ops; }

} // extern "C"
