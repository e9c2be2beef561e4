// The connection client against scripted TCP peers on 127.0.0.1.
#include <atomic>
#include <string>
#include <vector>

#include "peer.h"
#include "qx_alloc.h"
#include "wait_hook.h"

namespace {

// Checks the connection client's calls, replies, time-outs, controls and creation over TCP. A
// peer's script reads calls and writes replies as whole records on one stream, while the test
// calls through the fixture's client and compares status, result and error record. Because the
// stream outlives a single call, several tests check that a reply that is foreign, cut short or
// late does not disturb the call after it or the one still waiting. Atomic flags let the test and
// the script tell each other when to go on or stop, and a script that must not close the
// connection early keeps running until its flag is set.
constexpr uint32_t prog = 0x20000099;
constexpr uint32_t vers = 3;

using peer::xdr_int_arg;
// An encoder that fails without writing anything.
bool_t refuse(XDR *, void *) { return 0; }
const auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);

class VcClient : public peer::ClientTest {
  protected:
    // Leaves the buffer sizes to open_client; a test that depends on them calls open_client
    // itself.
    CLIENT *connect(peer::Tcp &p) {
        return open_client(slclnt_vc_create, "@tcp", p.address(), prog, vers);
    }
};

} // namespace

TEST_F(VcClient, CallSendsTheHeaderAndDecodesTheResult) {
    Bytes seen;
    peer::Tcp p([&](int s) {
        seen = peer::read_record(s);
        peer::write_record(s, peer::success(peer::word(seen, 0), units({99})));
    });
    ASSERT_NE(connect(p), nullptr);
    int32_t result = 0;
    EXPECT_EQ(call_int(41, &result), RPC_SUCCESS);
    EXPECT_EQ(result, 99);
    p.join();
    ASSERT_EQ(seen.size(), 44u);
    uint32_t xid = peer::word(seen, 0);
    // The same eleven words as a datagram call would have, 44 bytes without the record mark: the
    // credential and the verifier are two zero words each, and the argument 41 comes last.
    EXPECT_EQ(seen, units({xid, 0, 2, prog, vers, 7, 0, 0, 0, 0, 41}));
    uint32_t got = 0;
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_XID, &got));
    // After the call the control request reports the id that was just sent, not the next one.
    EXPECT_EQ(got, xid);
}

TEST_F(VcClient, RepliesToOtherCallsAreSkipped) {
    peer::Tcp p([&](int s) {
        Bytes call = peer::read_record(s);
        uint32_t xid = peer::word(call, 0);
        peer::write_record(s, peer::success(xid + 1, units({1})));
        // The three bytes are a record of their own, so the client can pass over them and still
        // find the start of the next record.
        peer::write_record(s, raw({1, 2, 3})); // not a reply at all
        peer::write_record(s, peer::success(xid, units({2})));
    });
    ASSERT_NE(connect(p), nullptr);
    int32_t result = 0;
    EXPECT_EQ(call_int(0, &result), RPC_SUCCESS);
    EXPECT_EQ(result, 2);
}

