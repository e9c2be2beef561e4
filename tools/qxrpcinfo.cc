// qxrpcinfo: reports what a host's rpcbind/portmapper service knows and
// whether RPC programs answer, with the options, output and exit status of
// the system's rpcinfo, using only the public interface of qxsupport.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "rpc_names.h"
#include "rpcinfo_tool.h"

namespace {

using qxtools::rpcinfo_failed;
using qxtools::rpcinfo_name;
using qxtools::rpcinfo_ok;

constexpr char usage_text[] = "Usage: qxrpcinfo [-s] [host]\n"
                              "       qxrpcinfo -p [host]\n"
                              "       qxrpcinfo -T netid host prognum [versnum]\n"
                              "       qxrpcinfo -l host prognum versnum\n"
                              "       qxrpcinfo [-n portnum] -u | -t host prognum [versnum]\n"
                              "       qxrpcinfo -a serv_address -T netid prognum [version]\n"
                              "       qxrpcinfo -d [-T netid] prognum versnum\n";

int usage() {
    std::fputs(usage_text, stderr);
    return rpcinfo_failed;
}

// What the command line asks for: one function letter (0 for the default
// listing), and the arguments after the options.
struct Command {
    char function = 0;
    const char *netid = nullptr;
    const char *uaddr = nullptr;
    int32_t port = -1;
    std::vector<const char *> args;
};

// Reads the options as the system's rpcinfo does: each error is reported,
// and any makes the command a usage error. Returns false for bad usage
// after the messages; *status is set when a value was refused outright.
bool parse(int argc, char **argv, Command &cmd, int *status) {
    bool bad = false;
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, ":a:dln:pstT:u")) != -1) {
        switch (c) {
        case 'a': cmd.uaddr = optarg; break;
        case 'T': cmd.netid = optarg; break;
        case 'n': {
            uint32_t port = 0;
            if (!qxtools::parse_u32(optarg, &port) || port > 65535) {
                std::fprintf(stderr, "%s: %s is illegal port number\n", rpcinfo_name, optarg);
                *status = rpcinfo_failed;
                return false;
            }
            cmd.port = static_cast<int32_t>(port);
            break;
        }
        case ':':
            std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", rpcinfo_name, optopt);
            bad = true;
            break;
        case '?':
            std::fprintf(stderr, "%s: invalid option -- '%c'\n", rpcinfo_name, optopt);
            bad = true;
            break;
        default:
            if (cmd.function != 0) bad = true; // one function at a time
            cmd.function = static_cast<char>(c);
            break;
        }
    }
    cmd.args.assign(argv + optind, argv + argc);
    if (bad) *status = usage();
    return !bad;
}

// Program and, when given, version from args[first...]; false after
// reporting a bad number.
bool program_and_version(const Command &cmd, size_t first, uint32_t *prog, bool *has_vers,
                         uint32_t *vers) {
    if (!qxtools::program_number(cmd.args[first], prog)) return false;
    *has_vers = cmd.args.size() > first + 1;
    return !*has_vers || qxtools::version_number(cmd.args[first + 1], vers);
}

int run(const Command &cmd) {
    size_t n = cmd.args.size();
    const char *host = n > 0 ? cmd.args[0] : nullptr;
    uint32_t prog = 0, vers = 0;
    bool has_vers = false;
    // -n goes with -t and -u only, -a with a netid and no function.
    if (cmd.port >= 0 && cmd.function != 't' && cmd.function != 'u') return usage();
    if (cmd.uaddr != nullptr) {
        if (cmd.function != 0 || cmd.netid == nullptr || n < 1 || n > 2) return usage();
        if (!program_and_version(cmd, 0, &prog, &has_vers, &vers)) return rpcinfo_failed;
        qxtools::Target target;
        target.netid = cmd.netid;
        target.uaddr = cmd.uaddr;
        target.label = rpcinfo_name;
        return qxtools::ping(target, prog, has_vers, vers);
    }
    switch (cmd.function) {
    case 0:
        if (cmd.netid == nullptr) {
            if (n > 1) return usage();
            return qxtools::list_rpcbind(host, false);
        }
        [[fallthrough]];
    case 't':
    case 'u': {
        if (n < 2 || n > 3 || (cmd.function != 0 && cmd.netid != nullptr)) return usage();
        if (!program_and_version(cmd, 1, &prog, &has_vers, &vers)) return rpcinfo_failed;
        qxtools::Target target;
        target.host = host;
        target.netid = cmd.function == 't' ? "tcp" : cmd.function == 'u' ? "udp" : cmd.netid;
        target.port = cmd.port;
        target.label = cmd.function != 0 ? host : rpcinfo_name;
        return qxtools::ping(target, prog, has_vers, vers);
    }
    case 'p':
    case 's':
        if (n > 1 || cmd.netid != nullptr) return usage();
        return cmd.function == 'p' ? qxtools::list_portmapper(host)
                                   : qxtools::list_rpcbind(host, true);
    case 'l':
        if (n != 3 || cmd.netid != nullptr) return usage();
        if (!program_and_version(cmd, 1, &prog, &has_vers, &vers)) return rpcinfo_failed;
        return qxtools::list_addresses(host, prog, vers);
    case 'd':
        if (n != 2) return usage();
        if (!program_and_version(cmd, 0, &prog, &has_vers, &vers)) return rpcinfo_failed;
        return qxtools::delete_registration(prog, vers, cmd.netid);
    }
    return usage();
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", QX_TOOLS_VERSION);
        return rpcinfo_ok;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage_text, stdout);
        return rpcinfo_ok;
    }
    Command cmd;
    int status = rpcinfo_ok;
    if (!parse(argc, argv, cmd, &status)) return status;
    return run(cmd);
}
