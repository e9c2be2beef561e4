// Client creation: on endpoints, by transport type with version
// negotiation, the one-shot call and its cache, the socket-address clients,
// reserved ports, and the checks of bad input. Tests that need a portmapper
// at 127.0.0.1:111 or fixed ports run in private namespaces.
#include <string>

#include "netns.h"
#include "qx_alloc.h"
#include "rpc_call_internal.h"
#include "rpcb_peer.h"

namespace {

using rpcbpeer::Answer;
using rpcbpeer::Call;
using rpcbpeer::Service;

constexpr uint32_t prog = 0x20005502;

bool_t int_arg(XDR *x, void *obj) { return qx_xdr_int(x, static_cast<int32_t *>(obj)); }

// A test server: procedure 1 answers its argument plus one, procedure 2
// is unavailable; versions outside low..high are refused with that range.
rpcbpeer::Script server(uint32_t low, uint32_t high) {
    return [low, high](const Call &c) -> Answer {
        if (c.vers < low || c.vers > high) return rpcbpeer::prog_mismatch(c.xid, low, high);
        if (c.proc == 2) return rpcbpeer::accepted(c.xid, 3);
        if (c.proc == 1) return peer::success(c.xid, units({c.arg(0) + 1}));
        return peer::success(c.xid);
    };
}

// A portmapper that knows one port for every program.
rpcbpeer::Script portmapper(uint16_t port) {
    return [port](const Call &c) -> Answer { return rpcbpeer::port_answer(c, port); };
}

// No supplementary groups (slrpc_set_user copies from a real array).
const int32_t no_groups[1] = {0};

struct Env {
    Env() {
        rpcbpeer::short_timeouts();
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    }
    ~Env() { slrpc_quit(inst); }
    rpc_createerr &ce() { return *slrpc_createerr(inst); }
    SLRPC *inst;
};

class ClntCreate : public ::testing::Test {
  protected:
    void SetUp() override {
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
    }
    void TearDown() override { slrpc_quit(inst); }
    rpc_createerr &ce() { return *slrpc_createerr(inst); }
    SLRPC *inst = nullptr;
};

uint16_t bound_port(SLRPC *inst, int fd, uint32_t *host = nullptr) {
    sockaddr_in sin{};
    netbuf nb = {sizeof sin, 0, reinterpret_cast<char *>(&sin)};
    if (slt_getname(inst, fd, &nb) != 0) return 0;
    if (host != nullptr) *host = ntohl(sin.sin_addr.s_addr);
    return ntohs(sin.sin_port);
}

} // namespace

TEST_F(ClntCreate, OnAnEndpointOfItsOwnOrOfTheCallers) {
    Service srv(server(1, 9));
    ASSERT_TRUE(srv.ok());
    sockaddr_in sin = peer::loopback(srv.port);
    netbuf addr = {sizeof sin, sizeof sin, reinterpret_cast<char *>(&sin)};
    for (const char *netid : {"udp", "tcp"}) {
        CLIENT *cl =
            slclnt_tli_create(inst, -1, slgetnetconfigent(inst, netid), &addr, prog, 1, 0, 0);
        ASSERT_NE(cl, nullptr) << netid;
        EXPECT_STREQ(cl->cl_netid, netid);
        EXPECT_STREQ(cl->cl_tp, netid[0] == 'u' ? "@udp" : "@tcp");
        int32_t in = 5, out = 0;
        EXPECT_EQ(CLNT_CALL(cl, 1, int_arg, &in, int_arg, &out, tv(5, 0)), RPC_SUCCESS) << netid;
        EXPECT_EQ(out, 6);
        int fd = -1;
        ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_FD, &fd));
        CLNT_DESTROY(cl);
        EXPECT_EQ(slt_getstate(inst, fd), -1) << netid << ": its own endpoint closes with it";
    }
    int fd = slt_open(inst, "@udp", 0, nullptr);
    CLIENT *cl = slclnt_tli_create(inst, fd, nullptr, &addr, prog, 1, 0, 0);
    ASSERT_NE(cl, nullptr);
    EXPECT_STREQ(cl->cl_netid, "");
    EXPECT_STREQ(cl->cl_tp, "");
    EXPECT_EQ(slt_getstate(inst, fd), T_IDLE) << "an unbound endpoint is bound";
    CLNT_DESTROY(cl);
    EXPECT_EQ(slt_getstate(inst, fd), T_IDLE) << "the caller's endpoint stays open";
    slt_close(inst, fd);
}

