// Server creation over 127.0.0.1: transports made from endpoints, the
// socket-style constructors, transports made by transport type with their
// reuse, and single procedures served by universal, each answered to this
// runtime's clients. Cases that register with rpcbind run in private
// namespaces beside a small rpcbind of their own on 127.0.0.1:111.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "netns.h"
#include "qx_alloc.h"
#include "rpcb_peer.h"
#include "svc_dg_internal.h"
#include "svc_fixture.h"
#include "tli_internal.h"

namespace {

using rpcbpeer::Answer;
using rpcbpeer::Call;

constexpr uint32_t prog = 0x20001400;
// add_one and stop_loop both answer this number, so Env::stop can end the loop whichever way the
// program was registered.
constexpr uint32_t stop_proc = 9;

// Shared by all tests of the process: Svc::SetUp and the Env constructor empty it. Tests that run
// a server loop look at it only after stop() has joined the thread.
std::vector<std::string> logged;
void capture(int priority, const char *m, void *) {
    // 3 is the error level of syslog. A message of another level fails the test that caused it.
    EXPECT_EQ(priority, 3) << m;
    logged.emplace_back(m);
}

bool_t int_arg(XDR *x, void *obj) { return qx_xdr_int(x, static_cast<int32_t *>(obj)); }
const auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);

SLRPC *new_instance() {
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    if (inst != nullptr) slrpc_set_syslog(inst, capture);
    return inst;
}

const int32_t no_groups[1] = {0};
// Only the effective user varies between tests. It decides whether the socket-style constructors
// take a reserved port: 1000 gets an ordinary one, 0 a reserved one.
void set_euid(SLRPC *inst, int32_t euid) { slrpc_set_user(inst, 1234, euid, 0, 0, no_groups); }

int open_endpoints(const SLRPC *inst) {
    // Counts the slots in use in the endpoint table. Tests compare the count before and after a
    // failing call, which shows an endpoint left open without knowing its descriptor.
    int n = 0;
    for (int fd = 0; fd < inst->tli->nslots; ++fd)
        n += inst->tli->slots[fd].in_use ? 1 : 0;
    return n;
}

int transports(const SLRPC *inst) {
    int n = 0;
    // A descriptor indexes both tables, so the number of endpoint slots bounds this walk too. A
    // null table counts as no transports.
    for (int fd = 0; inst->xports != nullptr && fd < inst->tli->nslots; ++fd)
        n += inst->xports[fd] != nullptr ? 1 : 0;
    return n;
}

sockaddr_in address_of(const netbuf &nb) {
    sockaddr_in a{};
    // Copies no more than the structure holds. A shorter address leaves the remaining fields 0,
    // and a missing one gives port 0.
    if (nb.buf != nullptr && nb.len >= 0)
        std::memcpy(&a, nb.buf, std::min(sizeof a, static_cast<size_t>(nb.len)));
    return a;
}
uint16_t port_of(const SVCXPRT *x) { return ntohs(address_of(x->xp_ltaddr).sin_port); }

// A call of version 1.
Bytes call_bytes(uint32_t xid, uint32_t p, uint32_t proc, const Bytes &args = {}) {
    // The order changes here: this helper takes the xid first, the fixture's function takes the
    // program first.
    return svcfix::call_bytes(p, xid, 1, proc, args);
}

// The test program's service: 0 empty, 1 its int argument plus one, 9
// answers and ends the run loop.
void add_one(svc_req *rq, SVCXPRT *xprt) {
    switch (rq->rq_proc) {
    case 0: qx_svc_sendreply(xprt, none, nullptr); break;
    case 1: {
        int32_t v = 0;
        // Arguments that do not decode are answered with an error and the value is not used. The
        // break matters, since a second reply would follow without it.
        if (!SVC_GETARGS(xprt, int_arg, &v)) {
            qx_svcerr_decode(xprt);
            break;
        }
        ++v;
        qx_svc_sendreply(xprt, int_arg, &v);
        break;
    }
    case stop_proc:
        // The reply goes out before the loop is told to end. Env::stop waits for it and would
        // otherwise see its call time out.
        qx_svc_sendreply(xprt, none, nullptr);
        slsvc_exit(xprt->xp_inst);
        break;
    default: qx_svcerr_noproc(xprt); break;
    }
}

class Svc : public ::testing::Test {
  protected:
    void SetUp() override {
        logged.clear();
        inst = new_instance();
        ASSERT_NE(inst, nullptr);
        // An ordinary user by default, so that no test of this fixture gets a reserved port.
        set_euid(inst, 1000);
    }
    void TearDown() override { slrpc_quit(inst); } // destroys the transports left
    netconfig *nc(const char *netid) { return slgetnetconfigent(inst, netid); }
    SLRPC *inst = nullptr;
};

using svcfix::Connected;

} // namespace

TEST_F(Svc, AnyEndpointBecomesATransportOfTheEntry) {
    struct Case {
        const char *netid, *device;
        // slsvc_tli_create does not put the bound port here: a listener gets 65535 and a datagram
        // transport 0. The real port is in xp_ltaddr. The socket-style constructors differ, as a
        // later test shows.
        uint16_t xp_port;
        const xp_ops *ops;
    } cases[] = {{"tcp", "@tcp", 65535, svc_vc_rendezvous_ops()}, {"udp", "@udp", 0, svc_dg_ops()}};
    for (const Case &c : cases) {
        // RPC_ANYFD makes the call open an endpoint itself, and without a bind request it binds to
        // the wildcard address and a free port.
        SVCXPRT *x = slsvc_tli_create(inst, RPC_ANYFD, nc(c.netid), nullptr, 0, 0);
        ASSERT_NE(x, nullptr) << c.netid;
        EXPECT_EQ(x->xp_ops, c.ops);
        EXPECT_EQ(x->xp_port, c.xp_port);
        EXPECT_STREQ(x->xp_netid, c.netid);
        EXPECT_STREQ(x->xp_tp, c.device);
        ASSERT_EQ(x->xp_ltaddr.len, 16);
        sockaddr_in local = address_of(x->xp_ltaddr);
        EXPECT_EQ(local.sin_family, AF_INET);
        EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_ANY));
        EXPECT_NE(local.sin_port, 0) << "an ephemeral port";
        sockaddr_in name{};
        netbuf nb = {sizeof name, 0, reinterpret_cast<char *>(&name)};
        // Asks the endpoint itself for its name, so the address recorded in the transport is
        // checked against the one really bound.
        ASSERT_EQ(slt_getname(inst, x->xp_fd, &nb), 0);
        EXPECT_EQ(name.sin_port, local.sin_port);
        // The room for a caller's address exists from the start, but its length is 0 as long as no
        // call has come in.
        EXPECT_EQ(x->xp_rtaddr.maxlen, 16);
        EXPECT_EQ(x->xp_rtaddr.len, 0);
        EXPECT_NE(x->xp_rtaddr.buf, nullptr);
        EXPECT_EQ(inst->xports[x->xp_fd], x) << "registered with the server core";
        // Saved first, because x must not be read after SVC_DESTROY.
        int fd = x->xp_fd;
        SVC_DESTROY(x);
        EXPECT_EQ(slt_getstate(inst, fd), -1) << "the endpoint was the transport's";
    }
    EXPECT_TRUE(logged.empty());
}

