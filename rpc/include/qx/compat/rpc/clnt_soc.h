/* rpc/clnt_soc.h - socket-level clients: part of the classic set, all declared through
 * rpc/rpc.h. */
#ifndef QX_COMPAT_RPC_CLNT_SOC_H
#define QX_COMPAT_RPC_CLNT_SOC_H

#include "rpc.h"

#endif
