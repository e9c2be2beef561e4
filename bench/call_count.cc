// The two ends of a run of null calls over 127.0.0.1, one per process, so
// that call_counts.sh can count each side's instructions under callgrind
// while the other side runs at full speed:
//
//   call_count serve tcp|udp          serves the echo program; prints its port
//                                     and ends when a call of stop_proc comes
//   call_count call tcp|udp PORT N    makes N null calls, then the stop call
//
// Both ends do the same set-up and ending whatever N is, so the difference
// between runs of N and 2N calls is the cost of N calls alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rpc_support.h"

namespace {

using namespace rpcsupport;

constexpr uint32_t prog = 0x20000c0c;
const timeval wait = {60, 0};

const Transport *transport_of(const char *name) {
    if (std::strcmp(name, "tcp") == 0) return &tcp;
    if (std::strcmp(name, "udp") == 0) return &udp;
    return nullptr;
}

int serve_calls(const Transport &t) {
    SLRPC *inst = instance();
    Server s = serve(inst, t);
    if (s.xprt == nullptr || !qx_svc_reg(s.xprt, prog, 1, echo_service, nullptr)) return 1;
    std::printf("%u\n", ntohs(s.addr.sin_port));
    std::fflush(stdout);
    slsvc_run(inst);
    slrpc_quit(inst);
    return 0;
}

int make_calls(const Transport &t, uint16_t port, long n) {
    SLRPC *inst = instance();
    CLIENT *cl = client(inst, t, loopback(port), prog);
    if (cl == nullptr) return 1;
    int failed = 0;
    for (long i = 0; i < n; ++i)
        if (CLNT_CALL(cl, 0, none, nullptr, none, nullptr, wait) != RPC_SUCCESS) ++failed;
    if (CLNT_CALL(cl, stop_proc, none, nullptr, none, nullptr, wait) != RPC_SUCCESS) ++failed;
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    const Transport *t = argc >= 3 ? transport_of(argv[2]) : nullptr;
    if (t != nullptr && argc == 3 && std::strcmp(argv[1], "serve") == 0) return serve_calls(*t);
    if (t != nullptr && argc == 5 && std::strcmp(argv[1], "call") == 0)
        return make_calls(*t, static_cast<uint16_t>(std::atoi(argv[3])), std::atol(argv[4]));
    std::fprintf(stderr, "usage: call_count serve tcp|udp | call tcp|udp PORT N\n");
    return 2;
}
