// The socket-style server constructors: a transport on a "tcp" or "udp"
// endpoint, on a reserved port when the instance's user may bind one, with
// the bound port recorded in the handle.
#include <arpa/inet.h>
#include <fcntl.h>

#include <cstring>

#include "rpc_internal.h"

namespace {

// The listen queue asked for with a reserved port.
constexpr int resv_qlen = 8;
// Both buffer sizes of slsvcudp_create.
constexpr uint32_t udp_size = 8800;

// The port (network order) of an IPv4 socket address: bytes 2 and 3.
uint16_t port_of(const netbuf &addr) {
    uint16_t port = 0;
    if (addr.buf != nullptr && addr.len >= 4) std::memcpy(&port, addr.buf + 2, sizeof port);
    return port;
}

} // namespace

extern "C" {

QX_API SVCXPRT *slsvc_com_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize,
                                 const char *netid) {
    if (inst == nullptr) return nullptr;
    const char *name = netid != nullptr ? netid : "";
    netconfig *nc = __rpc_getconfip(inst, netid);
    if (nc == nullptr) {
        slrpc_syslog(inst, qx__log_err, "Could not get %s transport", name);
        return nullptr;
    }
    bool own_fd = false;
    if (fd == RPC_ANYFD) {
        fd = slt_open(inst, nc->nc_device, O_RDWR, nullptr);
        if (fd == -1) {
            slfreenetconfigent(inst, nc);
            slrpc_syslog(inst, qx__log_err, "svc%s_create: could not open connection", name);
            return nullptr;
        }
        own_fd = true;
    }
    // Succeeds only for the superuser; otherwise the endpoint is bound to
    // any port below.
    uint16_t port = 0;
    bool reserved = qx_bindresvport(inst, fd, nullptr, &port, resv_qlen) == 0;
    SVCXPRT *xprt = slsvc_tli_create(inst, fd, nc, nullptr, sendsize, recvsize);
    slfreenetconfigent(inst, nc);
    if (xprt == nullptr) {
        if (own_fd) slt_close(inst, fd);
        return nullptr;
    }
    // A connection keeps xp_port 0, by which it is told from a listener.
    if (xprt->xp_ops != svc_vc_ops())
        xprt->xp_port = ntohs(reserved ? port : port_of(xprt->xp_ltaddr));
    return xprt;
}

QX_API SVCXPRT *slsvctcp_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize) {
    return slsvc_com_create(inst, fd, sendsize, recvsize, "tcp");
}

QX_API SVCXPRT *slsvcudp_bufcreate(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize) {
    return slsvc_com_create(inst, fd, sendsize, recvsize, "udp");
}

QX_API SVCXPRT *slsvcudp_create(SLRPC *inst, int fd) {
    return slsvc_com_create(inst, fd, udp_size, udp_size, "udp");
}

QX_API SVCXPRT *slsvcfd_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize) {
    return slsvc_fd_create(inst, fd, sendsize, recvsize);
}

} // extern "C"
