// The datagram server transport over 127.0.0.1: served by the run loop
// against this runtime's datagram client, and datagram by datagram against
// plain sockets for the reply cache and for malformed input.
#include <string>
#include <thread>

#include "qx_alloc.h"
#include "svc_dg_internal.h"
#include "svc_fixture.h"

namespace {

constexpr uint32_t prog = 0x20000188;

using namespace svcfix;

// A plain UDP socket on 127.0.0.1.
struct RawPeer {
    RawPeer() {
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = peer::loopback();
        bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ~RawPeer() { close(sock); }
    void send(const sockaddr_in &to, const Bytes &b) const {
        sendto(sock, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    int sock;
};

class DgServer : public svcfix::ServerTest {
  protected:
    DgServer() : ServerTest(rpcsupport::udp, prog) {}
    // One datagram to the server, served in this thread.
    void serve(const RawPeer &p, const Bytes &b) {
        // Loopback delivers the datagram before sendto returns.
        p.send(addr, b);
        slsvc_getreq_common(inst, fd);
    }
};

using DgLoop = svcfix::WithLoop<DgServer>;

} // namespace

TEST_F(DgLoop, AnswersCallsAndTheStandardErrors) {
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
    char in[] = "hello, server";
    char *arg = in;
    char *out = nullptr;
    ASSERT_EQ(CLNT_CALL(cl, echo_proc, xdr_text, &arg, xdr_text, &out, tv(5, 0)), RPC_SUCCESS);
    EXPECT_STREQ(out, "hello, server");
    CLNT_FREERES(cl, xdr_text, &out);

    expect_standard_errors();

    stop(); // slsvc_exit inside a service routine ends the running loop
    EXPECT_FALSE(loop.joinable());
    EXPECT_EQ(inst->xports[fd], xprt) << "the transport stays in the table";
}

TEST_F(DgLoop, MultiThreadedModeServesOthersWhileARequestIsBusy) {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
    EXPECT_EQ(busy_call(slow_proc), RPC_SUCCESS) << "answered from the worker to its own sender";
    char in[] = "copy";
    char *arg = in;
    char *out = nullptr;
    EXPECT_EQ(CLNT_CALL(cl, echo_proc, xdr_text, &arg, xdr_text, &out, tv(5, 0)), RPC_SUCCESS);
    EXPECT_STREQ(out, "copy") << "arguments decode from the request's copy";
    CLNT_FREERES(cl, xdr_text, &out);
    stop();
    join_workers();
}

TEST_F(DgServer, CacheAnswersARetransmissionWithTheSameBytes) {
    ASSERT_TRUE(svc_dg_enablecache(xprt, 2));
    EXPECT_FALSE(svc_dg_enablecache(xprt, 2)) << "already on";
    RawPeer a, b;
    const Bytes call = call_bytes(0x80000001u, 1, echo_proc, text_arg("cached"));
    serve(a, call);
    peer::Datagram first = peer::receive(a.sock);
    serve(a, call);
    peer::Datagram again = peer::receive(a.sock);
    ASSERT_FALSE(first.data.empty());
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(calls, 1) << "the retransmission was not dispatched";

    serve(b, call);
    EXPECT_FALSE(peer::receive(b.sock).data.empty());
    EXPECT_EQ(calls, 2) << "another sender misses";
    serve(a, call_bytes(0x80000001u, 1, 0));
    EXPECT_FALSE(peer::receive(a.sock).data.empty());
    EXPECT_EQ(calls, 3) << "another procedure misses";
}

TEST_F(DgServer, CacheReplacesTheOldestReply) {
    ASSERT_TRUE(svc_dg_enablecache(xprt, 2));
    RawPeer a;
    for (uint32_t xid : {1u, 2u, 3u}) {
        serve(a, call_bytes(xid, 1, 0));
        peer::receive(a.sock);
    }
    ASSERT_EQ(calls, 3);
    serve(a, call_bytes(3, 1, 0));
    peer::receive(a.sock);
    EXPECT_EQ(calls, 3) << "3 is kept";
    serve(a, call_bytes(1, 1, 0));
    peer::receive(a.sock);
    EXPECT_EQ(calls, 4) << "1 was replaced";
}

TEST_F(DgServer, EnableCacheRefusesSizeZero) {
    EXPECT_FALSE(svc_dg_enablecache(xprt, 0));
    EXPECT_TRUE(svc_dg_enablecache(xprt, 1));
}

// A datagram is decoded over its own bytes only: a call cut short at any
// byte gets GARBAGE_ARGS or nothing, never an answer made from what an
// earlier, longer datagram left in the buffer. Each cut call is followed by
// a probe, so that "nothing" shows without waiting.
TEST_F(DgServer, ShortAndCutDatagramsNeverYieldAResult) {
    RawPeer a;
    const Bytes full = call_bytes(7, 1, echo_proc, text_arg("a longer text than the cut"));
    serve(a, full);
    ASSERT_FALSE(peer::receive(a.sock).data.empty());
    for (size_t cut = 0; cut < full.size(); ++cut) {
        Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
        part.resize(cut);
        if (cut >= 4) part[3] = 8; // xid 8 for the cut call
        serve(a, part);
        serve(a, call_bytes(9, 1, 0));
        for (;;) {
            peer::Datagram d = peer::receive(a.sock);
            ASSERT_GE(d.data.size(), 24u) << cut;
            if (peer::word(d.data, 0) == 9) break;
            EXPECT_EQ(peer::word(d.data, 0), 8u);
            EXPECT_EQ(peer::word(d.data, 5), static_cast<uint32_t>(GARBAGE_ARGS)) << cut;
        }
    }
}

// Datagrams too short for a call header (15 bytes) or longer than the
// transport's buffer (up to the 65507 bytes of IPv4) get no answer, and the
// transport serves the next call.
TEST_F(DgServer, UndersizedAndOversizedDatagramsAreDropped) {
    svc_dg_destroy(xprt);
    start(8800, 8800);
    RawPeer a;
    int big = 1 << 20;
    setsockopt(a.sock, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    const Bytes null_call = call_bytes(3, 1, 0);
    const Bytes echo = call_bytes(4, 1, echo_proc, text_arg(std::string(65000, 'o')));
    const Bytes inputs[] = {Bytes(null_call.begin(), null_call.begin() + 15),
                            echo + Bytes(65507 - echo.size(), 0),
                            call_bytes(5, 1, 0) + Bytes(8800, 0)};
    for (const Bytes &in : inputs) {
        serve(a, in);
        serve(a, call_bytes(9, 1, 0));
        peer::Datagram d = peer::receive(a.sock);
        ASSERT_GE(d.data.size(), 24u) << in.size();
        EXPECT_EQ(peer::word(d.data, 0), 9u) << in.size() << " bytes were answered";
    }
    EXPECT_EQ(calls, 3);
}

// The routine destroys the only transport: serving ends without touching
// the handle again, and the loop ends because nothing is left to wait on.
TEST_F(DgServer, RoutineThatDestroysItsTransportEndsTheLoop) {
    std::thread loop([this] { slsvc_run(inst); });
    RawPeer a;
    a.send(addr, call_bytes(5, 1, destroy_proc));
    EXPECT_FALSE(peer::receive(a.sock).data.empty()) << "answered before it went";
    loop.join();
    EXPECT_EQ(inst->xports[fd], nullptr);
    xprt = nullptr;
}

TEST_F(DgServer, CreationAndCachingKeepNothingWhenMemoryRunsShort) {
    svc_dg_destroy(xprt);
    xprt = nullptr;
    for (long n = 0;; ++n) {
        int efd = slt_open(inst, "@udp", 0, nullptr);
        ASSERT_EQ(slt_bind(inst, efd, nullptr, nullptr), 0);
        qx__alloc_limit(n);
        SVCXPRT *x = slsvc_dg_create(inst, efd, 0, 0);
        bool cached = x != nullptr && svc_dg_enablecache(x, 4);
        qx__alloc_limit(-1);
        if (x == nullptr) {
            slt_close(inst, efd);
            continue;
        }
        svc_dg_destroy(x); // closes efd
        if (cached) break;
    }
}

TEST_F(DgServer, BufferIsTheLargerSizeWithinTheTransportLimit) {
    t_info info{};
    ASSERT_EQ(slt_getinfo(inst, fd, &info), 0);
    const auto tsdu = static_cast<uint32_t>(RNDUP(info.tsdu)); // the endpoint's limit
    ASSERT_GT(tsdu, 8800u);
    struct Case {
        uint32_t send, recv, iosz;
    } cases[] = {{8800, 8800, 8800},
                 {0, 0, tsdu},
                 {100, 101, 104},
                 {0xFFFFFFFFu, 0, tsdu},
                 {8000, 50, 8000}};
    for (const Case &c : cases) {
        int efd = slt_open(inst, "@udp", 0, nullptr);
        ASSERT_EQ(slt_bind(inst, efd, nullptr, nullptr), 0);
        SVCXPRT *x = slsvc_dg_create(inst, efd, c.send, c.recv);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(static_cast<svc_dg_data *>(x->xp_p2)->su_iosz, c.iosz) << c.send << " " << c.recv;
        EXPECT_EQ(x->xp_rtaddr.maxlen, 16);
        EXPECT_EQ(x->xp_port, 0);
        svc_dg_destroy(x);
    }
}
