// Calls per second through the datagram server transport: one client of
// this runtime against a server running its loop on a thread of its own,
// null calls and 1 KiB echoes over 127.0.0.1.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <thread>

#include "qx/qxrpc.h"

namespace {

constexpr uint32_t prog = 0x20000188;
constexpr uint32_t echo_proc = 1;
constexpr uint32_t stop_proc = 2;
const auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);
const timeval wait = {5, 0};

bool_t xdr_text(XDR *x, void *obj) { return xdr_wrapstring(x, static_cast<char **>(obj)); }

void service(svc_req *rq, SVCXPRT *xprt) {
    if (rq->rq_proc == echo_proc) {
        char *text = nullptr;
        if (SVC_GETARGS(xprt, xdr_text, &text))
            qx_svc_sendreply(xprt, xdr_text, &text);
        else
            qx_svcerr_decode(xprt);
        SVC_FREEARGS(xprt, xdr_text, &text);
        return;
    }
    qx_svc_sendreply(xprt, none, nullptr);
    if (rq->rq_proc == stop_proc) slsvc_exit(xprt->xp_inst);
}

SLRPC *instance() {
    return slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
}

void run(benchmark::State &state, size_t payload) {
    SLRPC *sinst = instance();
    int fd = slt_open(sinst, "@udp", 0, nullptr);
    slt_bind(sinst, fd, nullptr, nullptr);
    sockaddr_in addr{};
    netbuf name{sizeof addr, 0, reinterpret_cast<char *>(&addr)};
    slt_getname(sinst, fd, &name);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SVCXPRT *xprt = slsvc_dg_create(sinst, fd, 0, 0);
    qx_svc_reg(xprt, prog, 1, service, nullptr);
    std::thread loop([sinst] { slsvc_run(sinst); });

    SLRPC *cinst = instance();
    int cfd = slt_open(cinst, "@udp", 0, nullptr);
    slt_bind(cinst, cfd, nullptr, nullptr);
    netbuf to{sizeof addr, sizeof addr, reinterpret_cast<char *>(&addr)};
    CLIENT *cl = slclnt_dg_create(cinst, cfd, &to, prog, 1, 0, 0);
    CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
    std::string text(payload, 'x');
    char *arg = text.data();
    for (auto _ : state) {
        if (payload == 0) {
            if (CLNT_CALL(cl, 0, none, nullptr, none, nullptr, wait) != RPC_SUCCESS)
                state.SkipWithError("call failed");
        } else {
            char *out = nullptr;
            if (CLNT_CALL(cl, echo_proc, xdr_text, &arg, xdr_text, &out, wait) !=
                RPC_SUCCESS)
                state.SkipWithError("call failed");
            CLNT_FREERES(cl, xdr_text, &out);
        }
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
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
