// The client over datagrams: each call is one request, sent again with
// doubling intervals until the reply with its transaction id arrives or the
// total time-out runs out.
#include <netinet/in.h>

#include <cerrno>

#include "clnt_internal.h"
#include "inet6.h"
#include "qx_alloc.h"
#include "qx_sys.h"
#include "rpc_internal.h"
#include "tli_internal.h"
#include "xdr_internal.h"

namespace {

// A reply counts only when it comes from the server called: another host
// that learnt the transaction id must not answer in its place. A server
// address that names no single host (any address, broadcast) accepts every
// sender.
bool from_server(const netbuf &server, const netbuf &sender) {
    if (server.len < static_cast<int32_t>(sizeof(sockaddr_in)) || server.buf == nullptr)
        return true;
    sockaddr_in to;
    std::memcpy(&to, server.buf, sizeof to);
    if (to.sin_family != AF_INET) {
        int v6 = qx__inet6_from_server(server, sender);
        return v6 != 0; // -1: a family the client does not tell apart
    }
    if (to.sin_addr.s_addr == htonl(INADDR_ANY) || to.sin_addr.s_addr == htonl(INADDR_BROADCAST))
        return true;
    if (sender.len < static_cast<int32_t>(sizeof(sockaddr_in)) || sender.buf == nullptr)
        return false;
    sockaddr_in from;
    std::memcpy(&from, sender.buf, sizeof from);
    return from.sin_family == AF_INET && from.sin_port == to.sin_port &&
           from.sin_addr.s_addr == to.sin_addr.s_addr;
}

constexpr timeval default_retry = {15, 0};
constexpr int max_doubling_sec = 29; // intervals of 30 s and more stay as they are

struct dg_private {
    int32_t fd;
    bool_t close_on_destroy;
    netbuf server_addr;
    timeval retry_wait;
    int32_t retry_ms;      // retry_wait in milliseconds, converted when it is set
    timeval total_timeout; // -1, -1: not set, each call brings its own
    rpc_err error;
    t_unitdata *recv_record;
    XDR out; // the call, made once and pointed behind the header for each call
    XDR in;  // the reply, the same way
    uint32_t header_len;
    uint32_t send_size;
    char *out_buf;
    uint32_t recv_size;
    SLRPC *inst;
    int32_t reports_were;  // the socket's error reports before the client: 0, 1, -1 unknown
    const AUTH *null_auth; // the instance's null authentication and what it writes
    const char *null_auth_bytes;
    // the input buffer, then the output buffer, follow in the same block
};

dg_private *priv(CLIENT *cl) { return static_cast<dg_private *>(cl->cl_private); }
char *in_buf(dg_private *cu) { return reinterpret_cast<char *>(cu + 1); }

uint32_t round4(uint32_t n) { return (n + 3) & ~3u; }

void add(timeval &a, const timeval &b) {
    a.tv_sec += b.tv_sec;
    a.tv_usec += b.tv_usec;
    if (a.tv_usec > 999999) {
        a.tv_usec -= 1000000;
        ++a.tv_sec;
    }
}

bool less(const timeval &a, const timeval &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

// A wait as slpoll takes it; a time-out too long for an int waits as long
// as an int allows.
int poll_ms(const timeval &tv) {
    int ms = __rpc_timeval_to_msec(&tv);
    return ms < 0 ? 0 : ms;
}

// What the network reported about the client's datagrams since the client
// last looked: nothing, errors about other destinations (a server the
// endpoint sent to before), or that the server called refused them (no
// socket on its port: ICMP port unreachable).
enum class reported { nothing, other, refused };

reported network_reports(dg_private *cu) {
    bool refused = false;
    int n = qx__tli_read_errors(cu->inst, cu->fd, cu->server_addr, &refused);
    return refused ? reported::refused : n > 0 ? reported::other : reported::nothing;
}

clnt_stat refused(dg_private *cu) {
    errno = ECONNREFUSED;
    return qx__clnt_seterr(cu->error, RPC_CANTRECV, ECONNREFUSED, 0);
}

// A send that failed: an error the network reported about an earlier
// datagram fails the next send once; it is read and the send tried again,
// unless it is the server's refusal.
[[gnu::noinline]] clnt_stat send_failed(dg_private *cu, const t_unitdata &out) {
    SLRPC *inst = cu->inst;
    for (bool again = false;; again = true) {
        int err = errno;
        int terr = qx__tli_errno(inst);
        if (!again && terr == TSYSERR) {
            reported r = network_reports(cu);
            if (r == reported::refused) return refused(cu);
            if (r == reported::other) {
                if (qx__tli_sndudata(inst, cu->fd, &out) == out.udata.len) return RPC_SUCCESS;
                continue;
            }
        }
        return qx__clnt_seterr(cu->error, RPC_CANTSEND, err, terr);
    }
}

// Sends the request; the common case inline.
clnt_stat send_request(dg_private *cu, const t_unitdata &out) {
    if (qx__tli_sndudata(cu->inst, cu->fd, &out) == out.udata.len) return RPC_SUCCESS;
    return send_failed(cu, out);
}

// Waits for the datagram with the call's transaction id from the server,
// which it leaves in the receive record; re-sends the request whenever an
// interval passes. Returns RPC_SUCCESS once the datagram is there, another
// status when the call ends, or -1 when the poll reports the endpoint
// invalid.
int await_reply(dg_private *cu, const t_unitdata &out, const timeval &total) {
    SLRPC *inst = cu->inst;
    timeval waited{0, 0};
    // An interval of at least a millisecond, so that the time waited always
    // grows towards the total.
    const int retry_ms = cu->retry_ms;
    timeval interval = retry_ms > 0 ? cu->retry_wait : timeval{0, 1000};
    // Each interval ends at a fixed point of the monotonic clock: datagrams
    // that are not the reply, signals and served service descriptors do not
    // restart it, so whoever can reach the client's port cannot hold a call
    // past its schedule. Its first wait takes the whole interval (ms); any
    // later one the time left.
    int ms = retry_ms > 0 ? retry_ms : 1;
    int64_t interval_end = qx__clnt_now_us() + int64_t{ms} * 1000;
    for (;;) {
        qx__wait w = qx__clnt_wait_until(inst, &inst->dg_pollfds, cu->fd, ms, interval_end);
        ms = -1;
        if (w == qx__wait::no_memory) return qx__clnt_seterr(cu->error, RPC_SYSTEMERROR, ENOMEM, 0);
        if (w == qx__wait::timeout) {
            add(waited, interval);
            if (interval.tv_sec <= max_doubling_sec) add(interval, interval);
            if (!less(waited, total)) return qx__clnt_seterr(cu->error, RPC_TIMEDOUT, 0, 0);
            if (clnt_stat st = send_request(cu, out); st != RPC_SUCCESS) return st;
            ms = poll_ms(interval);
            interval_end = qx__clnt_now_us() + int64_t{ms} * 1000;
            continue;
        }
        if (w == qx__wait::failed) {
            if (errno == EBADF) return qx__clnt_seterr(cu->error, RPC_CANTRECV, EBADF, 0);
            if (errno == EINTR) continue; // the interval's end stands
            // Any other failure waits again, but counts as a whole
            // interval, so that a poll that keeps failing cannot hold the
            // call past its total time-out.
            errno = 0;
            add(waited, interval);
            if (!less(waited, total)) return qx__clnt_seterr(cu->error, RPC_TIMEDOUT, 0, 0);
            ms = poll_ms(interval);
            interval_end = qx__clnt_now_us() + int64_t{ms} * 1000;
            continue;
        }
        if ((inst->dg_pollfds[0].revents & POLLNVAL) != 0) {
            errno = EBADF;
            qx__clnt_seterr(cu->error, RPC_CANTRECV, EBADF, 0);
            return -1;
        }

        t_unitdata *rr = cu->recv_record;
        int flags = 0;
        int rc;
        do {
            rr->udata.len = 0;
            rc = qx__tli_rcvudata(inst, cu->fd, rr, &flags);
        } while (rc < 0 && qx__tli_errno(inst) == TSYSERR && errno == EINTR);
        if (rc == 0 && (flags & T_MORE) != 0) { // cut to fit: not the whole reply
            inst->tli->t_errno = TBUFOVFLW;
            rc = -1;
            errno = EMSGSIZE;
        }
        if (rc < 0) {
            int terr = qx__tli_errno(inst);
            int err = errno;
            if (terr == TSYSERR && (err == EAGAIN || err == EWOULDBLOCK)) continue;
            if (terr == TSYSERR) {
                // The network's report on a datagram sent: only the server's
                // own refusal ends the call, at once instead of after every
                // retransmission; reports about other destinations are
                // passed over.
                reported r = network_reports(cu);
                if (r == reported::refused) return refused(cu);
                if (r == reported::other) continue;
            }
            if (terr == TLOOK) {
                if (slt_rcvuderr(inst, cu->fd, nullptr) == 0) continue;
                return qx__clnt_seterr(cu->error, RPC_CANTRECV, err, TLOOK);
            }
            return qx__clnt_seterr(cu->error, RPC_CANTRECV, err, terr);
        }
        // Another host's datagram is dropped before its id is looked at.
        if (!from_server(cu->server_addr, rr->addr)) continue;
        if (rr->udata.len < 4 || std::memcmp(rr->udata.buf, cu->out_buf, 4) != 0) continue;
        return RPC_SUCCESS;
    }
}

// Decodes a received reply that is not the common one and takes it as
// qx__clnt_accept does (the results with xres into resp); true when a
// refreshed credential may be tried. Out of line, so that the call's own
// path stays short.
[[gnu::noinline]] bool take_reply(dg_private *cu, AUTH *auth, xdrproc_t xres, void *resp,
                                  int &refreshes) {
    rpc_msg reply{};
    reply.acpted_rply.ar_verf = *_null_auth_func();
    reply.acpted_rply.ar_results.where = nullptr;
    reply.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(qx_xdr_void);
    const netbuf &data = cu->recv_record->udata;
    XDR *in = &cu->in;
    qx__xdrmem_reset(in, data.buf, static_cast<uint32_t>(data.len), XDR_DECODE);
    if (!xdr_replymsg(in, &reply)) {
        qx__clnt_free_verf(&reply);
        qx__clnt_seterr(cu->error, RPC_CANTDECODERES, 0, 0);
        return false;
    }
    return qx__clnt_accept(auth, in, &reply, xres, resp, cu->error, refreshes);
}

// The address buffer always comes from the instance's hooks, the same way
// as a new server address does.
void dg_release(CLIENT *cl, dg_private *cu) {
    if (cu != nullptr) {
        if (cu->server_addr.buf != nullptr) slrpc_mem_free(cu->inst, cu->server_addr.buf);
        if (cu->recv_record != nullptr) {
            cu->recv_record->udata.buf = nullptr;
            slt_free(cu->inst, cu->recv_record, T_UNITDATA);
        }
        qx__free(cu);
    }
    qx__free(cl);
}

constexpr clnt_ops dg_ops = {clnt_dg_call,    clnt_dg_abort,   clnt_dg_geterr,
                             clnt_dg_freeres, clnt_dg_destroy, clnt_dg_control};

} // namespace

extern "C" {

QX_API bool_t time_not_ok(const struct timeval *tv) {
    return tv->tv_sec < -1 || tv->tv_sec > 100000000 || tv->tv_usec < -1 || tv->tv_usec > 1000000;
}

QX_API CLIENT *slclnt_dg_create(SLRPC *inst, int fd, const struct netbuf *svcaddr, uint32_t prog,
                                uint32_t vers, uint32_t sendsz, uint32_t recvsz) {
    if (inst == nullptr) return nullptr;
    if (svcaddr == nullptr || svcaddr->buf == nullptr || svcaddr->len < 0) {
        inst->createerr.cf_stat = RPC_UNKNOWNADDR;
        return nullptr;
    }
    t_info info{};
    if (slt_getinfo(inst, fd, &info) != 0) {
        qx__clnt_createerr(inst, RPC_TLIERROR, 0, qx__tli_errno(inst));
        return nullptr;
    }
    uint32_t send = __rpc_get_t_size(static_cast<int>(sendsz), info.tsdu);
    uint32_t recv = __rpc_get_t_size(static_cast<int>(recvsz), info.tsdu);
    if (send == 0 || recv == 0 || send > INT32_MAX || recv > INT32_MAX) {
        qx__clnt_createerr(inst, RPC_TLIERROR, 0, 0);
        return nullptr;
    }
    send = round4(send);
    recv = round4(recv);

    auto *cl = static_cast<CLIENT *>(qx__calloc(1, sizeof(CLIENT)));
    auto *cu =
        cl == nullptr
            ? nullptr
            : static_cast<dg_private *>(qx__calloc(1, sizeof(dg_private) + size_t{send} + recv));
    size_t addr_size = svcaddr->len > 0 ? static_cast<size_t>(svcaddr->len) : 1;
    char *addr = cu == nullptr ? nullptr : static_cast<char *>(slrpc_mem_alloc(inst, addr_size));
    if (addr != nullptr) {
        cu->inst = inst;
        cu->recv_record = static_cast<t_unitdata *>(slt_alloc(inst, fd, T_UNITDATA, T_ADDR));
    }
    if (addr == nullptr || cu->recv_record == nullptr) {
        int err = errno;
        slrpc_syslog(inst, qx__log_err, "clnt_dg_create: out of memory");
        qx__clnt_createerr(inst, RPC_SYSTEMERROR, err, 0);
        if (addr != nullptr) slrpc_mem_free(inst, addr);
        dg_release(cl, cu);
        return nullptr;
    }
    std::memcpy(addr, svcaddr->buf, static_cast<size_t>(svcaddr->len));
    cu->server_addr = {svcaddr->len, svcaddr->len, addr};
    cu->fd = fd;
    cu->retry_wait = default_retry;
    cu->retry_ms = __rpc_timeval_to_msec(&default_retry);
    cu->total_timeout = {-1, -1};
    cu->send_size = send;
    cu->recv_size = recv;
    cu->out_buf = in_buf(cu) + recv;
    cu->recv_record->udata.buf = in_buf(cu);
    cu->recv_record->udata.maxlen = static_cast<int32_t>(recv);

    rpc_msg call{};
    call.rm_xid = qx__clnt_first_xid(inst);
    call.rm_call.cb_prog = prog;
    call.rm_call.cb_vers = vers;
    slxdrmem_create(inst, &cu->out, cu->out_buf, send, XDR_ENCODE);
    slxdrmem_create(inst, &cu->in, in_buf(cu), recv, XDR_DECODE);
    cl->cl_auth = slauthnone_create(inst);
    if (!xdr_callhdr(&cu->out, &call) || cl->cl_auth == nullptr) {
        if (cl->cl_auth == nullptr)
            qx__clnt_createerr(inst, RPC_SYSTEMERROR, ENOMEM, 0);
        else
            qx__clnt_createerr(inst, RPC_CANTENCODEARGS, 0, 0);
        dg_release(cl, cu);
        return nullptr;
    }
    cu->header_len = XDR_GETPOS(&cu->out);
    uint32_t auth_len = 0;
    cu->null_auth_bytes = qx__authnone_bytes(inst, cl->cl_auth, &auth_len);
    if (cu->null_auth_bytes != nullptr && auth_len == qx__clnt_null_auth_len)
        cu->null_auth = cl->cl_auth;
    // The network's error reports tell the client at once when the server
    // refuses its datagrams.
    cu->reports_were = qx__tli_report_errors(inst, fd, 1);
    cl->cl_ops = &dg_ops;
    cl->cl_private = cu;
    return cl;
}

QX_API enum clnt_stat clnt_dg_call(CLIENT *cl, uint32_t proc, xdrproc_t xargs, void *argsp,
                                   xdrproc_t xres, void *resp, struct timeval timeout) {
    dg_private *cu = priv(cl);
    const timeval total = cu->total_timeout.tv_usec != -1 ? cu->total_timeout : timeout;
    int refreshes = 2;
    for (;;) {
        // A new id per call: one up, so that CLSET_XID's id minus one is
        // the id the next call sends.
        qx__clnt_set_word(cu->out_buf, 0, qx__clnt_get_word(cu->out_buf, 0) + 1);
        // The procedure and the credentials follow the header; the
        // arguments go to the stream, pointed afresh behind them (one that
        // ran short on the last call's arguments would keep failing). The
        // instance's null authentication is copied in place of the call
        // through the handle.
        AUTH *auth = cl->cl_auth;
        XDR *xdrs = &cu->out;
        uint32_t at = cu->header_len + 4;
        bool encoded;
        if (auth == cu->null_auth && at + qx__clnt_null_auth_len <= cu->send_size) {
            qx__clnt_set_word(cu->out_buf + cu->header_len, 0, proc);
            std::memcpy(cu->out_buf + at, cu->null_auth_bytes, qx__clnt_null_auth_len);
            at += qx__clnt_null_auth_len;
            qx__xdrmem_reset(xdrs, cu->out_buf + at, cu->send_size - at, XDR_ENCODE);
            encoded = true;
        } else {
            at = cu->header_len;
            qx__xdrmem_reset(xdrs, cu->out_buf + at, cu->send_size - at, XDR_ENCODE);
            int32_t proc_word = static_cast<int32_t>(proc);
            encoded = XDR_PUTLONG(xdrs, &proc_word) && auth->ah_ops->ah_marshal(auth, xdrs);
        }
        if (!encoded || xargs == nullptr || !qx__clnt_filter(xargs, xdrs, argsp))
            return qx__clnt_seterr(cu->error, RPC_CANTENCODEARGS, 0, 0);

        t_unitdata out{};
        out.addr = cu->server_addr;
        out.udata.buf = cu->out_buf;
        // The memory stream's position, read without the call through it.
        out.udata.len = static_cast<int32_t>(at + (xdrs->x_private - xdrs->x_base));
        if (clnt_stat st = send_request(cu, out); st != RPC_SUCCESS) return st;
        if (total.tv_sec == 0 && total.tv_usec == 0)
            return qx__clnt_seterr(cu->error, RPC_TIMEDOUT, 0, 0);

        int got = await_reply(cu, out, total);
        if (got != RPC_SUCCESS) return static_cast<clnt_stat>(got);

        // The common reply is taken as it stands; any other is decoded.
        const netbuf &data = cu->recv_record->udata;
        XDR *in = &cu->in;
        if (xres == nullptr) xres = reinterpret_cast<xdrproc_t>(qx_xdr_void);
        if (data.len >= 24 && qx__clnt_reply_ok(data.buf)) {
            qx__xdrmem_reset(in, data.buf + 24, static_cast<uint32_t>(data.len) - 24, XDR_DECODE);
            return qx__clnt_accept_ok(auth, cu->null_auth, in, xres, resp, cu->error);
        }
        if (!take_reply(cu, auth, xres, resp, refreshes)) return cu->error.re_status;
    }
}

QX_API void clnt_dg_abort(CLIENT *) {}

QX_API void clnt_dg_geterr(CLIENT *cl, struct rpc_err *errp) {
    if (cl != nullptr && errp != nullptr) *errp = priv(cl)->error;
}

QX_API bool_t clnt_dg_freeres(CLIENT *cl, xdrproc_t xres, void *resp) {
    XDR *xdrs = &priv(cl)->out;
    xdrs->x_op = XDR_FREE;
    return xres != nullptr ? xres(xdrs, resp) : 0;
}

QX_API void clnt_dg_destroy(CLIENT *cl) {
    if (cl == nullptr) return;
    dg_private *cu = priv(cl);
    if (cu->close_on_destroy)
        slt_close(cu->inst, cu->fd);
    else if (cu->reports_were == 0)
        qx__tli_report_errors(cu->inst, cu->fd, 0); // the caller's endpoint as it was
    XDR_DESTROY(&cu->out);
    dg_release(nullptr, cu);
    qx__clnt_release(cl);
}

QX_API bool_t clnt_dg_control(CLIENT *cl, int request, void *arg) {
    if (cl == nullptr) return 0;
    dg_private *cu = priv(cl);
    if (request == CLSET_FD_CLOSE || request == CLSET_FD_NCLOSE) {
        cu->close_on_destroy = request == CLSET_FD_CLOSE;
        return 1;
    }
    if (arg == nullptr) return 0;
    auto *tv = static_cast<timeval *>(arg);
    auto *word = static_cast<uint32_t *>(arg);
    switch (request) {
    case CLSET_TIMEOUT:
        if (time_not_ok(tv)) return 0;
        cu->total_timeout = *tv;
        return 1;
    case CLGET_TIMEOUT: *tv = cu->total_timeout; return 1;
    case CLSET_RETRY_TIMEOUT:
        if (time_not_ok(tv)) return 0;
        cu->retry_wait = *tv;
        cu->retry_ms = __rpc_timeval_to_msec(tv);
        return 1;
    case CLGET_RETRY_TIMEOUT: *tv = cu->retry_wait; return 1;
    case CLGET_SERVER_ADDR:
        std::memcpy(arg, cu->server_addr.buf, static_cast<size_t>(cu->server_addr.len));
        return 1;
    case CLGET_FD: *static_cast<int *>(arg) = cu->fd; return 1;
    case CLGET_SVC_ADDR: *static_cast<netbuf *>(arg) = cu->server_addr; return 1;
    case CLGET_XID: *word = qx__clnt_get_word(cu->out_buf, 0); return 1;
    case CLSET_XID: qx__clnt_set_word(cu->out_buf, 0, *word - 1); return 1;
    case CLGET_VERS: *word = qx__clnt_get_word(cu->out_buf, 4); return 1;
    case CLSET_VERS: qx__clnt_set_word(cu->out_buf, 4, *word); return 1;
    case CLGET_PROG: *word = qx__clnt_get_word(cu->out_buf, 3); return 1;
    case CLSET_PROG: qx__clnt_set_word(cu->out_buf, 3, *word); return 1;
    case CLSET_SVC_ADDR: {
        auto *nb = static_cast<netbuf *>(arg);
        if (nb->buf == nullptr || nb->len < 0) return 0;
        if (nb->len > cu->server_addr.maxlen) {
            auto *fresh =
                static_cast<char *>(slrpc_mem_alloc(cu->inst, static_cast<size_t>(nb->len)));
            if (fresh == nullptr) return 0;
            slrpc_mem_free(cu->inst, cu->server_addr.buf);
            cu->server_addr.buf = fresh;
            cu->server_addr.maxlen = nb->len;
        }
        cu->server_addr.len = nb->len;
        std::memcpy(cu->server_addr.buf, nb->buf, static_cast<size_t>(nb->len));
        return 1;
    }
    default: return 0;
    }
}

} // extern "C"
