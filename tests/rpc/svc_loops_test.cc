// Several service loops on one instance in multi-threaded mode: four
// threads run slsvc_run at once over one TCP listener and one UDP
// transport. Each connection is served on one loop's thread only, routines
// may answer from workers, slsvc_exit ends every loop, a connection may go
// while a worker has its request, and a flood of connections neither
// starves nor spins the loops. The endpoint table is raised before the
// first instance, so each case needs the process of its own it gets.
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peer.h"
#include "qx_alloc.h"
#include "rpc_support.h"
#include "svc_dg_internal.h"
#include "svc_fixture.h"
#include "tli_internal.h"

namespace {

constexpr uint32_t prog = 0x2000018f;
constexpr uint32_t hold_proc = 5;       // answered by a worker once the peer has gone
constexpr uint32_t unsendable_proc = 7; // answered to an address the system refuses
constexpr int loop_count = 4;
constexpr int32_t table_size = 300; // endpoint slots of the instance
using Clock = std::chrono::steady_clock;

using svcfix::answer_ms;
using svcfix::cpu_seconds;
using svcfix::open_descriptors;
using svcfix::timed;

using peer::record;

// ---- what the routine sees

// The thread that served each connection first, by endpoint descriptor,
// and how often a connection was served on another thread.
std::atomic<uintptr_t> first_thread[table_size];
std::atomic<int> foreign{0};
std::mutex seen_lock;
std::set<uintptr_t> loop_threads; // threads that served connections

void note_thread(const SVCXPRT *xprt) {
    if (xprt->xp_ops != svc_vc_ops() || xprt->xp_fd < 0 || xprt->xp_fd >= table_size) return;
    const auto self = static_cast<uintptr_t>(pthread_self());
    uintptr_t none = 0;
    if (first_thread[xprt->xp_fd].compare_exchange_strong(none, self)) {
        std::lock_guard<std::mutex> l(seen_lock);
        loop_threads.insert(self);
    } else if (none != self) {
        ++foreign;
    }
}

// What the instance logged.
std::mutex log_lock;
std::vector<std::string> logged;

void note_log(int, const char *message, void *) {
    std::lock_guard<std::mutex> l(log_lock);
    logged.emplace_back(message);
}

// What the routine saw of a reply that could not be sent: its result,
// t_errno and errno right after it.
struct Refusal {
    std::atomic<bool> seen{false};
    bool sent = true;
    int terr = 0;
    int err = 0;
};
Refusal refusal;

// A pool of workers that answer the requests handed to them.
struct Pool {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::pair<SVCXPRT *, char *>> jobs;
    std::vector<std::thread> threads;
    bool closing = false;
};
Pool pool;
std::atomic<bool> by_workers{false};
std::atomic<int> held{0};
std::atomic<bool> peer_gone{false};
std::atomic<int> replies_tried{0};
std::atomic<int> answered{0}; // requests whose slsvc_done has returned

void answer(SVCXPRT *xprt, char *text) {
    if (text == nullptr) {
        qx_svc_sendreply(xprt, rpcsupport::none, nullptr);
    } else {
        qx_svc_sendreply(xprt, rpcsupport::xdr_text, &text);
        SVC_FREEARGS(xprt, rpcsupport::xdr_text, &text);
    }
    slsvc_done(xprt->xp_inst, xprt);
    ++answered;
}

void work() {
    for (;;) {
        std::pair<SVCXPRT *, char *> job;
        {
            std::unique_lock<std::mutex> l(pool.lock);
            pool.ready.wait(l, [] { return pool.closing || !pool.jobs.empty(); });
            if (pool.jobs.empty()) return;
            job = pool.jobs.front();
            pool.jobs.pop_front();
        }
        answer(job.first, job.second);
    }
}

void service(svc_req *rq, SVCXPRT *xprt) {
    note_thread(xprt);
    switch (rq->rq_proc) {
    case rpcsupport::stop_proc: {
        SLRPC *inst = xprt->xp_inst; // the request's copy goes with its done
        qx_svc_sendreply(xprt, rpcsupport::none, nullptr);
        slsvc_done(inst, xprt);
        slsvc_exit(inst);
        return;
    }
    case unsendable_proc: {
        // The broadcast address, on a socket not allowed to broadcast.
        sockaddr_in to = rpcsupport::loopback();
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        to.sin_port = htons(9);
        std::memcpy(xprt->xp_rtaddr.buf, &to, sizeof to);
        SLRPC *inst = xprt->xp_inst;
        refusal.sent = qx_svc_sendreply(xprt, rpcsupport::none, nullptr) != 0;
        refusal.err = errno;
        refusal.terr = *slt_errno(inst);
        refusal.seen = true;
        slsvc_done(inst, xprt);
        return;
    }
    case hold_proc:
        ++held;
        std::thread([xprt] {
            while (!peer_gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            qx_svc_sendreply(xprt, rpcsupport::none, nullptr); // the peer is gone
            ++replies_tried;
            slsvc_done(xprt->xp_inst, xprt);
        }).detach();
        return;
    case rpcsupport::echo_proc: {
        char *text = nullptr;
        if (!SVC_GETARGS(xprt, rpcsupport::xdr_text, &text)) {
            SVC_FREEARGS(xprt, rpcsupport::xdr_text, &text);
            qx_svcerr_decode(xprt);
            slsvc_done(xprt->xp_inst, xprt);
            return;
        }
        if (!by_workers) return answer(xprt, text);
        {
            std::lock_guard<std::mutex> l(pool.lock);
            pool.jobs.emplace_back(xprt, text);
        }
        pool.ready.notify_one();
        return;
    }
    default:
        if (!by_workers) return answer(xprt, nullptr);
        {
            std::lock_guard<std::mutex> l(pool.lock);
            pool.jobs.emplace_back(xprt, nullptr);
        }
        pool.ready.notify_one();
    }
}

// ---- the client side

std::string text_of(int conn, int call) {
    return "loop client " + std::to_string(conn) + " call " + std::to_string(call) +
           std::string(static_cast<size_t>((conn + call) % 5), '+');
}

// One client connection with the calls it has outstanding.
struct Conn {
    int sock = -1;
    int sent = 0;
    int done = 0;
    Bytes expected; // the reply records still due, in order
    Bytes got;
};

// Sends `batch` echo calls in one write.
bool send_calls(Conn &c, int index, int batch) {
    Bytes out;
    for (int i = 0; i < batch; ++i, ++c.sent) {
        const uint32_t xid = static_cast<uint32_t>(index) * 1000u + static_cast<uint32_t>(c.sent);
        const Bytes arg = svcfix::text_arg(text_of(index, c.sent));
        c.expected = c.expected + record(units({xid, 1, 0, 0, 0, 0}) + arg);
        out = out + record(svcfix::call_bytes(prog, xid, 1, rpcsupport::echo_proc, arg));
    }
    return rpcsupport::write_full(c.sock, out.data(), out.size());
}

// Each connection makes `calls` echo calls, `batch` to a write, waiting for
// the answers of a batch before the next; the replies must match byte for
// byte. Returns the connections that finished with every reply right.
int drive(const sockaddr_in &to, int clients, int calls, int batch) {
    std::vector<Conn> conns(static_cast<size_t>(clients));
    for (Conn &c : conns) {
        c.sock = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(c.sock, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) return 0;
    }
    for (int i = 0; i < clients; ++i)
        if (!send_calls(conns[i], i, batch)) return 0;
    std::vector<pollfd> waits(conns.size());
    int finished = 0;
    int wrong = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (finished < clients && Clock::now() < deadline) {
        for (size_t i = 0; i < conns.size(); ++i)
            waits[i] = {conns[i].done < calls ? conns[i].sock : -1, POLLIN, 0};
        if (poll(waits.data(), waits.size(), 10000) <= 0) break;
        for (int i = 0; i < clients; ++i) {
            if (waits[i].revents == 0) continue;
            Conn &c = conns[i];
            unsigned char buf[4096];
            ssize_t n = recv(c.sock, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                c.done = calls; // closed: counted as wrong
                ++wrong;
                ++finished;
                continue;
            }
            c.got.insert(c.got.end(), buf, buf + n);
            if (c.got.size() < c.expected.size()) continue;
            wrong += c.got == c.expected ? 0 : 1;
            c.got.clear();
            c.expected.clear();
            c.done = c.sent;
            if (c.done >= calls) {
                ++finished;
            } else if (!send_calls(c, i, batch)) {
                return 0;
            }
        }
    }
    for (Conn &c : conns)
        close(c.sock);
    return finished - wrong;
}

bool udp_null_call(const sockaddr_in &to, uint32_t xid, int ms = answer_ms) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    Bytes call = svcfix::call_bytes(prog, xid, 1, 0);
    sendto(s, call.data(), call.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    peer::Datagram d = peer::receive(s, ms);
    close(s);
    return d.data.size() >= 24 && peer::word(d.data, 0) == xid && peer::word(d.data, 5) == 0;
}

// An echo call of text over UDP; true when the reply carries it back whole.
bool udp_echo_call(const sockaddr_in &to, uint32_t xid, const std::string &text) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    const Bytes arg = svcfix::text_arg(text);
    Bytes call = svcfix::call_bytes(prog, xid, 1, rpcsupport::echo_proc, arg);
    sendto(s, call.data(), call.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    peer::Datagram d = peer::receive(s, answer_ms);
    close(s);
    return d.data == units({xid, 1, 0, 0, 0, 0}) + arg;
}

bool tcp_null_call(const sockaddr_in &to, uint32_t xid, int ms = answer_ms) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    bool ok = connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    Bytes call = record(svcfix::call_bytes(prog, xid, 1, 0));
    ok = ok && rpcsupport::write_full(s, call.data(), call.size()) && peer::readable(s, ms);
    Bytes reply = ok ? peer::read_record(s) : Bytes{};
    close(s);
    return reply.size() >= 24 && peer::word(reply, 0) == xid && peer::word(reply, 5) == 0;
}

// Four loops of one instance over a TCP listener and a UDP transport.
class Loops : public ::testing::Test {
  protected:
    void SetUp() override {
        int32_t slots = table_size;
        ASSERT_TRUE(rpc_control(RPC_SVC_FDSET_SIZE, &slots));
        int32_t mode = RPC_SVC_MTMODE_MULTI;
        ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
        inst = rpcsupport::instance();
        ASSERT_NE(inst, nullptr);
        slrpc_set_syslog(inst, note_log);
        tcp = rpcsupport::serve(inst, rpcsupport::tcp, 512);
        udp = rpcsupport::serve(inst, rpcsupport::udp);
        ASSERT_NE(tcp.xprt, nullptr);
        ASSERT_NE(udp.xprt, nullptr);
        ASSERT_TRUE(qx_svc_reg(tcp.xprt, prog, 1, service, nullptr));
        ASSERT_TRUE(qx_svc_reg(udp.xprt, prog, 1, service, nullptr));
        for (int i = 0; i < loop_count; ++i)
            loops.emplace_back([this] {
                slsvc_run(inst);
                ++returned;
            });
        for (int i = 0; i < 4; ++i)
            pool.threads.emplace_back(work);
    }
    void TearDown() override {
        peer_gone = true;
        if (returned < loop_count) stop_loops();
        for (auto &t : loops)
            t.join();
        {
            std::lock_guard<std::mutex> l(pool.lock);
            pool.closing = true;
        }
        pool.ready.notify_all();
        for (auto &t : pool.threads)
            t.join();
        pool.threads.clear();
        slrpc_quit(inst);
    }
    // Ends the loops with a stop call; true when all have returned within
    // the time.
    bool stop_loops() {
        tcp_null_call(tcp.addr, 1); // any loop may be the one that takes it
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        Bytes call = svcfix::call_bytes(prog, 2, 1, rpcsupport::stop_proc);
        sendto(s, call.data(), call.size(), 0, reinterpret_cast<const sockaddr *>(&udp.addr),
               sizeof udp.addr);
        close(s);
        return all_returned();
    }
    bool all_returned() {
        const auto deadline = Clock::now() + std::chrono::milliseconds(answer_ms);
        while (returned < loop_count && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return returned == loop_count;
    }
    double loops_cpu() {
        double sum = 0;
        for (auto &t : loops)
            sum += cpu_seconds(t);
        return sum;
    }
    SLRPC *inst = nullptr;
    rpcsupport::Server tcp, udp;
    std::vector<std::thread> loops;
    std::atomic<int> returned{0};
};

} // namespace

// 200 clients of 50 echo calls each, answered on the loops' threads: every
// reply is right, each connection is served on one thread only, and the
// connections are spread over all four loops; datagrams from several
// senders are answered meanwhile by whichever loop reads them.
TEST_F(Loops, FourLoopsServeTwoHundredClientsEachOnOneLoop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // every loop waits
    std::atomic<int> udp_ok{0};
    std::thread datagrams([&] {
        for (uint32_t xid = 1; xid <= 200; ++xid)
            udp_ok += udp_null_call(udp.addr, 5000 + xid) ? 1 : 0;
    });
    EXPECT_EQ(drive(tcp.addr, 200, 50, 1), 200);
    datagrams.join();
    EXPECT_EQ(udp_ok, 200);
    EXPECT_EQ(foreign, 0) << "a connection was served on another loop's thread";
    std::lock_guard<std::mutex> l(seen_lock);
    // Spread to the loops that run when they come (on a loaded machine a
    // loop may start late).
    EXPECT_GE(loop_threads.size(), 2u) << "connections are spread over the loops";
    std::printf("200 connections served on %zu loop threads\n", loop_threads.size());
}

// Routines that hand each request to a worker: slsvc_done arms the
// connection again, also when the next call came in the same write and
// waits in the connection's buffer.
TEST_F(Loops, RequestsAnsweredByWorkersArmTheirConnectionsAgain) {
    by_workers = true;
    EXPECT_EQ(drive(tcp.addr, 50, 40, 2), 50);
    for (uint32_t xid = 1; xid <= 20; ++xid)
        EXPECT_TRUE(udp_null_call(udp.addr, 7000 + xid)) << xid;
    by_workers = false;
}

// The reply cache of a datagram transport shared by the loops: a call the
// runtime answers itself (here a version not registered, PROG_MISMATCH) is
// stored once, and its retransmissions from several senders at once are
// answered from the cache by whichever loop reads them, each byte for byte
// as the first answer.
TEST_F(Loops, RetransmissionsAreAnsweredFromTheSharedCache) {
    ASSERT_TRUE(svc_dg_enablecache(udp.xprt, 16));
    constexpr int senders = 4;
    constexpr int tries = 50;
    std::atomic<int> same{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < senders; ++t) {
        threads.emplace_back([&, t] {
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            const uint32_t xid = 9000 + static_cast<uint32_t>(t);
            Bytes call = svcfix::call_bytes(prog, xid, 2, 0);
            Bytes first;
            for (int i = 0; i < tries; ++i) {
                sendto(s, call.data(), call.size(), 0,
                       reinterpret_cast<const sockaddr *>(&udp.addr), sizeof udp.addr);
                peer::Datagram d = peer::receive(s, answer_ms);
                if (i == 0) first = d.data;
                same += d.data.size() == 32 && d.data == first ? 1 : 0;
            }
            close(s);
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(same, senders * tries);
    // Stored about once per sender (a retransmission may overtake the
    // storing of the first answer), not once per call.
    cl_cache *cache = qx__svc_dg_data(udp.xprt)->su_cache;
    uint32_t stored = 0;
    pthread_mutex_lock(&cache->uc_lock); // the loops still run
    for (uint32_t i = 0; i < cache->uc_size; ++i)
        stored += cache->uc_fifo[i] != nullptr ? 1 : 0;
    pthread_mutex_unlock(&cache->uc_lock);
    EXPECT_GE(stored, uint32_t{senders});
    EXPECT_LT(stored, 16u) << "retransmissions were not answered from the cache";
}

// Blocks as large as a datagram transport's buffer, counted while the
// allocation hook is on.
std::atomic<size_t> large_from{SIZE_MAX};
std::atomic<int> large_blocks{0};
void note_allocation(size_t size) {
    if (size >= large_from) ++large_blocks;
}

// Datagram requests answered on the loops' threads and by workers after
// their loop has moved on to the next datagram: each request allocates no
// more than its small copy of the transport; the buffers it is received and
// answered in are the loops' own, used again (a loop's buffer and one spare
// at most, each made once). Every echo comes back whole, also from four
// senders at once.
TEST_F(Loops, DatagramRequestsReuseTheirLoopsBuffers) {
    large_from = qx__svc_dg_data(udp.xprt)->su_iosz;
    large_blocks = 0;
    qx__alloc_observe(note_allocation);
    constexpr int calls = 40;
    int echoed = 0;
    for (bool workers : {false, true}) {
        by_workers = workers;
        for (int i = 0; i < calls; ++i) {
            const int before = answered;
            const auto xid = static_cast<uint32_t>(11000 + i + (workers ? calls : 0));
            echoed += udp_echo_call(udp.addr, xid, std::string(static_cast<size_t>(i % 9 + 1), 'd'))
                          ? 1
                          : 0;
            // A worker's slsvc_done may come after its reply.
            const auto until = Clock::now() + std::chrono::milliseconds(answer_ms);
            while (answered == before && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    qx__alloc_observe(nullptr);
    EXPECT_EQ(echoed, 2 * calls);
    EXPECT_LE(large_blocks, 2 * loop_count)
        << "blocks of the transport's buffer size for " << 2 * calls << " requests";

    // Senders at once: the loops receive further datagrams while workers
    // still decode and answer the requests that keep their buffers.
    std::atomic<int> whole{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < calls; ++i)
                whole += udp_echo_call(udp.addr, static_cast<uint32_t>(12000 + t * calls + i),
                                       std::string(static_cast<size_t>(t + i % 9 + 1), 'e'))
                             ? 1
                             : 0;
        });
    for (auto &t : senders)
        t.join();
    by_workers = false;
    EXPECT_EQ(whole, 4 * calls);
}

// slsvc_exit ends all four loops, called from a routine on one of them or
// from a thread of the program's own.
TEST_F(Loops, ExitEndsEveryLoop) {
    struct Case {
        const char *name;
        bool from_routine;
    };
    // Each case ends the loops; the second starts them again first.
    for (const Case &c : {Case{"from a routine", true}, Case{"from another thread", false}}) {
        SCOPED_TRACE(c.name);
        if (returned == loop_count) {
            for (auto &t : loops)
                t.join();
            loops.clear();
            returned = 0;
            for (SVCXPRT *x : {tcp.xprt, udp.xprt})
                xprt_register(x);
            for (int i = 0; i < loop_count; ++i)
                loops.emplace_back([this] {
                    slsvc_run(inst);
                    ++returned;
                });
        }
        EXPECT_TRUE(tcp_null_call(tcp.addr, 10)) << "the loops serve";
        if (c.from_routine) {
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            Bytes call = svcfix::call_bytes(prog, 11, 1, rpcsupport::stop_proc);
            sendto(s, call.data(), call.size(), 0, reinterpret_cast<const sockaddr *>(&udp.addr),
                   sizeof udp.addr);
            EXPECT_EQ(peer::receive(s).data.size(), 24u);
            close(s);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // all loops wait
            slsvc_exit(inst);
        }
        EXPECT_TRUE(all_returned()) << returned << " of " << loop_count << " loops returned";
        if (returned < loop_count) return; // the teardown stops them
    }
}

// A connection whose peer goes (with a reset) while a worker has its
// request: the worker's reply goes nowhere, its slsvc_done releases the
// connection, and the loops go on serving.
TEST_F(Loops, ConnectionClosedWhileItsRequestIsWithAWorker) {
    EXPECT_TRUE(tcp_null_call(tcp.addr, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // what the loops open is open
    const int start_fds = open_descriptors();
    int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr), 0);
    Bytes call = record(svcfix::call_bytes(prog, 21, 1, hold_proc));
    ASSERT_TRUE(rpcsupport::write_full(s, call.data(), call.size()));
    const auto deadline = Clock::now() + std::chrono::milliseconds(answer_ms);
    while (held == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(held, 1);
    linger reset{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the reset has come
    peer_gone = true;

    // The connection's transport and endpoint are released.
    int connections = 1;
    for (auto until = Clock::now() + std::chrono::milliseconds(answer_ms);
         connections != 0 && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        connections = 0;
        for (int d = 0; d < inst->tli->nslots; ++d) {
            SVCXPRT *x = __atomic_load_n(&inst->xports[d], __ATOMIC_ACQUIRE);
            connections += x != nullptr && x->xp_ops == svc_vc_ops() ? 1 : 0;
        }
    }
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(replies_tried, 1);
    EXPECT_EQ(open_descriptors(), start_fds);
    EXPECT_TRUE(tcp_null_call(tcp.addr, 22));
    EXPECT_TRUE(udp_null_call(udp.addr, 23));
}

// A datagram request still with a worker when the loops end, its transport
// is destroyed and a new one takes the endpoint's place: the loops serve the
// new one, the worker's late reply and slsvc_done touch nothing that has
// gone, and nothing the request kept is left behind (the sanitizer builds
// check both).
TEST_F(Loops, DatagramRequestWithAWorkerOutlivesItsTransport) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    Bytes call = svcfix::call_bytes(prog, 40, 1, hold_proc);
    sendto(s, call.data(), call.size(), 0, reinterpret_cast<const sockaddr *>(&udp.addr),
           sizeof udp.addr);
    const auto deadline = Clock::now() + std::chrono::milliseconds(answer_ms);
    while (held == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(held, 1);
    slsvc_exit(inst);
    ASSERT_TRUE(all_returned());
    for (auto &t : loops)
        t.join();
    loops.clear();
    returned = 0;
    svc_dg_destroy(udp.xprt);
    udp = rpcsupport::serve(inst, rpcsupport::udp);
    ASSERT_NE(udp.xprt, nullptr);
    ASSERT_TRUE(qx_svc_reg(udp.xprt, prog, 1, service, nullptr));
    xprt_register(tcp.xprt);
    for (int i = 0; i < loop_count; ++i)
        loops.emplace_back([this] {
            slsvc_run(inst);
            ++returned;
        });
    for (uint32_t xid = 41; xid < 49; ++xid)
        EXPECT_TRUE(udp_null_call(udp.addr, xid)) << xid;
    peer_gone = true;
    const auto until = Clock::now() + std::chrono::milliseconds(answer_ms);
    while (replies_tried == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(replies_tried, 1);
    EXPECT_TRUE(udp_null_call(udp.addr, 49));
    close(s);
}

// A reply the system refuses to send, from a request's copy on one of four
// loops: the routine learns of it, t_errno and errno say why, the failure
// is logged with both, and the loops go on serving.
TEST_F(Loops, ReplyThatCannotBeSentIsReportedAndLogged) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    Bytes call = svcfix::call_bytes(prog, 30, 1, unsendable_proc);
    sendto(s, call.data(), call.size(), 0, reinterpret_cast<const sockaddr *>(&udp.addr),
           sizeof udp.addr);
    const auto deadline = Clock::now() + std::chrono::milliseconds(answer_ms);
    while (!refusal.seen && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(refusal.seen);
    EXPECT_FALSE(refusal.sent);
    EXPECT_EQ(refusal.terr, TSYSERR);
    EXPECT_EQ(refusal.err, EACCES);
    EXPECT_TRUE(udp_null_call(udp.addr, 31));
    close(s);
    const std::string line = "svc_dg_reply: t_sndudata error t_errno=" + std::to_string(TSYSERR) +
                             " errno=" + std::to_string(EACCES) + "\n";
    std::lock_guard<std::mutex> l(log_lock);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), line), 1) << "logged once";
}

// Junk from senders on several addresses while four loops serve: datagrams
// too short for a call, replies, calls of another RPC version, calls cut
// short, a credential longer than its datagram and plain noise. Calls from
// other senders meanwhile are all answered, each to its own sender.
TEST_F(Loops, JunkFromManySendersNeitherCrashesNorStarvesTheLoops) {
    const Bytes good = svcfix::call_bytes(prog, 1, 1, 0);
    Bytes noise(512);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<unsigned char>(i * 7919 % 251);
    const std::vector<Bytes> junk = {
        Bytes(good.begin(), good.begin() + 15),         units({2, 1, 0, 0, 0, 0}),
        units({3, 0, 3, prog, 1, 0, 0, 0, 0, 0}),       Bytes(good.begin(), good.begin() + 30),
        units({4, 0, 2, prog, 1, 0, 0, 0x7fffffff, 0}), noise,
    };
    // Sent once by each sender: a few fill the socket's queue.
    const Bytes large(60000, 0xff);
    std::atomic<bool> flooding{true};
    std::atomic<int> sent{0};
    std::vector<std::thread> flooders;
    for (int t = 0; t < 4; ++t) {
        flooders.emplace_back([&, t] {
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in from = rpcsupport::loopback();
            from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<uint32_t>(t));
            bind(s, reinterpret_cast<const sockaddr *>(&from), sizeof from);
            sendto(s, large.data(), large.size(), 0, reinterpret_cast<const sockaddr *>(&udp.addr),
                   sizeof udp.addr);
            while (flooding) {
                for (const Bytes &b : junk)
                    sent +=
                        sendto(s, b.data(), b.size(), 0,
                               reinterpret_cast<const sockaddr *>(&udp.addr), sizeof udp.addr) > 0
                            ? 1
                            : 0;
                // Paced, so that the socket's queue keeps room for the calls.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            close(s);
        });
    }
    // A call the system dropped from the full queue is sent again, as a
    // client does.
    int answered = 0;
    for (uint32_t xid = 1; xid <= 200; ++xid) {
        bool ok = false;
        for (int attempt = 0; attempt < 4 && !ok; ++attempt)
            ok = udp_null_call(udp.addr, 80 + xid, answer_ms / 4);
        answered += ok ? 1 : 0;
    }
    flooding = false;
    for (auto &t : flooders)
        t.join();
    EXPECT_EQ(answered, 200);
    EXPECT_GT(sent, 4 * static_cast<int>(junk.size())) << "the junk was sent meanwhile";
    EXPECT_TRUE(tcp_null_call(tcp.addr, 99));
    std::printf("%d junk datagrams beside 200 calls\n", sent.load());
}

// A peer that floods the listener with silent connections, more than the
// table holds: the loops make room by closing the idlest, an honest client
// is answered over TCP and UDP meanwhile, and the loops do not spin.
TEST_F(Loops, ConnectionFloodNeitherStarvesNorSpinsTheLoops) {
    const auto t0 = Clock::now();
    const double cpu0 = loops_cpu();
    std::vector<int> flood;
    std::atomic<bool> flooding{true};
    std::thread flooder([&] {
        for (int i = 0; i < 2 * table_size && flooding; ++i) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(s, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr);
            flood.push_back(s);
        }
    });
    int answered = 0;
    for (uint32_t xid = 1; xid <= 20; ++xid) {
        answered += tcp_null_call(tcp.addr, 30 + xid) ? 1 : 0;
        answered += udp_null_call(udp.addr, 60 + xid) ? 1 : 0;
    }
    flooding = false;
    flooder.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the flood held silent
    EXPECT_TRUE(tcp_null_call(tcp.addr, 99));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = loops_cpu() - cpu0;
    EXPECT_EQ(answered, 40);
    if (timed) {
        EXPECT_LT(cpu, wall / 2) << "the loops spin";
    }
    std::printf("flood of %zu connections over %d loops: loops' cpu %.3f s of %.3f s\n",
                flood.size(), loop_count, cpu, wall);
    for (int s : flood)
        close(s);
}

// Single-threaded mode has one loop at a time: a loop started from a
// routine (here after its answer) serves the connections made before it,
// and slsvc_exit ends both.
TEST(NestedLoop, ServesTheConnectionsOfTheLoopThatCalledIt) {
    constexpr uint32_t nest_proc = 6;
    SLRPC *inst = rpcsupport::instance();
    ASSERT_NE(inst, nullptr);
    rpcsupport::Server tcp = rpcsupport::serve(inst, rpcsupport::tcp, 8);
    ASSERT_NE(tcp.xprt, nullptr);
    ASSERT_TRUE(qx_svc_reg(
        tcp.xprt, prog, 1,
        [](svc_req *rq, SVCXPRT *xprt) {
            if (rq->rq_proc != nest_proc) return rpcsupport::echo_service(rq, xprt);
            SLRPC *in = xprt->xp_inst;
            qx_svc_sendreply(xprt, rpcsupport::none, nullptr);
            slsvc_run(in);
        },
        nullptr));
    int a = socket(AF_INET, SOCK_STREAM, 0);
    int b = socket(AF_INET, SOCK_STREAM, 0);
    for (int s : {a, b})
        ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr), 0);
    std::atomic<bool> returned{false};
    std::thread loop([&] {
        slsvc_run(inst);
        returned = true;
    });
    auto call = [](int s, uint32_t xid, uint32_t proc) {
        Bytes c = record(svcfix::call_bytes(prog, xid, 1, proc));
        return rpcsupport::write_full(s, c.data(), c.size()) && peer::readable(s, answer_ms) &&
               peer::word(peer::read_record(s), 0) == xid;
    };
    EXPECT_TRUE(call(b, 1, 0)) << "b is served by the first loop";
    EXPECT_TRUE(call(a, 2, nest_proc));
    EXPECT_TRUE(call(b, 3, 0)) << "b is served by the loop started from a's routine";
    EXPECT_TRUE(call(b, 4, rpcsupport::stop_proc));
    const auto deadline = Clock::now() + std::chrono::milliseconds(answer_ms);
    while (!returned && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(returned);
    if (!returned) slsvc_exit(inst);
    loop.join();
    close(a);
    close(b);
    slrpc_quit(inst);
}

// The idle time-out with four loops: whichever loop sweeps closes a
// connection that carries nothing, never one that keeps calling.
TEST_F(Loops, IdleConnectionsAreClosedWhileActiveOnesStay) {
    int32_t limit = 200;
    ASSERT_TRUE(rpc_control(QX_SVC_IDLE_TIMEOUT_SET, &limit));
    EXPECT_TRUE(udp_null_call(udp.addr, 40)); // the loops learn of the setting
    int idle = socket(AF_INET, SOCK_STREAM, 0);
    int active = socket(AF_INET, SOCK_STREAM, 0);
    for (int s : {idle, active})
        ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr *>(&tcp.addr), sizeof tcp.addr), 0);
    bool idle_closed = false;
    bool answered = true;
    const auto t0 = Clock::now();
    for (uint32_t xid = 41; Clock::now() - t0 < std::chrono::milliseconds(1000); ++xid) {
        Bytes call = record(svcfix::call_bytes(prog, xid, 1, 0));
        answered = answered && rpcsupport::write_full(active, call.data(), call.size()) &&
                   peer::readable(active, answer_ms) &&
                   peer::word(peer::read_record(active), 0) == xid;
        char b;
        if (!idle_closed && peer::readable(idle, 0)) idle_closed = recv(idle, &b, 1, 0) <= 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(answered) << "an active connection was closed";
    EXPECT_TRUE(idle_closed || (peer::readable(idle, answer_ms) && [&] {
                    char b;
                    return recv(idle, &b, 1, 0) <= 0;
                }()));
    limit = 0;
    EXPECT_TRUE(rpc_control(QX_SVC_IDLE_TIMEOUT_SET, &limit));
    close(idle);
    close(active);
}