TEST_F(ClntCreate, EndpointFailuresAreTliErrors) {
    EXPECT_EQ(slclnt_tli_create(inst, -1, nullptr, nullptr, prog, 1, 0, 0), nullptr);
    EXPECT_EQ(ce().cf_stat, RPC_UNKNOWNPROTO);
    EXPECT_EQ(slclnt_tli_create(inst, 40, nullptr, nullptr, prog, 1, 0, 0), nullptr);
    EXPECT_EQ(ce().cf_stat, RPC_TLIERROR);
    EXPECT_EQ(ce().cf_error.re_terrno, TBADF);
    // Nobody listens: the connection is refused, the caller's endpoint stays.
    sockaddr_in sin = peer::loopback(1);
    netbuf addr = {sizeof sin, sizeof sin, reinterpret_cast<char *>(&sin)};
    int fd = slt_open(inst, "@tcp", 0, nullptr);
    EXPECT_EQ(slclnt_tli_create(inst, fd, nullptr, &addr, prog, 1, 0, 0), nullptr);
    EXPECT_EQ(ce().cf_stat, RPC_TLIERROR);
    EXPECT_EQ(ce().cf_error.re_errno, ECONNREFUSED);
    EXPECT_NE(slt_getstate(inst, fd), -1);
    slt_close(inst, fd);
    // Its own endpoint goes again: the next one gets the same slot.
    EXPECT_EQ(slclnt_tli_create(inst, -1, slgetnetconfigent(inst, "tcp"), &addr, prog, 1, 0, 0),
              nullptr);
    EXPECT_EQ(slt_open(inst, "@tcp", 0, nullptr), fd);
}

TEST_F(ClntCreate, BadInputGetsTheStatusNamed) {
    struct Case {
        const char *name;
        std::function<bool(SLRPC *)> call; // true when the call failed
        clnt_stat status;
    } cases[] = {
        {"unknown transport type",
         [](SLRPC *i) { return slclnt_create(i, "localhost", prog, 1, "bogus") == nullptr; },
         RPC_UNKNOWNPROTO},
        {"version range with an unknown type",
         [](SLRPC *i) {
             uint32_t v = 0;
             return slclnt_create_vers(i, "localhost", prog, &v, 1, 2, "sctp") == nullptr;
         },
         RPC_UNKNOWNPROTO},
        {"no entry",
         [](SLRPC *i) { return slclnt_tp_create(i, "localhost", prog, 1, nullptr) == nullptr; },
         RPC_UNKNOWNPROTO},
        {"lookup without entry",
         [](SLRPC *i) {
             return __rpcb_findaddr(i, prog, 1, nullptr, "localhost", nullptr) == nullptr;
         },
         RPC_UNKNOWNPROTO},
        {"registration without entry",
         [](SLRPC *i) {
             netbuf nb{};
             return !slrpcb_set(i, prog, 1, nullptr, &nb);
         },
         RPC_UNKNOWNPROTO},
        {"registration without address",
         [](SLRPC *i) { return !slrpcb_set(i, prog, 1, slgetnetconfigent(i, "udp"), nullptr); },
         RPC_UNKNOWNADDR},
        {"translation without entry",
         [](SLRPC *i) {
             netbuf nb{};
             return slrpcb_taddr2uaddr(i, nullptr, &nb) == nullptr;
         },
         RPC_UNKNOWNPROTO},
        {"translation without address",
         [](SLRPC *i) {
             return slrpcb_taddr2uaddr(i, slgetnetconfigent(i, "udp"), nullptr) == nullptr;
         },
         RPC_UNKNOWNADDR},
        {"back-translation without entry",
         [](SLRPC *i) { return slrpcb_uaddr2taddr(i, nullptr, "1.2.3.4.0.1") == nullptr; },
         RPC_UNKNOWNPROTO},
        {"back-translation without text",
         [](SLRPC *i) {
             return slrpcb_uaddr2taddr(i, slgetnetconfigent(i, "udp"), nullptr) == nullptr;
         },
         RPC_UNKNOWNADDR},
        {"port query without address",
         [](SLRPC *i) { return slpmap_getport(i, nullptr, prog, 1, 17) == 0; }, RPC_UNKNOWNADDR},
        {"socket-address client without address",
         [](SLRPC *i) { return slclnttcp_create(i, nullptr, prog, 1, nullptr, 0, 0) == nullptr; },
         RPC_UNKNOWNADDR},
    };
    for (const Case &c : cases) {
        ce().cf_stat = RPC_SUCCESS;
        EXPECT_TRUE(c.call(inst)) << c.name;
        EXPECT_EQ(ce().cf_stat, c.status) << c.name;
    }
    EXPECT_FALSE(slpmap_set(inst, prog, 1, 1, 1000)) << "only protocols 6 and 17";
    time_t t = 0;
    EXPECT_TRUE(slrpcb_gettime(inst, "", &t));
    EXPECT_LE(std::labs(long(t - time(nullptr))), 1L);
    EXPECT_TRUE(slrpcb_gettime(inst, nullptr, &t));
}