TEST_F(Svc, FailuresAreLoggedAndKeepOnlyTheCallersEndpoint) {
    // An endpoint of the caller's, bound or not, or one that does not exist.
    auto bound_udp = [this] {
        int fd = slt_open(inst, "@udp", 0, nullptr);
        // The endpoint reaches slsvc_tli_create already bound, so that call goes past its own
        // binding and on to the check of the requested address.
        slt_bind(inst, fd, nullptr, nullptr);
        return fd;
    };
    // A plain system socket that occupies a port for the whole test. getsockname writes the port
    // the system chose into taken, which makes the bind of the "address in use" case fail.
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in taken = peer::loopback();
    socklen_t len = sizeof taken;
    bind(busy, reinterpret_cast<sockaddr *>(&taken), sizeof taken);
    listen(busy, 1);
    getsockname(busy, reinterpret_cast<sockaddr *>(&taken), &len);
    // Bytes the bound address does not have (the system binds 127.0.0.1
    // and clears the padding).
    sockaddr_in padded = peer::loopback(0);
    std::memset(padded.sin_zero, 1, sizeof padded.sin_zero);
    // Four bytes longer than a sockaddr_in, the size of the address a bind gives back.
    char long_addr[20] = {};

    // A complete entry except that its device is unknown, so the failure comes from opening the
    // endpoint and not from the entry's form.
    netconfig bogus = {const_cast<char *>("bogus"),
                       NC_TPI_CLTS,
                       NC_VISIBLE,
                       const_cast<char *>("inet"),
                       const_cast<char *>("udp"),
                       const_cast<char *>("@nowhere")};
    struct Case {
        const char *name;
        std::function<int()> endpoint; // RPC_ANYFD, or the caller's
        netconfig *entry;
        // A length of -1 makes the loop pass a null request instead of an empty one.
        netbuf request; // len -1: none
        const char *log;
    } cases[] = {
        {"no entry",
         [] { return RPC_ANYFD; },
         nullptr,
         {0, -1, nullptr},
         "svc_tli_create: invalid netconfig"},
        {"unknown device",
         [] { return RPC_ANYFD; },
         &bogus,
         {0, -1, nullptr},
         "svc_tli_create: could not open connection for bogus"},
        {"no such endpoint",
         [] { return 40; },
         nc("udp"),
         {0, -1, nullptr},
         "svc_tli_create: could not do t_sync: Bad file descriptor"},
        {"address longer than the bind result",
         bound_udp,
         nc("udp"),
         {sizeof long_addr, sizeof long_addr, long_addr},
         "svc_tli_create: illegal netbuf length"},
        {"address in use",
         [this] { return slt_open(inst, "@tcp", 0, nullptr); },
         nc("tcp"),
         {sizeof taken, sizeof taken, reinterpret_cast<char *>(&taken)},
         "svc_tli_create: could not bind: System error"},
        {"address other than bound",
         [this] { return slt_open(inst, "@udp", 0, nullptr); },
         nc("udp"),
         {sizeof padded, sizeof padded, reinterpret_cast<char *>(&padded)},
         "svc_tli_create: could not bind to requested address: "},
    };
    for (const Case &c : cases) {
        logged.clear();
        int fd = c.endpoint();
        // Counted after the caller's endpoint was opened. With one, the count must stay at 1
        // through the failure; with RPC_ANYFD it must be back at 0.
        int before = open_endpoints(inst);
        t_bind req{c.request, 0};
        SVCXPRT *x = slsvc_tli_create(inst, fd, c.entry, c.request.len < 0 ? nullptr : &req, 0, 0);
        EXPECT_EQ(x, nullptr) << c.name;
        ASSERT_EQ(logged.size(), 1u) << c.name;
        // rfind with position 0 is a prefix test: only the start of the message is fixed by the
        // table, as in the last case, where further text follows the colon.
        EXPECT_EQ(logged[0].rfind(c.log, 0), 0u) << c.name << ": " << logged[0];
        EXPECT_EQ(open_endpoints(inst), before) << c.name << ": a caller's endpoint stays open";
        EXPECT_EQ(transports(inst), 0) << c.name;
        // 40 was never opened, so only real endpoints of the caller are closed here, ready for the
        // next case to start from none.
        if (fd != RPC_ANYFD && fd != 40) slt_close(inst, fd);
    }
    close(busy);
}

TEST_F(Svc, LocalAddressIsTheRequestedOrTheBoundOne) {
    // A bound endpoint takes the request's address as its local address.
    int fd = slt_open(inst, "@udp", 0, nullptr);
    ASSERT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
    // The endpoint was bound without a request, so 4242 is not a port it asked for. Finding these
    // very bytes in xp_ltaddr shows that the request is recorded as given and the endpoint is not
    // bound again.
    sockaddr_in told = peer::loopback(4242);
    t_bind req{{sizeof told, sizeof told, reinterpret_cast<char *>(&told)}, 0};
    SVCXPRT *x = slsvc_tli_create(inst, fd, nc("udp"), &req, 0, 0);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->xp_ltaddr.len, 16);
    EXPECT_EQ(std::memcmp(x->xp_ltaddr.buf, &told, sizeof told), 0);
    SVC_DESTROY(x);

    // An unbound endpoint is bound to exactly the address asked for.
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    // The probe socket lets the system pick a free port and is closed before the endpoint asks for
    // the same one. With the probe still open the bind would fail.
    sockaddr_in want = peer::loopback();
    socklen_t len = sizeof want;
    bind(probe, reinterpret_cast<sockaddr *>(&want), sizeof want);
    getsockname(probe, reinterpret_cast<sockaddr *>(&want), &len);
    close(probe);
    fd = slt_open(inst, "@udp", 0, nullptr);
    req.addr = {sizeof want, sizeof want, reinterpret_cast<char *>(&want)};
    x = slsvc_tli_create(inst, fd, nc("udp"), &req, 0, 0);
    ASSERT_NE(x, nullptr) << (logged.empty() ? "" : logged[0]);
    EXPECT_EQ(x->xp_fd, fd);
    EXPECT_EQ(std::memcmp(x->xp_ltaddr.buf, &want, sizeof want), 0);

    // Without an entry the transport has no netid or device.
    int fd2 = slt_open(inst, "@udp", 0, nullptr);
    // Neither this transport nor x above is destroyed here; slrpc_quit in TearDown ends both.
    SVCXPRT *y = slsvc_tli_create(inst, fd2, nullptr, nullptr, 0, 0);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->xp_netid, nullptr);
    EXPECT_EQ(y->xp_tp, nullptr);
    EXPECT_NE(port_of(y), 0);
}

