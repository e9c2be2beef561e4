/* rpc/pmap_prot.h - the portmapper protocol: its records and constants
 * are the library's (qx/qxrpc.h), its filters in rpc/pmap_clnt.h. */
#ifndef QX_COMPAT_RPC_PMAP_PROT_H
#define QX_COMPAT_RPC_PMAP_PROT_H

#include "pmap_clnt.h"

#endif
