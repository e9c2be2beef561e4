// The connection-oriented server transport over 127.0.0.1: served by the run
// loop against this runtime's connection clients, and step by step against
// plain sockets for accepting, record handling and dead connections.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qx_alloc.h"
#include "svc_fixture.h"
#include "svc_internal.h"
#include "tli_internal.h"

namespace {

constexpr uint32_t prog = 0x20000189;

using namespace svcfix;

using peer::record;

// A plain TCP connection to the server.
struct RawConn {
    explicit RawConn(const sockaddr_in &to) {
        sock = socket(AF_INET, SOCK_STREAM, 0);
        ok = connect(sock, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    }
    ~RawConn() {
        if (sock >= 0) close(sock);
    }
    void send(const Bytes &b) const { ::send(sock, b.data(), b.size(), MSG_NOSIGNAL); }
    // Resets the connection instead of closing it in order.
    void reset() {
        linger l{1, 0};
        setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(sock);
        sock = -1;
    }
    // True when the server closed the connection within ms.
    bool closed_by_server(int ms = 5000) const {
        char c;
        return peer::readable(sock, ms) && recv(sock, &c, 1, 0) <= 0;
    }
    int sock;
    bool ok;
};

// An instance with a listener on 127.0.0.1 registered for versions 1 and 2,
// its log lines kept.
class VcServer : public svcfix::ServerTest {
  protected:
    VcServer() : ServerTest(rpcsupport::tcp, prog) {}
    void SetUp() override {
        ServerTest::SetUp();
        if (HasFatalFailure()) return;
        slrpc_set_syslog(inst, [](int, const char *m, void *) { log().push_back(m); });
        log().clear();
    }
    static std::vector<std::string> &log() {
        static std::vector<std::string> lines;
        return lines;
    }
    // Another endpoint bound to 127.0.0.1, not listening yet.
    int bound_endpoint() {
        sockaddr_in other{};
        int e = rpcsupport::bound_endpoint(inst, "@tcp", 8, &other);
        EXPECT_GE(e, 0);
        return e;
    }
    // Serves the listener once: accepts the one waiting connection and
    // returns its transport.
    SVCXPRT *accept_one() {
        slsvc_getreq_common(inst, fd);
        for (int d = 0; d < inst->tli->nslots; ++d)
            if (d != fd && inst->xports[d] != nullptr) return inst->xports[d];
        return nullptr;
    }
};

using VcLoop = svcfix::WithLoop<VcServer>;

} // namespace

TEST_F(VcLoop, AnswersCallsAndTheStandardErrors) {
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
    std::string out;
    ASSERT_EQ(echo(cl, "hello, server", &out), RPC_SUCCESS);
    EXPECT_EQ(out, "hello, server");
    const std::string big(100000, 'x'); // many records' worth of fragments
    ASSERT_EQ(echo(cl, big, &out), RPC_SUCCESS);
    EXPECT_EQ(out, big);

    expect_standard_errors();

    // A version-quiet connection leaves a mismatch unanswered.
    ASSERT_EQ(CLNT_CALL(cl, quiet_proc, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
    set_u32(cl, CLSET_VERS, 3);
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(0, 300000)), RPC_TIMEDOUT);
    set_u32(cl, CLSET_VERS, 1);
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);

    stop(); // slsvc_exit inside a service routine ends the running loop
    EXPECT_FALSE(loop.joinable());
}

// A peer that sends the record mark of a call and then nothing is dropped
// after 100 ms, and one that stops inside the header likewise; the loop
// goes on serving the working client meanwhile.
TEST_F(VcLoop, StalledPeersAreDroppedWhileOthersAreServed) {
    const Bytes call = record(call_bytes(1, 1, 0));
    struct Case {
        const char *what;
        size_t sent;
    } cases[] = {{"record mark only", 4}, {"part of the mark", 2}, {"inside the header", 12}};
    for (const Case &c : cases) {
        RawConn stalled(addr);
        ASSERT_TRUE(stalled.ok);
        stalled.send(Bytes(call.begin(), call.begin() + static_cast<long>(c.sent)));
        for (int i = 0; i < 20; ++i) {
            std::string out;
            ASSERT_EQ(echo(cl, "working", &out), RPC_SUCCESS) << c.what;
        }
        EXPECT_TRUE(stalled.closed_by_server()) << c.what;
    }
}

