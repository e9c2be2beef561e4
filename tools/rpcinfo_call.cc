// qxrpcinfo's calls: procedure 0 of a program on one transport (found
// through rpcbind, at a given port or at a universal address), and the
// deletion of local registrations.
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rpcinfo_tool.h"

namespace qxtools {

namespace {

// The most versions one check walks when the server names a range.
constexpr uint32_t max_versions = 256;
constexpr timeval call_timeout = {10, 0};

bool connected(const netconfig *nconf) {
    return nconf->nc_semantics == NC_TPI_COTS || nconf->nc_semantics == NC_TPI_COTS_ORD;
}

// A client for prog at vers on target's transport, or null after reporting
// why.
CLIENT *make_client(Runtime &rt, netconfig *nconf, const Target &target, uint32_t prog,
                    uint32_t vers) {
    rt.clear_createerr();
    if (target.uaddr == nullptr && target.port < 0) {
        CLIENT *cl = slclnt_tp_create(rt.inst, target.host, prog, vers, nconf);
        if (cl == nullptr) rt.report_createerr(target.label, connected(nconf));
        return cl;
    }
    netbuf *addr = nullptr;
    if (target.uaddr != nullptr) {
        addr = sluaddr2taddr(rt.inst, nconf, target.uaddr);
        if (addr == nullptr) {
            std::fprintf(stderr, "%s: %s: address translation failed\n", rpcinfo_name,
                         target.uaddr);
            return nullptr;
        }
    } else {
        nd_hostserv hs = {const_cast<char *>(target.host), const_cast<char *>("rpcbind")};
        nd_addrlist *list = nullptr;
        if (slnetdir_getbyname(rt.inst, nconf, &hs, &list) != ND_OK || list == nullptr ||
            list->n_cnt < 1) {
            slnetdir_free(rt.inst, list);
            slrpc_createerr(rt.inst)->cf_stat = RPC_UNKNOWNHOST;
            rt.report_createerr(target.label);
            return nullptr;
        }
        addr = sluaddr2taddr(rt.inst, nconf, "0.0.0.0.0.0");
        if (addr != nullptr && list->n_addrs[0].len >= static_cast<int32_t>(sizeof(sockaddr_in))) {
            sockaddr_in sin;
            std::memcpy(&sin, list->n_addrs[0].buf, sizeof sin);
            sin.sin_port = htons(static_cast<uint16_t>(target.port));
            std::memcpy(addr->buf, &sin, sizeof sin);
        }
        slnetdir_free(rt.inst, list);
        if (addr == nullptr) return nullptr;
    }
    CLIENT *cl = slclnt_tli_create(rt.inst, RPC_ANYFD, nconf, addr, prog, vers, 0, 0);
    slnetdir_free(rt.inst, addr);
    if (cl == nullptr) rt.report_createerr(target.label);
    return cl;
}

clnt_stat call_null(CLIENT *cl, uint32_t vers) {
    CLNT_CONTROL(cl, CLSET_VERS, &vers);
    return CLNT_CALL(cl, PMAPPROC_NULL, filter(qx_xdr_void), nullptr, filter(qx_xdr_void), nullptr,
                     call_timeout);
}

// Calls procedure 0 at vers and reports the outcome; true when the server
// answered.
bool ping_version(Runtime &rt, CLIENT *cl, uint32_t prog, uint32_t vers) {
    if (call_null(cl, vers) == RPC_SUCCESS) {
        std::printf("program %u version %u ready and waiting\n", prog, vers);
        return true;
    }
    rt.report_call_error(cl, rpcinfo_name);
    std::printf("program %u version %u is not available\n", prog, vers);
    return false;
}

// The lowest version of prog the host's portmapper lists for protocol, or
// false when it lists none (or cannot be asked).
bool lowest_mapped_version(Runtime &rt, const char *host, uint32_t prog, uint32_t protocol,
                           uint32_t *vers) {
    nd_hostserv hs = {const_cast<char *>(host), const_cast<char *>("rpcbind")};
    nd_addrlist *addrs = nullptr;
    sockaddr_in addr;
    bool resolved =
        slnetdir_getbyname(rt.inst, slgetnetconfigent(rt.inst, "udp"), &hs, &addrs) == ND_OK &&
        addrs != nullptr && addrs->n_cnt >= 1 &&
        addrs->n_addrs[0].len >= static_cast<int32_t>(sizeof addr);
    if (resolved) std::memcpy(&addr, addrs->n_addrs[0].buf, sizeof addr);
    slnetdir_free(rt.inst, addrs);
    if (!resolved) return false;
    pmaplist *list = slpmap_getmaps(rt.inst, &addr);
    bool found = false;
    for (pmaplist *p = list; p != nullptr; p = p->pml_next) {
        const pmap &m = p->pml_map;
        if (m.pm_prog == prog && m.pm_prot == protocol && (!found || m.pm_vers < *vers)) {
            *vers = m.pm_vers;
            found = true;
        }
    }
    slxdr_free(rt.inst, filter(xdr_pmaplist_ptr), &list);
    return found;
}

// A client for prog at no particular version: through rpcbind it is made
// for the lowest version the portmapper lists when version 0 is unknown.
CLIENT *any_version_client(Runtime &rt, netconfig *nconf, const Target &target, uint32_t prog) {
    if (target.uaddr != nullptr || target.port >= 0) return make_client(rt, nconf, target, prog, 0);
    rt.clear_createerr();
    CLIENT *cl = slclnt_tp_create(rt.inst, target.host, prog, 0, nconf);
    if (cl != nullptr) return cl;
    rpc_createerr first = *slrpc_createerr(rt.inst);
    uint32_t mapped = 0;
    uint32_t protocol = std::strcmp(nconf->nc_proto, "tcp") == 0 ? QX_IPPROTO_TCP : QX_IPPROTO_UDP;
    if (first.cf_stat == RPC_PROGNOTREGISTERED &&
        lowest_mapped_version(rt, target.host, prog, protocol, &mapped))
        cl = slclnt_tp_create(rt.inst, target.host, prog, mapped, nconf);
    if (cl == nullptr) {
        *slrpc_createerr(rt.inst) = first;
        rt.report_createerr(target.label, connected(nconf));
    }
    return cl;
}

} // namespace

int ping(const Target &target, uint32_t prog, bool has_vers, uint32_t vers) {
    Runtime rt;
    if (rt.inst == nullptr) return rpcinfo_failed;
    netconfig *nconf = slgetnetconfigent(rt.inst, target.netid);
    if (nconf == nullptr) {
        std::fprintf(stderr, "%s: Could not find %s\n", rpcinfo_name, target.netid);
        return rpcinfo_failed;
    }
    if (has_vers) {
        CLIENT *cl = make_client(rt, nconf, target, prog, vers);
        if (cl == nullptr) return rpcinfo_failed;
        bool ok = ping_version(rt, cl, prog, vers);
        CLNT_DESTROY(cl);
        return ok ? rpcinfo_ok : rpcinfo_failed;
    }
    // Without a version: call version 0, which no server offers, and learn
    // the range it does offer from the mismatch reply.
    CLIENT *cl = any_version_client(rt, nconf, target, prog);
    if (cl == nullptr) return rpcinfo_failed;
    clnt_stat st = call_null(cl, 0);
    int status = rpcinfo_ok;
    if (st == RPC_SUCCESS) {
        std::printf("program %u version 0 ready and waiting\n", prog);
    } else if (st != RPC_PROGVERSMISMATCH) {
        rt.report_call_error(cl, rpcinfo_name);
        std::printf("program %u version 0 is not available\n", prog);
        status = rpcinfo_failed;
    } else {
        rpc_err err;
        CLNT_GETERR(cl, &err);
        uint64_t low = err.re_vers.low, high = err.re_vers.high;
        if (high >= low + max_versions) {
            std::fprintf(stderr, "%s: the server offers versions %u to %u; checking %u to %u\n",
                         rpcinfo_name, err.re_vers.low, err.re_vers.high, err.re_vers.low,
                         static_cast<uint32_t>(low + max_versions - 1));
            high = low + max_versions - 1;
        }
        if (high < low) status = rpcinfo_failed;
        for (uint64_t v = low; v <= high; ++v)
            if (!ping_version(rt, cl, prog, static_cast<uint32_t>(v))) status = rpcinfo_failed;
    }
    CLNT_DESTROY(cl);
    return status;
}

namespace {

// Whether a caller who is not the superuser may delete prog and vers (on
// netid, when given): the registrations the local rpcbind holds must all be
// the caller's. The service cannot tell who asks over the network, so the
// rule it applies to local callers is applied here.
bool may_delete(Runtime &rt, uint32_t prog, uint32_t vers, const char *netid) {
    if (geteuid() == 0) return true;
    std::string self = std::to_string(geteuid());
    rpcblist *list = slrpcb_getmaps(rt.inst, slgetnetconfigent(rt.inst, "udp"), "localhost");
    bool allowed = true;
    for (rpcblist *p = list; p != nullptr; p = p->rpcb_next) {
        const rpcb &m = p->rpcb_map;
        if (m.r_prog != prog || m.r_vers != vers) continue;
        if (netid != nullptr && (m.r_netid == nullptr || std::strcmp(m.r_netid, netid) != 0))
            continue;
        if (m.r_owner == nullptr || self != m.r_owner) allowed = false;
    }
    slxdr_free(rt.inst, filter(xdr_rpcblist_ptr), &list);
    return allowed;
}

} // namespace

int delete_registration(uint32_t prog, uint32_t vers, const char *netid) {
    Runtime rt;
    if (rt.inst == nullptr) return rpcinfo_failed;
    netconfig *nconf = nullptr;
    if (netid != nullptr) {
        nconf = slgetnetconfigent(rt.inst, netid);
        if (nconf == nullptr) {
            std::fprintf(stderr, "%s: netid %s not supported\n", rpcinfo_name, netid);
            return rpcinfo_failed;
        }
    }
    if (!may_delete(rt, prog, vers, netid) || !slrpcb_unset(rt.inst, prog, vers, nconf)) {
        std::fprintf(stderr, "%s: Could not delete registration for prog %u version %u\n",
                     rpcinfo_name, prog, vers);
        return rpcinfo_failed;
    }
    return rpcinfo_ok;
}

} // namespace qxtools
