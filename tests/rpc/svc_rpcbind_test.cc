// Servers registered in the host's rpcbind at 127.0.0.1:111, called by this
// runtime's clients: what universal answers for a procedure it does not
// have, and server creation refusing a null service routine before any
// mapping is made. Without that rpcbind the test fails.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host_rpcbind.h"
#include "tli_internal.h"

namespace {

using hostrpcb::int_arg;
using hostrpcb::none;
using hostrpcb::plus_one;
using hostrpcb::stop_proc;

std::vector<std::string> logged;
void capture(int, const char *m, void *) { logged.emplace_back(m); }

SLRPC *serving = nullptr;
void *stop_loop(void *) {
    slsvc_exit(serving);
    return nullptr;
}

class HostRpcbind : public hostrpcb::Fixture {
  protected:
    HostRpcbind() : Fixture(0x31000000u) {}
    void SetUp() override {
        logged.clear();
        Fixture::SetUp();
        if (HasFatalFailure()) return;
        slrpc_set_syslog(srv, capture);
        serving = srv;
    }
    // The port the host's portmapper gives for the program, 0 for none.
    uint16_t port(uint32_t p, uint32_t v, uint32_t protocol) {
        sockaddr_in at = peer::loopback(0);
        return slpmap_getport(cli, &at, p, v, protocol);
    }
    // Starts the run loop (listeners listen from their creation on).
    void start() {
        loop = std::thread([this] { slsvc_run(srv); });
    }
};

class UnknownProcedure : public HostRpcbind, public ::testing::WithParamInterface<int32_t> {};

} // namespace

// A served program without the procedure called is answered PROC_UNAVAIL
// at once, over both transports and in both service modes; the call is
// still logged, and the transport goes on serving.
TEST_P(UnknownProcedure, IsAnsweredProcUnavail) {
    int32_t mode = GetParam();
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
    for (const char *netid : {"tcp", "udp"})
        ASSERT_EQ(slrpc_reg(srv, prog, 1, 1, plus_one, int_arg, int_arg, netid), 0) << netid;
    ASSERT_EQ(slrpc_reg(srv, prog, 1, stop_proc, stop_loop, none, none, "udp"), 0);
    start();
    for (const char *netid : {"tcp", "udp"}) {
        CLIENT *cl = slclnt_create(cli, "127.0.0.1", prog, 1, netid);
        ASSERT_NE(cl, nullptr) << netid << ": " << slclnt_spcreateerror(cli, "");
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(CLNT_CALL(cl, 5, none, nullptr, none, nullptr, tv(3, 0)), RPC_PROCUNAVAIL)
            << netid;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << netid;
        int32_t in = 41, out = 0;
        EXPECT_EQ(CLNT_CALL(cl, 1, int_arg, &in, int_arg, &out, tv(3, 0)), RPC_SUCCESS) << netid;
        EXPECT_EQ(out, 42) << netid;
        CLNT_DESTROY(cl);
    }
    CLIENT *cl = slclnt_create(cli, "127.0.0.1", prog, 1, "udp");
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(CLNT_CALL(cl, stop_proc, none, nullptr, none, nullptr, tv(3, 0)), RPC_SUCCESS);
    CLNT_DESTROY(cl);
    loop.join();
    const std::string line =
        "rpc: rpc_reg: never registered prog " + std::to_string(prog) + " vers 1";
    EXPECT_EQ(logged, (std::vector<std::string>{line, line}));
}

INSTANTIATE_TEST_SUITE_P(Modes, UnknownProcedure,
                         ::testing::Values(RPC_SVC_MTMODE_SINGLE, RPC_SVC_MTMODE_MULTI),
                         [](const ::testing::TestParamInfo<int32_t> &i) {
                             return i.param == RPC_SVC_MTMODE_SINGLE ? "Single" : "Multi";
                         });

// A null service routine would crash the server at the first call, with its
// mapping left behind in rpcbind: every constructor and registration that
// takes a routine refuses it before anything is made or registered.
TEST_F(HostRpcbind, NullServiceRoutineIsRefusedBeforeAnyMapping) {
    const uint32_t p = prog + 1;
    netconfig *udp = slgetnetconfigent(srv, "udp");
    SVCXPRT *x = slsvc_tli_create(srv, RPC_ANYFD, udp, nullptr, 0, 0);
    ASSERT_NE(x, nullptr);
    struct Case {
        const char *name;
        std::function<bool()> refused;
        const char *log; // the line up to the program number, "" for none
    } cases[] = {
        {"slsvc_create", [&] { return slsvc_create(srv, nullptr, p, 1, "udp") == 0; },
         "svc_create: no service routine for prog "},
        {"slsvc_tp_create", [&] { return slsvc_tp_create(srv, nullptr, p, 1, udp) == nullptr; },
         "svc_tp_create: no service routine for prog "},
        {"qx_svc_reg", [&] { return qx_svc_reg(x, p, 1, nullptr, udp) == 0; }, ""},
        {"qx_svc_register", [&] { return qx_svc_register(x, p, 1, nullptr, QX_IPPROTO_UDP) == 0; },
         ""},
    };
    for (const Case &c : cases) {
        logged.clear();
        EXPECT_TRUE(c.refused()) << c.name;
        EXPECT_EQ(port(p, 1, QX_IPPROTO_UDP), 0) << c.name << ": a mapping was made";
        EXPECT_EQ(srv->callouts, nullptr) << c.name;
        EXPECT_EQ(srv->created_xprts, nullptr) << c.name;
        std::vector<std::string> log;
        if (*c.log != '\0') log.push_back(c.log + std::to_string(p) + " vers 1");
        EXPECT_EQ(logged, log) << c.name;
        slrpcb_unset(cli, p, 1, nullptr);
        slpmap_unset(cli, p, 1);
    }
    int open = 0;
    for (int fd = 0; fd < srv->tli->nslots; ++fd)
        open += srv->tli->slots[fd].in_use ? 1 : 0;
    EXPECT_EQ(open, 1) << "only the case's own transport";
    SVC_DESTROY(x);
}
