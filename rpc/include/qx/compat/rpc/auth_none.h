/* rpc/auth_none.h - null authentication: part of the classic set, all declared through
 * rpc/rpc.h. */
#ifndef QX_COMPAT_RPC_AUTH_NONE_H
#define QX_COMPAT_RPC_AUTH_NONE_H

#include "rpc.h"

#endif