TEST_F(ClntCreate, BroadcastAdapterHandsResultsToTheHook) {
    static char *seen_results;
    static void *seen_addr;
    char results[4], addr[16];
    netbuf nb = {16, 16, addr};
    slrpc_bcast_context ctx = {inst};
    EXPECT_FALSE(slrpc_wrap_bcast(results, &nb, &ctx)) << "no hook";
    inst->bcast_result = [](char *r, void *a) {
        seen_results = r;
        seen_addr = a;
        return 1;
    };
    EXPECT_TRUE(slrpc_wrap_bcast(results, &nb, &ctx));
    EXPECT_EQ(seen_results, results);
    EXPECT_EQ(seen_addr, addr);
    EXPECT_FALSE(slrpc_wrap_bcast(results, &nb, nullptr));
}

NETNS_TEST(ClntCreateNs, VersionNegotiation) {
    struct Case {
        uint32_t low, high; // the server's versions
        clnt_stat status;
        uint32_t chosen;
        const char *server_trace;
    } cases[] = {
        {2, 3, RPC_SUCCESS, 3, "udp 5.0 udp 3.0"},
        {6, 7, RPC_PROGVERSMISMATCH, 0, "udp 5.0"},
        {1, 9, RPC_SUCCESS, 5, "udp 5.0"},
    };
    for (const Case &c : cases) {
        Env env;
        Service srv(server(c.low, c.high));
        Service pm(portmapper(srv.port), PMAPPORT);
        ASSERT_TRUE(srv.ok() && pm.ok());
        uint32_t chosen = 0;
        CLIENT *cl = slclnt_create_vers(env.inst, "localhost", prog, &chosen, 1, 5, "udp");
        EXPECT_EQ(rpcbpeer::trace(srv.calls()), c.server_trace) << c.low;
        if (c.status == RPC_SUCCESS) {
            ASSERT_NE(cl, nullptr) << c.low;
            EXPECT_EQ(chosen, c.chosen);
            uint32_t v = 0;
            CLNT_CONTROL(cl, CLGET_VERS, &v);
            EXPECT_EQ(v, c.chosen);
            CLNT_DESTROY(cl);
        } else {
            EXPECT_EQ(cl, nullptr);
            EXPECT_EQ(env.ce().cf_stat, c.status);
            EXPECT_EQ(env.ce().cf_error.re_vers.low, c.low);
            EXPECT_EQ(env.ce().cf_error.re_vers.high, c.high);
        }
    }
}

