// Calls per second through the datagram server transport: one client of
// this runtime against a server running its loop on a thread of its own,
// null calls and 1 KiB echoes over 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <thread>

#include "svc_bench.h"

namespace {

using namespace svcbench;

constexpr uint32_t prog = 0x20000188;

void run(benchmark::State &state, size_t payload) {
    SLRPC *sinst = instance();
    int fd = slt_open(sinst, "@udp", 0, nullptr);
    slt_bind(sinst, fd, nullptr, nullptr);
    sockaddr_in addr{};
    netbuf name{sizeof addr, 0, reinterpret_cast<char *>(&addr)};
    slt_getname(sinst, fd, &name);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SVCXPRT *xprt = slsvc_dg_create(sinst, fd, 0, 0);
    qx_svc_reg(xprt, prog, 1, echo_service, nullptr);
    std::thread loop([sinst] { slsvc_run(sinst); });

    SLRPC *cinst = instance();
    int cfd = slt_open(cinst, "@udp", 0, nullptr);
    slt_bind(cinst, cfd, nullptr, nullptr);
    netbuf to{sizeof addr, sizeof addr, reinterpret_cast<char *>(&addr)};
    CLIENT *cl = slclnt_dg_create(cinst, cfd, &to, prog, 1, 0, 0);
    CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
    timed_calls(state, cl, payload);
    CLNT_CALL(cl, stop_proc, none, nullptr, none, nullptr, wait);
    loop.join();
    CLNT_DESTROY(cl);
    slrpc_quit(cinst);
    svc_dg_destroy(xprt);
    slrpc_quit(sinst);
}

void BM_UdpNull(benchmark::State &state) { run(state, 0); }
void BM_UdpEcho1KiB(benchmark::State &state) { run(state, 1024); }

} // namespace

BENCHMARK(BM_UdpNull)->UseRealTime();
BENCHMARK(BM_UdpEcho1KiB)->UseRealTime();
BENCHMARK_MAIN();
