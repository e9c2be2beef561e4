// Servers and clients of the IPv6 transports tcp6 and udp6 over ::1: made
// at every level, answering through the reply cache, looked up and
// registered with rpcbind versions 4 and 3 only, reached through the host
// files' "localhost", and holding out against peers that lie or reset. The
// cases with the host's rpcbind need it on 127.0.0.1:111 and ::1:111.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "netns.h"
#include "netselect_internal.h"
#include "rpcb_peer.h"
#include "rpcinfo_run.h"
#include "tli_internal.h"

// Gives a server and a client instance to each fixture case in one process: a case makes
// transports on ports chosen by the system, hands the server instance to a loop thread, talks to
// it over ::1, then ends the loop by a remote call and joins it before the instances are given
// back. Raw sockets and hand-built messages stand in for peers that repeat, forge or break off.
// The namespace cases do without the fixture, since they need port 111 and the host files for
// themselves. State read by the test and written by a service thread is atomic or behind a mutex.
extern char **environ;

namespace {

using rpcsupport::echo_proc;
using rpcsupport::none;
using rpcsupport::stop_proc;
using rpcsupport::xdr_text;

// Program numbers of this process among those for temporary use, so that
// tests running side by side do not meet.
uint32_t test_prog() { return 0x3d000000u + (static_cast<uint32_t>(getpid()) & 0x3FFFFu) * 4; }

// The port is in host order; 0 leaves the choice to bind.
sockaddr_in6 loop6(uint16_t port = 0) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    return a;
}
// Borrows the address without copying it, so the variable must outlive every use of the netbuf.
netbuf nb_of(sockaddr_in6 &a) { return {sizeof a, sizeof a, reinterpret_cast<char *>(&a)}; }

// Copies the address out because a char buffer promises no alignment for sockaddr_in6. It reads 28
// bytes whatever len says, so it is for IPv6 addresses alone.
uint16_t port_of(const netbuf &nb) {
    sockaddr_in6 a{};
    std::memcpy(&a, nb.buf, sizeof a);
    return ntohs(a.sin6_port);
}

// A plain socket of type on ::1 (port chosen by the system); its address in *at.
int socket6(int type, sockaddr_in6 *at) {
    int s = socket(AF_INET6, type, 0);
    *at = loop6();
    // Binding port 0 leaves the port in *at at 0 until getsockname writes the chosen one over it.
    socklen_t len = sizeof *at;
    // Each step relies on the one before, and the chain stops at the first failure, so errno still
    // belongs to that step when it is reported.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(at), sizeof *at) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(at), &len) != 0 ||
        (type == SOCK_STREAM && listen(s, 8) != 0)) {
        ADD_FAILURE() << "no socket on ::1: " << std::strerror(errno);
        if (s >= 0) close(s);
        return -1;
    }
    return s;
}

