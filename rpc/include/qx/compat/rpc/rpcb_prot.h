/* rpc/rpcb_prot.h - the rpcbind protocol: part of the classic set, all declared through
 * rpc/rpc.h. */
#ifndef QX_COMPAT_RPC_RPCB_PROT_H
#define QX_COMPAT_RPC_RPCB_PROT_H

#include "rpc.h"

#endif
