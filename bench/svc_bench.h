// What the server benchmarks share: instances, the echo program's service
// routine, and the timed loop of calls through one client.
#pragma once

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <thread>

#include "qx/qxrpc.h"

namespace svcbench {

constexpr uint32_t echo_proc = 1;
constexpr uint32_t stop_proc = 2;
inline const xdrproc_t none = reinterpret_cast<xdrproc_t>(qx_xdr_void);
inline const timeval wait = {30, 0};

inline bool_t xdr_text(XDR *x, void *obj) { return xdr_wrapstring(x, static_cast<char **>(obj)); }

inline SLRPC *instance() {
    return slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
}

// Procedure 1 echoes a string, every other answers empty; procedure 2 also
// ends the server's loop.
inline void echo_service(svc_req *rq, SVCXPRT *xprt) {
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
    int fd = slt_open(inst, "@tcp", 0, nullptr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    t_bind req{{sizeof a, sizeof a, reinterpret_cast<char *>(&a)}, 128};
    slt_bind(inst, fd, &req, nullptr);
    sockaddr_in addr{};
    netbuf name{sizeof addr, 0, reinterpret_cast<char *>(&addr)};
    slt_getname(inst, fd, &name);
    SVCXPRT *xprt = slsvc_vc_create(inst, fd, 0, 0);
    qx_svc_reg(xprt, prog, 1, dispatch, nullptr);
    std::thread([inst] { slsvc_run(inst); }).detach();
    return addr;
}

// One client of a fresh instance over TCP to addr, its own and timed.
inline void tcp_calls(benchmark::State &state, sockaddr_in addr, uint32_t prog, size_t payload) {
    SLRPC *inst = instance();
    int fd = slt_open(inst, "@tcp", 0, nullptr);
    slt_bind(inst, fd, nullptr, nullptr);
    netbuf to{sizeof addr, sizeof addr, reinterpret_cast<char *>(&addr)};
    CLIENT *cl = slclnt_vc_create(inst, fd, &to, prog, 1, 0, 0);
    if (cl == nullptr) {
        state.SkipWithError("no client");
        for (auto _ : state) {
        }
        slrpc_quit(inst);
        return;
    }
    CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
    timed_calls(state, cl, payload);
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
}

} // namespace svcbench
