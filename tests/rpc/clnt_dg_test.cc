// The datagram client against scripted UDP peers on 127.0.0.1.
#include <atomic>
#include <vector>

#include "peer.h"
#include "qx_alloc.h"
#include "wait_hook.h"

namespace {

using ms = std::chrono::milliseconds;

// Checks what the datagram client puts on the wire, how long it waits and which replies it
// accepts. A test gives a UDP peer a script, opens the client on the peer's address through make,
// and compares the call's status, result and error record with what the script did. The script
// runs beside the test, so where it fills a local variable the test joins the peer before reading
// it. Time-outs, header fields and the server address are changed through CLNT_CONTROL between
// creation and call. A test that destroys the client itself clears cl, so that no stale pointer
// stays in the fixture.
constexpr uint32_t prog = 0x20000077;
constexpr uint32_t vers = 2;

using peer::xdr_int_arg;
const auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);

class DgClient : public peer::ClientTest {
  protected:
    // The send size comes before the receive size, so a test that bounds only replies passes 0
    // first, as in make(p, 0, 100).
    CLIENT *make(peer::Udp &p, uint32_t sendsz = 0, uint32_t recvsz = 0) {
        return open_client(slclnt_dg_create, "@udp", p.address(), prog, vers, sendsz, recvsz);
    }
};

} // namespace

TEST_F(DgClient, CallSendsOneDatagramAndDecodesTheReply) {
    Bytes seen;
    peer::Udp p([&](int s) {
        peer::Datagram d = peer::receive(s);
        seen = d.data;
        peer::reply_to(s, d, peer::success(peer::word(d.data, 0), units({77})));
    });
    ASSERT_NE(make(p), nullptr);
    int32_t result = 0;
    EXPECT_EQ(call_int(12, &result), RPC_SUCCESS);
    EXPECT_EQ(result, 77);
    p.join();
    ASSERT_EQ(seen.size(), 44u);
    // Eleven words of 4 bytes make the 44: id, message type 0 (call), RPC version 2, program,
    // version, procedure 7, an empty credential (0, 0), an empty verifier (0, 0) and the argument
    // 12. The id is copied from the datagram itself, since the client chooses it.
    EXPECT_EQ(seen, units({peer::word(seen, 0), 0, 2, prog, vers, 7, 0, 0, 0, 0, 12}));
}

TEST_F(DgClient, RetransmitsWithDoublingIntervalsThenTimesOut) {
    std::vector<peer::Datagram> got;
    peer::Udp p([&](int s) {
        // An empty datagram means that nothing came within the 1000 ms. The longest gap between
        // two sends is 200 ms, so the loop cannot end between retransmissions.
        for (peer::Datagram d; !(d = peer::receive(s, 1000)).data.empty();)
            got.push_back(d);
    });
    ASSERT_NE(make(p), nullptr);
    timeval retry{0, 50000};
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &retry));
    int32_t result = 0;
    auto start = peer::Clock::now();
    // The total is looked at when an interval ends, not in the middle of one. After 50 + 100 + 200
    // = 350 ms the 400 ms are not yet used up, so a fourth request goes out and gets its full 400
    // ms wait.
    EXPECT_EQ(call_int(0, &result, {0, 400000}), RPC_TIMEDOUT);
    auto took = peer::Clock::now() - start;
    CLNT_DESTROY(cl);
    cl = nullptr;
    p.join();
    // Sent at 0, 50, 150 and 350 ms; the wait after the last ends at 750.
    ASSERT_EQ(got.size(), 4u);
    for (const auto &d : got)
        EXPECT_EQ(d.data, got[0].data) << "the same request, same id";
    // 10 ms of slack below the 750 ms that the four intervals add up to.
    EXPECT_GE(took, ms(740));
    // Measured from the call's start: a datagram can arrive late (the peer's
    // thread may be scheduled late), never before the client sent it.
    const int sent_at[] = {0, 50, 150, 350};
    for (int i = 1; i < 4; ++i) {
        auto at = std::chrono::duration_cast<ms>(got[i].at - start).count();
        // duration_cast drops the fraction, so 49.9 ms counts as 49; the 1 ms of slack allows for
        // that.
        EXPECT_GE(at, sent_at[i] - 1) << i;
    }
}

