// qxrpcinfo's listings: the portmapper's mappings, the rpcbind dump in full
// and grouped by program, and a program's addresses on every transport, in
// the columns the system's rpcinfo prints.
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rpcinfo_tool.h"

namespace qxtools {

namespace {

constexpr char default_host[] = "localhost";
constexpr timeval list_timeout = {25, 0};

std::string protocol_name(uint32_t prot) {
    if (prot == QX_IPPROTO_TCP) return "tcp";
    if (prot == QX_IPPROTO_UDP) return "udp";
    return std::to_string(prot);
}

const char *text_or(const char *text, const char *other) {
    return text != nullptr && *text != '\0' ? text : other;
}

// Where host's rpcbind (port 111) answers: over the IPv4 transport netid,
// or over its IPv6 twin (netid with a 6) when host has no IPv4 address, as
// the system's rpcinfo tries its transports in turn.
struct Rpcbind {
    netconfig *nconf = nullptr;
    sockaddr_in6 addr{}; // an IPv4 or an IPv6 socket address
    netbuf nb{};
    bool inet6() const { return nb.len == static_cast<int32_t>(sizeof(sockaddr_in6)); }
};

bool resolve(Runtime &rt, netconfig *nconf, const char *host, Rpcbind *at) {
    nd_hostserv hs = {const_cast<char *>(host), const_cast<char *>("rpcbind")};
    nd_addrlist *list = nullptr;
    bool ok = nconf != nullptr && slnetdir_getbyname(rt.inst, nconf, &hs, &list) == ND_OK &&
              list != nullptr && list->n_cnt >= 1 && list->n_addrs[0].len > 0 &&
              list->n_addrs[0].len <= static_cast<int32_t>(sizeof at->addr);
    if (ok) {
        std::memcpy(&at->addr, list->n_addrs[0].buf, static_cast<size_t>(list->n_addrs[0].len));
        at->nconf = nconf;
        at->nb = {list->n_addrs[0].len, list->n_addrs[0].len, reinterpret_cast<char *>(&at->addr)};
    }
    slnetdir_free(rt.inst, list);
    return ok;
}

// False with the creation error set when host has no address at all.
bool rpcbind_address(Runtime &rt, const char *netid, const char *host, Rpcbind *at) {
    std::string netid6 = std::string(netid) + "6";
    if (resolve(rt, slgetnetconfigent(rt.inst, netid), host, at) ||
        resolve(rt, slgetnetconfigent(rt.inst, netid6.c_str()), host, at))
        return true;
    slrpc_createerr(rt.inst)->cf_stat = RPC_UNKNOWNHOST;
    return false;
}

// A client of host's rpcbind at version 4 over UDP (or UDP over IPv6 when
// host has no IPv4 address), where it answers in *at, or null after
// reporting why it cannot be made.
CLIENT *rpcbind_client(Runtime &rt, const char *host, Rpcbind *at) {
    CLIENT *cl = nullptr;
    if (rpcbind_address(rt, "udp", host, at))
        cl = slclnt_tli_create(rt.inst, RPC_ANYFD, at->nconf, &at->nb, RPCBPROG, RPCBVERS4, 0, 0);
    if (cl == nullptr) rt.report_createerr(host);
    return cl;
}

// A call of rpcbind that failed, as rpcinfo reports it: its text after
// "can't contact rpcbind: " and an empty prefix.
void report_rpcbind_error(Runtime &rt, CLIENT *cl) {
    std::fprintf(stderr, "%s: can't contact rpcbind: ", rpcinfo_name);
    rt.report_call_error(cl, "");
}

// Ends a listing's call of rpcbind: a failed call is reported as rpcinfo
// reports it and what it decoded is released; the client goes either way.
bool call_done(Runtime &rt, CLIENT *cl, clnt_stat st, xdrproc_t xres, void *res) {
    if (st != RPC_SUCCESS) {
        report_rpcbind_error(rt, cl);
        slxdr_free(rt.inst, xres, res);
    }
    CLNT_DESTROY(cl);
    return st == RPC_SUCCESS;
}

// Adds item to the front of a comma-separated list unless it is there.
void prepend_once(std::vector<std::string> &list, const std::string &item) {
    for (const std::string &s : list)
        if (s == item) return;
    list.insert(list.begin(), item);
}

std::string joined(const std::vector<std::string> &parts) {
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : ",") + p;
    return out;
}

void print_grouped(rpcblist *list) {
    // Programs in the order the service lists them first; their versions
    // and netids each newest first.
    struct Group {
        uint32_t prog;
        std::vector<std::string> versions, netids;
        std::string owner;
    };
    std::vector<Group> groups;
    for (rpcblist *p = list; p != nullptr; p = p->rpcb_next) {
        const rpcb &m = p->rpcb_map;
        Group *g = nullptr;
        for (Group &known : groups)
            if (known.prog == m.r_prog) g = &known;
        if (g == nullptr) {
            groups.push_back(Group{m.r_prog, {}, {}, text_or(m.r_owner, "")});
            g = &groups.back();
        }
        prepend_once(g->versions, std::to_string(m.r_vers));
        prepend_once(g->netids, text_or(m.r_netid, ""));
    }
    std::printf("   program version(s) netid(s)                         service     owner\n");
    for (const Group &g : groups) {
        std::string service = service_name(g.prog);
        std::printf("%10u  %-10s%-33s%-12s%s\n", g.prog, joined(g.versions).c_str(),
                    joined(g.netids).c_str(), text_or(service.c_str(), "-"),
                    text_or(g.owner.c_str(), "-"));
    }
}

void print_each(rpcblist *list) {
    std::printf("   program version netid     address                service    owner\n");
    for (rpcblist *p = list; p != nullptr; p = p->rpcb_next) {
        const rpcb &m = p->rpcb_map;
        std::string service = service_name(m.r_prog);
        std::printf("%10u%5u    %-10s%-23s%-11s%s\n", m.r_prog, m.r_vers, text_or(m.r_netid, ""),
                    text_or(m.r_addr, ""), text_or(service.c_str(), "-"), text_or(m.r_owner, "-"));
    }
}

const char *semantics_name(uint32_t semantics) {
    switch (semantics) {
    case NC_TPI_CLTS: return "clts";
    case NC_TPI_COTS: return "cots";
    case NC_TPI_COTS_ORD: return "cots_ord";
    default: return "unknown";
    }
}

} // namespace

