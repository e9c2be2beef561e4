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

// The IPv4 address of host's rpcbind (port 111) on the netid's transport,
// or false with the creation error set.
bool rpcbind_address(Runtime &rt, netconfig *nconf, const char *host, sockaddr_in *out) {
    nd_hostserv hs = {const_cast<char *>(host), const_cast<char *>("rpcbind")};
    nd_addrlist *list = nullptr;
    bool ok = nconf != nullptr && slnetdir_getbyname(rt.inst, nconf, &hs, &list) == ND_OK &&
              list != nullptr && list->n_cnt >= 1 &&
              list->n_addrs[0].len >= static_cast<int32_t>(sizeof *out);
    if (ok) std::memcpy(out, list->n_addrs[0].buf, sizeof *out);
    slnetdir_free(rt.inst, list);
    if (!ok) slrpc_createerr(rt.inst)->cf_stat = RPC_UNKNOWNHOST;
    return ok;
}

// A client of host's rpcbind at version 4 over UDP, its address in *svc's
// buffer, or null after reporting why it cannot be made.
CLIENT *rpcbind_client(Runtime &rt, const char *host, netconfig *nconf, netbuf *svc) {
    sockaddr_in *addr = reinterpret_cast<sockaddr_in *>(svc->buf);
    CLIENT *cl = nullptr;
    if (rpcbind_address(rt, nconf, host, addr))
        cl = slclnt_tli_create(rt.inst, RPC_ANYFD, nconf, svc, RPCBPROG, RPCBVERS4, 0, 0);
    if (cl == nullptr) rt.report_createerr(host);
    return cl;
}

// A call of rpcbind that failed, as rpcinfo reports it: its text after
// "can't contact rpcbind: " and an empty prefix.
void report_rpcbind_error(Runtime &rt, CLIENT *cl) {
    std::fprintf(stderr, "%s: can't contact rpcbind: ", rpcinfo_name);
    rt.report_call_error(cl, "");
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
    sockaddr_in addr;
    rt.clear_createerr();
    if (!rpcbind_address(rt, slgetnetconfigent(rt.inst, "udp"), host, &addr)) {
        rt.report_createerr(host);
        return rpcinfo_failed;
    }
    pmaplist *list = nullptr;
    CLIENT *cl = slclnttcp_create(rt.inst, &addr, PMAPPROG, PMAPVERS, nullptr, 0, 0);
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
    sockaddr_in addr;
    netbuf svc = {sizeof addr, sizeof addr, reinterpret_cast<char *>(&addr)};
    CLIENT *cl = rpcbind_client(rt, host, slgetnetconfigent(rt.inst, "udp"), &svc);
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
    if (st != RPC_SUCCESS) {
        report_rpcbind_error(rt, cl);
        slxdr_free(rt.inst, filter(xdr_rpcblist_ptr), &list);
        CLNT_DESTROY(cl);
        return rpcinfo_failed;
    }
    CLNT_DESTROY(cl);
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
    netconfig *nconf = slgetnetconfigent(rt.inst, "udp");
    sockaddr_in addr;
    netbuf svc = {sizeof addr, sizeof addr, reinterpret_cast<char *>(&addr)};
    CLIENT *cl = rpcbind_client(rt, host, nconf, &svc);
    if (cl == nullptr) return rpcinfo_failed;
    char *uaddr = sltaddr2uaddr(rt.inst, nconf, &svc);
    rpcb query = {prog, vers, nconf->nc_netid, uaddr != nullptr ? uaddr : const_cast<char *>(""),
                  const_cast<char *>("")};
    rpcb_entry_list *list = nullptr;
    clnt_stat st = CLNT_CALL(cl, RPCBPROC_GETADDRLIST, filter(xdr_rpcb), &query,
                             filter(xdr_rpcb_entry_list_ptr), &list, list_timeout);
    std::free(uaddr);
    if (st != RPC_SUCCESS) {
        report_rpcbind_error(rt, cl);
        slxdr_free(rt.inst, filter(xdr_rpcb_entry_list_ptr), &list);
        CLNT_DESTROY(cl);
        return rpcinfo_failed;
    }
    CLNT_DESTROY(cl);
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