TEST_F(DgClient, ForeignAndShortDatagramsAreIgnored) {
    peer::Udp p([&](int s) {
        peer::Datagram d = peer::receive(s);
        uint32_t xid = peer::word(d.data, 0);
        // Three bytes cannot even hold the 4-byte id.
        peer::reply_to(s, d, raw({1, 2, 3}));
        // Flipping the top bit gives an id that surely differs from the call's. The three
        // well-formed replies carry the results 1, 3 and 2, so the result tells which of them the
        // client took.
        peer::reply_to(s, d, peer::success(xid ^ 0x80000000u, units({1})));
        // The right id from a socket other than the server's.
        int other = socket(AF_INET, SOCK_DGRAM, 0);
        peer::reply_to(other, d, peer::success(xid, units({3})));
        close(other);
        // The valid reply has to come last: a client that stopped at an earlier datagram would not
        // return 2.
        peer::reply_to(s, d, peer::success(xid, units({2})));
    });
    ASSERT_NE(make(p), nullptr);
    int32_t result = 0;
    EXPECT_EQ(call_int(0, &result), RPC_SUCCESS);
    EXPECT_EQ(result, 2);
}

TEST_F(DgClient, ReplyLargerThanTheReceiveSizeIsCantRecv) {
    peer::Udp p([&](int s) {
        peer::Datagram d = peer::receive(s);
        // The 200 zero bytes alone exceed the receive size of 100, whatever the reply header adds.
        peer::reply_to(s, d, peer::success(peer::word(d.data, 0)) + Bytes(200, 0));
    });
    ASSERT_NE(make(p, 0, 100), nullptr);
    int32_t result = 0;
    EXPECT_EQ(call_int(0, &result), RPC_CANTRECV);
    // The transport error tells a reply that was too long for the buffer from one that never came.
    EXPECT_EQ(error().re_terrno, TBUFOVFLW);
}

TEST_F(DgClient, ExplicitSizesBoundTheReply) {
    struct Case {
        size_t reply;
        clnt_stat status;
    };
    // The receive size is 8800 in both rounds: a reply of exactly that size still fits, and one
    // XDR unit of 4 bytes more does not.
    for (const Case c : {Case{8800, RPC_SUCCESS}, Case{8804, RPC_CANTRECV}}) {
        peer::Udp p([&](int s) {
            peer::Datagram d = peer::receive(s);
            Bytes body = peer::success(peer::word(d.data, 0));
            // Zero bytes fill the message up to the size wanted, counting the header that is
            // already in body.
            peer::reply_to(s, d, body + Bytes(c.reply - body.size(), 0));
        });
        ASSERT_NE(make(p, 0, 8800), nullptr);
        // With qx_xdr_void as the result decoder the filler is never decoded, so the size alone
        // decides the status.
        EXPECT_EQ(CLNT_CALL(cl, 1, none, nullptr, none, nullptr, tv(5, 0)), c.status) << c.reply;
        CLNT_DESTROY(cl);
        cl = nullptr;
    }
}