TEST_F(Svc, ConnectedEndpointBecomesAConnectionThatServesCalls) {
    // All three constructors get a descriptor that is already connected, and each must make a
    // connection transport from it, not a listener.
    struct Case {
        const char *name;
        SVCXPRT *(*make)(SLRPC *, int);
    } cases[] = {
        {"slsvc_tli_create",
         [](SLRPC *i, int fd) {
             return slsvc_tli_create(i, fd, slgetnetconfigent(i, "tcp"), nullptr, 0, 0);
         }},
        {"slsvctcp_create", [](SLRPC *i, int fd) { return slsvctcp_create(i, fd, 0, 0); }},
        {"slsvcfd_create", [](SLRPC *i, int fd) { return slsvcfd_create(i, fd, 0, 0); }},
    };
    for (const Case &c : cases) {
        Connected conn(inst);
        ASSERT_TRUE(conn.connected) << c.name;
        SVCXPRT *x = c.make(inst, conn.fd);
        ASSERT_NE(x, nullptr) << c.name;
        EXPECT_EQ(x->xp_ops, svc_vc_ops()) << c.name;
        EXPECT_EQ(x->xp_port, 0) << c.name << ": a connection";
        // The null netconfig keeps the registration inside the instance, so this test needs no
        // rpcbind.
        ASSERT_TRUE(qx_svc_reg(x, prog, 1, add_one, nullptr)) << c.name;
        // The whole record is written before the server is asked to handle the descriptor once.
        // There is no run loop here, so the call has to be waiting by then.
        peer::write_record(conn.plain, call_bytes(7, prog, 1, units({41})));
        slsvc_getreq_common(inst, conn.fd);
        Bytes reply = peer::read_record(conn.plain);
        // Seven words: xid, message type, reply status, the verifier's flavor and length, the
        // accept status and the result. Words 5 and 6 are therefore the status and 41 + 1.
        ASSERT_EQ(reply.size(), 28u) << c.name;
        EXPECT_EQ(peer::word(reply, 0), 7u);
        EXPECT_EQ(peer::word(reply, 5), 0u) << "SUCCESS";
        EXPECT_EQ(peer::word(reply, 6), 42u);
        SVC_DESTROY(x);
    }
}

TEST_F(Svc, SocketStyleTransportsRecordTheirEphemeralPort) {
    struct Case {
        const char *name;
        SVCXPRT *(*make)(SLRPC *, int);
        bool callers_endpoint;
        const char *netid;
        // The expected size is the larger of the two requested, rounded up to a multiple of four:
        // 1000 and 2002 give 2004.
        uint32_t iosz; // datagram buffer, 0 for a listener
    } cases[] = {
        {"udp", [](SLRPC *i, int fd) { return slsvcudp_create(i, fd); }, false, "udp", 8800},
        {"udp on the caller's endpoint", [](SLRPC *i, int fd) { return slsvcudp_create(i, fd); },
         true, "udp", 8800},
        {"udp with sizes", [](SLRPC *i, int fd) { return slsvcudp_bufcreate(i, fd, 1000, 2002); },
         false, "udp", 2004},
        {"tcp", [](SLRPC *i, int fd) { return slsvctcp_create(i, fd, 0, 0); }, false, "tcp", 0},
        {"tcp on the caller's endpoint",
         [](SLRPC *i, int fd) { return slsvctcp_create(i, fd, 0, 0); }, true, "tcp", 0},
    };
    for (const Case &c : cases) {
        int fd = RPC_ANYFD;
        // The first letter of the netid picks the device. In the other cases fd stays RPC_ANYFD
        // and the constructor opens its own endpoint.
        if (c.callers_endpoint)
            fd = slt_open(inst, c.netid[0] == 'u' ? "@udp" : "@tcp", 0, nullptr);
        SVCXPRT *x = c.make(inst, fd);
        ASSERT_NE(x, nullptr) << c.name;
        if (c.callers_endpoint) {
            EXPECT_EQ(x->xp_fd, fd) << c.name;
        }
        EXPECT_STREQ(x->xp_netid, c.netid);
        // Unlike slsvc_tli_create, these constructors store the bound port, in host order, for
        // listeners as well.
        EXPECT_EQ(x->xp_port, port_of(x)) << c.name << ": host order";
        EXPECT_GE(x->xp_port, 1024) << c.name << ": no reserved port without the superuser";
        if (c.iosz != 0) {
            EXPECT_EQ(static_cast<svc_dg_data *>(x->xp_p2)->su_iosz, c.iosz) << c.name;
        } else {
            EXPECT_EQ(x->xp_ops, svc_vc_rendezvous_ops()) << c.name;
        }
        SVC_DESTROY(x);
    }
    EXPECT_TRUE(logged.empty());
}