// A peer that answers only other calls, faster than the wait, cannot hold
// the call beyond its time-out (it would end with the connection instead).
TEST_F(VcClient, RepliesToOtherCallsDoNotOutlastTheWait) {
    // Declared before the peer, whose script reads it, so that it outlives the peer.
    std::atomic<bool> done{false};
    peer::Tcp p([&](int s) {
        uint32_t xid = peer::word(peer::read_record(s), 0);
        // At most 150 replies, 20 ms apart, about 3 seconds in all. They come far more often than
        // the 200 ms wait runs out, so a wait that began anew with each record would not end in
        // time.
        for (int i = 0; i < 150 && !done; ++i) {
            peer::write_record(s, peer::success(xid + 1, units({1})));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ASSERT_NE(connect(p), nullptr);
    int32_t result = 0;
    EXPECT_EQ(call_int(0, &result, {0, 200000}), RPC_TIMEDOUT);
    // Lets the script stop before its 150 replies are written.
    done = true;
}

TEST_F(VcClient, ClosedConnectionIsCantRecvWithReset) {
    // The script returns after reading the call, and the connection closes without a reply.
    peer::Tcp p([&](int s) { peer::read_record(s); });
    ASSERT_NE(connect(p), nullptr);
    int32_t result = 0;
    EXPECT_EQ(call_int(0, &result), RPC_CANTRECV);
    // The end of the stream is no system error by itself; the client reports it as a reset
    // connection.
    EXPECT_EQ(error().re_errno, ECONNRESET);
}

TEST_F(VcClient, SilentPeerTimesOutAfterTheWait) {
    std::atomic<bool> done{false};
    peer::Tcp p([&](int s) {
        peer::read_record(s);
        // Keeps the connection open. If the script returned here, the call would end with
        // RPC_CANTRECV instead of a time-out.
        while (!done)
            peer::readable(s, 20);
    });
    ASSERT_NE(connect(p), nullptr);
    int32_t result = 0;
    auto start = peer::Clock::now();
    EXPECT_EQ(call_int(0, &result, {0, 200000}), RPC_TIMEDOUT);
    // 5 ms of slack below the 200 ms wait.
    EXPECT_GE(peer::Clock::now() - start, std::chrono::milliseconds(195));
    done = true;
}

TEST_F(VcClient, ReplyStatusesBecomeCallStatuses) {
    struct Case {
        const char *name;
        Bytes tail; // after xid and REPLY
        clnt_stat status;
        // The first two words expected in the error detail: the version range for a mismatch, the
        // reason for an authentication error, otherwise zero.
        uint32_t w1, w2;
    };
    // An accepted reply starts with 0, an empty verifier (0, 0) and the accept status: 0, 0, 0, 2,
    // 2, 4 is a program mismatch with versions 2 to 4. A denied one starts with 1 and the reject
    // status: 1, 0, 2, 2 is an RPC mismatch with versions 2 to 2, and 1, 1, 1 an authentication
    // error with reason 1.
    const Case cases[] = {
        {"program mismatch", units({0, 0, 0, 2, 2, 4}), RPC_PROGVERSMISMATCH, 2, 4},
        {"procedure unavailable", units({0, 0, 0, 3}), RPC_PROCUNAVAIL, 0, 0},
        {"RPC mismatch", units({1, 0, 2, 2}), RPC_VERSMISMATCH, 2, 2},
        {"authentication error", units({1, 1, 1}), RPC_AUTHERROR, 1, 0},
    };
    for (const auto &c : cases) {
        int calls = 0;
        peer::Tcp p([&](int s) {
            // Answers until the connection closes, so that a call repeated by the client would be
            // answered and counted too.
            for (Bytes call; !(call = peer::read_record(s)).empty();) {
                ++calls;
                peer::write_record(s, units({peer::word(call, 0), 1}) + c.tail);
            }
        });
        ASSERT_NE(connect(p), nullptr) << c.name;
        int32_t result = 0;
        EXPECT_EQ(call_int(0, &result), c.status) << c.name;
        rpc_err e = error();
        EXPECT_EQ(static_cast<uint32_t>(e.ru.RE_lb.s1), c.w1) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(e.ru.RE_lb.s2), c.w2) << c.name;
        CLNT_DESTROY(cl);
        cl = nullptr;
        EXPECT_EQ(calls, 1) << c.name << ": the null authentication never refreshes";
    }
}

// A call that times out sets the whole error record: nothing of the last
// reply's version range (which shares its place) is read as errno or
// t_errno afterwards.
TEST_F(VcClient, TimeOutAfterAMismatchCarriesNoStaleDetail) {
    std::atomic<bool> done{false};
    peer::Tcp p([&](int s) {
        Bytes call = peer::read_record(s);
        peer::write_record(s, units({peer::word(call, 0), 1, 0, 0, 0, 2, 2, 4}));
        // The second call is read but gets no answer, so it has to time out.
        peer::read_record(s);
        while (!done)
            peer::readable(s, 20);
    });
    ASSERT_NE(connect(p), nullptr);
    int32_t result = 0;
    ASSERT_EQ(call_int(0, &result), RPC_PROGVERSMISMATCH);
    EXPECT_EQ(call_int(0, &result, {0, 200000}), RPC_TIMEDOUT);
    done = true;
    rpc_err e = error();
    // Left-over words of the range 2 to 4 would show up in these two fields.
    EXPECT_EQ(e.re_errno, 0);
    EXPECT_EQ(e.re_terrno, 0);
}

TEST_F(VcClient, BatchedCallsLeaveWithTheNextRealCall) {
    std::vector<Bytes> records;
    std::atomic<bool> early{false};
    std::atomic<bool> looked{false};
    peer::Tcp p([&](int s) {
        // Nothing may arrive while the calls are only batched.
        early = peer::readable(s, 300);
        looked = true;
        for (int i = 0; i < 3; ++i)
            records.push_back(peer::read_record(s));
        // Only the third call gets a reply, as the batched ones expect none.
        peer::write_record(s, peer::success(peer::word(records[2], 0), units({5})));
    });
    ASSERT_NE(connect(p), nullptr);
    int32_t a = 1, b = 2;
    // A null result decoder together with a zero time-out makes this a batched call: it succeeds
    // as soon as the record is in the client's buffer, before anything is sent.
    EXPECT_EQ(CLNT_CALL(cl, 8, xdr_int_arg, &a, nullptr, nullptr, tv(0, 0)), RPC_SUCCESS);
    EXPECT_EQ(CLNT_CALL(cl, 8, xdr_int_arg, &b, nullptr, nullptr, tv(0, 0)), RPC_SUCCESS);
    // The real call below sends the buffer, so it must not start before the peer has finished
    // looking. The loop waits 10 seconds at most.
    for (int i = 0; i < 1000 && !looked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int32_t result = 0;
    EXPECT_EQ(call_int(3, &result), RPC_SUCCESS);
    EXPECT_EQ(result, 5);
    EXPECT_FALSE(early);
    p.join();
    ASSERT_EQ(records.size(), 3u);
    // The argument follows the header, the procedure and the authentication.
    EXPECT_EQ(peer::word(records[0], 10), 1u);
    EXPECT_EQ(peer::word(records[1], 10), 2u);
    // The records arrive in the order of the calls, with the arguments 1, 2 and 3.
    EXPECT_EQ(peer::word(records[2], 10), 3u);
    EXPECT_NE(peer::word(records[0], 0), peer::word(records[1], 0)) << "each call has its id";
}

TEST_F(VcClient, OneWayCallReturnsTimedOutAtOnce) {
    Bytes seen;
    peer::Tcp p([&](int s) { seen = peer::read_record(s); });
    ASSERT_NE(connect(p), nullptr);
    int32_t result = 0;
    // Unlike a batched call, this one has a result decoder, so a zero time-out sends the record at
    // once and then gives up the reply.
    EXPECT_EQ(call_int(4, &result, {0, 0}), RPC_TIMEDOUT);
    CLNT_DESTROY(cl);
    cl = nullptr;
    p.join();
    ASSERT_EQ(seen.size(), 44u);
    EXPECT_EQ(peer::word(seen, 10), 4u);
}

TEST_F(VcClient, EncodingAndDecodingFailures) {
    peer::Tcp p([&](int s) {
        peer::read_record(s); // the call whose arguments did not encode
        Bytes call = peer::read_record(s);
        peer::write_record(s, peer::success(peer::word(call, 0))); // without results
        peer::read_record(s);
    });
    ASSERT_NE(connect(p), nullptr);
    int32_t result = 0;
    // The record of the failed call still reaches the peer, which has to read it away before the
    // next call.
    EXPECT_EQ(CLNT_CALL(cl, 1, refuse, nullptr, none, nullptr, tv(5, 0)), RPC_CANTENCODEARGS);
    // The reply is a success with nothing after its header, so decoding the integer runs into the
    // end of the record.
    EXPECT_EQ(call_int(0, &result), RPC_CANTDECODERES) << "the results are missing";
    CLNT_DESTROY(cl); // the peer reads until the connection closes
    cl = nullptr;
}

TEST_F(VcClient, TimeoutControls) {
    peer::Tcp p([](int) {});
    ASSERT_NE(connect(p), nullptr);
    timeval tv{};
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_TIMEOUT, &tv));
    // A new client already has a total time-out of 30 seconds, where the datagram client reports
    // -1 until one is set.
    EXPECT_EQ(tv.tv_sec, 30);
    EXPECT_EQ(tv.tv_usec, 0);
    // Here -1 seconds is refused as well.
    for (timeval bad : {timeval{-1, 0}, timeval{0, 1000001}, timeval{100000001, 0}})
        EXPECT_FALSE(CLNT_CONTROL(cl, CLSET_TIMEOUT, &bad));
    timeval five{5, 250000};
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_TIMEOUT, &five));
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_TIMEOUT, &tv));
    EXPECT_EQ(tv.tv_sec, 5);
    // The microseconds are kept too, not rounded to whole seconds.
    EXPECT_EQ(tv.tv_usec, 250000);
    // Retry intervals and a new server address do not apply to a connection, so these requests
    // fail like the unknown numbers after them.
    for (int request : {CLSET_RETRY_TIMEOUT, CLGET_RETRY_TIMEOUT, CLSET_SVC_ADDR, 0, 17, -1})
        EXPECT_FALSE(CLNT_CONTROL(cl, request, &tv)) << request;
    EXPECT_FALSE(CLNT_CONTROL(cl, CLGET_TIMEOUT, nullptr));
}

