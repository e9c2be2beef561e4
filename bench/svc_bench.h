// What the server benchmarks share beside the echo program: the timed loop
// of calls through one client, and a TCP server with its loop on a thread.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "rpc_support.h"

namespace svcbench {

using namespace rpcsupport;

inline const timeval wait = {30, 0};

// Null calls (payload 0) or echoes of payload bytes through cl, counted as
// calls per second.
inline void timed_calls(benchmark::State &state, CLIENT *cl, size_t payload) {
    std::string text(payload, 'x');
    char *arg = text.data();
    for (auto _ : state) {
        clnt_stat st;
        if (payload == 0) {
            st = CLNT_CALL(cl, 0, none, nullptr, none, nullptr, wait);
        } else {
            char *out = nullptr;
            st = CLNT_CALL(cl, echo_proc, xdr_text, &arg, xdr_text, &out, wait);
            CLNT_FREERES(cl, xdr_text, &out);
        }
        if (st != RPC_SUCCESS) state.SkipWithError("call failed");
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A TCP server for prog on 127.0.0.1 with its loop on a detached thread of
// its own (it serves until the process ends); its address.
inline sockaddr_in start_tcp_server(uint32_t prog, svc_dispatch_fn dispatch) {
    SLRPC *inst = instance();
    Server s = serve(inst, tcp, 128);
    qx_svc_reg(s.xprt, prog, 1, dispatch, nullptr);
    std::thread([inst] { slsvc_run(inst); }).detach();
    return s.addr;
}

// One client of a fresh instance over TCP to addr, its own and timed.
inline void tcp_calls(benchmark::State &state, sockaddr_in addr, uint32_t prog, size_t payload) {
    SLRPC *inst = instance();
    CLIENT *cl = client(inst, tcp, addr, prog);
    if (cl == nullptr) {
        state.SkipWithError("no client");
        for (auto _ : state) {
        }
        slrpc_quit(inst);
        return;
    }
    timed_calls(state, cl, payload);
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
}

} // namespace svcbench
