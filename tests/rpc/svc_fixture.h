// What the server tests share: calls written as bytes, the test program's
// service routine with its workers, and a fixture that serves it over
// 127.0.0.1, optionally with the run loop on a thread of its own.
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peer.h"
#include "rpc_support.h"

namespace svcfix {

using rpcsupport::echo_proc;
using rpcsupport::none;
using rpcsupport::stop_proc;
using rpcsupport::xdr_text;

#ifdef QX_SANITIZED
// Sanitizers slow everything down and keep freed memory: CPU time and
// memory are not measured there, and answers get more time.
constexpr bool timed = false;
constexpr int answer_ms = 20000;
#else
constexpr bool timed = true;
constexpr int answer_ms = 2000;
#endif

// The CPU time thread t has used, in seconds; -1 when it cannot be read.
inline double cpu_seconds(std::thread &t) {
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0)
        return -1;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The descriptors the process has open.
inline int open_descriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n - 3; // ".", ".." and the directory itself
}

// A call message: header with null credential and verifier, then args.
inline Bytes call_bytes(uint32_t prog, uint32_t xid, uint32_t vers, uint32_t proc,
                        const Bytes &args = {}) {
    return units({xid, 0, 2, prog, vers, proc, 0, 0, 0, 0}) + args;
}

// A string argument: its length, its bytes, padding to a unit.
inline Bytes text_arg(const std::string &s) {
    Bytes b = units({static_cast<uint32_t>(s.size())}) + text_bytes(s.data(), s.size());
    while (b.size() % 4 != 0)
        b.push_back(0);
    return b;
}

// The test program: the echo program's procedures and these.
constexpr uint32_t quiet_proc = 3;   // makes its connection version-quiet
constexpr uint32_t destroy_proc = 4; // answers, then destroys its transport
constexpr uint32_t slow_proc = 5;    // multi-threaded: answered from a worker
constexpr uint32_t free_proc = 6;    // multi-threaded: lets the worker answer
constexpr uint32_t drop_proc = 7;    // multi-threaded: destroyed while busy, then done

inline std::atomic<int> calls{0};
inline std::atomic<bool> worker_may_answer{false};

// The workers that answer slow calls, joined by the fixture's teardown.
struct Workers {
    std::mutex lock;
    std::vector<std::thread> threads;
};
inline Workers workers;

// The request's own copy of the transport goes to the worker; the request
// record itself lives only during the call.
inline void start_worker(SVCXPRT *xprt) {
    std::lock_guard<std::mutex> l(workers.lock);
    workers.threads.emplace_back([xprt] {
        while (!worker_may_answer)
            std::this_thread::yield();
        qx_svc_sendreply(xprt, none, nullptr);
        slsvc_done(xprt->xp_inst, xprt);
    });
}

inline void join_workers() {
    std::lock_guard<std::mutex> l(workers.lock);
    for (auto &w : workers.threads)
        w.join();
    workers.threads.clear();
}

// Counts every call; reports each answered call done.
inline void service(svc_req *rq, SVCXPRT *xprt) {
    ++calls;
    switch (rq->rq_proc) {
    case quiet_proc:
        svc_versquiet(xprt);
        qx_svc_sendreply(xprt, none, nullptr);
        break;
    case destroy_proc:
        qx_svc_sendreply(xprt, none, nullptr);
        SVC_DESTROY(xprt);
        return;
    case slow_proc: start_worker(xprt); return;
    case drop_proc:
        // The loop's destroy only marks the busy connection; the worker
        // still answers through it, and its done releases it.
        SVC_DESTROY(xprt);
        start_worker(xprt);
        return;
    case free_proc:
        worker_may_answer = true;
        qx_svc_sendreply(xprt, none, nullptr);
        break;
    default: rpcsupport::echo_service(rq, xprt); break;
    }
    slsvc_done(xprt->xp_inst, xprt);
}

// Sets a client's program or version; the value set.
inline uint32_t set_u32(CLIENT *cl, int request, uint32_t v) {
    CLNT_CONTROL(cl, request, &v);
    return v;
}

