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

int qx__inet6_from_server(const netbuf &server, const netbuf &sender) {
    sockaddr_in6 to;
    if (!inet6_of(server, &to)) return -1;
    if (IN6_IS_ADDR_UNSPECIFIED(&to.sin6_addr) || IN6_IS_ADDR_MULTICAST(&to.sin6_addr)) return 1;
    sockaddr_in6 from;
    if (!inet6_of(sender, &from)) return 0;
    return from.sin6_port == to.sin6_port &&
                   std::memcmp(&from.sin6_addr, &to.sin6_addr, sizeof to.sin6_addr) == 0
               ? 1
               : 0;
}
