// Feeds each input as one datagram to a datagram server transport with the
// reply cache on, over 127.0.0.1, and serves it: the first byte picks the
// cache's view of the sender (two senders), the rest is the datagram.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "rpc_support.h"

namespace {

constexpr uint32_t prog = 0x20000188;

struct Server {
    SLRPC *inst = rpcsupport::instance();
    rpcsupport::Server udp;
    int senders[2] = {-1, -1};
    bool ok = false;

    Server() {
        if (inst == nullptr) return;
        udp = rpcsupport::serve(inst, rpcsupport::udp);
        if (udp.xprt == nullptr || !svc_dg_enablecache(udp.xprt, 4)) return;
        if (!qx_svc_reg(udp.xprt, prog, 1, rpcsupport::echo_service, nullptr)) return;
        for (int &s : senders) {
            s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_in a = rpcsupport::loopback();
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
    if (sendto(from, data + 1, n, 0, reinterpret_cast<const sockaddr *>(&server.udp.addr),
               sizeof server.udp.addr) < 0)
        return 0;
    slsvc_getreq_common(server.inst, server.udp.fd);
    // Drain whatever came back, so that replies do not pile up.
    unsigned char buf[2048];
    while (recv(from, buf, sizeof buf, 0) > 0) {
    }
    return 0;
}
