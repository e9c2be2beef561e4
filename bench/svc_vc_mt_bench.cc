// Calls per second through the connection server transport in
// multi-threaded service: the run loop receives and dispatches on one
// thread, and a pool of four threads sends the replies. 1, 16 and 64 clients
// of this runtime, each on a connection and a thread of its own; null calls
// and 1 KiB echoes over 127.0.0.1.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "qx/qxrpc.h"

namespace {

constexpr uint32_t prog = 0x2000018b;
constexpr uint32_t echo_proc = 1;
constexpr int pool_size = 4;
const auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);
const timeval wait = {30, 0};

bool_t xdr_text(XDR *x, void *obj) { return xdr_wrapstring(x, static_cast<char **>(obj)); }

// A request handed to the pool: its transport and its decoded argument.
struct Job {
    SVCXPRT *xprt;
    uint32_t proc;
    char *text;
};

std::mutex jobs_lock;
std::condition_variable jobs_ready;
std::deque<Job> jobs;

void worker() {
    for (;;) {
        Job j;
        {
            std::unique_lock<std::mutex> l(jobs_lock);
            jobs_ready.wait(l, [] { return !jobs.empty(); });
            j = jobs.front();
            jobs.pop_front();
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
        std::lock_guard<std::mutex> l(jobs_lock);
        jobs.push_back(j);
    }
    jobs_ready.notify_one();
}

SLRPC *instance() {
    return slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
}

sockaddr_in server() {
    static sockaddr_in addr{};
    static std::once_flag once;
    std::call_once(once, [] {
        SLRPC *inst = instance();
        int fd = slt_open(inst, "@tcp", 0, nullptr);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        t_bind req{{sizeof a, sizeof a, reinterpret_cast<char *>(&a)}, 128};
        slt_bind(inst, fd, &req, nullptr);
        netbuf name{sizeof addr, 0, reinterpret_cast<char *>(&addr)};
        slt_getname(inst, fd, &name);
        SVCXPRT *xprt = slsvc_vc_create(inst, fd, 0, 0);
        qx_svc_reg(xprt, prog, 1, service, nullptr);
        slt_checklisten(inst, fd);
        for (int i = 0; i < pool_size; ++i) std::thread(worker).detach();
        std::thread([inst] { slsvc_run(inst); }).detach();
    });
    return addr;
}

void calls(benchmark::State &state, size_t payload) {
    sockaddr_in addr = server();
    SLRPC *inst = instance();
    int fd = slt_open(inst, "@tcp", 0, nullptr);
    slt_bind(inst, fd, nullptr, nullptr);
    netbuf to{sizeof addr, sizeof addr, reinterpret_cast<char *>(&addr)};
    CLIENT *cl = slclnt_vc_create(inst, fd, &to, prog, 1, 0, 0);
    if (cl == nullptr) {
        state.SkipWithError("no client");
        for (auto _ : state) {
        }
        return;
    }
    CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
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
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
}

void BM_TcpNullPool(benchmark::State &state) { calls(state, 0); }
void BM_TcpEcho1KiBPool(benchmark::State &state) { calls(state, 1024); }

} // namespace

BENCHMARK(BM_TcpNullPool)->UseRealTime()->Threads(1)->Threads(16)->Threads(64);
BENCHMARK(BM_TcpEcho1KiBPool)->UseRealTime()->Threads(1)->Threads(16)->Threads(64);

int main(int argc, char **argv) {
    int32_t slots = 256;
    rpc_control(RPC_SVC_FDSET_SIZE, &slots);
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    rpc_control(RPC_SVC_MT_MODE_SET, &mode);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
