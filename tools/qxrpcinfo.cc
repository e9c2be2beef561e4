// qxrpcinfo: asks a host's rpcbind/portmapper service for its mappings and
// checks that an RPC program answers, using only the public interface of
// qxsupport.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qx/qxrpc.h"
#include "rpc_names.h"

namespace {

constexpr char program_name[] = "qxrpcinfo";
constexpr char rpc_file[] = "/etc/rpc";
constexpr char default_host[] = "localhost";
// The most versions one check walks when the server names a range.
constexpr uint32_t max_versions = 256;
constexpr timeval call_timeout = {10, 0};

constexpr char usage_text[] =
    "Usage: qxrpcinfo -p [HOST]\n"
    "       qxrpcinfo -s [HOST]\n"
    "       qxrpcinfo -t HOST PROG [VERS]\n"
    "       qxrpcinfo -u HOST PROG [VERS]\n"
    "       qxrpcinfo --help | --version\n"
    "\n"
    "  -p  list the portmapper mappings of HOST (default localhost)\n"
    "  -s  list the rpcbind mappings of HOST grouped by program\n"
    "  -t  call procedure 0 of PROG over TCP, VERS or every version offered\n"
    "  -u  the same over UDP\n"
    "PROG is a program number or a name from /etc/rpc.\n"
    "Exit status: 0 success, 1 failure, 2 bad usage.\n";

enum { exit_ok = 0, exit_failed = 1, exit_usage = 2 };

// The XDR filters travel through the generic filter type, as the runtime
// expects.
template <typename F> xdrproc_t filter(F f) {
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)(void)>(f));
}

// The last message the runtime logged (it logs the reason of a failed
// portmapper dump).
std::string last_log;
void capture_log(int, const char *message, void *) { last_log = message; }

int usage_error(const char *why) {
    if (why != nullptr) std::fprintf(stderr, "%s: %s\n", program_name, why);
    std::fputs(usage_text, stderr);
    return exit_usage;
}

struct Runtime {
    SLRPC *inst = nullptr;
    Runtime() {
        QXRPCInit();
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        if (inst != nullptr) {
            slrpc_set_user(inst, static_cast<int32_t>(getpid()), static_cast<int32_t>(geteuid()),
                           static_cast<int32_t>(getegid()), 0, nullptr);
            slrpc_set_syslog(inst, capture_log);
        }
    }
    ~Runtime() {
        if (inst != nullptr) slrpc_quit(inst);
    }
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    void clear_createerr() { std::memset(slrpc_createerr(inst), 0, sizeof(rpc_createerr)); }
    void report_createerr(const char *what) {
        const char *text = slclnt_spcreateerror(inst, program_name);
        std::fprintf(stderr, "%s\n", text != nullptr ? text : "qxrpcinfo: RPC failure");
        if (what != nullptr) std::fprintf(stderr, "%s\n", what);
    }
};

const char *name_of(const qxtools::RpcNames &names, uint32_t prog) {
    auto it = names.by_number.find(prog);
    return it != names.by_number.end() ? it->second.c_str() : "";
}

// The IPv4 address of host's portmapper, through the runtime's translation.
bool portmapper_address(Runtime &rt, const char *host, sockaddr_in *out) {
    netconfig *nconf = slgetnetconfigent(rt.inst, "udp");
    nd_hostserv hs = {const_cast<char *>(host), const_cast<char *>("rpcbind")};
    nd_addrlist *list = nullptr;
    if (nconf == nullptr || slnetdir_getbyname(rt.inst, nconf, &hs, &list) != ND_OK ||
        list == nullptr || list->n_cnt < 1 ||
        list->n_addrs[0].len < static_cast<int32_t>(sizeof *out)) {
        std::fprintf(stderr, "%s: %s: %s\n", program_name, host, slnetdir_sperror(rt.inst));
        slnetdir_free(rt.inst, list);
        return false;
    }
    std::memcpy(out, list->n_addrs[0].buf, sizeof *out);
    slnetdir_free(rt.inst, list);
    return true;
}

std::string protocol_name(uint32_t prot) {
    if (prot == QX_IPPROTO_TCP) return "tcp";
    if (prot == QX_IPPROTO_UDP) return "udp";
    return std::to_string(prot);
}

