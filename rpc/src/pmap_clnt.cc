// The portmapper interface of the socket-address API: registration through
// rpcbind, and port query, list and indirect call over the portmapper
// protocol (version 2) at a caller's IPv4 socket address.
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "rpcb_internal.h"

namespace {

// Sets the caller's port to the portmapper's for the duration of a request.
class at_portmapper {
  public:
    explicit at_portmapper(sockaddr_in *addr) : addr_(addr), old_(addr->sin_port) {
        addr->sin_port = htons(PMAPPORT);
    }
    void restore(in_port_t port) { addr_->sin_port = port; }
    in_port_t old() const { return old_; }

  private:
    sockaddr_in *addr_;
    in_port_t old_;
};

} // namespace

extern "C" {

QX_API bool_t slpmap_set(SLRPC *inst, uint32_t prog, uint32_t vers, int protocol, uint16_t port) {
    if (inst == nullptr || (protocol != QX_IPPROTO_UDP && protocol != QX_IPPROTO_TCP)) return 0;
    netconfig *nconf = __rpc_getconfip(inst, protocol == QX_IPPROTO_UDP ? "udp" : "tcp");
    if (nconf == nullptr) return 0;
    char uaddr[32];
    std::snprintf(uaddr, sizeof uaddr, "0.0.0.0.%d.%d", port >> 8 & 0xFF, port & 0xFF);
    netbuf *na = sluaddr2taddr(inst, nconf, uaddr);
    bool_t result = na != nullptr ? slrpcb_set(inst, prog, vers, nconf, na) : 0;
    slnetdir_free(inst, na);
    slfreenetconfigent(inst, nconf);
    return result;
}

QX_API bool_t slpmap_unset(SLRPC *inst, uint32_t prog, uint32_t vers) {
    if (inst == nullptr) return 0;
    bool_t done = 0;
    static const char *const transports[] = {"udp", "tcp"};
    for (const char *tp : transports) {
        netconfig *nconf = __rpc_getconfip(inst, tp);
        if (nconf == nullptr) continue;
        if (slrpcb_unset(inst, prog, vers, nconf)) done = 1;
        slfreenetconfigent(inst, nconf);
    }
    return done;
}

QX_API uint16_t slpmap_getport(SLRPC *inst, struct sockaddr_in *address, uint32_t prog,
                               uint32_t vers, uint32_t protocol) {
    if (inst == nullptr) return 0;
    if (address == nullptr) {
        inst->createerr.cf_stat = RPC_UNKNOWNADDR;
        return 0;
    }
    at_portmapper pm(address);
    int fd = -1;
    uint16_t port = 0;
    CLIENT *client = slclntudp_bufcreate(inst, address, PMAPPROG, PMAPVERS, qx__rpcb_times.getport,
                                         &fd, 400, 400);
    if (client != nullptr) {
        pmap parms = {prog, vers, protocol, 0};
        clnt_stat stat = CLNT_CALL(client, PMAPPROC_GETPORT, qx__proc(qx_xdr_pmap), &parms,
                                   qx__proc(qx_xdr_u_short), &port, qx__rpcb_times.total);
        if (stat != RPC_SUCCESS) {
            qx__rpcb_fail(inst, RPC_RPCBFAILURE, client);
            port = 0;
        } else if (port == 0) {
            inst->createerr.cf_stat = RPC_PROGNOTREGISTERED;
        }
        CLNT_DESTROY(client);
    }
    pm.restore(0);
    return port;
}

QX_API struct pmaplist *slpmap_getmaps(SLRPC *inst, struct sockaddr_in *address) {
    if (inst == nullptr) return nullptr;
    if (address == nullptr) {
        inst->createerr.cf_stat = RPC_UNKNOWNADDR;
        return nullptr;
    }
    at_portmapper pm(address);
    int fd = -1;
    pmaplist *head = nullptr;
    CLIENT *client = slclnttcp_create(inst, address, PMAPPROG, PMAPVERS, &fd, 50, 500);
    if (client != nullptr) {
        clnt_stat stat = CLNT_CALL(client, PMAPPROC_DUMP, qx__proc(qx_xdr_void), nullptr,
                                   qx__proc(xdr_pmaplist_ptr), &head, qx__rpcb_times.total);
        if (stat != RPC_SUCCESS) {
            char *text = slclnt_sperror(inst, client, "pmap_getmaps rpc problem");
            if (text != nullptr) slrpc_syslog(inst, qx__log_err, "%s", text);
            slxdr_free(inst, qx__proc(xdr_pmaplist_ptr), &head);
        }
        CLNT_DESTROY(client);
    }
    pm.restore(0);
    return head;
}

QX_API enum clnt_stat slpmap_rmtcall(SLRPC *inst, struct sockaddr_in *addr, uint32_t prog,
                                     uint32_t vers, uint32_t proc, xdrproc_t xdrargs, void *argsp,
                                     xdrproc_t xdrres, void *resp, struct timeval tout,
                                     uint32_t *port_ptr) {
    if (inst == nullptr || addr == nullptr) return RPC_FAILED;
    at_portmapper pm(addr);
    int fd = -1;
    rmtcallres res = {0, 0, resp, xdrres};
    clnt_stat stat = RPC_FAILED;
    CLIENT *client = slclntudp_create(inst, addr, PMAPPROG, PMAPVERS, qx__rpcb_times.rmt, &fd);
    if (client != nullptr) {
        rmtcallargs args = {prog, vers, proc, 0, argsp, xdrargs};
        stat = CLNT_CALL(client, PMAPPROC_CALLIT, qx__proc(xdr_rmtcallargs), &args,
                         qx__proc(xdr_rmtcallres), &res, tout);
        CLNT_DESTROY(client);
    }
    pm.restore(pm.old());
    if (port_ptr != nullptr) *port_ptr = res.port; // 0 unless a reply was decoded
    return stat;
}

} // extern "C"