NETNS_TEST(ClntCreateNs, CreateByHostOverEachTransport) {
    Env env;
    Service srv(server(1, 9));
    Service pm(portmapper(srv.port), PMAPPORT);
    ASSERT_TRUE(srv.ok() && pm.ok());
    for (const char *nettype : {"udp", "tcp", "netpath", "circuit_v", "datagram_v"}) {
        CLIENT *cl = slclnt_create(env.inst, "localhost", prog, 2, nettype);
        ASSERT_NE(cl, nullptr) << nettype;
        int32_t in = 1, out = 0;
        EXPECT_EQ(CLNT_CALL(cl, 1, int_arg, &in, int_arg, &out, tv(5, 0)), RPC_SUCCESS) << nettype;
        EXPECT_EQ(out, 2);
        CLNT_DESTROY(cl);
    }
    EXPECT_EQ(rpcbpeer::trace(srv.calls()), "udp 2.1 tcp 2.1 tcp 2.1 tcp 2.1 udp 2.1");
}

NETNS_TEST(ClntCreateNs, OneShotCallsShareACachedClient) {
    Env env;
    Service srv(server(1, 9));
    Service pm(portmapper(srv.port), PMAPPORT);
    ASSERT_TRUE(srv.ok() && pm.ok());
    int32_t in = 1, out = 0;
    auto call = [&](const char *host, uint32_t proc, const char *nettype) {
        return slrpc_call(env.inst, host, prog, 2, proc, int_arg, &in, int_arg, &out, nettype);
    };
    EXPECT_EQ(call("localhost", 1, "tcp"), RPC_SUCCESS);
    EXPECT_EQ(call("localhost", 1, "tcp"), RPC_SUCCESS);
    EXPECT_EQ(srv.connections(), 1) << "one client for the same key";
    EXPECT_EQ(call("localhost", 2, "tcp"), RPC_PROCUNAVAIL);
    EXPECT_EQ(call("localhost", 1, "tcp"), RPC_SUCCESS);
    EXPECT_EQ(srv.connections(), 2) << "a failed call is not reused";
    // A name of 64 characters (a numeric address written long) is never
    // kept: each call makes its client.
    std::string long_host = std::string(55, '0') + "177.0.0.1";
    ASSERT_EQ(long_host.size(), 64u);
    EXPECT_EQ(call(long_host.c_str(), 1, "tcp"), RPC_SUCCESS);
    EXPECT_EQ(call(long_host.c_str(), 1, "tcp"), RPC_SUCCESS);
    EXPECT_EQ(srv.connections(), 4);
    EXPECT_EQ(call("localhost", 1, ""), RPC_SUCCESS);
    EXPECT_STREQ(env.inst->call_cache->nettype, "netpath");
    EXPECT_EQ(call("localhost", 1, "netpath"), RPC_SUCCESS);
    EXPECT_EQ(srv.connections(), 5);
    EXPECT_EQ(slcallrpc(env.inst, "localhost", prog, 2, 1, int_arg, &in, int_arg, &out),
              RPC_SUCCESS);
    EXPECT_EQ(rpcbpeer::trace(srv.calls()).substr(56), "tcp 2.1 udp 2.1");
    EXPECT_EQ(call("localhost", 1, "bogus"), RPC_UNKNOWNPROTO);
    EXPECT_EQ(env.inst->call_cache->client, nullptr);
    EXPECT_EQ(call("localhost", 1, "tcp"), RPC_SUCCESS);
    // The instance's end destroys the cached client, closing its connection.
    slrpc_quit(env.inst);
    env.inst = nullptr;
    for (int i = 0; i < 500 && srv.closed() < srv.connections(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(srv.closed(), srv.connections());
}

NETNS_TEST(ClntCreateNs, SocketAddressClients) {
    Env env;
    Service srv(server(1, 9));
    Service pm(portmapper(srv.port), PMAPPORT);
    ASSERT_TRUE(srv.ok() && pm.ok());
    sockaddr_in at = peer::loopback(srv.port);
    int fd = -1;
    CLIENT *cl = slclnttcp_create(env.inst, &at, prog, 2, &fd, 0, 0);
    ASSERT_NE(cl, nullptr);
    ASSERT_GE(fd, 0) << "the new endpoint's descriptor comes back";
    uint16_t port = bound_port(env.inst, fd);
    EXPECT_GE(port, 600) << "the superuser's endpoint has a reserved port";
    EXPECT_LE(port, 1023);
    EXPECT_STREQ(cl->cl_netid, "tcp");
    CLNT_DESTROY(cl);

    int mine = slt_open(env.inst, "@udp", 0, nullptr);
    int given = mine;
    at.sin_port = 0;
    cl = slclntudp_create(env.inst, &at, prog, 2, tv(1, 0), &given);
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(given, mine) << "a given descriptor is not written";
    EXPECT_EQ(ntohs(at.sin_port), srv.port) << "the port found is written back";
    int32_t in = 3, out = 0;
    EXPECT_EQ(CLNT_CALL(cl, 1, int_arg, &in, int_arg, &out, tv(5, 0)), RPC_SUCCESS);
    CLNT_DESTROY(cl);
    EXPECT_NE(slt_getstate(env.inst, mine), -1);

    slrpc_set_user(env.inst, 1, 5, 5, 0, no_groups);
    fd = -1;
    cl = slclntudp_bufcreate(env.inst, &at, prog, 2, tv(0, 300000), &fd, 100, 100);
    ASSERT_NE(cl, nullptr);
    EXPECT_GT(bound_port(env.inst, fd), 1023) << "no reserved port for another user";
    timeval retry{};
    CLNT_CONTROL(cl, CLGET_RETRY_TIMEOUT, &retry);
    EXPECT_EQ(retry.tv_usec, 300000);
    CLNT_DESTROY(cl);
}

NETNS_TEST(ClntCreateNs, ReservedPorts) {
    Env env;
    auto occupy = [](uint16_t port) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << port;
        return s;
    };
    auto endpoint = [&] { return slt_open(env.inst, "@udp", 0, nullptr); };
    uint16_t got = 0;

    slrpc_set_user(env.inst, 1000, 5, 5, 0, no_groups);
    int fd = endpoint();
    EXPECT_EQ(qx_bindresvport(env.inst, fd, nullptr, &got, 0), -1);
    EXPECT_EQ(errno, EACCES);
    slrpc_set_user(env.inst, 1000, 0, 0, 0, no_groups);
    EXPECT_EQ(qx_bindresvport(env.inst, 50, nullptr, &got, 0), -1);
    EXPECT_EQ(errno, EBADF);
    sockaddr_in six{};
    six.sin_family = AF_INET6;
    EXPECT_EQ(qx_bindresvport(env.inst, fd, &six, &got, 0), -1);
    EXPECT_EQ(errno, EPFNOSUPPORT);
    EXPECT_EQ(env.inst->resv_port, 0) << "not chosen before a bind is tried";

    // 1000 modulo 424 is 152: the first port tried is 752.
    EXPECT_EQ(qx_bindresvport(env.inst, fd, nullptr, &got, 0), 0);
    EXPECT_EQ(ntohs(got), 752);
    uint32_t host = 1;
    EXPECT_EQ(bound_port(env.inst, fd, &host), 752);
    EXPECT_EQ(host, 0u) << "any local address";
    EXPECT_EQ(qx_bindresvport(env.inst, fd, nullptr, &got, 0), -1);
    EXPECT_EQ(errno, EISCONN);

    int taken = occupy(753);
    int fd2 = endpoint();
    EXPECT_EQ(qx_bindresvport(env.inst, fd2, nullptr, &got, 0), 0);
    EXPECT_EQ(ntohs(got), 754) << "753 is taken";
    close(taken);

    env.inst->resv_port = 1023;
    taken = occupy(1023);
    int fd3 = endpoint();
    sockaddr_in local = peer::loopback(0);
    EXPECT_EQ(qx_bindresvport(env.inst, fd3, &local, &got, 0), 0);
    EXPECT_EQ(ntohs(got), 600) << "after 1023 comes 600";
    EXPECT_EQ(ntohs(local.sin_port), 600);
    EXPECT_EQ(bound_port(env.inst, fd3, &host), 600);
    EXPECT_EQ(host, INADDR_LOOPBACK) << "the address asked for";
    close(taken);

    // Every port taken.
    for (int e : {fd, fd2, fd3})
        slt_close(env.inst, e);
    std::vector<int> all;
    for (int p = 600; p <= 1023; ++p)
        all.push_back(occupy(static_cast<uint16_t>(p)));
    int fd4 = endpoint();
    EXPECT_EQ(qx_bindresvport(env.inst, fd4, nullptr, &got, 0), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_EQ(slt_getstate(env.inst, fd4), T_UNBND);
    for (int s : all)
        close(s);
}

NETNS_TEST(ClntCreateNs, MyAddressIsTheHostNamesAddress) {
    sockaddr_in me{};
    ASSERT_EQ(get_myaddress(&me), 0);
    EXPECT_EQ(me.sin_family, AF_INET);
    EXPECT_EQ(ntohs(me.sin_port), 111);
    EXPECT_EQ(ntohl(me.sin_addr.s_addr), INADDR_LOOPBACK);
}

NETNS_TEST(ClntCreateNs, FailedAllocationsLeaveNothingBehind) {
    Service srv(server(1, 9));
    Service pm(
        [&](const Call &c) -> Answer {
            if (c.proc == PMAPPROC_DUMP)
                return peer::success(c.xid, units({1, prog, 2, 17, 111, 1, prog, 3, 6, 111, 0}));
            return rpcbpeer::port_answer(c, srv.port);
        },
        PMAPPORT);
    ASSERT_TRUE(srv.ok() && pm.ok());
    struct Case {
        const char *name;
        std::function<bool(SLRPC *)> run; // true once it succeeded
    } cases[] = {
        {"udp client",
         [](SLRPC *i) {
             CLIENT *cl = slclnt_create(i, "localhost", prog, 2, "udp");
             if (cl != nullptr) CLNT_DESTROY(cl);
             return cl != nullptr;
         }},
        {"tcp client",
         [](SLRPC *i) {
             CLIENT *cl = slclnt_create(i, "localhost", prog, 2, "tcp");
             if (cl != nullptr) CLNT_DESTROY(cl);
             return cl != nullptr;
         }},
        {"one-shot call",
         [](SLRPC *i) {
             int32_t in = 1, out = 0;
             return slrpc_call(i, "localhost", prog, 2, 1, int_arg, &in, int_arg, &out, "udp") ==
                    RPC_SUCCESS;
         }},
        {"portmapper list",
         [](SLRPC *i) {
             sockaddr_in at = peer::loopback(0);
             pmaplist *maps = slpmap_getmaps(i, &at);
             bool got = maps != nullptr;
             slxdr_free(i, qx__proc(xdr_pmaplist_ptr), &maps);
             return got;
         }},
    };
    for (const Case &c : cases) {
        // Once without a limit first: the thread's poll state is then made.
        {
            Env env;
            ASSERT_TRUE(c.run(env.inst)) << c.name;
        }
        bool done = false;
        for (long n = 0; n < 200 && !done; ++n) {
            Env env;
            errno = EDOM; // what a caller's earlier failure may have left
            qx__alloc_limit(n);
            done = c.run(env.inst);
            qx__alloc_limit(-1);
            if (done || std::strstr(c.name, "client") == nullptr) continue;
            // A creation that failed for want of memory says so.
            const rpc_createerr *ce = slrpc_createerr(env.inst);
            EXPECT_EQ(ce->cf_stat, RPC_SYSTEMERROR) << c.name << " " << n;
            EXPECT_EQ(ce->cf_error.re_errno, ENOMEM) << c.name << " " << n;
        }
        EXPECT_TRUE(done) << c.name;
    }
}
