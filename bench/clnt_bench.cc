// Null calls and echoes of 1 KiB and 64 KiB over TCP and UDP on 127.0.0.1
// against a minimal answering peer on a thread of its own, side by side with
// a plain-socket exchange of the same bytes with the same peer: the floor no
// RPC library can beat. An echo's argument and result are counted bytes; the
// peer answers a call with its arguments as results.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "rpc_support.h"

namespace {

using rpcsupport::read_full;

// The peers never read the program number of a call, so its value has no effect on the answers.
constexpr uint32_t prog = 0x20000001;
// Ten words of 4 bytes: xid, message type, RPC version, program, version, procedure, then flavor
// and length for the credential and again for the verifier, both of length 0.
constexpr size_t call_len = 40;  // a null call with null authentication
// Six words: xid, message type, reply status, verifier flavor and length, accept status.
constexpr size_t reply_len = 24; // an accepted, successful reply

// Writes v in network byte order whatever the host's order or p's alignment: 0x80000028 becomes
// the bytes 80 00 00 28.
void put_be32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint32_t get_be32(const unsigned char *p) {
    // Each byte is widened to uint32_t before its shift, since a byte of 0x80 or more shifted by
    // 24 would not fit a signed int.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The reply to a call: its xid, REPLY, accepted, null verifier, SUCCESS.
void make_reply(const unsigned char *call, unsigned char *reply) {
    // Zero already means accepted, null verifier and SUCCESS, so only the xid and the message type
    // are left to write. The xid is copied as raw bytes, because the caller only needs to get back
    // what it sent.
    std::memset(reply, 0, reply_len);
    std::memcpy(reply, call, 4);
    put_be32(reply + 4, 1);
}

// The arguments and results of an echo: n bytes, counted.
struct Blob {
    uint32_t n;
    char *bytes;
};

bool_t xdr_blob(XDR *x, void *obj) {
    auto *b = static_cast<Blob *>(obj);
    // One filter serves both directions: echo_calls passes it for the argument and for the result.
    // The bound is 1048576 bytes, well above the largest echo here, 65536.
    return qx_xdr_bytes(x, &b->bytes, &b->n, 1u << 20);
}

// A call of an echo of n bytes with null authentication, and its reply, as
// one record each.
std::vector<unsigned char> echo_record(size_t n, bool call) {
    const size_t head = call ? call_len : reply_len;
    // Record mark, header, count, then the data rounded up to the 4-byte unit of XDR (n = 5 takes
    // 8). A call of 1024 bytes comes to 4 + 40 + 4 + 1024 = 1072.
    std::vector<unsigned char> r(4 + head + 4 + ((n + 3) & ~size_t{3}), 0x5a);
    // The top bit marks the last fragment, and the length leaves out the mark itself: 1068 for a
    // record of 1072 bytes.
    put_be32(r.data(), 0x80000000u | static_cast<uint32_t>(r.size() - 4));
    std::memset(r.data() + 4, 0, head);
    // Offset 8 is the second header word, after the mark and the xid; 1 there means REPLY, as in
    // make_reply.
    if (!call) put_be32(r.data() + 8, 1);
    put_be32(r.data() + 4 + head, static_cast<uint32_t>(n));
    return r;
}

// Answers every call that arrives on one connection (record-marked): a
// null call with an empty reply, any other with its arguments.
struct TcpPeer {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = rpcsupport::loopback();
    std::thread thread;
    TcpPeer() {
        bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        // Puts the address really bound into addr, which is where the clients read the port.
        getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        // Listening starts before the constructor returns, so a client can connect at once, even
        // if the thread has not reached accept yet.
        listen(listener, 4);
        thread = std::thread([this] {
            // Takes a single connection; the thread ends with it.
            int c = accept(listener, nullptr, nullptr);
            std::vector<unsigned char> call, out;
            for (;;) {
                // The record, fragment by fragment.
                call.clear();
                unsigned char h[4];
                bool last = false, ok = true;
                // Each round reads a 4-byte mark and appends that fragment to the end of call,
                // until a mark has its top bit set. End of stream or a read error clears ok, which
                // is how the client's close gets through to the thread.
                while (!last && (ok = read_full(c, h, 4))) {
                    uint32_t len = get_be32(h) & 0x7fffffffu;
                    last = (h[0] & 0x80) != 0;
                    call.resize(call.size() + len);
                    if (!(ok = read_full(c, call.data() + call.size() - len, len))) break;
                }
                // Besides ending on a closed connection, this keeps the subtraction below from
                // wrapping on a record shorter than a call header.
                if (!ok || call.size() < call_len) break;
                // Whatever follows the 40-byte header goes back unread: nothing for a null call,
                // count and data for an echo, so 1028 bytes when n is 1024.
                const size_t args = call.size() - call_len;
                out.resize(4 + reply_len + args);
                put_be32(out.data(), 0x80000000u | static_cast<uint32_t>(out.size() - 4));
                make_reply(call.data(), out.data() + 4);
                std::memcpy(out.data() + 4 + reply_len, call.data() + call_len, args);
                if (!rpcsupport::write_full(c, out.data(), out.size())) break;
            }
            close(c);
        });
    }
    // The join returns only after a client has connected and closed its end, so the benchmarks
    // declare the peer first and close or destroy their client before it goes out of scope.
    ~TcpPeer() {
        thread.join();
        close(listener);
    }
};

// Answers each datagram to its sender with the same header and arguments as TcpPeer, but without
// record marks. As there is no connection whose end could stop the thread, the destructor sends a
// datagram for that.
struct UdpPeer {
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = rpcsupport::loopback();
    std::thread thread;
    UdpPeer() {
        bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len);
        thread = std::thread([this] {
            // More than the 65507 bytes a UDP datagram over IPv4 can carry, so no call is cut
            // short.
            std::vector<unsigned char> in(65536), out(65536);
            for (;;) {
                sockaddr_in from{};
                socklen_t flen = sizeof from;
                ssize_t n = recvfrom(sock, in.data(), in.size(), 0,
                                     reinterpret_cast<sockaddr *>(&from), &flen);
                // A receive error (-1) ends the loop here too. Beyond this point the four bytes of
                // the xid are known to have arrived.
                if (n <= 4) break; // a short datagram ends the peer
                const size_t args = static_cast<size_t>(n) > call_len ? n - call_len : 0;
                make_reply(in.data(), out.data());
                std::memcpy(out.data() + reply_len, in.data() + call_len, args);
                sendto(sock, out.data(), reply_len + args, 0, reinterpret_cast<sockaddr *>(&from),
                       flen);
            }
        });
    }
    // The one-byte datagram wakes the thread out of recvfrom and meets its n <= 4 test. The thread
    // is joined before sock is closed, since it uses sock until then.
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

// Echoes of state.range(0) bytes; the results land in a buffer of their
// own, as a caller's would.
void echo_calls(benchmark::State &state, CLIENT *cl) {
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<char> arg(n, 'a'), res(n);
    Blob in{n, arg.data()};
    timeval tv = {5, 0};
    for (auto _ : state) {
        // The count starts at 0 in each iteration, so the check of out.n sees what this reply
        // decoded and not a value left by the one before.
        Blob out{0, res.data()};
        if (CLNT_CALL(cl, 1, xdr_blob, &in, xdr_blob, &out, tv) != RPC_SUCCESS || out.n != n)
            state.SkipWithError("call failed");
    }
    // The payload is counted once per iteration, although it travels both ways.
    state.SetBytesProcessed(int64_t{n} * state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// Makes a client on a fresh endpoint and hands it the descriptor through CLSET_FD_CLOSE, so that
// CLNT_DESTROY closes the connection. TcpPeer's thread waits for that close; without it the peer's
// destructor would not return.
CLIENT *tcp_client(SLRPC *inst, const TcpPeer &peer) {
    int fd = slt_open(inst, "@tcp", 0, nullptr);
    slt_bind(inst, fd, nullptr, nullptr);
    // peer is const and netbuf wants a plain char pointer, hence the copy.
    sockaddr_in to = peer.addr;
    netbuf addr{sizeof to, sizeof to, reinterpret_cast<char *>(&to)};
    CLIENT *cl = slclnt_vc_create(inst, fd, &addr, prog, 1, 0, 0);
    CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
    return cl;
}

void BM_RpcNullCallTcp(benchmark::State &state) {
    TcpPeer peer;
    SLRPC *inst = instance();
    CLIENT *cl = tcp_client(inst, peer);
    null_calls(state, cl);
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
}
// Real time, because part of each exchange runs on the peer's thread or is spent waiting, which
// the CPU time of this thread would leave out.
BENCHMARK(BM_RpcNullCallTcp)->UseRealTime();

void BM_PlainExchangeTcp(benchmark::State &state) {
    TcpPeer peer;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    connect(s, reinterpret_cast<sockaddr *>(&peer.addr), sizeof peer.addr);
    unsigned char call[4 + call_len] = {}, reply[4 + reply_len];
    // The mark is 0x80000028, for 40 bytes in one last fragment. The header stays zero, as the
    // peer looks only at the record's length and copies the xid.
    put_be32(call, 0x80000000u | call_len);
    for (auto _ : state) {
        send(s, call, sizeof call, MSG_NOSIGNAL);
        pollfd p = {s, POLLIN, 0};
        // Waits at most 5 seconds, the same limit the RPC calls get.
        poll(&p, 1, 5000);
        recv(s, reply, sizeof reply, 0);
    }
    state.SetItemsProcessed(state.iterations());
    close(s);
}
BENCHMARK(BM_PlainExchangeTcp)->UseRealTime();

void BM_RpcEchoTcp(benchmark::State &state) {
    TcpPeer peer;
    SLRPC *inst = instance();
    CLIENT *cl = tcp_client(inst, peer);
    echo_calls(state, cl);
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
}

// The same records sent as they stand, the reply read whole.
void BM_PlainEchoTcp(benchmark::State &state) {
    const auto n = static_cast<size_t>(state.range(0));
    TcpPeer peer;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    connect(s, reinterpret_cast<sockaddr *>(&peer.addr), sizeof peer.addr);
    std::vector<unsigned char> call = echo_record(n, true), reply = echo_record(n, false);
    for (auto _ : state) {
        send(s, call.data(), call.size(), MSG_NOSIGNAL);
        // A reply to 65536 bytes is 65568 bytes long and can arrive in pieces, so reading goes on
        // at offset got until the whole record is in.
        for (size_t got = 0; got < reply.size();) {
            pollfd p = {s, POLLIN, 0};
            poll(&p, 1, 5000);
            ssize_t k = recv(s, reply.data() + got, reply.size() - got, 0);
            // 0 means the peer closed and a negative value an error; in neither case would got
            // ever reach the full size.
            if (k <= 0) {
                state.SkipWithError("exchange failed");
                break;
            }
            got += static_cast<size_t>(k);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(n) * state.iterations());
    state.SetItemsProcessed(state.iterations());
    close(s);
}

// Each size's two forms one after the other.
BENCHMARK(BM_RpcEchoTcp)->Arg(1024)->UseRealTime();
BENCHMARK(BM_PlainEchoTcp)->Arg(1024)->UseRealTime();
BENCHMARK(BM_RpcEchoTcp)->Arg(65536)->UseRealTime();
BENCHMARK(BM_PlainEchoTcp)->Arg(65536)->UseRealTime();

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
    // A datagram needs no record mark, so the call is the bare 40-byte header, with an xid that
    // begins with 1.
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

void BM_RpcEchoUdp(benchmark::State &state) {
    UdpPeer peer;
    SLRPC *inst = instance();
    int fd = slt_open(inst, "@udp", 0, nullptr);
    slt_bind(inst, fd, nullptr, nullptr);
    netbuf addr{sizeof peer.addr, sizeof peer.addr, reinterpret_cast<char *>(&peer.addr)};
    CLIENT *cl = slclnt_dg_create(inst, fd, &addr, prog, 1, 0, 0);
    CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
    echo_calls(state, cl);
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
}
// Only the small size: an echo of 65536 bytes does not fit in one UDP datagram.
BENCHMARK(BM_RpcEchoUdp)->Arg(1024)->UseRealTime();

void BM_PlainEchoUdp(benchmark::State &state) {
    const auto n = static_cast<size_t>(state.range(0));
    UdpPeer peer;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<unsigned char> call = echo_record(n, true), reply(65536);
    call[4] = 1; // an id the peer's end marker cannot be
    for (auto _ : state) {
        // Skips the record mark that echo_record puts in front, which leaves 40 + 4 + 1024 = 1068
        // bytes to send.
        sendto(s, call.data() + 4, call.size() - 4, 0, reinterpret_cast<sockaddr *>(&peer.addr),
               sizeof peer.addr);
        pollfd p = {s, POLLIN, 0};
        poll(&p, 1, 5000);
        recvfrom(s, reply.data(), reply.size(), 0, nullptr, nullptr);
    }
    state.SetBytesProcessed(static_cast<int64_t>(n) * state.iterations());
    state.SetItemsProcessed(state.iterations());
    close(s);
}
BENCHMARK(BM_PlainEchoUdp)->Arg(1024)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