// An instance with a transport of the given family on 127.0.0.1, registered
// for prog versions 1 and 2; with run_loop, the server's loop on a thread of
// its own and a client of another instance on this thread. Teardown ends the
// loop, joins the workers and quits the instances, which destroys the
// transports still registered.
class ServerTest : public ::testing::Test {
  protected:
    ServerTest(const rpcsupport::Transport &t, uint32_t prog) : family(t), program(prog) {}
    void SetUp() override {
        calls = 0;
        worker_may_answer = false;
        inst = rpcsupport::instance();
        ASSERT_NE(inst, nullptr);
        start(0, 0);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(qx_svc_reg(xprt, program, 2, service, nullptr));
    }
    void TearDown() override {
        stop();
        if (cl != nullptr) CLNT_DESTROY(cl);
        slrpc_quit(cinst);
        join_workers();
        slrpc_quit(inst);
    }
    // A fresh transport with the sizes given, registered for version 1.
    void start(uint32_t sendsize, uint32_t recvsize) {
        rpcsupport::Server s = rpcsupport::serve(inst, family, 8, sendsize, recvsize);
        ASSERT_NE(s.xprt, nullptr);
        fd = s.fd;
        addr = s.addr;
        xprt = s.xprt;
        ASSERT_TRUE(qx_svc_reg(xprt, program, 1, service, nullptr));
    }
    // A call of this program as bytes.
    Bytes call_bytes(uint32_t xid, uint32_t vers, uint32_t proc, const Bytes &args = {}) const {
        return svcfix::call_bytes(program, xid, vers, proc, args);
    }
    void run_loop() {
        loop = std::thread([this] { slsvc_run(inst); });
        cinst = rpcsupport::instance();
        ASSERT_NE(cinst, nullptr);
        cl = client(cinst);
        ASSERT_NE(cl, nullptr);
    }
    CLIENT *client(SLRPC *ci, uint32_t vers = 1) {
        return rpcsupport::client(ci, family, addr, program, vers);
    }
    // Ends a running loop through a call of the stop procedure.
    void stop() {
        if (!loop.joinable()) return;
        EXPECT_EQ(CLNT_CALL(cl, stop_proc, none, nullptr, none, nullptr, tv(25, 0)), RPC_SUCCESS);
        loop.join();
    }
    // The errors every transport answers through cl: no such procedure,
    // arguments that do not decode (a string claiming more bytes than the
    // call holds), a version outside 1 and 2 (with that range), no such
    // program.
    void expect_standard_errors() {
        EXPECT_EQ(CLNT_CALL(cl, 9, none, nullptr, none, nullptr, tv(5, 0)), RPC_PROCUNAVAIL);
        int32_t huge = 0x7FFFFFFF;
        EXPECT_EQ(CLNT_CALL(cl, echo_proc, peer::xdr_int_arg, &huge, none, nullptr, tv(5, 0)),
                  RPC_CANTDECODEARGS);

        set_u32(cl, CLSET_VERS, 3);
        EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_PROGVERSMISMATCH);
        rpc_err e{};
        CLNT_GETERR(cl, &e);
        EXPECT_EQ(e.re_vers.low, 1u);
        EXPECT_EQ(e.re_vers.high, 2u);
        set_u32(cl, CLSET_VERS, 1);

        set_u32(cl, CLSET_PROG, program + 1);
        EXPECT_EQ(CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv(5, 0)), RPC_PROGUNAVAIL);
        set_u32(cl, CLSET_PROG, program);
    }
    // The result of a call of proc (slow_proc, drop_proc) from a client on
    // another thread, whose worker answers only once the loop has served
    // free_proc from cl meanwhile.
    clnt_stat busy_call(uint32_t proc) {
        worker_may_answer = false;
        calls = 0;
        clnt_stat result = RPC_FAILED;
        std::thread slow([&] {
            SLRPC *ci = rpcsupport::instance();
            CLIENT *c = client(ci);
            result = CLNT_CALL(c, proc, none, nullptr, none, nullptr, tv(25, 0));
            CLNT_DESTROY(c);
            slrpc_quit(ci);
        });
        // The busy request waits for this call, which the loop must serve.
        while (calls < 1)
            std::this_thread::yield();
        EXPECT_EQ(CLNT_CALL(cl, free_proc, none, nullptr, none, nullptr, tv(25, 0)), RPC_SUCCESS);
        slow.join();
        return result;
    }
    clnt_stat echo(CLIENT *c, const std::string &text, std::string *out) {
        std::string in = text;
        char *arg = in.data();
        char *res = nullptr;
        clnt_stat st = CLNT_CALL(c, echo_proc, xdr_text, &arg, xdr_text, &res, tv(25, 0));
        if (st == RPC_SUCCESS) *out = res;
        CLNT_FREERES(c, xdr_text, &res);
        return st;
    }
    const rpcsupport::Transport &family;
    const uint32_t program;
    SLRPC *inst = nullptr;
    int fd = -1;
    sockaddr_in addr{};
    SVCXPRT *xprt = nullptr;
    std::thread loop;
    SLRPC *cinst = nullptr;
    CLIENT *cl = nullptr;
};

// The server's loop on a thread of its own; a client of this runtime on
// this thread.
template <class Server> class WithLoop : public Server {
  protected:
    void SetUp() override {
        Server::SetUp();
        if (this->HasFatalFailure()) return;
        this->run_loop();
    }
};

// A TCP endpoint of the instance connected to a plain listener, with the
// plain side of the connection.
struct Connected {
    explicit Connected(SLRPC *inst) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = peer::loopback();
        socklen_t len = sizeof a;
        bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        fd = slt_open(inst, "@tcp", 0, nullptr);
        slt_bind(inst, fd, nullptr, nullptr);
        t_call call{};
        call.addr = {sizeof a, sizeof a, reinterpret_cast<char *>(&a)};
        connected = slt_connect(inst, fd, &call, nullptr) == 0;
        plain = accept(listener, nullptr, nullptr);
    }
    ~Connected() {
        if (plain >= 0) close(plain);
        close(listener);
    }
    int listener, plain, fd;
    bool connected;
};

} // namespace svcfix
