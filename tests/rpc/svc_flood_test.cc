// Connections that hold a server's endpoint slots or descriptors without
// sending a byte: the connection idle longest makes room for a new client,
// connections with a call are never closed for it, a full table never makes
// the run loop spin, and the idle time-out setting closes idle connections.
// Liveness checks with wide margins; the loop's CPU time and the memory are
// checked only in builds without sanitizers (QX_SANITIZED).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peer.h"
#include "rpc_support.h"
#include "svc_fixture.h"
#include "tli_internal.h"

namespace {

constexpr uint32_t prog = 0x2000018d;
constexpr uint32_t hold_proc = 5; // multi-threaded: answered once released
using rpcsupport::stop_proc;
using Clock = std::chrono::steady_clock;

using svcfix::answer_ms;
using svcfix::cpu_seconds;
using svcfix::open_descriptors;
using svcfix::timed;

std::atomic<bool> release_held{false};
std::atomic<int> held{0};
std::mutex held_lock;
std::vector<std::thread> holders;

void service(svc_req *rq, SVCXPRT *xprt) {
    if (rq->rq_proc != hold_proc) {
        rpcsupport::echo_service(rq, xprt);
        slsvc_done(xprt->xp_inst, xprt);
        return;
    }
    std::lock_guard<std::mutex> l(held_lock);
    ++held;
    holders.emplace_back([xprt] {
        while (!release_held)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        qx_svc_sendreply(xprt, rpcsupport::none, nullptr);
        slsvc_done(xprt->xp_inst, xprt);
    });
}

long rss_kib() {
    long kib = -1;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
        std::fclose(f);
    }
    return kib;
}

int ms_since(Clock::time_point t) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

using peer::record;

// An accepted SUCCESS reply to xid.
bool success(const Bytes &reply, uint32_t xid) {
    return reply.size() >= 24 && peer::word(reply, 0) == xid && peer::word(reply, 1) == 1 &&
           peer::word(reply, 2) == 0 && peer::word(reply, 5) == 0;
}

// Starts a connection without waiting for it; -1 when no socket is left.
int start_connect(const sockaddr_in &to) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (s >= 0) connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    return s;
}

// Waits until the connection is made; false at the deadline or on error.
bool connected(int s, Clock::time_point deadline) {
    pollfd p{s, POLLOUT, 0};
    int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left < 0 || poll(&p, 1, left) != 1) return false;
    int err = 1;
    socklen_t len = sizeof err;
    return getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// Connections to `to` that send nothing; the count that were made goes to
// *made.
std::vector<int> silent_connections(const sockaddr_in &to, int n, int *made) {
    std::vector<int> socks;
    for (int i = 0; i < n; ++i)
        socks.push_back(start_connect(to));
    auto deadline = Clock::now() + std::chrono::seconds(20);
    *made = 0;
    for (int s : socks)
        *made += s >= 0 && connected(s, deadline) ? 1 : 0;
    return socks;
}

void close_all(std::vector<int> &socks) {
    for (int s : socks)
        if (s >= 0) close(s);
    socks.clear();
}

// A null call over connection s (made with start_connect): true when it is
// answered within ms of start.
bool tcp_null_call(int s, const sockaddr_in &, Clock::time_point start, int ms, uint32_t xid) {
    auto deadline = start + std::chrono::milliseconds(ms);
    if (!connected(s, deadline)) return false;
    int flags = fcntl(s, F_GETFL);
    fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
    Bytes call = record(svcfix::call_bytes(prog, xid, 1, 0));
    if (!rpcsupport::write_full(s, call.data(), call.size())) return false;
    if (!peer::readable(s, std::max(0, ms - ms_since(start)))) return false;
    return success(peer::read_record(s), xid);
}

// A null call over UDP from a fresh socket, answered within ms.
bool udp_null_call(const sockaddr_in &to, int ms, uint32_t xid) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    Bytes call = svcfix::call_bytes(prog, xid, 1, 0);
    sendto(s, call.data(), call.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    peer::Datagram d = peer::receive(s, ms);
    close(s);
    return success(d.data, xid);
}

