// What both clients make of the replies a hostile server sends: replies to
// other calls, error replies and replies whose verifier or results are bad
// leave no memory behind, end the call with the status the reply gives, and
// only a refusal of the credentials asks for a refreshed credential. One
// table, run over TCP and over UDP.
#include <malloc.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "netns.h"
#include "peer.h"

namespace {

constexpr uint32_t prog = 0x20000123;
constexpr uint32_t vers = 1;
constexpr uint32_t other_id = 0x80000000u; // xor'ed into an id: some other call's

// A verifier of flavor 1 with a body of n bytes (padded to whole units).
Bytes verifier(uint32_t n, unsigned char fill = 0xAB) {
    return units({1, n}) + Bytes((n + 3) & ~3u, fill);
}

// An accepted reply: the verifier, the accept status, what follows it.
Bytes accepted(uint32_t xid, const Bytes &verf, uint32_t stat, const Bytes &tail = {}) {
    return units({xid, 1, 0}) + verf + units({stat}) + tail;
}

using Script = std::function<std::vector<Bytes>(uint32_t xid)>;

// A server that answers every call with the messages of its script: over
// TCP each message is one record, over UDP one datagram.
class Server {
  public:
    Server(bool tcp, Script script) : script_(std::move(script)) {
        if (tcp) {
            tcp_ = std::make_unique<peer::Tcp>([this](int s) {
                for (Bytes call; !(call = peer::read_record(s)).empty();) {
                    ++calls;
                    // All of a call's records in one write: no wait for
                    // the acknowledgement of each.
                    Bytes out;
                    for (const Bytes &m : script_(peer::word(call, 0)))
                        out = out + units({0x80000000u | static_cast<uint32_t>(m.size())}) + m;
                    send(s, out.data(), out.size(), MSG_NOSIGNAL);
                }
            });
        } else {
            udp_ = std::make_unique<peer::Udp>([this](int s) {
                while (!stop_) {
                    peer::Datagram d = peer::receive(s, 50);
                    if (d.data.empty()) continue;
                    ++calls;
                    for (const Bytes &m : script_(peer::word(d.data, 0)))
                        peer::reply_to(s, d, m);
                }
            });
        }
    }
    ~Server() { stop_ = true; }
    netbuf address() { return tcp_ ? tcp_->address() : udp_->address(); }
    std::atomic<int> calls{0};

  private:
    Script script_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<peer::Tcp> tcp_;
    std::unique_ptr<peer::Udp> udp_;
};

// A null credential that can always be refreshed, counting the refreshes.
int refreshes = 0;
bool_t count_refresh(AUTH *, void *) {
    ++refreshes;
    return 1;
}
bool_t marshal_null(AUTH *, XDR *xdrs) {
    static char none[16] = {}; // null credential and verifier
    return XDR_PUTBYTES(xdrs, none, sizeof none);
}

// Heap in use, where the C library allocator can tell it.
size_t heap_in_use() {
#ifdef QX_TEST_LEAK_CHECK
    return 0; // the leak checker below looks instead
#else
    return mallinfo2().uordblks;
#endif
}

class ReplyTest : public peer::ClientTest, public ::testing::WithParamInterface<bool> {
  protected:
    bool tcp() const { return GetParam(); }
    CLIENT *make(Server &s) {
        if (tcp()) return open_client(slclnt_vc_create, "@tcp", s.address(), prog, vers);
        return open_client(slclnt_dg_create, "@udp", s.address(), prog, vers);
    }
    // Gives the client a credential that refreshes.
    void refreshing_credential() {
        auth_ = *cl->cl_auth;
        ops_ = *auth_.ah_ops;
        ops_.ah_refresh = count_refresh;
        ops_.ah_marshal = marshal_null;
        auth_.ah_ops = &ops_;
        cl->cl_auth = &auth_;
        refreshes = 0;
    }
    AUTH auth_{};
    auth_ops ops_{};
};

} // namespace