TEST_F(VcClient, HeaderControlsChangeWhatIsSent) {
    Bytes seen;
    peer::Tcp p([&](int s) {
        seen = peer::read_record(s);
        peer::write_record(s, peer::success(peer::word(seen, 0)));
    });
    ASSERT_NE(connect(p), nullptr);
    uint32_t xid = 0x01020304, v = 9, pr = 0x30000001, got = 0;
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_XID, &xid));
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_VERS, &v));
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_PROG, &pr));
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_VERS, &got));
    EXPECT_EQ(got, 9u);
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_PROG, &got));
    EXPECT_EQ(got, pr);
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
    p.join();
    EXPECT_EQ(peer::word(seen, 0), xid) << "the next call sends exactly the id asked for";
    // Words 3 and 4 of the call are program and version.
    EXPECT_EQ(peer::word(seen, 3), pr);
    EXPECT_EQ(peer::word(seen, 4), 9u);

    int fd = -1;
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_FD, &fd));
    EXPECT_GE(slt_getsock(inst, fd), 0);
    netbuf svc{};
    // This request yields a length and a pointer to the address, while CLGET_SERVER_ADDR below
    // writes the address itself into the caller's structure.
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_SVC_ADDR, &svc));
    ASSERT_EQ(svc.len, 16);
    EXPECT_EQ(std::memcmp(svc.buf, &p.addr, 16), 0);
    sockaddr_in copy{};
    ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_SERVER_ADDR, &copy));
    EXPECT_EQ(copy.sin_port, p.addr.sin_port);

    // Destroying closes the endpoint only after CLSET_FD_CLOSE.
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_FD_NCLOSE, nullptr));
    CLNT_DESTROY(cl);
    cl = nullptr;
    // The endpoint is idle, no longer connected: destroying the client ended the connection but
    // left the endpoint open and bound.
    EXPECT_EQ(slt_getstate(inst, fd), T_IDLE);
    slt_close(inst, fd);
}

