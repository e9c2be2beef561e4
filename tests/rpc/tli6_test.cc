// Endpoints of the IPv6 devices over real sockets on ::1: address sizes,
// IPv6-only sockets beside IPv4 ones on the same port, connections,
// datagrams, and caller buffers too short for an IPv6 address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rpc_internal.h"
#include "tli_fixture.h"
#include "tli_internal.h"

namespace {

// The port is stored as given, so it must already be in network byte order; 0 lets the bind pick a
// free one.
sockaddr_in6 loopback6(uint16_t port = 0) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = port;
    return a;
}

// The netbuf points into a and copies nothing, so a must outlive every call that uses it. maxlen
// and len both take len, 28 by default, which marks the buffer as holding a complete address.
netbuf buf_of(sockaddr_in6 &a, int32_t len = sizeof(sockaddr_in6)) {
    return {len, len, reinterpret_cast<char *>(&a)};
}

class Tli6 : public TliFixture {
  protected:
    // An endpoint of the device bound to ::1 (any port); its address in *at.
    int bound(const char *device, sockaddr_in6 *at) {
        int fd = slt_open(inst, device, 0, nullptr);
        EXPECT_GE(fd, 0);
        sockaddr_in6 want = loopback6();
        t_bind req{buf_of(want), 0};
        // maxlen 28 with len 0 makes this a pure output buffer: slt_bind writes the bound address,
        // with the port the system chose, into *at and sets len.
        t_bind ret{{28, 0, reinterpret_cast<char *>(at)}, 0};
        EXPECT_EQ(slt_bind(inst, fd, &req, &ret), 0);
        EXPECT_EQ(ret.addr.len, 28);
        return fd;
    }
};

} // namespace

