// Requests to the local rpcbind: registration and unregistration (falling
// back to the portmapper protocol when the service speaks only version 2),
// and address translation.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "netselect_internal.h"
#include "qx_alloc.h"
#include "rpc_internal.h"
#include "rpcb_internal.h"

namespace {

// The owner of a registration: the instance's effective user id.
struct owner_text {
    char text[16];
    explicit owner_text(SLRPC *inst) {
        std::snprintf(text, sizeof text, "%d", int(slgeteuid(inst)));
    }
};

uint32_t protocol_of(const netconfig *nc) {
    return nc == nullptr || std::strcmp(nc->nc_proto, slNC_TCP()) == 0 ? QX_IPPROTO_TCP
                                                                       : QX_IPPROTO_UDP;
}

// Asks rpcbind (version 4), and when that version is not spoken the
// portmapper, or rpcbind version 3 for an IPv6 transport (the portmapper
// knows no IPv6); the boolean answer, 0 for any failure.
bool_t ask(CLIENT *client, uint32_t proc, rpcb *query, pmap *fallback, const netconfig *nc) {
    bool_t result = 0;
    clnt_stat stat = CLNT_CALL(client, proc, qx__proc(xdr_rpcb), query, qx__proc(qx_xdr_bool),
                               &result, qx__rpcb_times.total);
    if (stat == RPC_PROGVERSMISMATCH && qx__nc_inet6(nc)) {
        uint32_t vers = RPCBVERS;
        CLNT_CONTROL(client, CLSET_VERS, &vers);
        result = 0;
        stat = CLNT_CALL(client, proc, qx__proc(xdr_rpcb), query, qx__proc(qx_xdr_bool), &result,
                         qx__rpcb_times.total);
    } else if (stat == RPC_PROGVERSMISMATCH) {
        uint32_t vers = PMAPVERS;
        CLNT_CONTROL(client, CLSET_VERS, &vers);
        result = 0;
        stat = CLNT_CALL(client, proc, qx__proc(qx_xdr_pmap), fallback, qx__proc(qx_xdr_bool),
                         &result, qx__rpcb_times.total);
    }
    return stat == RPC_SUCCESS && result != 0 ? 1 : 0;
}

// The local rpcbind for translating addresses of nconf's family. It
// converts by the transport a request comes over: IPv6 addresses are asked
// over the IPv6 transport itself, at ::1.
CLIENT *translator(SLRPC *inst, netconfig *nconf) {
    return qx__nc_inet6(nconf) ? getclnthandle(inst, "::1", nconf, nullptr) : local_rpcb(inst);
}

} // namespace

extern "C" {

QX_API bool_t slrpcb_set(SLRPC *inst, uint32_t prog, uint32_t vers, struct netconfig *nconf,
                         const struct netbuf *address) {
    if (inst == nullptr) return 0;
    if (nconf == nullptr) {
        inst->createerr.cf_stat = RPC_UNKNOWNPROTO;
        return 0;
    }
    if (address == nullptr) {
        inst->createerr.cf_stat = RPC_UNKNOWNADDR;
        return 0;
    }
    CLIENT *client = local_rpcb(inst);
    if (client == nullptr) return 0;
    char *uaddr = sltaddr2uaddr(inst, nconf, address);
    if (uaddr == nullptr) {
        CLNT_DESTROY(client);
        inst->createerr.cf_stat = RPC_N2AXLATEFAILURE;
        return 0;
    }
    owner_text owner(inst);
    rpcb query = {prog, vers, nconf->nc_netid, uaddr, owner.text};
    // sltaddr2uaddr accepted the address, so it holds a whole socket address.
    const auto *port = reinterpret_cast<const unsigned char *>(address->buf) + 2;
    pmap fallback = {prog, vers, protocol_of(nconf), uint32_t(port[0]) << 8 | port[1]};
    bool_t result = ask(client, RPCBPROC_SET, &query, &fallback, nconf);
    CLNT_DESTROY(client);
    qx__free(uaddr);
    return result;
}

QX_API bool_t slrpcb_unset(SLRPC *inst, uint32_t prog, uint32_t vers, struct netconfig *nconf) {
    if (inst == nullptr) return 0;
    CLIENT *client = local_rpcb(inst);
    if (client == nullptr) return 0;
    owner_text owner(inst);
    char *netid = nconf != nullptr ? nconf->nc_netid : const_cast<char *>("");
    rpcb query = {prog, vers, netid, const_cast<char *>(""), owner.text};
    pmap fallback = {prog, vers, protocol_of(nconf), 0};
    bool_t result = ask(client, RPCBPROC_UNSET, &query, &fallback, nconf);
    CLNT_DESTROY(client);
    return result;
}

QX_API char *slrpcb_taddr2uaddr(SLRPC *inst, struct netconfig *nconf, struct netbuf *taddr) {
    if (inst == nullptr) return nullptr;
    if (nconf == nullptr) {
        inst->createerr.cf_stat = RPC_UNKNOWNPROTO;
        return nullptr;
    }
    if (taddr == nullptr) {
        inst->createerr.cf_stat = RPC_UNKNOWNADDR;
        return nullptr;
    }
    CLIENT *client = translator(inst, nconf);
    if (client == nullptr) return nullptr;
    char *uaddr = nullptr;
    clnt_stat stat = CLNT_CALL(client, RPCBPROC_TADDR2UADDR, qx__proc(xdr_netbuf), taddr,
                               qx__proc(xdr_wrapstring), &uaddr, qx__rpcb_times.total);
    if (stat != RPC_SUCCESS) {
        qx__rpcb_fail(inst, RPC_RPCBFAILURE, client);
        qx__free(uaddr);
        uaddr = nullptr;
    }
    CLNT_DESTROY(client);
    return uaddr;
}

QX_API struct netbuf *slrpcb_uaddr2taddr(SLRPC *inst, struct netconfig *nconf, const char *uaddr) {
    if (inst == nullptr) return nullptr;
    if (nconf == nullptr) {
        inst->createerr.cf_stat = RPC_UNKNOWNPROTO;
        return nullptr;
    }
    if (uaddr == nullptr) {
        inst->createerr.cf_stat = RPC_UNKNOWNADDR;
        return nullptr;
    }
    CLIENT *client = translator(inst, nconf);
    if (client == nullptr) return nullptr;
    auto *taddr = static_cast<netbuf *>(qx__calloc(1, sizeof(netbuf)));
    if (taddr == nullptr) {
        inst->createerr.cf_stat = RPC_SYSTEMERROR;
        inst->createerr.cf_error.re_errno = ENOMEM;
        CLNT_DESTROY(client);
        return nullptr;
    }
    char *text = const_cast<char *>(uaddr);
    clnt_stat stat = CLNT_CALL(client, RPCBPROC_UADDR2TADDR, qx__proc(xdr_wrapstring), &text,
                               qx__proc(xdr_netbuf), taddr, qx__rpcb_times.total);
    if (stat != RPC_SUCCESS) {
        qx__rpcb_fail(inst, RPC_RPCBFAILURE, client);
        slxdr_free(inst, qx__proc(xdr_netbuf), taddr);
        qx__free(taddr);
        taddr = nullptr;
    }
    CLNT_DESTROY(client);
    return taddr;
}

} // extern "C"