// Empty data stands for a time-out, a failed receive or a datagram without payload; callers cannot
// tell these apart.
struct Datagram6 {
    Bytes data;
    sockaddr_in6 from{};
};
// Waits at most ms milliseconds for one datagram; with 0 it takes just what is already there. The
// buffer is larger than the biggest UDP payload, so nothing is cut off.
Datagram6 receive6(int sock, int ms = 5000) {
    Datagram6 d;
    if (!peer::readable(sock, ms)) return d;
    unsigned char buf[65536];
    socklen_t len = sizeof d.from;
    ssize_t n = recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&d.from), &len);
    if (n > 0) d.data.assign(buf, buf + n);
    return d;
}
// The result of the send is not reported; a datagram that did not go out shows up as a missing
// answer in the caller.
void send6(int sock, const sockaddr_in6 &to, const Bytes &b) {
    sendto(sock, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

// Ten words make a 40-byte call header: xid, message type 0 for a call, RPC version 2, program,
// version 1, procedure, then an empty credential and an empty verifier of two words each. The
// arguments must already be XDR encoded.
Bytes call_bytes(uint32_t prog, uint32_t xid, uint32_t proc, const Bytes &args = {}) {
    return units({xid, 0, 2, prog, 1, proc, 0, 0, 0, 0}) + args;
}

// A scripted service over UDP on [::1]:port (an rpcbind of a test's own in
// a private network namespace, or any port).
class Udp6Service {
  public:
    // The thread starts in the body, when all members are built, including the mutex and the list
    // declared after it. If bind or pipe fails no thread runs, and ok() tells the test.
    Udp6Service(rpcbpeer::Script script, uint16_t port) : script_(std::move(script)) {
        sock_ = socket(AF_INET6, SOCK_DGRAM, 0);
        sockaddr_in6 a = loop6(port);
        ok_ = bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && pipe(wake_) == 0;
        if (ok_) thread_ = std::thread([this] { loop(); });
    }
    // A byte in the pipe wakes the poll, which has no time-out. The join comes before the closes
    // so that the loop never polls a closed descriptor.
    ~Udp6Service() {
        if (thread_.joinable()) {
            (void)!write(wake_[1], "x", 1);
            thread_.join();
            close(wake_[0]);
            close(wake_[1]);
        }
        close(sock_);
    }
    bool ok() const { return ok_; }
    // Returns a copy, so the caller can walk it while the loop goes on recording.
    std::vector<rpcbpeer::Call> calls() {
        std::lock_guard<std::mutex> g(mu_);
        return calls_;
    }

  private:
    void loop() {
        for (;;) {
            pollfd p[2] = {{wake_[0], POLLIN, 0}, {sock_, POLLIN, 0}};
            // An interrupted poll leaves nothing to act on and is simply repeated.
            if (poll(p, 2, -1) < 0) continue;
            // The pipe is looked at before the socket, so waiting datagrams cannot delay the end.
            if (p[0].revents != 0) return;
            Datagram6 d = receive6(sock_, 0);
            std::optional<rpcbpeer::Call> c = rpcbpeer::parse(d.data, false);
            // What does not parse as a call is neither recorded nor answered.
            if (!c) continue;
            {
                // Recorded before the answer goes out: a client that has its reply can rely on
                // calls() holding the request. The lock is dropped before the script runs.
                std::lock_guard<std::mutex> g(mu_);
                calls_.push_back(*c);
            }
            // An empty answer from the script means silence, which the caller sees as a lost
            // request.
            if (rpcbpeer::Answer a = script_(*c)) send6(sock_, d.from, *a);
        }
    }
    rpcbpeer::Script script_;
    int sock_ = -1;
    int wake_[2] = {-1, -1};
    bool ok_ = false;
    std::thread thread_;
    std::mutex mu_;
    std::vector<rpcbpeer::Call> calls_;
};

// "4.3 3.3": version and procedure of each call.
std::string versions(const std::vector<rpcbpeer::Call> &calls) {
    std::string t;
    for (const rpcbpeer::Call &c : calls) {
        if (!t.empty()) t += ' ';
        t += std::to_string(c.vers);
        t += '.';
        t += std::to_string(c.proc);
    }
    return t;
}

// Raised on the thread that dispatches and read by the test thread, hence atomic.
std::atomic<int> served{0};
// Counts executions, not requests: a reply taken from the cache does not pass through here.
void counting_service(svc_req *rq, SVCXPRT *xprt) {
    ++served;
    rpcsupport::echo_service(rq, xprt);
}

// The null out pointer makes the decoder allocate the string. It is copied into *back before
// CLNT_FREERES releases it; back may be null when just the status matters.
clnt_stat echo(CLIENT *cl, const char *text, std::string *back, timeval t = {5, 0}) {
    char *in = const_cast<char *>(text);
    char *out = nullptr;
    clnt_stat st = CLNT_CALL(cl, echo_proc, xdr_text, &in, xdr_text, &out, t);
    if (st == RPC_SUCCESS && back != nullptr) *back = out;
    if (out != nullptr) CLNT_FREERES(cl, xdr_text, &out);
    return st;
}

// A server instance whose loop runs on a thread of its own, and a client
// instance for the case.
bool_t int_arg(XDR *x, void *obj) { return qx_xdr_int(x, static_cast<int32_t *>(obj)); }
void *plus_one(void *args) {
    // Static because the pointer returned is read after the function has ended. Calls running at
    // the same time would overwrite each other's result.
    static int32_t result;
    result = *static_cast<int32_t *>(args) + 1;
    return &result;
}

// Owns both instances and the loop thread. A case makes its transports first, then calls run(),
// and ends with stop() or its own stop call and join.
class Rpc6 : public ::testing::Test {
  protected:
    void SetUp() override {
        // The counter is shared by all cases of the process, so it starts afresh here.
        served = 0;
        srv = rpcsupport::instance();
        cli = rpcsupport::instance();
        ASSERT_NE(srv, nullptr);
        ASSERT_NE(cli, nullptr);
    }
    void TearDown() override {
        // Whatever a failed case left with the host's rpcbind.
        for (uint32_t p : {prog, prog + 1, prog + 2})
            if (registered) slrpcb_unset(cli, p, 1, nullptr);
        // Closing the descriptor also drops the flock, so this follows the removal of the mappings
        // that the lock covers.
        if (rpcbind_lock >= 0) close(rpcbind_lock);
        // A thread still joinable here means the case never reached its join. It is asked to end
        // and detached, and both instances are left alone because that thread may still be using
        // them.
        if (loop.joinable()) {
            slsvc_exit(srv); // after a failure; the loop may wait for ever
            loop.detach();
            return;
        }
        slrpc_quit(cli);
        slrpc_quit(srv);
    }
    // A transport for netid made by slsvc_tli_create, serving the echo
    // program (no rpcbind); its port in *port.
    SVCXPRT *serve(const char *netid, uint16_t *port) {
        netconfig *nc = slgetnetconfigent(srv, netid);
        // No bind request gives the wildcard address and a free port, so clients must be given ::1
        // and the port rather than xp_ltaddr itself.
        SVCXPRT *x = slsvc_tli_create(srv, RPC_ANYFD, nc, nullptr, 0, 0);
        EXPECT_NE(x, nullptr) << netid;
        if (x == nullptr) return nullptr;
        EXPECT_TRUE(qx_svc_reg(x, prog, 1, counting_service, nullptr));
        // Rendezvous operations mark a stream listener; datagram transports skip this step.
        if (x->xp_ops == svc_vc_rendezvous_ops()) slt_checklisten(srv, x->xp_fd);
        *port = port_of(x->xp_ltaddr);
        return x;
    }
    // From here the loop's thread works on srv, so transports and registrations are made before
    // this call.
    void run() {
        loop = std::thread([this] { slsvc_run(srv); });
    }
    // Ends the loop with a call of stop_proc over netid to port.
    void stop(const char *netid, uint16_t port) {
        sockaddr_in6 at = loop6(port);
        netbuf nb = nb_of(at);
        CLIENT *cl = slclnt_tli_create(cli, -1, slgetnetconfigent(cli, netid), &nb, prog, 1, 0, 0);
        ASSERT_NE(cl, nullptr);
        // The answer to this call is the sign that the server has taken the request to stop.
        clnt_stat st = CLNT_CALL(cl, stop_proc, none, nullptr, none, nullptr, tv(5, 0));
        CLNT_DESTROY(cl);
        // Without an answer the loop may still run; teardown ends it.
        ASSERT_EQ(st, RPC_SUCCESS);
        // Reached after a successful answer alone; joining a loop that missed the call would hang
        // the case.
        loop.join();
    }
    SLRPC *srv = nullptr, *cli = nullptr;
    // The low 18 bits of the process id times 4 leave four numbers to a process, of which cases
    // use prog to prog + 2. Process id 5 gives 0x3d000014, and the next id starts at 0x3d000018.
    const uint32_t prog = test_prog();
    // Teardown sends nothing to the host's rpcbind unless this is set.
    bool registered = false; // with the host's rpcbind
    int rpcbind_lock = -1;   // held while registered
    std::thread loop;
};

} // namespace

TEST_F(Rpc6, TransportsAndClientsOfBothKinds) {
    struct Case {
        const char *netid, *device;
    };
    for (const Case &c : {Case{"tcp6", "@tcp6"}, Case{"udp6", "@udp6"}}) {
        SCOPED_TRACE(c.netid);
        uint16_t port = 0;
        SVCXPRT *x = serve(c.netid, &port);
        ASSERT_NE(x, nullptr);
        // 28 is the size of sockaddr_in6, against 16 for sockaddr_in.
        EXPECT_EQ(x->xp_ltaddr.len, 28);
        sockaddr_in6 local{};
        std::memcpy(&local, x->xp_ltaddr.buf, sizeof local);
        EXPECT_EQ(local.sin6_family, AF_INET6);
        // The server listens on the wildcard address, which is why the client below is given ::1
        // with this port.
        EXPECT_TRUE(IN6_IS_ADDR_UNSPECIFIED(&local.sin6_addr));
        EXPECT_NE(port, 0);
        EXPECT_EQ(x->xp_rtaddr.maxlen, 28);
        EXPECT_STREQ(x->xp_netid, c.netid);
        EXPECT_STREQ(x->xp_tp, c.device);
        run();

        sockaddr_in6 at = loop6(port);
        netbuf nb = nb_of(at);
        netconfig *nc = slgetnetconfigent(cli, c.netid);
        CLIENT *cl = slclnt_tli_create(cli, -1, nc, &nb, prog, 1, 0, 0);
        ASSERT_NE(cl, nullptr) << slclnt_spcreateerror(cli, "");
        EXPECT_STREQ(cl->cl_netid, c.netid);
        EXPECT_STREQ(cl->cl_tp, c.device);
        std::string back;
        EXPECT_EQ(echo(cl, "over IPv6", &back), RPC_SUCCESS);
        EXPECT_EQ(back, "over IPv6");
        netbuf server{};
        ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_SVC_ADDR, &server));
        EXPECT_EQ(server.len, 28);
        CLNT_DESTROY(cl);
        // The loop is joined before SVC_DESTROY, so the transport does not vanish under the thread
        // that serves it.
        stop(c.netid, port);
        SVC_DESTROY(x);
    }
}