// A 64-slot server on 127.0.0.1 with a TCP listener and a UDP transport,
// its run loop on a thread of its own and its log lines kept.
class Flood : public ::testing::Test {
  protected:
    void SetUp() override {
        log_lines().clear();
        release_held = false;
        held = 0;
        inst = rpcsupport::instance();
        ASSERT_NE(inst, nullptr);
        slrpc_set_syslog(inst, [](int, const char *m, void *) {
            std::lock_guard<std::mutex> l(log_lock());
            log_lines().push_back(m);
        });
        tcp = rpcsupport::serve(inst, rpcsupport::tcp, 512);
        udp = rpcsupport::serve(inst, rpcsupport::udp);
        ASSERT_NE(tcp.xprt, nullptr);
        ASSERT_NE(udp.xprt, nullptr);
        ASSERT_TRUE(qx_svc_reg(tcp.xprt, prog, 1, service, nullptr));
        ASSERT_TRUE(qx_svc_reg(udp.xprt, prog, 1, service, nullptr));
        loop = std::thread([this] { slsvc_run(inst); });
    }
    void TearDown() override {
        restore_descriptor_limit();
        release_held = true;
        if (loop.joinable()) {
            Bytes call = svcfix::call_bytes(prog, 1, 1, stop_proc);
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            sendto(s, call.data(), call.size(), 0, reinterpret_cast<const sockaddr *>(&udp.addr),
                   sizeof udp.addr);
            loop.join();
            close(s);
        }
        {
            std::lock_guard<std::mutex> l(held_lock);
            for (auto &t : holders)
                t.join();
            holders.clear();
        }
        slrpc_quit(inst);
    }
    static std::mutex &log_lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &log_lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static int logged(const std::string &text) {
        std::lock_guard<std::mutex> l(log_lock());
        int n = 0;
        for (const auto &line : log_lines())
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    // Waits until the process has n descriptors open; the count at the end.
    static int descriptors_back_to(int n) {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        int now = open_descriptors();
        while (now != n && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = open_descriptors();
        }
        return now;
    }
    // Lets the process open descriptors below limit only, until restored
    // (by the teardown at the latest).
    void lower_descriptor_limit(int limit) {
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_limit), 0);
        rlimit low = saved_limit;
        low.rlim_cur = rlim_t(limit);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        lowered = true;
    }
    void restore_descriptor_limit() {
        if (lowered) {
            EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &saved_limit), 0);
        }
        lowered = false;
    }
    SLRPC *inst = nullptr;
    rpcsupport::Server tcp, udp;
    std::thread loop;
    rlimit saved_limit{};
    bool lowered = false;
};

} // namespace

// 300 silent connections against 62 free slots: each new connection takes
// the slot of the one idle longest, so a new client is answered over TCP
// and UDP, the loop does not spin, and everything is given back.
TEST_F(Flood, IdleConnectionsMakeRoomForNewClients) {
    const int start_fds = open_descriptors();
    long rss_after[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        const auto t0 = Clock::now();
        const double cpu0 = cpu_seconds(loop);
        int made = 0;
        std::vector<int> socks = silent_connections(tcp.addr, 300, &made);
        EXPECT_EQ(made, 300);
        std::this_thread::sleep_for(std::chrono::seconds(1)); // held silent

        const auto asked = Clock::now();
        int c = start_connect(tcp.addr);
        const bool tcp_ok = tcp_null_call(c, tcp.addr, asked, answer_ms, 100 + round);
        const int tcp_ms = ms_since(asked);
        const auto udp_asked = Clock::now();
        const bool udp_ok = udp_null_call(udp.addr, answer_ms, 200 + round);
        const int udp_ms = ms_since(udp_asked);
        const double wall = ms_since(t0) / 1000.0;
        const double cpu = cpu_seconds(loop) - cpu0;
        EXPECT_TRUE(tcp_ok) << "round " << round;
        EXPECT_TRUE(udp_ok) << "round " << round;
        if (timed) {
            EXPECT_LT(cpu, wall / 2) << "round " << round;
        }

        close(c);
        close_all(socks);
        const int end_fds = descriptors_back_to(start_fds);
        EXPECT_EQ(end_fds, start_fds) << "round " << round;
        rss_after[round] = rss_kib();
        std::printf("flood %d: tcp %d ms, udp %d ms, loop cpu %.3f s of %.3f s, descriptors %d "
                    "-> %d, VmRSS %ld KiB\n",
                    round + 1, tcp_ms, udp_ms, cpu, wall, start_fds, end_fds, rss_after[round]);
    }
    if (timed) {
        EXPECT_LT(rss_after[1] - rss_after[0], 2048);
    }
    EXPECT_EQ(logged("can't open connection"), 0); // every one found room
}

