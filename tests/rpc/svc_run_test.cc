// Serving ready descriptors over 127.0.0.1: the run loop and
// slsvc_getreq_poll serve only what the current wait reported, also when a
// service routine destroys another transport between the wait and the
// serving of its entry.
#include <atomic>
#include <thread>
#include <vector>

#include "peer.h"
#include "rpc_internal.h"
#include "svc_fixture.h"
#include "svc_internal.h"

namespace {

constexpr uint32_t prog = 0x20001a00;
constexpr uint32_t kick_proc = 1;    // calls two datagram transports at once
constexpr uint32_t destroy_proc = 2; // destroys the victim transport
constexpr uint32_t stop_proc = 3;

using svcfix::none;

std::atomic<SVCXPRT *> victim{nullptr}; // read by the test after the answer
int kick_sock = -1;                     // plain UDP socket the kick calls come from
uint16_t kick_ports[2] = {0, 0};        // the two datagram transports
std::atomic<int> served[8];             // calls served, by endpoint descriptor

uint16_t port_of(const SVCXPRT *x) {
    sockaddr_in a{};
    std::memcpy(&a, x->xp_ltaddr.buf, sizeof a);
    return ntohs(a.sin_port);
}

void send_call(int sock, uint16_t port, uint32_t xid, uint32_t proc) {
    Bytes call = svcfix::call_bytes(prog, xid, 1, proc);
    sockaddr_in to = peer::loopback(port);
    sendto(sock, call.data(), call.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

void service(svc_req *rq, SVCXPRT *xprt) {
    if (xprt->xp_fd >= 0 && xprt->xp_fd < 8) ++served[xprt->xp_fd];
    switch (rq->rq_proc) {
    case kick_proc:
        // Both calls wait when the loop polls next: the first destroys the
        // transport of the second before its entry is reached.
        send_call(kick_sock, kick_ports[0], 100, destroy_proc);
        send_call(kick_sock, kick_ports[1], 101, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
    case destroy_proc:
        SVC_DESTROY(victim.load());
        victim = nullptr;
        break;
    case stop_proc: slsvc_exit(xprt->xp_inst); break;
    default: break;
    }
    qx_svc_sendreply(xprt, none, nullptr);
    slsvc_done(xprt->xp_inst, xprt);
}

using svcfix::Connected;

class SvcRun : public ::testing::Test {
  protected:
    void SetUp() override {
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
        for (auto &n : served)
            n = 0;
    }
    void TearDown() override { slrpc_quit(inst); }
    // A registered datagram transport on a new endpoint.
    SVCXPRT *datagram() {
        SVCXPRT *x =
            slsvc_tli_create(inst, RPC_ANYFD, slgetnetconfigent(inst, "udp"), nullptr, 0, 0);
        EXPECT_NE(x, nullptr);
        if (x != nullptr) {
            EXPECT_TRUE(qx_svc_reg(x, prog, 1, service, nullptr));
        }
        return x;
    }
    SLRPC *inst = nullptr;
};

} // namespace

// A pass with fewer entries than the one before must not serve what the
// earlier pass left in the entries past its count: here a connection whose
// entry moved down, served with nothing to read, would wait and be dropped.
TEST_F(SvcRun, EntriesPastThePassAreNotServedAgain) {
    SVCXPRT *first = datagram(); // descriptor 0
    victim = datagram();         // descriptor 1
    ASSERT_TRUE(first != nullptr && victim.load() != nullptr);
    kick_ports[0] = port_of(first);
    kick_ports[1] = port_of(victim.load());
    Connected closing(inst), kept(inst); // descriptors 2 and 3
    ASSERT_TRUE(closing.connected && kept.connected);
    for (const Connected *c : {&closing, &kept}) {
        SVCXPRT *x = slsvcfd_create(inst, c->fd, 0, 0);
        ASSERT_NE(x, nullptr);
        ASSERT_TRUE(qx_svc_reg(x, prog, 1, service, nullptr));
    }
    ASSERT_EQ(kept.fd, 3);
    kick_sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any = peer::loopback();
    bind(kick_sock, reinterpret_cast<sockaddr *>(&any), sizeof any);

    // The first wait finds descriptors 2 (closed by its peer) and 3 (a
    // call) ready; the next has only three entries, descriptor 3 second to
    // last, and finds 0 and 1 ready.
    close(closing.plain);
    closing.plain = -1;
    peer::write_record(kept.plain, svcfix::call_bytes(prog, 7, 1, kick_proc));
    std::thread loop([this] { slsvc_run(inst); });

    Bytes reply = peer::read_record(kept.plain);
    EXPECT_EQ(reply.size(), 24u) << "the kick is answered";
    peer::Datagram d = peer::receive(kick_sock);
    ASSERT_EQ(d.data.size(), 24u) << "the destroying call is answered";
    EXPECT_EQ(peer::word(d.data, 0), 100u);
    EXPECT_EQ(victim.load(), nullptr);

    EXPECT_FALSE(peer::readable(kept.plain, 500)) << "the connection was served again and dropped";
    peer::write_record(kept.plain, svcfix::call_bytes(prog, 8, 1, 0));
    EXPECT_EQ(peer::read_record(kept.plain).size(), 24u) << "the connection still serves";
    EXPECT_EQ(served[3], 2);

    send_call(kick_sock, kick_ports[0], 102, stop_proc);
    loop.join();
    close(kick_sock);
}

// slsvc_getreq_poll counts every entry with events towards its count, also
// one it cannot serve, so the walk ends within the entries that had events:
// the third entry below lies past the count and must not be served, and an
// array of exactly count entries is never read past its end.
TEST_F(SvcRun, EveryEntryWithEventsCountsServedOrNot) {
    struct Case {
        const char *name;
        bool busy_first; // multi-threaded mode, the first entry's socket busy
    } cases[] = {{"no endpoint", false}, {"busy socket", true}};
    int mode = RPC_SVC_MTMODE_MULTI;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.busy_first) {
            ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
        }
        SVCXPRT *busy = datagram();
        SVCXPRT *next = datagram();
        SVCXPRT *past = datagram();
        ASSERT_TRUE(busy != nullptr && next != nullptr && past != nullptr);
        int sock = socket(AF_INET, SOCK_DGRAM, 0);
        for (SVCXPRT *x : {busy, next, past})
            send_call(sock, port_of(x), 1, 0);
        const int first = c.busy_first ? busy->xp_fd : 40;
        if (c.busy_first) qx__busy_set(slt_getsock(inst, busy->xp_fd));
        constexpr short ready = POLLIN | POLLPRI | POLLRDNORM;
        const std::vector<pollfd> model = {
            {first, 195, ready}, {next->xp_fd, 195, ready}, {past->xp_fd, 195, ready}};

        std::vector<pollfd> entries = model;
        slsvc_getreq_poll(inst, entries.data(), 2);
        EXPECT_EQ(served[busy->xp_fd], 0);
        EXPECT_EQ(served[next->xp_fd], 1);
        EXPECT_EQ(served[past->xp_fd], 0) << "an entry past the count";

        // Exactly count entries (AddressSanitizer sees a read past them).
        send_call(sock, port_of(next), 2, 0);
        std::vector<pollfd> exact(model.begin(), model.begin() + 2);
        slsvc_getreq_poll(inst, exact.data(), 2);
        EXPECT_EQ(served[next->xp_fd], 2);
        close(sock);

        if (c.busy_first) qx__busy_clear(slt_getsock(inst, busy->xp_fd));
        for (SVCXPRT *x : {busy, next, past})
            SVC_DESTROY(x);
        for (auto &n : served)
            n = 0;
    }
}