TEST_F(DgClient, ZeroTimeoutSendsOnceAndDoesNotWait) {
    std::vector<Bytes> got;
    peer::Udp p([&](int s) {
        // The peer goes on reading for 300 ms after the first datagram, so that a second one sent
        // along with it would be counted.
        for (peer::Datagram d; !(d = peer::receive(s, 300)).data.empty();)
            got.push_back(d.data);
    });
    ASSERT_NE(make(p), nullptr);
    int32_t result = 0;
    // The status says only that no reply was waited for; the request itself has left.
    EXPECT_EQ(call_int(5, &result, {0, 0}), RPC_TIMEDOUT);
    CLNT_DESTROY(cl);
    cl = nullptr;
    p.join();
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(DgClient, TotalTimeoutSetByControlOverridesTheCalls) {
    peer::Udp p([&](int s) {
        peer::Datagram d = peer::receive(s);
        // The delay makes sure that no reply is there yet when the request has just been sent, so
        // success proves that the client waited.
        std::this_thread::sleep_for(ms(100));
        peer::reply_to(s, d, peer::success(peer::word(d.data, 0), units({3})));
    });
    ASSERT_NE(make(p), nullptr);
    timeval tv{};
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_TIMEOUT, &tv));
    // -1 in both fields means that no total has been set by control and the time-out passed with
    // the call applies.
    EXPECT_EQ(tv.tv_sec, -1);
    EXPECT_EQ(tv.tv_usec, -1);
    timeval total{5, 0};
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_TIMEOUT, &total));
    int32_t result = 0;
    // A zero time-out would send without waiting; the client's own wins.
    EXPECT_EQ(call_int(0, &result, {0, 0}), RPC_SUCCESS);
    EXPECT_EQ(result, 3);
    // One field of each value is out of range: too many seconds, negative microseconds, negative
    // seconds, or more than a million microseconds. Both set requests have to refuse them, in
    // agreement with time_not_ok.
    for (timeval bad :
         {timeval{100000001, 0}, timeval{0, -2}, timeval{-2, 0}, timeval{0, 1000001}}) {
        EXPECT_FALSE(CLNT_CONTROL(cl, CLSET_TIMEOUT, &bad));
        EXPECT_FALSE(CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &bad));
        EXPECT_TRUE(time_not_ok(&bad));
    }
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_RETRY_TIMEOUT, &tv));
    // The interval is still 15 seconds, so the refused values above changed nothing.
    EXPECT_EQ(tv.tv_sec, 15);
    // An unknown request number and a null argument pointer both yield false.
    EXPECT_FALSE(CLNT_CONTROL(cl, 17, &tv));
    EXPECT_FALSE(CLNT_CONTROL(cl, CLGET_TIMEOUT, nullptr));
}

TEST_F(DgClient, HeaderControlsChangeTheNextCall) {
    std::vector<Bytes> seen;
    peer::Udp p([&](int s) {
        // Exactly two calls are answered, after which the script ends and the join below can
        // return.
        for (int i = 0; i < 2; ++i) {
            peer::Datagram d = peer::receive(s);
            seen.push_back(d.data);
            peer::reply_to(s, d, peer::success(peer::word(d.data, 0)));
        }
    });
    ASSERT_NE(make(p), nullptr);
    uint32_t v = 3, xid = 0xA0B0C0D0, got = 0;
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_VERS, &v));
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_VERS, &got));
    EXPECT_EQ(got, 3u);
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_XID, &xid));
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
    p.join();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(peer::word(seen[0], 0), xid) << "the next call sends exactly the id asked for";
    EXPECT_EQ(peer::word(seen[1], 0), xid + 1) << "then one up per call";
    // Word 4 of a call is the version, after id, message type, RPC version and program.
    EXPECT_EQ(peer::word(seen[0], 4), 3u);
}

namespace {
// Hooks that count their blocks, to show that the server address buffer
// goes back to the allocator it came from.
struct Counted {
    // Blocks handed out and not yet given back.
    int live = 0;
};
void *counted_alloc(size_t n, void *ctx) {
    ++static_cast<Counted *>(ctx)->live;
    return std::malloc(n);
}
void counted_free(void *b, void *ctx) {
    // Freeing null is allowed but matches no allocation, so it must not lower the count.
    if (b != nullptr) --static_cast<Counted *>(ctx)->live;
    std::free(b);
}
} // namespace

