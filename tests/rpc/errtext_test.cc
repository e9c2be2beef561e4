// Error texts: fixed texts of statuses, composed messages for a client's
// last error and for a failed creation, and printing through the hook.
#include <cerrno>
#include <cstring>

#include "select_fixture.h"

namespace {

// A client whose geterr operation reports a stored error.
struct FakeClient {
    static void geterr(CLIENT *cl, rpc_err *errp) {
        *errp = static_cast<FakeClient *>(cl->cl_private)->error;
    }
    clnt_ops ops{};
    CLIENT client{};
    rpc_err error{};
    FakeClient() {
        ops.cl_geterr = geterr;
        client.cl_ops = &ops;
        client.cl_private = this;
    }
};

rpc_err make_err(clnt_stat status, int32_t a, int32_t b) {
    rpc_err e{};
    e.re_status = status;
    e.re_lb.s1 = a;
    e.re_lb.s2 = b;
    return e;
}

// Collects what the print hook receives.
struct Printed {
    std::vector<std::string> calls;
    static void hook(const char *text, void *ctx) {
        static_cast<Printed *>(ctx)->calls.emplace_back(text);
    }
};

} // namespace

TEST(ErrText, StatusTexts) {
    const char *const texts[] = {
        "RPC: Success",
        "RPC: Can't encode arguments",
        "RPC: Can't decode result",
        "RPC: Unable to send",
        "RPC: Unable to receive",
        "RPC: Timed out",
        "RPC: Incompatible versions of RPC",
        "RPC: Authentication error",
        "RPC: Program unavailable",
        "RPC: Program/version mismatch",
        "RPC: Procedure unavailable",
        "RPC: Server can't decode arguments",
        "RPC: Remote system error",
        "RPC: Unknown host",
        "RPC: Rpcbind failure",
        "RPC: Program not registered",
        "RPC: Failed (unspecified error)",
        "RPC: Unknown protocol",
        "RPC: (unknown error code)",
        "RPC: Remote server address unknown",
        "RPC: Miscellaneous tli error",
        "RPC: Broadcast not supported",
        "RPC: Name to address translation failed",
    };
    for (int32_t v = 0; v < 23; ++v)
        EXPECT_STREQ(slclnt_sperrno(nullptr, clnt_stat(v)), texts[v]) << v;
    for (int32_t v : {23, 40, -1, INT32_MIN, INT32_MAX})
        EXPECT_STREQ(slclnt_sperrno(nullptr, clnt_stat(v)), "RPC: (unknown error code)") << v;
}

TEST(ErrText, AuthenticationTexts) {
    const char *const texts[] = {
        "Authentication OK",
        "Invalid client credential",
        "Server rejected credential",
        "Invalid client verifier",
        "Server rejected verifier",
        "Client credential too weak",
        "Invalid server verifier",
        "Failed (unspecified error)",
        "Kerberos generic error",
        "Time of credential expired",
        "Something wrong with kerberos ticket file",
        "Could not decode authenticator",
        "Incorrect network address in kerberos ticket",
    };
    for (int32_t v = 0; v < 13; ++v)
        EXPECT_STREQ(auth_errmsg(v), texts[v]) << v;
    for (int32_t v : {13, 99, -1})
        EXPECT_STREQ(auth_errmsg(v), "Unknown authentication error");
}