TEST_F(Svc, SocketStyleFailuresKeepTheCallersEndpoint) {
    EXPECT_EQ(slsvc_com_create(inst, RPC_ANYFD, 0, 0, "icmp"), nullptr);
    EXPECT_EQ(slsvc_com_create(inst, RPC_ANYFD, 0, 0, "loopback"), nullptr);
    // 33 is not an open endpoint, so the failure is the one of a bad descriptor and comes from the
    // general constructor underneath, as its message shows.
    EXPECT_EQ(slsvcudp_create(inst, 33), nullptr);
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "Could not get icmp transport", "Could not get loopback transport",
                          "svc_tli_create: could not do t_sync: Bad file descriptor"}));
    int fd = slt_open(inst, "@udp", 0, nullptr);
    // The endpoint is opened before the limit is set, so the first allocation refused is one of
    // the constructor's own.
    qx__alloc_limit(0);
    SVCXPRT *x = slsvcudp_create(inst, fd);
    qx__alloc_limit(-1);
    EXPECT_EQ(x, nullptr);
    // Open is not enough: the endpoint must also be unbound again, as the caller handed it over.
    EXPECT_EQ(slt_getstate(inst, fd), T_UNBND) << "the caller's endpoint stays open";
    EXPECT_EQ(logged.back(), "svc_tli_create: No memory!");
    EXPECT_EQ(open_endpoints(inst), 1);
}

// Every allocation refused in turn: each failure is a null handle with no
// endpoint of the call's own left open; the caller's stays open.
TEST_F(Svc, RefusedAllocationsLeaveNothingBehind) {
    struct Case {
        const char *name;
        bool callers_endpoint;
        SVCXPRT *(*make)(SLRPC *, int);
    } cases[] = {
        {"tli udp", false,
         [](SLRPC *i, int fd) {
             return slsvc_tli_create(i, fd, slgetnetconfigent(i, "udp"), nullptr, 0, 0);
         }},
        {"tli tcp", false,
         [](SLRPC *i, int fd) {
             return slsvc_tli_create(i, fd, slgetnetconfigent(i, "tcp"), nullptr, 0, 0);
         }},
        {"udp socket style", false, [](SLRPC *i, int fd) { return slsvcudp_create(i, fd); }},
        {"tcp socket style", true, [](SLRPC *i, int fd) { return slsvctcp_create(i, fd, 0, 0); }},
    };
    // The instance keeps the inet netids from its first look-up on.
    ASSERT_NE(__rpc_getconfip(inst, "udp"), nullptr);
    for (const Case &c : cases) {
        long n = 0;
        // n is the number of allocations granted. Each pass gets one step further before it fails,
        // until the constructor has all it needs, so every failure path is taken once.
        for (;; ++n) {
            // A fresh endpoint for each pass, opened while allocations are still unlimited, so its
            // own cost is not part of n.
            int fd = c.callers_endpoint ? slt_open(inst, "@tcp", 0, nullptr) : RPC_ANYFD;
            int before = open_endpoints(inst);
            qx__alloc_limit(n);
            SVCXPRT *x = c.make(inst, fd);
            // The limit is lifted before anything is checked, as the checks and the clean-up below
            // must be able to allocate.
            qx__alloc_limit(-1);
            if (x != nullptr) {
                EXPECT_EQ(inst->xports[x->xp_fd], x) << c.name << " " << n << ": served";
                SVC_DESTROY(x);
                break;
            }
            EXPECT_EQ(open_endpoints(inst), before) << c.name << " " << n;
            EXPECT_EQ(transports(inst), 0) << c.name << " " << n;
            if (fd != RPC_ANYFD) slt_close(inst, fd);
            // Ends the loop if a constructor never succeeds.
            ASSERT_LT(n, 50) << c.name;
        }
        // A constructor that succeeded at once would have tested no failure, so a minimum number
        // of refused passes is required.
        EXPECT_GT(n, 2) << c.name;
    }
}

TEST_F(Svc, RefusalsBeforeAnyTransport) {
    auto proc = [](void *a) -> void * { return a; };
    // Procedure 0 is the null procedure, which is answered without being registered, so it cannot
    // be given to a function.
    EXPECT_EQ(slrpc_reg(inst, prog, 1, 0, proc, int_arg, int_arg, "udp"), -1);
    EXPECT_EQ(slrpc_reg(inst, prog, 1, 1, proc, int_arg, int_arg, "bogus"), -1);
    EXPECT_EQ(slrpc_reg(inst, prog, 1, 1, nullptr, int_arg, int_arg, "udp"), -1);
    // The result is the number of transports registered, so 0 is the failure here, while slrpc_reg
    // reports -1.
    EXPECT_EQ(slsvc_create(inst, add_one, prog, 1, "bogus"), 0);
    EXPECT_EQ(slsvc_tp_create(inst, add_one, prog, 1, nullptr), nullptr);
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "rpc_reg: : can't reassign procedure number %d 0",
                          "rpc_reg: : can't find appropriate transport",
                          "rpc_reg: : no procedure or filter",
                          "svc_create: unknown protocol",
                          "svc_tp_create: invalid netconfig structure for prog " +
                              std::to_string(prog) + " vers 1",
                      }));
    EXPECT_EQ(open_endpoints(inst), 0);
    EXPECT_EQ(inst->callouts, nullptr);
}

// ---- With an rpcbind of the test's own, in private namespaces ----------

namespace {

// A small rpcbind: keeps what versions 3 and 4 set and unset, and answers
// the portmapper's GETPORT and rpcbind's GETADDR from it. With refuse, every
// SET is refused.
class Rpcbind {
  public:
    explicit Rpcbind(bool refuse = false) : refuse_(refuse) {}
    bool ok() const { return srv_.ok(); }
    // The universal address of prog/vers on netid, or "".
    std::string addr(uint32_t p, uint32_t v, const std::string &netid) {
        // answer() changes the map under the same lock while the service handles a request, so a
        // look-up by the test has to take it as well.
        std::lock_guard<std::mutex> g(mu_);
        auto it = maps_.find({p, v, netid});
        return it != maps_.end() ? it->second : "";
    }
    // SET requests for prog/vers.
    int sets(uint32_t p, uint32_t v) {
        int n = 0;
        // Counts the requests received and not the rows of the map, so a SET that was refused or
        // that replaced a row counts too. Versions below 3 are left out because the portmapper's
        // SET has the same number.
        for (const Call &c : srv_.calls())
            n += c.vers >= 3 && c.proc == RPCBPROC_SET && c.arg(0) == p && c.arg(1) == v ? 1 : 0;
        return n;
    }
    // "u" and "s" for the UNSET and SET requests of prog/vers, in order.
    std::string trace(uint32_t p, uint32_t v) {
        std::string t;
        for (const Call &c : srv_.calls())
            if (c.vers >= 3 && c.arg(0) == p && c.arg(1) == v)
                t += c.proc == RPCBPROC_SET ? "s" : c.proc == RPCBPROC_UNSET ? "u" : "?";
        return t;
    }

