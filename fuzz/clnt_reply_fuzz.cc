// Plays a hostile server to both clients: each input is a list of messages
// that a loopback peer sends to a datagram client (one datagram each) and
// to a connection client (one record each, some cut or left open) before
// the client's call reads them. Replies to other calls, error replies, bad
// verifiers and results that do not decode must all end in a status, with
// nothing lost (the leak checker runs after each input).
//
// Input: messages of [flags, length high, length low, body...]. Flags:
// 1 = the body's first word becomes the call's transaction id; 2 = over a
// connection the record is not ended (its fragment is not the last);
// 4 = over a connection the fragment header claims 16 bytes more than sent.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rpc_support.h"

namespace {

constexpr uint32_t prog = 0x2000018a;
constexpr uint32_t xid = 0x5eed0001;

struct Message {
    uint8_t flags;
    std::vector<uint8_t> body;
};

std::vector<Message> messages(const uint8_t *data, size_t size) {
    std::vector<Message> out;
    while (size >= 3 && out.size() < 64) {
        size_t len = size_t{data[1]} << 8 | data[2];
        Message m{data[0], {}};
        data += 3;
        size -= 3;
        if (len > size) len = size;
        m.body.assign(data, data + len);
        if ((m.flags & 1) != 0 && len >= 4) {
            for (int i = 0; i < 4; ++i)
                m.body[i] = static_cast<uint8_t>(xid >> (24 - 8 * i));
        }
        out.push_back(m);
        data += len;
        size -= len;
    }
    return out;
}

// The results: a string, so that a cut decode leaves something to free.
bool_t xdr_result(XDR *x, void *obj) { return qx_xdr_string(x, static_cast<char **>(obj), 256); }

// Calls with the transaction id the messages use; the results are released
// whatever the status.
void call(CLIENT *cl, timeval total) {
    uint32_t id = xid;
    CLNT_CONTROL(cl, CLSET_XID, &id);
    char *text = nullptr;
    CLNT_CALL(cl, 1, rpcsupport::none, nullptr, xdr_result, &text, total);
    CLNT_FREERES(cl, xdr_result, &text);
}

int udp_peer = -1;
sockaddr_in udp_addr{};
int tcp_listener = -1;
sockaddr_in tcp_addr{};

bool peers() {
    if (udp_peer >= 0) return true;
    udp_peer = socket(AF_INET, SOCK_DGRAM, 0);
    tcp_listener = socket(AF_INET, SOCK_STREAM, 0);
    udp_addr = rpcsupport::loopback();
    tcp_addr = rpcsupport::loopback();
    socklen_t len = sizeof udp_addr;
    if (bind(udp_peer, reinterpret_cast<sockaddr *>(&udp_addr), sizeof udp_addr) != 0 ||
        getsockname(udp_peer, reinterpret_cast<sockaddr *>(&udp_addr), &len) != 0)
        return false;
    len = sizeof tcp_addr;
    return bind(tcp_listener, reinterpret_cast<sockaddr *>(&tcp_addr), sizeof tcp_addr) == 0 &&
           getsockname(tcp_listener, reinterpret_cast<sockaddr *>(&tcp_addr), &len) == 0 &&
           listen(tcp_listener, 4) == 0;
}

void over_udp(SLRPC *inst, const std::vector<Message> &ms) {
    CLIENT *cl = rpcsupport::client(inst, rpcsupport::udp, udp_addr, prog);
    if (cl == nullptr) return;
    int fd = -1;
    CLNT_CONTROL(cl, CLGET_FD, &fd);
    sockaddr_in to{};
    netbuf name{sizeof to, 0, reinterpret_cast<char *>(&to)};
    if (slt_getname(inst, fd, &name) == 0) {
        for (const Message &m : ms)
            sendto(udp_peer, m.body.data(), m.body.size(), 0, reinterpret_cast<sockaddr *>(&to),
                   sizeof to);
        // Whatever is not the reply is passed over until 1 ms is up.
        timeval retry{0, 1000};
        CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &retry);
        call(cl, {0, 1000});
    }
    CLNT_DESTROY(cl);
    char sink[2048];
    while (recv(udp_peer, sink, sizeof sink, MSG_DONTWAIT) >= 0) {
    }
}

void over_tcp(SLRPC *inst, const std::vector<Message> &ms) {
    CLIENT *cl = rpcsupport::client(inst, rpcsupport::tcp, tcp_addr, prog);
    if (cl == nullptr) return;
    int conn = accept(tcp_listener, nullptr, nullptr);
    if (conn >= 0) {
        std::vector<uint8_t> stream;
        for (const Message &m : ms) {
            uint32_t len = static_cast<uint32_t>(m.body.size()) + ((m.flags & 4) != 0 ? 16 : 0);
            uint32_t head = len | ((m.flags & 2) != 0 ? 0 : 0x80000000u);
            for (int i = 0; i < 4; ++i)
                stream.push_back(static_cast<uint8_t>(head >> (24 - 8 * i)));
            stream.insert(stream.end(), m.body.begin(), m.body.end());
        }
        rpcsupport::write_full(conn, stream.data(), stream.size());
        shutdown(conn, SHUT_WR); // the end of the stream ends the call
        call(cl, {1, 0});
        // A reset, so that no connection waits out TIME_WAIT on either side.
        linger off{1, 0};
        setsockopt(conn, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        close(conn);
    }
    CLNT_DESTROY(cl);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16384 || !peers()) return 0;
    SLRPC *inst = rpcsupport::instance();
    if (inst == nullptr) return 0;
    std::vector<Message> ms = messages(data, size);
    over_udp(inst, ms);
    over_tcp(inst, ms);
    slrpc_quit(inst);
    return 0;
}