TEST_P(ReplyTest, HostileRepliesLeaveNothingBehind) {
    struct Case {
        const char *name;
        Script script;
        clnt_stat tcp_status, udp_status;
        int calls; // requests the server sees per call
    };
    const Bytes big = verifier(400);
    const Case cases[] = {
        {"replies to other calls first",
         [&](uint32_t xid) {
             std::vector<Bytes> m(20, accepted(xid ^ other_id, big, SUCCESS, units({1})));
             m.push_back(accepted(xid, big, SUCCESS, units({5})));
             return m;
         },
         RPC_SUCCESS, RPC_SUCCESS, 1},
        {"program unavailable",
         [&](uint32_t xid) { return std::vector<Bytes>{accepted(xid, big, PROG_UNAVAIL)}; },
         RPC_PROGUNAVAIL, RPC_PROGUNAVAIL, 1},
        {"program mismatch",
         [&](uint32_t xid) {
             return std::vector<Bytes>{accepted(xid, big, PROG_MISMATCH, units({3, 4}))};
         },
         RPC_PROGVERSMISMATCH, RPC_PROGVERSMISMATCH, 1},
        {"procedure unavailable",
         [&](uint32_t xid) { return std::vector<Bytes>{accepted(xid, big, PROC_UNAVAIL)}; },
         RPC_PROCUNAVAIL, RPC_PROCUNAVAIL, 1},
        {"garbage arguments",
         [&](uint32_t xid) { return std::vector<Bytes>{accepted(xid, big, GARBAGE_ARGS)}; },
         RPC_CANTDECODEARGS, RPC_CANTDECODEARGS, 1},
        {"system error",
         [&](uint32_t xid) { return std::vector<Bytes>{accepted(xid, big, SYSTEM_ERR)}; },
         RPC_SYSTEMERROR, RPC_SYSTEMERROR, 1},
        {"unknown accept status",
         [&](uint32_t xid) { return std::vector<Bytes>{accepted(xid, big, 9)}; }, RPC_FAILED,
         RPC_FAILED, 1},
        {"results cut short",
         [&](uint32_t xid) { return std::vector<Bytes>{accepted(xid, big, SUCCESS)}; },
         RPC_CANTDECODERES, RPC_CANTDECODERES, 1},
        {"credentials refused",
         [&](uint32_t xid) {
             return std::vector<Bytes>{units({xid, 1, 1, 1, AUTH_REJECTEDCRED})};
         },
         RPC_AUTHERROR, RPC_AUTHERROR, 3},
        // Over a connection an undecodable record is passed over; a datagram
        // with the call's id that does not decode ends the call.
        {"verifier body cut short",
         [&](uint32_t xid) {
             Bytes cut = accepted(xid, big, SUCCESS, units({1}));
             cut.resize(12 + 8 + 100);
             return std::vector<Bytes>{cut, accepted(xid, big, SUCCESS, units({5}))};
         },
         RPC_SUCCESS, RPC_CANTDECODERES, 1},
        {"verifier longer than allowed",
         [&](uint32_t xid) {
             return std::vector<Bytes>{accepted(xid, verifier(404), SUCCESS, units({1})),
                                       accepted(xid, big, SUCCESS, units({5}))};
         },
         RPC_SUCCESS, RPC_CANTDECODERES, 1},
    };
    constexpr int rounds = 400;
    for (const Case &c : cases) {
        Server s(tcp(), c.script);
        ASSERT_NE(make(s), nullptr) << c.name;
        refreshing_credential();
        const clnt_stat want = tcp() ? c.tcp_status : c.udp_status;
        int32_t result = 0;
        // The first call makes what the client keeps (its poll array).
        EXPECT_EQ(call_int(1, &result), want) << c.name;
        if (want == RPC_SUCCESS) {
            EXPECT_EQ(result, 5) << c.name;
        }
        EXPECT_EQ(s.calls, c.calls) << c.name;
        EXPECT_EQ(refreshes, c.calls - 1) << c.name << ": refreshed after this reply";
        size_t before = heap_in_use();
        for (int i = 1; i < rounds; ++i)
            ASSERT_EQ(call_int(1, &result), want) << c.name << ", call " << i;
        size_t after = heap_in_use();
        // Each lost verifier would be 400 bytes: 160 KB over the rounds.
        EXPECT_LT(after, before + 48 * 1024) << c.name << ": " << after - before << " bytes more";
        CLNT_DESTROY(cl);
        cl = nullptr;
    }
#ifdef QX_TEST_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// A credential that refuses the reply's verifier makes a successful reply an
// authentication error, with or without a verifier body; the verifier it
// is shown is the reply's.
opaque_auth shown{};
bool_t refuse_verifier(AUTH *, opaque_auth *verf) {
    shown = *verf;
    return 0;
}

TEST_P(ReplyTest, RefusedVerifierIsAnAuthenticationError) {
    for (uint32_t body : {0u, 8u}) {
        Server s(tcp(), [&](uint32_t xid) {
            Bytes verf = body == 0 ? units({0, 0}) : verifier(body);
            return std::vector<Bytes>{accepted(xid, verf, SUCCESS, units({5}))};
        });
        ASSERT_NE(make(s), nullptr);
        refreshing_credential();
        ops_.ah_validate = refuse_verifier;
        shown = {-1, nullptr, 99};
        int32_t result = 0;
        EXPECT_EQ(call_int(1, &result), RPC_AUTHERROR) << body;
        EXPECT_EQ(error().re_why, AUTH_INVALIDRESP) << body;
        EXPECT_EQ(result, 0) << body << ": the results are not decoded";
        EXPECT_EQ(shown.oa_flavor, body == 0 ? AUTH_NONE : 1) << body;
        EXPECT_EQ(shown.oa_length, body) << body;
        EXPECT_EQ(refreshes, 0) << body << ": a refused verifier is not refreshed";
        CLNT_DESTROY(cl);
        cl = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, ReplyTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "tcp" : "udp");
                         });
