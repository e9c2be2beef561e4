// Endpoint options through slt_optmgmt: negotiating and reading the socket
// options of its table on bound and unbound endpoints, per-option statuses,
// and the refusal of malformed option buffers without reading past them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <vector>

#include "rpc_internal.h"
#include "rpc_support.h"
#include "tli_internal.h"

namespace {

// Builds raw option buffers, runs them through slt_optmgmt and compares the answers with what
// getsockopt reports for the same socket. layout turns Option values into request bytes, manage
// sends them and decodes the reply into Answer records, and sockopt asks the kernel directly, so a
// wrong reply cannot confirm itself. The fixture gives a case one bound TCP and one bound UDP
// endpoint, and options set on them stay until the case ends. The malformed and missing-record
// cases call slt_optmgmt without manage, because they inspect the error code and the reply left
// behind.
struct Option {
    uint32_t level, name;
    int32_t value;
    uint32_t len = sizeof(t_opthdr) + sizeof(int32_t);
};

// The options laid out as slt_optmgmt reads them: each at a multiple of 4.
std::vector<char> layout(std::initializer_list<Option> opts) {
    std::vector<char> b;
    for (const Option &o : opts) {
        size_t at = b.size();
        t_opthdr h{o.len, o.level, o.name, 0};
        // The header keeps the length as given, while the space taken is rounded up to 4: a length
        // of 18 gives (18 + 3) / 4 * 4 = 20 bytes. resize fills them with zeros, so an option too
        // short for a 4-byte value carries zeros there.
        b.resize(at + (o.len + 3) / 4 * 4);
        std::memcpy(b.data() + at, &h, sizeof h);
        if (o.len >= sizeof h + sizeof o.value)
            std::memcpy(b.data() + at + sizeof h, &o.value, sizeof o.value);
    }
    return b;
}

// One decoded reply option; value stays 0 when the reply's length leaves no room for 4 bytes after
// the header.
struct Answer {
    uint32_t status;
    int32_t value;
};

class Options : public ::testing::Test {
  protected:
    void SetUp() override {
        inst = rpcsupport::instance();
        ASSERT_NE(inst, nullptr);
        tcp = slt_open(inst, "@tcp", 0, nullptr);
        udp = slt_open(inst, "@udp", 0, nullptr);
        ASSERT_EQ(slt_bind(inst, tcp, nullptr, nullptr), 0);
        ASSERT_EQ(slt_bind(inst, udp, nullptr, nullptr), 0);
    }
    void TearDown() override { slrpc_quit(inst); }

    // Runs slt_optmgmt on fd with the options in buf; the answers in order.
    int manage(int fd, int32_t flags, std::vector<char> buf, std::vector<Answer> *answers,
               int32_t *overall = nullptr) {
        t_optmgmt req{{static_cast<int32_t>(buf.size()), static_cast<int32_t>(buf.size()),
                       buf.empty() ? nullptr : buf.data()},
                      flags};
        std::vector<char> out(buf.size() + 16, '\x5a');
        t_optmgmt ret{{static_cast<int32_t>(out.size()), 0, out.data()}, 0};
        int r = slt_optmgmt(inst, fd, &req, &ret);
        // On failure answers and overall keep their earlier contents, so callers assert on the
        // result before reading either.
        if (r != 0) return r;
        EXPECT_EQ(ret.opt.len, req.opt.len);
        if (overall != nullptr) *overall = ret.flags;
        // Steps through the reply with the same rounding as layout, so a length of 18 advances by
        // 20. The header is copied out because the bytes are a char array, not t_opthdr objects.
        for (size_t off = 0; off < static_cast<size_t>(ret.opt.len);) {
            t_opthdr h;
            std::memcpy(&h, out.data() + off, sizeof h);
            Answer a{h.status, 0};
            if (h.len >= sizeof h + 4) std::memcpy(&a.value, out.data() + off + sizeof h, 4);
            answers->push_back(a);
            off += (h.len + 3) / 4 * 4;
        }
        return 0;
    }
    int sockopt(int fd, int level, int name) {
        int v = -1;
        socklen_t len = sizeof v;
        EXPECT_EQ(getsockopt(slt_getsock(inst, fd), level, name, &v, &len), 0);
        return v;
    }

