// How the servers scale over cores: aggregate null calls per second of 1,
// 16 and 64 TCP clients (each a thread, an instance and a client of its own)
// against one instance served in multi-threaded mode by 1, 2 and 4 threads
// calling slsvc_run at once, of 1 and 16 UDP clients against 1 and 4 such
// loops; and the same against several instances, one per thread, each
// served single-threaded from an endpoint of its own on one shared port
// (SO_REUSEPORT negotiated before the bind), where the system spreads the
// connections and datagrams. The loops run on the server cores, the clients
// on the client cores (svc_bench.h); each run shows its ratio to one TCP
// client against one loop, the first run.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "svc_bench.h"

namespace {

using namespace svcbench;

constexpr uint32_t prog = 0x2000018c;

// A call that takes longer fails the run instead of holding it up.
constexpr timeval limit = {5, 0};

struct Addresses {
    sockaddr_in tcp{}, udp{};
};

// The servers of the run, made on first use and serving until the process
// ends, by kind and count of loops or instances.
std::mutex servers_lock;
std::map<int, Addresses> servers;

// One instance with a TCP listener and a UDP transport on 127.0.0.1, served
// by `loops` threads calling slsvc_run.
Addresses start_loops(int loops) {
    SLRPC *inst = instance();
    Server t = serve(inst, tcp, 128);
    Server u = serve(inst, udp);
    qx_svc_reg(t.xprt, prog, 1, echo_service_done, nullptr);
    qx_svc_reg(u.xprt, prog, 1, echo_service_done, nullptr);
    for (int i = 0; i < loops; ++i)
        std::thread([inst] {
            pin_server();
            slsvc_run(inst);
        }).detach();
    return {t.addr, u.addr};
}

// An endpoint of device on 127.0.0.1 at *addr, which may share the port
// with other endpoints: SO_REUSEPORT is negotiated before the bind. A port
// of 0 picks one, written back to *addr. -1 when a step fails.
int shared_endpoint(SLRPC *inst, const char *device, int32_t qlen, sockaddr_in *addr) {
    int fd = slt_open(inst, device, 0, nullptr);
    if (fd < 0) return -1;
    struct {
        t_opthdr h;
        int32_t on;
    } reuse = {{sizeof reuse, SOL_SOCKET, SO_REUSEPORT, 0}, 1};
    t_optmgmt req = {{sizeof reuse, sizeof reuse, reinterpret_cast<char *>(&reuse)}, T_NEGOTIATE};
    t_bind at = {{sizeof *addr, sizeof *addr, reinterpret_cast<char *>(addr)}, qlen};
    netbuf name = {sizeof *addr, 0, reinterpret_cast<char *>(addr)};
    if (slt_optmgmt(inst, fd, &req, &req) != 0 || reuse.h.status != T_SUCCESS ||
        slt_bind(inst, fd, &at, nullptr) != 0 || slt_getname(inst, fd, &name) != 0) {
        slt_close(inst, fd);
        return -1;
    }
    return fd;
}

// `count` instances, each with a TCP listener and a UDP transport made by
// slsvc_tli_create on such endpoints (all listeners on one port, all
// datagram endpoints on another), each instance served single-threaded by
// a thread of its own. Nothing of a failed step serves: its port stays 0.
Addresses start_instances(int count) {
    Addresses shared{loopback(), loopback()};
    for (int i = 0; i < count; ++i) {
        SLRPC *inst = instance();
        const struct {
            const char *netid, *device;
            int32_t qlen;
            sockaddr_in *addr;
        } ends[] = {{"tcp", "@tcp", 128, &shared.tcp}, {"udp", "@udp", 0, &shared.udp}};
        for (const auto &e : ends) {
            int fd = shared_endpoint(inst, e.device, e.qlen, e.addr);
            SVCXPRT *x = fd < 0 ? nullptr
                                : slsvc_tli_create(inst, fd, slgetnetconfigent(inst, e.netid),
                                                   nullptr, 0, 0);
            if (x == nullptr || !qx_svc_reg(x, prog, 1, echo_service_done, nullptr)) return {};
        }
        std::thread([inst] {
            pin_server();
            slsvc_run(inst);
        }).detach();
    }
    return shared;
}

// The server for a run: in multi-threaded mode `loops` loops on one
// instance, in single-threaded mode `loops` instances of a thread each.
const Addresses &server(int32_t mode, int loops) {
    use_mode(mode);
    std::lock_guard<std::mutex> l(servers_lock);
    const int key = mode * 1000 + loops;
    auto s = servers.find(key);
    if (s == servers.end())
        s = servers
                .emplace(key,
                         mode == RPC_SVC_MTMODE_MULTI ? start_loops(loops) : start_instances(loops))
                .first;
    return s->second;
}

// A run whose server stops answering ends the program with a message
// instead of holding it up (a connection that is never accepted waits for
// the system's connect time-out, minutes). The start of the run going on,
// in seconds of the steady clock; 0 between runs.
constexpr long longest_run = 60;
std::atomic<long> run_started{0};

long now() {
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

void watch() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        long started = run_started.load();
        if (started != 0 && now() - started > longest_run) {
            std::fprintf(stderr, "svc_scale_bench: a run took over %ld s: its server stopped\n",
                         longest_run);
            _exit(3);
        }
    }
}

void calls(benchmark::State &state, int32_t mode, bool stream) {
    if (state.thread_index() == 0) run_started.store(now());
    const Addresses &a = server(mode, static_cast<int>(state.range(0)));
    client_calls(state, stream ? tcp : udp, stream ? a.tcp : a.udp, prog, 0, limit);
    if (state.thread_index() == 0) run_started.store(0);
}

void BM_TcpLoops(benchmark::State &state) { calls(state, RPC_SVC_MTMODE_MULTI, true); }
void BM_UdpLoops(benchmark::State &state) { calls(state, RPC_SVC_MTMODE_MULTI, false); }
void BM_TcpInstances(benchmark::State &state) { calls(state, RPC_SVC_MTMODE_SINGLE, true); }
void BM_UdpInstances(benchmark::State &state) { calls(state, RPC_SVC_MTMODE_SINGLE, false); }

// Every run against the first: one TCP client, one loop.
std::string first_run(const std::string &) { return "BM_TcpLoops/loops:1/real_time/threads:1"; }

} // namespace

BENCHMARK(BM_TcpLoops)
    ->ArgName("loops")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(16)
    ->Threads(64);
BENCHMARK(BM_UdpLoops)->ArgName("loops")->Arg(1)->UseRealTime()->Threads(1)->Threads(16);
BENCHMARK(BM_UdpLoops)->ArgName("loops")->Arg(4)->UseRealTime()->Threads(16);
BENCHMARK(BM_TcpInstances)->ArgName("instances")->Arg(1)->UseRealTime()->Threads(1)->Threads(16);
BENCHMARK(BM_TcpInstances)->ArgName("instances")->Arg(4)->UseRealTime()->Threads(16)->Threads(64);
BENCHMARK(BM_UdpInstances)->ArgName("instances")->Arg(4)->UseRealTime()->Threads(16);

int main(int argc, char **argv) {
    QXRPCInit();
    // 64 connections, a listener and a datagram transport per instance.
    int32_t slots = 256;
    rpc_control(RPC_SVC_FDSET_SIZE, &slots);
    std::thread(watch).detach();
    return run_benchmarks(argc, argv, first_run);
}