// In multi-threaded mode a connection whose call was answered (here by the
// runtime itself: no such program) is idle again and makes room as well.
TEST_F(Flood, AnsweredConnectionsMakeRoomInMultiThreadedMode) {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
    const int free_slots = inst->tli->nslots - 2; // the listener and UDP
    std::vector<int> answered;
    for (int i = 0; i < free_slots; ++i) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr), 0);
        Bytes call = record(svcfix::call_bytes(prog + 1, 3000 + i, 1, 0));
        ASSERT_TRUE(rpcsupport::write_full(s, call.data(), call.size()));
        ASSERT_TRUE(peer::readable(s, answer_ms)) << i;
        Bytes reply = peer::read_record(s);
        ASSERT_GE(reply.size(), 24u) << i;
        EXPECT_EQ(peer::word(reply, 5), 1u) << i; // PROG_UNAVAIL
        answered.push_back(s);
    }
    const auto asked = Clock::now();
    int c = start_connect(tcp.addr);
    EXPECT_TRUE(tcp_null_call(c, tcp.addr, asked, answer_ms, 12));
    close(c);
    close_all(answered);
}

// Connections whose calls are being answered are never closed to make room:
// with every slot holding such a connection, new connections are closed at
// once, without the loop spinning and with one log line per second at most;
// the held calls are all answered afterwards.
TEST_F(Flood, ConnectionsWithACallAreKeptAndNewOnesRefused) {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
    const int free_slots = inst->tli->nslots - 2; // the listener and UDP
    std::vector<int> busy;
    for (int i = 0; i < free_slots; ++i) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr), 0);
        Bytes call = record(svcfix::call_bytes(prog, 1000 + i, 1, hold_proc));
        ASSERT_TRUE(rpcsupport::write_full(s, call.data(), call.size()));
        busy.push_back(s);
        // Each is accepted and its call taken before the next comes.
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (held < i + 1 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(held, i + 1);
    }

    const auto t0 = Clock::now();
    const double cpu0 = cpu_seconds(loop);
    int made = 0;
    std::vector<int> refused = silent_connections(tcp.addr, 100, &made);
    EXPECT_EQ(made, 100);
    int closed = 0;
    const auto asked = Clock::now();
    for (int s : refused) {
        char b;
        int left = std::max(0, answer_ms - ms_since(asked));
        closed += peer::readable(s, left) && recv(s, &b, 1, 0) <= 0 ? 1 : 0;
    }
    EXPECT_EQ(closed, 100);
    EXPECT_TRUE(udp_null_call(udp.addr, answer_ms, 7));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double wall = ms_since(t0) / 1000.0;
    const double cpu = cpu_seconds(loop) - cpu0;
    if (timed) {
        EXPECT_LT(cpu, wall / 2);
    }
    EXPECT_GE(logged("do_accept : can't open connection"), 1);
    EXPECT_LE(logged("do_accept : can't open connection"), int(wall) + 1);
    std::printf("refused 100 while %d held: loop cpu %.3f s of %.3f s, %d log lines\n", free_slots,
                cpu, wall, logged("can't open connection"));
    close_all(refused);

    release_held = true;
    const auto released = Clock::now();
    for (int i = 0; i < free_slots; ++i) {
        ASSERT_TRUE(peer::readable(busy[i], std::max(0, answer_ms - ms_since(released)))) << i;
        EXPECT_TRUE(success(peer::read_record(busy[i]), 1000 + i)) << i;
    }
    close_all(busy);
}