TEST_F(VcClient, CreationFailures) {
    rpc_createerr *ce = slrpc_createerr(inst);
    int unbound = slt_open(inst, "@tcp", 0, nullptr);
    sockaddr_in nowhere = peer::loopback(1);
    netbuf addr{16, 16, reinterpret_cast<char *>(&nowhere)};
    // The address is well formed, but an endpoint that was never bound cannot connect, and this
    // gives the same status as a missing address.
    EXPECT_EQ(slclnt_vc_create(inst, unbound, &addr, prog, vers, 0, 0), nullptr);
    EXPECT_EQ(ce->cf_stat, RPC_UNKNOWNADDR);

    int bound = slt_open(inst, "@tcp", 0, nullptr);
    ASSERT_EQ(slt_bind(inst, bound, nullptr, nullptr), 0);
    EXPECT_EQ(slclnt_vc_create(inst, bound, nullptr, prog, vers, 0, 0), nullptr);
    EXPECT_EQ(ce->cf_stat, RPC_UNKNOWNADDR);

    // Descriptor 63 was never opened in this instance.
    EXPECT_EQ(slclnt_vc_create(inst, 63, &addr, prog, vers, 0, 0), nullptr);
    EXPECT_EQ(ce->cf_stat, RPC_TLIERROR);
    EXPECT_EQ(ce->cf_error.re_terrno, TBADF);

    // Nobody listens on port 1.
    EXPECT_EQ(slclnt_vc_create(inst, bound, &addr, prog, vers, 0, 0), nullptr);
    EXPECT_EQ(ce->cf_stat, RPC_TLIERROR);
    // The refused connection is a system error to the transport layer, so the record carries both:
    // the cause in re_errno and TSYSERR in re_terrno.
    EXPECT_EQ(ce->cf_error.re_errno, ECONNREFUSED);
    EXPECT_EQ(ce->cf_error.re_terrno, TSYSERR);
    slt_close(inst, unbound);
    slt_close(inst, bound);
}

