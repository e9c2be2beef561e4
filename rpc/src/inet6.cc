// IPv6 socket addresses where the clients and servers compare them.
#include <cstring>

#include "inet6.h"

namespace {

// The IPv6 socket address that nb holds, if it holds a whole one.
bool inet6_of(const netbuf &nb, sockaddr_in6 *out) {
    if (nb.buf == nullptr || nb.len < int32_t(sizeof(sockaddr_in6))) return false;
    std::memcpy(out, nb.buf, sizeof *out);
    return out->sin6_family == AF_INET6;
}

} // namespace

bool qx__inet6_same_peer(const void *addr, size_t len, const netbuf &want) {
    sockaddr_in6 to, got;
    if (len < sizeof got || !inet6_of(want, &to)) return false;
    std::memcpy(&got, addr, sizeof got);
    return got.sin6_family == AF_INET6 && got.sin6_port == to.sin6_port &&
           std::memcmp(&got.sin6_addr, &to.sin6_addr, sizeof got.sin6_addr) == 0;
}

int qx__inet6_from_server(const netbuf &server, const netbuf &sender) {
    sockaddr_in6 to;
    if (!inet6_of(server, &to)) return -1;
    if (IN6_IS_ADDR_UNSPECIFIED(&to.sin6_addr) || IN6_IS_ADDR_MULTICAST(&to.sin6_addr)) return 1;
    if (sender.buf == nullptr || sender.len < 0) return 0;
    return qx__inet6_same_peer(sender.buf, size_t(sender.len), server) ? 1 : 0;
}
