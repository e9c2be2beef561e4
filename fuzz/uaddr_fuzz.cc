// Universal addresses (as rpcbind sends them) and NETPATH lists: parsed from
// arbitrary text; what parses must convert back to the same address. The
// first bytes, taken as an IPv4 or IPv6 transport address, must give a text
// that parses back to the same family, address and port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netselect_internal.h"
#include "qx/qxrpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size); // stops at a NUL
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    if (inst == nullptr) return 0;
    if (netbuf *nb = sluaddr2taddr(inst, nullptr, text.c_str())) {
        char *back = sltaddr2uaddr(inst, nullptr, nb);
        netbuf *again = back != nullptr ? sluaddr2taddr(inst, nullptr, back) : nullptr;
        if (again == nullptr || again->len != nb->len ||
            std::memcmp(again->buf, nb->buf, static_cast<size_t>(nb->len)) != 0)
            std::abort(); // a parsed address must survive the round trip
        slnetdir_free(inst, again);
        free(back);
        slnetdir_free(inst, nb);
    }
    if (size >= sizeof(sockaddr_in)) {
        char raw[sizeof(sockaddr_in6)] = {};
        std::memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
        netbuf addr{static_cast<int32_t>(size < sizeof raw ? size : sizeof raw), 0, raw};
        addr.len = addr.maxlen;
        if (char *out = sltaddr2uaddr(inst, nullptr, &addr)) {
            netbuf *nb = sluaddr2taddr(inst, nullptr, out);
            sa_family_t family;
            std::memcpy(&family, raw, sizeof family);
            // Family, port and address: bytes 0 to 7 of an IPv4 address,
            // 0 to 3 and 8 to 23 of an IPv6 one.
            bool same = nb != nullptr;
            if (same && family == AF_INET6)
                same = nb->len == sizeof(sockaddr_in6) && std::memcmp(nb->buf, raw, 4) == 0 &&
                       std::memcmp(nb->buf + 8, raw + 8, 16) == 0;
            else if (same)
                same = nb->len == sizeof(sockaddr_in) && std::memcmp(nb->buf + 2, raw + 2, 6) == 0;
            if (!same) std::abort();
            slnetdir_free(inst, nb);
            free(out);
        }
    }
    std::string list = text;
    for (char *pos = list.data(); qx__netpath_token(&pos) != nullptr;) {
    }
    slrpc_quit(inst);
    return 0;
}