  private:
    using Key = std::tuple<uint32_t, uint32_t, std::string>;
    static Answer boolean(const Call &c, bool v) {
        return peer::success(c.xid, units({v ? 1u : 0u}));
    }
    static uint32_t port_in(const std::string &uaddr) {
        // The port is the last two numbers of the address. For one that ends in ".8.1", low is the
        // dot before the 1 and high the dot before the 8, which gives 8 * 256 + 1 = 2049.
        size_t low = uaddr.rfind('.');
        size_t high = uaddr.rfind('.', low - 1);
        return std::stoul(uaddr.substr(high + 1, low - high - 1)) * 256 +
               std::stoul(uaddr.substr(low + 1));
    }
    Answer answer(const Call &c) {
        std::lock_guard<std::mutex> g(mu_);
        if (c.vers >= 3 && c.proc == RPCBPROC_SET) {
            // A refusal is an ordinary reply with the value false, not an RPC error, and leaves
            // the map as it was.
            if (refuse_) return boolean(c, false);
            // The texts follow the two leading units, program and version: text 0 is the netid and
            // text 1 the address. A second SET for the same key replaces the address.
            maps_[{c.arg(0), c.arg(1), c.text(2, 0)}] = c.text(2, 1);
            return boolean(c, true);
        }
        if (c.vers >= 3 && c.proc == RPCBPROC_UNSET) {
            std::string netid = c.text(2, 0);
            for (auto it = maps_.begin(); it != maps_.end();) {
                // An empty netid removes the program and version on every transport.
                bool match = std::get<0>(it->first) == c.arg(0) &&
                             std::get<1>(it->first) == c.arg(1) &&
                             (netid.empty() || std::get<2>(it->first) == netid);
                // erase returns the element after the removed one; advancing the old iterator
                // would use one that is no longer valid.
                it = match ? maps_.erase(it) : std::next(it);
            }
            // True even if nothing matched, so a server that unsets before it sets gets the same
            // answer the first time.
            return boolean(c, true);
        }
        if (c.vers >= 3 && c.proc == RPCBPROC_GETADDR) {
            auto it = maps_.find({c.arg(0), c.arg(1), c.text(2, 0)});
            // An empty address is how rpcbind says that a program is not registered.
            return rpcbpeer::success_text(c.xid, it != maps_.end() ? it->second : "");
        }
        if (c.vers == PMAPVERS && c.proc == PMAPPROC_GETPORT) {
            // The portmapper's request names a protocol number and no netid: TCP becomes "tcp",
            // everything else "udp". Rows stored for "loopback" cannot be found this way. Port 0
            // means not registered.
            auto it = maps_.find({c.arg(0), c.arg(1), c.arg(2) == QX_IPPROTO_TCP ? "tcp" : "udp"});
            return rpcbpeer::port_answer(c, it != maps_.end() ? port_in(it->second) : 0);
        }
        return rpcbpeer::accepted(c.xid, PROC_UNAVAIL);
    }

    const bool refuse_;
    std::mutex mu_;
    std::map<Key, std::string> maps_;
    // Must stay the last member. Its handler uses refuse_, mu_ and maps_, so they have to exist
    // before the service starts and outlive it when the object is destroyed.
    rpcbpeer::Service srv_{[this](const Call &c) { return answer(c); }, PMAPPORT};
};

// A server instance and a client instance; the server's run loop runs on a
// thread of its own between start and stop.
struct Env {
    Env() {
        rpcbpeer::short_timeouts();
        // Emptied before the instances exist, so that anything they log while being set up is
        // kept.
        logged.clear();
        srv = new_instance();
        cli = new_instance();
    }
    ~Env() {
        // The loop is ended and joined first: it runs on srv, and stop() sends its call through
        // cli, so both instances have to be alive.
        stop();
        slrpc_quit(cli);
        slrpc_quit(srv);
    }
    void start() {
        // The port is looked up before the thread starts, so the table is not read while the loop
        // may change it. A server without a "udp" transport leaves stop_port at 0. Of two such
        // transports, the one with the higher descriptor is kept.
        for (int fd = 0; srv->xports != nullptr && fd < srv->tli->nslots; ++fd) {
            const SVCXPRT *x = srv->xports[fd];
            if (x == nullptr) continue;
            if (x->xp_netid != nullptr && std::strcmp(x->xp_netid, "udp") == 0)
                stop_port = port_of(x);
        }
        loop = std::thread([this] { slsvc_run(srv); });
    }
    // Ends the loop through procedure 9 of p on the UDP transport.
    void stop(uint32_t p = prog) {
        // Makes a second call harmless: a test may stop the loop itself, and the destructor then
        // finds nothing to join. The same holds if the loop was never started.
        if (!loop.joinable()) return;
        sockaddr_in a = peer::loopback(stop_port);
        netbuf to = {sizeof a, sizeof a, reinterpret_cast<char *>(&a)};
        CLIENT *cl =
            slclnt_tli_create(cli, RPC_ANYFD, slgetnetconfigent(cli, "udp"), &to, p, 1, 0, 0);
        EXPECT_NE(cl, nullptr);
        if (cl != nullptr) {
            EXPECT_EQ(CLNT_CALL(cl, stop_proc, none, nullptr, none, nullptr, tv(5, 0)),
                      RPC_SUCCESS);
            CLNT_DESTROY(cl);
        }
        loop.join();
    }
    CLIENT *client(uint32_t p, const char *netid) {
        // Looks up the server's address by host name, so an Rpcbind has to be running when this is
        // called.
        return slclnt_create(cli, "localhost", p, 1, netid);
    }
    SLRPC *srv, *cli;
    std::thread loop;
    uint16_t stop_port = 0;
};

int list_length(const xlist *l) { return l == nullptr ? 0 : 1 + list_length(l->next); }
int list_length(const proglst *l) { return l == nullptr ? 0 : 1 + list_length(l->p_nxt); }

std::string uaddr_of(SVCXPRT *x) {
    // The text is allocated for the caller: it is copied and then freed. A null result becomes an
    // empty string, and free accepts null.
    char *u = sltaddr2uaddr(x->xp_inst, nullptr, &x->xp_ltaddr);
    std::string s = u != nullptr ? u : "";
    free(u);
    return s;
}

// Procedures for slrpc_reg; they run on the server's loop thread.
SLRPC *serving = nullptr;
// Atomic because the procedures write it on the loop's thread while the test reads it from its
// own.
std::atomic<int> proc_calls{0};
std::atomic<void *> last_args{nullptr};
void *plus_one(void *args) {
    // Static because the caller encodes the result through the returned pointer after the function
    // has ended.
    static int32_t result;
    ++proc_calls;
    // Only the address is kept. A test compares it with the netid's buffer to learn where the
    // arguments were decoded.
    last_args = args;
    result = *static_cast<int32_t *>(args) + 1;
    return &result;
}
// A text and an int: arguments whose decoding allocates, also when it
// fails after the text.
struct TextInt {
    char *text;
    int32_t n;
};
bool_t text_int(XDR *x, void *obj) {
    auto *t = static_cast<TextInt *>(obj);
    // The text comes first on purpose: if the int is missing, decoding fails with the text already
    // allocated, and the server has to release it.
    return xdr_wrapstring(x, &t->text) && qx_xdr_int(x, &t->n);
}
void *text_length(void *args) {
    static int32_t result;
    ++proc_calls;
    auto *t = static_cast<TextInt *>(args);
    // "abc" with 5 gives 3 + 5 = 8.
    result = static_cast<int32_t>(std::strlen(t->text)) + t->n;
    return &result;
}
void *no_result(void *) {
    ++proc_calls;
    // Null from a procedure whose result is not void means that no reply is sent.
    return nullptr;
}
void *stop_loop(void *) {
    slsvc_exit(serving);
    return nullptr; // with a void result, answered all the same
}

// Registers plus_one as procedure 1, no_result as 2, text_length as 4 and
// stop_loop as 9.
bool register_procs(SLRPC *inst, const char *nettype) {
    // A registered procedure receives only its arguments, so stop_loop finds its instance through
    // this variable. It must be set before the loop can run.
    serving = inst;
    proc_calls = 0;
    // && ends the registration at the first refusal. The procedures are added one at a time, so
    // the later ones must find the transport and registration the first one made.
    return slrpc_reg(inst, prog, 1, 1, plus_one, int_arg, int_arg, nettype) == 0 &&
           slrpc_reg(inst, prog, 1, 2, no_result, text_int, int_arg, nettype) == 0 &&
           slrpc_reg(inst, prog, 1, 4, text_length, text_int, int_arg, nettype) == 0 &&
           slrpc_reg(inst, prog, 1, stop_proc, stop_loop, none, none, nettype) == 0;
}

} // namespace

