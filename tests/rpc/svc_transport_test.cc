// Server transports at their edges: a connection on socket 0 in
// multi-threaded mode, a listener that is connected to before the run loop
// first waits, and datagram request copies that outlive their transport.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "peer.h"
#include "rpc_support.h"
#include "svc_fixture.h"
#include "svc_internal.h"

namespace {

constexpr uint32_t prog = 0x2000018c;
constexpr uint32_t slow_proc = 1; // multi-threaded: answered late from a worker
constexpr uint32_t stop_proc = 2;
constexpr uint32_t keep_proc = 3; // multi-threaded: the copy is kept for the test

using svcfix::none;

std::atomic<int> served_sock{-1};
std::thread worker;
std::atomic<SVCXPRT *> kept{nullptr};

void service(svc_req *rq, SVCXPRT *xprt) {
    switch (rq->rq_proc) {
    case slow_proc:
        served_sock = slt_getsock(xprt->xp_inst, xprt->xp_fd);
        // The loop must leave the connection alone until this is done,
        // whatever its peer does meanwhile.
        worker = std::thread([xprt] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            qx_svc_sendreply(xprt, none, nullptr);
            slsvc_done(xprt->xp_inst, xprt);
        });
        return;
    case keep_proc: kept = xprt; return;
    case stop_proc:
        qx_svc_sendreply(xprt, none, nullptr);
        slsvc_exit(xprt->xp_inst);
        break;
    default: qx_svc_sendreply(xprt, none, nullptr); break;
    }
    slsvc_done(xprt->xp_inst, xprt);
}

using peer::record;

// Calls stop_proc over a plain TCP connection.
void stop_over_tcp(const sockaddr_in &to) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    Bytes call = record(svcfix::call_bytes(prog, 99, 1, stop_proc));
    send(s, call.data(), call.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(peer::readable(s, 5000));
    close(s);
}

} // namespace

// A daemon that closed its standard input gets socket 0 for a connection:
// that connection is kept from the loop while a worker answers its call,
// also when its peer half-closes meanwhile.
TEST(SocketZero, ConnectionIsBusyWhileAWorkerAnswers) {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
    SLRPC *inst = rpcsupport::instance();
    ASSERT_NE(inst, nullptr);
    sockaddr_in addr{};
    int fd = rpcsupport::bound_endpoint(inst, "@tcp", 8, &addr);
    SVCXPRT *listener = slsvc_vc_create(inst, fd, 0, 0);
    ASSERT_NE(listener, nullptr);
    ASSERT_TRUE(qx_svc_reg(listener, prog, 1, service, nullptr));
    int c = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GT(c, 0);
    std::thread loop([inst] { slsvc_run(inst); });
    // Once the loop waits (what it opens for that is open), the next socket
    // made, the accepted connection, is number 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(close(0), 0);
    ASSERT_EQ(connect(c, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    Bytes call = record(svcfix::call_bytes(prog, 7, 1, slow_proc));
    send(c, call.data(), call.size(), MSG_NOSIGNAL);
    shutdown(c, SHUT_WR);
    ASSERT_TRUE(peer::readable(c, 5000));
    Bytes reply = peer::read_record(c);
    ASSERT_GE(reply.size(), 24u);
    EXPECT_EQ(peer::word(reply, 0), 7u);
    EXPECT_EQ(served_sock, 0);
    close(c);
    worker.join();
    stop_over_tcp(addr);
    loop.join();
    slrpc_quit(inst);
}

// A client that looks the server up right after slsvc_create registered it
// and connects before the run loop first waits is served.
TEST(ListenerCreation, ClientThatComesBeforeTheFirstWaitIsServed) {
    SLRPC *inst = rpcsupport::instance();
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(slsvc_create(inst, service, prog, 1, "tcp"), 1);
    SLRPC *ci = rpcsupport::instance();
    CLIENT *cl = slclnt_create(ci, "localhost", prog, 1, "tcp");
    if (cl != nullptr) {
        std::thread loop([inst] { slsvc_run(inst); });
        EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
        EXPECT_EQ(CLNT_CALL(cl, stop_proc, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
        loop.join();
        CLNT_DESTROY(cl);
    }
    slsvc_unreg(inst, prog, 1);
    EXPECT_NE(cl, nullptr) << "the registered server refused its caller";
    slrpc_quit(ci);
    slrpc_quit(inst);
}

// In multi-threaded mode a datagram request is served from a copy of its
// transport; the copy's names and local address stay valid until its done,
// also when the transport itself is destroyed first.
TEST(DatagramCopy, OutlivesItsTransport) {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
    SLRPC *inst = rpcsupport::instance();
    ASSERT_NE(inst, nullptr);
    netconfig *nc = slgetnetconfigent(inst, "udp");
    ASSERT_NE(nc, nullptr);
    SVCXPRT *xprt = slsvc_tli_create(inst, RPC_ANYFD, nc, nullptr, 0, 0);
    slfreenetconfigent(inst, nc);
    ASSERT_NE(xprt, nullptr);
    ASSERT_TRUE(qx_svc_reg(xprt, prog, 1, service, nullptr));
    sockaddr_in local{};
    ASSERT_EQ(xprt->xp_ltaddr.len, static_cast<int32_t>(sizeof local));
    std::memcpy(&local, xprt->xp_ltaddr.buf, sizeof local);

    int c = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = peer::loopback(ntohs(local.sin_port));
    Bytes call = svcfix::call_bytes(prog, 5, 1, keep_proc);
    ASSERT_EQ(sendto(c, call.data(), call.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
              static_cast<ssize_t>(call.size()));
    ASSERT_TRUE(peer::readable(slt_getsock(inst, xprt->xp_fd), 5000));
    slsvc_getreq_common(inst, xprt->xp_fd);
    SVCXPRT *copy = kept;
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, xprt);

    svc_dg_destroy(xprt);
    EXPECT_STREQ(copy->xp_netid, "udp");
    EXPECT_STREQ(copy->xp_tp, "@udp");
    ASSERT_EQ(copy->xp_ltaddr.len, static_cast<int32_t>(sizeof local));
    EXPECT_EQ(std::memcmp(copy->xp_ltaddr.buf, &local, sizeof local), 0);
    qx_svc_sendreply(copy, none, nullptr); // the endpoint is gone: not sent
    slsvc_done(inst, copy);
    close(c);
    slrpc_quit(inst);
}
