/* rpc/rpcb_clnt.h - classic rpcbind calls over qxsupport.
 *
 * Addresses are the library's netbufs holding IPv4 socket addresses; the
 * records and constants are the library's (qx/qxrpc.h). */
#ifndef QX_COMPAT_RPC_RPCB_CLNT_H
#define QX_COMPAT_RPC_RPCB_CLNT_H

#include <time.h>

#include "../netconfig.h"
#include "clnt.h"

/* Turns the classic rpcb calls into calls on the library's slrpcb functions, with the instance
   from qx_compat_inst() in front. Each wrapper is a single call whose result is returned
   unchanged; prog, vers and proc are cut to 32 bits on the way. Callers supply the address buffers
   for getaddr and rmtcall, while getmaps, taddr2uaddr and uaddr2taddr return memory the caller
   must release. */
#define rpcb_set qx_compat_rpcb_set
#define rpcb_unset qx_compat_rpcb_unset
#define rpcb_getaddr qx_compat_rpcb_getaddr
#define rpcb_getmaps qx_compat_rpcb_getmaps
#define rpcb_rmtcall qx_compat_rpcb_rmtcall
#define rpcb_gettime qx_compat_rpcb_gettime
#define rpcb_taddr2uaddr qx_compat_rpcb_taddr2uaddr
#define rpcb_uaddr2taddr qx_compat_rpcb_uaddr2taddr

#ifdef __cplusplus
extern "C" {
#endif

/* slrpcb_set takes a non-const nconf, hence the cast; database entries are shared and must not be
   written. */
static inline bool_t qx_compat_rpcb_set(u_long prog, u_long vers, const struct netconfig *nconf,
                                        const struct netbuf *address) {
    return slrpcb_set(qx_compat_inst(), (uint32_t)prog, (uint32_t)vers, (struct netconfig *)nconf,
                      address);
}

/* A null nconf removes the pair on every transport, not just one. */
static inline bool_t qx_compat_rpcb_unset(u_long prog, u_long vers, const struct netconfig *nconf) {
    return slrpcb_unset(qx_compat_inst(), (uint32_t)prog, (uint32_t)vers,
                        (struct netconfig *)nconf);
}

/* address must arrive with buf and maxlen set for a 16-byte IPv4 socket address; a missing or
   smaller buffer makes the call return 0 with RPC_FAILED. */
static inline bool_t qx_compat_rpcb_getaddr(u_long prog, u_long vers, const struct netconfig *nconf,
                                            struct netbuf *address, const char *host) {
    return slrpcb_getaddr(qx_compat_inst(), (uint32_t)prog, (uint32_t)vers,
                          (struct netconfig *)nconf, address, host);
}

static inline rpcblist *qx_compat_rpcb_getmaps(const struct netconfig *nconf, const char *host) {
    return slrpcb_getmaps(qx_compat_inst(), (struct netconfig *)nconf, host);
}

static inline enum clnt_stat qx_compat_rpcb_rmtcall(const struct netconfig *nconf, const char *host,
                                                    u_long prog, u_long vers, u_long proc,
                                                    xdrproc_t xdrargs, caddr_t argsp,
                                                    xdrproc_t xdrres, caddr_t resp,
                                                    struct timeval tout, struct netbuf *addr_ptr) {
    return slrpcb_rmtcall(qx_compat_inst(), (struct netconfig *)nconf, host, (uint32_t)prog,
                          (uint32_t)vers, (uint32_t)proc, xdrargs, argsp, xdrres, resp, tout,
                          addr_ptr);
}

static inline bool_t qx_compat_rpcb_gettime(const char *host, time_t *timep) {
    return slrpcb_gettime(qx_compat_inst(), host, timep);
}

static inline char *qx_compat_rpcb_taddr2uaddr(struct netconfig *nconf, struct netbuf *taddr) {
    return slrpcb_taddr2uaddr(qx_compat_inst(), nconf, taddr);
}

/* Release takes two steps: xdr_free with xdr_netbuf for the address buffer, then free for the
   netbuf itself. */
static inline struct netbuf *qx_compat_rpcb_uaddr2taddr(struct netconfig *nconf, char *uaddr) {
    return slrpcb_uaddr2taddr(qx_compat_inst(), nconf, uaddr);
}

#ifdef __cplusplus
}
#endif

#endif
