// Calls per second through the connection server transport: 1, 16 and 64
// clients of this runtime, each on a connection and a thread of its own,
// against one server running its loop on one thread; null calls and 1 KiB
// and 64 KiB echoes over 127.0.0.1. Beside them the same exchanges of bytes
// with a plain-socket server that also serves every connection from one
// thread: the floor for a single-threaded server. Each run of the server
// shows its ratio to the floor run before it. The servers run on the server
// cores, the clients on the client cores (svc_bench.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "svc_bench.h"

namespace {

using namespace svcbench;

constexpr uint32_t prog = 0x2000018a;

// One server for the whole run.
sockaddr_in rpc_server() {
    static const sockaddr_in addr = start_tcp_server(prog, echo_service);
    return addr;
}

// ---- the plain-socket floor

// A record carries a request whose first word is the length of the
// answer's body; the server sends back a record of that many bytes.
void plain_serve(int listener) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    std::vector<char> buf(1 << 17); // a 64 KiB echo and its header
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) <= 0) continue;
        for (size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) continue;
            if (i == 0) {
                int c = accept(listener, nullptr, nullptr);
                if (c >= 0) fds.push_back({c, POLLIN, 0});
                continue;
            }
            int s = fds[i].fd;
            uint32_t mark = 0;
            bool ok = read_full(s, reinterpret_cast<char *>(&mark), 4);
            uint32_t len = ntohl(mark) & 0x7fffffffu;
            ok = ok && len >= 4 && len <= buf.size() && read_full(s, buf.data(), len);
            uint32_t answer = 0;
            if (ok) std::memcpy(&answer, buf.data(), 4);
            answer = ntohl(answer);
            if (ok && answer + 4 <= buf.size()) {
                uint32_t out = htonl(0x80000000u | answer);
                std::memcpy(buf.data(), &out, 4);
                ok = write_full(s, buf.data(), answer + 4);
            }
            if (!ok) {
                close(s);
                fds.erase(fds.begin() + static_cast<long>(i));
            }
        }
    }
}

sockaddr_in plain_server() {
    static sockaddr_in addr{};
    static std::once_flag once;
    std::call_once(once, [] {
        int l = socket(AF_INET, SOCK_STREAM, 0);
        addr = loopback();
        bind(l, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(l, reinterpret_cast<sockaddr *>(&addr), &len);
        listen(l, 128);
        std::thread([l] {
            pin_server();
            plain_serve(l);
        }).detach();
    });
    return addr;
}

// The bytes of the matching RPC exchange: a 40-byte call header (plus the
// string argument) and a 24-byte reply header (plus the string result).
void plain_calls(benchmark::State &state, size_t payload) {
    pin_client();
    sockaddr_in addr = plain_server();
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        state.SkipWithError("no connection");
        for (auto _ : state) {
        }
        return;
    }
    const size_t arg = payload == 0 ? 0 : 4 + (payload + 3) / 4 * 4;
    const uint32_t body = static_cast<uint32_t>(40 + arg);
    const uint32_t answer = static_cast<uint32_t>(24 + arg);
    std::vector<char> request(4 + body, 'x');
    uint32_t mark = htonl(0x80000000u | body);
    uint32_t want = htonl(answer);
    std::memcpy(request.data(), &mark, 4);
    std::memcpy(request.data() + 4, &want, 4);
    std::vector<char> reply(4 + answer);
    for (auto _ : state) {
        if (!write_full(s, request.data(), request.size()) ||
            !read_full(s, reply.data(), reply.size()))
            state.SkipWithError("exchange failed");
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    close(s);
}

void BM_TcpNull(benchmark::State &state) { tcp_calls(state, rpc_server(), prog, 0); }
void BM_TcpEcho1KiB(benchmark::State &state) { tcp_calls(state, rpc_server(), prog, 1024); }
void BM_TcpEcho64KiB(benchmark::State &state) { tcp_calls(state, rpc_server(), prog, 65536); }
void BM_PlainTcpNull(benchmark::State &state) { plain_calls(state, 0); }
void BM_PlainTcpEcho1KiB(benchmark::State &state) { plain_calls(state, 1024); }
void BM_PlainTcpEcho64KiB(benchmark::State &state) { plain_calls(state, 65536); }

// A server run's floor: the plain-socket run of the same exchange and
// number of clients.
std::string floor_of(const std::string &name) {
    const std::string server = "BM_Tcp";
    return name.compare(0, server.size(), server) == 0 ? "BM_PlainTcp" + name.substr(server.size())
                                                       : "";
}

} // namespace

BENCHMARK(BM_PlainTcpNull)->UseRealTime()->Threads(1)->Threads(16)->Threads(64);
BENCHMARK(BM_TcpNull)->UseRealTime()->Threads(1)->Threads(16)->Threads(64);
BENCHMARK(BM_PlainTcpEcho1KiB)->UseRealTime()->Threads(1)->Threads(16)->Threads(64);
BENCHMARK(BM_TcpEcho1KiB)->UseRealTime()->Threads(1)->Threads(16)->Threads(64);
BENCHMARK(BM_PlainTcpEcho64KiB)->UseRealTime()->Threads(1)->Threads(16);
BENCHMARK(BM_TcpEcho64KiB)->UseRealTime()->Threads(1)->Threads(16);

int main(int argc, char **argv) {
    // 64 connections and the listener need more than the default 64 slots.
    int32_t slots = 256;
    rpc_control(RPC_SVC_FDSET_SIZE, &slots);
    return run_benchmarks(argc, argv, floor_of);
}