NETNS_TEST(SvcCreateNs, NetpathTwiceRegistersTheSecondProgramOnTheSameTransports) {
    unsetenv("NETPATH"); // "netpath": every transport of the database
    Env env;
    Rpcbind rpcb;
    ASSERT_TRUE(rpcb.ok());
    // The result counts transports: one each for udp, tcp and loopback.
    ASSERT_EQ(slsvc_create(env.srv, add_one, prog, 1, "netpath"), 3);
    ASSERT_EQ(list_length(env.srv->created_xprts), 3);
    // Collected as a set because only the identity of the transports matters, not their order in
    // the list.
    std::set<SVCXPRT *> first;
    for (xlist *l = env.srv->created_xprts; l != nullptr; l = l->next)
        first.insert(l->xprt);
    EXPECT_EQ(transports(env.srv), 3);

    ASSERT_EQ(slsvc_create(env.srv, add_one, prog + 1, 1, "netpath"), 3);
    std::set<SVCXPRT *> second;
    for (xlist *l = env.srv->created_xprts; l != nullptr; l = l->next)
        second.insert(l->xprt);
    EXPECT_EQ(second, first) << "no new transports";
    EXPECT_EQ(transports(env.srv), 3);
    EXPECT_EQ(open_endpoints(env.srv), 3);
    for (SVCXPRT *x : first) {
        const std::string u = uaddr_of(x);
        // Both programs must be registered at the address of the same transport, on each netid.
        EXPECT_EQ(rpcb.addr(prog, 1, x->xp_netid), u) << x->xp_netid;
        EXPECT_EQ(rpcb.addr(prog + 1, 1, x->xp_netid), u) << x->xp_netid;
    }
    EXPECT_EQ(rpcb.trace(prog + 1, 1), "ususus") << "each registration unsets first";

    env.start();
    for (uint32_t p : {prog, prog + 1}) {
        for (const char *netid : {"tcp", "udp"}) {
            CLIENT *cl = env.client(p, netid);
            ASSERT_NE(cl, nullptr) << netid << ": " << slclnt_spcreateerror(env.cli, "");
            int32_t in = 41, out = 0;
            EXPECT_EQ(CLNT_CALL(cl, 1, int_arg, &in, int_arg, &out, tv(5, 0)), RPC_SUCCESS)
                << netid;
            EXPECT_EQ(out, 42);
            CLNT_DESTROY(cl);
        }
    }
    // The loop is joined before logged is read, since the server's thread may add to it until
    // then.
    env.stop();
    EXPECT_TRUE(logged.empty()) << logged[0];
}