TEST_F(Rpc6, TliCreateBindsTheAddressAsked) {
    for (const char *netid : {"tcp6", "udp6"}) {
        SCOPED_TRACE(netid);
        netconfig *nc = slgetnetconfigent(srv, netid);
        // The host is fixed to ::1 and the port left at 0, so the transport must come back with
        // this host and a port filled in.
        sockaddr_in6 want = loop6();
        t_bind req{nb_of(want), 8};
        SVCXPRT *x = slsvc_tli_create(srv, RPC_ANYFD, nc, &req, 0, 0);
        ASSERT_NE(x, nullptr);
        sockaddr_in6 got{};
        ASSERT_EQ(x->xp_ltaddr.len, 28);
        std::memcpy(&got, x->xp_ltaddr.buf, sizeof got);
        EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&got.sin6_addr));
        EXPECT_NE(got.sin6_port, 0);
        SVC_DESTROY(x);
        // An IPv4 address is none for an IPv6 transport.
        sockaddr_in v4 = peer::loopback(0);
        // Both the length of 16 and the family AF_INET are wrong here. The create must return null
        // instead of falling back to the wildcard address.
        t_bind wrong{{16, 16, reinterpret_cast<char *>(&v4)}, 8};
        EXPECT_EQ(slsvc_tli_create(srv, RPC_ANYFD, nc, &wrong, 0, 0), nullptr);
    }
}

// A repeated call is recognised by its sender as well as its content. Two sockets send the very
// same bytes, so the port they come from is the sole difference.
TEST_F(Rpc6, ReplyCacheKnowsTheIpv6Sender) {
    uint16_t port = 0;
    SVCXPRT *x = serve("udp6", &port);
    ASSERT_NE(x, nullptr);
    // The cache is switched on before run(), while no other thread touches the transport.
    ASSERT_TRUE(svc_dg_enablecache(x, 4));
    run();
    sockaddr_in6 a_at{}, b_at{};
    int a = socket6(SOCK_DGRAM, &a_at), b = socket6(SOCK_DGRAM, &b_at);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const sockaddr_in6 to = loop6(port);
    // The transaction id stays fixed, so a second send looks like a retransmission of the first.
    const Bytes call = call_bytes(prog, 0x1234, echo_proc, rpcbpeer::xdr_text("cached"));
    send6(a, to, call);
    Bytes first = receive6(a).data;
    ASSERT_FALSE(first.empty());
    send6(a, to, call);
    EXPECT_EQ(receive6(a).data, first) << "the same reply again";
    // Equal bytes alone prove nothing, since running the echo again would give the same reply. The
    // count staying at 1 shows that the service did not run.
    EXPECT_EQ(served, 1) << "answered from the cache";
    send6(b, to, call);
    EXPECT_EQ(receive6(b).data, first);
    EXPECT_EQ(served, 2) << "another sender's call is a call of its own";
    close(a);
    close(b);
    stop("udp6", port);
}

