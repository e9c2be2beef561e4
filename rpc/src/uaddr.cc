// Universal addresses. IPv4 transports: "h1.h2.h3.h4.p1.p2", the four
// address bytes and the two port bytes in network order, in decimal. IPv6
// transports: the address in its usual text form (colons, "::" for the
// longest run of zero groups) followed by ".p1.p2". The text of an IPv6
// address always holds a colon, an IPv4 one never does.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

#include "netselect_internal.h"
#include "qx_alloc.h"

namespace {

constexpr int uaddr_parts = 6;
constexpr size_t uaddr_max = sizeof "255.255.255.255.255.255"; // 23 characters and NUL
constexpr size_t uaddr6_max = INET6_ADDRSTRLEN + sizeof ".255.255" - 1;

// Reads one number at p: it must begin with a decimal digit and runs over
// all the digits that follow; it keeps its low eight bits. False when p
// holds no digit.
bool number(const char *&p, unsigned char &part) {
    if (*p < '0' || *p > '9') return false;
    unsigned value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = (value * 10 + unsigned(*p - '0')) & 0xFF;
    part = static_cast<unsigned char>(value);
    return true;
}

// Reads count numbers separated by single dots, the last ending the text.
bool numbers(const char *p, unsigned char *part, int count) {
    for (int i = 0; i < count; ++i) {
        if (!number(p, part[i])) return false;
        if (i < count - 1) {
            if (*p != '.') return false;
            ++p;
        }
    }
    return *p == '\0';
}

netbuf *taddr(const unsigned char (&part)[uaddr_parts]) {
    auto *block = static_cast<qx__taddr_block *>(qx__malloc(sizeof(qx__taddr_block)));
    if (block == nullptr) return nullptr;
    in_addr_t addr;
    std::memcpy(&addr, part, 4);
    qx__fill_taddr(&block->nb, &block->sin, addr, uint16_t(part[4] << 8 | part[5]));
    return &block->nb;
}

// "address.p1.p2": the address is all before the second dot from the end.
netbuf *taddr6(const char *uaddr) {
    const char *last = std::strrchr(uaddr, '.');
    if (last == nullptr || last == uaddr) return nullptr;
    const char *port_at = last - 1;
    while (port_at > uaddr && *port_at != '.')
        --port_at;
    if (*port_at != '.') return nullptr;
    unsigned char port[2];
    if (!numbers(port_at + 1, port, 2)) return nullptr;
    char text[INET6_ADDRSTRLEN];
    size_t n = static_cast<size_t>(port_at - uaddr);
    if (n >= sizeof text) return nullptr;
    std::memcpy(text, uaddr, n);
    text[n] = '\0';
    in6_addr addr;
    if (inet_pton(AF_INET6, text, &addr) != 1) return nullptr;
    auto *block = static_cast<qx__taddr6_block *>(qx__malloc(sizeof(qx__taddr6_block)));
    if (block == nullptr) return nullptr;
    qx__fill_taddr6(&block->nb, &block->sin6, addr, uint16_t(port[0] << 8 | port[1]));
    return &block->nb;
}

char *uaddr6(const netbuf *addr) {
    if (addr->maxlen < int32_t(sizeof(sockaddr_in6))) return nullptr;
    sockaddr_in6 sin6;
    std::memcpy(&sin6, addr->buf, sizeof sin6);
    char text[INET6_ADDRSTRLEN];
    if (inet_ntop(AF_INET6, &sin6.sin6_addr, text, sizeof text) == nullptr) return nullptr;
    const auto *port = reinterpret_cast<const unsigned char *>(&sin6.sin6_port);
    auto *out = static_cast<char *>(qx__malloc(uaddr6_max));
    if (out == nullptr) return nullptr;
    std::snprintf(out, uaddr6_max, "%s.%u.%u", text, port[0], port[1]);
    return out;
}

} // namespace

extern "C" {

QX_API char *sltaddr2uaddr(SLRPC *, struct netconfig *, const struct netbuf *addr) {
    if (addr == nullptr || addr->buf == nullptr || addr->maxlen < int32_t(sizeof(sockaddr_in)))
        return nullptr;
    sa_family_t family;
    std::memcpy(&family, addr->buf, sizeof family);
    if (family == AF_INET6) return uaddr6(addr);
    sockaddr_in sin;
    std::memcpy(&sin, addr->buf, sizeof sin);
    const auto *a = reinterpret_cast<const unsigned char *>(&sin.sin_addr.s_addr);
    const auto *port = reinterpret_cast<const unsigned char *>(&sin.sin_port);
    auto *text = static_cast<char *>(qx__malloc(uaddr_max));
    if (text == nullptr) return nullptr;
    std::snprintf(text, uaddr_max, "%u.%u.%u.%u.%u.%u", a[0], a[1], a[2], a[3], port[0], port[1]);
    return text;
}

QX_API struct netbuf *sluaddr2taddr(SLRPC *, struct netconfig *, const char *uaddr) {
    if (uaddr == nullptr) return nullptr;
    if (std::strchr(uaddr, ':') != nullptr) return taddr6(uaddr);
    unsigned char part[uaddr_parts];
    if (!numbers(uaddr, part, uaddr_parts)) return nullptr;
    return taddr(part);
}

} // extern "C"
