/* rpc/clnt.h - classic client names over qxsupport's clients.
 *
 * The client record, its operations, the CLNT_* macros and the control
 * requests are the library's (qx/qxrpc.h). Creations and error texts use
 * the calling thread's instance. Descriptors: the TLI-level calls
 * (clnt_tli_create) take the runtime's endpoint descriptors, as the
 * library does; the socket-level calls (clnttcp_create, clntudp_create)
 * and CLGET_FD deal in system sockets, as classic programs expect. */
#ifndef QX_COMPAT_RPC_CLNT_H
#define QX_COMPAT_RPC_CLNT_H

#include <errno.h>
#include <netinet/in.h>

#include "auth.h"

#define NULLPROC 0
#define RPC_ANYSOCK (-1)
#define UDPMSGSIZE 8800
#define RPCSMALLMSGSIZE 400

#define clnt_call(cl, proc, xargs, argsp, xres, resp, tv)                                          \
    CLNT_CALL((cl), (proc), (xargs), (argsp), (xres), (resp), (tv))
#define clnt_abort(cl) CLNT_ABORT(cl)
#define clnt_geterr(cl, errp) CLNT_GETERR((cl), (errp))
#define clnt_freeres(cl, xres, resp) CLNT_FREERES((cl), (xres), (resp))
#define clnt_destroy(cl) CLNT_DESTROY(cl)
#define clnt_control(cl, rq, info) qx_compat_clnt_control((cl), (rq), (info))

#define clnt_create qx_compat_clnt_create
#define clnt_create_vers qx_compat_clnt_create_vers
#define clnt_tp_create qx_compat_clnt_tp_create
#define clnt_tli_create qx_compat_clnt_tli_create
#define clnt_vc_create qx_compat_clnt_vc_create
#define clnt_dg_create qx_compat_clnt_dg_create
#define clnttcp_create qx_compat_clnttcp_create
#define clntudp_create qx_compat_clntudp_create
#define clntudp_bufcreate qx_compat_clntudp_bufcreate
#define clnt_sperrno qx_compat_clnt_sperrno
#define clnt_perrno qx_compat_clnt_perrno
#define clnt_sperror qx_compat_clnt_sperror
#define clnt_perror qx_compat_clnt_perror
#define clnt_spcreateerror qx_compat_clnt_spcreateerror
#define clnt_pcreateerror qx_compat_clnt_pcreateerror
#define rpc_call qx_compat_rpc_call
#define callrpc qx_compat_callrpc

