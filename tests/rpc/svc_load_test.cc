// A server under load: 1000 TCP connections open at once, each making its
// echo calls one after another, every reply checked byte for byte. The
// endpoint table is sized by rpc_control before the first instance and the
// descriptor limit raised here, so the case needs a process of its own
// (every case has one). Builds with sanitizers (QX_SANITIZED) make fewer
// calls per connection.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "peer.h"
#include "rpc_support.h"
#include "svc_fixture.h"

namespace {

constexpr uint32_t prog = 0x2000018e;
constexpr int connections = 1000;
#ifdef QX_SANITIZED
constexpr int calls_each = 25;
#else
constexpr int calls_each = 100;
#endif

using peer::record;

// One client connection: the call it waits for and what has come so far.
struct Conn {
    int sock = -1;
    int done = 0;
    Bytes expected; // the whole reply record of the call outstanding
    Bytes got;
};

std::string text_of(int conn, int call) {
    // Lengths vary, so that padding of every kind is checked.
    return "connection " + std::to_string(conn) + " call " + std::to_string(call) +
           std::string(static_cast<size_t>((conn + call) % 7), '.');
}

// Sends the connection's next call and notes the reply it must bring.
bool send_next(Conn &c, int index) {
    const uint32_t xid = static_cast<uint32_t>(index) * 1000u + static_cast<uint32_t>(c.done);
    const Bytes arg = svcfix::text_arg(text_of(index, c.done));
    c.expected = record(units({xid, 1, 0, 0, 0, 0}) + arg);
    c.got.clear();
    const Bytes call = record(svcfix::call_bytes(prog, xid, 1, rpcsupport::echo_proc, arg));
    return rpcsupport::write_full(c.sock, call.data(), call.size());
}

} // namespace

TEST(SvcLoad, ThousandConnectionsGetEveryEchoByteForByte) {
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    const rlim_t need = 2 * connections + 100; // both ends live in this process
    if (lim.rlim_cur < need) {
        lim.rlim_cur = need;
        if (lim.rlim_max < need) lim.rlim_max = need;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    }
    int32_t slots = connections + 24;
    ASSERT_TRUE(rpc_control(RPC_SVC_FDSET_SIZE, &slots));
    SLRPC *inst = rpcsupport::instance();
    ASSERT_NE(inst, nullptr);
    const rpcsupport::Server server = rpcsupport::serve(inst, rpcsupport::tcp, connections);
    ASSERT_NE(server.xprt, nullptr);
    ASSERT_TRUE(qx_svc_reg(server.xprt, prog, 1, rpcsupport::echo_service, nullptr));
    std::thread loop([inst] { slsvc_run(inst); });

    const auto start = std::chrono::steady_clock::now();
    std::vector<Conn> conns(connections);
    for (Conn &c : conns) {
        c.sock = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(c.sock, 0);
        ASSERT_EQ(
            connect(c.sock, reinterpret_cast<const sockaddr *>(&server.addr), sizeof server.addr),
            0);
    }
    for (int i = 0; i < connections; ++i)
        ASSERT_TRUE(send_next(conns[i], i)) << i;

    // Every connection has one call outstanding until it has made them all.
    std::vector<pollfd> waits(connections);
    int finished = 0;
    int wrong = 0;
    const auto deadline = start + std::chrono::seconds(50);
    while (finished < connections && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < connections; ++i)
            waits[i] = {conns[i].done < calls_each ? conns[i].sock : -1, POLLIN, 0};
        ASSERT_GT(poll(waits.data(), waits.size(), 10000), 0) << "no reply for 10 s";
        for (int i = 0; i < connections; ++i) {
            if (waits[i].revents == 0) continue;
            Conn &c = conns[i];
            unsigned char buf[512];
            ssize_t n = recv(c.sock, buf, sizeof buf, MSG_DONTWAIT);
            ASSERT_GT(n, 0) << "connection " << i << " closed after " << c.done << " calls";
            c.got.insert(c.got.end(), buf, buf + n);
            if (c.got.size() < c.expected.size()) continue;
            wrong += c.got == c.expected ? 0 : 1;
            if (++c.done == calls_each) {
                ++finished;
            } else {
                ASSERT_TRUE(send_next(c, i)) << i;
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(finished, connections);
    EXPECT_EQ(wrong, 0);
    std::printf("%d connections x %d echo calls in %.2f s\n", connections, calls_each, seconds);

    for (Conn &c : conns)
        close(c.sock);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr *>(&server.addr), sizeof server.addr), 0);
    const Bytes stop = record(svcfix::call_bytes(prog, 1, 1, rpcsupport::stop_proc));
    ASSERT_TRUE(rpcsupport::write_full(s, stop.data(), stop.size()));
    loop.join();
    close(s);
    slrpc_quit(inst);
}
