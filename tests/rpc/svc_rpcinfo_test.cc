// The host's own rpcinfo as an independent client of servers made by
// slsvc_create and by slrpc_reg and registered in the host's rpcbind at
// 127.0.0.1:111. Without that rpcbind the test fails.
#include <spawn.h>
#include <sys/wait.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host_rpcbind.h"
#include "rpcinfo_run.h"

// Lets the rpcinfo program check one server instance from outside, with programs registered in two
// ways over tcp and udp. The test notes the port of each new transport, runs the service loop on a
// second thread, pings the programs and compares the listed mappings with the noted ports. A call
// to stop_proc then ends the loop, and only after the join are the programs unregistered and
// looked up again.
extern char **environ;

namespace {

using hostrpcb::int_arg;
using hostrpcb::none;
using hostrpcb::plus_one;
using hostrpcb::stop_proc;

// Replies before asking the loop to exit, so the caller of stop_proc still gets its answer. Other
// procedures get the same empty reply, including procedure 0, which rpcinfo calls to ping.
void service(svc_req *rq, SVCXPRT *xprt) {
    qx_svc_sendreply(xprt, none, nullptr);
    if (rq->rq_proc == stop_proc) slsvc_exit(xprt->xp_inst);
}

using rpcinfo_run::Output;
const auto rpcinfo_path = rpcinfo_run::path;
const auto rpcinfo = rpcinfo_run::run;

using Mapping = std::tuple<uint32_t, uint32_t, std::string, uint32_t>;

// The (program, version, protocol, port) lines of `rpcinfo -p 127.0.0.1`
// for the programs given.
std::set<Mapping> mappings(uint32_t low, uint32_t high) {
    Output r = rpcinfo({"-p", "127.0.0.1"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::set<Mapping> found;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        uint32_t p = 0, v = 0, port = 0;
        std::string proto;
        // The heading line fails at the first number and is dropped; a service name after the port
        // is not read.
        if (in >> p >> v >> proto >> port && p >= low && p <= high)
            found.emplace(p, v, proto, port);
    }
    return found;
}

uint16_t port_of(const SVCXPRT *x) {
    // Copied out because the buffer need not be aligned for a sockaddr_in. The port is in network
    // order: bytes 0x9c 0x41 give 40001.
    sockaddr_in a{};
    std::memcpy(&a, x->xp_ltaddr.buf, sizeof a);
    return ntohs(a.sin_port);
}

class Rpcinfo : public hostrpcb::Fixture {
  protected:
    Rpcinfo() : Fixture(0x30000000u) {}
    void SetUp() override {
        ASSERT_NE(rpcinfo_path(), nullptr) << "rpcinfo is not installed";
        Fixture::SetUp();
    }
};

} // namespace

TEST_F(Rpcinfo, AnswersServersOfBothKindsUntilTheyAreUnregistered) {
    const uint32_t made = prog, reg = prog + 1;
    std::set<Mapping> expected;
    for (const char *netid : {"tcp", "udp"}) {
        ASSERT_EQ(slsvc_create(srv, service, made, 1, netid), 1) << netid;
        // The head of the list is taken as the transport just made, so the port must be read
        // before the next round adds another; the same goes for reg_progs below.
        expected.emplace(made, 1, netid, port_of(srv->created_xprts->xprt));
        ASSERT_EQ(slrpc_reg(srv, reg, 1, 1, plus_one, int_arg, int_arg, netid), 0) << netid;
        expected.emplace(reg, 1, netid, port_of(srv->reg_progs->p_transp));
    }
    loop = std::thread([this] { slsvc_run(srv); });

    for (uint32_t p : {made, reg}) {
        for (const char *flag : {"-t", "-u"}) {
            Output r = rpcinfo({flag, "127.0.0.1", std::to_string(p), "1"});
            EXPECT_EQ(r.status, 0) << flag << " " << p << ": " << r.out;
            EXPECT_NE(r.out.find("program " + std::to_string(p) + " version 1 ready and waiting"),
                      std::string::npos)
                << flag << " " << p << ": " << r.out;
        }
    }
    // Equality of the whole sets also rules out extra mappings: two programs on two transports
    // make exactly four.
    EXPECT_EQ(mappings(made, reg), expected);

    // A call through the rpcbind mapping with this runtime's client.
    CLIENT *cl = slclnt_create(cli, "127.0.0.1", reg, 1, "udp");
    ASSERT_NE(cl, nullptr) << slclnt_spcreateerror(cli, "");
    int32_t in = 1, out = 0;
    EXPECT_EQ(CLNT_CALL(cl, 1, int_arg, &in, int_arg, &out, tv(5, 0)), RPC_SUCCESS);
    EXPECT_EQ(out, 2);
    CLNT_DESTROY(cl);
    cl = slclnt_create(cli, "127.0.0.1", made, 1, "udp");
    ASSERT_NE(cl, nullptr) << slclnt_spcreateerror(cli, "");
    // Sent to the program served by service, the routine here that handles stop_proc; without it
    // the join below would not return.
    EXPECT_EQ(CLNT_CALL(cl, stop_proc, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
    CLNT_DESTROY(cl);
    loop.join();

    slsvc_unreg(srv, made, 1);
    slsvc_unreg(srv, reg, 1);
    EXPECT_TRUE(mappings(made, reg).empty());
    Output gone = rpcinfo({"-u", "127.0.0.1", std::to_string(made), "1"});
    EXPECT_NE(gone.status, 0) << gone.out;
}
