// The local address slsvc_tli_create binds a server to: a requested port 0
// is any port, and a transport of the "loopback" entry serves the local
// host only.
#include <string>
#include <vector>

#include "peer.h"

namespace {

// Filled by capture while a test runs and read at its end, where an empty list shows that no bind
// made the runtime log anything.
std::vector<std::string> logged;
void capture(int, const char *m, void *) { logged.emplace_back(m); }

// Copies the bytes out instead of casting the buffer, and at most sizeof a of them, so a longer
// netbuf cannot overrun the result. An absent or empty one gives an all-zero address, which the
// tests' nonzero port checks then reject.
sockaddr_in address_of(const netbuf &nb) {
    sockaddr_in a{};
    if (nb.buf != nullptr && nb.len > 0)
        std::memcpy(&a, nb.buf, std::min(sizeof a, static_cast<size_t>(nb.len)));
    return a;
}

// The address the endpoint's socket is bound to.
sockaddr_in bound_to(SLRPC *inst, int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // fd is an endpoint descriptor, not a socket number, so slt_getsock has to translate it first.
    // If the query fails, a stays zero and the port comparisons fail.
    getsockname(slt_getsock(inst, fd), reinterpret_cast<sockaddr *>(&a), &len);
    return a;
}

class SvcTli : public ::testing::Test {
  protected:
    void SetUp() override {
        // The list outlives each fixture object, so lines from an earlier test would otherwise
        // count against this one.
        logged.clear();
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
        slrpc_set_syslog(inst, capture);
    }
    void TearDown() override { slrpc_quit(inst); }
    SLRPC *inst = nullptr;
};

} // namespace

TEST_F(SvcTli, RequestedPortZeroIsAnyPort) {
    for (const char *netid : {"tcp", "udp"}) {
        SCOPED_TRACE(netid);
        netconfig *nc = slgetnetconfigent(inst, netid);
        sockaddr_in want = peer::loopback(0);
        // req points at want instead of holding a copy, so setting want.sin_port further down
        // changes the second request too.
        t_bind req{{sizeof want, sizeof want, reinterpret_cast<char *>(&want)}, 0};
        int fd = slt_open(inst, nc->nc_device, 0, nullptr);
        SVCXPRT *x = slsvc_tli_create(inst, fd, nc, &req, 0, 0);
        ASSERT_NE(x, nullptr) << (logged.empty() ? "" : logged[0]);
        sockaddr_in local = address_of(x->xp_ltaddr);
        EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        EXPECT_NE(local.sin_port, 0) << "the port the system chose";
        EXPECT_EQ(local.sin_port, bound_to(inst, fd).sin_port);
        SVC_DESTROY(x);

        // A port asked for is still the port bound.
        want.sin_port = local.sin_port;
        // The first transport is destroyed by now, so its port can be bound again, this time
        // through a new endpoint.
        fd = slt_open(inst, nc->nc_device, 0, nullptr);
        x = slsvc_tli_create(inst, fd, nc, &req, 0, 0);
        ASSERT_NE(x, nullptr) << (logged.empty() ? "" : logged[0]);
        EXPECT_EQ(address_of(x->xp_ltaddr).sin_port, want.sin_port);
        SVC_DESTROY(x);
    }
    EXPECT_TRUE(logged.empty());
}

// Without a requested address the "loopback" transport is bound to
// 127.0.0.1, the other transports to every interface.
TEST_F(SvcTli, LoopbackTransportServesTheLocalHostOnly) {
    struct Case {
        const char *netid;
        uint32_t address;
    } cases[] = {{"loopback", INADDR_LOOPBACK}, {"udp", INADDR_ANY}, {"tcp", INADDR_ANY}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.netid);
        netconfig *nc = slgetnetconfigent(inst, c.netid);
        ASSERT_NE(nc, nullptr);
        for (bool callers_endpoint : {false, true}) {
            // With RPC_ANYFD the endpoint is opened during creation and fd never names it, which
            // is why the socket is looked up through x->xp_fd below.
            int fd = callers_endpoint ? slt_open(inst, nc->nc_device, 0, nullptr) : RPC_ANYFD;
            SVCXPRT *x = slsvc_tli_create(inst, fd, nc, nullptr, 0, 0);
            ASSERT_NE(x, nullptr);
            sockaddr_in local = address_of(x->xp_ltaddr);
            // The table holds host order: INADDR_LOOPBACK is 0x7f000001, which htonl turns into
            // the bytes 127, 0, 0, 1.
            EXPECT_EQ(local.sin_addr.s_addr, htonl(c.address));
            EXPECT_NE(local.sin_port, 0);
            sockaddr_in real = bound_to(inst, x->xp_fd);
            EXPECT_EQ(real.sin_addr.s_addr, htonl(c.address));
            EXPECT_EQ(real.sin_port, local.sin_port);
            SVC_DESTROY(x);
        }
    }
    EXPECT_TRUE(logged.empty());
}
