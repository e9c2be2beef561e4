// The client over a connection: each call is one record-marked message;
// records are read until the reply with the call's transaction id arrives.
#include <cerrno>

#include "clnt_internal.h"
#include "qx_alloc.h"
#include "rpc_internal.h"
#include "tli_internal.h"
#include "vc_io.h"
#include "xdr_internal.h"

namespace {

constexpr int default_wait_ms = 30000;

// What a call with the instance's null authentication writes before its
// arguments: the header (five units), the procedure, the credential and
// the verifier (two units each).
constexpr uint32_t null_prefix_len = 40;

struct vc_private {
    int32_t fd;
    bool_t close_on_destroy;
    int32_t tsdu;
    int32_t wait_ms;
    bool_t wait_set;
    timeval wait_from; // the time-out wait_ms was last converted from
    netbuf server_addr;
    rpc_err error;
    // The call header encoded at creation (header_len bytes), then room for
    // each call's procedure number and the null authentication's encoded
    // credential and verifier, so that a call with that handle starts with
    // one copy of null_prefix_len bytes.
    char call_header[48];
    uint32_t header_len;
    XDR xdrs;
    SLRPC *inst;
    const AUTH *null_auth; // the handle whose bytes follow the procedure
};

vc_private *priv(CLIENT *cl) { return static_cast<vc_private *>(cl->cl_private); }

// A time-out a connection client accepts.
bool time_ok(const timeval *tv) {
    return tv->tv_sec >= 0 && tv->tv_sec <= 100000000 && tv->tv_usec >= 0 && tv->tv_usec <= 1000000;
}

// The record stream's read function: waits for the connection, then reads.
int read_vc(void *handle, char *buf, int len) {
    auto *ct = static_cast<vc_private *>(handle);
    SLRPC *inst = ct->inst;
    if (len == 0) return 0;
    for (;;) {
        qx__wait w = qx__clnt_wait(inst, &inst->vc_pollfds, ct->fd, ct->wait_ms);
        if (w == qx__wait::no_memory) {
            int err = errno;
            slrpc_syslog(inst, qx__log_err, "%s : %s", "read_vc", "out of memory");
            qx__clnt_seterr(ct->error, RPC_SYSTEMERROR, err, 0);
            return -1;
        }
        if (w == qx__wait::failed) {
            if (errno == EINTR) continue;
            qx__clnt_seterr(ct->error, RPC_CANTRECV, errno, 0);
            return -1;
        }
        if (w == qx__wait::timeout) {
            qx__clnt_seterr(ct->error, RPC_TIMEDOUT, 0, 0);
            return -1;
        }
        break;
    }
    short ev = inst->vc_pollfds[0].revents;
    if ((ev & POLLNVAL) != 0) {
        errno = EBADF;
        qx__clnt_seterr(ct->error, RPC_CANTRECV, EBADF, 0);
        return -1;
    }
    if ((ev & (POLLERR | POLLHUP)) != 0) {
        errno = EPIPE;
        qx__clnt_seterr(ct->error, RPC_CANTRECV, EPIPE, 0);
        return -1;
    }
    int n = qx__tli_rcvall(inst, ct->fd, buf, len, true);
    if (n < 0) {
        qx__clnt_seterr(ct->error, RPC_CANTRECV, 0, qx__tli_errno(inst));
        return -1;
    }
    if (n == 0) { // the server closed the connection
        qx__clnt_seterr(ct->error, RPC_CANTRECV, ECONNRESET, 0);
        return -1;
    }
    return n;
}

// The record stream's write function: pieces of at most the endpoint's
// largest unit. A block that starts with the header of a fragment that is
// not the last of its record holds that fragment alone (records that wait
// in the buffer before it would come first, ended): the rest of the record
// follows at once.
int write_vc(void *handle, char *buf, int len) {
    auto *ct = static_cast<vc_private *>(handle);
    const bool more = len >= 4 && (static_cast<unsigned char>(buf[0]) & 0x80) == 0;
    int n = qx__tli_snd_pieces(ct->inst, ct->fd, buf, len, ct->tsdu, more);
    if (n < 0) qx__clnt_seterr(ct->error, RPC_CANTSEND, 0, qx__tli_errno(ct->inst));
    return n;
}

// Sends a piece of a record whose rest follows at once, as write_vc does.
int write_piece(vc_private *ct, const char *buf, int len) {
    int n = qx__tli_snd_pieces(ct->inst, ct->fd, buf, len, ct->tsdu, true);
    if (n < 0) qx__clnt_seterr(ct->error, RPC_CANTSEND, 0, qx__tli_errno(ct->inst));
    return n;
}

// The record stream's gathered write, for a fragment that goes on in the
// caller's bytes; what the socket does not take goes the way of write_vc.
int write2_vc(void *handle, const char *head, int head_len, const char *body, int body_len) {
    auto *ct = static_cast<vc_private *>(handle);
    return qx__vc_write2(qx__tli_sock(ct->inst, ct->fd), head, head_len, body, body_len,
                         [ct](const char *b, int n) { return write_piece(ct, b, n); });
}

// The record stream's count of input that waits on the connection.
uint32_t waiting_vc(void *handle) {
    auto *ct = static_cast<vc_private *>(handle);
    return qx__vc_waiting(qx__tli_sock(ct->inst, ct->fd));
}

constexpr qx__xdrrec_io vc_io = {write2_vc, waiting_vc, nullptr};

// createerr after a failed endpoint call: a shortage of memory is a system
// error, as for the client's own allocations; anything else the endpoint's.
void endpoint_failure(SLRPC *inst) {
    int err = errno;
    int terr = *slt_errno(inst);
    if (terr == TSYSERR && err == ENOMEM)
        qx__clnt_createerr(inst, RPC_SYSTEMERROR, ENOMEM, 0);
    else
        qx__clnt_createerr(inst, RPC_TLIERROR, err, terr);
}

// Connects the endpoint to the server; false with createerr set.
bool set_up_connection(int fd, const netbuf *svcaddr, vc_private *ct) {
    SLRPC *inst = ct->inst;
    ct->server_addr.len = 0;
    int state = slt_getstate(inst, fd);
    if (state == -1) {
        qx__clnt_createerr(inst, RPC_TLIERROR, 0, *slt_errno(inst));
        return false;
    }
    if (state != T_IDLE || svcaddr == nullptr) {
        inst->createerr.cf_stat = RPC_UNKNOWNADDR;
        return false;
    }
    auto *rcv = static_cast<t_call *>(slt_alloc(inst, fd, T_CALL, T_ADDR));
    if (rcv == nullptr) {
        endpoint_failure(inst);
        return false;
    }
    rcv->udata.maxlen = 0;
    t_call snd{};
    snd.addr = *svcaddr;
    if (slt_connect(inst, fd, &snd, rcv) != 0) {
        endpoint_failure(inst);
        slt_free(inst, rcv, T_CALL);
        return false;
    }
    ct->server_addr = rcv->addr; // the client keeps the address connected to
    rcv->addr.buf = nullptr;
    slt_free(inst, rcv, T_CALL);
    return true;
}

void release(CLIENT *cl, vc_private *ct) {
    if (ct != nullptr) {
        if (ct->server_addr.buf != nullptr) qx__free(ct->server_addr.buf);
        qx__free(ct);
    }
    qx__free(cl);
}

// Decodes the rest of a reply that is not the common one (head: its first
// 24 bytes when the stream gave them in one piece, else null). Out of line,
// so that the call's own path stays short.
[[gnu::noinline]] bool decode_reply(XDR *xdrs, rpc_msg *reply, const char *head) {
    *reply = rpc_msg{};
    // What a decode reads first is set by it; the verifier and the
    // results' place are the caller's.
    reply->acpted_rply.ar_verf = *_null_auth_func();
    reply->acpted_rply.ar_results.where = nullptr;
    reply->acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(qx_xdr_void);
    return head != nullptr ? qx__clnt_reply_from(xdrs, reply, head) : xdr_replymsg(xdrs, reply);
}

enum clnt_stat vc_call(CLIENT *cl, uint32_t proc, xdrproc_t xargs, void *argsp, xdrproc_t xres,
                       void *resp, struct timeval timeout) {
    vc_private *ct = priv(cl);
    XDR *xdrs = &ct->xdrs;
    // Calls mostly bring the time-out of the call before: it is converted
    // only when it changes.
    if (!ct->wait_set &&
        (timeout.tv_sec != ct->wait_from.tv_sec || timeout.tv_usec != ct->wait_from.tv_usec) &&
        time_ok(&timeout)) {
        ct->wait_ms = __rpc_timeval_to_msec(&timeout);
        ct->wait_from = timeout;
    }
    const bool zero_time = timeout.tv_sec == 0 && timeout.tv_usec == 0;
    const bool_t send_now = !(xres == nullptr && zero_time);
    int refreshes = 2;
    // The procedure number follows the header; the instance's null
    // authentication, whose bytes follow it, moves with them.
    qx__clnt_set_word(ct->call_header + ct->header_len, 0, proc);
    rpc_msg reply;
    for (;;) {
        xdrs->x_op = XDR_ENCODE;
        ct->error.re_status = RPC_SUCCESS;
        // A new id per attempt: one down, so that CLSET_XID's id plus one
        // is the id the next call sends.
        uint32_t xid = qx__clnt_get_word(ct->call_header, 0) - 1;
        qx__clnt_set_word(ct->call_header, 0, xid);
        AUTH *auth = cl->cl_auth;
        bool encoded;
        if (auth == ct->null_auth) {
            // A fixed size, copied straight into the record's buffer while
            // it has room.
            if (auto *p = reinterpret_cast<char *>(XDR_INLINE(xdrs, null_prefix_len))) {
                std::memcpy(p, ct->call_header, null_prefix_len);
                encoded = true;
            } else {
                encoded = XDR_PUTBYTES(xdrs, ct->call_header, null_prefix_len);
            }
        } else {
            encoded = XDR_PUTBYTES(xdrs, ct->call_header, ct->header_len + 4) &&
                      auth->ah_ops->ah_marshal(auth, xdrs);
        }
        if (!encoded || xargs == nullptr || !qx__clnt_filter(xargs, xdrs, argsp)) {
            if (ct->error.re_status == RPC_SUCCESS)
                qx__clnt_seterr(ct->error, RPC_CANTENCODEARGS, 0, 0);
            xdrrec_endofrecord(xdrs, 1);
            return ct->error.re_status;
        }
        if (!xdrrec_endofrecord(xdrs, send_now)) return ct->error.re_status = RPC_CANTSEND;
        if (!send_now) return RPC_SUCCESS; // batched: leaves with a later call
        if (zero_time) return qx__clnt_seterr(ct->error, RPC_TIMEDOUT, 0, 0); // one-way

        xdrs->x_op = XDR_DECODE;
        // Replies to other calls are passed over only until the call's
        // wait has run out, counted from the first of them: a peer that
        // keeps sending them cannot hold the call for ever.
        int64_t give_up = -1;
        for (;;) {
            if (!xdrrec_skiprecord(xdrs)) return ct->error.re_status;
            const auto *head = reinterpret_cast<const char *>(XDR_INLINE(xdrs, 24));
            if (head != nullptr && qx__clnt_reply_ok(head)) {
                if (qx__get_be32(head) == xid)
                    return qx__clnt_accept_ok(auth, ct->null_auth, xdrs, xres, resp, ct->error);
            } else {
                const bool decoded = decode_reply(xdrs, &reply, head);
                if (decoded && reply.rm_xid == xid) break;
                qx__clnt_free_verf(&reply);
                if (!decoded && ct->error.re_status != RPC_SUCCESS) return ct->error.re_status;
            }
            if (ct->wait_ms >= 0) {
                const int64_t now = qx__clnt_now_us();
                if (give_up < 0)
                    give_up = now + int64_t{ct->wait_ms} * 1000;
                else if (now >= give_up)
                    return qx__clnt_seterr(ct->error, RPC_TIMEDOUT, 0, 0);
            }
        }
        if (!qx__clnt_accept(auth, xdrs, &reply, xres, resp, ct->error, refreshes))
            return ct->error.re_status;
    }
}

void vc_abort(CLIENT *) {}

void vc_geterr(CLIENT *cl, struct rpc_err *errp) {
    if (errp != nullptr) *errp = priv(cl)->error;
}

bool_t vc_freeres(CLIENT *cl, xdrproc_t xres, void *resp) {
    XDR *xdrs = &priv(cl)->xdrs;
    xdrs->x_op = XDR_FREE;
    return xres != nullptr ? xres(xdrs, resp) : 0;
}

void vc_destroy(CLIENT *cl) {
    vc_private *ct = priv(cl);
    if (ct->close_on_destroy) slt_close(ct->inst, ct->fd);
    XDR_DESTROY(&ct->xdrs);
    qx__free(ct->server_addr.buf);
    qx__free(ct);
    qx__clnt_release(cl);
}

bool_t vc_control(CLIENT *cl, int request, void *arg) {
    vc_private *ct = priv(cl);
    if (request == CLSET_FD_CLOSE || request == CLSET_FD_NCLOSE) {
        ct->close_on_destroy = request == CLSET_FD_CLOSE;
        return 1;
    }
    if (arg == nullptr) return 0;
    auto *word = static_cast<uint32_t *>(arg);
    switch (request) {
    case CLSET_TIMEOUT: {
        auto *tv = static_cast<timeval *>(arg);
        if (!time_ok(tv)) return 0;
        ct->wait_ms = __rpc_timeval_to_msec(tv);
        ct->wait_set = 1;
        return 1;
    }
    case CLGET_TIMEOUT: {
        auto *tv = static_cast<timeval *>(arg);
        tv->tv_sec = ct->wait_ms / 1000;
        tv->tv_usec = (ct->wait_ms % 1000) * 1000;
        return 1;
    }
    case CLGET_SERVER_ADDR:
        std::memcpy(arg, ct->server_addr.buf, static_cast<size_t>(ct->server_addr.len));
        return 1;
    case CLGET_FD: *static_cast<int *>(arg) = ct->fd; return 1;
    case CLGET_SVC_ADDR: *static_cast<netbuf *>(arg) = ct->server_addr; return 1;
    case CLGET_XID: *word = qx__clnt_get_word(ct->call_header, 0); return 1;
    case CLSET_XID: qx__clnt_set_word(ct->call_header, 0, *word + 1); return 1;
    case CLGET_VERS: *word = qx__clnt_get_word(ct->call_header, 4); return 1;
    case CLSET_VERS: qx__clnt_set_word(ct->call_header, 4, *word); return 1;
    case CLGET_PROG: *word = qx__clnt_get_word(ct->call_header, 3); return 1;
    case CLSET_PROG: qx__clnt_set_word(ct->call_header, 3, *word); return 1;
    default: return 0;
    }
}

constexpr clnt_ops vc_ops = {vc_call, vc_abort, vc_geterr, vc_freeres, vc_destroy, vc_control};

} // namespace