TEST(ErrText, ClientErrors) {
    struct Case {
        rpc_err error;
        std::string expected; // after "call: "
    };
    const std::string reset = strerror(ECONNRESET);
    const std::string refused = strerror(ECONNREFUSED);
    for (const Case &c : {
             Case{make_err(RPC_TIMEDOUT, 0, 0), "RPC: Timed out"},
             Case{make_err(RPC_SUCCESS, 1, 2), "RPC: Success"},
             Case{make_err(RPC_SYSTEMERROR, 5, 6), "RPC: Remote system error"},
             Case{make_err(RPC_PROGVERSMISMATCH, 2, 3),
                  "RPC: Program/version mismatch; low version = 2, high version = 3"},
             Case{make_err(RPC_VERSMISMATCH, -1, 0),
                  "RPC: Incompatible versions of RPC; low version = 4294967295, high version = 0"},
             Case{make_err(RPC_AUTHERROR, 1, 0),
                  "RPC: Authentication error; why = Invalid client credential"},
             Case{make_err(RPC_AUTHERROR, 99, 0),
                  "RPC: Authentication error; why = Unknown authentication error"},
             Case{make_err(RPC_CANTRECV, 0, 0), "RPC: Unable to receive"},
             Case{make_err(RPC_CANTRECV, ECONNRESET, 0),
                  "RPC: Unable to receive; errno = " + reset},
             Case{make_err(RPC_CANTRECV, 0, TBUFOVFLW), "RPC: Unable to receive; Buffer overflow"},
             Case{make_err(RPC_CANTSEND, ECONNRESET, TSYSERR),
                  "RPC: Unable to send; errno = " + reset + "; System error"},
             Case{make_err(RPC_CANTSEND, 0, 12), "RPC: Unable to send; TLI Error 12"},
             Case{make_err(RPC_CANTSEND, 0, -3), "RPC: Unable to send; TLI Error -3"},
             Case{make_err(RPC_CANTSEND, 5000, 0),
                  "RPC: Unable to send; errno = Unknown error 5000"},
             Case{make_err(RPC_TLIERROR, 0, 0),
                  "RPC: Miscellaneous tli error; Operation succeeded"},
             Case{make_err(RPC_TLIERROR, ECONNREFUSED, TLOOK),
                  "RPC: Miscellaneous tli error; Asynchronous event occurred; " + refused},
             Case{make_err(RPC_TLIERROR, 0, 99), "RPC: Miscellaneous tli error; TLI Error 99"},
             Case{make_err(RPC_N2AXLATEFAILURE, 0, 0),
                  "RPC: Name to address translation failed; No such hostname"},
             Case{make_err(RPC_FAILED, 0, 9), "RPC: Failed (unspecified error)"},
             Case{make_err(clnt_stat(18), 7, 8), "RPC: (unknown error code); s1 = 7, s2 = 8"},
             Case{make_err(clnt_stat(40), -1, 2),
                  "RPC: (unknown error code); s1 = 4294967295, s2 = 2"},
         }) {
        Instance i;
        i.inst->nderror = ND_NOHOST;
        FakeClient fc;
        fc.error = c.error;
        const char *text = slclnt_sperror(i.inst, &fc.client, "call");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text, "call: " + c.expected) << int(c.error.re_status);
        EXPECT_EQ(text, i.inst->errbuf) << "composed in the instance's buffer";
    }
}

TEST(ErrText, CreationErrors) {
    struct Case {
        clnt_stat status;
        rpc_err error;
        int32_t nderror;
        std::string expected; // after "svc: "
    };
    for (const Case &c : {
             Case{RPC_UNKNOWNPROTO, {}, 0, "RPC: Unknown protocol"},
             Case{RPC_SUCCESS, {}, 0, "RPC: Success"},
             Case{RPC_TLIERROR, make_err(RPC_SUCCESS, 111, 0), 0,
                  "RPC: Miscellaneous tli error - TLI Error 0 (Connection refused)"},
             Case{RPC_TLIERROR, make_err(RPC_SUCCESS, 113, 0), 0,
                  "RPC: Miscellaneous tli error - TLI Error 0 (Socket error - 113)"},
             Case{RPC_TLIERROR, make_err(RPC_SUCCESS, 1, TBADF), 0,
                  "RPC: Miscellaneous tli error - Bad file descriptor (Socket error - 1)"},
             Case{RPC_TLIERROR, make_err(RPC_SUCCESS, 124, 11), 0,
                  "RPC: Miscellaneous tli error - Buffer overflow (Socket error - 124)"},
             Case{RPC_TLIERROR, make_err(RPC_SUCCESS, 0, 12), 0,
                  std::string("RPC: Miscellaneous tli error - TLI Error 12 (") + strerror(0) + ")"},
             Case{RPC_TLIERROR, make_err(RPC_SUCCESS, 125, -1), 0,
                  std::string("RPC: Miscellaneous tli error - TLI Error -1 (") + strerror(125) +
                      ")"},
             Case{RPC_TLIERROR, make_err(RPC_SUCCESS, 5000, 8), 0,
                  "RPC: Miscellaneous tli error - System error (Error 5000)"},
             Case{RPC_TLIERROR, make_err(RPC_SUCCESS, -4, 8), 0,
                  "RPC: Miscellaneous tli error - System error (Error -4)"},
             Case{RPC_SYSTEMERROR, make_err(RPC_SUCCESS, ENOMEM, 0), 0,
                  std::string("RPC: Remote system error - ") + strerror(ENOMEM)},
             Case{RPC_SYSTEMERROR, make_err(RPC_SUCCESS, 5000, 0), 0,
                  "RPC: Remote system error - Error 5000"},
             Case{RPC_AUTHERROR, make_err(RPC_SUCCESS, 5, 0), 0,
                  "RPC: Authentication error - Client credential too weak"},
             Case{RPC_RPCBFAILURE, make_err(RPC_TIMEDOUT, 0, 0), 0,
                  "RPC: Rpcbind failure - RPC: Timed out"},
             Case{RPC_N2AXLATEFAILURE,
                  {},
                  ND_NOHOST,
                  "RPC: Name to address translation failed - No such hostname"},
             Case{RPC_N2AXLATEFAILURE,
                  {},
                  0,
                  "RPC: Name to address translation failed - Unknown error"},
             Case{RPC_PROGNOTREGISTERED, make_err(RPC_PROGUNAVAIL, 1, 2), 0,
                  "RPC: Program not registered"},
         }) {
        Instance i;
        i.inst->createerr.cf_stat = c.status;
        i.inst->createerr.cf_error = c.error;
        i.inst->nderror = c.nderror;
        const char *text = slclnt_spcreateerror(i.inst, "svc");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text, "svc: " + c.expected) << int(c.status);
    }
}

