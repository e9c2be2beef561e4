/* rpc/svc_soc.h - socket-level servers: part of the classic set, all declared through
 * rpc/rpc.h. */
#ifndef QX_COMPAT_RPC_SVC_SOC_H
#define QX_COMPAT_RPC_SVC_SOC_H

#include "rpc.h"

#endif