NETNS_TEST(SvcCreateNs, ProceduresShareOneTransportAndRegistrationPerNetid) {
    unsetenv("NETPATH"); // "netpath": every transport of the database
    Env env;
    Rpcbind rpcb;
    ASSERT_TRUE(rpcb.ok());
    ASSERT_TRUE(register_procs(env.srv, "netpath"));
    EXPECT_EQ(list_length(env.srv->reg_progs), 12) << "four procedures on three netids";
    EXPECT_EQ(transports(env.srv), 3);
    std::map<std::string, const proglst *> by_netid;
    for (const proglst *p = env.srv->reg_progs; p != nullptr; p = p->p_nxt) {
        // The first entry seen for a netid becomes the reference, and every later one must hold
        // the same pointers as it does. The transport, the argument buffer and the netid text are
        // shared, not equal copies.
        auto [it, fresh] = by_netid.emplace(p->p_netid, p);
        if (fresh) continue;
        EXPECT_EQ(p->p_transp, it->second->p_transp) << p->p_netid;
        EXPECT_EQ(p->p_xdrbuf, it->second->p_xdrbuf) << p->p_netid;
        EXPECT_EQ(p->p_netid, it->second->p_netid) << "one netid copy";
        EXPECT_STREQ(p->p_transp->xp_netid, p->p_netid);
        EXPECT_GT(p->p_recvsz, 0u);
    }
    EXPECT_EQ(by_netid.size(), 3u);
    int core = 0;
    for (const svc_callout *s = env.srv->callouts; s != nullptr; s = s->sc_next) {
        // The server core knows only the common dispatcher, which picks the procedure from
        // reg_progs. That is why twelve entries need just three registrations.
        EXPECT_EQ(s->sc_dispatch, universal);
        ++core;
    }
    EXPECT_EQ(core, 3) << "one server-core registration per netid";
    EXPECT_EQ(rpcb.sets(prog, 1), 3) << "one rpcbind registration per netid";
    EXPECT_EQ(rpcb.trace(prog, 1), "ususus");

    env.start();
    for (const char *netid : {"tcp", "udp"}) {
        CLIENT *cl = env.client(prog, netid);
        ASSERT_NE(cl, nullptr) << netid << ": " << slclnt_spcreateerror(env.cli, "");
        // No test procedure was registered as 0, and it is answered all the same.
        EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS) << netid;
        int32_t in = 6, out = 0;
        EXPECT_EQ(CLNT_CALL(cl, 1, int_arg, &in, int_arg, &out, tv(5, 0)), RPC_SUCCESS) << netid;
        EXPECT_EQ(out, 7);
        // The call carries no argument bytes at all, so the int cannot be decoded.
        EXPECT_EQ(CLNT_CALL(cl, 1, none, nullptr, int_arg, &out, tv(5, 0)), RPC_CANTDECODEARGS)
            << netid << ": arguments that do not decode";
        char abc[] = "abc";
        TextInt both = {abc, 5};
        EXPECT_EQ(CLNT_CALL(cl, 4, text_int, &both, int_arg, &out, tv(5, 0)), RPC_SUCCESS) << netid;
        EXPECT_EQ(out, 8);
        char *text = abc;
        // Sends the text without the int that should follow, which makes text_int fail at its
        // second step.
        EXPECT_EQ(CLNT_CALL(cl, 4, svcfix::xdr_text, &text, int_arg, &out, tv(5, 0)),
                  RPC_CANTDECODEARGS)
            << netid << ": the text decoded is released again";
        CLNT_DESTROY(cl);
    }

    // No reply for a procedure without a result; an unknown one is answered
    // PROC_UNAVAIL: the first two answers are those of the calls after it.
    const uint16_t udp_port = port_of(by_netid["udp"]->p_transp);
    const uint16_t tcp_port = port_of(by_netid["tcp"]->p_transp);
    // Well-formed arguments for text_int: length 3, "abc" with one padding byte, and the int 5.
    // The missing reply is therefore due to the null result and not to a decoding error.
    const Bytes silent = call_bytes(1, prog, 2, units({3}) + raw({'a', 'b', 'c', 0}) + units({5}));
    const Bytes unknown = call_bytes(2, prog, 3, units({5}));
    const Bytes answered = call_bytes(3, prog, 0);
    int u = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = peer::loopback(udp_port);
    // All three are sent before any reply is read. If the silent procedure were answered, the
    // first reply would carry xid 1 and not 2.
    for (const Bytes *b : {&silent, &unknown, &answered})
        sendto(u, b->data(), b->size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    peer::Datagram d = peer::receive(u);
    // Six words and no result: the accept status, word 5, is the last one.
    ASSERT_EQ(d.data.size(), 24u);
    EXPECT_EQ(peer::word(d.data, 0), 2u) << "udp";
    EXPECT_EQ(peer::word(d.data, 5), uint32_t{PROC_UNAVAIL}) << "udp";
    d = peer::receive(u);
    ASSERT_GE(d.data.size(), 4u);
    EXPECT_EQ(peer::word(d.data, 0), 3u) << "udp";
    close(u);
    int t = socket(AF_INET, SOCK_STREAM, 0);
    to = peer::loopback(tcp_port);
    ASSERT_EQ(connect(t, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    // The same three calls over one connection, where a stray reply would appear in the stream
    // ahead of the expected ones.
    for (const Bytes *b : {&silent, &unknown, &answered})
        peer::write_record(t, *b);
    Bytes r = peer::read_record(t);
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(peer::word(r, 0), 2u) << "tcp";
    EXPECT_EQ(peer::word(r, 5), uint32_t{PROC_UNAVAIL}) << "tcp";
    r = peer::read_record(t);
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(peer::word(r, 0), 3u) << "tcp";
    close(t);
    env.stop();

    // Per netid: two good calls and one without a result; procedure 0 and
    // arguments that do not decode call none.
    EXPECT_EQ(proc_calls, 2 * 3);
    // Procedure 3 was called once over each of the two transports, and each call logs one line.
    EXPECT_EQ(std::count(logged.begin(), logged.end(),
                         "rpc: rpc_reg: never registered prog " + std::to_string(prog) + " vers 1"),
              2);
}

NETNS_TEST(SvcCreateNs, EachRequestDecodesIntoItsOwnBufferInMultiThreadedMode) {
    struct Case {
        int32_t mode;
        bool shared; // the arguments live in the netid's buffer
    } cases[] = {{RPC_SVC_MTMODE_SINGLE, true}, {RPC_SVC_MTMODE_MULTI, false}};
    for (const Case &c : cases) {
        Env env;
        Rpcbind rpcb;
        ASSERT_TRUE(rpcb.ok());
        int32_t mode = c.mode;
        // Takes no instance, so the setting applies beyond this Env and is put back at the end of
        // the pass. It is made before the procedures are registered and the loop starts.
        ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
        ASSERT_TRUE(register_procs(env.srv, "udp"));
        ASSERT_TRUE(register_procs(env.srv, "tcp"));
        env.start();
        for (const char *netid : {"udp", "tcp"}) {
            const proglst *p = env.srv->reg_progs;
            // Any entry of the netid will do, as its entries share one p_xdrbuf. The walk has no
            // null check and relies on both registrations above having succeeded.
            while (std::strcmp(p->p_netid, netid) != 0)
                p = p->p_nxt;
            CLIENT *cl = env.client(prog, netid);
            ASSERT_NE(cl, nullptr) << netid;
            for (int32_t in : {1, 2}) {
                int32_t out = 0;
                EXPECT_EQ(CLNT_CALL(cl, 1, int_arg, &in, int_arg, &out, tv(5, 0)), RPC_SUCCESS)
                    << netid;
                EXPECT_EQ(out, in + 1);
                // In single mode the procedure sees its arguments at the address of the shared
                // buffer; in multi mode each request has a buffer of its own.
                EXPECT_EQ(last_args == p->p_xdrbuf, c.shared) << netid << " mode " << c.mode;
            }
            CLNT_DESTROY(cl);
        }
        // The loop ends before the mode is changed back, so no request is handled under a setting
        // that changes midway.
        env.stop();
        mode = RPC_SVC_MTMODE_SINGLE;
        rpc_control(RPC_SVC_MT_MODE_SET, &mode);
    }
}

NETNS_TEST(SvcCreateNs, RefusedRegistrationsLeaveNothingBehind) {
    Env env;
    // Refusing every SET lets the transport be made first and fail only at its registration, so
    // there is something to undo.
    Rpcbind rpcb(true);
    ASSERT_TRUE(rpcb.ok());
    EXPECT_EQ(slsvc_create(env.srv, add_one, prog, 1, "tcp"), 0);
    EXPECT_EQ(slrpc_reg(env.srv, prog, 1, 1, plus_one, int_arg, int_arg, "udp"), -1);
    EXPECT_EQ(
        logged,
        (std::vector<std::string>{
            "svc_tp_create: Could not register prog " + std::to_string(prog) + " vers 1 on tcp",
            "rpc_reg:  couldn't register prog " + std::to_string(prog) + " vers 1 for udp",
            "rpc_reg:  cant find suitable transport for udp",
        }));
    // The transports were made by these calls, so they have to be closed again and not kept for a
    // later registration.
    EXPECT_EQ(open_endpoints(env.srv), 0);
    EXPECT_EQ(transports(env.srv), 0);
    EXPECT_EQ(env.srv->callouts, nullptr);
    EXPECT_EQ(env.srv->created_xprts, nullptr);
    EXPECT_EQ(env.srv->reg_progs, nullptr);
}

NETNS_TEST(SvcCreateNs, DestroyedTransportsLeaveTheLists) {
    Env env;
    Rpcbind rpcb;
    ASSERT_TRUE(rpcb.ok());
    ASSERT_TRUE(register_procs(env.srv, "udp"));
    // Makes a transport of its own although slrpc_reg already has one for udp: each interface
    // reuses only the transports in its own list.
    ASSERT_EQ(slsvc_create(env.srv, add_one, prog + 1, 1, "udp"), 1);
    SVCXPRT *made = env.srv->created_xprts->xprt;
    // The four procedures share this transport, so destroying it has to remove all four entries at
    // once and leave the other list alone.
    SVC_DESTROY(env.srv->reg_progs->p_transp);
    EXPECT_EQ(env.srv->reg_progs, nullptr);
    ASSERT_EQ(list_length(env.srv->created_xprts), 1);
    SVC_DESTROY(made);
    EXPECT_EQ(env.srv->created_xprts, nullptr);
    // The next registrations make transports anew.
    EXPECT_EQ(slsvc_create(env.srv, add_one, prog + 1, 1, "udp"), 1);
    EXPECT_TRUE(register_procs(env.srv, "udp"));
    EXPECT_EQ(transports(env.srv), 2);
    env.start();
    CLIENT *cl = env.client(prog + 1, "udp");
    ASSERT_NE(cl, nullptr);
    int32_t in = 1, out = 0;
    EXPECT_EQ(CLNT_CALL(cl, 1, int_arg, &in, int_arg, &out, tv(5, 0)), RPC_SUCCESS);
    CLNT_DESTROY(cl);
    // Either program would do, since both answer procedure 9. This one ends the loop through
    // stop_loop, which was registered again above.
    env.stop(prog);
}

NETNS_TEST(SvcCreateNs, SuperuserGetsAReservedPort) {
    Env env;
    set_euid(env.srv, 0);
    // Both transports are made, in this order, before the first is checked. The quit in the
    // destructor of env ends them.
    for (SVCXPRT *x :
         {slsvcudp_create(env.srv, RPC_ANYFD), slsvctcp_create(env.srv, RPC_ANYFD, 0, 0)}) {
        ASSERT_NE(x, nullptr);
        EXPECT_GE(x->xp_port, 600);
        EXPECT_LE(x->xp_port, 1023);
        EXPECT_EQ(x->xp_port, port_of(x));
    }
}

// Every allocation of a registration refused in turn: a failure leaves no
// endpoint, transport, registration or list element.
NETNS_TEST(SvcCreateNs, RefusedAllocationsOfRegistrationsLeaveNothingBehind) {
    Env env;
    Rpcbind rpcb;
    ASSERT_TRUE(rpcb.ok());
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing; the instance
        // comes in as the argument.
        bool (*reg)(SLRPC *);
    } cases[] = {
        {"slsvc_create", [](SLRPC *i) { return slsvc_create(i, add_one, prog, 1, "udp") == 1; }},
        {"slrpc_reg",
         [](SLRPC *i) { return slrpc_reg(i, prog, 1, 1, plus_one, int_arg, int_arg, "udp") == 0; }},
    };
    for (const Case &c : cases) {
        long n = 0;
        for (;; ++n) {
            // n covers the whole registration: the transport, the exchange with rpcbind and the
            // list elements. A failure can therefore also come after the transport exists, and it
            // has to be taken down again.
            qx__alloc_limit(n);
            bool ok = c.reg(env.srv);
            qx__alloc_limit(-1);
            if (ok) break;
            EXPECT_EQ(open_endpoints(env.srv), 0) << c.name << " " << n;
            EXPECT_EQ(env.srv->callouts, nullptr) << c.name << " " << n;
            EXPECT_EQ(env.srv->created_xprts, nullptr) << c.name << " " << n;
            EXPECT_EQ(env.srv->reg_progs, nullptr) << c.name << " " << n;
            // Ends the loop if a registration never succeeds.
            ASSERT_LT(n, 200) << c.name;
        }
        EXPECT_GT(n, 3) << c.name;
        // Both cases register the same program and version, so the successful pass is undone here.
        // Otherwise the next case would start with a callout and fail its null checks.
        slsvc_unreg(env.srv, prog, 1);
        // Each case fills only one of the two lists, hence the null checks. Destroying the
        // transport also closes its endpoint, so the next case starts from a count of 0.
        if (env.srv->created_xprts != nullptr) SVC_DESTROY(env.srv->created_xprts->xprt);
        if (env.srv->reg_progs != nullptr) SVC_DESTROY(env.srv->reg_progs->p_transp);
    }
}