// Out of descriptors, the connection idle longest makes room as well.
TEST_F(Flood, IdleConnectionsMakeRoomWhenDescriptorsRunOut) {
    constexpr int flood_size = 40;
    // Every socket of this side is made before the limit is lowered.
    std::vector<int> socks;
    for (int i = 0; i < flood_size; ++i)
        socks.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int u = socket(AF_INET, SOCK_DGRAM, 0);
    int highest = std::max(c, u);
    for (int s : socks)
        highest = std::max(highest, s);
    lower_descriptor_limit(highest + 1 + 8); // room for 8 connections of the server

    const auto t0 = Clock::now();
    const double cpu0 = cpu_seconds(loop);
    for (int s : socks)
        connect(s, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr);
    auto deadline = Clock::now() + std::chrono::seconds(20);
    int made = 0;
    for (int s : socks)
        made += connected(s, deadline) ? 1 : 0;
    EXPECT_EQ(made, flood_size);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto asked = Clock::now();
    connect(c, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr);
    EXPECT_TRUE(tcp_null_call(c, tcp.addr, asked, answer_ms, 11));
    const double wall = ms_since(t0) / 1000.0;
    const double cpu = cpu_seconds(loop) - cpu0;
    if (timed) {
        EXPECT_LT(cpu, wall / 2);
    }
    restore_descriptor_limit();
    std::printf("out of descriptors: answered in %d ms, loop cpu %.3f s of %.3f s\n",
                ms_since(asked), cpu, wall);
    close(c);
    close(u);
    close_all(socks);
}

