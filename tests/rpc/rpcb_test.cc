// The rpcbind client against the host's real rpcbind at 127.0.0.1:111 (and
// at the address of the host's name). The daemon must answer: where it does
// not, these tests fail. The system's rpcinfo serves as an independent
// client. Tests that register, or that expect an exact list, hold a lock
// file so that parallel test processes do not meet in the daemon's table.
#include <sys/file.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "rpcb_peer.h"

namespace {

// The clearing loops of the fixture cover test_prog to test_prog + 3 with versions 1 to 3. A test
// that registers anything outside that range must remove it itself.
constexpr uint32_t test_prog = 0x20005600; // and the next few

bool_t int_arg(XDR *x, void *obj) { return qx_xdr_int(x, static_cast<int32_t *>(obj)); }

class RealRpcbind : public ::testing::Test {
  protected:
    void SetUp() override {
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
        sockaddr_in at = peer::loopback(0);
        // Asks the portmapper for its own port as a sign of life. A fatal failure in SetUp keeps
        // the test body from running.
        ASSERT_EQ(slpmap_getport(inst, &at, PMAPPROG, PMAPVERS, QX_IPPROTO_UDP), PMAPPORT)
            << "rpcbind does not answer on 127.0.0.1:111";
    }
    void TearDown() override {
        // lock_ stays -1 unless exclusive() was called, so a test without the lock never removes
        // what another process has registered. The order matters: the unsets need the instance,
        // and closing the descriptor gives up the lock, so they come before both.
        if (lock_ >= 0) {
            for (uint32_t p = test_prog; p < test_prog + 4; ++p)
                for (uint32_t v = 1; v <= 3; ++v)
                    slrpcb_unset(inst, p, v, nullptr), slpmap_unset(inst, p, v);
            close(lock_);
        }
        slrpc_quit(inst);
    }
    // Holds the lock for the rest of the test; clears what a crashed run
    // may have left registered.
    void exclusive() {
        lock_ = open("/tmp/qxsupport-rpcbind-tests.lock", O_CREAT | O_RDWR, 0666);
        ASSERT_GE(lock_, 0);
        // Blocks until the process that holds the lock closes its descriptor. Only then is it
        // right to clear the table, since the rows may be in use until that moment.
        ASSERT_EQ(flock(lock_, LOCK_EX), 0);
        for (uint32_t p = test_prog; p < test_prog + 4; ++p)
            for (uint32_t v = 1; v <= 3; ++v)
                slrpcb_unset(inst, p, v, nullptr), slpmap_unset(inst, p, v);
    }
    netconfig *nc(const char *netid) { return slgetnetconfigent(inst, netid); }
    rpc_createerr &ce() { return *slrpc_createerr(inst); }
    SLRPC *inst = nullptr;

  private:
    int lock_ = -1;
};

// (program, version, protocol, port) lines of `rpcinfo -p 127.0.0.1`.
std::set<std::tuple<uint32_t, uint32_t, std::string, uint32_t>> rpcinfo() {
    std::set<std::tuple<uint32_t, uint32_t, std::string, uint32_t>> lines;
    FILE *p = popen("rpcinfo -p 127.0.0.1 2>/dev/null", "r");
    if (p == nullptr) return lines;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) {
        std::istringstream in(buf);
        uint32_t prog = 0, vers = 0, port = 0;
        std::string proto;
        // The heading line does not start with a number, so the extraction fails and the line is
        // skipped. A row such as "100000 4 tcp 111 portmapper" gives its first four fields.
        if (in >> prog >> vers >> proto >> port) lines.emplace(prog, vers, proto, port);
    }
    // A failed run fails the test here. Otherwise its empty set would pass for "not registered"
    // where a test expects a count of 0.
    EXPECT_EQ(pclose(p), 0) << "rpcinfo -p 127.0.0.1";
    return lines;
}

} // namespace

TEST_F(RealRpcbind, FindsItsOwnProgramOnEveryTransport) {
    for (const char *netid : {"udp", "tcp", "loopback"}) {
        for (uint32_t vers : {2u, 3u, 4u}) {
            char buf[16] = {};
            // 16 is the size of a sockaddr_in, and len starts at 0 for the call to fill in.
            netbuf nb = {16, 0, buf};
            ASSERT_TRUE(slrpcb_getaddr(inst, PMAPPROG, vers, nc(netid), &nb, "localhost"))
                << netid << " " << vers << ": " << slclnt_spcreateerror(inst, "");
            sockaddr_in sin;
            std::memcpy(&sin, buf, sizeof sin);
            EXPECT_EQ(sin.sin_family, AF_INET);
            EXPECT_EQ(ntohs(sin.sin_port), 111) << netid << " " << vers;
        }
    }
    CLIENT *back = nullptr;
    // Both results belong to the caller: the client is destroyed and the address is freed
    // separately.
    netbuf *a = __rpcb_findaddr(inst, PMAPPROG, 4, nc("udp"), "localhost", &back);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(back, nullptr) << "the datagram rpcbind client is handed back";
    CLNT_DESTROY(back);
    slnetdir_free(inst, a);
}