int list_portmapper(const char *host) {
    Runtime rt;
    if (rt.inst == nullptr) return rpcinfo_failed;
    if (host == nullptr) host = default_host;
    Rpcbind at;
    rt.clear_createerr();
    if (!rpcbind_address(rt, "udp", host, &at)) {
        rt.report_createerr(host);
        return rpcinfo_failed;
    }
    pmaplist *list = nullptr;
    // The portmapper's list over TCP; an IPv6 host is asked over tcp6.
    sockaddr_in addr;
    std::memcpy(&addr, &at.addr, sizeof addr);
    CLIENT *cl = at.inet6()
                     ? slclnt_tli_create(rt.inst, RPC_ANYFD, slgetnetconfigent(rt.inst, "tcp6"),
                                         &at.nb, PMAPPROG, PMAPVERS, 0, 0)
                     : slclnttcp_create(rt.inst, &addr, PMAPPROG, PMAPVERS, nullptr, 0, 0);
    if (cl == nullptr) {
        rt.report_createerr(host);
        return rpcinfo_failed;
    }
    clnt_stat st = CLNT_CALL(cl, PMAPPROC_DUMP, filter(qx_xdr_void), nullptr,
                             filter(xdr_pmaplist_ptr), &list, list_timeout);
    if (st != RPC_SUCCESS) {
        std::fprintf(stderr, "%s: can't contact portmapper: ", rpcinfo_name);
        rt.report_call_error(cl, rpcinfo_name);
        CLNT_DESTROY(cl);
        return rpcinfo_failed;
    }
    CLNT_DESTROY(cl);
    if (list == nullptr) {
        std::printf("No remote programs registered.\n");
        return rpcinfo_ok;
    }
    std::printf("   program vers proto   port  service\n");
    for (pmaplist *p = list; p != nullptr; p = p->pml_next) {
        const pmap &m = p->pml_map;
        std::string service = service_name(m.pm_prog);
        std::printf("%10u%5u%6s%7u", m.pm_prog, m.pm_vers, protocol_name(m.pm_prot).c_str(),
                    m.pm_port);
        if (!service.empty()) std::printf("  %s", service.c_str());
        std::printf("\n");
    }
    slxdr_free(rt.inst, filter(xdr_pmaplist_ptr), &list);
    return rpcinfo_ok;
}