    SLRPC *inst = nullptr;
    int tcp = -1, udp = -1;
};

} // namespace

TEST_F(Options, NegotiateSetsEachOptionAndReportsItsValue) {
    struct Case {
        const char *name;
        bool on_tcp;
        Option opt;
        uint32_t status;
    };
    // The 2-byte row is well formed as a buffer (length 18 in 20 bytes) but too short for an int.
    // Such a row, like an unknown name or level, makes the call return 0 and shows its refusal in
    // the option's status, unlike a malformed buffer, which fails the call.
    const Case cases[] = {
        {"keep-alive", true, {SOL_SOCKET, SO_KEEPALIVE, 1}, T_SUCCESS},
        {"no delay", true, {IPPROTO_TCP, TCP_NODELAY, 1}, T_SUCCESS},
        {"no delay on udp", false, {IPPROTO_TCP, TCP_NODELAY, 1}, T_FAILURE},
        {"reuse address", false, {SOL_SOCKET, SO_REUSEADDR, 1}, T_SUCCESS},
        {"reuse port", true, {SOL_SOCKET, SO_REUSEPORT, 1}, T_SUCCESS},
        {"send buffer", true, {SOL_SOCKET, SO_SNDBUF, 65536}, T_SUCCESS},
        {"receive buffer", false, {SOL_SOCKET, SO_RCVBUF, 65536}, T_SUCCESS},
        {"unknown name", true, {SOL_SOCKET, 9999, 1}, T_FAILURE},
        {"unknown level", true, {77, SO_KEEPALIVE, 1}, T_FAILURE},
        {"a value of 2 bytes", true, {SOL_SOCKET, SO_KEEPALIVE, 1, 18}, T_FAILURE},
    };
    for (const Case &c : cases) {
        const int fd = c.on_tcp ? tcp : udp;
        std::vector<Answer> got;
        int32_t overall = 0;
        ASSERT_EQ(manage(fd, T_NEGOTIATE, layout({c.opt}), &got, &overall), 0) << c.name;
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].status, c.status) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(overall), c.status) << c.name;
        if (c.status != T_SUCCESS) continue;
        const int now = sockopt(fd, static_cast<int>(c.opt.level), static_cast<int>(c.opt.name));
        EXPECT_EQ(got[0].value, now) << c.name << ": the value the socket took";
        // A lower bound, not equality, because the kernel may store more than was asked: Linux
        // doubles buffer sizes, so 65536 can read back as 131072.
        EXPECT_GE(now, c.opt.value) << c.name;
    }
}

// The middle option fails on purpose: the third must still be applied, so one failure neither
// stops the request nor makes the call itself return an error.
TEST_F(Options, OneRequestManyOptionsAndTheCurrentValues) {
    std::vector<Answer> got;
    int32_t overall = 0;
    ASSERT_EQ(manage(tcp, T_NEGOTIATE,
                     layout({{SOL_SOCKET, SO_KEEPALIVE, 1},
                             {SOL_SOCKET, 4242, 1},
                             {IPPROTO_TCP, TCP_NODELAY, 1}}),
                     &got, &overall),
              0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].status, static_cast<uint32_t>(T_SUCCESS));
    EXPECT_EQ(got[1].status, static_cast<uint32_t>(T_FAILURE));
    EXPECT_EQ(got[2].status, static_cast<uint32_t>(T_SUCCESS));
    EXPECT_EQ(overall, T_FAILURE) << "one option failed";

    got.clear();
    // The request values are 0 here, so the nonzero answers below have to come from the socket and
    // not from an echo of the request.
    ASSERT_EQ(manage(tcp, T_CURRENT,
                     layout({{IPPROTO_TCP, TCP_NODELAY, 0}, {SOL_SOCKET, SO_KEEPALIVE, 0}}), &got,
                     &overall),
              0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].status, static_cast<uint32_t>(T_SUCCESS));
    EXPECT_NE(got[0].value, 0);
    EXPECT_NE(got[1].value, 0);
    EXPECT_EQ(overall, T_SUCCESS);
    EXPECT_NE(sockopt(tcp, IPPROTO_TCP, TCP_NODELAY), 0) << "reading changes nothing";
}