TEST(ErrText, TextsAreCutAt511Characters) {
    Instance i;
    FakeClient fc;
    fc.error = make_err(RPC_PROGVERSMISMATCH, 2, 3);
    i.inst->createerr.cf_stat = RPC_RPCBFAILURE;
    i.inst->createerr.cf_error.re_status = RPC_TIMEDOUT;
    for (size_t len : {600u, 511u, 510u, 509u, 490u}) {
        std::string prefix(len, 'p');
        std::string full_client = prefix + ": RPC: Program/version mismatch; low version = 2, "
                                           "high version = 3";
        std::string full_create = prefix + ": RPC: Rpcbind failure - RPC: Timed out";
        EXPECT_EQ(slclnt_sperror(i.inst, &fc.client, prefix.c_str()), full_client.substr(0, 511));
        EXPECT_EQ(slclnt_spcreateerror(i.inst, prefix.c_str()), full_create.substr(0, 511));
    }
}

TEST(ErrText, BufferIsMadeOnceAndReused) {
    Instance i;
    EXPECT_EQ(i.inst->errbuf, nullptr);
    char *buf = __buf(i.inst);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(__buf(i.inst), buf);
    i.inst->createerr.cf_stat = RPC_UNKNOWNHOST;
    char *first = slclnt_spcreateerror(i.inst, "a");
    EXPECT_EQ(first, buf);
    i.inst->createerr.cf_stat = RPC_TIMEDOUT;
    EXPECT_EQ(slclnt_spcreateerror(i.inst, nullptr), buf);
    EXPECT_STREQ(first, ": RPC: Timed out") << "a null prefix counts as empty";
}

TEST(ErrText, NoBufferNoText) {
    Instance i;
    Printed p;
    i.inst->print = Printed::hook;
    i.inst->out_ctx = &p;
    FakeClient fc;
    qx__alloc_limit(0);
    EXPECT_EQ(__buf(i.inst), nullptr);
    EXPECT_EQ(slclnt_spcreateerror(i.inst, "x"), nullptr);
    EXPECT_EQ(slclnt_sperror(i.inst, &fc.client, "x"), nullptr);
    slclnt_pcreateerror(i.inst, "x");
    slclnt_perror(i.inst, &fc.client, "x");
    qx__alloc_limit(-1);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(__buf(nullptr), nullptr);
    EXPECT_EQ(slclnt_spcreateerror(nullptr, "x"), nullptr);
    EXPECT_EQ(slclnt_sperror(i.inst, nullptr, "x"), nullptr);
    slclnt_perror(i.inst, nullptr, "x");
    EXPECT_TRUE(p.calls.empty());
}

TEST(ErrText, PrintersWriteTheTextThenANewline) {
    Instance i;
    // Without a hook nothing happens (and no buffer is made).
    slclnt_perrno(i.inst, RPC_TIMEDOUT);
    slclnt_pcreateerror(i.inst, "x");
    EXPECT_EQ(i.inst->errbuf, nullptr);
    slclnt_perrno(nullptr, RPC_TIMEDOUT);

    Printed p;
    i.inst->print = Printed::hook;
    i.inst->out_ctx = &p;
    slclnt_perrno(i.inst, RPC_TIMEDOUT);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"RPC: Timed out", "\n"}));

    p.calls.clear();
    i.inst->createerr.cf_stat = RPC_UNKNOWNPROTO;
    slclnt_pcreateerror(i.inst, "svc");
    EXPECT_EQ(p.calls, (std::vector<std::string>{"svc: RPC: Unknown protocol", "\n"}));

    p.calls.clear();
    FakeClient fc;
    fc.error = make_err(RPC_CANTRECV, ECONNRESET, 0);
    slclnt_perror(i.inst, &fc.client, "call");
    EXPECT_EQ(
        p.calls,
        (std::vector<std::string>{
            std::string("call: RPC: Unable to receive; errno = ") + strerror(ECONNRESET), "\n"}));
}