int list_portmapper(const char *host) {
    Runtime rt;
    if (rt.inst == nullptr) return exit_failed;
    sockaddr_in addr;
    if (!portmapper_address(rt, host, &addr)) return exit_failed;
    qxtools::RpcNames names = qxtools::read_rpc_names(rpc_file);
    rt.clear_createerr();
    last_log.clear();
    pmaplist *list = slpmap_getmaps(rt.inst, &addr);
    if (list == nullptr) {
        // An empty answer is a null list too; a failure leaves a reason.
        if (!last_log.empty()) {
            std::fprintf(stderr, "%s: %s: %s\n", program_name, host, last_log.c_str());
            return exit_failed;
        }
        if (slrpc_createerr(rt.inst)->cf_stat != RPC_SUCCESS) {
            rt.report_createerr(nullptr);
            return exit_failed;
        }
    }
    std::printf("%10s %4s %5s %6s  %s\n", "program", "vers", "proto", "port", "service");
    for (pmaplist *p = list; p != nullptr; p = p->pml_next) {
        const pmap &m = p->pml_map;
        std::printf("%10u %4u %5s %6u  %s\n", m.pm_prog, m.pm_vers,
                    protocol_name(m.pm_prot).c_str(), m.pm_port, name_of(names, m.pm_prog));
    }
    slxdr_free(rt.inst, filter(xdr_pmaplist_ptr), &list);
    return exit_ok;
}

std::string joined(const std::vector<std::string> &parts) {
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : ",") + p;
    return out;
}

int list_rpcbind(const char *host) {
    Runtime rt;
    if (rt.inst == nullptr) return exit_failed;
    netconfig *nconf = slgetnetconfigent(rt.inst, "tcp");
    qxtools::RpcNames names = qxtools::read_rpc_names(rpc_file);
    rt.clear_createerr();
    rpcblist *list = nconf != nullptr ? slrpcb_getmaps(rt.inst, nconf, host) : nullptr;
    if (list == nullptr && (nconf == nullptr || slrpc_createerr(rt.inst)->cf_stat != RPC_SUCCESS)) {
        rt.report_createerr(nullptr);
        return exit_failed;
    }
    // Programs in the order the service lists them first.
    struct Group {
        std::set<uint32_t> versions;
        std::vector<std::string> netids;
        std::string owner;
    };
    std::vector<uint32_t> order;
    std::map<uint32_t, Group> groups;
    for (rpcblist *p = list; p != nullptr; p = p->rpcb_next) {
        const rpcb &m = p->rpcb_map;
        auto found = groups.find(m.r_prog);
        if (found == groups.end()) {
            order.push_back(m.r_prog);
            found = groups.emplace(m.r_prog, Group{}).first;
            found->second.owner = m.r_owner != nullptr ? m.r_owner : "";
        }
        Group &g = found->second;
        g.versions.insert(m.r_vers);
        std::string netid = m.r_netid != nullptr ? m.r_netid : "";
        bool known = false;
        for (const std::string &n : g.netids)
            known = known || n == netid;
        if (!known) g.netids.push_back(netid);
    }
    std::printf("%10s  %-12s %-32s %-12s %s\n", "program", "version(s)", "netid(s)", "service",
                "owner");
    for (uint32_t prog : order) {
        const Group &g = groups[prog];
        std::vector<std::string> versions;
        for (uint32_t v : g.versions)
            versions.push_back(std::to_string(v));
        const char *service = name_of(names, prog);
        std::printf("%10u  %-12s %-32s %-12s %s\n", prog, joined(versions).c_str(),
                    joined(g.netids).c_str(), *service != '\0' ? service : "-",
                    g.owner.empty() ? "-" : g.owner.c_str());
    }
    slxdr_free(rt.inst, filter(xdr_rpcblist_ptr), &list);
    return exit_ok;
}

// Calls procedure 0 of the client's program at version vers and reports the
// outcome; true when the server answered.
bool ping_version(Runtime &rt, CLIENT *cl, uint32_t prog, uint32_t vers) {
    CLNT_CONTROL(cl, CLSET_VERS, &vers);
    clnt_stat st = CLNT_CALL(cl, PMAPPROC_NULL, filter(qx_xdr_void), nullptr, filter(qx_xdr_void),
                             nullptr, call_timeout);
    if (st == RPC_SUCCESS) {
        std::printf("program %u version %u ready and waiting\n", prog, vers);
        return true;
    }
    const char *text = slclnt_sperror(rt.inst, cl, program_name);
    std::fprintf(stderr, "%s\n", text != nullptr ? text : slclnt_sperrno(rt.inst, st));
    std::fprintf(stderr, "program %u version %u is not available\n", prog, vers);
    return false;
}