TEST_F(VcClient, EveryRefusedAllocationFailsCreation) {
    // n allocations succeed and the next is refused, so the rounds fail creation at one allocation
    // after another until n is large enough for a client to be made.
    for (long n = 0;; ++n) {
        std::atomic<bool> connected{false};
        peer::Tcp p([&](int) { connected = true; });
        // Each round needs a new peer and a new endpoint. Both are made before the limit is set,
        // so that only the creation meets it.
        int fd = slt_open(inst, "@tcp", 0, nullptr);
        ASSERT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
        netbuf addr = p.address();
        errno = EDOM; // what a caller's earlier failure may have left
        qx__alloc_limit(n);
        CLIENT *c = slclnt_vc_create(inst, fd, &addr, prog, vers, 0, 0);
        // Lifted at once, because the checks and the clean-up below may allocate as well.
        qx__alloc_limit(-1);
        if (c != nullptr) {
            CLNT_DESTROY(c);
            // The client was made on the caller's endpoint and does not close it when destroyed.
            slt_close(inst, fd);
            break;
        }
        const rpc_createerr *ce = slrpc_createerr(inst);
        EXPECT_EQ(ce->cf_stat, RPC_SYSTEMERROR) << n;
        EXPECT_EQ(ce->cf_error.re_errno, ENOMEM) << n;
        slt_close(inst, fd);
        // Ends the loop should creation never succeed.
        ASSERT_LT(n, 50);
    }
}

