// Universal addresses (as rpcbind sends them) and NETPATH lists: parsed from
// arbitrary text; what parses must convert back to the same address.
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
    std::string list = text;
    for (char *pos = list.data(); qx__netpath_token(&pos) != nullptr;) {
    }
    slrpc_quit(inst);
    return 0;
}