int list_rpcbind(const char *host, bool brief) {
    Runtime rt;
    if (rt.inst == nullptr) return rpcinfo_failed;
    if (host == nullptr) host = default_host;
    rt.clear_createerr();
    Rpcbind at;
    CLIENT *cl = rpcbind_client(rt, host, &at);
    if (cl == nullptr) return rpcinfo_failed;
    // An rpcbind without version 4 gives its dump at version 3.
    rpcblist *list = nullptr;
    clnt_stat st = CLNT_CALL(cl, RPCBPROC_DUMP, filter(qx_xdr_void), nullptr,
                             filter(xdr_rpcblist_ptr), &list, list_timeout);
    if (st == RPC_PROGVERSMISMATCH || st == RPC_PROGUNAVAIL) {
        uint32_t older = RPCBVERS;
        CLNT_CONTROL(cl, CLSET_VERS, &older);
        st = CLNT_CALL(cl, RPCBPROC_DUMP, filter(qx_xdr_void), nullptr, filter(xdr_rpcblist_ptr),
                       &list, list_timeout);
    }
    if (!call_done(rt, cl, st, filter(xdr_rpcblist_ptr), &list)) return rpcinfo_failed;
    if (list == nullptr) {
        std::printf("No remote programs registered.\n");
        return rpcinfo_ok;
    }
    if (brief)
        print_grouped(list);
    else
        print_each(list);
    slxdr_free(rt.inst, filter(xdr_rpcblist_ptr), &list);
    return rpcinfo_ok;
}

int list_addresses(const char *host, uint32_t prog, uint32_t vers) {
    Runtime rt;
    if (rt.inst == nullptr) return rpcinfo_failed;
    rt.clear_createerr();
    Rpcbind at;
    CLIENT *cl = rpcbind_client(rt, host, &at);
    if (cl == nullptr) return rpcinfo_failed;
    netconfig *nconf = at.nconf;
    netbuf svc = at.nb;
    char *uaddr = sltaddr2uaddr(rt.inst, nconf, &svc);
    rpcb query = {prog, vers, nconf->nc_netid, uaddr != nullptr ? uaddr : const_cast<char *>(""),
                  const_cast<char *>("")};
    rpcb_entry_list *list = nullptr;
    clnt_stat st = CLNT_CALL(cl, RPCBPROC_GETADDRLIST, filter(xdr_rpcb), &query,
                             filter(xdr_rpcb_entry_list_ptr), &list, list_timeout);
    std::free(uaddr);
    if (!call_done(rt, cl, st, filter(xdr_rpcb_entry_list_ptr), &list)) return rpcinfo_failed;
    if (list == nullptr) {
        std::printf("No remote programs registered.\n");
        return rpcinfo_ok;
    }
    std::printf("   program vers  tp_family/name/class    address\t\t  service\n");
    std::string service = service_name(prog);
    for (rpcb_entry_list *p = list; p != nullptr; p = p->rpcb_entry_next) {
        const rpcb_entry &e = p->rpcb_entry_map;
        std::string transport = std::string(text_or(e.r_nc_protofmly, "")) + "/" +
                                text_or(e.r_nc_proto, "") + "/" + semantics_name(e.r_nc_semantics);
        std::printf("%10u  %-5u%-24s%-25s%-13s\n", prog, vers, transport.c_str(),
                    text_or(e.r_maddr, ""), text_or(service.c_str(), "-"));
    }
    slxdr_free(rt.inst, filter(xdr_rpcb_entry_list_ptr), &list);
    return rpcinfo_ok;
}

} // namespace qxtools