TEST_F(Rpc6, DatagramClientTakesRepliesOnlyFromItsServer) {
    sockaddr_in6 server_at{}, intruder_at{};
    int server = socket6(SOCK_DGRAM, &server_at);
    int intruder = socket6(SOCK_DGRAM, &intruder_at);
    ASSERT_GE(server, 0);
    ASSERT_GE(intruder, 0);
    std::thread peer_thread([&] {
        Datagram6 d = receive6(server);
        // A receive that timed out gives no data, and without four bytes there is no transaction
        // id to answer.
        if (d.data.size() < 4) return;
        uint32_t xid = peer::word(d.data, 0);
        // The same transaction id from another port of the same host, then
        // junk and the true reply from the server.
        send6(intruder, d.from, peer::success(xid, rpcbpeer::xdr_text("forged")));
        // Gives the forged reply time to arrive first, so a client that went by the transaction id
        // alone would return "forged".
        usleep(50000);
        // Three bytes are too few for a transaction id; the client has to skip them and keep
        // waiting.
        send6(server, d.from, Bytes{1, 2, 3});
        send6(server, d.from, peer::success(xid, rpcbpeer::xdr_text("genuine")));
    });
    netbuf nb = nb_of(server_at);
    CLIENT *cl = slclnt_tli_create(cli, -1, slgetnetconfigent(cli, "udp6"), &nb, prog, 1, 0, 0);
    ASSERT_NE(cl, nullptr);
    std::string back;
    EXPECT_EQ(echo(cl, "x", &back), RPC_SUCCESS);
    EXPECT_EQ(back, "genuine");
    // Joined before the sockets are closed, since the peer sends on both.
    peer_thread.join();
    CLNT_DESTROY(cl);
    close(server);
    close(intruder);
}

TEST_F(Rpc6, DatagramClientLearnsOfARefusalAtOnce) {
    sockaddr_in6 closed{};
    // Binding and closing yields a port number that was free a moment ago, so a datagram sent
    // there draws a port unreachable error.
    int s = socket6(SOCK_DGRAM, &closed);
    ASSERT_GE(s, 0);
    close(s); // nothing holds the port any more
    netbuf nb = nb_of(closed);
    CLIENT *cl = slclnt_tli_create(cli, -1, slgetnetconfigent(cli, "udp6"), &nb, prog, 1, 0, 0);
    ASSERT_NE(cl, nullptr);
    auto started = peer::Clock::now();
    EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(10, 0)), RPC_CANTRECV);
    // The call may take 10 seconds; ending within one shows that the refusal ended it and not the
    // time-out.
    EXPECT_LT(peer::Clock::now() - started, std::chrono::seconds(1));
    rpc_err e{};
    CLNT_GETERR(cl, &e);
    // The status says just that receiving failed; the errno kept in the handle names the refusal.
    EXPECT_EQ(e.re_errno, ECONNREFUSED);
    CLNT_DESTROY(cl);
}

