// Transport-type selection: a name picks an inner pass (over NETPATH or over
// the database) and a test that each offered entry must pass.
#include <cstring>

#include "netselect_internal.h"
#include "qx_alloc.h"

namespace {

struct nettype_name {
    const char *name;
    int32_t code;
};

const nettype_name names[] = {
    {"netpath", _RPC_NETPATH},
    {"visible", _RPC_VISIBLE},
    {"circuit_v", _RPC_CIRCUIT_V},
    {"datagram_v", _RPC_DATAGRAM_V},
    {"circuit_n", _RPC_CIRCUIT_N},
    {"datagram_n", _RPC_DATAGRAM_N},
    {"tcp", _RPC_TCP},
    {"udp", _RPC_UDP},
    {"tcp6", _RPC_TCP6},
    {"udp6", _RPC_UDP6},
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    return *a == *b;
}

int32_t code_of(const char *nettype) {
    if (nettype == nullptr || *nettype == '\0') return _RPC_NETPATH;
    for (const auto &n : names)
        if (same_name(nettype, n.name)) return n.code;
    return _RPC_NONE;
}

bool uses_netpath(int32_t code) {
    return code == _RPC_NETPATH || code == _RPC_CIRCUIT_N || code == _RPC_DATAGRAM_N;
}

bool circuit(const netconfig *nc) {
    return nc->nc_semantics == NC_TPI_COTS || nc->nc_semantics == NC_TPI_COTS_ORD;
}
bool datagram(const netconfig *nc) { return nc->nc_semantics == NC_TPI_CLTS; }
bool visible(const netconfig *nc) { return (nc->nc_flag & NC_VISIBLE) != 0; }
bool inet(const netconfig *nc, const char *family, const char *proto) {
    return std::strcmp(nc->nc_protofmly, family) == 0 && std::strcmp(nc->nc_proto, proto) == 0;
}

bool accepts(int32_t code, const netconfig *nc) {
    switch (code) {
    case _RPC_NETPATH: return true;
    case _RPC_VISIBLE: return visible(nc);
    case _RPC_CIRCUIT_V: return visible(nc) && circuit(nc);
    case _RPC_DATAGRAM_V: return visible(nc) && datagram(nc);
    case _RPC_CIRCUIT_N: return circuit(nc);
    case _RPC_DATAGRAM_N: return datagram(nc);
    case _RPC_TCP: return circuit(nc) && inet(nc, slNC_INET(), slNC_TCP());
    case _RPC_UDP: return datagram(nc) && inet(nc, slNC_INET(), slNC_UDP());
    case _RPC_TCP6: return circuit(nc) && inet(nc, slNC_INET6(), slNC_TCP());
    case _RPC_UDP6: return datagram(nc) && inet(nc, slNC_INET6(), slNC_UDP());
    default: return false;
    }
}

} // namespace

bool qx__nettype_known(const char *nettype) { return code_of(nettype) != _RPC_NONE; }

extern "C" {

QX_API nettype_handle *__rpc_setconf(SLRPC *inst, const char *nettype) {
    int32_t code = code_of(nettype);
    if (code == _RPC_NONE) return nullptr;
    auto *h = static_cast<nettype_handle *>(qx__malloc(sizeof(nettype_handle)));
    if (h == nullptr) return nullptr;
    h->code = code;
    h->netpath = uses_netpath(code);
    h->inner = h->netpath ? static_cast<void *>(slsetnetpath(inst))
                          : static_cast<void *>(slsetnetconfig(inst));
    if (h->inner == nullptr) {
        qx__free(h);
        return nullptr;
    }
    return h;
}

QX_API struct netconfig *__rpc_getconf(SLRPC *inst, nettype_handle *h) {
    if (h == nullptr) return nullptr;
    for (;;) {
        netconfig *nc = h->netpath
                            ? slgetnetpath(inst, static_cast<netpath_handle *>(h->inner))
                            : slgetnetconfig(inst, static_cast<netconfig_cursor *>(h->inner));
        if (nc == nullptr) return nullptr;
        if (!circuit(nc) && !datagram(nc)) continue;
        if (accepts(h->code, nc)) return nc;
    }
}

QX_API void __rpc_endconf(SLRPC *inst, nettype_handle *h) {
    if (h == nullptr) return;
    if (h->netpath)
        slendnetpath(inst, static_cast<netpath_handle *>(h->inner));
    else
        slendnetconfig(inst, static_cast<netconfig_cursor *>(h->inner));
    qx__free(h);
}

} // extern "C"
