// Universal addresses of IPv4 transports: "h1.h2.h3.h4.p1.p2", the four
// address bytes and the two port bytes in network order, in decimal.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

#include "netselect_internal.h"
#include "qx_alloc.h"

namespace {

constexpr int uaddr_parts = 6;
constexpr size_t uaddr_max = sizeof "255.255.255.255.255.255"; // 23 characters and NUL

// Reads six numbers separated by single dots, the last ending the text; each
// keeps its low eight bits. False for anything else.
bool parse(const char *text, unsigned char (&part)[uaddr_parts]) {
    const char *p = text;
    for (int i = 0; i < uaddr_parts; ++i) {
        if (*p < '0' || *p > '9') return false;
        unsigned value = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            value = (value * 10 + unsigned(*p - '0')) & 0xFF;
        part[i] = static_cast<unsigned char>(value);
        if (i < uaddr_parts - 1) {
            if (*p != '.') return false;
            ++p;
        }
    }
    return *p == '\0';
}

} // namespace

extern "C" {

QX_API char *sltaddr2uaddr(SLRPC *, struct netconfig *, const struct netbuf *addr) {
    if (addr == nullptr || addr->buf == nullptr || addr->maxlen < int32_t(sizeof(sockaddr_in)))
        return nullptr;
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
    unsigned char part[uaddr_parts];
    if (uaddr == nullptr || !parse(uaddr, part)) return nullptr;
    auto *block = static_cast<qx__taddr_block *>(qx__malloc(sizeof(qx__taddr_block)));
    if (block == nullptr) return nullptr;
    in_addr_t addr;
    std::memcpy(&addr, part, 4);
    qx__fill_taddr(&block->nb, &block->sin, addr, uint16_t(part[4] << 8 | part[5]));
    return &block->nb;
}

} // extern "C"
