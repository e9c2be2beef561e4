/* rpc/rpc.h - the classic ONC RPC interface over qxsupport.
 *
 * Everything a classic RPC program or rpcgen's output includes through
 * this header: types, XDR, authentication, clients, servers, the
 * portmapper and rpcbind calls, the transport database and the C
 * library's RPC program database. See rpc/types.h for the rules. */
#ifndef QX_COMPAT_RPC_RPC_H
#define QX_COMPAT_RPC_RPC_H

#include <netinet/in.h>

#include "../netconfig.h"
#include "auth.h"
#include "clnt.h"
#include "netdb.h"
#include "pmap_clnt.h"
#include "rpcb_clnt.h"
#include "svc.h"
#include "types.h"
#include "xdr.h"

#endif
