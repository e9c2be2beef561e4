// Calls per second through the datagram server transport: one client of
// this runtime against a server running its loop on a thread of its own,
// null calls and 1 KiB echoes over 127.0.0.1.
#include <thread>

#include "svc_bench.h"

namespace {

using namespace svcbench;

constexpr uint32_t prog = 0x20000188;

void run(benchmark::State &state, size_t payload) {
    SLRPC *sinst = instance();
    Server server = serve(sinst, udp);
    qx_svc_reg(server.xprt, prog, 1, echo_service, nullptr);
    std::thread loop([sinst] { slsvc_run(sinst); });

    SLRPC *cinst = instance();
    CLIENT *cl = client(cinst, udp, server.addr, prog);
    timed_calls(state, cl, payload);
    CLNT_CALL(cl, stop_proc, none, nullptr, none, nullptr, wait);
    loop.join();
    CLNT_DESTROY(cl);
    slrpc_quit(cinst);
    svc_dg_destroy(server.xprt);
    slrpc_quit(sinst);
}

void BM_UdpNull(benchmark::State &state) { run(state, 0); }
void BM_UdpEcho1KiB(benchmark::State &state) { run(state, 1024); }

} // namespace

BENCHMARK(BM_UdpNull)->UseRealTime();
BENCHMARK(BM_UdpEcho1KiB)->UseRealTime();
BENCHMARK_MAIN();
