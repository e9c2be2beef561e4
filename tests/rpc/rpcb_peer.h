// Scripted RPC services for the client-creation and rpcbind tests: one
// service answers calls over UDP and TCP on the same port of 127.0.0.1 (111
// for a portmapper owned by a test in a private network namespace, else a
// port of the system's choice). A script decides each answer.
#pragma once

#include <algorithm>
#include <fcntl.h>
#include <sys/time.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peer.h"
#include "rpcb_internal.h"

namespace rpcbpeer {

// One call as the service received it.
struct Call {
    bool tcp = false;
    uint32_t xid = 0, prog = 0, vers = 0, proc = 0;
    Bytes args;
    uint32_t arg(size_t i) const { return peer::word(args, i); }
    // The i-th text of the arguments when they are texts after `skip` units.
    std::string text(size_t skip, size_t i) const {
        size_t at = 4 * skip;
        for (;; --i) {
            uint32_t n = peer::word(args, at / 4);
            if (i == 0)
                return std::string(args.begin() + long(at) + 4, args.begin() + long(at + 4 + n));
            at += 4 + ((n + 3) & ~3u);
        }
    }
};

// An answer: the whole reply message, or nothing (silence).
using Answer = std::optional<Bytes>;
using Script = std::function<Answer(const Call &)>;
// Takes over a TCP connection for the call (e.g. to write without end);
// false leaves the call to the script.
using Stream = std::function<bool(int sock, const Call &)>;

inline Bytes accepted(uint32_t xid, uint32_t stat, const Bytes &body = {}) {
    return units({xid, 1, 0, 0, 0, stat}) + body;
}
inline Bytes prog_mismatch(uint32_t xid, uint32_t low, uint32_t high) {
    return accepted(xid, 2, units({low, high}));
}
inline Bytes xdr_text(const std::string &s) {
    Bytes b = units({static_cast<uint32_t>(s.size())}) + text_bytes(s.data(), s.size());
    b.resize((b.size() + 3) & ~size_t{3}, 0);
    return b;
}
inline Bytes success_text(uint32_t xid, const std::string &s) {
    return peer::success(xid, xdr_text(s));
}

inline std::optional<Call> parse(const Bytes &m, bool tcp) {
    if (m.size() < 40 || peer::word(m, 1) != 0) return std::nullopt;
    Call c;
    c.tcp = tcp;
    c.xid = peer::word(m, 0);
    c.prog = peer::word(m, 3);
    c.vers = peer::word(m, 4);
    c.proc = peer::word(m, 5);
    size_t at = 24;
    for (int i = 0; i < 2; ++i) { // credential and verifier
        if (m.size() < at + 8) return std::nullopt;
        at += 8 + ((peer::word(m, at / 4 + 1) + 3) & ~3u);
    }
    if (m.size() < at) return std::nullopt;
    c.args.assign(m.begin() + long(at), m.end());
    return c;
}

class Service {
  public:
    explicit Service(Script script, uint16_t port = 0, Stream stream = nullptr)
        : script_(std::move(script)), stream_(std::move(stream)) {
        udp_ = socket(AF_INET, SOCK_DGRAM, 0);
        tcp_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // One port number for both sockets: an ephemeral UDP port whose TCP
        // twin may be taken by another process, so a few are tried.
        for (int attempt = 0; attempt < 20 && !ok_; ++attempt) {
            if (attempt > 0) {
                close(udp_);
                udp_ = socket(AF_INET, SOCK_DGRAM, 0);
            }
            sockaddr_in a = peer::loopback(port);
            ok_ = bind(udp_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            socklen_t len = sizeof a;
            getsockname(udp_, reinterpret_cast<sockaddr *>(&a), &len);
            this->port = ntohs(a.sin_port);
            ok_ = ok_ && bind(tcp_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            if (port != 0) break;
        }
        ok_ = ok_ && listen(tcp_, 16) == 0 && pipe(wake_) == 0;
        if (ok_) thread_ = std::thread([this] { loop(); });
    }
    ~Service() {
        if (thread_.joinable()) {
            (void)!write(wake_[1], "x", 1);
            thread_.join();
        }
        for (int s : conns_)
            close(s);
        close(udp_);
        close(tcp_);
        if (ok_) {
            close(wake_[0]);
            close(wake_[1]);
        }
    }
    bool ok() const { return ok_; }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> g(mu_);
        return calls_;
    }
    // Connections accepted so far.
    int connections() {
        std::lock_guard<std::mutex> g(mu_);
        return accepted_;
    }
    // Connections ended so far (by either side).
    int closed() {
        std::lock_guard<std::mutex> g(mu_);
        return closed_;
    }
    uint16_t port = 0;

  private:
    void loop() {
        for (;;) {
            std::vector<pollfd> p = {{wake_[0], POLLIN, 0}, {udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
            for (int s : conns_)
                p.push_back({s, POLLIN, 0});
            if (poll(p.data(), p.size(), -1) < 0) continue;
            if (p[0].revents != 0) return;
            if (p[1].revents != 0) serve_datagram();
            if (p[2].revents != 0) {
                int s = accept(tcp_, nullptr, nullptr);
                if (s >= 0) {
                    timeval limit{0, 200000}; // a stream never blocks the service for long
                    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                    conns_.push_back(s);
                    std::lock_guard<std::mutex> g(mu_);
                    ++accepted_;
                }
            }
            for (size_t i = 3; i < p.size(); ++i)
                if (p[i].revents != 0 && !serve_record(p[i].fd)) drop(p[i].fd);
        }
    }
    void drop(int s) {
        {
            std::lock_guard<std::mutex> g(mu_);
            ++closed_;
        }
        close(s);
        conns_.erase(std::find(conns_.begin(), conns_.end(), s));
    }
    std::optional<Call> note(const Bytes &m, bool tcp) {
        std::optional<Call> c = parse(m, tcp);
        if (c) {
            std::lock_guard<std::mutex> g(mu_);
            calls_.push_back(*c);
        }
        return c;
    }
    void serve_datagram() {
        peer::Datagram d = peer::receive(udp_, 0);
        std::optional<Call> c = note(d.data, false);
        if (!c) return;
        Answer a = script_(*c);
        if (a) peer::reply_to(udp_, d, *a);
    }
    bool serve_record(int s) {
        Bytes m = peer::read_record(s);
        if (m.empty()) return false;
        std::optional<Call> c = note(m, true);
        if (!c) return true;
        if (stream_ && stream_(s, *c)) return false;
        Answer a = script_(*c);
        if (a) peer::write_record(s, *a);
        return true;
    }

    Script script_;
    Stream stream_;
    int udp_ = -1, tcp_ = -1;
    int wake_[2] = {-1, -1};
    bool ok_ = false;
    std::thread thread_;
    std::vector<int> conns_;
    std::mutex mu_;
    std::vector<Call> calls_;
    int accepted_ = 0;
    int closed_ = 0;
};

// The portmapper answer to GETPORT with a port.
inline Answer port_answer(const Call &c, uint32_t port) {
    return peer::success(c.xid, units({port}));
}

// "udp 2.3 tcp 4.11": transport, version and procedure of each call.
inline std::string trace(const std::vector<Call> &calls) {
    std::string t;
    for (const Call &c : calls) {
        if (!t.empty()) t += ' ';
        t += (c.tcp ? "tcp " : "udp ") + std::to_string(c.vers) + "." + std::to_string(c.proc);
    }
    return t;
}

// Time-outs short enough that a silent service fails within moments.
inline void short_timeouts() { qx__rpcb_times = {{1, 0}, {0, 200000}, {0, 200000}, {0, 200000}}; }

} // namespace rpcbpeer
