// What the server benchmarks share beside the echo program: the cores the
// servers and the clients run on, the timed loop of calls through one
// client, a TCP server with its loop on a thread, and a report that sets
// each run's calls per second against another run's.
#pragma once

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rpc_support.h"

namespace svcbench {

using namespace rpcsupport;

inline const timeval wait = {30, 0};

// ---- cores

// The cores the server loops run on and those the clients run on. The
// variables QX_BENCH_SERVER_CPUS and QX_BENCH_CLIENT_CPUS name them as
// lists ("4-7", "8,10-12"); by default the first four cores the process may
// use serve (half of them when it may use fewer than eight) and the others
// call, so `taskset -c 2-13` alone gives 2-5 to the servers and 6-13 to the
// clients. A process with one core runs both on it.
struct Cores {
    cpu_set_t server, client;
};

// The cores of a list such as "0-3,8"; false when it is not one.
inline bool parse_cpus(const char *text, cpu_set_t *set) {
    CPU_ZERO(set);
    const char *p = text;
    while (*p != '\0') {
        char *end;
        long first = std::strtol(p, &end, 10);
        long last = first;
        if (end == p || first < 0) return false;
        if (*end == '-') {
            p = end + 1;
            last = std::strtol(p, &end, 10);
            if (end == p || last < first) return false;
        }
        if (last >= CPU_SETSIZE) return false;
        for (long c = first; c <= last; ++c)
            CPU_SET(static_cast<int>(c), set);
        p = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0') return false;
    }
    return CPU_COUNT(set) > 0;
}

inline Cores pick_cores() {
    Cores c;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    const int n = CPU_COUNT(&allowed);
    const int serving = n >= 8 ? 4 : n > 1 ? n / 2 : 1;
    CPU_ZERO(&c.server);
    CPU_ZERO(&c.client);
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, seen < serving ? &c.server : &c.client);
        ++seen;
    }
    if (n == 1) c.client = c.server;
    const struct {
        const char *name;
        cpu_set_t *set;
    } given[] = {{"QX_BENCH_SERVER_CPUS", &c.server}, {"QX_BENCH_CLIENT_CPUS", &c.client}};
    for (const auto &g : given) {
        const char *text = std::getenv(g.name);
        if (text != nullptr && !parse_cpus(text, g.set)) {
            std::fprintf(stderr, "%s: not a list of cores: %s\n", g.name, text);
            std::exit(2);
        }
    }
    return c;
}

inline const Cores &cores() {
    static const Cores c = pick_cores();
    return c;
}

// The calling thread moves to the cores of set.
inline void pin(const cpu_set_t &set) { pthread_setaffinity_np(pthread_self(), sizeof set, &set); }
inline void pin_server() { pin(cores().server); }
inline void pin_client() { pin(cores().client); }

// "4-7 (4)": the list of a set and its count.
inline std::string cpu_text(const cpu_set_t &set) {
    std::string text;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        if (!text.empty()) text += ',';
        text += std::to_string(cpu);
        if (last > cpu) text += '-' + std::to_string(last);
        cpu = last;
    }
    return text + " (" + std::to_string(CPU_COUNT(&set)) + ")";
}

