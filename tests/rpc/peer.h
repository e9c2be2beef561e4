// Scripted peers on 127.0.0.1 for the client tests: plain sockets driven by
// a script that runs on a thread of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "rpc_support.h"
#include "xdr_fixture.h"

// A time value; a function, so that it can stand inside macro arguments.
inline timeval tv(long sec, long usec) { return timeval{sec, usec}; }

namespace peer {

using Clock = std::chrono::steady_clock;

using rpcsupport::loopback;
using rpcsupport::read_full;

inline bool readable(int sock, int ms) {
    pollfd p{sock, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// One record off a connection, its fragments joined; empty at end of stream.
inline Bytes read_record(int sock) {
    Bytes rec;
    for (;;) {
        unsigned char h[4];
        if (!read_full(sock, h, 4)) return Bytes{};
        uint32_t head = uint32_t{h[0]} << 24 | uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
        size_t len = head & 0x7FFFFFFF;
        size_t at = rec.size();
        rec.resize(at + len);
        if (len != 0 && !read_full(sock, rec.data() + at, len)) return Bytes{};
        if ((head & 0x80000000u) != 0) return rec;
    }
}

// body as one record of one last fragment.
inline Bytes record(const Bytes &body) {
    return units({0x80000000u | static_cast<uint32_t>(body.size())}) + body;
}

inline void write_record(int sock, const Bytes &body) {
    Bytes out = record(body);
    send(sock, out.data(), out.size(), MSG_NOSIGNAL);
}

inline uint32_t word(const Bytes &b, size_t i) {
    return uint32_t{b.at(4 * i)} << 24 | uint32_t{b.at(4 * i + 1)} << 16 |
           uint32_t{b.at(4 * i + 2)} << 8 | b.at(4 * i + 3);
}

// An accepted reply with the results given.
inline Bytes success(uint32_t xid, const Bytes &results = {}) {
    return units({xid, 1, 0, 0, 0, 0}) + results;
}

// A TCP peer: listens, accepts one connection and runs the script on it.
class Tcp {
  public:
    explicit Tcp(std::function<void(int)> script) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback();
        bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(listener_, 4);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
        thread_ = std::thread([this, script] {
            int conn = accept(listener_, nullptr, nullptr);
            accepted_ = true;
            if (conn < 0) return;
            script(conn);
            close(conn);
        });
    }
    ~Tcp() {
        // A peer nobody connected to stops waiting.
        if (!accepted_) shutdown(listener_, SHUT_RDWR);
        join();
        close(listener_);
    }
    // Waits until the script has run.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    netbuf address() { return {sizeof addr, sizeof addr, reinterpret_cast<char *>(&addr)}; }
    sockaddr_in addr{};

  private:
    int listener_;
    std::atomic<bool> accepted_{false};
    std::thread thread_;
};

// A UDP peer: a bound socket and a script run on it.
class Udp {
  public:
    explicit Udp(std::function<void(int)> script) {
        sock_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback();
        bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof addr;
        getsockname(sock_, reinterpret_cast<sockaddr *>(&addr), &len);
        thread_ = std::thread([this, script] { script(sock_); });
    }
    ~Udp() {
        join();
        close(sock_);
    }
    // Waits until the script has run.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    netbuf address() { return {sizeof addr, sizeof addr, reinterpret_cast<char *>(&addr)}; }
    sockaddr_in addr{};

  private:
    int sock_;
    std::thread thread_;
};

// A datagram and where it came from; empty when none arrives within ms.
struct Datagram {
    Bytes data;
    sockaddr_in from{};
    Clock::time_point at;
};

inline Datagram receive(int sock, int ms = 5000) {
    Datagram d;
    if (!readable(sock, ms)) return d;
    unsigned char buf[65536];
    socklen_t len = sizeof d.from;
    ssize_t n = recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&d.from), &len);
    d.at = Clock::now();
    if (n > 0) d.data.assign(buf, buf + n);
    return d;
}

inline void reply_to(int sock, const Datagram &d, const Bytes &body) {
    sendto(sock, body.data(), body.size(), 0, reinterpret_cast<const sockaddr *>(&d.from),
           sizeof d.from);
}

inline bool_t xdr_int_arg(XDR *x, void *obj) { return qx_xdr_int(x, static_cast<int32_t *>(obj)); }

// An instance and the one client a case makes, both ended after the case.
class ClientTest : public ::testing::Test {
  protected:
    using Create = CLIENT *(*)(SLRPC *, int, const netbuf *, uint32_t, uint32_t, uint32_t,
                               uint32_t);
    void SetUp() override { make_instance(my_alloc, my_free, nullptr); }
    void make_instance(slrpc_alloc_fn a, slrpc_free_fn f, void *ctx) {
        inst = slrpc_init(nullptr, a, f, ctx, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
    }
    void TearDown() override {
        if (cl != nullptr) CLNT_DESTROY(cl);
        slrpc_quit(inst);
    }
    // A client made by create on a fresh endpoint of device; the endpoint
    // closes with the client.
    CLIENT *open_client(Create create, const char *device, netbuf addr, uint32_t prog,
                        uint32_t vers, uint32_t sendsz = 0, uint32_t recvsz = 0) {
        int fd = slt_open(inst, device, 0, nullptr);
        EXPECT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
        cl = create(inst, fd, &addr, prog, vers, sendsz, recvsz);
        if (cl != nullptr) CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
        return cl;
    }
    // Procedure 7 with an int argument and an int result.
    clnt_stat call_int(int32_t arg, int32_t *result, timeval tv = {5, 0}) {
        return CLNT_CALL(cl, 7, xdr_int_arg, &arg, xdr_int_arg, result, tv);
    }
    rpc_err error() {
        rpc_err e{};
        CLNT_GETERR(cl, &e);
        return e;
    }
    SLRPC *inst = nullptr;
    CLIENT *cl = nullptr;
};

} // namespace peer
