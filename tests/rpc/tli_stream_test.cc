// Connection-oriented endpoints over real TCP sockets on 127.0.0.1:
// connecting, listening, the queue of waiting connections, accepting, data
// transfer, end of stream, resets, and the receive loops.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "rpc_internal.h"
#include "tli_internal.h"

namespace {

bool same_peer(const sockaddr_in &a, const sockaddr_in &b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
           a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// A listening endpoint on 127.0.0.1 and a client endpoint connected to it;
// the connection waits in the listener's backlog until a case takes it.
class TliStream : public ::testing::Test {
  protected:
    void SetUp() override {
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
        start();
    }
    void start() {
        server = slt_open(inst, "@tcp", 0, nullptr);
        ASSERT_GE(server, 0);
        sockaddr_in want{};
        want.sin_family = AF_INET;
        want.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        t_bind req{{16, 16, reinterpret_cast<char *>(&want)}, 0};
        t_bind ret{{16, 0, reinterpret_cast<char *>(&server_addr)}, 0};
        ASSERT_EQ(slt_bind(inst, server, &req, &ret), 0);
        // A fresh connection endpoint starts listening when it is first looked at.
        slt_checklisten(inst, server);
        ASSERT_EQ(slot(server).listening, 1);
        client = connect_client();
        ASSERT_GE(client, 0);
    }
    void TearDown() override {
        for (int fd = 0; fd < inst->tli->nslots; ++fd)
            if (inst->tli->slots[fd].in_use) slt_close(inst, fd);
        slrpc_quit(inst);
    }

    // A new endpoint connected to the server; its local address in *local.
    int connect_client(sockaddr_in *local = nullptr) {
        int fd = slt_open(inst, "@tcp", 0, nullptr);
        if (fd < 0 || slt_bind(inst, fd, nullptr, nullptr) != 0) return -1;
        sockaddr_in seen{};
        t_call snd{{16, 16, reinterpret_cast<char *>(&server_addr)}, {}, {}, 0};
        t_call rcv{{16, 0, reinterpret_cast<char *>(&seen)}, {}, {}, 0};
        if (slt_connect(inst, fd, &snd, &rcv) != 0) return -1;
        // The receive call learns the address connected to.
        EXPECT_EQ(rcv.addr.len, 16);
        EXPECT_TRUE(same_peer(seen, server_addr));
        if (local != nullptr) {
            netbuf name{16, 0, reinterpret_cast<char *>(local)};
            EXPECT_EQ(slt_getname(inst, fd, &name), 0);
        }
        return fd;
    }

    // Takes the waiting connection into a freshly opened slot.
    int accept_one(sockaddr_in *peer = nullptr) {
        int fd = slt_open(inst, "@tcp", 0, nullptr);
        sockaddr_in seen{};
        t_call call{{16, 0, reinterpret_cast<char *>(&seen)}, {}, {}, 0};
        if (fd < 0 || slt_listen(inst, server, nullptr) != 0 ||
            slt_accept(inst, server, fd, &call) != 0)
            return -1;
        if (peer != nullptr) *peer = seen;
        return fd;
    }

    int32_t terr() const { return *slt_errno(inst); }
    tli_slot &slot(int fd) { return inst->tli->slots[fd]; }

    SLRPC *inst = nullptr;
    int server = -1;
    int client = -1;
    sockaddr_in server_addr{};
};

// Waits (bounded) until a plain socket is readable; true when it is.
bool readable(int sock, int ms = 5000) {
    pollfd p{sock, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

TEST_F(TliStream, ConnectedClientIsIdleAndNotListening) {
    EXPECT_EQ(slt_getstate(inst, client), T_IDLE);
    EXPECT_EQ(slot(client).connected, 1);
    // A connected endpoint is never made a listener, and has no event.
    slt_checklisten(inst, client);
    EXPECT_EQ(slot(client).listening, 0);
    EXPECT_EQ(slt_look(inst, client), 0);
}

TEST_F(TliStream, ListenerLooksReadyWhileAConnectionWaits) {
    EXPECT_EQ(slt_look(inst, server), T_LISTEN);
    int fd = accept_one();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(slt_look(inst, server), 0);
}

TEST_F(TliStream, ListenTwiceReportsTheSameWaitingConnection) {
    sockaddr_in local{};
    netbuf name{16, 0, reinterpret_cast<char *>(&local)};
    ASSERT_EQ(slt_getname(inst, client, &name), 0);

    std::array<sockaddr_in, 2> peers{};
    for (sockaddr_in &peer : peers) {
        t_call call{{16, 0, reinterpret_cast<char *>(&peer)}, {}, {}, 0};
        call.udata.len = 99;
        ASSERT_EQ(slt_listen(inst, server, &call), 0);
        EXPECT_EQ(call.addr.len, 16);
        EXPECT_EQ(call.udata.len, 0);
    }
    EXPECT_TRUE(same_peer(peers[0], local));
    EXPECT_TRUE(same_peer(peers[1], local));
    // Only one connection was taken from the socket.
    ASSERT_NE(slot(server).pending, nullptr);
    EXPECT_EQ(slot(server).pending->next, nullptr);
    int on = 0;
    socklen_t len = sizeof on;
    getsockopt(slot(server).pending->sock, SOL_SOCKET, SO_KEEPALIVE, &on, &len);
    EXPECT_EQ(on, 1);
}

TEST_F(TliStream, AcceptInstallsTheConnectionInTheResultSlot) {
    sockaddr_in local{};
    netbuf name{16, 0, reinterpret_cast<char *>(&local)};
    ASSERT_EQ(slt_getname(inst, client, &name), 0);
    ASSERT_EQ(slt_listen(inst, server, nullptr), 0);
    const int waiting_sock = slot(server).pending->sock;

    t_info opened{};
    int fd = slt_open(inst, "@tcp", 0, &opened);
    ASSERT_GE(fd, 0);
    sockaddr_in peer{};
    t_call call{{16, 0, reinterpret_cast<char *>(&peer)}, {}, {}, 0};
    ASSERT_EQ(slt_accept(inst, server, fd, &call), 0);
    EXPECT_TRUE(same_peer(peer, local));
    EXPECT_EQ(slot(server).pending, nullptr);

    // The listener's tsdu is now its socket's send-buffer size, and the
    // accepted endpoint carries a copy of the listener's values.
    int sndbuf = 0;
    socklen_t len = sizeof sndbuf;
    ASSERT_EQ(getsockopt(slt_getsock(inst, server), SOL_SOCKET, SO_SNDBUF, &sndbuf, &len), 0);
    EXPECT_EQ(opened.tsdu, T_INFINITE);
    EXPECT_EQ(slot(server).info.tsdu, sndbuf);
    EXPECT_EQ(std::memcmp(&slot(fd).info, &slot(server).info, sizeof(t_info)), 0);
    EXPECT_EQ(slot(fd).sock, waiting_sock);
    EXPECT_EQ(slot(fd).listening, 1);
    EXPECT_EQ(slot(fd).connected, 1);
    EXPECT_EQ(slot(fd).pending, nullptr);
    EXPECT_EQ(slt_getstate(inst, fd), T_IDLE);
}

TEST_F(TliStream, AcceptWithNothingQueuedTakesTheConnectionDirectly) {
    int fd = slt_open(inst, "@tcp", 0, nullptr);
    ASSERT_EQ(slt_accept(inst, server, fd, nullptr), 0);
    EXPECT_EQ(slot(fd).connected, 1);
    // The connection really is in fd: data from the client arrives there.
    ASSERT_EQ(slt_snd(inst, client, "x", 1, 0), 1);
    char c = 0;
    int flags = -1;
    EXPECT_EQ(slt_rcv(inst, fd, &c, 1, &flags), 1);
    EXPECT_EQ(c, 'x');
}

TEST_F(TliStream, DataFlowsBothWaysAndCloseGivesEndOfStream) {
    int conn = accept_one();
    ASSERT_GE(conn, 0);
    struct Leg {
        int from, to;
        const char *text;
    };
    const std::array<Leg, 2> legs{{{client, conn, "request"}, {conn, client, "a reply"}}};
    for (const Leg &leg : legs) {
        SCOPED_TRACE(leg.text);
        const int n = static_cast<int>(std::strlen(leg.text));
        ASSERT_EQ(slt_snd(inst, leg.from, leg.text, n, 0), n);
        char buf[32] = {};
        int flags = 99;
        EXPECT_EQ(slt_rcv(inst, leg.to, buf, sizeof buf, &flags), n);
        EXPECT_EQ(flags, 0);
        EXPECT_STREQ(buf, leg.text);
    }
    ASSERT_EQ(slt_close(inst, client), 0);
    char buf[8];
    int flags = 99;
    EXPECT_EQ(slt_rcv(inst, conn, buf, sizeof buf, &flags), 0);
    EXPECT_EQ(flags, 0);
}

TEST_F(TliStream, SendDeliversTheWholeBuffer) {
    int conn = accept_one();
    ASSERT_GE(conn, 0);
    // Larger than the socket buffers, so that one send() cannot take it all.
    std::vector<char> out(4 << 20);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(i * 7 + i / 251);
    std::vector<char> in(out.size());
    const int sock = slt_getsock(inst, conn);
    std::thread reader([&] {
        size_t got = 0;
        while (got < in.size()) {
            ssize_t n = recv(sock, in.data() + got, in.size() - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    });
    EXPECT_EQ(slt_snd(inst, client, out.data(), static_cast<int>(out.size()), 0),
              static_cast<int>(out.size()));
    reader.join();
    EXPECT_EQ(in, out);
}

TEST_F(TliStream, SendRefusesFlags) {
    int conn = accept_one();
    ASSERT_GE(conn, 0);
    const std::array<int, 3> flags{1, 2, -1};
    for (int f : flags) {
        SCOPED_TRACE(f);
        errno = 0;
        EXPECT_EQ(slt_snd(inst, client, "data", 4, f), -1);
        EXPECT_EQ(terr(), TSYSERR);
        EXPECT_EQ(errno, EINVAL);
    }
    // Nothing was sent.
    EXPECT_FALSE(readable(slt_getsock(inst, conn), 0));
}

TEST_F(TliStream, ConnectWithNobodyListeningFails) {
    // A port that was just bound and released has no listener.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    close(probe);

    int fd = slt_open(inst, "@tcp", 0, nullptr);
    ASSERT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
    t_call snd{{16, 16, reinterpret_cast<char *>(&addr)}, {}, {}, 0};
    errno = 0;
    EXPECT_EQ(slt_connect(inst, fd, &snd, nullptr), -1);
    EXPECT_EQ(terr(), TSYSERR);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_EQ(slot(fd).connected, 0);
}

// Closes the accepted side with a zero linger time, so that the client's
// side gets a reset instead of an orderly end.
void reset_from_peer(SLRPC *inst, int conn) {
    linger lg{1, 0};
    ASSERT_EQ(setsockopt(slt_getsock(inst, conn), SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0);
    ASSERT_EQ(slt_close(inst, conn), 0);
}

struct ResetCase {
    const char *name;
    int (*receive)(SLRPC *, int, void *, int);
};

int rcv_once(SLRPC *inst, int fd, void *buf, int len) {
    int flags = 0;
    return slt_rcv(inst, fd, buf, len, &flags);
}

const std::array<ResetCase, 3> reset_cases{{
    {"slt_rcv", rcv_once},
    {"slt_rcvall", slt_rcvall},
    {"t_rcvall", t_rcvall},
}};

TEST_F(TliStream, ResetByThePeerGivesTlookAndThenDisconnect) {
    for (const ResetCase &c : reset_cases) {
        SCOPED_TRACE(c.name);
        int conn = accept_one();
        ASSERT_GE(conn, 0);
        reset_from_peer(inst, conn);
        char buf[16];
        *slt_errno(inst) = 0;
        EXPECT_EQ(c.receive(inst, client, buf, sizeof buf), -1);
        EXPECT_EQ(terr(), TLOOK);
        EXPECT_EQ(slot(client).connected, 0);
        EXPECT_EQ(slt_look(inst, client), T_DISCONNECT);
        // A fresh client for the next receive function.
        slt_close(inst, client);
        client = connect_client();
        ASSERT_GE(client, 0);
    }
}

TEST_F(TliStream, AcceptedEndpointIsLookedAtAsAListener) {
    // Accepted endpoints carry the listening mark, so slt_look polls them:
    // waiting data shows as T_LISTEN.
    int conn = accept_one();
    ASSERT_GE(conn, 0);
    EXPECT_EQ(slt_look(inst, conn), 0);
    ASSERT_EQ(slt_snd(inst, client, "x", 1, 0), 1);
    ASSERT_TRUE(readable(slt_getsock(inst, conn)));
    EXPECT_EQ(slt_look(inst, conn), T_LISTEN);
}

TEST_F(TliStream, ReceiveLoopsReturnWhatArrivedOrEndOfStream) {
    // One receive is made (this layer never reports T_MORE): the count, or
    // 0 when the stream has ended before any data.
    using RcvAll = int (*)(SLRPC *, int, void *, int);
    for (RcvAll rcvall : {slt_rcvall, t_rcvall}) {
        int conn = accept_one();
        ASSERT_GE(conn, 0);
        ASSERT_EQ(slt_snd(inst, conn, "0123456789", 10, 0), 10);
        ASSERT_TRUE(readable(slt_getsock(inst, client)));
        char buf[64] = {};
        EXPECT_EQ(rcvall(inst, client, buf, sizeof buf), 10);
        EXPECT_STREQ(buf, "0123456789");
        ASSERT_EQ(slt_close(inst, conn), 0);
        EXPECT_EQ(rcvall(inst, client, buf, sizeof buf), 0);
        slt_close(inst, client);
        client = connect_client();
        ASSERT_GE(client, 0);
    }
}

using EndFn = int (*)(SLRPC *, int);
struct EndCase {
    const char *name;
    EndFn end;
    bool whole_table; // the table goes, and with it every slot
};
// Ending the instance's table leaves open endpoints open, but the
// connections waiting in a queue are nobody's afterwards.
int end_table(SLRPC *inst, int) {
    tli_uninit(inst);
    return tli_init(inst);
}
const std::array<EndCase, 3> end_cases{{{"slt_close", slt_close, false},
                                        {"slt_unbind", slt_unbind, false},
                                        {"tli_uninit", end_table, true}}};

TEST_F(TliStream, EndingAListenerClosesItsWaitingConnection) {
    for (const EndCase &c : end_cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(slt_listen(inst, server, nullptr), 0);
        ASSERT_NE(slot(server).pending, nullptr);
        const int queued = slot(server).pending->sock;
        const int server_sock = slt_getsock(inst, server);
        const int sock = slt_getsock(inst, client);
        ASSERT_EQ(c.end(inst, server), 0);
        EXPECT_EQ(fcntl(queued, F_GETFD), -1);
        // The client sees the end: end of stream or a reset.
        ASSERT_TRUE(readable(sock));
        char b;
        ssize_t n = recv(sock, &b, 1, 0);
        EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << errno;
        if (c.whole_table) {
            EXPECT_EQ(fcntl(server_sock, F_GETFD), 0) << "an open endpoint stays open";
            close(server_sock);
            close(sock);
        } else {
            slt_close(inst, client);
        }
        // A fresh server and client for the next case.
        start();
    }
}

} // namespace
