/* rpc/svc.h - classic server names over qxsupport's server side.
 *
 * The transport record, its operations, the request record and the SVC_*
 * macros are the library's (qx/qxrpc.h). Creations, registrations and the
 * run loop use the calling thread's instance: a server registers and runs
 * svc_run in one thread. Descriptors: svc_tli_create takes the runtime's
 * endpoint descriptors; svctcp_create and svcudp_create accept RPC_ANYSOCK
 * only (a socket the program opened itself cannot be taken over). */
#ifndef QX_COMPAT_RPC_SVC_H
#define QX_COMPAT_RPC_SVC_H

#include <netinet/in.h>

#include "clnt.h"

#define svc_getargs(xprt, xargs, argsp) SVC_GETARGS((xprt), (xargs), (argsp))
#define svc_freeargs(xprt, xargs, argsp) SVC_FREEARGS((xprt), (xargs), (argsp))
#define svc_destroy(xprt) SVC_DESTROY(xprt)
#define svc_stat(xprt) SVC_STAT(xprt)
#define svc_getrpccaller(xprt) (&(xprt)->xp_rtaddr)
#define svc_getcaller qx_compat_svc_getcaller

#define svc_sendreply qx_svc_sendreply
#define svcerr_noproc qx_svcerr_noproc
#define svcerr_decode qx_svcerr_decode
#define svcerr_systemerr qx_svcerr_systemerr
#define svcerr_auth qx_svcerr_auth
#define svcerr_weakauth qx_svcerr_weakauth
/* svcerr_noprog and svcerr_progvers keep their names. */

#define svc_reg qx_svc_reg
#define svc_register qx_svc_register
#define svc_unreg qx_compat_svc_unreg
#define svc_unregister qx_compat_svc_unregister
#define svc_create qx_compat_svc_create
#define svc_tp_create qx_compat_svc_tp_create
#define svc_tli_create qx_compat_svc_tli_create
#define svc_vc_create qx_compat_svc_vc_create
#define svc_dg_create qx_compat_svc_dg_create
#define svc_fd_create qx_compat_svc_fd_create
#define svctcp_create qx_compat_svctcp_create
#define svcudp_create qx_compat_svcudp_create
#define svcudp_bufcreate qx_compat_svcudp_bufcreate
#define svc_run qx_compat_svc_run
#define svc_exit qx_compat_svc_exit
#define registerrpc qx_compat_registerrpc
#define rpc_reg qx_compat_rpc_reg