TEST_F(RealRpcbind, PortmapperListHoldsExactlyItsSixMappings) {
    exclusive();
    sockaddr_in at = peer::loopback(0);
    pmaplist *maps = slpmap_getmaps(inst, &at);
    ASSERT_NE(maps, nullptr);
    // The caller's address must not be changed to the port the query went to.
    EXPECT_EQ(at.sin_port, 0);
    // A multiset keeps duplicates, so a row listed twice would make the comparison fail. Three
    // versions on protocols 6 (TCP) and 17 (UDP) give the six rows.
    std::multiset<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> got, expected;
    // Other tests may register programs meanwhile: the portmapper's own rows
    // are the ones known.
    for (pmaplist *m = maps; m != nullptr; m = m->pml_next)
        if (m->pml_map.pm_prog == PMAPPROG)
            got.emplace(m->pml_map.pm_prog, m->pml_map.pm_vers, m->pml_map.pm_prot,
                        m->pml_map.pm_port);
    for (uint32_t v : {2u, 3u, 4u})
        for (uint32_t proto : {6u, 17u})
            expected.emplace(PMAPPROG, v, proto, 111);
    EXPECT_EQ(got, expected);
    slxdr_free(inst, qx__proc(xdr_pmaplist_ptr), &maps);
    EXPECT_EQ(maps, nullptr);
}

TEST_F(RealRpcbind, RpcbindListContainsThemAndItsIpv6Entries) {
    for (const char *netid : {"udp", "tcp"}) {
        rpcblist *maps = slrpcb_getmaps(inst, nc(netid), "localhost");
        ASSERT_NE(maps, nullptr) << netid;
        std::set<std::tuple<uint32_t, std::string, std::string>> seen;
        for (rpcblist *m = maps; m != nullptr; m = m->rpcb_next)
            if (m->rpcb_map.r_prog == PMAPPROG)
                seen.emplace(m->rpcb_map.r_vers, m->rpcb_map.r_netid, m->rpcb_map.r_addr);
        // The last two numbers of a universal address are the port's high and low bytes: ".0.111"
        // is 0 * 256 + 111. The list must be the same whether it was fetched over udp or tcp.
        for (uint32_t v : {2u, 3u, 4u})
            for (const char *id : {"tcp", "udp"})
                EXPECT_EQ(seen.count({v, id, "0.0.0.0.0.111"}), 1u) << netid << " " << v << id;
        for (const char *id : {"tcp6", "udp6"})
            EXPECT_EQ(seen.count({4, id, "::.0.111"}), 1u) << netid << " " << id;
        slxdr_free(inst, qx__proc(xdr_rpcblist_ptr), &maps);
    }
}

TEST_F(RealRpcbind, TimeIsWithinSecondsOfTheClock) {
    time_t t = 0;
    ASSERT_TRUE(slrpcb_gettime(inst, "localhost", &t)) << slclnt_spcreateerror(inst, "");
    EXPECT_LE(std::labs(long(t - time(nullptr))), 5L);
}

TEST_F(RealRpcbind, AddressTranslationRoundTrips) {
    // Port 2049 is 8 * 256 + 1, hence the ".8.1" at the end of the expected text.
    sockaddr_in sin = peer::loopback(2049);
    netbuf taddr = {sizeof sin, sizeof sin, reinterpret_cast<char *>(&sin)};
    char *uaddr = slrpcb_taddr2uaddr(inst, nc("udp"), &taddr);
    ASSERT_NE(uaddr, nullptr) << slclnt_spcreateerror(inst, "");
    EXPECT_STREQ(uaddr, "127.0.0.1.8.1");
    netbuf *back = slrpcb_uaddr2taddr(inst, nc("udp"), uaddr);
    free(uaddr);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->len, 16);
    sockaddr_in got;
    std::memcpy(&got, back->buf, sizeof got);
    EXPECT_EQ(got.sin_family, AF_INET);
    EXPECT_EQ(got.sin_port, sin.sin_port);
    EXPECT_EQ(got.sin_addr.s_addr, sin.sin_addr.s_addr);
    // Releases the bytes the netbuf points to; the netbuf itself is an allocation of its own and
    // is freed after it.
    slxdr_free(inst, qx__proc(xdr_netbuf), back);
    free(back);
}

