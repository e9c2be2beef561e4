// Finding a server's address: the portmapper over UDP first for IPv4
// transports, then rpcbind's address list (version 4) for connection
// transports, then rpcbind's GETADDR, version 4 and then 3.
#include <cerrno>
#include <cstring>

#include "clnt_internal.h"
#include "netselect_internal.h"
#include "qx_alloc.h"
#include "rpc_internal.h"
#include "rpcb_internal.h"

namespace {

bool connection(const netconfig *nc) {
    return nc->nc_semantics == NC_TPI_COTS || nc->nc_semantics == NC_TPI_COTS_ORD;
}

bool same(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

void set_vers(CLIENT *cl, uint32_t vers) { CLNT_CONTROL(cl, CLSET_VERS, &vers); }

// The outcome of one stage of the lookup.
enum class step { found, next, failed };

// The client's server address with its port replaced, in one block.
netbuf *with_port(SLRPC *inst, CLIENT *client, uint16_t port) {
    netbuf remote{};
    CLNT_CONTROL(client, CLGET_SVC_ADDR, &remote);
    if (remote.buf == nullptr || remote.len < 4) {
        qx__rpcb_fail(inst, RPC_SYSTEMERROR, client);
        return nullptr;
    }
    auto *nb = static_cast<netbuf *>(qx__malloc(sizeof(netbuf) + size_t(remote.len)));
    if (nb == nullptr) {
        qx__clnt_createerr(inst, RPC_SYSTEMERROR, ENOMEM, 0);
        return nullptr;
    }
    nb->buf = reinterpret_cast<char *>(nb + 1);
    nb->maxlen = nb->len = remote.len;
    std::memcpy(nb->buf, remote.buf, size_t(remote.len));
    nb->buf[2] = static_cast<char>(port >> 8);
    nb->buf[3] = static_cast<char>(port & 0xFF);
    return nb;
}

struct lookup {
    SLRPC *inst;
    netconfig *nconf;
    const char *host;
    rpcb query;     // r_addr: the rpcbind service's universal address, or null
    CLIENT *client; // the rpcbind client held between stages
    netbuf *address;
    uint32_t start_vers;

    rpcb sent() const {
        rpcb q = query;
        if (q.r_addr == nullptr) q.r_addr = const_cast<char *>("");
        return q;
    }

    // Asks the portmapper, always over UDP.
    step portmapper() {
        bool tcp = same(nconf->nc_proto, slNC_TCP());
        netconfig *on = nconf;
        nettype_handle *h = nullptr;
        if (tcp) {
            h = __rpc_setconf(inst, "udp");
            if (h == nullptr) { // a known name: short of memory
                qx__clnt_createerr(inst, RPC_SYSTEMERROR, ENOMEM, 0);
                return step::failed;
            }
            on = __rpc_getconf(inst, h);
            if (on == nullptr) {
                __rpc_endconf(inst, h);
                inst->createerr.cf_stat = RPC_UNKNOWNPROTO;
                return step::failed;
            }
        }
        client = getclnthandle(inst, host, on, &query.r_addr);
        __rpc_endconf(inst, h);
        if (client == nullptr) return step::failed;
        set_vers(client, PMAPVERS);
        pmap parms = {query.r_prog, query.r_vers,
                      tcp ? uint32_t{QX_IPPROTO_TCP} : uint32_t{QX_IPPROTO_UDP}, 0u};
        uint16_t port = 0;
        clnt_stat stat = CLNT_CALL(client, PMAPPROC_GETPORT, qx__proc(qx_xdr_pmap), &parms,
                                   qx__proc(qx_xdr_u_short), &port, qx__rpcb_times.total);
        if (stat == RPC_SUCCESS) {
            if (port == 0) {
                inst->createerr.cf_stat = RPC_PROGNOTREGISTERED;
                return step::failed;
            }
            address = with_port(inst, client, port);
            return address != nullptr ? step::found : step::failed;
        }
        if (stat == RPC_PROGVERSMISMATCH || stat == RPC_PROGUNAVAIL) return step::next;
        qx__rpcb_fail(inst, RPC_RPCBFAILURE, client);
        return step::failed;
    }

    // rpcbind's list of addresses, version 4 over a datagram transport.
    step address_list() {
        if (client == nullptr) {
            nettype_handle *h = __rpc_setconf(inst, "datagram_v");
            while (netconfig *nc = __rpc_getconf(inst, h)) {
                if (!same(nc->nc_protofmly, nconf->nc_protofmly)) continue;
                client = getclnthandle(inst, host, nc, &query.r_addr);
                break;
            }
            __rpc_endconf(inst, h);
            if (client == nullptr) return step::next;
        } else {
            set_vers(client, RPCBVERS4);
        }
        rpcb q = sent();
        rpcb_entry_list_ptr list = nullptr;
        clnt_stat stat = CLNT_CALL(client, RPCBPROC_GETADDRLIST, qx__proc(xdr_rpcb), &q,
                                   qx__proc(xdr_rpcb_entry_list_ptr), &list, qx__rpcb_times.total);
        if (stat == RPC_SUCCESS) {
            address = got_entry(inst, list, nconf);
            slxdr_free(inst, qx__proc(xdr_rpcb_entry_list_ptr), &list);
            return address != nullptr ? step::found : step::next;
        }
        slxdr_free(inst, qx__proc(xdr_rpcb_entry_list_ptr), &list);
        if (stat == RPC_PROGVERSMISMATCH || stat == RPC_PROGUNAVAIL) {
            start_vers = RPCBVERS;
            return step::next;
        }
        qx__rpcb_fail(inst, RPC_RPCBFAILURE, client);
        return step::failed;
    }

    // rpcbind's GETADDR on the entry's own transport.
    step getaddr() {
        if (connection(nconf) && client != nullptr) {
            CLNT_DESTROY(client);
            client = nullptr;
        }
        if (client == nullptr) {
            client =
                getclnthandle(inst, host, nconf, query.r_addr == nullptr ? &query.r_addr : nullptr);
            if (client == nullptr) return step::failed;
        }
        rpcb q = sent();
        for (uint32_t vers = start_vers; vers >= RPCBVERS; --vers) {
            set_vers(client, vers);
            char *uaddr = nullptr;
            clnt_stat stat = CLNT_CALL(client, RPCBPROC_GETADDR, qx__proc(xdr_rpcb), &q,
                                       qx__proc(xdr_wrapstring), &uaddr, qx__rpcb_times.total);
            if (stat == RPC_SUCCESS) {
                if (uaddr == nullptr || *uaddr == '\0') {
                    qx__free(uaddr);
                    inst->createerr.cf_stat = RPC_PROGNOTREGISTERED;
                    return step::failed;
                }
                address = sluaddr2taddr(inst, nconf, uaddr);
                qx__free(uaddr);
                if (address != nullptr) return step::found;
                inst->createerr.cf_stat = RPC_N2AXLATEFAILURE;
                return step::failed;
            }
            qx__free(uaddr);
            if (stat == RPC_PROGUNAVAIL) continue;
            if (stat == RPC_PROGVERSMISMATCH) {
                rpc_err e{};
                CLNT_GETERR(client, &e);
                if (e.re_vers.low <= RPCBVERS4) continue;
            }
            qx__rpcb_fail(inst, RPC_RPCBFAILURE, client);
            return step::failed;
        }
        qx__rpcb_fail(inst, RPC_PROGNOTREGISTERED, client);
        return step::failed;
    }

    step run() {
        step s = step::next;
        if (same(nconf->nc_protofmly, slNC_INET())) s = portmapper();
        if (s == step::next && connection(nconf)) s = address_list();
        if (s == step::next) s = getaddr();
        return s;
    }
};

} // namespace

netbuf *got_entry(SLRPC *inst, rpcb_entry_list_ptr list, netconfig *nconf) {
    for (rpcb_entry_list *n = list; n != nullptr; n = n->rpcb_entry_next) {
        const rpcb_entry &e = n->rpcb_entry_map;
        if (e.r_nc_semantics == nconf->nc_semantics && same(e.r_nc_proto, nconf->nc_proto) &&
            same(e.r_nc_protofmly, nconf->nc_protofmly) && e.r_maddr != nullptr &&
            *e.r_maddr != '\0')
            return sluaddr2taddr(inst, nconf, e.r_maddr);
    }
    return nullptr;
}

extern "C" {

QX_API struct netbuf *__rpcb_findaddr(SLRPC *inst, uint32_t prog, uint32_t vers,
                                      struct netconfig *nconf, const char *host, CLIENT **clpp) {
    if (clpp != nullptr) *clpp = nullptr;
    if (inst == nullptr) return nullptr;
    if (nconf == nullptr) {
        inst->createerr.cf_stat = RPC_UNKNOWNPROTO;
        return nullptr;
    }
    lookup l = {
        inst,    nconf,   host,     {prog, vers, nconf->nc_netid, nullptr, const_cast<char *>("")},
        nullptr, nullptr, RPCBVERS4};
    if (l.run() != step::found) {
        qx__free(l.address);
        l.address = nullptr;
    }
    if (l.client != nullptr) {
        if (l.address != nullptr && !connection(nconf) && clpp != nullptr)
            *clpp = l.client;
        else
            CLNT_DESTROY(l.client);
    }
    qx__free(l.query.r_addr);
    return l.address;
}

QX_API bool_t slrpcb_getaddr(SLRPC *inst, uint32_t prog, uint32_t vers, struct netconfig *nconf,
                             struct netbuf *address, const char *host) {
    netbuf *found = __rpcb_findaddr(inst, prog, vers, nconf, host, nullptr);
    if (found == nullptr) return 0;
    bool fits = address != nullptr && address->buf != nullptr && found->len <= address->maxlen;
    if (fits) {
        std::memcpy(address->buf, found->buf, size_t(found->len));
        address->len = found->len;
    } else {
        inst->createerr.cf_stat = RPC_FAILED;
    }
    slnetdir_free(inst, found);
    return fits ? 1 : 0;
}

} // extern "C"
