// Clients for an IPv4 socket address (the older interface): a zero port is
// looked up with the portmapper, and the endpoint is bound to a reserved
// port when the instance's user is the superuser.
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>

#include "clnt_internal.h"
#include "rpc_internal.h"

namespace {

// Makes TCP and UDP clients for an IPv4 address through one shared routine. It finds the
// transport's netconfig entry, opens an endpoint or examines the caller's, settles the port, tries
// for a reserved local port and leaves the rest to slclnt_tli_create. The UDP entry points then
// set the retry time-out, which needs a finished client.
constexpr uint32_t udp_buffer_size = 8800;

CLIENT *create(SLRPC *inst, sockaddr_in *raddr, uint32_t prog, uint32_t vers, int *fdp,
               uint32_t sendsz, uint32_t recvsz, const char *tp) {
    rpc_createerr &ce = inst->createerr;
    netconfig *nconf = __rpc_getconfip(inst, tp);
    if (nconf == nullptr) {
        ce.cf_stat = RPC_UNKNOWNPROTO;
        return nullptr;
    }
    int fd = fdp != nullptr ? *fdp : -1;
    // A null fdp or a descriptor of -1 asks for a new endpoint. Only such an endpoint is closed
    // here on failure or handed to the client on success.
    bool mine = fd == -1;
    CLIENT *cl = nullptr;
    t_info info{};
    if (raddr == nullptr) {
        ce.cf_stat = RPC_UNKNOWNADDR;
        slfreenetconfigent(inst, nconf);
        return nullptr;
    }
    if (mine) fd = slt_open(inst, nconf->nc_device, O_RDWR, &info);
    if (mine ? fd == -1 : slt_getinfo(inst, fd, &info) == -1) {
        // The error numbers are recorded before the entry is freed, since that call could change
        // errno.
        qx__clnt_createerr(inst, RPC_SYSTEMERROR, errno, *slt_errno(inst));
        slfreenetconfigent(inst, nconf);
        return nullptr;
    }
    if (raddr->sin_port == 0) {
        uint32_t proto = tp[0] == 'u' ? QX_IPPROTO_UDP : QX_IPPROTO_TCP;
        uint16_t port = slpmap_getport(inst, raddr, prog, vers, proto);
        // The port is stored in the caller's own address, so a second creation with it skips the
        // lookup. If none is found the port stays 0 and no client is made.
        if (port != 0) raddr->sin_port = htons(port);
    }
    if (raddr->sin_port != 0) {
        int32_t size = static_cast<int32_t>(__rpc_get_a_size(info.addr));
        netbuf svcaddr = {size, size, reinterpret_cast<char *>(raddr)};
        // Without the privilege the endpoint stays unbound and is bound to
        // any port below.
        qx_bindresvport(inst, fd, nullptr, nullptr, 0);
        cl = slclnt_tli_create(inst, fd, nconf, &svcaddr, prog, vers, sendsz, recvsz);
    }
    if (cl != nullptr && mine) {
        CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
        if (fdp != nullptr) *fdp = fd;
    }
    // slclnt_tli_create received an open descriptor and so does not close it on failure; that
    // falls to this function.
    if (cl == nullptr && mine) slt_close(inst, fd);
    slfreenetconfigent(inst, nconf);
    return cl;
}

} // namespace

extern "C" {

QX_API CLIENT *slclnttcp_create(SLRPC *inst, struct sockaddr_in *raddr, uint32_t prog,
                                uint32_t vers, int *fdp, uint32_t sendsz, uint32_t recvsz) {
    if (inst == nullptr) return nullptr;
    return create(inst, raddr, prog, vers, fdp, sendsz, recvsz, "tcp");
}

QX_API CLIENT *slclntudp_bufcreate(SLRPC *inst, struct sockaddr_in *raddr, uint32_t prog,
                                   uint32_t vers, struct timeval wait, int *fdp, uint32_t sendsz,
                                   uint32_t recvsz) {
    if (inst == nullptr) return nullptr;
    CLIENT *cl = create(inst, raddr, prog, vers, fdp, sendsz, recvsz, "udp");
    if (cl != nullptr) CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &wait);
    return cl;
}

QX_API CLIENT *slclntudp_create(SLRPC *inst, struct sockaddr_in *raddr, uint32_t prog,
                                uint32_t vers, struct timeval wait, int *fdp) {
    return slclntudp_bufcreate(inst, raddr, prog, vers, wait, fdp, udp_buffer_size,
                               udp_buffer_size);
}

} // extern "C"