// The cores of the run, in the report's heading; called first in main, so
// the defaults come from the cores the process was started on.
inline void report_cores() {
    benchmark::AddCustomContext("server cores", cpu_text(cores().server));
    benchmark::AddCustomContext("client cores", cpu_text(cores().client));
    benchmark::AddCustomContext("cores online", std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
}

// ---- service mode

// The echo program for servers in either mode: in multi-threaded mode every
// request ends with slsvc_done (which does nothing in single-threaded mode).
// in_flight counts the requests being served, so that the mode changes only
// between them.
inline std::atomic<int> in_flight{0};

inline void echo_service_done(svc_req *rq, SVCXPRT *xprt) {
    in_flight.fetch_add(1);
    SLRPC *inst = xprt->xp_inst;
    echo_service(rq, xprt);
    slsvc_done(inst, xprt);
    in_flight.fetch_sub(1);
}

// Sets the process's service mode once the requests still being served
// (their replies sent, their slsvc_done not yet reported) are done, and the
// servers have had a moment to close the connections of earlier runs.
inline void use_mode(int32_t mode) {
    static std::mutex lock;
    std::lock_guard<std::mutex> l(lock);
    int32_t now = -1;
    rpc_control(RPC_SVC_MT_MODE_GET, &now);
    if (now == mode) return;
    for (int i = 0; i < 2000 && in_flight.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rpc_control(RPC_SVC_MT_MODE_SET, &mode);
}

// ---- clients

// Null calls (payload 0) or echoes of payload bytes through cl, counted as
// calls per second; each call may take up to limit.
inline void timed_calls(benchmark::State &state, CLIENT *cl, size_t payload, timeval limit = wait) {
    std::string text(payload, 'x');
    char *arg = text.data();
    for (auto _ : state) {
        clnt_stat st;
        if (payload == 0) {
            st = CLNT_CALL(cl, 0, none, nullptr, none, nullptr, limit);
        } else {
            char *out = nullptr;
            st = CLNT_CALL(cl, echo_proc, xdr_text, &arg, xdr_text, &out, limit);
            CLNT_FREERES(cl, xdr_text, &out);
        }
        if (st != RPC_SUCCESS) state.SkipWithError("call failed");
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One client of a fresh instance over t to addr, its own and timed, on the
// client cores. Each call may take up to limit; a datagram client sends
// again after a fifth of it.
inline void client_calls(benchmark::State &state, const Transport &t, sockaddr_in addr,
                         uint32_t prog, size_t payload, timeval limit = wait) {
    pin_client();
    SLRPC *inst = instance();
    CLIENT *cl = client(inst, t, addr, prog);
    if (cl == nullptr) {
        state.SkipWithError("no client");
        for (auto _ : state) {
        }
        slrpc_quit(inst);
        return;
    }
    if (!t.listens) {
        const long usec = (limit.tv_sec * 1000000L + limit.tv_usec) / 5;
        timeval retry = {usec / 1000000, usec % 1000000};
        CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &retry);
    }
    timed_calls(state, cl, payload, limit);
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
}

inline void tcp_calls(benchmark::State &state, sockaddr_in addr, uint32_t prog, size_t payload) {
    client_calls(state, tcp, addr, prog, payload);
}

// ---- servers

// A TCP server for prog on 127.0.0.1 with its loop on a detached thread of
// its own on the server cores (it serves until the process ends); its
// address.
inline sockaddr_in start_tcp_server(uint32_t prog, svc_dispatch_fn dispatch) {
    SLRPC *inst = instance();
    Server s = serve(inst, tcp, 128);
    qx_svc_reg(s.xprt, prog, 1, dispatch, nullptr);
    std::thread([inst] {
        pin_server();
        slsvc_run(inst);
    }).detach();
    return s.addr;
}

// ---- the report

// The console report with a column "ratio" beside calls/s: a run's calls
// per second over those of the run reference_of names for it, when that
// run has been reported before (reference_of gives "" for none). Runs are
// named as in the report ("BM_TcpNull/real_time/threads:16").
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::string (*reference_of)(const std::string &))
        : ConsoleReporter(OO_Tabular), reference_of_(reference_of) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        std::vector<Run> shown = runs;
        for (Run &r : shown) {
            auto own = r.counters.find("calls/s");
            if (r.error_occurred || own == r.counters.end()) continue;
            const std::string name = r.benchmark_name();
            rates_[name] = own->second.value;
            auto ref = rates_.find(reference_of_(name));
            if (ref != rates_.end() && ref->second > 0)
                r.counters["ratio"] = benchmark::Counter(own->second.value / ref->second);
        }
        ConsoleReporter::ReportRuns(shown);
    }

  private:
    std::string (*reference_of_)(const std::string &);
    std::map<std::string, double> rates_;
};

// Runs the benchmarks of the command line with that report, the cores in
// its heading.
inline int run_benchmarks(int argc, char **argv, std::string (*reference_of)(const std::string &)) {
    report_cores();
    benchmark::Initialize(&argc, argv);
    RatioReporter report(reference_of);
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();
    return 0;
}

} // namespace svcbench
