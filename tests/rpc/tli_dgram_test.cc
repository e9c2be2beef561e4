// Connectionless endpoints over real UDP sockets on 127.0.0.1: sending and
// receiving datagrams, the sender's address, the non-blocking receive, and
// datagrams longer than the caller's buffer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

#include "rpc_internal.h"
#include "tli_internal.h"

namespace {

// Two datagram endpoints bound to 127.0.0.1 on ephemeral ports.
class TliDgram : public ::testing::Test {
  protected:
    void SetUp() override {
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
        for (int i = 0; i < 2; ++i) {
            fds[i] = slt_open(inst, "@udp", 0, nullptr);
            ASSERT_GE(fds[i], 0);
            sockaddr_in want{};
            want.sin_family = AF_INET;
            want.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            t_bind req{{16, 16, reinterpret_cast<char *>(&want)}, 0};
            t_bind ret{{16, 0, reinterpret_cast<char *>(&addrs[i])}, 0};
            ASSERT_EQ(slt_bind(inst, fds[i], &req, &ret), 0);
        }
    }
    void TearDown() override {
        for (int fd = 0; fd < inst->tli->nslots; ++fd)
            if (inst->tli->slots[fd].in_use) slt_close(inst, fd);
        slrpc_quit(inst);
    }

    // Sends len bytes from endpoint `from` to the other one; waits until
    // they can be read there.
    int send(int from, const void *data, int len) {
        t_unitdata ud{{16, 16, reinterpret_cast<char *>(&addrs[1 - from])},
                      {},
                      {len, len, static_cast<char *>(const_cast<void *>(data))}};
        int n = slt_sndudata(inst, fds[from], &ud);
        pollfd p{slt_getsock(inst, fds[1 - from]), POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 5000), 1);
        return n;
    }

    int32_t terr() const { return *slt_errno(inst); }
    tli_slot &slot(int i) { return inst->tli->slots[fds[i]]; }

    SLRPC *inst = nullptr;
    std::array<int, 2> fds{-1, -1};
    std::array<sockaddr_in, 2> addrs{};
};

