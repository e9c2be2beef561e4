/* rpc/pmap_clnt.h - classic portmapper calls over qxsupport.
 *
 * Registrations go to the portmapper of this host; protocols are
 * IPPROTO_TCP and IPPROTO_UDP, ports in host order. The records and
 * constants are the library's (qx/qxrpc.h). */
#ifndef QX_COMPAT_RPC_PMAP_CLNT_H
#define QX_COMPAT_RPC_PMAP_CLNT_H

#include "clnt.h"

/* Turns the classic pmap calls into calls on the library's slpmap functions, with the instance
   from qx_compat_inst() as first argument. The macros send a program's calls to inline wrappers,
   which narrow program, version and procedure numbers to 32 bits and hand back the library's
   results. The two filters are only renamed, so their names still work as function pointers. */
#define xdr_pmap qx_xdr_pmap
#define xdr_pmaplist qx_xdr_pmaplist
/* xdr_pmaplist_ptr, xdr_rmtcallargs and xdr_rmtcallres keep their names. */

#define pmap_set qx_compat_pmap_set
#define pmap_unset qx_compat_pmap_unset
#define pmap_getport qx_compat_pmap_getport
#define pmap_getmaps qx_compat_pmap_getmaps
#define pmap_rmtcall qx_compat_pmap_rmtcall

#ifdef __cplusplus
extern "C" {
#endif

static inline bool_t qx_compat_pmap_set(u_long prog, u_long vers, int protocol, u_short port) {
    return slpmap_set(qx_compat_inst(), (uint32_t)prog, (uint32_t)vers, protocol, port);
}

static inline bool_t qx_compat_pmap_unset(u_long prog, u_long vers) {
    return slpmap_unset(qx_compat_inst(), (uint32_t)prog, (uint32_t)vers);
}

/* Returns 0 when no port is found. The port comes back only as the result, in host order; the
   library leaves address's own port 0, so store it there with htons before connecting. */
static inline u_short qx_compat_pmap_getport(struct sockaddr_in *address, u_long prog, u_long vers,
                                             u_int protocol) {
    return slpmap_getport(qx_compat_inst(), address, (uint32_t)prog, (uint32_t)vers, protocol);
}

/* The caller releases the list with xdr_free and xdr_pmaplist_ptr. */
static inline struct pmaplist *qx_compat_pmap_getmaps(struct sockaddr_in *address) {
    return slpmap_getmaps(qx_compat_inst(), address);
}

static inline enum clnt_stat qx_compat_pmap_rmtcall(struct sockaddr_in *addr, u_long prog,
                                                    u_long vers, u_long proc, xdrproc_t xdrargs,
                                                    caddr_t argsp, xdrproc_t xdrres, caddr_t resp,
                                                    struct timeval tout, u_long *port_ptr) {
    /* u_long may be wider than the 32 bits the library writes, so the port lands here first. */
    uint32_t port = 0;
    enum clnt_stat stat = slpmap_rmtcall(qx_compat_inst(), addr, (uint32_t)prog, (uint32_t)vers,
                                         (uint32_t)proc, xdrargs, argsp, xdrres, resp, tout, &port);
    if (port_ptr != NULL) *port_ptr = port;
    return stat;
}

#ifdef __cplusplus
}
#endif

#endif