TEST_F(VcLoop, RoutineThatDestroysItsConnectionLeavesTheOthersServed) {
    CLIENT *other = client(cinst);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(CLNT_CALL(other, destroy_proc, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
    EXPECT_NE(CLNT_CALL(other, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
    CLNT_DESTROY(other);
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
}

// Peers that reset mid-record, send garbage or claim huge fragments: the
// server drops them and goes on serving.
TEST_F(VcLoop, MisbehavingPeersDoNotStopTheServer) {
    const Bytes call = record(call_bytes(1, 1, echo_proc, text_arg("abc")));
    const Bytes inputs[] = {
        Bytes(call.begin(), call.begin() + 20),                  // then reset
        units({0x12345678, 0xdeadbeef, 0, 1, 2, 3}),             // not a call
        units({0xFFFFFFFF}) + call_bytes(2, 1, 0),               // 2 GiB fragment
        units({0x80000008, 1, 1}),                               // a reply, not a call
        units({0x00000000, 0x00000000, 0x00000000, 0x80000000}), // empty fragments
    };
    for (const Bytes &in : inputs) {
        RawConn bad(addr);
        ASSERT_TRUE(bad.ok);
        bad.send(in);
        bad.reset();
        std::string out;
        ASSERT_EQ(echo(cl, "still here", &out), RPC_SUCCESS);
    }
}

// A call is answered the same whatever its fragments and however its bytes
// arrive: in one fragment, after an empty one, in fragments of one unit,
// with a first fragment shorter than the fixed call header, and with its
// fragment header or call header split between two sends.
TEST_F(VcLoop, CallsInAnyFragmentsAreAnswered) {
    const Bytes body = call_bytes(7, 1, echo_proc, text_arg("abc"));
    // Fragments of the given sizes (0: an empty one), the rest in the last.
    auto fragments = [&](std::vector<size_t> sizes) {
        Bytes out;
        size_t at = 0;
        for (size_t n : sizes) {
            out = out + units({static_cast<uint32_t>(n)}) +
                  Bytes(body.begin() + static_cast<long>(at),
                        body.begin() + static_cast<long>(at + n));
            at += n;
        }
        Bytes rest(body.begin() + static_cast<long>(at), body.end());
        return out + units({0x80000000u | static_cast<uint32_t>(rest.size())}) + rest;
    };
    struct Case {
        const char *what;
        Bytes wire;
        size_t split; // bytes sent before a pause (0: all at once)
    };
    std::vector<size_t> units_of_4(body.size() / 4 - 1, 4);
    const Case cases[] = {
        {"one fragment", fragments({}), 0},
        {"after an empty fragment", fragments({0}), 0},
        {"one unit a fragment", fragments(units_of_4), 0},
        {"a first fragment of 36 bytes", fragments({36}), 0},
        {"fragment header split", fragments({}), 2},
        {"call header split", fragments({}), 30},
        {"split after an empty fragment", fragments({0, 36}), 6},
    };
    const Bytes reply = record(units({7, 1, 0, 0, 0, 0}) + text_arg("abc"));
    for (const Case &c : cases) {
        RawConn conn(addr);
        ASSERT_TRUE(conn.ok);
        if (c.split == 0) {
            conn.send(c.wire);
        } else {
            conn.send(Bytes(c.wire.begin(), c.wire.begin() + static_cast<long>(c.split)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            conn.send(Bytes(c.wire.begin() + static_cast<long>(c.split), c.wire.end()));
        }
        Bytes got(reply.size());
        size_t have = 0;
        while (have < got.size() && peer::readable(conn.sock, 5000)) {
            ssize_t n = recv(conn.sock, got.data() + have, got.size() - have, 0);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        EXPECT_EQ(got, reply) << c.what;
    }
}

TEST_F(VcServer, ListenerTakesItsSizesFromTheTransport) {
    struct Case {
        uint32_t send, recv, want_send, want_recv;
    } cases[] = {{0, 0, 16384, 16384}, {9000, 0, 9000, 16384}, {0, 5000, 16384, 5000}};
    for (const Case &c : cases) {
        int e = bound_endpoint();
        int sndbuf = 8192; // the system doubles it: 16384
        ASSERT_EQ(setsockopt(slt_getsock(inst, e), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf),
                  0);
        SVCXPRT *x = slsvc_vc_create(inst, e, c.send, c.recv);
        ASSERT_NE(x, nullptr);
        auto *r = static_cast<cf_rendezvous *>(x->xp_p1);
        EXPECT_EQ(r->sendsize, c.want_send);
        EXPECT_EQ(r->recvsize, c.want_recv);
        EXPECT_EQ(r->cf_tsdu, 16384);
        EXPECT_EQ(x->xp_port, 65535);
        EXPECT_EQ(x->xp_verf.oa_flavor, 0);
        EXPECT_EQ(x->xp_verf.oa_length, 0u);
        EXPECT_EQ(x->xp_ops, svc_vc_rendezvous_ops());
        EXPECT_EQ(inst->xports[e], x);
        svc_vc_destroy(x); // closes e
    }
    EXPECT_EQ(slsvc_vc_create(inst, 999, 0, 0), nullptr);
    ASSERT_FALSE(log().empty());
    EXPECT_EQ(log().back(), " svc_vc_create : could not get transport information");
}

TEST_F(VcServer, ListenerWithNothingWaitingChangesNothing) {
    rpc_msg msg{};
    EXPECT_FALSE(rendezvous_request(xprt, &msg));
    EXPECT_EQ(rendezvous_stat(xprt), XPRT_IDLE);
    int registered = 0;
    for (int d = 0; d < inst->tli->nslots; ++d)
        registered += inst->xports[d] != nullptr;
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(svc_vc_dup(nullptr, xprt), xprt);
}

TEST_F(VcServer, AcceptedConnectionCarriesThePeerAndTheListenersNames) {
    xprt->xp_tp = qx__strdup("@tcp");
    xprt->xp_netid = qx__strdup("tcp");
    RawConn c(addr);
    ASSERT_TRUE(c.ok);
    SVCXPRT *x = accept_one();
    ASSERT_NE(x, nullptr);
    sockaddr_in me{};
    socklen_t len = sizeof me;
    getsockname(c.sock, reinterpret_cast<sockaddr *>(&me), &len);
    ASSERT_EQ(x->xp_rtaddr.len, 16);
    EXPECT_EQ(x->xp_rtaddr.maxlen, 16);
    EXPECT_EQ(std::memcmp(x->xp_rtaddr.buf, &me, 8), 0) << "family, port and address";
    EXPECT_STREQ(x->xp_tp, "@tcp");
    EXPECT_STREQ(x->xp_netid, "tcp");
    EXPECT_EQ(x->xp_port, 0);
    EXPECT_EQ(x->xp_p2, nullptr);
    EXPECT_EQ(x->xp_ops, svc_vc_ops());
    EXPECT_EQ(x->xp_verf.oa_base, static_cast<cf_conn *>(x->xp_p1)->verf_body);
    EXPECT_EQ(svc_vc_dup(nullptr, x), x);
}

// A closed connection reads end of stream: it is dead, and serving it
// destroys it.
TEST_F(VcServer, ConnectionClosedByThePeerIsDestroyed) {
    auto c = std::make_unique<RawConn>(addr);
    SVCXPRT *x = accept_one();
    ASSERT_NE(x, nullptr);
    const int d = x->xp_fd;
    c->send(record(call_bytes(5, 1, 0)));
    slsvc_getreq_common(inst, d);
    Bytes reply = peer::read_record(c->sock);
    ASSERT_GE(reply.size(), 24u);
    EXPECT_EQ(peer::word(reply, 0), 5u);
    c.reset();
    slsvc_getreq_common(inst, d);
    EXPECT_EQ(inst->xports[d], nullptr);
    EXPECT_EQ(slt_getsock(inst, d), -1) << "its endpoint is closed";
}

// A second call already in the buffer is reported in single-threaded mode
// (the loop serves it at once) and not in multi-threaded mode (one call at
// a time; the loop serves it from the buffer later).
TEST_F(VcServer, BufferedSecondCallIsMoreRequestsInSingleThreadedModeOnly) {
    struct Case {
        int32_t mode;
        xprt_stat want;
    } cases[] = {{RPC_SVC_MTMODE_SINGLE, XPRT_MOREREQS}, {RPC_SVC_MTMODE_MULTI, XPRT_IDLE}};
    for (const Case &c : cases) {
        int32_t mode = c.mode;
        ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
        RawConn conn(addr);
        SVCXPRT *x = accept_one();
        ASSERT_NE(x, nullptr);
        conn.send(record(call_bytes(1, 1, 0)) + record(call_bytes(2, 1, 0)));
        char area[qx__svc_call_area];
        rpc_msg msg{};
        msg.rm_call.cb_cred.oa_base = area;
        msg.rm_call.cb_verf.oa_base = area + MAX_AUTH_BYTES;
        ASSERT_TRUE(svc_vc_recv(x, &msg));
        EXPECT_EQ(msg.rm_xid, 1u);
        EXPECT_EQ(svc_vc_stat(x), c.want) << c.mode;
        svc_vc_destroy(x);
    }
}

// A write longer than the transport's unit goes out in pieces that the
// peer reads as one record.
TEST_F(VcServer, RepliesLongerThanTheUnitArriveWhole) {
    RawConn c(addr);
    SVCXPRT *x = accept_one();
    ASSERT_NE(x, nullptr);
    static_cast<cf_conn *>(x->xp_p1)->cf_tsdu = 8;
    const std::string text(1000, 'p');
    c.send(record(call_bytes(3, 1, echo_proc, text_arg(text))));
    slsvc_getreq_common(inst, x->xp_fd);
    Bytes reply = peer::read_record(c.sock);
    ASSERT_EQ(reply.size(), 24u + 4 + text.size());
    EXPECT_EQ(peer::word(reply, 6), text.size());
    EXPECT_EQ(std::string(reply.begin() + 28, reply.end()), text);
}

namespace {

// The far end of a connection whose record stream the caller made itself:
// the bytes it hands out and those written to it.
struct OwnEnd {
    Bytes in;
    size_t at = 0;
    Bytes out;
};

int own_read(void *handle, char *buf, int len) {
    auto *e = static_cast<OwnEnd *>(handle);
    size_t n = std::min(static_cast<size_t>(len), e->in.size() - e->at);
    if (n == 0) return -1;
    std::memcpy(buf, e->in.data() + e->at, n);
    e->at += n;
    return static_cast<int>(n);
}

int own_write(void *handle, char *buf, int len) {
    auto *e = static_cast<OwnEnd *>(handle);
    e->out.insert(e->out.end(), buf, buf + len);
    return len;
}

} // namespace

// A caller may rebuild a connection's stream with a handle and functions of
// its own (the record is public): the call is read through its read
// function, and the whole reply goes out through its write function, the
// last block too, never through the transport's own sender.
TEST_F(VcServer, StreamRebuiltByTheCallerIsReadAndAnsweredThroughItsFunctions) {
    int e = slt_open(inst, "@tcp", 0, nullptr);
    ASSERT_GE(e, 0);
    SVCXPRT *x = makefd_xprt(inst, e, 400, 400, 0);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(qx_svc_reg(x, prog, 1, service, nullptr));
    OwnEnd end;
    end.in = record(call_bytes(77, 1, echo_proc, text_arg("own end")));
    auto *conn = static_cast<cf_conn *>(x->xp_p1);
    XDR_DESTROY(&conn->xdrs);
    slxdrrec_create(inst, &conn->xdrs, 400, 400, &end, own_read, own_write);
    slsvc_getreq_common(inst, e);
    ASSERT_EQ(end.out.size(), 4 + 24 + text_arg("own end").size());
    EXPECT_EQ(peer::word(end.out, 0), 0x80000000u | static_cast<uint32_t>(end.out.size() - 4));
    Bytes body(end.out.begin() + 4, end.out.end());
    EXPECT_EQ(body, units({77, 1, 0, 0, 0, 0}) + text_arg("own end"));
}

TEST_F(VcServer, CreationAndAcceptKeepNothingWhenMemoryRunsShort) {
    for (long n = 0;; ++n) {
        int e = bound_endpoint();
        qx__alloc_limit(n);
        SVCXPRT *x = slsvc_vc_create(inst, e, 0, 0);
        qx__alloc_limit(-1);
        if (x == nullptr) {
            slt_close(inst, e);
            continue;
        }
        svc_vc_destroy(x);
        break;
    }
    for (long n = 0;; ++n) {
        RawConn c(addr);
        qx__alloc_limit(n);
        SVCXPRT *x = accept_one();
        qx__alloc_limit(-1);
        if (x == nullptr) continue; // refused, or still waiting for the next pass
        svc_vc_destroy(x);
        break;
    }
}

TEST_F(VcLoop, MultiThreadedModeServesOthersWhileARequestIsBusy) {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
    for (uint32_t proc : {slow_proc, drop_proc}) {
        EXPECT_EQ(busy_call(proc), RPC_SUCCESS) << "answered from the worker, proc " << proc;
        join_workers();
    }
    std::string out;
    EXPECT_EQ(echo(cl, "after", &out), RPC_SUCCESS);
    stop();
}

// Calls that arrive together wait in the connection's buffer while one is
// served; each is answered all the same.
TEST_F(VcLoop, MultiThreadedModeAnswersCallsThatArriveTogether) {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
    RawConn c(addr);
    ASSERT_TRUE(c.ok);
    Bytes calls3;
    for (uint32_t xid = 1; xid <= 3; ++xid)
        calls3 = calls3 + record(call_bytes(xid, 1, 0));
    c.send(calls3);
    for (uint32_t xid = 1; xid <= 3; ++xid) {
        ASSERT_TRUE(peer::readable(c.sock, 5000)) << xid;
        Bytes reply = peer::read_record(c.sock);
        ASSERT_GE(reply.size(), 24u);
        EXPECT_EQ(peer::word(reply, 0), xid);
    }
}

// In single-threaded mode calls that arrive together are served in turn
// from the connection's buffer, each answered as if it had come alone: also
// after a call whose arguments the routine leaves unread (the rest of its
// record is skipped), after one the runtime answers itself, and after a
// call in two fragments.
TEST_F(VcLoop, CallsThatArriveTogetherAreAnsweredInTurn) {
    RawConn c(addr);
    ASSERT_TRUE(c.ok);
    const Bytes split = call_bytes(5, 1, echo_proc, text_arg("two fragments"));
    const Bytes calls = record(call_bytes(1, 1, 0, units({7, 8, 9}))) +
                        record(call_bytes(2, 1, echo_proc, text_arg("abc"))) +
                        record(call_bytes(3, 9, 0)) + units({44}) +
                        Bytes(split.begin(), split.begin() + 44) +
                        units({0x80000000u | static_cast<uint32_t>(split.size() - 44)}) +
                        Bytes(split.begin() + 44, split.end()) + record(call_bytes(6, 2, 0));
    c.send(calls);
    const Bytes replies[] = {
        peer::success(1),
        peer::success(2, text_arg("abc")),
        units({3, 1, 0, 0, 0, PROG_MISMATCH, 1, 2}),
        peer::success(5, text_arg("two fragments")),
        peer::success(6),
    };
    for (const Bytes &want : replies) {
        ASSERT_TRUE(peer::readable(c.sock, 5000)) << peer::word(want, 0);
        EXPECT_EQ(peer::read_record(c.sock), want) << peer::word(want, 0);
    }
}

// Many clients at once, each on a connection of its own, more than the
// default 64 endpoint slots.
TEST(VcLoad, TwoHundredClientsAreAllAnswered) {
    int32_t slots = 512;
    ASSERT_TRUE(rpc_control(RPC_SVC_FDSET_SIZE, &slots));
    SLRPC *inst = rpcsupport::instance();
    ASSERT_NE(inst, nullptr);
    const rpcsupport::Server server = rpcsupport::serve(inst, rpcsupport::tcp, 256);
    ASSERT_NE(server.xprt, nullptr);
    ASSERT_TRUE(qx_svc_reg(server.xprt, prog, 1, service, nullptr));
    std::thread loop([inst] { slsvc_run(inst); });

    constexpr int clients = 200;
    constexpr int per_client = 50;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            SLRPC *ci = rpcsupport::instance();
            CLIENT *c = rpcsupport::client(ci, rpcsupport::tcp, server.addr, prog);
            if (c != nullptr) {
                for (int i = 0; i < per_client; ++i) {
                    std::string in = "client " + std::to_string(t) + " call " + std::to_string(i);
                    char *arg = in.data();
                    char *res = nullptr;
                    if (CLNT_CALL(c, echo_proc, xdr_text, &arg, xdr_text, &res, tv(60, 0)) ==
                            RPC_SUCCESS &&
                        in == res)
                        ++answered;
                    CLNT_FREERES(c, xdr_text, &res);
                }
                CLNT_DESTROY(c);
            }
            slrpc_quit(ci);
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(answered, clients * per_client);
    SLRPC *ci = rpcsupport::instance();
    CLIENT *c = rpcsupport::client(ci, rpcsupport::tcp, server.addr, prog);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CLNT_CALL(c, stop_proc, none, nullptr, none, nullptr, tv(25, 0)), RPC_SUCCESS);
    loop.join();
    CLNT_DESTROY(c);
    slrpc_quit(ci);
    slrpc_quit(inst);
}

// Strings around the server's buffer size (16 KiB by default) and well
// beyond it go to the server and back byte for byte, in either service
// mode.
TEST_F(VcLoop, LargeStringsAreEchoedExact) {
    for (int32_t mode : {RPC_SVC_MTMODE_SINGLE, RPC_SVC_MTMODE_MULTI}) {
        ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
        for (size_t size : {16383u, 16384u, 16385u, 32771u, 65535u, 65536u, 65537u, 200001u}) {
            std::string text(size, ' ');
            for (size_t i = 0; i < size; ++i)
                text[i] = static_cast<char>('a' + (i * 7 + size) % 26);
            std::string out;
            ASSERT_EQ(echo(cl, text, &out), RPC_SUCCESS) << size << " in mode " << mode;
            EXPECT_TRUE(out == text) << size << " in mode " << mode;
        }
    }
}

// Peers whose large arguments end before their count: a count beyond the
// record is refused as garbage, one cut by a close or a reset ends the
// connection; the server goes on serving either way.
TEST_F(VcLoop, LargeArgumentsThatEndTooSoonAreRefused) {
    const Bytes head = call_bytes(9, 1, echo_proc) + units({65536});
    const Bytes part = head + Bytes(30000, 'q');
    struct Case {
        const char *what;
        Bytes wire;
        bool reset;        // else the peer closes in order
        bool garbage_args; // the server answers GARBAGE_ARGS
    };
    const Case cases[] = {
        {"claims 64 KiB, sends 30000 bytes, closes",
         units({0x80000000u | static_cast<uint32_t>(head.size() + 65536)}) + part, false, false},
        {"claims more than its record", record(part), false, true},
        {"claims more than its fragments",
         units({static_cast<uint32_t>(head.size() + 20000)}) +
             Bytes(part.begin(), part.begin() + static_cast<long>(head.size() + 20000)) +
             record(Bytes(10000, 'r')),
         false, true},
        {"reset in the middle of the bytes",
         units({0x80000000u | static_cast<uint32_t>(head.size() + 65536)}) + part, true, false},
    };
    for (const Case &c : cases) {
        RawConn bad(addr);
        ASSERT_TRUE(bad.ok) << c.what;
        bad.send(c.wire);
        if (c.garbage_args) {
            Bytes reply = peer::read_record(bad.sock);
            EXPECT_EQ(reply, units({9, 1, 0, 0, 0, 4})) << c.what;
        } else if (c.reset) {
            bad.reset();
        } else {
            // Whatever the server answers, it then closes.
            shutdown(bad.sock, SHUT_WR);
            char buf[256];
            ssize_t n = 1;
            while (n > 0 && peer::readable(bad.sock, 5000))
                n = recv(bad.sock, buf, sizeof buf, 0);
            EXPECT_EQ(n, 0) << c.what;
        }
        std::string out;
        ASSERT_EQ(echo(cl, "still here", &out), RPC_SUCCESS) << c.what;
        EXPECT_EQ(out, "still here");
    }
}