TEST_F(Rpc6, StreamClientEndsOnResetsAndLyingLengths) {
    struct Case {
        const char *label;
        std::function<void(int)> answer; // after reading the call
    };
    const Case cases[] = {{"reset",
                           [](int conn) {
                               // Lingering for zero seconds makes the close that follows send a
                               // reset instead of an orderly end.
                               linger hard{1, 0};
                               setsockopt(conn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                           }},
                          {"a record longer than anything sent",
                           [](int conn) {
                               // The top bit of a record mark says last fragment and the other 31
                               // bits give its length. This one announces 0x7FFFFFF0, or
                               // 2147483632, bytes and is followed by 4.
                               Bytes lie = units({0x80000000u | 0x7FFFFFF0u, 0x1234});
                               send(conn, lie.data(), lie.size(), MSG_NOSIGNAL);
                           }},
                          {"a last fragment of length 0 and junk", [](int conn) {
                               // The first mark ends a record with no content, too short for a
                               // reply. The next word, read as a mark, announces 0x7FFFFFFF bytes
                               // with just 4 behind it.
                               Bytes lie = units({0x80000000u, 0xFFFFFFFF, 0xFFFFFFFF});
                               send(conn, lie.data(), lie.size(), MSG_NOSIGNAL);
                           }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        sockaddr_in6 at{};
        int listener = socket6(SOCK_STREAM, &at);
        ASSERT_GE(listener, 0);
        std::thread peer_thread([&] {
            int conn = accept(listener, nullptr, nullptr);
            if (conn < 0) return;
            // The call is read in full first, so the client is already waiting for a reply when
            // the bad answer comes.
            peer::read_record(conn);
            c.answer(conn);
            close(conn);
        });
        netbuf nb = nb_of(at);
        CLIENT *cl = slclnt_tli_create(cli, -1, slgetnetconfigent(cli, "tcp6"), &nb, prog, 1, 0, 0);
        ASSERT_NE(cl, nullptr);
        auto started = peer::Clock::now();
        // Which error comes back depends on the case, so any status but success will do, as long
        // as it comes well before the 10 seconds are over.
        EXPECT_NE(echo(cl, "x", nullptr, tv(10, 0)), RPC_SUCCESS);
        EXPECT_LT(peer::Clock::now() - started, std::chrono::seconds(5))
            << "no wait for the time-out";
        peer_thread.join();
        CLNT_DESTROY(cl);
        close(listener);
    }
}

// One loop serves both transports, so bad input on either must leave it running for the other.
TEST_F(Rpc6, ServersDropJunkAndServeOn) {
    uint16_t udp_port = 0, tcp_port = 0;
    ASSERT_NE(serve("udp6", &udp_port), nullptr);
    ASSERT_NE(serve("tcp6", &tcp_port), nullptr);
    run();
    sockaddr_in6 at{};
    int s = socket6(SOCK_DGRAM, &at);
    ASSERT_GE(s, 0);
    const sockaddr_in6 udp_to = loop6(udp_port);
    // 15 bytes cannot hold the 40-byte call header. The second datagram is long enough, but its
    // message type of 0xFFFFFFFF is no call.
    send6(s, udp_to, Bytes(15, 0));
    send6(s, udp_to, Bytes(40, 0xFF));
    EXPECT_TRUE(receive6(s, 300).data.empty()) << "junk gets no answer";
    // A valid call from the same socket proves that the silence before was for the junk and not a
    // loop that had ended.
    send6(s, udp_to, call_bytes(prog, 7, 0));
    EXPECT_FALSE(receive6(s).data.empty());
    close(s);

    // A connection that announces a record far larger than it sends, and
    // one that resets: the server drops them and serves the next one.
    for (bool reset : {false, true}) {
        int liar = socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 tcp_to = loop6(tcp_port);
        ASSERT_EQ(connect(liar, reinterpret_cast<sockaddr *>(&tcp_to), sizeof tcp_to), 0);
        // The mark lacks the last-fragment bit and announces 2147483632 bytes, while 40 follow.
        // The server is left with an unfinished record when the connection ends.
        Bytes lie = units({0x7FFFFFF0u}) + call_bytes(prog, 8, 0);
        send(liar, lie.data(), lie.size(), MSG_NOSIGNAL);
        // The first round closes in order, the second with a reset, so the server meets both ends
        // in the middle of a record.
        if (reset) {
            linger hard{1, 0};
            setsockopt(liar, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        // Leaves the loop time to accept the connection and start on the record before it breaks
        // off.
        usleep(50000);
        close(liar);
    }
    sockaddr_in6 tcp_at = loop6(tcp_port);
    netbuf nb = nb_of(tcp_at);
    CLIENT *cl = slclnt_tli_create(cli, -1, slgetnetconfigent(cli, "tcp6"), &nb, prog, 1, 0, 0);
    ASSERT_NE(cl, nullptr);
    std::string back;
    EXPECT_EQ(echo(cl, "still here", &back), RPC_SUCCESS);
    EXPECT_EQ(back, "still here");
    CLNT_DESTROY(cl);
    // A stop call over UDP is enough, as the TCP transport belongs to the same loop.
    stop("udp6", udp_port);
}

namespace {

std::atomic<SVCXPRT *> kept{nullptr};
// Hands the transport out without answering, which leaves the call open until the test replies
// through it.
void keeping_service(svc_req *, SVCXPRT *xprt) { kept = xprt; }

} // namespace

// In multi-threaded mode a datagram call is served from a copy of its
// transport, whose reply goes to the copy's own IPv6 sender also after the
// transport received a datagram from another sender.
TEST_F(Rpc6, DatagramCopyAnswersItsOwnSender) {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
    // No loop thread runs in this case; the test dispatches by itself, which fixes the order of
    // receipts and replies.
    SVCXPRT *x = slsvc_tli_create(srv, RPC_ANYFD, slgetnetconfigent(srv, "udp6"), nullptr, 0, 0);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(qx_svc_reg(x, prog, 1, keeping_service, nullptr));
    const sockaddr_in6 to = loop6(port_of(x->xp_ltaddr));
    sockaddr_in6 a_at{}, b_at{};
    int a = socket6(SOCK_DGRAM, &a_at), b = socket6(SOCK_DGRAM, &b_at);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    SVCXPRT *copies[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        // The calls carry the transaction ids 40 and 41, so a reply can be matched to its call
        // below.
        send6(i == 0 ? a : b, to, call_bytes(prog, 40 + i, 1));
        // Dispatching waits until the datagram is there, since the test drives the transport by
        // hand.
        ASSERT_TRUE(peer::readable(slt_getsock(srv, x->xp_fd), 5000));
        // Cleared so that the copy from the round before cannot pass for this one's.
        kept = nullptr;
        slsvc_getreq_common(srv, x->xp_fd);
        copies[i] = kept;
        ASSERT_NE(copies[i], nullptr);
        // Being given x itself would mean one sender address shared by both open calls.
        ASSERT_NE(copies[i], x);
        EXPECT_EQ(copies[i]->xp_rtaddr.len, 28);
    }
    // The first call is answered last.
    for (int i : {1, 0}) {
        // The transport last heard from b. If replies went by its address instead of the copy's, b
        // would get both and a would wait in vain.
        EXPECT_TRUE(qx_svc_sendreply(copies[i], none, nullptr));
        // The copy is given back after its reply and not used again.
        slsvc_done(srv, copies[i]);
        Datagram6 got = receive6(i == 0 ? a : b);
        ASSERT_GE(got.data.size(), 4u) << "call " << i;
        EXPECT_EQ(peer::word(got.data, 0), uint32_t(40 + i));
    }
    close(a);
    close(b);
}

// Connections over ::1 that never call fill the endpoint table; idle ones
// make room, so a new client is served.
TEST_F(Rpc6, IdleConnectionsMakeRoomForNewClients) {
    uint16_t port = 0, udp_port = 0;
    ASSERT_NE(serve("tcp6", &port), nullptr);
    ASSERT_NE(serve("udp6", &udp_port), nullptr); // ends the loop: no connection to make room for
    run();
    const sockaddr_in6 to = loop6(port);
    std::vector<int> silent;
    // Connections that do not wait to be accepted: the loop takes them in
    // at its own pace.
    for (int i = 0; i < srv->tli->nslots + 8; ++i) {
        // The table's slots plus eight connections are opened, more than the table can hold at
        // once, and none of them sends a byte.
        int s = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int rc = connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        // A non-blocking connect normally returns -1 with EINPROGRESS while the handshake goes on;
        // any other error ends the case.
        ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
        silent.push_back(s);
    }
    // Gives the loop time to fill its table, so the client below meets a full one.
    usleep(300000);
    sockaddr_in6 at = to;
    netbuf nb = nb_of(at);
    CLIENT *cl = slclnt_tli_create(cli, -1, slgetnetconfigent(cli, "tcp6"), &nb, prog, 1, 0, 0);
    ASSERT_NE(cl, nullptr);
    std::string back;
    EXPECT_EQ(echo(cl, "room", &back, tv(10, 0)), RPC_SUCCESS);
    EXPECT_EQ(back, "room");
    CLNT_DESTROY(cl);
    for (int s : silent)
        close(s);
    stop("udp6", udp_port);
}

// ---- the host's rpcbind and rpcinfo

namespace {

const auto rpcinfo_path = rpcinfo_run::path;
const auto rpcinfo = rpcinfo_run::run;

} // namespace

TEST_F(Rpc6, HostRpcbindAndRpcinfoOverIpv6) {
    ASSERT_NE(rpcinfo_path(), nullptr) << "rpcinfo is not installed";
    qx__rpcb_times = {{2, 0}, {0, 200000}, {0, 200000}, {0, 200000}};
    // The tests that count the host's mappings wait while these are there.
    rpcbind_lock = open("/tmp/qxsupport-rpcbind-tests.lock", O_CREAT | O_RDWR, 0666);
    ASSERT_GE(rpcbind_lock, 0);
    // Blocks until other holders are done. The lock stays with the descriptor until teardown
    // closes it.
    ASSERT_EQ(flock(rpcbind_lock, LOCK_EX), 0);
    // Set before the first registration, so teardown also clears up after a case that fails
    // half-way through.
    registered = true;
    for (const char *netid : {"tcp6", "udp6", "tcp"})
        ASSERT_EQ(slsvc_create(srv, counting_service, prog, 1, netid), 1) << netid;
    // One procedure of a second program through slrpc_reg, and a third
    // program on a transport of slsvc_tp_create.
    for (const char *netid : {"tcp6", "udp6"})
        ASSERT_EQ(slrpc_reg(srv, prog + 1, 1, 1, plus_one, int_arg, int_arg, netid), 0) << netid;
    SVCXPRT *tp =
        slsvc_tp_create(srv, counting_service, prog + 2, 1, slgetnetconfigent(srv, "tcp6"));
    ASSERT_NE(tp, nullptr);
    slt_checklisten(srv, tp->xp_fd);
    // slsvc_create and slrpc_reg return no transport, so their listeners are found through the
    // instance's two lists. This is done before run(), after which the loop's thread works on
    // them.
    for (proglst *r = srv->reg_progs; r != nullptr; r = r->p_nxt)
        if (r->p_transp->xp_ops == svc_vc_rendezvous_ops())
            slt_checklisten(srv, r->p_transp->xp_fd);
    for (xlist *l = srv->created_xprts; l != nullptr; l = l->next)
        if (l->xprt->xp_ops == svc_vc_rendezvous_ops()) slt_checklisten(srv, l->xprt->xp_fd);
    run();
    const std::string p = std::to_string(prog);
    for (const char *netid : {"tcp6", "udp6"}) {
        auto r = rpcinfo({"-T", netid, "::1", p, "1"});
        EXPECT_EQ(r.status, 0) << netid << ": " << r.out;
        EXPECT_NE(r.out.find("program " + p + " version 1 ready and waiting"), std::string::npos)
            << netid << ": " << r.out;
    }
    for (uint32_t other : {prog + 1, prog + 2}) {
        auto r = rpcinfo({"-T", "tcp6", "::1", std::to_string(other), "1"});
        EXPECT_NE(r.out.find("version 1 ready and waiting"), std::string::npos) << r.out;
    }
    for (const char *netid : {"udp6", "tcp6"}) {
        int32_t in = 41, out = 0;
        EXPECT_EQ(slrpc_call(cli, "::1", prog + 1, 1, 1, int_arg, &in, int_arg, &out, netid),
                  RPC_SUCCESS)
            << netid;
        EXPECT_EQ(out, 42) << netid;
    }
    uint32_t chosen = 0;
    // Versions 1 to 3 are acceptable to the client and the server has just 1, so the choice must
    // settle on 1.
    CLIENT *vers_cl = slclnt_create_vers(cli, "::1", prog, &chosen, 1, 3, "tcp6");
    ASSERT_NE(vers_cl, nullptr) << slclnt_spcreateerror(cli, "");
    EXPECT_EQ(chosen, 1u);
    CLNT_DESTROY(vers_cl);
    auto tcp = rpcinfo({"-t", "127.0.0.1", p, "1"});
    EXPECT_EQ(tcp.status, 0) << "the IPv4 twin beside it: " << tcp.out;
    auto dump = rpcinfo({"-s", "127.0.0.1"});
    // The search takes the program number together with its version column, and the text is then
    // cut at the end of that line, so netids listed for other programs do not count.
    size_t line = dump.out.find(p + "  1 ");
    ASSERT_NE(line, std::string::npos) << dump.out;
    std::string netids = dump.out.substr(line, dump.out.find('\n', line) - line);
    for (const char *netid : {"tcp6", "udp6"})
        EXPECT_NE(netids.find(netid), std::string::npos) << netids;

    for (const char *netid : {"tcp6", "udp6"}) {
        SCOPED_TRACE(netid);
        CLIENT *cl = slclnt_create(cli, "::1", prog, 1, netid);
        ASSERT_NE(cl, nullptr) << slclnt_spcreateerror(cli, "");
        std::string back;
        EXPECT_EQ(echo(cl, netid, &back), RPC_SUCCESS);
        EXPECT_EQ(back, netid);
        CLNT_DESTROY(cl);
        sockaddr_in6 found{};
        // maxlen offers the 28 bytes of found as room and len starts at 0; the lookup has to set
        // it.
        netbuf nb{sizeof found, 0, reinterpret_cast<char *>(&found)};
        ASSERT_TRUE(slrpcb_getaddr(cli, prog, 1, slgetnetconfigent(cli, netid), &nb, "::1"));
        EXPECT_EQ(nb.len, 28);
        EXPECT_EQ(found.sin6_family, AF_INET6);
        EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&found.sin6_addr)) << "rpcbind names the address asked";
        rpcblist *maps = slrpcb_getmaps(cli, slgetnetconfigent(cli, netid), "::1");
        bool listed = false;
        for (rpcblist *m = maps; m != nullptr; m = m->rpcb_next)
            listed = listed ||
                     (m->rpcb_map.r_prog == prog && std::strcmp(m->rpcb_map.r_netid, netid) == 0);
        EXPECT_TRUE(listed);
        // The list was allocated while decoding, so it is released through its own XDR routine,
        // which takes the address of the list pointer.
        slxdr_free(cli, qx__proc(xdr_rpcblist_ptr), &maps);
    }
    // Translation by the local rpcbind, which converts by the transport a
    // request comes over.
    for (const char *netid : {"udp6", "tcp6"}) {
        netconfig *nc = slgetnetconfigent(cli, netid);
        sockaddr_in6 rpcbind_at = loop6(111);
        netbuf nb = nb_of(rpcbind_at);
        char *text = slrpcb_taddr2uaddr(cli, nc, &nb);
        // The last two parts of a universal address are the high and low byte of the port: 111 is
        // 0 * 256 + 111, hence "0.111".
        EXPECT_STREQ(text, "::1.0.111") << netid;
        free(text);
        // The port here is 8 * 256 + 1 = 2049.
        netbuf *back = slrpcb_uaddr2taddr(cli, nc, "::1.8.1");
        ASSERT_NE(back, nullptr) << netid;
        ASSERT_EQ(back->len, 28) << netid;
        sockaddr_in6 a{};
        std::memcpy(&a, back->buf, sizeof a);
        EXPECT_EQ(a.sin6_family, AF_INET6);
        EXPECT_EQ(ntohs(a.sin6_port), 2049);
        EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&a.sin6_addr));
        // Frees the address buffer inside the netbuf; the structure itself is a separate
        // allocation, freed next.
        slxdr_free(cli, qx__proc(xdr_netbuf), back);
        free(back);
    }

    CLIENT *cl = slclnt_create(cli, "::1", prog, 1, "udp6");
    ASSERT_NE(cl, nullptr);
    // The server is found through rpcbind here, as slsvc_create gave the case no port to pass to
    // stop().
    EXPECT_EQ(CLNT_CALL(cl, stop_proc, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
    CLNT_DESTROY(cl);
    loop.join();

    // The loop is joined, so the registrations are taken out with no other thread using srv.
    for (uint32_t p2 : {prog, prog + 1, prog + 2})
        slsvc_unreg(srv, p2, 1);
    auto gone = rpcinfo({"-T", "tcp6", "::1", p, "1"});
    EXPECT_NE(gone.status, 0) << gone.out;
    EXPECT_EQ(slclnt_create(cli, "::1", prog, 1, "udp6"), nullptr);
    // This status shows that rpcbind was reached and no longer knows the program, as opposed to a
    // lookup that failed on the way.
    EXPECT_EQ(slrpc_createerr(cli)->cf_stat, RPC_PROGNOTREGISTERED);
}

// ---- an rpcbind of a test's own, in a private network namespace

namespace {

// Makes the host files of this (private) mount namespace say text.
bool host_files(const char *text) {
    // An array and not a pointer to a literal, because mkstemp writes the chosen name into it.
    char path[] = "/tmp/qx_hosts_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    bool ok = write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
    close(fd);
    // The order matters: a mount namespace of its own first, then private propagation, and the
    // bind mount last. Without the second step the new /etc/hosts could spread to the namespace
    // this one was copied from.
    ok = ok && unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    // The bind mount holds on to the file itself, so /etc/hosts stays readable after the name in
    // /tmp is gone. A failed attempt is cleaned up here too.
    unlink(path);
    return ok;
}

// A bind to ::1 fails while the loopback interface lacks that address, which makes it a cheap
// probe. Port 0 keeps it clear of ports in use.
bool loopback6_up() {
    sockaddr_in6 at{};
    int s = socket(AF_INET6, SOCK_DGRAM, 0);
    at = loop6();
    bool ok = s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0;
    if (s >= 0) close(s);
    return ok;
}

} // namespace

TEST(Rpc6Netns, LocalhostFromTheHostFilesAlone) {
    netns::run([] {
        ASSERT_TRUE(loopback6_up()) << "no ::1 in the namespace";
        ASSERT_TRUE(host_files("127.0.0.1 localhost\n::1 localhost\n"));
        SLRPC *inst = rpcsupport::instance();
        struct Case {
            const char *netid, *host;
            int code;
            int family;
        };
        // The transport picks the family: "localhost" has a line for both, so tcp6 must get ::1
        // and udp 127.0.0.1. An IPv4 literal and the broadcast name have no IPv6 address, and
        // "nowhere" has no line in the file.
        for (const Case &c :
             {Case{"tcp6", "localhost", ND_OK, AF_INET6}, Case{"udp6", "::1", ND_OK, AF_INET6},
              Case{"udp", "localhost", ND_OK, AF_INET}, Case{"tcp6", "127.0.0.1", ND_NOHOST, 0},
              Case{"udp6", HOST_BROADCAST, ND_NOHOST, 0}, Case{"udp6", "nowhere", ND_NOHOST, 0}}) {
            nd_hostserv hs{const_cast<char *>(c.host), const_cast<char *>("rpcbind")};
            nd_addrlist *list = nullptr;
            ASSERT_EQ(slnetdir_getbyname(inst, slgetnetconfigent(inst, c.netid), &hs, &list),
                      c.code)
                << c.netid << " " << c.host;
            // After a failed lookup the list is neither read nor freed.
            if (c.code != ND_OK) continue;
            sockaddr_in6 a{};
            // Copies 16 or 28 bytes according to the transport. Family and port lie at the same
            // offsets in both address structures, so the checks below can read either through
            // sockaddr_in6.
            std::memcpy(&a, list->n_addrs->buf, size_t(list->n_addrs->len));
            EXPECT_EQ(a.sin6_family, c.family);
            // The service name "rpcbind" must resolve to port 111.
            EXPECT_EQ(ntohs(a.sin6_port), 111);
            if (c.family == AF_INET6) {
                EXPECT_EQ(list->n_addrs->len, 28);
                EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&a.sin6_addr));
            }
            slnetdir_free(inst, list);
        }
        slrpc_quit(inst);
    });
}

