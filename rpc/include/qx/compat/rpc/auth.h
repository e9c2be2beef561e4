/* rpc/auth.h - classic authentication names over qxsupport.
 *
 * The runtime offers null authentication only: AUTH_NONE credentials on
 * calls, and the null verifier on replies. The handle record, its
 * operations and the status codes are the library's (qx/qxrpc.h). */
#ifndef QX_COMPAT_RPC_AUTH_H
#define QX_COMPAT_RPC_AUTH_H

#include "xdr.h"

/* Flavors of RFC 5531 and their classic names; only AUTH_NONE is made. */
#define AUTH_NULL AUTH_NONE
#define AUTH_SYS 1
#define AUTH_UNIX AUTH_SYS
#define AUTH_SHORT 2
#define AUTH_DH 3
#define AUTH_DES AUTH_DH
#define RPCSEC_GSS 6

#define AUTH_NEXTVERF(auth) ((*(auth)->ah_ops->ah_nextverf)(auth))
#define auth_nextverf(auth) AUTH_NEXTVERF(auth)
#define AUTH_MARSHALL(auth, xdrs) ((*(auth)->ah_ops->ah_marshal)((auth), (xdrs)))
#define auth_marshall(auth, xdrs) AUTH_MARSHALL(auth, xdrs)
#define AUTH_VALIDATE(auth, verf) ((*(auth)->ah_ops->ah_validate)((auth), (verf)))
#define auth_validate(auth, verf) AUTH_VALIDATE(auth, verf)
#define AUTH_REFRESH(auth, arg) ((*(auth)->ah_ops->ah_refresh)((auth), (arg)))
#define auth_refresh(auth, arg) AUTH_REFRESH(auth, arg)
#define AUTH_DESTROY(auth) ((*(auth)->ah_ops->ah_destroy)(auth))
#define auth_destroy(auth) AUTH_DESTROY(auth)

/* The shared null credential and verifier. */
#define _null_auth (*_null_auth_func())

#define authnone_create() slauthnone_create(qx_compat_inst())

#endif
