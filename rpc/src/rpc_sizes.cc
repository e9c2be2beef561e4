// Size rules of transport creation: transfer size, address buffer size and
// the descriptor-table size.
#include "qx/qxrpc.h"

namespace {

constexpr unsigned default_transfer = 8192;
constexpr unsigned default_address = 1024;

} // namespace

extern "C" {

QX_API unsigned int __rpc_get_t_size(int size, long limit) {
    if (limit == T_INVALID) return 0; // the transport cannot transfer data
    bool unlimited = limit == T_INFINITE || limit == 0;
    if (size == 0) return unlimited ? default_transfer : static_cast<unsigned>(limit);
    if (unlimited) return static_cast<unsigned>(size);
    return static_cast<unsigned>(size < limit ? size : limit);
}

QX_API unsigned int __rpc_get_a_size(long size) {
    if (size >= 0) return static_cast<unsigned>(size);
    if (size == T_INFINITE) return default_address;
    return 0;
}

QX_API int __rpc_dtbsize(void) { return rpc_fd_setsize; }

} // extern "C"