TEST_F(RealRpcbind, RegistrationsShowInRpcinfoUntilUnset) {
    exclusive();
    struct Case {
        const char *name;
        bool portmapper; // slpmap_set rather than slrpcb_set
        const char *proto;
    } cases[] = {{"rpcbind udp", false, "udp"},
                 {"rpcbind tcp", false, "tcp"},
                 {"portmapper udp", true, "udp"},
                 {"portmapper tcp", true, "tcp"}};
    uint32_t prog = test_prog;
    for (const Case &c : cases) {
        // test_prog % 100 is 28, so the four cases use ports 40028 to 40031. Each case has its own
        // program and port, and a row left by one cannot satisfy the next.
        uint16_t port = static_cast<uint16_t>(40000 + prog % 100);
        auto line = std::make_tuple(prog, 2u, std::string(c.proto), uint32_t{port});
        if (c.portmapper) {
            ASSERT_TRUE(slpmap_set(inst, prog, 2, c.proto[0] == 'u' ? 17 : 6, port)) << c.name;
        } else {
            sockaddr_in sin = peer::loopback(port);
            // The registration is for the wildcard address; only the port shows in the rpcinfo
            // line compared below.
            sin.sin_addr.s_addr = 0;
            netbuf addr = {sizeof sin, sizeof sin, reinterpret_cast<char *>(&sin)};
            ASSERT_TRUE(slrpcb_set(inst, prog, 2, nc(c.proto), &addr)) << c.name;
        }
        EXPECT_EQ(rpcinfo().count(line), 1u) << c.name;
        if (c.portmapper)
            EXPECT_TRUE(slpmap_unset(inst, prog, 2)) << c.name;
        else
            EXPECT_TRUE(slrpcb_unset(inst, prog, 2, nc(c.proto))) << c.name;
        EXPECT_EQ(rpcinfo().count(line), 0u) << c.name;
        // Four cases use up exactly the four programs that the fixture clears.
        ++prog;
    }
}

TEST_F(RealRpcbind, CreateByLocalhostReachesARegisteredServer) {
    exclusive();
    rpcbpeer::Service srv([](const rpcbpeer::Call &c) -> rpcbpeer::Answer {
        return peer::success(c.xid, units({c.arg(0) * 2}));
    });
    ASSERT_TRUE(srv.ok());
    sockaddr_in sin = peer::loopback(srv.port);
    netbuf addr = {sizeof sin, sizeof sin, reinterpret_cast<char *>(&sin)};
    for (const char *netid : {"udp", "tcp"}) {
        // One port number is registered for both netids, as the service answers on it over both
        // transports. It doubles its argument, so 21 comes back as 42.
        ASSERT_TRUE(slrpcb_set(inst, test_prog, 1, nc(netid), &addr)) << netid;
        CLIENT *cl = slclnt_create(inst, "localhost", test_prog, 1, netid);
        ASSERT_NE(cl, nullptr) << netid << slclnt_spcreateerror(inst, "");
        int32_t in = 21, out = 0;
        EXPECT_EQ(CLNT_CALL(cl, 1, int_arg, &in, int_arg, &out, tv(5, 0)), RPC_SUCCESS) << netid;
        EXPECT_EQ(out, 42);
        CLNT_DESTROY(cl);
        EXPECT_TRUE(slrpcb_unset(inst, test_prog, 1, nc(netid)));
        // With the registration gone, create has to fail at the look-up although the server is
        // still listening.
        EXPECT_EQ(slclnt_create(inst, "localhost", test_prog, 1, netid), nullptr);
        EXPECT_EQ(ce().cf_stat, RPC_PROGNOTREGISTERED) << netid;
    }
    // One call per netid and nothing else: neither the successful nor the refused creates sent the
    // server a call of their own.
    EXPECT_EQ(rpcbpeer::trace(srv.calls()), "udp 1.1 tcp 1.1");
}

TEST_F(RealRpcbind, UnknownProgramIsNotRegistered) {
    // Lies outside the four programs the other tests register, so no lock is needed.
    const uint32_t unknown = test_prog + 0x99;
    char buf[16];
    netbuf nb = {16, 0, buf};
    for (const char *netid : {"udp", "tcp", "loopback"}) {
        EXPECT_FALSE(slrpcb_getaddr(inst, unknown, 1, nc(netid), &nb, "localhost")) << netid;
        EXPECT_EQ(ce().cf_stat, RPC_PROGNOTREGISTERED) << netid;
    }
    sockaddr_in at = peer::loopback(0);
    // Port 0 makes the constructor ask the portmapper for the port. When that fails, the caller's
    // address keeps its 0.
    EXPECT_EQ(slclntudp_create(inst, &at, unknown, 1, tv(1, 0), nullptr), nullptr);
    EXPECT_EQ(ce().cf_stat, RPC_PROGNOTREGISTERED);
    EXPECT_EQ(at.sin_port, 0);
}