TEST_F(DgClient, NewServerAddressesUseTheInstanceAllocator) {
    // The fixture's instance has to be replaced before the client is made, so that the client's
    // blocks come from the counting hooks.
    slrpc_quit(inst);
    Counted counted;
    make_instance(counted_alloc, counted_free, &counted);
    peer::Udp p([](int) {});
    ASSERT_NE(make(p), nullptr);
    netbuf cur{};
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_SVC_ADDR, &cur));
    char *first = cur.buf;
    sockaddr_in small = peer::loopback(9);
    // The fields are capacity, length and buffer: 8 bytes used of 16. They fit into the buffer
    // made for the 16-byte address of the peer.
    netbuf shorter{16, 8, reinterpret_cast<char *>(&small)};
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_SVC_ADDR, &shorter));
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_SVC_ADDR, &cur));
    EXPECT_EQ(cur.buf, first) << "a shorter address reuses the buffer";
    EXPECT_EQ(cur.len, 8);
    char longer_bytes[32] = {};
    netbuf longer{32, 32, longer_bytes};
    // 32 bytes do not fit into the old buffer, so the client needs a new one. If the old one were
    // not given back through the hooks, the final count would be above 1.
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_SVC_ADDR, &longer));
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_SVC_ADDR, &cur));
    EXPECT_EQ(cur.maxlen, 32);
    EXPECT_EQ(cur.len, 32);
    CLNT_DESTROY(cl);
    cl = nullptr;
    EXPECT_EQ(counted.live, 1) << "only the instance record is left";
}

TEST_F(DgClient, DestroyClosesTheEndpointOnlyWhenAsked) {
    peer::Udp p([](int) {});
    for (int request : {CLSET_FD_NCLOSE, CLSET_FD_CLOSE}) {
        ASSERT_NE(make(p), nullptr);
        int fd = -1;
        ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_FD, &fd));
        ASSERT_TRUE(CLNT_CONTROL(cl, request, nullptr));
        CLNT_DESTROY(cl);
        cl = nullptr;
        // A closed descriptor has no state and gives -1; one left open is still bound and
        // therefore idle.
        EXPECT_EQ(slt_getstate(inst, fd), request == CLSET_FD_CLOSE ? -1 : T_IDLE);
        // After CLSET_FD_NCLOSE the endpoint belongs to the test again.
        if (request == CLSET_FD_NCLOSE) slt_close(inst, fd);
    }
}

TEST_F(DgClient, CreationFailures) {
    rpc_createerr *ce = slrpc_createerr(inst);
    int fd = slt_open(inst, "@udp", 0, nullptr);
    ASSERT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
    // The endpoint is open and bound, so the null address is the only reason to fail.
    EXPECT_EQ(slclnt_dg_create(inst, fd, nullptr, prog, vers, 0, 0), nullptr);
    EXPECT_EQ(ce->cf_stat, RPC_UNKNOWNADDR);
    sockaddr_in a = peer::loopback(9);
    netbuf addr{16, 16, reinterpret_cast<char *>(&a)};
    // Descriptor 60 was never opened in this instance.
    EXPECT_EQ(slclnt_dg_create(inst, 60, &addr, prog, vers, 0, 0), nullptr);
    EXPECT_EQ(ce->cf_stat, RPC_TLIERROR);
    EXPECT_EQ(ce->cf_error.re_terrno, TBADF);
    // n is the number of allocations let through before one is refused. Counting up from 0 makes
    // each allocation of the creation fail in turn, until n covers them all and a client comes
    // back. The same fd serves every round, so a failed creation must leave it open.
    for (long n = 0;; ++n) {
        errno = EDOM; // what a caller's earlier failure may have left
        qx__alloc_limit(n);
        CLIENT *c = slclnt_dg_create(inst, fd, &addr, prog, vers, 0, 0);
        // The limit is lifted before anything else, so that it hits only the creation.
        qx__alloc_limit(-1);
        if (c != nullptr) {
            CLNT_DESTROY(c);
            break;
        }
        EXPECT_EQ(ce->cf_stat, RPC_SYSTEMERROR) << n;
        EXPECT_EQ(ce->cf_error.re_errno, ENOMEM) << n;
        // Ends the loop should creation never succeed.
        ASSERT_LT(n, 20);
    }
    slt_close(inst, fd);
}

TEST_F(DgClient, NoPollArrayIsASystemError) {
    peer::Udp p([](int s) { peer::receive(s, 1000); });
    ASSERT_NE(make(p), nullptr);
    // Set only after make, because creation allocates too. The first allocation within the call is
    // then the one refused.
    qx__alloc_limit(0);
    int32_t result = 0;
    clnt_stat st = call_int(0, &result);
    qx__alloc_limit(-1);
    EXPECT_EQ(st, RPC_SYSTEMERROR);
    EXPECT_EQ(error().re_status, RPC_SYSTEMERROR);
}

