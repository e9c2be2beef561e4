// The built-in transport database: five constant entries, passes over
// them, look-up by netid, and the inet entries cached per instance.
#include <cstring>

#include "netselect_internal.h"
#include "qx_alloc.h"

namespace {

constexpr char netpath_var[] = "NETPATH";
constexpr char nc_inet[] = "inet";
constexpr char nc_inet6[] = "inet6";
constexpr char nc_tcp[] = "tcp";
constexpr char nc_udp[] = "udp";
constexpr char nc_tcp6[] = "tcp6";
constexpr char nc_udp6[] = "udp6";
constexpr char nc_loopback[] = "loopback";
constexpr char dev_tcp[] = "@tcp";
constexpr char dev_udp[] = "@udp";
constexpr char dev_tcp6[] = "@tcp6";
constexpr char dev_udp6[] = "@udp6";

char *text(const char *s) { return const_cast<char *>(s); }

// The database, in the order of iteration and selection. Read only: the
// entries are handed out as pointers and never written. The IPv6 entries
// come last and are not visible: a selection that offers visible entries
// only (or NETPATH unset) yields the three IPv4 ones as it always has.
const netconfig database[] = {
    {text(nc_tcp), NC_TPI_COTS, NC_VISIBLE, text(nc_inet), text(nc_tcp), text(dev_tcp)},
    {text(nc_udp), NC_TPI_CLTS, NC_VISIBLE, text(nc_inet), text(nc_udp), text(dev_udp)},
    {text(nc_loopback), NC_TPI_CLTS, NC_VISIBLE, text(nc_loopback), text(nc_udp), text(dev_udp)},
    {text(nc_tcp6), NC_TPI_COTS, 0, text(nc_inet6), text(nc_tcp), text(dev_tcp6)},
    {text(nc_udp6), NC_TPI_CLTS, 0, text(nc_inet6), text(nc_udp), text(dev_udp6)},
};
constexpr int32_t entries = sizeof database / sizeof database[0];

netconfig *entry(int32_t i) { return const_cast<netconfig *>(&database[i]); }

// Replaces *field with a copy of value; the old copy is released.
void keep_copy(char *&field, const char *value) {
    qx__free(field);
    field = qx__strdup(value);
}

} // namespace

const char *slNETPATH() { return netpath_var; }
const char *slNC_INET() { return nc_inet; }
const char *slNC_INET6() { return nc_inet6; }
const char *slNC_TCP() { return nc_tcp; }
const char *slNC_UDP() { return nc_udp; }
const char *slNC_LOOPBACK() { return nc_loopback; }
const char *slNC_DEV_UDP() { return dev_udp; }
const char *slNC_DEV_TCP() { return dev_tcp; }
const char *slNC_DEV_UDP6() { return dev_udp6; }
const char *slNC_DEV_TCP6() { return dev_tcp6; }

bool qx__nc_inet6(const netconfig *nc) {
    return nc != nullptr && nc->nc_protofmly != nullptr &&
           std::strcmp(nc->nc_protofmly, nc_inet6) == 0;
}

extern "C" {

QX_API netconfig_cursor *slsetnetconfig(SLRPC *) {
    auto *cursor = static_cast<netconfig_cursor *>(qx__malloc(sizeof(netconfig_cursor)));
    if (cursor != nullptr) cursor->index = 0;
    return cursor;
}

QX_API struct netconfig *slgetnetconfig(SLRPC *, netconfig_cursor *cursor) {
    if (cursor == nullptr || cursor->index < 0 || cursor->index >= entries) return nullptr;
    return entry(cursor->index++);
}

QX_API int slendnetconfig(SLRPC *, netconfig_cursor *cursor) {
    qx__free(cursor);
    return 0;
}

QX_API struct netconfig *slgetnetconfigent(SLRPC *, const char *netid) {
    if (netid == nullptr) return nullptr;
    for (int32_t i = 0; i < entries; ++i)
        if (std::strcmp(database[i].nc_netid, netid) == 0) return entry(i);
    return nullptr;
}

QX_API void slfreenetconfigent(SLRPC *, struct netconfig *) {}

QX_API int netconfig_stat(void) { return -1; }

QX_API struct netconfig *__rpcgettp(int) { return nullptr; }

QX_API struct netconfig *__rpc_getconfip(SLRPC *inst, const char *nettype) {
    if (inst == nullptr || nettype == nullptr) return nullptr;
    // A netid whose copy could not be made is looked for again by the next
    // call; a copy once made is kept.
    const bool fill_tcp = inst->netid_tcp == nullptr, fill_udp = inst->netid_udp == nullptr;
    netconfig_cursor *cursor = fill_tcp || fill_udp ? slsetnetconfig(inst) : nullptr;
    if (cursor != nullptr) {
        while (netconfig *nc = slgetnetconfig(inst, cursor)) {
            if (std::strcmp(nc->nc_protofmly, slNC_INET()) != 0) continue;
            if (fill_tcp && std::strcmp(nc->nc_proto, slNC_TCP()) == 0)
                keep_copy(inst->netid_tcp, nc->nc_netid);
            if (fill_udp && std::strcmp(nc->nc_proto, slNC_UDP()) == 0)
                keep_copy(inst->netid_udp, nc->nc_netid);
        }
        slendnetconfig(inst, cursor);
    }
    const char *netid = nullptr;
    if (std::strcmp(nettype, slNC_UDP()) == 0)
        netid = inst->netid_udp;
    else if (std::strcmp(nettype, slNC_TCP()) == 0)
        netid = inst->netid_tcp;
    if (netid == nullptr || *netid == '\0') return nullptr;
    return slgetnetconfigent(inst, netid);
}

} // extern "C"