TEST_F(VcClient, WaitHookServesServiceEndpointsWhileWaiting) {
    // A service endpoint of the instance: a UDP endpoint the test writes to.
    sockaddr_in bound{};
    int svc = waithook::serve_endpoint(inst, &bound);
    ASSERT_GE(svc, 0);

    peer::Tcp p([&](int s) {
        Bytes call = peer::read_record(s);
        int u = socket(AF_INET, SOCK_DGRAM, 0);
        // The datagram arrives while the client waits for its reply, so the wait has to notice the
        // service endpoint as well as the connection.
        sendto(u, "x", 1, 0, reinterpret_cast<sockaddr *>(&bound), sizeof bound);
        close(u);
        // The reply follows the hook's call, so the two never come together.
        for (int i = 0; i < 500 && waithook::calls == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        peer::write_record(s, peer::success(peer::word(call, 0), units({6})));
    });
    ASSERT_NE(connect(p), nullptr);
    int32_t result = 0;
    EXPECT_EQ(call_int(0, &result), RPC_SUCCESS);
    EXPECT_EQ(result, 6);
    // One datagram, one call of the hook: the reply on the client's own connection does not count
    // as work for it.
    EXPECT_EQ(waithook::calls, 1);
    slt_close(inst, svc);
}

TEST_F(VcClient, NullProcedure) {
    peer::Tcp p([](int s) {
        Bytes call = peer::read_record(s);
        // Word 5 is the procedure number, here 0, the null procedure.
        EXPECT_EQ(peer::word(call, 5), 0u);
        peer::write_record(s, peer::success(peer::word(call, 0)));
    });
    ASSERT_NE(connect(p), nullptr);
    EXPECT_NE(rpc_nullproc(cl), 0);
    // Without a client it returns 0, as for a failed call.
    EXPECT_EQ(rpc_nullproc(nullptr), 0);
}

namespace {

struct Blob {
    // Null asks the decoder to allocate the block itself; CLNT_FREERES gives it back later.
    char *bytes = nullptr;
    uint32_t len = 0;
};
bool_t xdr_blob(XDR *x, void *obj) {
    auto *b = static_cast<Blob *>(obj);
    // With this maximum the length in the reply is not limited here, so the same routine takes
    // both sizes of the test below.
    return qx_xdr_bytes(x, &b->bytes, &b->len, UINT32_MAX);
}

} // namespace

// A reply whose counted bytes stop coming halfway: the wait for them runs
// out and the results do not decode, and the next call skips exactly the rest of that reply, which
// comes later, and takes its own, whether the bytes went through the buffer or straight into the
// result's block.
TEST_F(VcClient, CallAfterAReplyCutByTheTimeOutSkipsExactlyItsRest) {
    // 3000 bytes fit into the client's 4000-byte buffer and 20000 do not, which gives the two ways
    // named above. Both are multiples of 4, so the data needs no padding.
    for (size_t size : {3000u, 20000u}) {
        SCOPED_TRACE(size);
        Bytes data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<unsigned char>(i * 13);
        peer::Tcp p([&](int s) {
            uint32_t xid = peer::word(peer::read_record(s), 0);
            Bytes body = peer::success(xid, units({static_cast<uint32_t>(size)}) + data);
            // The record mark: the top bit says that this is the last fragment, the other bits
            // give its length.
            Bytes rec = units({0x80000000u | static_cast<uint32_t>(body.size())}) + body;
            // Header and count are short, so for both sizes the cut falls inside the data.
            const size_t half = rec.size() / 2;
            send(s, rec.data(), half, MSG_NOSIGNAL);
            // The rest is held back until the second call has arrived, so the client finds the old
            // reply's tail in front of its own reply.
            uint32_t next = peer::word(peer::read_record(s), 0); // after the time-out
            send(s, rec.data() + half, rec.size() - half, MSG_NOSIGNAL);
            peer::write_record(s, peer::success(next, units({5})));
        });
        ASSERT_NE(open_client(slclnt_vc_create, "@tcp", p.address(), prog, vers, 4000, 4000),
                  nullptr);
        Blob blob;
        int32_t arg = 0;
        const timeval short_wait = {0, 200000};
        // Decoding had begun when the wait ran out, so the status is a decoding failure and not
        // RPC_TIMEDOUT.
        EXPECT_EQ(CLNT_CALL(cl, 7, xdr_int_arg, &arg, xdr_blob, &blob, short_wait),
                  RPC_CANTDECODERES);
        // Releases whatever block the decoder had allocated before it failed.
        CLNT_FREERES(cl, xdr_blob, &blob);
        int32_t result = 0;
        EXPECT_EQ(call_int(0, &result, {2, 0}), RPC_SUCCESS);
        // Skipping too little or too much would make the client read a record mark from the wrong
        // place, and the 5 would not be found.
        EXPECT_EQ(result, 5);
        p.join();
        CLNT_DESTROY(cl);
        cl = nullptr;
    }
}