TEST_F(DgClient, BadArgumentsAndFailedSends) {
    peer::Udp p([](int) {});
    ASSERT_NE(make(p, 1000, 0), nullptr);
    // Fails without writing anything, as an argument that cannot be encoded does.
    auto refuse = [](XDR *, void *) -> bool_t { return 0; };
    EXPECT_EQ(CLNT_CALL(cl, 1, refuse, nullptr, none, nullptr, tv(1, 0)), RPC_CANTENCODEARGS);
    // An argument larger than the send size cannot be encoded either.
    std::vector<char> big(2000, 'b');
    char *bp = big.data();
    auto bytes = [](XDR *x, void *o) -> bool_t {
        uint32_t n = 2000;
        // The length equals the maximum of 2000, so the counted-bytes routine has no objection of
        // its own; it is the 1000-byte send size that stops the encoding.
        return qx_xdr_bytes(x, static_cast<char **>(o), &n, 2000);
    };
    EXPECT_EQ(CLNT_CALL(cl, 1, bytes, &bp, none, nullptr, tv(1, 0)), RPC_CANTENCODEARGS);
    sockaddr_in unspec{};
    netbuf bad{16, 16, reinterpret_cast<char *>(&unspec)};
    // The control call accepts the all-zero address, whose port is 0. The failure shows only when
    // the next call sends, after its arguments were encoded.
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_SVC_ADDR, &bad));
    EXPECT_EQ(CLNT_CALL(cl, 1, none, nullptr, none, nullptr, tv(1, 0)), RPC_CANTSEND);
    EXPECT_EQ(error().re_terrno, TSYSERR);
}

namespace {
int serve_nothing(struct pollfd *, int) { return 0; }
} // namespace

TEST_F(DgClient, APollThatKeepsFailingEndsWithTheTotalTimeout) {
    peer::Udp p([](int s) { peer::receive(s, 1000); });
    ASSERT_NE(make(p), nullptr);
    timeval retry{0, 50000};
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &retry));
    // With a wait hook the client waits through slpoll. The client's poll
    // array is made; the thread's poll state cannot be.
    inst->wait_hook = serve_nothing;
    qx__alloc_limit(1);
    int32_t result = 0;
    clnt_stat st = call_int(0, &result, {0, 200000});
    qx__alloc_limit(-1);
    // A wait that fails is not reported as an error of its own and does not keep the call going
    // for ever.
    EXPECT_EQ(st, RPC_TIMEDOUT);
}

TEST_F(DgClient, ServiceEndpointsServedByTheWaitHookDoNotStretchTheWait) {
    peer::Udp p([](int s) { peer::receive(s, 2000); }); // never answers
    ASSERT_NE(make(p), nullptr);
    sockaddr_in bound{};
    int svc = waithook::serve_endpoint(inst, &bound);
    ASSERT_GE(svc, 0);
    // Requests for the service endpoint every 10 ms for up to 3 seconds:
    // each is served by the hook, none restarts the client's interval.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        int u = socket(AF_INET, SOCK_DGRAM, 0);
        for (int i = 0; i < 300 && !stop; ++i) {
            sendto(u, "x", 1, 0, reinterpret_cast<sockaddr *>(&bound), sizeof bound);
            std::this_thread::sleep_for(ms(10));
        }
        close(u);
    });
    // The interval equals the total, so the first interval to run out ends the call.
    timeval retry{0, 200000};
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &retry));
    int32_t result = 0;
    auto start = peer::Clock::now();
    clnt_stat st = call_int(0, &result, {0, 200000});
    auto took = peer::Clock::now() - start;
    // Lets the writer leave its loop early, so that the join does not take the full 3 seconds.
    stop = true;
    writer.join();
    EXPECT_EQ(st, RPC_TIMEDOUT);
    EXPECT_GE(took, ms(190));
    // Well below the 3 seconds of traffic: if served requests restarted the interval, the call
    // would last about as long as the writer.
    EXPECT_LT(took, ms(1500));
    // Without a call of the hook the timing above would prove nothing.
    EXPECT_GT(waithook::calls, 0);
    slt_close(inst, svc);
}
