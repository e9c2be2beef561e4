// The server registry, dispatch choice, replies and service settings, on a
// recording transport that keeps the replies it is asked to send.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "qx/qxrpc.h"
#include "rpc_internal.h"

namespace {

// Feeds hand-made calls to prog_dispatch, the error senders and the descriptor entry points, and
// judges them by what comes back. A reply from the core passes through the transport's operation
// table to rec_reply, which stores it in the Recorder it was sent on; a service routine that gets
// chosen leaves its trace in a global instead. The fixture gives each test its own instance and
// one recorder, while tests that compare netids build two recorders on one instance. The service
// mode, the busy marks and the table size are reached without an instance, so they do not belong
// to a single fixture.
struct Sent {
    reply_stat rp;
    int32_t stat; // accept status or reject status
    uint32_t low, high;
    int32_t why;
};

// A transport whose operations only record: the reply's contents, a dup
// that serves in place.
struct Recorder {
    // Has to stay the first member: rec_reply casts the SVCXPRT pointer it is handed to the
    // Recorder around it.
    SVCXPRT x{};
    std::vector<Sent> sent;
};

bool_t rec_reply(SVCXPRT *x, rpc_msg *m) {
    auto *r = reinterpret_cast<Recorder *>(x);
    Sent s{m->rm_reply.rp_stat, 0, 0, 0, 0};
    if (s.rp == MSG_ACCEPTED) {
        s.stat = m->acpted_rply.ar_stat;
        // Only this accepted status carries a version range, so low and high stay 0 for the
        // others.
        if (s.stat == PROG_MISMATCH) {
            s.low = m->acpted_rply.ar_vers.low;
            s.high = m->acpted_rply.ar_vers.high;
        }
    } else {
        s.stat = m->rjcted_rply.rj_stat;
        s.why = m->rjcted_rply.rj_why;
    }
    r->sent.push_back(s);
    return 1;
}
// Handing back the same handle keeps replies sent on a duplicate in the recorder the test looks
// at.
SVCXPRT *rec_dup(svc_req *, SVCXPRT *x) { return x; }

// Apart from reply and dup the slots are null, so a test using this table must stay on paths that
// call no other operation. A test that lets the core receive needs a table of its own, as
// partial_ops below.
const xp_ops recorder_ops = {nullptr, nullptr, nullptr, rec_reply,
                             nullptr, nullptr, rec_dup, nullptr};

int calls = 0;
// Sends no reply, so after a successful dispatch the counter has moved and the recorder's list is
// still empty.
void routine_a(svc_req *, SVCXPRT *) { ++calls; }
// Serves only as a second address, different from routine_a, for the registration that must be
// refused.
void routine_b(svc_req *, SVCXPRT *) {}

class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        calls = 0;
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
        // The handle is filled in by hand. Registration takes no instance argument, so xp_inst
        // must be set before the first qx_svc_reg.
        rec.x.xp_ops = &recorder_ops;
        rec.x.xp_inst = inst;
        rec.x.xp_fd = 3;
    }
    void TearDown() override {
        // The netid is released here, so a test that sets one must allocate it with strdup; free
        // accepts the null of the tests that set none.
        std::free(rec.x.xp_netid);
        slrpc_quit(inst);
    }
    // A call for prog/vers/proc, dispatched on the recorder.
    void call(uint32_t prog, uint32_t vers, uint32_t proc = 1) {
        // Zeroing the message leaves the credential at flavor 0 (AUTH_NONE) with length 0, so no
        // test has to supply authentication.
        rpc_msg m{};
        m.rm_direction = CALL;
        m.rm_call.cb_rpcvers = 2;
        m.rm_call.cb_prog = prog;
        m.rm_call.cb_vers = vers;
        m.rm_call.cb_proc = proc;
        svc_req r{};
        prog_dispatch(inst, &rec.x, &m, &r);
        // Holds for each outcome: the request is tied to its transport and procedure whether a
        // routine ran or the core answered.
        EXPECT_EQ(r.rq_xprt, &rec.x);
        EXPECT_EQ(r.rq_proc, proc);
    }
    SLRPC *inst = nullptr;
    Recorder rec;
};

} // namespace

TEST_F(Registry, SameRoutineTwiceKeepsOneRecordAnotherRoutineIsRefused) {
    EXPECT_TRUE(qx_svc_reg(&rec.x, 7, 1, routine_a, nullptr));
    EXPECT_TRUE(qx_svc_reg(&rec.x, 7, 1, routine_a, nullptr));
    EXPECT_FALSE(qx_svc_reg(&rec.x, 7, 1, routine_b, nullptr));
    ASSERT_NE(inst->callouts, nullptr);
    // A null sc_next on the head shows that the second registration succeeded without adding a
    // record.
    EXPECT_EQ(inst->callouts->sc_next, nullptr);
    EXPECT_EQ(inst->callouts->sc_dispatch, routine_a);
}

