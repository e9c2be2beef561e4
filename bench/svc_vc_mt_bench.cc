// Calls per second through the connection server transport in
// multi-threaded service: the run loop receives and dispatches on one
// thread, and a pool of four threads sends the replies. 1, 16 and 64 clients
// of this runtime, each on a connection and a thread of its own; null calls
// and 1 KiB echoes over 127.0.0.1. Then the same server with 1, 2 and 4 run
// loops on one instance (one port), each answering on its own thread. The
// loops and the pool run on the server cores, the clients on the client
// cores (svc_bench.h).
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "svc_bench.h"

namespace {

using namespace svcbench;

constexpr uint32_t prog = 0x2000018b;
constexpr int pool_size = 4;

// A request handed to the pool: its transport and its decoded argument.
struct Job {
    SVCXPRT *xprt;
    uint32_t proc;
    char *text;
};

// The pool's queue lives as long as the process: its threads still wait on
// it when the process ends, so it is never destroyed.
struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Job> jobs;
};
Queue &queue = *new Queue;

void worker() {
    pin_server();
    for (;;) {
        Job j;
        {
            std::unique_lock<std::mutex> l(queue.lock);
            queue.ready.wait(l, [] { return !queue.jobs.empty(); });
            j = queue.jobs.front();
            queue.jobs.pop_front();
        }
        if (j.proc == echo_proc) {
            qx_svc_sendreply(j.xprt, xdr_text, &j.text);
            SVC_FREEARGS(j.xprt, xdr_text, &j.text);
        } else {
            qx_svc_sendreply(j.xprt, none, nullptr);
        }
        slsvc_done(j.xprt->xp_inst, j.xprt);
    }
}

// Decodes in the loop's thread, answers from the pool.
void service(svc_req *rq, SVCXPRT *xprt) {
    Job j{xprt, rq->rq_proc, nullptr};
    if (rq->rq_proc == echo_proc && !SVC_GETARGS(xprt, xdr_text, &j.text)) {
        SVC_FREEARGS(xprt, xdr_text, &j.text);
        qx_svcerr_decode(xprt);
        slsvc_done(xprt->xp_inst, xprt);
        return;
    }
    {
        std::lock_guard<std::mutex> l(queue.lock);
        queue.jobs.push_back(j);
    }
    queue.ready.notify_one();
}

// One server for the whole run, with its pool.
sockaddr_in server() {
    static const sockaddr_in addr = [] {
        for (int i = 0; i < pool_size; ++i)
            std::thread(worker).detach();
        return start_tcp_server(prog, service);
    }();
    return addr;
}

void BM_TcpNullPool(benchmark::State &state) { tcp_calls(state, server(), prog, 0); }
void BM_TcpEcho1KiBPool(benchmark::State &state) { tcp_calls(state, server(), prog, 1024); }

// Answers on the loop's own thread; every request ends with its done.
void inline_service(svc_req *rq, SVCXPRT *xprt) {
    echo_service(rq, xprt);
    slsvc_done(xprt->xp_inst, xprt);
}

// A server with `loops` run loops on one instance, made once per count.
sockaddr_in loops_server(int loops) {
    static sockaddr_in addrs[5];
    static std::mutex lock;
    std::lock_guard<std::mutex> l(lock);
    if (addrs[loops].sin_port == 0) {
        SLRPC *inst = instance();
        Server s = serve(inst, tcp, 128);
        qx_svc_reg(s.xprt, prog, 1, inline_service, nullptr);
        for (int i = 0; i < loops; ++i)
            std::thread([inst] { slsvc_run(inst); }).detach();
        addrs[loops] = s.addr;
    }
    return addrs[loops];
}

void BM_TcpNullLoops(benchmark::State &state) {
    tcp_calls(state, loops_server(static_cast<int>(state.range(0))), prog, 0);
}

} // namespace

BENCHMARK(BM_TcpNullPool)->UseRealTime()->Threads(1)->Threads(16)->Threads(64);
BENCHMARK(BM_TcpEcho1KiBPool)->UseRealTime()->Threads(1)->Threads(16)->Threads(64);
BENCHMARK(BM_TcpNullLoops)
    ->UseRealTime()
    ->ArgName("loops")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Threads(1)
    ->Threads(16)
    ->Threads(64);

int main(int argc, char **argv) {
    int32_t slots = 256;
    rpc_control(RPC_SVC_FDSET_SIZE, &slots);
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    rpc_control(RPC_SVC_MT_MODE_SET, &mode);
    report_cores();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