TEST_F(Tli6, DevicesReportIpv6AddressSizes) {
    struct Case {
        const char *device;
        int32_t servtype, addr, tsdu;
    };
    // The IPv4 devices run through the same checks, so the 28 has to come from the device that was
    // opened and not from a constant shared by both families.
    for (const Case &c : {Case{"@tcp6", T_COTS, 28, T_INFINITE}, Case{"@udp6", T_CLTS, 28, 10240},
                          Case{"@tcp", T_COTS, 16, T_INFINITE}, Case{"@udp", T_CLTS, 16, 10240}}) {
        t_info info{};
        int fd = slt_open(inst, c.device, 0, &info);
        ASSERT_GE(fd, 0) << c.device;
        EXPECT_EQ(info.servtype, c.servtype) << c.device;
        EXPECT_EQ(info.addr, c.addr) << c.device;
        EXPECT_EQ(info.tsdu, c.tsdu) << c.device;
        ASSERT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0) << c.device;
        t_info now{};
        ASSERT_EQ(slt_getinfo(inst, fd, &now), 0);
        EXPECT_EQ(now.addr, c.addr) << c.device;
        // All three records begin with their address netbuf, which is why one cast to netbuf
        // serves each kind. The buffer comes back with len already equal to maxlen: 28 for the
        // IPv6 devices, 16 for the IPv4 ones.
        for (int kind : {T_BIND, T_CALL, T_UNITDATA}) {
            auto *rec = static_cast<netbuf *>(slt_alloc(inst, fd, kind, T_ADDR));
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->maxlen, c.addr) << c.device << " kind " << kind;
            EXPECT_EQ(rec->len, c.addr);
            slt_free(inst, rec, kind);
        }
        slt_close(inst, fd);
    }
    // Near misses of real names: a prefix match would accept "@udp66", and a match that ignores
    // case would accept "@TCP6".
    for (const char *unknown : {"@tcp4", "@udp66", "@TCP6"}) {
        errno = 0;
        EXPECT_EQ(slt_open(inst, unknown, 0, nullptr), -1) << unknown;
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST_F(Tli6, BindsIpv6OnlySoThatIpv4MayShareThePort) {
    for (const char *device : {"@tcp6", "@udp6"}) {
        int fd = slt_open(inst, device, 0, nullptr);
        sockaddr_in6 got{};
        t_bind ret{{28, 0, reinterpret_cast<char *>(&got)}, 0};
        // With a null request the endpoint gets the wildcard address and a port of the system's
        // choice, as the checks below confirm.
        ASSERT_EQ(slt_bind(inst, fd, nullptr, &ret), 0) << device;
        EXPECT_EQ(ret.addr.len, 28);
        EXPECT_EQ(got.sin6_family, AF_INET6);
        EXPECT_TRUE(IN6_IS_ADDR_UNSPECIFIED(&got.sin6_addr));
        EXPECT_NE(got.sin6_port, 0);
        int only = 0;
        socklen_t len = sizeof only;
        ASSERT_EQ(getsockopt(slt_getsock(inst, fd), IPPROTO_IPV6, IPV6_V6ONLY, &only, &len), 0);
        EXPECT_EQ(only, 1) << device;
        slt_close(inst, fd);
    }
    // An IPv4 endpoint (listening, for TCP) holds a port; the IPv6 endpoint
    // binds the same number beside it. Another process's IPv6 socket may
    // hold that number by chance: then the next port is tried.
    for (const char *device : {"@tcp6", "@udp6"}) {
        const bool tcp = std::strcmp(device, "@tcp6") == 0;
        bool shared = false;
        for (int tries = 0; tries < 10 && !shared; ++tries) {
            int fd4 = slt_open(inst, tcp ? "@tcp" : "@udp", 0, nullptr);
            sockaddr_in held{};
            t_bind ret4{{16, 0, reinterpret_cast<char *>(&held)}, 0};
            ASSERT_EQ(slt_bind(inst, fd4, nullptr, &ret4), 0);
            // Listening makes the port clash strict: Linux can let two TCP sockets share a port
            // under SO_REUSEADDR while neither listens, and the bind below would then prove
            // little.
            if (tcp) slt_checklisten(inst, fd4);
            int fd = slt_open(inst, device, 0, nullptr);
            // The address stays all zeros, the IPv6 wildcard. A socket serving both families would
            // claim the IPv4 port too at that address, so this bind succeeds beside the IPv4
            // endpoint because of IPV6_V6ONLY.
            sockaddr_in6 same{};
            same.sin6_family = AF_INET6;
            same.sin6_port = held.sin_port;
            t_bind req{buf_of(same), 0};
            shared = slt_bind(inst, fd, &req, nullptr) == 0;
            slt_close(inst, fd);
            slt_close(inst, fd4);
        }
        EXPECT_TRUE(shared) << device << ": " << std::strerror(errno);
    }
}

TEST_F(Tli6, ShortBuffersAreRefusedWithBufferOverflow) {
    int fd = slt_open(inst, "@udp6", 0, nullptr);
    sockaddr_in6 got{};
    // 16 bytes would hold an IPv4 address but fall short of the 28 needed here. The same endpoint
    // binds right after the refusal, so a failed call must not use it up.
    t_bind ret{{16, 0, reinterpret_cast<char *>(&got)}, 0};
    EXPECT_EQ(slt_bind(inst, fd, nullptr, &ret), -1);
    EXPECT_EQ(terr(), TBUFOVFLW);
    ASSERT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
    // One byte short of 28, to pin the limit: 27 is refused and exactly 28 is accepted.
    netbuf name{27, 0, reinterpret_cast<char *>(&got)};
    EXPECT_EQ(slt_getname(inst, fd, &name), -1);
    EXPECT_EQ(terr(), TBUFOVFLW);
    name.maxlen = 28;
    ASSERT_EQ(slt_getname(inst, fd, &name), 0);
    EXPECT_EQ(name.len, 28);
    EXPECT_EQ(got.sin6_family, AF_INET6);
}

TEST_F(Tli6, DatagramsCarryTheSendersIpv6Address) {
    sockaddr_in6 a{}, b{};
    int fa = bound("@udp6", &a);
    int fb = bound("@udp6", &b);
    char data[] = "ping";
    t_unitdata out{buf_of(b), {}, {4, 4, data}};
    ASSERT_EQ(slt_sndudata(inst, fa, &out), 4);
    sockaddr_in6 from{};
    char in[16];
    t_unitdata ud{{28, 0, reinterpret_cast<char *>(&from)}, {}, {sizeof in, 0, in}};
    int flags = 0;
    // The receive does not block, so it is retried every 10 ms, for about a second at most. If
    // nothing arrives, the length checks below fail.
    for (int tries = 0; slt_rcvudata(inst, fb, &ud, &flags) != 0 && tries < 100; ++tries)
        usleep(10000);
    EXPECT_EQ(ud.udata.len, 4);
    EXPECT_EQ(ud.addr.len, 28);
    EXPECT_EQ(std::memcmp(&from.sin6_addr, &in6addr_loopback, 16), 0);
    EXPECT_EQ(from.sin6_port, a.sin6_port);

    // A buffer too short for the sender: refused, and the datagram is gone.
    ASSERT_EQ(slt_sndudata(inst, fa, &out), 4);
    // A fixed wait instead of the retry loop above: the first receive to find the datagram uses it
    // up even when it fails, so polling with a short buffer would hide which error came first.
    usleep(20000);
    // The IPv4 device differs: in the datagram tests an 8-byte address buffer is filled with what
    // fits and the receive succeeds.
    ud.addr.maxlen = 16;
    EXPECT_EQ(slt_rcvudata(inst, fb, &ud, &flags), -1);
    EXPECT_EQ(terr(), TBUFOVFLW);
    ud.addr.maxlen = 28;
    EXPECT_EQ(slt_rcvudata(inst, fb, &ud, &flags), -1);
    EXPECT_EQ(terr(), TSYSERR) << "nothing left to receive";
    EXPECT_EQ(errno, EAGAIN);
    // An IPv4 address is no destination for an IPv6 endpoint.
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    // The port is b's real one, so the address family is what makes the send fail.
    v4.sin_port = b.sin6_port;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    t_unitdata wrong{{16, 16, reinterpret_cast<char *>(&v4)}, {}, {4, 4, data}};
    EXPECT_EQ(slt_sndudata(inst, fa, &wrong), -1);
    EXPECT_EQ(terr(), TSYSERR);
}

TEST_F(Tli6, ConnectionsReportTheIpv6Peer) {
    sockaddr_in6 at{};
    int server = bound("@tcp6", &at);
    // The server must be listening before any client connects, or the kernel refuses the
    // connection.
    slt_checklisten(inst, server);
    ASSERT_EQ(inst->tli->slots[server].listening, 1);
    int client = slt_open(inst, "@tcp6", 0, nullptr);
    ASSERT_EQ(slt_bind(inst, client, nullptr, nullptr), 0);
    t_call call{buf_of(at), {}, {}, 0};
    // Connected all the same when the peer's address does not fit.
    sockaddr_in6 back{};
    // The result is -1 although the connection stands, so this endpoint still takes a place in the
    // server's queue, ahead of the client connected below.
    t_call small{{16, 0, reinterpret_cast<char *>(&back)}, {}, {}, 0};
    int early = slt_open(inst, "@tcp6", 0, nullptr);
    ASSERT_EQ(slt_bind(inst, early, nullptr, nullptr), 0);
    EXPECT_EQ(slt_connect(inst, early, &call, &small), -1);
    EXPECT_EQ(terr(), TBUFOVFLW);
    EXPECT_EQ(inst->tli->slots[early].connected, 1);
    EXPECT_EQ(back.sin6_family, 0) << "nothing written";
    t_call whole{{28, 0, reinterpret_cast<char *>(&back)}, {}, {}, 0};
    ASSERT_EQ(slt_connect(inst, client, &call, &whole), 0);
    EXPECT_EQ(whole.addr.len, 28);
    EXPECT_EQ(back.sin6_port, at.sin6_port);
    // The connection made first waits in the queue first.
    sockaddr_in6 first{};
    t_call first_ind{{28, 0, reinterpret_cast<char *>(&first)}, {}, {}, 0};
    // Takes the early connection off the queue, so that the next indication belongs to client and
    // its port can be compared.
    ASSERT_EQ(slt_listen(inst, server, &first_ind), 0);
    ASSERT_EQ(slt_accept(inst, server, slt_open(inst, "@tcp6", 0, nullptr), &first_ind), 0);
    sockaddr_in6 local{};
    netbuf name{28, 0, reinterpret_cast<char *>(&local)};
    ASSERT_EQ(slt_getname(inst, client, &name), 0);

    sockaddr_in6 peer{};
    t_call short_call{{16, 0, reinterpret_cast<char *>(&peer)}, {}, {}, 0};
    // Unlike a datagram, a connection survives a short buffer: after this refusal, and the one
    // from slt_accept below, the same client is still there to be reported and accepted.
    EXPECT_EQ(slt_listen(inst, server, &short_call), -1);
    EXPECT_EQ(terr(), TBUFOVFLW);
    t_call ind{{28, 0, reinterpret_cast<char *>(&peer)}, {}, {}, 0};
    ASSERT_EQ(slt_listen(inst, server, &ind), 0);
    EXPECT_EQ(ind.addr.len, 28);
    // The server must see the port that the client's own slt_getname reported.
    EXPECT_EQ(peer.sin6_port, local.sin6_port);
    EXPECT_EQ(std::memcmp(&peer.sin6_addr, &in6addr_loopback, 16), 0);
    EXPECT_EQ(slt_accept(inst, server, slt_open(inst, "@tcp6", 0, nullptr), &short_call), -1);
    EXPECT_EQ(terr(), TBUFOVFLW);
    int conn = slt_open(inst, "@tcp6", 0, nullptr);
    ASSERT_EQ(slt_accept(inst, server, conn, &ind), 0);
    t_info info{};
    // The test never binds conn itself; the accepted endpoint must still report the IPv6 address
    // size.
    ASSERT_EQ(slt_getinfo(inst, conn, &info), 0);
    EXPECT_EQ(info.addr, 28);

    ASSERT_EQ(slt_snd(inst, client, "hello", 5, 0), 5);
    char got[8];
    int flags = 0;
    EXPECT_EQ(slt_rcv(inst, conn, got, sizeof got, &flags), 5);
    // A reset from the peer: TLOOK, and the endpoint is no longer connected.
    linger hard{1, 0};
    // Linger on with a zero timeout makes the close send a reset. An ordinary close would send a
    // FIN, which the other side reads as end of stream, not as an error.
    setsockopt(slt_getsock(inst, client), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    slt_close(inst, client);
    usleep(20000);
    EXPECT_EQ(slt_rcv(inst, conn, got, sizeof got, &flags), -1);
    EXPECT_EQ(terr(), TLOOK);
    EXPECT_EQ(inst->tli->slots[conn].connected, 0);
}
