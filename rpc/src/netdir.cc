// Name to address for the one service the runtime looks up, "rpcbind": an
// entry of the family "inet6" gets an IPv6 socket address, every other entry
// (or none) an IPv4 one.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>

#include "grow_buffer.h"
#include "netselect_internal.h"
#include "qx_alloc.h"

namespace {

constexpr char rpcbind_service[] = "rpcbind";
constexpr uint16_t rpcbind_port = 111;

// Texts of the name-to-address codes; any code not listed is "Unknown error".
struct nd_text {
    int32_t code;
    const char *text;
};
const nd_text nd_texts[] = {
    {ND_NOHOST, "No such hostname"},
    {ND_NOSERV, "No such service"},
    {ND_NOCTRL, "Unknown option"},
};
constexpr char nd_unknown[] = "Unknown error";

// The look-up answer is written into a buffer of the caller's, so threads
// resolving at once never share it. A buffer too small is grown (bounded).
constexpr size_t first_buffer = 1024;
constexpr size_t largest_buffer = 1 << 20;

enum class lookup { found, not_found, no_memory };

lookup resolve(const char *host, in_addr_t *addr) {
    lookup outcome = lookup::not_found;
    bool grown = qx__with_growing_buffer<first_buffer>(largest_buffer, [&](char *buf, size_t size) {
        hostent entry;
        hostent *answer = nullptr;
        int herr = 0;
        int rc = gethostbyname_r(host, &entry, buf, size, &answer, &herr);
        if (rc == ERANGE) return qx__attempt::too_small;
        if (rc == 0 && answer != nullptr && answer->h_addrtype == AF_INET &&
            answer->h_length == 4 && answer->h_addr_list[0] != nullptr) {
            std::memcpy(addr, answer->h_addr_list[0], 4);
            outcome = lookup::found;
        }
        return qx__attempt::done;
    });
    return grown ? outcome : lookup::no_memory;
}

// IPv6 names: numeric addresses and what the host files (or the resolver)
// answer for AF_INET6 alone; no IPv4 address is mapped into IPv6.
lookup resolve6(const char *host, in6_addr *addr) {
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    addrinfo *answer = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &answer);
    if (rc == EAI_MEMORY) return lookup::no_memory;
    if (rc != 0 || answer == nullptr) return lookup::not_found;
    lookup outcome = lookup::not_found;
    if (answer->ai_family == AF_INET6 && answer->ai_addrlen >= sizeof(sockaddr_in6)) {
        *addr = reinterpret_cast<const sockaddr_in6 *>(answer->ai_addr)->sin6_addr;
        outcome = lookup::found;
    }
    freeaddrinfo(answer);
    return outcome;
}

int finish(SLRPC *inst, int code) {
    if (inst != nullptr) inst->nderror = code;
    return code;
}

int getbyname6(SLRPC *inst, const char *host, nd_addrlist **result) {
    // IPv6 has no broadcast address.
    if (std::strcmp(host, HOST_BROADCAST) == 0) return finish(inst, ND_NOHOST);
    in6_addr addr;
    switch (resolve6(host, &addr)) {
    case lookup::found: break;
    case lookup::no_memory: return finish(inst, ND_SYSTEM);
    case lookup::not_found: return finish(inst, ND_NOHOST);
    }
    auto *block = static_cast<qx__addrlist6_block *>(qx__malloc(sizeof(qx__addrlist6_block)));
    if (block == nullptr) return finish(inst, ND_SYSTEM);
    qx__fill_taddr6(&block->nb, &block->sin6, addr, rpcbind_port);
    block->list.n_cnt = 1;
    block->list.n_addrs = &block->nb;
    *result = &block->list;
    return finish(inst, ND_OK);
}

} // namespace

void qx__fill_taddr(netbuf *nb, sockaddr_in *sin, in_addr_t addr, uint16_t port) {
    std::memset(sin, 0, sizeof *sin);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    sin->sin_addr.s_addr = addr;
    nb->maxlen = sizeof *sin;
    nb->len = sizeof *sin;
    nb->buf = reinterpret_cast<char *>(sin);
}

void qx__fill_taddr6(netbuf *nb, sockaddr_in6 *sin6, const in6_addr &addr, uint16_t port) {
    std::memset(sin6, 0, sizeof *sin6);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    sin6->sin6_addr = addr;
    nb->maxlen = sizeof *sin6;
    nb->len = sizeof *sin6;
    nb->buf = reinterpret_cast<char *>(sin6);
}

extern "C" {

QX_API int slnetdir_getbyname(SLRPC *inst, struct netconfig *nc, struct nd_hostserv *hs,
                              struct nd_addrlist **result) {
    if (hs == nullptr || hs->h_serv == nullptr || std::strcmp(hs->h_serv, rpcbind_service) != 0)
        return finish(inst, ND_NOSERV);
    if (hs->h_host == nullptr) return finish(inst, ND_NOHOST);
    if (result == nullptr) return finish(inst, ND_SYSTEM);
    if (qx__nc_inet6(nc)) return getbyname6(inst, hs->h_host, result);

    in_addr_t addr = 0;
    if (std::strcmp(hs->h_host, HOST_BROADCAST) == 0) {
        addr = htonl(INADDR_BROADCAST);
    } else {
        switch (resolve(hs->h_host, &addr)) {
        case lookup::found: break;
        case lookup::no_memory: return finish(inst, ND_SYSTEM);
        case lookup::not_found:
            // A numeric name the look-up refused: dotted-decimal conversion.
            // Text that is no address at all is no host either (rather than
            // the broadcast address that the conversion reports for it).
            if (hs->h_host[0] < '0' || hs->h_host[0] > '9') return finish(inst, ND_NOHOST);
            addr = inet_addr(hs->h_host);
            if (addr == INADDR_NONE) return finish(inst, ND_NOHOST);
            break;
        }
    }

    auto *block = static_cast<qx__addrlist_block *>(qx__malloc(sizeof(qx__addrlist_block)));
    if (block == nullptr) return finish(inst, ND_SYSTEM);
    qx__fill_taddr(&block->nb, &block->sin, addr, rpcbind_port);
    block->list.n_cnt = 1;
    block->list.n_addrs = &block->nb;
    *result = &block->list;
    return finish(inst, ND_OK);
}

QX_API void slnetdir_free(SLRPC *, void *result) { qx__free(result); }

QX_API const char *slnetdir_sperror(SLRPC *inst) {
    if (inst != nullptr)
        for (const auto &t : nd_texts)
            if (t.code == inst->nderror) return t.text;
    return nd_unknown;
}

QX_API int slnetdir_options(SLRPC *inst, struct netconfig *, int option, int, char *) {
    if (option == ND_SET_BROADCAST) return 0;
    return finish(inst, ND_NOCTRL);
}

} // extern "C"