TEST(Rpc6Netns, RpcbindVersionsFourAndThreeOnly) {
    netns::run([] {
        ASSERT_TRUE(loopback6_up()) << "no ::1 in the namespace";
        ASSERT_TRUE(host_files("127.0.0.1 localhost\n::1 localhost\n"));
        rpcbpeer::short_timeouts();
        SLRPC *srv = rpcsupport::instance();
        SLRPC *cli = rpcsupport::instance();
        const uint32_t prog = test_prog();
        SVCXPRT *x =
            slsvc_tli_create(srv, RPC_ANYFD, slgetnetconfigent(srv, "udp6"), nullptr, 0, 0);
        ASSERT_NE(x, nullptr);
        ASSERT_TRUE(qx_svc_reg(x, prog, 1, counting_service, nullptr));
        // The server's address is "::.p1.p2"; rpcbind names the one asked.
        char *mine = sltaddr2uaddr(srv, nullptr, &x->xp_ltaddr);
        ASSERT_EQ(std::strncmp(mine, "::.", 3), 0) << mine;
        // Skipping two characters drops the "::" and keeps the port part: "::.156.64" becomes
        // "::1.156.64", which is port 156 * 256 + 64 = 40000.
        const std::string served_at = std::string("::1") + (mine + 2);
        free(mine);
        // rpcbind on ::1 knows version 3 only; the portmapper protocol would
        // be answered too, but must never be asked.
        Udp6Service rpcbind6(
            [&](const rpcbpeer::Call &c) -> rpcbpeer::Answer {
                // The refusal names versions 2 to 3 as supported, so a client that went down to 2
                // would be tempted to.
                if (c.vers == 4) return rpcbpeer::prog_mismatch(c.xid, 2, 3);
                if (c.vers == 3 && c.proc == RPCBPROC_GETADDR)
                    return rpcbpeer::success_text(c.xid, served_at);
                // Other calls, version 2 included, succeed with a 1, so a wrong request shows up
                // in the recorded versions.
                return peer::success(c.xid, units({1}));
            },
            111);
        ASSERT_TRUE(rpcbind6.ok());
        std::thread loop([srv] { slsvc_run(srv); });
        CLIENT *cl = slclnt_create(cli, "localhost", prog, 1, "udp6");
        ASSERT_NE(cl, nullptr) << slclnt_spcreateerror(cli, "");
        std::string back;
        EXPECT_EQ(echo(cl, "found", &back), RPC_SUCCESS);
        EXPECT_EQ(back, "found");
        EXPECT_EQ(CLNT_CALL(cl, stop_proc, none, nullptr, none, nullptr, tv(5, 0)), RPC_SUCCESS);
        CLNT_DESTROY(cl);
        loop.join();
        // One lookup of procedure 3 in version 4, refused, and one in version 3, answered; a call
        // of version 2 would add a third entry.
        EXPECT_EQ(versions(rpcbind6.calls()), "4.3 3.3");

        // Registration goes to the local rpcbind on 127.0.0.1: after a
        // version mismatch IPv6 transports try version 3, IPv4 ones the
        // portmapper.
        rpcbpeer::Service local(
            [](const rpcbpeer::Call &c) -> rpcbpeer::Answer {
                if (c.vers == 4) return rpcbpeer::prog_mismatch(c.xid, 2, 3);
                return peer::success(c.xid, units({1}));
            },
            111);
        ASSERT_TRUE(local.ok());
        struct Case {
            const char *netid;
            bool set;
            const char *trace;
        };
        // Procedure 1 sets a mapping and 2 removes it. The requests travel over IPv4 UDP in all
        // three cases, so what differs is the version tried after the refusal: 3 for the IPv6
        // transports, 2 for udp.
        for (const Case &c :
             {Case{"udp6", true, "udp 4.1 udp 3.1"}, Case{"tcp6", false, "udp 4.2 udp 3.2"},
              Case{"udp", true, "udp 4.1 udp 2.1"}}) {
            // The service keeps its record across the cases, so the earlier calls are counted here
            // and cut off before comparing.
            size_t before = local.calls().size();
            netconfig *nc = slgetnetconfigent(cli, c.netid);
            sockaddr_in6 any6 = loop6(2049);
            sockaddr_in any4 = peer::loopback(2049);
            // The address must match the transport's family. Both candidates are locals of the
            // round, so the netbuf stays valid through the call.
            netbuf addr =
                qx__nc_inet6(nc) ? nb_of(any6) : netbuf{16, 16, reinterpret_cast<char *>(&any4)};
            EXPECT_TRUE(c.set ? slrpcb_set(cli, prog, 1, nc, &addr)
                              : slrpcb_unset(cli, prog, 1, nc))
                << c.netid;
            std::vector<rpcbpeer::Call> calls = local.calls();
            calls.erase(calls.begin(), calls.begin() + long(before));
            EXPECT_EQ(rpcbpeer::trace(calls), c.trace) << c.netid;
        }
        // The server's loop was joined further up, so no thread uses either instance any more.
        slrpc_quit(cli);
        slrpc_quit(srv);
    });
}
