/* rpc/rpc_msg.h - RPC messages: part of the classic set, all declared through
 * rpc/rpc.h. */
#ifndef QX_COMPAT_RPC_RPC_MSG_H
#define QX_COMPAT_RPC_RPC_MSG_H

#include "rpc.h"

#endif
