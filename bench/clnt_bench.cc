// Null calls over TCP and UDP on 127.0.0.1 against a minimal answering peer
// on a thread of its own, side by side with a plain-socket exchange of the
// same bytes with the same peer: the floor no RPC library can beat.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "rpc_support.h"

namespace {

using rpcsupport::read_full;

constexpr uint32_t prog = 0x20000001;
constexpr size_t call_len = 40;  // a null call with null authentication
constexpr size_t reply_len = 24; // an accepted, successful reply

void put_be32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// The reply to a call: its xid, REPLY, accepted, null verifier, SUCCESS.
void make_reply(const unsigned char *call, unsigned char *reply) {
    std::memset(reply, 0, reply_len);
    std::memcpy(reply, call, 4);
    put_be32(reply + 4, 1);
}

// Answers every call that arrives on one connection (record-marked).
struct TcpPeer {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = rpcsupport::loopback();
    std::thread thread;
    TcpPeer() {
        bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        listen(listener, 4);
        thread = std::thread([this] {
            int c = accept(listener, nullptr, nullptr);
            unsigned char in[4 + call_len], out[4 + reply_len];
            while (read_full(c, in, sizeof in)) {
                put_be32(out, 0x80000000u | reply_len);
                make_reply(in + 4, out + 4);
                send(c, out, sizeof out, MSG_NOSIGNAL);
            }
            close(c);
        });
    }
    ~TcpPeer() {
        thread.join();
        close(listener);
    }
};

struct UdpPeer {
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = rpcsupport::loopback();
    std::thread thread;
    UdpPeer() {
        bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len);
        thread = std::thread([this] {
            unsigned char in[512], out[reply_len];
            for (;;) {
                sockaddr_in from{};
                socklen_t flen = sizeof from;
                ssize_t n =
                    recvfrom(sock, in, sizeof in, 0, reinterpret_cast<sockaddr *>(&from), &flen);
                if (n <= 4) break; // a short datagram ends the peer
                make_reply(in, out);
                sendto(sock, out, sizeof out, 0, reinterpret_cast<sockaddr *>(&from), flen);
            }
        });
    }
    ~UdpPeer() {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sendto(s, "", 1, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        close(s);
        thread.join();
        close(sock);
    }
};

SLRPC *instance() {
    return slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
}

void null_calls(benchmark::State &state, CLIENT *cl) {
    auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);
    timeval tv = {5, 0};
    for (auto _ : state)
        if (CLNT_CALL(cl, 0, none, nullptr, none, nullptr, tv) != RPC_SUCCESS)
            state.SkipWithError("call failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_RpcNullCallTcp(benchmark::State &state) {
    TcpPeer peer;
    SLRPC *inst = instance();
    int fd = slt_open(inst, "@tcp", 0, nullptr);
    slt_bind(inst, fd, nullptr, nullptr);
    netbuf addr{sizeof peer.addr, sizeof peer.addr, reinterpret_cast<char *>(&peer.addr)};
    CLIENT *cl = slclnt_vc_create(inst, fd, &addr, prog, 1, 0, 0);
    CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
    null_calls(state, cl);
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
}
BENCHMARK(BM_RpcNullCallTcp)->UseRealTime();

void BM_PlainExchangeTcp(benchmark::State &state) {
    TcpPeer peer;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    connect(s, reinterpret_cast<sockaddr *>(&peer.addr), sizeof peer.addr);
    unsigned char call[4 + call_len] = {}, reply[4 + reply_len];
    put_be32(call, 0x80000000u | call_len);
    for (auto _ : state) {
        send(s, call, sizeof call, MSG_NOSIGNAL);
        pollfd p = {s, POLLIN, 0};
        poll(&p, 1, 5000);
        recv(s, reply, sizeof reply, 0);
    }
    state.SetItemsProcessed(state.iterations());
    close(s);
}
BENCHMARK(BM_PlainExchangeTcp)->UseRealTime();

void BM_RpcNullCallUdp(benchmark::State &state) {
    UdpPeer peer;
    SLRPC *inst = instance();
    int fd = slt_open(inst, "@udp", 0, nullptr);
    slt_bind(inst, fd, nullptr, nullptr);
    netbuf addr{sizeof peer.addr, sizeof peer.addr, reinterpret_cast<char *>(&peer.addr)};
    CLIENT *cl = slclnt_dg_create(inst, fd, &addr, prog, 1, 0, 0);
    CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
    null_calls(state, cl);
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
}
BENCHMARK(BM_RpcNullCallUdp)->UseRealTime();

void BM_PlainExchangeUdp(benchmark::State &state) {
    UdpPeer peer;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    unsigned char call[call_len] = {1}, reply[512];
    for (auto _ : state) {
        sendto(s, call, sizeof call, 0, reinterpret_cast<sockaddr *>(&peer.addr), sizeof peer.addr);
        pollfd p = {s, POLLIN, 0};
        poll(&p, 1, 5000);
        recvfrom(s, reply, sizeof reply, 0, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    close(s);
}
BENCHMARK(BM_PlainExchangeUdp)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