TEST_F(TliDgram, DatagramArrivesWithTheSendersAddress) {
    // A bound datagram endpoint has had no traffic: it looks disconnected.
    EXPECT_EQ(slt_look(inst, fds[0]), T_DISCONNECT);
    EXPECT_EQ(slot(0).connected, 0);
    ASSERT_EQ(send(0, "ping", 4), 4);
    EXPECT_EQ(slot(0).connected, 1);
    EXPECT_EQ(slt_look(inst, fds[0]), 0);

    char data[32] = {};
    sockaddr_in from{};
    t_unitdata ud{{16, 0, reinterpret_cast<char *>(&from)}, {}, {sizeof data, 0, data}};
    int flags = 99;
    ASSERT_EQ(slt_rcvudata(inst, fds[1], &ud, &flags), 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(ud.udata.len, 4);
    EXPECT_STREQ(data, "ping");
    EXPECT_EQ(ud.addr.len, 16);
    EXPECT_EQ(from.sin_family, AF_INET);
    EXPECT_EQ(from.sin_port, addrs[0].sin_port);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(slot(1).connected, 1);
}

TEST_F(TliDgram, NoDatagramWaitingFailsAtOnce) {
    // The socket is non-blocking, so an empty queue is a failure, not a wait.
    char data[16];
    sockaddr_in from{};
    t_unitdata ud{{16, 0, reinterpret_cast<char *>(&from)}, {}, {sizeof data, 0, data}};
    int flags = 99;
    errno = 0;
    EXPECT_EQ(slt_rcvudata(inst, fds[1], &ud, &flags), -1);
    EXPECT_EQ(terr(), TSYSERR);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(slot(1).connected, 0);
}

struct SizeCase {
    int sent;    // datagram length
    int maxlen;  // caller's buffer
    int flags;   // expected receive flags
    int32_t len; // expected udata.len
};

// T_MORE marks a datagram cut to the caller's buffer; one that fits exactly
// is whole.
constexpr std::array<SizeCase, 6> size_cases{{
    {100, 40, T_MORE, 40},
    {41, 40, T_MORE, 40},
    {40, 40, 0, 40},
    {39, 40, 0, 39},
    {0, 40, 0, 0},
    {10240, 10239, T_MORE, 10239},
}};

TEST_F(TliDgram, LongDatagramIsCutAndMarked) {
    for (const SizeCase &c : size_cases) {
        SCOPED_TRACE(testing::Message() << c.sent << " into " << c.maxlen);
        std::vector<char> out(static_cast<size_t>(c.sent) + 1);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>('a' + i % 26);
        ASSERT_EQ(send(0, out.data(), c.sent), c.sent);
        // Exactly maxlen bytes, so the sanitizer sees a write past the buffer.
        std::vector<char> in(static_cast<size_t>(c.maxlen));
        sockaddr_in from{};
        t_unitdata ud{{16, 0, reinterpret_cast<char *>(&from)}, {}, {c.maxlen, 0, in.data()}};
        int flags = 99;
        ASSERT_EQ(slt_rcvudata(inst, fds[1], &ud, &flags), 0);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(ud.udata.len, c.len);
        EXPECT_EQ(std::memcmp(in.data(), out.data(), static_cast<size_t>(c.len)), 0);
        // The rest of a cut datagram is gone: the next receive finds nothing.
        EXPECT_EQ(slt_rcvudata(inst, fds[1], &ud, &flags), -1);
    }
}

TEST_F(TliDgram, ShortAddressBufferGetsWhatFits) {
    ASSERT_EQ(send(0, "x", 1), 1);
    // 8 bytes hold the family, the port and the address, not the padding.
    std::vector<char> from(8);
    char data[4];
    t_unitdata ud{{8, 0, from.data()}, {}, {sizeof data, 0, data}};
    int flags = 0;
    ASSERT_EQ(slt_rcvudata(inst, fds[1], &ud, &flags), 0);
    EXPECT_EQ(ud.addr.len, 8);
    sockaddr_in head{};
    std::memcpy(&head, from.data(), 8);
    EXPECT_EQ(head.sin_port, addrs[0].sin_port);
}

TEST_F(TliDgram, SendToAnUnusableAddressFails) {
    // Family AF_UNSPEC is not an IPv4 destination.
    sockaddr_in to{};
    t_unitdata ud{{16, 16, reinterpret_cast<char *>(&to)}, {}, {1, 1, const_cast<char *>("x")}};
    errno = 0;
    EXPECT_EQ(slt_sndudata(inst, fds[0], &ud), -1);
    EXPECT_EQ(terr(), TSYSERR);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(slot(0).connected, 0);
}

TEST_F(TliDgram, DatagramEndpointNeverListensAndReportsItsBufferSize) {
    slt_checklisten(inst, fds[0]);
    EXPECT_EQ(slot(0).listening, 0);
    int sndbuf = 0;
    socklen_t len = sizeof sndbuf;
    ASSERT_EQ(getsockopt(slt_getsock(inst, fds[0]), SOL_SOCKET, SO_SNDBUF, &sndbuf, &len), 0);
    t_info info{};
    ASSERT_EQ(slt_getinfo(inst, fds[0], &info), 0);
    EXPECT_EQ(info.tsdu, sndbuf);
    EXPECT_EQ(info.etsdu, 10240);
    EXPECT_EQ(info.servtype, T_CLTS);
}

} // namespace

// A datagram port belongs to one endpoint: a second bind to it is refused
// (two sockets on one UDP port would each believe they serve it, while the
// kernel hands every datagram to one of them).
TEST_F(TliDgram, ABoundDatagramPortIsNotSharedByASecondBind) {
    int fd = slt_open(inst, "@udp", 0, nullptr);
    ASSERT_GE(fd, 0);
    t_bind req{{16, 16, reinterpret_cast<char *>(&addrs[0])}, 0};
    EXPECT_EQ(slt_bind(inst, fd, &req, nullptr), -1);
    EXPECT_EQ(terr(), TSYSERR);
    EXPECT_EQ(errno, EADDRINUSE);
    slt_close(inst, fd);
}