#ifdef __cplusplus
extern "C" {
#endif

/* The sender of the current request as a struct sockaddr_in, copied into
 * storage of the calling thread that the next call overwrites. */
static inline struct sockaddr_in *qx_compat_svc_getcaller(SVCXPRT *xprt) {
    static __thread struct sockaddr_in caller;
    const struct netbuf *nb = &xprt->xp_rtaddr;
    memset(&caller, 0, sizeof caller);
    if (nb->buf != NULL && nb->len > 0)
        memcpy(&caller, nb->buf, (size_t)nb->len < sizeof caller ? (size_t)nb->len : sizeof caller);
    return &caller;
}

static inline void qx_compat_svc_unreg(u_long prog, u_long vers) {
    slsvc_unreg(qx_compat_inst(), (uint32_t)prog, (uint32_t)vers);
}

static inline void qx_compat_svc_unregister(u_long prog, u_long vers) {
    slsvc_unregister(qx_compat_inst(), (uint32_t)prog, (uint32_t)vers);
}

static inline int qx_compat_svc_create(svc_dispatch_fn dispatch, u_long prog, u_long vers,
                                       const char *nettype) {
    return slsvc_create(qx_compat_inst(), dispatch, (uint32_t)prog, (uint32_t)vers, nettype);
}

static inline SVCXPRT *qx_compat_svc_tp_create(svc_dispatch_fn dispatch, u_long prog, u_long vers,
                                               const struct netconfig *nconf) {
    return slsvc_tp_create(qx_compat_inst(), dispatch, (uint32_t)prog, (uint32_t)vers, nconf);
}

static inline SVCXPRT *qx_compat_svc_tli_create(int fd, const struct netconfig *nconf,
                                                const struct t_bind *bindaddr, u_int sendsz,
                                                u_int recvsz) {
    return slsvc_tli_create(qx_compat_inst(), fd, nconf, bindaddr, sendsz, recvsz);
}

static inline SVCXPRT *qx_compat_svc_vc_create(int fd, u_int sendsz, u_int recvsz) {
    return slsvc_vc_create(qx_compat_inst(), fd, sendsz, recvsz);
}

static inline SVCXPRT *qx_compat_svc_dg_create(int fd, u_int sendsz, u_int recvsz) {
    return slsvc_dg_create(qx_compat_inst(), fd, sendsz, recvsz);
}

static inline SVCXPRT *qx_compat_svc_fd_create(int fd, u_int sendsz, u_int recvsz) {
    return slsvc_fd_create(qx_compat_inst(), fd, sendsz, recvsz);
}

static inline SVCXPRT *qx_compat_svctcp_create(int sock, u_int sendsz, u_int recvsz) {
    if (sock != RPC_ANYSOCK) return NULL;
    return slsvctcp_create(qx_compat_inst(), RPC_ANYFD, sendsz, recvsz);
}

static inline SVCXPRT *qx_compat_svcudp_bufcreate(int sock, u_int sendsz, u_int recvsz) {
    if (sock != RPC_ANYSOCK) return NULL;
    return slsvcudp_bufcreate(qx_compat_inst(), RPC_ANYFD, sendsz, recvsz);
}

static inline SVCXPRT *qx_compat_svcudp_create(int sock) {
    if (sock != RPC_ANYSOCK) return NULL;
    return slsvcudp_create(qx_compat_inst(), RPC_ANYFD);
}

static inline void qx_compat_svc_run(void) { slsvc_run(qx_compat_inst()); }

static inline void qx_compat_svc_exit(void) { slsvc_exit(qx_compat_inst()); }

/* Procedures of registerrpc and rpc_reg in the classic form: the decoded
 * arguments in, the result out. They are kept per thread (and per source
 * file) and served by one service routine of this file. */
typedef char *(*qx_compat_proc_fn)(char *args);

struct qx_compat_proc {
    uint32_t prog, vers, proc;
    qx_compat_proc_fn fn;
    xdrproc_t inproc, outproc;
};

struct qx_compat_procs {
    struct qx_compat_proc *list;
    size_t count;
};

static inline struct qx_compat_procs *qx_compat_registered(void) {
    static __thread struct qx_compat_procs procs;
    return &procs;
}

static inline void qx_compat_universal(struct svc_req *req, SVCXPRT *xprt) {
    const struct qx_compat_procs *procs = qx_compat_registered();
    const struct qx_compat_proc *p = NULL;
    char *args, *result;
    size_t i;
    if (req->rq_proc == NULLPROC) {
        (void)qx_svc_sendreply(xprt, (xdrproc_t)qx_xdr_void, NULL);
        return;
    }
    for (i = 0; i < procs->count && p == NULL; i++) {
        const struct qx_compat_proc *q = &procs->list[i];
        if (q->prog == req->rq_prog && q->vers == req->rq_vers && q->proc == req->rq_proc) p = q;
    }
    if (p == NULL) {
        (void)qx_svcerr_noproc(xprt);
        return;
    }
    /* The decoded arguments of one datagram fit the largest datagram. */
    args = (char *)calloc(1, UDPMSGSIZE);
    if (args == NULL) {
        (void)qx_svcerr_systemerr(xprt);
        return;
    }
    if (!SVC_GETARGS(xprt, p->inproc, args)) {
        (void)qx_svcerr_decode(xprt);
        free(args);
        return;
    }
    result = (*p->fn)(args);
    if (result != NULL || p->outproc == (xdrproc_t)qx_xdr_void) {
        if (!qx_svc_sendreply(xprt, p->outproc, result)) (void)qx_svcerr_systemerr(xprt);
    }
    (void)SVC_FREEARGS(xprt, p->inproc, args);
    free(args);
}

/* Registers the procedure on every transport of nettype; 0, or -1 when it
 * could not be registered anywhere or memory is short. */
static inline int qx_compat_rpc_reg(u_long prog, u_long vers, u_long proc,
                                    char *(*procname)(char *), xdrproc_t inproc, xdrproc_t outproc,
                                    const char *nettype) {
    struct qx_compat_procs *procs = qx_compat_registered();
    struct qx_compat_proc *grown;
    if (procname == NULL || inproc == NULL || outproc == NULL) return -1;
    grown = (struct qx_compat_proc *)realloc(procs->list, (procs->count + 1) * sizeof *grown);
    if (grown == NULL) return -1;
    procs->list = grown;
    if (slsvc_create(qx_compat_inst(), qx_compat_universal, (uint32_t)prog, (uint32_t)vers,
                     nettype) == 0)
        return -1;
    grown[procs->count].prog = (uint32_t)prog;
    grown[procs->count].vers = (uint32_t)vers;
    grown[procs->count].proc = (uint32_t)proc;
    grown[procs->count].fn = procname;
    grown[procs->count].inproc = inproc;
    grown[procs->count].outproc = outproc;
    procs->count++;
    return 0;
}

/* rpc_reg over UDP, registered with the portmapper as UDP. */
static inline int qx_compat_registerrpc(u_long prog, u_long vers, u_long proc,
                                        char *(*procname)(char *), xdrproc_t inproc,
                                        xdrproc_t outproc) {
    return qx_compat_rpc_reg(prog, vers, proc, procname, inproc, outproc, "udp");
}

#ifdef __cplusplus
}
#endif

#endif
