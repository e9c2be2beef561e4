// What the RPC tests, fuzz targets and benchmarks share: loopback sockets,
// instances, endpoints bound to 127.0.0.1, clients of this runtime, and the
// echo program's service routine. Nothing here depends on a test framework.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "qx/qxrpc.h"

namespace rpcsupport {

// ---- plain sockets

// 127.0.0.1 at port (host order; 0 lets the system choose).
inline sockaddr_in loopback(uint16_t port = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Reads exactly n bytes off a connection; false at end of stream or error.
inline bool read_full(int sock, void *buf, size_t n) {
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t got = recv(sock, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Writes all n bytes to a connection; false when it fails first.
inline bool write_full(int sock, const void *buf, size_t n) {
    const auto *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t put = send(sock, p, n, MSG_NOSIGNAL);
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// ---- instances, endpoints, transports and clients

inline const xdrproc_t none = reinterpret_cast<xdrproc_t>(qx_xdr_void);

inline bool_t xdr_text(XDR *x, void *obj) { return xdr_wrapstring(x, static_cast<char **>(obj)); }

// An instance with the default allocator and no output.
inline SLRPC *instance() {
    return slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
}

// A transport family: its device, its server transport, its client, and
// whether its servers listen for connections.
struct Transport {
    const char *device;
    SVCXPRT *(*create)(SLRPC *, int, uint32_t, uint32_t);
    CLIENT *(*client)(SLRPC *, int, const netbuf *, uint32_t, uint32_t, uint32_t, uint32_t);
    bool listens;
};
inline const Transport udp{"@udp", slsvc_dg_create, slclnt_dg_create, false};
inline const Transport tcp{"@tcp", slsvc_vc_create, slclnt_vc_create, true};

// An endpoint of device bound to 127.0.0.1 on a port the system picks,
// taking qlen connections at a time; its address goes to *addr. -1 when a
// step fails (the endpoint is closed again).
inline int bound_endpoint(SLRPC *inst, const char *device, int32_t qlen, sockaddr_in *addr) {
    int fd = slt_open(inst, device, 0, nullptr);
    if (fd < 0) return -1;
    sockaddr_in a = loopback();
    t_bind req{{sizeof a, sizeof a, reinterpret_cast<char *>(&a)}, qlen};
    netbuf name{sizeof *addr, 0, reinterpret_cast<char *>(addr)};
    if (slt_bind(inst, fd, &req, nullptr) != 0 || slt_getname(inst, fd, &name) != 0) {
        slt_close(inst, fd);
        return -1;
    }
    return fd;
}

// A server transport of t on such an endpoint, with the buffer sizes given.
// A listener takes qlen connections at a time; it listens from its creation,
// so clients may connect before the loop runs.
struct Server {
    SVCXPRT *xprt = nullptr; // null when a step failed
    int fd = -1;
    sockaddr_in addr{};
};
inline Server serve(SLRPC *inst, const Transport &t, int32_t qlen = 8, uint32_t sendsize = 0,
                    uint32_t recvsize = 0) {
    Server s;
    s.fd = bound_endpoint(inst, t.device, t.listens ? qlen : 0, &s.addr);
    if (s.fd < 0) return s;
    s.xprt = t.create(inst, s.fd, sendsize, recvsize);
    if (s.xprt == nullptr) slt_close(inst, s.fd);
    return s;
}

// A client of inst over t to addr for prog and vers, on a fresh endpoint
// that closes with the client; null when it cannot be made.
inline CLIENT *client(SLRPC *inst, const Transport &t, const sockaddr_in &addr, uint32_t prog,
                      uint32_t vers = 1) {
    int fd = slt_open(inst, t.device, 0, nullptr);
    if (fd < 0) return nullptr;
    if (slt_bind(inst, fd, nullptr, nullptr) != 0) {
        slt_close(inst, fd);
        return nullptr;
    }
    sockaddr_in to = addr;
    netbuf nb{sizeof to, sizeof to, reinterpret_cast<char *>(&to)};
    CLIENT *c = t.client(inst, fd, &nb, prog, vers, 0, 0);
    if (c == nullptr) {
        slt_close(inst, fd);
        return nullptr;
    }
    CLNT_CONTROL(c, CLSET_FD_CLOSE, nullptr);
    return c;
}

// ---- the echo program

constexpr uint32_t echo_proc = 1; // answers with its string argument
constexpr uint32_t stop_proc = 2; // answers empty, then ends the server's loop

// Procedure 0 answers empty; echo_proc answers with its string, or
// GARBAGE_ARGS when it does not decode (what a cut decode allocated is freed
// either way); stop_proc answers empty and ends the loop serving it; other
// procedures do not exist.
inline void echo_service(svc_req *rq, SVCXPRT *xprt) {
    switch (rq->rq_proc) {
    case 0: qx_svc_sendreply(xprt, none, nullptr); break;
    case echo_proc: {
        char *text = nullptr;
        if (SVC_GETARGS(xprt, xdr_text, &text))
            qx_svc_sendreply(xprt, xdr_text, &text);
        else
            qx_svcerr_decode(xprt);
        SVC_FREEARGS(xprt, xdr_text, &text);
        break;
    }
    case stop_proc:
        qx_svc_sendreply(xprt, none, nullptr);
        slsvc_exit(xprt->xp_inst);
        break;
    default: qx_svcerr_noproc(xprt); break;
    }
}

} // namespace rpcsupport