// An endpoint without a socket keeps what was negotiated, reports it, and
// its bind gives the socket those options: two endpoints can then bind one
// port with SO_REUSEPORT.
TEST_F(Options, AnUnboundEndpointKeepsItsOptionsForItsBind) {
    int a = slt_open(inst, "@udp", 0, nullptr);
    int b = slt_open(inst, "@udp", 0, nullptr);
    std::vector<Answer> got;
    for (int fd : {a, b}) {
        got.clear();
        ASSERT_EQ(manage(fd, T_NEGOTIATE, layout({{SOL_SOCKET, SO_REUSEPORT, 1}}), &got), 0);
        EXPECT_EQ(got.at(0).status, static_cast<uint32_t>(T_SUCCESS));
    }
    got.clear();
    ASSERT_EQ(manage(a, T_CURRENT,
                     layout({{SOL_SOCKET, SO_REUSEPORT, 0}, {SOL_SOCKET, SO_KEEPALIVE, 0}}), &got),
              0);
    EXPECT_EQ(got.at(0).status, static_cast<uint32_t>(T_SUCCESS));
    EXPECT_EQ(got.at(0).value, 1);
    EXPECT_EQ(got.at(1).status, static_cast<uint32_t>(T_FAILURE)) << "never negotiated";

    sockaddr_in addr = rpcsupport::loopback();
    t_bind req{{sizeof addr, sizeof addr, reinterpret_cast<char *>(&addr)}, 0};
    // The reply is written into the same address the request points at, so after the first bind
    // req names the port that a really holds, and the later binds ask for exactly that port.
    t_bind bound{{sizeof addr, 0, reinterpret_cast<char *>(&addr)}, 0};
    ASSERT_EQ(slt_bind(inst, a, &req, &bound), 0);
    EXPECT_EQ(sockopt(a, SOL_SOCKET, SO_REUSEPORT), 1);
    ASSERT_EQ(slt_bind(inst, b, &req, nullptr), 0) << "the same port";
    int c = slt_open(inst, "@udp", 0, nullptr);
    // SO_REUSEPORT lets sockets share a port only when each of them set it before its bind, which
    // c did not.
    EXPECT_EQ(slt_bind(inst, c, &req, nullptr), -1) << "an endpoint without the option";
}

// Malformed requests are refused before anything is set or read past the
// buffer (which is exactly as long as the request says, so that a read past
// it shows under AddressSanitizer).
TEST_F(Options, MalformedRequestsAreRefused) {
    auto keepalive = layout({{SOL_SOCKET, SO_KEEPALIVE, 1}});
    auto cut = [](std::vector<char> b, size_t n) {
        b.resize(n);
        return b;
    };
    // The keep-alive option of 20 bytes whose header claims len bytes.
    auto claiming = [&](uint32_t len) {
        std::vector<char> b = keepalive;
        std::memcpy(b.data(), &len, sizeof len);
        return b;
    };
    struct Case {
        const char *name;
        std::vector<char> buf;
        int32_t flags;
    };
    // The lengths sit around the limits of a 20-byte buffer with a 16-byte header: 24 and 21 run
    // past the end, 8 and the cut to 12 are below a header, and the cut to 28 leaves 28 - 20 = 8
    // bytes for the second header. 0xFFFFFFF0 is -16 as a signed 32-bit number, so a signed
    // comparison would let it through. The last two rows have a well-formed buffer and fail on
    // their flags.
    const Case cases[] = {
        {"a length past the buffer", claiming(24), T_NEGOTIATE},
        {"a huge length", claiming(0xFFFFFFF0u), T_NEGOTIATE},
        {"a length below the header", claiming(8), T_NEGOTIATE},
        {"a header cut short", cut(keepalive, 12), T_NEGOTIATE},
        {"a second header cut short", cut(layout({{SOL_SOCKET, SO_KEEPALIVE, 1}, {1, 2, 3}}), 28),
         T_NEGOTIATE},
        {"a length past the buffer, reading", claiming(21), T_CURRENT},
        {"no flags", keepalive, 0},
        {"both flags", keepalive, T_NEGOTIATE | T_CURRENT},
    };
    for (const Case &c : cases) {
        // The request's own block, exactly its length.
        std::vector<char> exact(c.buf.begin(), c.buf.end());
        t_optmgmt req{
            {static_cast<int32_t>(exact.size()), static_cast<int32_t>(exact.size()), exact.data()},
            c.flags};
        char out[64];
        std::memset(out, 0x5a, sizeof out);
        // 7, 9 and 0x5a are arbitrary marks: a refused call must leave the length, the flags and
        // the data as they were.
        t_optmgmt ret{{sizeof out, 7, out}, 9};
        errno = 0;
        EXPECT_EQ(slt_optmgmt(inst, tcp, &req, &ret), -1) << c.name;
        EXPECT_EQ(*slt_errno(inst), TSYSERR) << c.name;
        EXPECT_EQ(errno, EINVAL) << c.name;
        EXPECT_EQ(ret.opt.len, 7) << c.name << ": the answer is untouched";
        EXPECT_EQ(ret.flags, 9) << c.name;
        EXPECT_EQ(out[0], 0x5a) << c.name;
    }
    EXPECT_EQ(sockopt(tcp, SOL_SOCKET, SO_KEEPALIVE), 0) << "nothing was set";
}

