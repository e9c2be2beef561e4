// Feeds each input as one datagram to a datagram server transport with the
// reply cache on, over 127.0.0.1, and serves it: the first byte picks the
// cache's view of the sender (two senders), the rest is the datagram.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "echo_service.h"

namespace {

constexpr uint32_t prog = 0x20000188;

using fuzzsvc::echo_service;

struct Server {
    SLRPC *inst = nullptr;
    int fd = -1;
    sockaddr_in addr{};
    int senders[2] = {-1, -1};
    bool ok = false;

    Server() {
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        if (inst == nullptr) return;
        fd = slt_open(inst, "@udp", 0, nullptr);
        if (fd < 0 || slt_bind(inst, fd, nullptr, nullptr) != 0) return;
        sockaddr_in bound{};
        netbuf name{sizeof bound, 0, reinterpret_cast<char *>(&bound)};
        if (slt_getname(inst, fd, &name) != 0) return;
        addr.sin_family = AF_INET;
        addr.sin_port = bound.sin_port;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        SVCXPRT *xprt = slsvc_dg_create(inst, fd, 0, 0);
        if (xprt == nullptr || !svc_dg_enablecache(xprt, 4)) return;
        if (!qx_svc_reg(xprt, prog, 1, echo_service, nullptr)) return;
        for (int &s : senders) {
            s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return;
        }
        ok = true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Server server;
    if (!server.ok || size < 1) return 0;
    size_t n = size - 1 > 65507 ? 65507 : size - 1;
    int from = server.senders[data[0] & 1];
    if (sendto(from, data + 1, n, 0, reinterpret_cast<const sockaddr *>(&server.addr),
               sizeof server.addr) < 0)
        return 0;
    slsvc_getreq_common(server.inst, server.fd);
    // Drain whatever came back, so that replies do not pile up.
    unsigned char buf[2048];
    while (recv(from, buf, sizeof buf, 0) > 0) {
    }
    return 0;
}