// Out of descriptors with every connection holding a call, each new
// connection is taken and closed at once through the reserve descriptor.
TEST_F(Flood, ConnectionsWithACallAreKeptWhenDescriptorsRunOut) {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
    // The second call is served from a wait that began in multi-threaded
    // mode, so what such waits open is open before descriptors run out.
    ASSERT_TRUE(udp_null_call(udp.addr, answer_ms, 1));
    ASSERT_TRUE(udp_null_call(udp.addr, answer_ms, 2));
    constexpr int kept = 8;
    constexpr int refused_count = 10;
    std::vector<int> busy, refused;
    for (int i = 0; i < kept; ++i)
        busy.push_back(socket(AF_INET, SOCK_STREAM, 0));
    for (int i = 0; i < refused_count; ++i)
        refused.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    int highest = 0;
    for (int s : busy)
        highest = std::max(highest, s);
    for (int s : refused)
        highest = std::max(highest, s);
    lower_descriptor_limit(highest + 1 + kept); // room for the kept connections only

    for (int i = 0; i < kept; ++i) {
        ASSERT_EQ(connect(busy[i], reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr),
                  0);
        Bytes call = record(svcfix::call_bytes(prog, 2000 + i, 1, hold_proc));
        ASSERT_TRUE(rpcsupport::write_full(busy[i], call.data(), call.size()));
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (held < i + 1 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(held, i + 1);
    }
    const auto t0 = Clock::now();
    const double cpu0 = cpu_seconds(loop);
    for (int s : refused)
        connect(s, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr);
    int closed = 0;
    for (int s : refused) {
        char b;
        int left = std::max(0, answer_ms - ms_since(t0));
        closed += peer::readable(s, left) && recv(s, &b, 1, 0) <= 0 ? 1 : 0;
    }
    EXPECT_EQ(closed, refused_count);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double wall = ms_since(t0) / 1000.0;
    const double cpu = cpu_seconds(loop) - cpu0;
    if (timed) {
        EXPECT_LT(cpu, wall / 2);
    }
    EXPECT_LE(logged("do_accept : can't open connection"), int(wall) + 1);
    restore_descriptor_limit();
    std::printf("out of descriptors, %d held: %d refused, loop cpu %.3f s of %.3f s\n", kept,
                closed, cpu, wall);

    release_held = true;
    const auto released = Clock::now();
    for (int i = 0; i < kept; ++i) {
        ASSERT_TRUE(peer::readable(busy[i], std::max(0, answer_ms - ms_since(released)))) << i;
        EXPECT_TRUE(success(peer::read_record(busy[i]), 2000 + i)) << i;
    }
    close_all(busy);
    close_all(refused);
}

// The idle time-out: off by default, set and read through rpc_control; once
// set, a connection that carries nothing for that long is closed while one
// that keeps calling stays.
TEST_F(Flood, IdleTimeOutClosesOnlyIdleConnections) {
    int32_t v = -1;
    EXPECT_TRUE(rpc_control(QX_SVC_IDLE_TIMEOUT_GET, &v));
    EXPECT_EQ(v, 0);
    struct Refused {
        int request;
        int32_t value;
        bool null;
    };
    for (const Refused &r :
         {Refused{QX_SVC_IDLE_TIMEOUT_SET, -1, false},
          Refused{QX_SVC_IDLE_TIMEOUT_SET, INT32_MIN, false},
          Refused{QX_SVC_IDLE_TIMEOUT_SET, 0, true}, Refused{QX_SVC_IDLE_TIMEOUT_GET, 0, true}}) {
        int32_t value = r.value;
        EXPECT_FALSE(rpc_control(r.request, r.null ? nullptr : &value))
            << r.request << " " << r.value;
    }
    EXPECT_TRUE(rpc_control(QX_SVC_IDLE_TIMEOUT_GET, &v));
    EXPECT_EQ(v, 0);

    // Without a time-out an idle connection stays open.
    int kept = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(kept, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr), 0);
    EXPECT_TRUE(tcp_null_call(kept, tcp.addr, Clock::now(), answer_ms, 1));
    EXPECT_FALSE(peer::readable(kept, 1000));

    int32_t limit = 300;
    ASSERT_TRUE(rpc_control(QX_SVC_IDLE_TIMEOUT_SET, &limit));
    EXPECT_TRUE(rpc_control(QX_SVC_IDLE_TIMEOUT_GET, &v));
    EXPECT_EQ(v, 300);
    // The loop learns of the setting at its next pass.
    EXPECT_TRUE(udp_null_call(udp.addr, answer_ms, 2));
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(busy, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr), 0);
    const auto t0 = Clock::now();
    bool kept_closed = false;
    for (uint32_t xid = 10; ms_since(t0) < 1500; ++xid) {
        ASSERT_TRUE(tcp_null_call(busy, tcp.addr, Clock::now(), answer_ms, xid)) << xid;
        char b;
        if (!kept_closed && peer::readable(kept, 0)) kept_closed = recv(kept, &b, 1, 0) <= 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(kept_closed || (peer::readable(kept, answer_ms) && [&] {
                    char b;
                    return recv(kept, &b, 1, 0) <= 0;
                }()));
    limit = 0;
    EXPECT_TRUE(rpc_control(QX_SVC_IDLE_TIMEOUT_SET, &limit));
    close(busy);
    close(kept);
}

// A connection that kept calling while no time-out was set counts as idle
// only from when one is set: set shorter than its age, it is not closed at
// once, and goes once it carries nothing for that long.
TEST_F(Flood, IdleTimeOutCountsFromWhenItIsSet) {
    int steady = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(steady, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr), 0);
    const auto t0 = Clock::now();
    for (uint32_t xid = 1; ms_since(t0) < 600; ++xid) {
        ASSERT_TRUE(tcp_null_call(steady, tcp.addr, Clock::now(), answer_ms, xid)) << xid;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int32_t limit = 400;
    ASSERT_TRUE(rpc_control(QX_SVC_IDLE_TIMEOUT_SET, &limit));
    // A pass of the loop sweeps, then the connection still answers.
    EXPECT_TRUE(udp_null_call(udp.addr, answer_ms, 100));
    EXPECT_TRUE(tcp_null_call(steady, tcp.addr, Clock::now(), answer_ms, 101));
    EXPECT_TRUE(peer::readable(steady, answer_ms));
    char b;
    EXPECT_LE(recv(steady, &b, 1, 0), 0);
    limit = 0;
    EXPECT_TRUE(rpc_control(QX_SVC_IDLE_TIMEOUT_SET, &limit));
    close(steady);
}
