// Serves one input as the byte stream of one connection to a connection
// server transport, through its record stream's read function, until the
// input is used up: records, fragments, call headers and arguments all
// come from the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rpc_support.h"

namespace fuzzsvc {

// The connection's far end: the input, handed out in reads of at most 7
// bytes so that headers and units split across reads, and a sink for the
// replies.
struct Feed {
    SVCXPRT *xprt;
    const uint8_t *data;
    size_t left;
};

inline int read_feed(void *h, char *buf, int len) {
    auto *f = static_cast<Feed *>(h);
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
    // An endpoint without a socket stands for the connection; its bytes
    // come from the feed instead.
    int fd = slt_open(inst, "@tcp", 0, nullptr);
    SVCXPRT *xprt = fd >= 0 ? makefd_xprt(inst, fd, 400, 400, 0) : nullptr;
    if (xprt != nullptr && qx_svc_reg(xprt, prog, 1, service, nullptr)) {
        Feed feed{xprt, data, size};
        auto *conn = static_cast<cf_conn *>(xprt->xp_p1);
        XDR_DESTROY(&conn->xdrs);
        slxdrrec_create(inst, &conn->xdrs, 400, 400, &feed, read_feed, write_sink);
        // Each pass takes at least one byte until the connection dies and
        // is destroyed.
        for (size_t pass = 0; pass <= size + 1 && inst->xports[fd] == xprt; ++pass)
            slsvc_getreq_common(inst, fd);
    }
    slrpc_quit(inst); // destroys a transport still registered
}

} // namespace fuzzsvc