extern "C" {

QX_API const struct clnt_ops *clnt_vc_ops(void) { return &vc_ops; }

QX_API CLIENT *slclnt_vc_create(SLRPC *inst, int fd, const struct netbuf *svcaddr, uint32_t prog,
                                uint32_t vers, uint32_t sendsz, uint32_t recvsz) {
    if (inst == nullptr) return nullptr;
    auto *cl = static_cast<CLIENT *>(qx__calloc(1, sizeof(CLIENT)));
    auto *ct = static_cast<vc_private *>(qx__calloc(1, sizeof(vc_private)));
    if (cl == nullptr || ct == nullptr) {
        int err = errno;
        slrpc_syslog(inst, qx__log_err, "%s : %s", "clnt_vc_create", "out of memory");
        qx__clnt_createerr(inst, RPC_SYSTEMERROR, err, 0);
        release(cl, ct);
        return nullptr;
    }
    ct->inst = inst;
    if (!set_up_connection(fd, svcaddr, ct)) {
        release(cl, ct);
        return nullptr;
    }
    ct->fd = fd;
    ct->wait_ms = default_wait_ms;
    ct->wait_from = {default_wait_ms / 1000, 0};

    rpc_msg call{};
    call.rm_xid = qx__clnt_first_xid(inst);
    call.rm_call.cb_prog = prog;
    call.rm_call.cb_vers = vers;
    XDR hx;
    slxdrmem_create(inst, &hx, ct->call_header, sizeof ct->call_header, XDR_ENCODE);
    if (!xdr_callhdr(&hx, &call)) {
        inst->createerr.cf_stat = RPC_CANTENCODEARGS;
        release(cl, ct);
        return nullptr;
    }
    ct->header_len = XDR_GETPOS(&hx);

    t_info info{};
    if (slt_getinfo(inst, fd, &info) != 0) {
        // The creation error's record carries the status too.
        rpc_createerr &ce = inst->createerr;
        ce.cf_stat = qx__clnt_seterr(ce.cf_error, RPC_TLIERROR, 0, *slt_errno(inst));
        release(cl, ct);
        return nullptr;
    }
    uint32_t send = __rpc_get_t_size(static_cast<int>(sendsz), info.tsdu);
    uint32_t recv = __rpc_get_t_size(static_cast<int>(recvsz), info.tsdu);
    if (send == 0 || recv == 0) {
        qx__clnt_createerr(inst, RPC_TLIERROR, 0, 0);
        release(cl, ct);
        return nullptr;
    }
    ct->tsdu = info.tsdu;
    // A stream whose buffers could not be made fails every operation, so
    // the client cannot use it unset; creation reports the shortage.
    slxdrrec_create(inst, &ct->xdrs, send, recv, ct, read_vc, write_vc);
    qx__xdrrec_set_io(&ct->xdrs, &vc_io);
    cl->cl_auth = slauthnone_create(inst);
    if (ct->xdrs.x_private == nullptr || cl->cl_auth == nullptr) {
        XDR_DESTROY(&ct->xdrs);
        qx__clnt_createerr(inst, RPC_SYSTEMERROR, ENOMEM, 0);
        release(cl, ct);
        return nullptr;
    }
    uint32_t auth_len = 0;
    const char *auth_bytes = qx__authnone_bytes(inst, cl->cl_auth, &auth_len);
    if (auth_bytes != nullptr && auth_len == qx__clnt_null_auth_len &&
        ct->header_len + 4 + auth_len == null_prefix_len) {
        std::memcpy(ct->call_header + ct->header_len + 4, auth_bytes, auth_len);
        ct->null_auth = cl->cl_auth;
    }
    cl->cl_ops = &vc_ops;
    cl->cl_private = ct;
    return cl;
}

} // extern "C"