TEST_F(Registry, FindMatchesNetidsOnlyWhenBothAreGiven) {
    rec.x.xp_netid = strdup("udp");
    ASSERT_TRUE(qx_svc_reg(&rec.x, 7, 1, routine_a, nullptr));
    // A marker that is never dereferenced: it proves that svc_find writes null itself when the
    // match is the head of the list.
    svc_callout *prev = reinterpret_cast<svc_callout *>(1);
    EXPECT_NE(svc_find(inst, 7, 1, &prev, "udp"), nullptr);
    EXPECT_EQ(prev, nullptr);
    // A caller that needs no predecessor may pass null for it, and a null netid matches the record
    // made for "udp".
    EXPECT_NE(svc_find(inst, 7, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(svc_find(inst, 7, 1, &prev, "tcp"), nullptr);
    EXPECT_EQ(prev, inst->callouts) << "the last record walked";
    EXPECT_EQ(svc_find(inst, 7, 2, nullptr, nullptr), nullptr);
}

TEST_F(Registry, DispatchChoosesTheRoutineOrAnswersItself) {
    ASSERT_TRUE(qx_svc_reg(&rec.x, 7, 1, routine_a, nullptr));
    ASSERT_TRUE(qx_svc_reg(&rec.x, 7, 2, routine_a, nullptr));
    call(7, 2);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(rec.sent.empty()) << "the routine answers, not the core";
    // Program 8 has no record at all, while program 7 is known in versions 1 and 2, so asking for
    // version 3 is a mismatch that reports the range 1 to 2.
    call(8, 1);
    call(7, 3);
    ASSERT_EQ(rec.sent.size(), 2u);
    EXPECT_EQ(rec.sent[0].stat, PROG_UNAVAIL);
    EXPECT_EQ(rec.sent[1].stat, PROG_MISMATCH);
    EXPECT_EQ(rec.sent[1].low, 1u);
    EXPECT_EQ(rec.sent[1].high, 2u);
    svc_versquiet(&rec.x);
    call(7, 3);
    EXPECT_EQ(rec.sent.size(), 2u) << "a version-quiet transport says nothing";
    call(9, 1);
    EXPECT_EQ(rec.sent.size(), 3u) << "but still answers an unknown program";
}

// The right version on another netid clears the program-found flag, which
// any later record of the program sets again: the answer depends on the
// order of the list (newest first).
TEST(RegistryOrder, VersionSkippedForItsNetidDependsOnListOrder) {
    struct Case {
        uint32_t first, second; // versions in order of registering
        int32_t stat;
    } cases[] = {{5, 1, PROG_MISMATCH}, {1, 5, PROG_UNAVAIL}};
    // With versions registered 5 then 1, the list reads 1, 5: version 1 is skipped for its netid
    // and clears the flag, then 5 sets it, giving PROG_MISMATCH. Registered 1 then 5, the list
    // reads 5, 1: 5 sets the flag and 1 clears it last, giving PROG_UNAVAIL.
    for (const Case &c : cases) {
        SLRPC *inst =
            slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
        Recorder tcp, udp;
        for (Recorder *r : {&tcp, &udp}) {
            r->x.xp_ops = &recorder_ops;
            r->x.xp_inst = inst;
        }
        // The netids must be in place before registering, since a record takes the one its
        // transport has at that moment.
        tcp.x.xp_netid = strdup("tcp");
        udp.x.xp_netid = strdup("udp");
        ASSERT_TRUE(qx_svc_reg(&tcp.x, 7, c.first, routine_a, nullptr));
        ASSERT_TRUE(qx_svc_reg(&tcp.x, 7, c.second, routine_a, nullptr));
        rpc_msg m{};
        m.rm_call.cb_prog = 7;
        m.rm_call.cb_vers = 1;
        svc_req r{};
        prog_dispatch(inst, &udp.x, &m, &r);
        ASSERT_EQ(udp.sent.size(), 1u);
        EXPECT_EQ(udp.sent[0].stat, c.stat) << c.first;
        if (c.stat == PROG_MISMATCH) {
            EXPECT_EQ(udp.sent[0].low, 1u) << "the skipped version counts in the range";
            EXPECT_EQ(udp.sent[0].high, 5u);
        }
        std::free(tcp.x.xp_netid);
        std::free(udp.x.xp_netid);
        slrpc_quit(inst);
    }
}

// Dispatch follows every change of the registrations and of the transport,
// also the changes a program makes to the list by hand: each step's call
// is answered as a fresh walk of the list would answer it.
namespace {
char last = 0; // the routine that served the last call, or 0
void serve_a(svc_req *, SVCXPRT *) { last = 'a'; }
void serve_b(svc_req *, SVCXPRT *) { last = 'b'; }
} // namespace

// The steps are one sequence on one instance: each starts from the list the earlier ones left, so
// they cannot be reordered or run singly.
TEST(RegistryChanges, DispatchFollowsEveryChange) {
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(inst, nullptr);
    Recorder tcp, udp;
    for (Recorder *r : {&tcp, &udp}) {
        r->x.xp_ops = &recorder_ops;
        r->x.xp_inst = inst;
    }
    tcp.x.xp_netid = strdup("tcp");
    udp.x.xp_netid = strdup("udp");
    // Zeroed, so its netid is null and it matches both transports. It lives on the test's stack,
    // and a later step takes it off the list before the instance is quit.
    svc_callout by_hand{};
    by_hand.sc_prog = 7;
    by_hand.sc_vers = 1;
    by_hand.sc_dispatch = serve_b;
    struct Step {
        const char *name;
        std::function<void()> change;
        Recorder *on;
        char served;         // the routine that must serve, or 0
        int32_t answer = -1; // else the core's answer
    };
    const Step steps[] = {
        {"registered on tcp", [&] { qx_svc_reg(&tcp.x, 7, 1, serve_a, nullptr); }, &tcp, 'a'},
        {"the same on udp", [] {}, &udp, 0, PROG_UNAVAIL},
        {"again on tcp", [] {}, &tcp, 'a'},
        {"a record put at the head by hand",
         [&] {
             // Keeping the old head in sc_next is what lets a later step undo this by restoring
             // it, which works only while nothing is registered in between.
             by_hand.sc_next = inst->callouts;
             inst->callouts = &by_hand;
         },
         &tcp, 'b'},
        {"which serves udp too", [] {}, &udp, 'b'},
        {"taken off by hand", [&] { inst->callouts = by_hand.sc_next; }, &udp, 0, PROG_UNAVAIL},
        {"tcp once more", [] {}, &tcp, 'a'},
        {"version 1 registered on udp", [&] { qx_svc_reg(&udp.x, 7, 1, serve_b, nullptr); }, &udp,
         'b'},
        {"and tcp keeps its own", [] {}, &tcp, 'a'},
    };
    for (const Step &st : steps) {
        st.change();
        // Cleared after the change and before the call, so a result left by the previous step
        // cannot pass for this one's.
        last = 0;
        st.on->sent.clear();
        rpc_msg m{};
        m.rm_call.cb_prog = 7;
        m.rm_call.cb_vers = 1;
        svc_req r{};
        prog_dispatch(inst, &st.on->x, &m, &r);
        EXPECT_EQ(last, st.served) << st.name;
        if (st.served == 0) {
            ASSERT_EQ(st.on->sent.size(), 1u) << st.name;
            EXPECT_EQ(st.on->sent[0].stat, st.answer) << st.name;
        }
    }
    std::free(tcp.x.xp_netid);
    std::free(udp.x.xp_netid);
    slrpc_quit(inst);
}

TEST_F(Registry, NullNetidsMatchEveryTransport) {
    ASSERT_TRUE(qx_svc_reg(&rec.x, 7, 1, routine_a, nullptr)); // no netid anywhere
    // Set only after registering: the record was made with a null netid and must still match a
    // transport that has one.
    rec.x.xp_netid = strdup("udp");
    call(7, 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(Registry, ErrorRepliesCarryTheirStatus) {
    struct Case {
        bool_t (*send)(SVCXPRT *);
        reply_stat rp;
        int32_t stat;
        int32_t why;
    } cases[] = {
        {svcerr_noprog, MSG_ACCEPTED, PROG_UNAVAIL, 0},
        {qx_svcerr_noproc, MSG_ACCEPTED, PROC_UNAVAIL, 0},
        {qx_svcerr_decode, MSG_ACCEPTED, GARBAGE_ARGS, 0},
        {qx_svcerr_systemerr, MSG_ACCEPTED, SYSTEM_ERR, 0},
        {qx_svcerr_weakauth, MSG_DENIED, AUTH_ERROR, AUTH_TOOWEAK},
    };
    // A denied reply keeps its reject status in stat and the reason in why; for the accepted ones
    // rec_reply leaves why at 0.
    for (const Case &c : cases) {
        rec.sent.clear();
        EXPECT_TRUE(c.send(&rec.x));
        ASSERT_EQ(rec.sent.size(), 1u);
        EXPECT_EQ(rec.sent[0].rp, c.rp);
        EXPECT_EQ(rec.sent[0].stat, c.stat);
        EXPECT_EQ(rec.sent[0].why, c.why);
    }
    rec.sent.clear();
    EXPECT_TRUE(qx_svcerr_auth(&rec.x, AUTH_BADCRED));
    EXPECT_EQ(rec.sent.at(0).why, AUTH_BADCRED);
}

TEST_F(Registry, RegisterEntersOnlyDescriptorsInRange) {
    rec.x.xp_fd = 5;
    xprt_register(&rec.x);
    ASSERT_NE(inst->xports, nullptr);
    EXPECT_EQ(inst->xports[5], &rec.x);
    EXPECT_TRUE(QX_FD_ISSET(5, &inst->svc_fdset));
    // Shares descriptor 5 with the registered handle but is another object, so unregistering has
    // to compare the handle and not just the number.
    Recorder stranger;
    stranger.x.xp_inst = inst;
    stranger.x.xp_fd = 5;
    xprt_unregister(&stranger.x);
    EXPECT_EQ(inst->xports[5], &rec.x) << "only the registered handle comes out";
    xprt_unregister(&rec.x);
    EXPECT_EQ(inst->xports[5], nullptr);
    EXPECT_FALSE(QX_FD_ISSET(5, &inst->svc_fdset));
    for (int fd : {-1, rpc_fd_setsize + 1, 100000}) {
        stranger.x.xp_fd = fd;
        xprt_register(&stranger.x); // out of range: neither table nor set
    }
    // The bound is inclusive because the table is read up to index rpc_fd_setsize itself: with a
    // size of 64, entries 0 to 64.
    for (int i = 0; i <= rpc_fd_setsize; ++i)
        EXPECT_EQ(inst->xports[i], nullptr) << i;
    slsvc_exit(inst);
}

TEST_F(Registry, ServingADescriptorWithoutHandleLogs) {
    // Being static, it can be used by a lambda without captures, which can convert to a plain
    // callback pointer.
    static std::vector<std::string> lines;
    slrpc_set_syslog(inst, [](int, const char *m, void *) { lines.emplace_back(m); });
    slsvc_getreq_common(inst, 9);
    slsvc_getreq(inst, 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "svc_getreqset: No transport handle for fd 9");
}

TEST(RpcControl, ModeAndSettings) {
    int32_t v = 1;
    EXPECT_FALSE(rpc_control(RPC_SVC_MT_MODE_SET, &v));
    // Marked before the mode changes, so that the accepted change has something to forget.
    qx__busy_set(5);
    v = 2;
    EXPECT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &v));
    EXPECT_FALSE(qx__busy_test(5)) << "a new mode forgets busy sockets";
    // Reset so that the 2 read back can only have been written by the get request.
    v = 0;
    EXPECT_TRUE(rpc_control(RPC_SVC_MT_MODE_GET, &v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(rpc_control(98, &v));
    EXPECT_TRUE(rpc_control(99, nullptr));
    EXPECT_FALSE(rpc_control(7, &v));
    EXPECT_FALSE(rpc_control(RPC_SVC_MT_MODE_SET, nullptr));
}

TEST(RpcControl, TableSizeIsRaisedToEightAndCappedBeforeTheFirstInstance) {
    int32_t v = 16385;
    EXPECT_FALSE(rpc_control(RPC_SVC_FDSET_SIZE, &v)) << "more than a descriptor set holds";
    EXPECT_EQ(rpc_fd_setsize, 64);
    // The refused request did not fix the size, so this one is still accepted, and 4 becomes 8.
    v = 4;
    EXPECT_TRUE(rpc_control(RPC_SVC_FDSET_SIZE, &v));
    EXPECT_EQ(rpc_fd_setsize, 8);
    // 100 lies below the limit, so its refusal comes from the earlier success and not from its
    // value.
    v = 100;
    EXPECT_FALSE(rpc_control(RPC_SVC_FDSET_SIZE, &v)) << "fixed once set";
}

TEST(RpcControl, TableSizeIsFixedByTheFirstInstance) {
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(inst, nullptr);
    // A size within the limits, refused only because an instance exists. The test expects the
    // initial 64, so no earlier setting may have changed it in the same process.
    int32_t v = 128;
    EXPECT_FALSE(rpc_control(RPC_SVC_FDSET_SIZE, &v));
    EXPECT_EQ(rpc_fd_setsize, 64);
    slrpc_quit(inst);
}

// Multi-threaded mode marks the socket of a connection-oriented endpoint
// busy, whatever the transport's netid says; datagram endpoints never.
// A transport of the caller's own whose receive sets only the program,
// version and procedure: its routine finds the rest of the request zero,
// with the credential's body and the scratch in the call area, whatever
// the stack held before.
bool_t partial_recv(SVCXPRT *, rpc_msg *m) {
    m->rm_call.cb_prog = 7;
    m->rm_call.cb_vers = 1;
    m->rm_call.cb_proc = 2;
    return 1;
}
// Reporting idle tells the serving code that no further request is waiting, so one pass handles a
// single call.
xprt_stat idle_stat(SVCXPRT *) { return XPRT_IDLE; }
svc_req seen;
// Copies the request, which need not outlive the dispatch; pointers inside the copy are therefore
// only compared with null, not followed.
void keep_request(svc_req *r, SVCXPRT *) { seen = *r; }
// Kept out of line so that its frame covers stack that the next call will reuse; volatile keeps
// the writes from being dropped.
[[gnu::noinline]] void dirty_stack() {
    volatile char junk[8192];
    for (volatile char &c : junk)
        c = 0x5a;
}

TEST_F(Registry, OwnTransportsReceiveIntoAZeroedRequest) {
    const xp_ops partial_ops = {partial_recv, idle_stat, nullptr, rec_reply,
                                nullptr,      nullptr,   rec_dup, nullptr};
    rec.x.xp_ops = &partial_ops;
    rec.x.xp_fd = 5;
    // slsvc_getreq_common finds the handle by descriptor, so it must be in the table first; 5 is
    // only an index, as partial_recv reads no socket.
    xprt_register(&rec.x);
    ASSERT_TRUE(qx_svc_reg(&rec.x, 7, 1, keep_request, nullptr));
    dirty_stack();
    slsvc_getreq_common(inst, 5);
    EXPECT_EQ(seen.rq_xprt, &rec.x);
    EXPECT_EQ(seen.rq_proc, 2u);
    // Flavor and length show the zeroing, while the two non-null pointers show that the core still
    // set up the areas behind them.
    EXPECT_EQ(seen.rq_cred.oa_flavor, 0);
    EXPECT_EQ(seen.rq_cred.oa_length, 0u);
    EXPECT_NE(seen.rq_cred.oa_base, nullptr);
    EXPECT_NE(seen.rq_clntcred, nullptr);
    slsvc_unreg(inst, 7, 1);
    xprt_unregister(&rec.x);
}

TEST_F(Registry, MultiThreadedDispatchMarksConnectionSocketsBusy) {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
    struct Case {
        const char *device;
        const char *netid;
        bool busy;
    } cases[] = {{"@tcp", nullptr, true},
                 {"@tcp", "udp", true},
                 {"@udp", nullptr, false},
                 {"@udp", "tcp", false}};
    uint32_t vers = 1;
    // The netid is either absent or contradicts the device, so a choice made by netid would fail
    // here.
    for (const Case &c : cases) {
        int fd = slt_open(inst, c.device, 0, nullptr);
        ASSERT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
        Recorder r;
        r.x.xp_ops = &recorder_ops;
        r.x.xp_inst = inst;
        r.x.xp_fd = fd;
        r.x.xp_netid = c.netid != nullptr ? strdup(c.netid) : nullptr;
        ASSERT_TRUE(qx_svc_reg(&r.x, 7, vers, routine_a, nullptr));
        rpc_msg m{};
        m.rm_call.cb_prog = 7;
        // Each round uses its own version, 1 to 4, so a record left by an earlier round cannot
        // serve its call.
        m.rm_call.cb_vers = vers++;
        svc_req q{};
        prog_dispatch(inst, &r.x, &m, &q);
        // Busy marks go by socket number, not by endpoint descriptor, hence the translation.
        int sock = slt_getsock(inst, fd);
        EXPECT_EQ(qx__busy_test(sock), c.busy) << c.device << " " << (c.netid ? c.netid : "-");
        // Cleared before the close, because the next round may be given the same socket number and
        // would then look busy from the start.
        qx__busy_clear(sock);
        slt_close(inst, fd);
        std::free(r.x.xp_netid);
    }
    EXPECT_EQ(calls, 4);
}