// The lowest version of prog the host's portmapper lists for protocol, or
// false when it lists none (or cannot be asked).
bool lowest_mapped_version(Runtime &rt, const char *host, uint32_t prog, uint32_t protocol,
                           uint32_t *vers) {
    sockaddr_in addr;
    if (!portmapper_address(rt, host, &addr)) return false;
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

int ping(const char *host, uint32_t prog, bool has_vers, uint32_t vers, const char *nettype) {
    Runtime rt;
    if (rt.inst == nullptr) return exit_failed;
    char what[96];
    if (has_vers) {
        std::snprintf(what, sizeof what, "program %u version %u is not available", prog, vers);
        CLIENT *cl = slclnt_create(rt.inst, host, prog, vers, nettype);
        if (cl == nullptr) {
            rt.report_createerr(what);
            return exit_failed;
        }
        bool ok = ping_version(rt, cl, prog, vers);
        CLNT_DESTROY(cl);
        return ok ? exit_ok : exit_failed;
    }
    // Without a version: reach the program at version 0, which no server
    // offers, and learn the range it does offer from the mismatch reply.
    std::snprintf(what, sizeof what, "program %u is not available", prog);
    rt.clear_createerr();
    CLIENT *cl = slclnt_create(rt.inst, host, prog, 0, nettype);
    if (cl == nullptr) {
        rpc_createerr first = *slrpc_createerr(rt.inst);
        uint32_t mapped = 0;
        uint32_t protocol = std::strcmp(nettype, "tcp") == 0 ? QX_IPPROTO_TCP : QX_IPPROTO_UDP;
        if (first.cf_stat == RPC_PROGNOTREGISTERED &&
            lowest_mapped_version(rt, host, prog, protocol, &mapped))
            cl = slclnt_create(rt.inst, host, prog, mapped, nettype);
        if (cl == nullptr) {
            *slrpc_createerr(rt.inst) = first;
            rt.report_createerr(what);
            return exit_failed;
        }
    }
    uint32_t zero = 0;
    CLNT_CONTROL(cl, CLSET_VERS, &zero);
    clnt_stat st = CLNT_CALL(cl, PMAPPROC_NULL, filter(qx_xdr_void), nullptr, filter(qx_xdr_void),
                             nullptr, call_timeout);
    int status = exit_ok;
    if (st == RPC_SUCCESS) {
        std::printf("program %u version 0 ready and waiting\n", prog);
    } else if (st != RPC_PROGVERSMISMATCH) {
        const char *text = slclnt_sperror(rt.inst, cl, program_name);
        std::fprintf(stderr, "%s\n%s\n", text != nullptr ? text : slclnt_sperrno(rt.inst, st),
                     what);
        status = exit_failed;
    } else {
        rpc_err err;
        CLNT_GETERR(cl, &err);
        uint32_t low = err.re_vers.low, high = err.re_vers.high;
        if (high < low) {
            std::fprintf(stderr, "%s: the server offers versions %u to %u\n%s\n", program_name, low,
                         high, what);
            status = exit_failed;
        } else {
            if (high - low >= max_versions) {
                std::fprintf(stderr, "%s: the server offers versions %u to %u; checking %u to %u\n",
                             program_name, low, high, low, low + max_versions - 1);
                high = low + max_versions - 1;
            }
            for (uint64_t v = low; v <= high; ++v)
                if (!ping_version(rt, cl, prog, static_cast<uint32_t>(v))) status = exit_failed;
        }
    }
    CLNT_DESTROY(cl);
    return status;
}

int print_version() {
    char text[128];
    std::printf("%s (qxsupport %s)\n%s\n", program_name, QX_TOOLS_VERSION,
                rpc_version(text, sizeof text));
    return exit_ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage_error(nullptr);
    std::string option = argv[1];
    std::vector<const char *> args(argv + 2, argv + argc);
    if (option == "--help" || option == "-h") {
        if (!args.empty()) return usage_error("--help takes no arguments");
        std::fputs(usage_text, stdout);
        return exit_ok;
    }
    if (option == "--version") {
        if (!args.empty()) return usage_error("--version takes no arguments");
        return print_version();
    }
    if (option == "-p" || option == "-s") {
        if (args.size() > 1) return usage_error("too many arguments");
        const char *host = args.empty() ? default_host : args[0];
        return option == "-p" ? list_portmapper(host) : list_rpcbind(host);
    }
    if (option == "-t" || option == "-u") {
        if (args.size() < 2) return usage_error("a host and a program are needed");
        if (args.size() > 3) return usage_error("too many arguments");
        uint32_t vers = 0;
        if (args.size() == 3 && !qxtools::parse_u32(args[2], &vers))
            return usage_error("the version must be a number");
        uint32_t prog = 0;
        if (!qxtools::parse_u32(args[1], &prog)) {
            qxtools::RpcNames names = qxtools::read_rpc_names(rpc_file);
            auto it = names.by_name.find(args[1]);
            if (it == names.by_name.end()) {
                std::fprintf(stderr, "%s: unknown program name %s\n", program_name, args[1]);
                return exit_failed;
            }
            prog = it->second;
        }
        return ping(args[0], prog, args.size() == 3, vers, option == "-t" ? "tcp" : "udp");
    }
    std::string why = "unknown option " + option;
    return usage_error(why.c_str());
}