#ifdef __cplusplus
extern "C" {
#endif

static inline struct rpc_createerr *qx_compat_createerr(void) {
    /* Without an instance (memory short) the reason still has a place. */
    static __thread struct rpc_createerr no_instance;
    SLRPC *inst = qx_compat_inst();
    if (inst != NULL) return slrpc_createerr(inst);
    no_instance.cf_stat = RPC_SYSTEMERROR;
    no_instance.cf_error.re_errno = ENOMEM;
    return &no_instance;
}

/* The library's control requests, except two that speak in classic
 * records: CLGET_FD yields the system socket (not the endpoint slot), and
 * CLGET_SERVER_ADDR fills a struct sockaddr_in. */
static inline bool_t qx_compat_clnt_control(CLIENT *cl, u_int request, void *info) {
    if (request == CLGET_FD) {
        int slot, sock;
        if (!CLNT_CONTROL(cl, CLGET_FD, &slot)) return FALSE;
        sock = slt_getsock(qx_compat_inst(), slot);
        if (sock < 0) return FALSE;
        memcpy(info, &sock, sizeof sock);
        return TRUE;
    }
    if (request == CLGET_SERVER_ADDR) {
        struct netbuf nb;
        struct sockaddr_in sin;
        if (!CLNT_CONTROL(cl, CLGET_SVC_ADDR, &nb) || nb.buf == NULL || nb.len < 0) return FALSE;
        memset(&sin, 0, sizeof sin);
        memcpy(&sin, nb.buf, (size_t)nb.len < sizeof sin ? (size_t)nb.len : sizeof sin);
        memcpy(info, &sin, sizeof sin);
        return TRUE;
    }
    return CLNT_CONTROL(cl, (int)request, info);
}

static inline CLIENT *qx_compat_clnt_create(const char *host, u_long prog, u_long vers,
                                            const char *nettype) {
    return slclnt_create(qx_compat_inst(), host, (uint32_t)prog, (uint32_t)vers, nettype);
}

static inline CLIENT *qx_compat_clnt_create_vers(const char *host, u_long prog, u_long *vers_out,
                                                 u_long vers_low, u_long vers_high,
                                                 const char *nettype) {
    uint32_t vers = 0;
    CLIENT *cl = slclnt_create_vers(qx_compat_inst(), host, (uint32_t)prog, &vers,
                                    (uint32_t)vers_low, (uint32_t)vers_high, nettype);
    if (cl != NULL) *vers_out = vers;
    return cl;
}

static inline CLIENT *qx_compat_clnt_tp_create(const char *host, u_long prog, u_long vers,
                                               const struct netconfig *nconf) {
    return slclnt_tp_create(qx_compat_inst(), host, (uint32_t)prog, (uint32_t)vers,
                            (struct netconfig *)nconf);
}

static inline CLIENT *qx_compat_clnt_tli_create(int fd, const struct netconfig *nconf,
                                                struct netbuf *svcaddr, u_long prog, u_long vers,
                                                u_int sendsz, u_int recvsz) {
    return slclnt_tli_create(qx_compat_inst(), fd, (struct netconfig *)nconf, svcaddr,
                             (uint32_t)prog, (uint32_t)vers, sendsz, recvsz);
}

static inline CLIENT *qx_compat_clnt_vc_create(int fd, const struct netbuf *svcaddr, u_long prog,
                                               u_long vers, u_int sendsz, u_int recvsz) {
    return slclnt_vc_create(qx_compat_inst(), fd, svcaddr, (uint32_t)prog, (uint32_t)vers, sendsz,
                            recvsz);
}

static inline CLIENT *qx_compat_clnt_dg_create(int fd, const struct netbuf *svcaddr, u_long prog,
                                               u_long vers, u_int sendsz, u_int recvsz) {
    return slclnt_dg_create(qx_compat_inst(), fd, svcaddr, (uint32_t)prog, (uint32_t)vers, sendsz,
                            recvsz);
}

/* A classic socket argument: RPC_ANYSOCK asks for a new one, and the new
 * client's system socket is stored back. A socket the program opened
 * itself cannot be taken over by the runtime: the creation fails with
 * RPC_SYSTEMERROR and EBADF. */
static inline int qx_compat_refuse_socket(const int *sockp) {
    if (sockp == NULL || *sockp == RPC_ANYSOCK) return 0;
    qx_compat_createerr()->cf_stat = RPC_SYSTEMERROR;
    qx_compat_createerr()->cf_error.re_errno = EBADF;
    return 1;
}

static inline void qx_compat_give_socket(CLIENT *cl, int *sockp) {
    int sock;
    if (cl != NULL && sockp != NULL && qx_compat_clnt_control(cl, CLGET_FD, &sock)) *sockp = sock;
}

static inline CLIENT *qx_compat_clnttcp_create(struct sockaddr_in *raddr, u_long prog, u_long vers,
                                               int *sockp, u_int sendsz, u_int recvsz) {
    int slot = RPC_ANYFD;
    CLIENT *cl;
    if (qx_compat_refuse_socket(sockp)) return NULL;
    cl = slclnttcp_create(qx_compat_inst(), raddr, (uint32_t)prog, (uint32_t)vers, &slot, sendsz,
                          recvsz);
    qx_compat_give_socket(cl, sockp);
    return cl;
}

static inline CLIENT *qx_compat_clntudp_bufcreate(struct sockaddr_in *raddr, u_long prog,
                                                  u_long vers, struct timeval wait, int *sockp,
                                                  u_int sendsz, u_int recvsz) {
    int slot = RPC_ANYFD;
    CLIENT *cl;
    if (qx_compat_refuse_socket(sockp)) return NULL;
    cl = slclntudp_bufcreate(qx_compat_inst(), raddr, (uint32_t)prog, (uint32_t)vers, wait, &slot,
                             sendsz, recvsz);
    qx_compat_give_socket(cl, sockp);
    return cl;
}

static inline CLIENT *qx_compat_clntudp_create(struct sockaddr_in *raddr, u_long prog, u_long vers,
                                               struct timeval wait, int *sockp) {
    return qx_compat_clntudp_bufcreate(raddr, prog, vers, wait, sockp, UDPMSGSIZE, UDPMSGSIZE);
}

/* Error texts. The composed ones live in the thread's instance until its
 * next composed text; the printing ones write to standard error, with a
 * newline. */
static inline char *qx_compat_clnt_sperrno(enum clnt_stat status) {
    return (char *)slclnt_sperrno(qx_compat_inst(), status);
}

static inline char *qx_compat_clnt_sperror(CLIENT *cl, const char *prefix) {
    return slclnt_sperror(qx_compat_inst(), cl, prefix);
}

static inline char *qx_compat_clnt_spcreateerror(const char *prefix) {
    return slclnt_spcreateerror(qx_compat_inst(), prefix);
}

static inline void qx_compat_print_line(const char *text) {
    if (text != NULL) fprintf(stderr, "%s\n", text);
}

static inline void qx_compat_clnt_perrno(enum clnt_stat status) {
    qx_compat_print_line(qx_compat_clnt_sperrno(status));
}

static inline void qx_compat_clnt_perror(CLIENT *cl, const char *prefix) {
    qx_compat_print_line(qx_compat_clnt_sperror(cl, prefix));
}

static inline void qx_compat_clnt_pcreateerror(const char *prefix) {
    qx_compat_print_line(qx_compat_clnt_spcreateerror(prefix));
}

/* One call through the thread's cached client (rpc_call: over nettype;
 * callrpc: over UDP); the call's status, or the creation's. */
static inline enum clnt_stat qx_compat_rpc_call(const char *host, u_long prog, u_long vers,
                                                u_long proc, xdrproc_t inproc, const char *in,
                                                xdrproc_t outproc, char *out, const char *nettype) {
    return slrpc_call(qx_compat_inst(), host, (uint32_t)prog, (uint32_t)vers, (uint32_t)proc,
                      inproc, (void *)in, outproc, out, nettype);
}

static inline int qx_compat_callrpc(const char *host, u_long prog, u_long vers, u_long proc,
                                    xdrproc_t inproc, const char *in, xdrproc_t outproc,
                                    char *out) {
    return slcallrpc(qx_compat_inst(), host, (uint32_t)prog, (uint32_t)vers, (uint32_t)proc, inproc,
                     (void *)in, outproc, out);
}

#ifdef __cplusplus
}
#endif

/* The creation error of the calling thread's instance. Defined last: the
 * record's tag, struct rpc_createerr, is not usable after this point. */
#define rpc_createerr (*qx_compat_createerr())

#endif
