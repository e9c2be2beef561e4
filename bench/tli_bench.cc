// A request and its answer over a TCP connection on 127.0.0.1: through the
// endpoint layer (slt_snd, slpoll, slt_rcv) and through plain sockets (send,
// poll, recv) on the same bytes, side by side.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qx/qxrpc.h"

namespace {

// Two connected endpoints of one instance; their sockets serve the plain run.
struct Pair {
    SLRPC *inst;
    int a, b;
    Pair() {
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        t_bind req{{16, 16, reinterpret_cast<char *>(&addr)}, 0};
        t_bind ret = req;
        int srv = slt_open(inst, "@tcp", 0, nullptr);
        slt_bind(inst, srv, &req, &ret);
        slt_checklisten(inst, srv);
        a = slt_open(inst, "@tcp", 0, nullptr);
        slt_bind(inst, a, nullptr, nullptr);
        t_call call{{16, 16, reinterpret_cast<char *>(&addr)}, {}, {}, 0};
        slt_connect(inst, a, &call, nullptr);
        b = slt_open(inst, "@tcp", 0, nullptr);
        slt_listen(inst, srv, nullptr);
        slt_accept(inst, srv, b, nullptr);
        slt_close(inst, srv);
    }
    ~Pair() {
        slt_close(inst, a);
        slt_close(inst, b);
        slrpc_quit(inst);
    }
};

constexpr int message = 64;

void BM_Endpoints(benchmark::State &state) {
    Pair p;
    char buf[message] = {};
    int flags;
    for (auto _ : state) {
        slt_snd(p.inst, p.a, buf, message, 0);
        pollfd e = {p.b, POLLIN, 0};
        slpoll(p.inst, &e, 1, -1);
        slt_rcv(p.inst, p.b, buf, message, &flags);
        slt_snd(p.inst, p.b, buf, message, 0);
        e = {p.a, POLLIN, 0};
        slpoll(p.inst, &e, 1, -1);
        slt_rcv(p.inst, p.a, buf, message, &flags);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Endpoints);

void BM_PlainSockets(benchmark::State &state) {
    Pair p;
    int a = slt_getsock(p.inst, p.a), b = slt_getsock(p.inst, p.b);
    char buf[message] = {};
    for (auto _ : state) {
        send(a, buf, message, MSG_NOSIGNAL);
        pollfd e = {b, POLLIN, 0};
        poll(&e, 1, -1);
        recv(b, buf, message, 0);
        send(b, buf, message, MSG_NOSIGNAL);
        e = {a, POLLIN, 0};
        poll(&e, 1, -1);
        recv(a, buf, message, 0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSockets);

} // namespace

BENCHMARK_MAIN();
