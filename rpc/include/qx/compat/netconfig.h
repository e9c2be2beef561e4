/* netconfig.h - classic transport database calls over qxsupport.
 *
 * Entries are the library's constant built-in transports (qx/qxrpc.h);
 * they carry no name-to-address libraries (nc_nlookups, nc_lookups). The
 * handles of the passes are the library's cursors, handed out as void *. */
#ifndef QX_COMPAT_NETCONFIG_H
#define QX_COMPAT_NETCONFIG_H

#include "rpc/types.h"

#define getnetconfigent(netid) slgetnetconfigent(qx_compat_inst(), (netid))
#define freenetconfigent(nconf) slfreenetconfigent(qx_compat_inst(), (nconf))
#define setnetconfig() ((void *)slsetnetconfig(qx_compat_inst()))
#define getnetconfig(handle) slgetnetconfig(qx_compat_inst(), (netconfig_cursor *)(handle))
#define endnetconfig(handle) slendnetconfig(qx_compat_inst(), (netconfig_cursor *)(handle))
#define setnetpath() ((void *)slsetnetpath(qx_compat_inst()))
#define getnetpath(handle) slgetnetpath(qx_compat_inst(), (netpath_handle *)(handle))
#define endnetpath(handle) slendnetpath(qx_compat_inst(), (netpath_handle *)(handle))

#endif
