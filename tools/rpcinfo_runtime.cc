// The runtime instance of a qxrpcinfo command, its error reports, and the
// program and version numbers it reads.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "rpc_names.h"
#include "rpcinfo_tool.h"

namespace qxtools {

namespace {

constexpr char rpc_file[] = "/etc/rpc";

} // namespace

Runtime::Runtime() {
    QXRPCInit();
    inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    if (inst != nullptr)
        slrpc_set_user(inst, static_cast<int32_t>(getpid()), static_cast<int32_t>(geteuid()),
                       static_cast<int32_t>(getegid()), 0, nullptr);
    else
        std::fprintf(stderr, "%s: cannot start the RPC runtime\n", rpcinfo_name);
}

Runtime::~Runtime() {
    if (inst != nullptr) slrpc_quit(inst);
}

void Runtime::clear_createerr() { std::memset(slrpc_createerr(inst), 0, sizeof(rpc_createerr)); }

void Runtime::report_createerr(const char *prefix, bool connected) {
    // Worded as the system's rpcinfo words them: a host that cannot be
    // resolved is unknown, and a transport failure with a system error
    // number is that system error.
    rpc_createerr *err = slrpc_createerr(inst);
    if (err->cf_stat == RPC_RPCBFAILURE) {
        bool system_error =
            connected && err->cf_error.re_errno != 0 &&
            (err->cf_error.re_status == RPC_CANTSEND || err->cf_error.re_status == RPC_CANTRECV);
        err->cf_stat = system_error ? RPC_SYSTEMERROR : err->cf_error.re_status;
    }
    if (err->cf_stat == RPC_N2AXLATEFAILURE && inst->nderror == ND_NOHOST)
        err->cf_stat = RPC_UNKNOWNHOST;
    if (err->cf_stat == RPC_TLIERROR && err->cf_error.re_errno != 0) err->cf_stat = RPC_SYSTEMERROR;
    const char *text = slclnt_spcreateerror(inst, prefix);
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "RPC failure");
}

void Runtime::report_call_error(CLIENT *cl, const char *prefix) {
    const char *text = slclnt_sperror(inst, cl, prefix);
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "RPC failure");
}

std::string service_name(uint32_t prog) {
    static const RpcNames names = read_rpc_names(rpc_file);
    auto it = names.by_number.find(prog);
    return it != names.by_number.end() ? it->second : "";
}

bool program_number(const char *text, uint32_t *prog) {
    if (parse_u32(text, prog)) return true;
    // Digits alone that do not fit 32 bits are no program; anything else is
    // a name.
    if (std::strspn(text, "0123456789") != std::strlen(text)) {
        RpcNames names = read_rpc_names(rpc_file);
        auto it = names.by_name.find(text);
        if (it != names.by_name.end()) {
            *prog = it->second;
            return true;
        }
        std::fprintf(stderr, "%s: %s is unknown service\n", rpcinfo_name, text);
        return false;
    }
    std::fprintf(stderr, "%s: %s is illegal program number\n", rpcinfo_name, text);
    return false;
}

bool version_number(const char *text, uint32_t *vers) {
    if (parse_u32(text, vers)) return true;
    std::fprintf(stderr, "%s: %s is illegal version number\n", rpcinfo_name, text);
    return false;
}

} // namespace qxtools
