// Internal records of transport selection: the handles behind the opaque
// types of qxrpc.h, the texts of the built-in database, and the one-block
// layouts of translated addresses. Nothing here is exported.
#pragma once

#include <netinet/in.h>

#include "qx/qxrpc.h"

// One pass over the database: the index of the next entry (0 to 5).
struct netconfig_cursor {
    int32_t index;
};

// A netpath_handle is valid while its marker holds this value.
constexpr uint32_t qx__netpath_valid = 0xF00D;

struct netpath_handle {
    uint32_t valid;
    netconfig_cursor *cursor; // used when NETPATH was not set
    char *pos;                // next token in the private copy, or null
    char *start;              // the private copy of NETPATH, or null
};

// Transport-type codes.
enum {
    _RPC_NONE = 0,
    _RPC_NETPATH = 1,
    _RPC_VISIBLE = 2,
    _RPC_CIRCUIT_V = 3,
    _RPC_DATAGRAM_V = 4,
    _RPC_CIRCUIT_N = 5,
    _RPC_DATAGRAM_N = 6,
    _RPC_TCP = 7,
    _RPC_UDP = 8,
    _RPC_TCP6 = 9,
    _RPC_UDP6 = 10,
};

struct nettype_handle {
    void *inner;  // netpath_handle or netconfig_cursor
    bool netpath; // inner is a netpath_handle
    int32_t code; // transport-type code
};

// The texts of the database; every comparison of the runtime uses these.
const char *slNETPATH();
const char *slNC_INET();
const char *slNC_INET6();
const char *slNC_TCP();
const char *slNC_UDP();
const char *slNC_LOOPBACK();
const char *slNC_DEV_UDP();
const char *slNC_DEV_TCP();
const char *slNC_DEV_UDP6();
const char *slNC_DEV_TCP6();

// True for an entry of the protocol family "inet6" (IPv6 socket addresses).
bool qx__nc_inet6(const netconfig *nc);

// Whether __rpc_setconf knows the transport-type name (null or empty is
// "netpath"): for a known name it fails only when memory is short.
bool qx__nettype_known(const char *nettype);

// Splits the next token off the text at *pos (NETPATH syntax: colons
// separate, a backslash escapes); advances *pos, null after the last token.
char *qx__netpath_token(char **pos);

// The one-block results of name-to-address translation.
struct qx__taddr_block {
    netbuf nb;
    sockaddr_in sin;
};
struct qx__addrlist_block {
    nd_addrlist list;
    netbuf nb;
    sockaddr_in sin;
};
struct qx__taddr6_block {
    netbuf nb;
    sockaddr_in6 sin6;
};
struct qx__addrlist6_block {
    nd_addrlist list;
    netbuf nb;
    sockaddr_in6 sin6;
};

// Fills nb and sin as one IPv4 transport address: address and port in
// network byte order.
void qx__fill_taddr(netbuf *nb, sockaddr_in *sin, in_addr_t addr, uint16_t port);
// The same for an IPv6 transport address (16 address bytes in network order).
void qx__fill_taddr6(netbuf *nb, sockaddr_in6 *sin6, const in6_addr &addr, uint16_t port);
