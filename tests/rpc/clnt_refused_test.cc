// Where nothing answers, the datagram client learns it from the network at
// once (ICMP port unreachable) instead of retransmitting until its total
// time-out, and the rpcbind client with everything built on it fails fast.
// Each case runs in a network namespace of its own, with no rpcbind.
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "netns.h"
#include "peer.h"

namespace {

using ms = std::chrono::milliseconds;
using peer::Clock;

constexpr uint32_t prog = 0x20000125;
constexpr uint32_t vers = 1;
const auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);

// A UDP port on 127.0.0.1 that no socket holds: each case has a namespace
// of its own, and the port lies below those a bind to port 0 hands out, so
// that the client's own endpoint can never be given it (a port freed just
// before may be handed out again, and the client then called itself).
sockaddr_in closed_port() {
    sockaddr_in a = peer::loopback();
    a.sin_port = htons(9);
    return a;
}

netbuf address(sockaddr_in &a) { return {sizeof a, sizeof a, reinterpret_cast<char *>(&a)}; }

SLRPC *instance() {
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    EXPECT_NE(inst, nullptr);
    return inst;
}

// A datagram client on a new endpoint, closed with the client.
CLIENT *dg_client(SLRPC *inst, sockaddr_in &to) {
    int fd = slt_open(inst, "@udp", 0, nullptr);
    EXPECT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
    netbuf nb = address(to);
    CLIENT *cl = slclnt_dg_create(inst, fd, &nb, prog, vers, 0, 0);
    EXPECT_NE(cl, nullptr);
    if (cl != nullptr) CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
    return cl;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

NETNS_TEST(Refused, CallToAClosedPortEndsAtOnce) {
    SLRPC *inst = instance();
    sockaddr_in to = closed_port();
    CLIENT *cl = dg_client(inst, to);
    ASSERT_NE(cl, nullptr);
    auto start = Clock::now();
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(10, 0)), RPC_CANTRECV);
    EXPECT_LT(seconds_since(start), 1.0);
    rpc_err e{};
    CLNT_GETERR(cl, &e);
    EXPECT_EQ(e.re_errno, ECONNREFUSED);
    const char *text = slclnt_sperror(inst, cl, "call");
    EXPECT_STREQ(text, "call: RPC: Unable to receive; errno = Connection refused");
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
}

// A refusal of what the endpoint sent to another server before does not
// end a call to the server now called.
NETNS_TEST(Refused, OnlyTheServerCalledCounts) {
    SLRPC *inst = instance();
    sockaddr_in closed = closed_port();
    std::atomic<bool> done{false};
    peer::Udp server([&](int s) {
        while (!done) {
            peer::Datagram d = peer::receive(s, 20);
            if (d.data.size() < 4) continue;
            std::this_thread::sleep_for(ms(100));
            peer::reply_to(s, d, peer::success(peer::word(d.data, 0)));
        }
    });
    CLIENT *cl = dg_client(inst, closed);
    ASSERT_NE(cl, nullptr);
    // One datagram to the closed port, not waited for; its refusal comes
    // back while the client calls the other server.
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(0, 0)), RPC_TIMEDOUT);
    std::this_thread::sleep_for(ms(50));
    netbuf live = server.address();
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_SVC_ADDR, &live));
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
    done = true;
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
}

// A client on the caller's endpoint leaves the endpoint's error reports as
// it found them.
NETNS_TEST(Refused, ACallersEndpointKeepsItsSetting) {
    SLRPC *inst = instance();
    sockaddr_in to = closed_port();
    netbuf nb = address(to);
    for (int before : {0, 1}) {
        int fd = slt_open(inst, "@udp", 0, nullptr);
        ASSERT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
        int sock = slt_getsock(inst, fd);
        ASSERT_EQ(setsockopt(sock, IPPROTO_IP, IP_RECVERR, &before, sizeof before), 0);
        CLIENT *cl = slclnt_dg_create(inst, fd, &nb, prog, vers, 0, 0);
        ASSERT_NE(cl, nullptr);
        EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(10, 0)), RPC_CANTRECV);
        CLNT_DESTROY(cl);
        int after = -1;
        socklen_t len = sizeof after;
        ASSERT_EQ(getsockopt(sock, IPPROTO_IP, IP_RECVERR, &after, &len), 0);
        EXPECT_EQ(after, before);
        slt_close(inst, fd);
    }
    slrpc_quit(inst);
}

// Without rpcbind, looking a server up, making a client and registering a
// server each fail within a second (they waited 75 s per query before).
NETNS_TEST(Refused, NoRpcbindFailsFast) {
    SLRPC *inst = instance();
    struct Case {
        const char *name;
        std::function<bool()> run; // true when it failed as it should
        clnt_stat status;
    };
    auto lookup = [&](const char *nettype) {
        nettype_handle *h = __rpc_setconf(inst, nettype);
        netconfig *nc = __rpc_getconf(inst, h);
        char buf[32];
        netbuf nb = {sizeof buf, 0, buf};
        bool failed = nc != nullptr && slrpcb_getaddr(inst, prog, vers, nc, &nb, "localhost") == 0;
        __rpc_endconf(inst, h);
        return failed;
    };
    auto create = [&](const char *nettype) {
        CLIENT *cl = slclnt_create(inst, "localhost", prog, vers, nettype);
        if (cl != nullptr) CLNT_DESTROY(cl);
        return cl == nullptr;
    };
    auto serve = [&] {
        auto dispatch = [](svc_req *, SVCXPRT *) {};
        return slsvc_create(inst, dispatch, prog, vers, "netpath") == 0;
    };
    const Case cases[] = {
        {"slrpcb_getaddr over udp", [&] { return lookup("udp"); }, RPC_RPCBFAILURE},
        {"slrpcb_getaddr over tcp", [&] { return lookup("tcp"); }, RPC_RPCBFAILURE},
        {"slclnt_create udp", [&] { return create("udp"); }, RPC_RPCBFAILURE},
        {"slclnt_create tcp", [&] { return create("tcp"); }, RPC_RPCBFAILURE},
        {"slclnt_create netpath", [&] { return create("netpath"); }, RPC_RPCBFAILURE},
        {"slsvc_create netpath", serve, RPC_SUCCESS},
    };
    for (const Case &c : cases) {
        slrpc_createerr(inst)->cf_stat = RPC_SUCCESS;
        auto start = Clock::now();
        EXPECT_TRUE(c.run()) << c.name;
        EXPECT_LT(seconds_since(start), 1.0) << c.name;
        if (c.status != RPC_SUCCESS) {
            rpc_createerr *ce = slrpc_createerr(inst);
            EXPECT_EQ(ce->cf_stat, c.status) << c.name;
            EXPECT_EQ(ce->cf_error.re_status, RPC_CANTRECV) << c.name;
            EXPECT_EQ(ce->cf_error.re_errno, ECONNREFUSED) << c.name;
        }
    }
    slrpc_quit(inst);
}
