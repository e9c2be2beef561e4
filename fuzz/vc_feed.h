// Serves one input as the byte stream of one connection to a connection
// server transport, through its record stream's read function, until the
// input is used up: records, fragments, call headers and arguments all
// come from the input.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rpc_support.h"

namespace fuzzsvc {

// The connection's far end: the input, handed out in reads of at most 7
// bytes so that headers and units split across reads, and a sink for the
// replies. The stream's handle stays the transport, as the transport's own
// stream has it (its reply path sends through the handle), so the read
// function finds the input of the one connection served here.
struct Feed {
    SVCXPRT *xprt;
    const uint8_t *data;
    size_t left;
};
inline Feed *feed_now;

inline int read_feed(void *, char *buf, int len) {
    Feed *f = feed_now;
    if (f->left == 0) {
        static_cast<cf_conn *>(f->xprt->xp_p1)->strm_stat = XPRT_DIED; // end of stream
        return -1;
    }
    size_t n = f->left < 7 ? f->left : 7;
    if (static_cast<size_t>(len) < n) n = static_cast<size_t>(len);
    std::memcpy(buf, f->data, n);
    f->data += n;
    f->left -= n;
    return static_cast<int>(n);
}

inline int write_sink(void *, char *, int len) { return len; }

inline void serve_feed(const uint8_t *data, size_t size, uint32_t prog,
                       void (*service)(svc_req *, SVCXPRT *)) {
    SLRPC *inst = rpcsupport::instance();
    if (inst == nullptr) return;
    // An endpoint stands for the connection; its bytes come from the feed
    // instead. Its socket, bound on the loopback address, is replaced by
    // one end of a pair that takes the replies the transport sends itself
    // (never blocking: the other end is not read, and a full one fails the
    // send).
    int fd = slt_open(inst, "@tcp", 0, nullptr);
    int pair[2] = {-1, -1};
    sockaddr_in loop = rpcsupport::loopback(0);
    t_bind req{};
    req.addr.buf = reinterpret_cast<char *>(&loop);
    req.addr.len = req.addr.maxlen = sizeof loop;
    const bool sock_ok = fd >= 0 && slt_bind(inst, fd, &req, nullptr) == 0 &&
                         socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) == 0 &&
                         dup2(pair[0], slt_getsock(inst, fd)) >= 0;
    SVCXPRT *xprt = sock_ok ? makefd_xprt(inst, fd, 400, 400, 0) : nullptr;
    if (xprt != nullptr && qx_svc_reg(xprt, prog, 1, service, nullptr)) {
        Feed feed{xprt, data, size};
        feed_now = &feed;
        auto *conn = static_cast<cf_conn *>(xprt->xp_p1);
        XDR_DESTROY(&conn->xdrs);
        slxdrrec_create(inst, &conn->xdrs, 400, 400, xprt, read_feed, write_sink);
        // Each pass takes at least one byte until the connection dies and
        // is destroyed.
        for (size_t pass = 0; pass <= size + 1 && inst->xports[fd] == xprt; ++pass)
            slsvc_getreq_common(inst, fd);
    }
    slrpc_quit(inst); // destroys a transport still registered
    for (int end : pair)
        if (end >= 0) close(end);
}

} // namespace fuzzsvc