TEST_F(Options, MissingRecordsBadEndpointsAndShortAnswers) {
    auto buf = layout({{SOL_SOCKET, SO_KEEPALIVE, 1}});
    t_optmgmt req{{static_cast<int32_t>(buf.size()), static_cast<int32_t>(buf.size()), buf.data()},
                  T_NEGOTIATE};
    char out[64];
    t_optmgmt ret{{sizeof out, 0, out}, 0};
    EXPECT_EQ(slt_optmgmt(inst, tcp, nullptr, nullptr), 0) << "nothing asked, nothing done";
    EXPECT_EQ(slt_optmgmt(inst, tcp, &req, nullptr), -1);
    EXPECT_EQ(*slt_errno(inst), TSYSERR);
    EXPECT_EQ(slt_optmgmt(inst, 63, &req, &ret), -1);
    EXPECT_EQ(*slt_errno(inst), TBADF);
    t_optmgmt bad = req;
    bad.opt.len = -4;
    EXPECT_EQ(slt_optmgmt(inst, tcp, &bad, &ret), -1);
    bad = req;
    bad.opt.buf = nullptr;
    EXPECT_EQ(slt_optmgmt(inst, tcp, &bad, &ret), -1);
    EXPECT_EQ(*slt_errno(inst), TSYSERR);

    // One byte short of the 20 the answer needs. The size has to be checked before the options are
    // applied, since the socket read below still expects keep-alive to be off.
    t_optmgmt small{{static_cast<int32_t>(buf.size()) - 1, 0, out}, 0};
    EXPECT_EQ(slt_optmgmt(inst, tcp, &req, &small), -1);
    EXPECT_EQ(*slt_errno(inst), TBUFOVFLW);
    EXPECT_EQ(sockopt(tcp, SOL_SOCKET, SO_KEEPALIVE), 0) << "nothing was set";

    t_optmgmt empty{{0, 0, nullptr}, T_NEGOTIATE};
    ret.flags = 0;
    EXPECT_EQ(slt_optmgmt(inst, tcp, &empty, &ret), 0);
    EXPECT_EQ(ret.opt.len, 0);
    EXPECT_EQ(ret.flags, T_SUCCESS);

    // The answer may be the request itself.
    ASSERT_EQ(slt_optmgmt(inst, tcp, &req, &req), 0);
    // With one record as request and answer, the status lands in buf over the request's own
    // header, so it is read back from there.
    t_opthdr h;
    std::memcpy(&h, buf.data(), sizeof h);
    EXPECT_EQ(h.status, static_cast<uint32_t>(T_SUCCESS));
    EXPECT_EQ(sockopt(tcp, SOL_SOCKET, SO_KEEPALIVE), 1);
}
