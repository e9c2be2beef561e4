/* What the echo servers share: the service routine, the transports on
 * 127.0.0.1:ECHO_PORT, and the ending of service loops that run on threads
 * of their own. */
#ifndef ECHO_SERVE_H
#define ECHO_SERVE_H

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include "echo.h"

/* Procedure 0 answers empty, ECHO_PROC with the string it was sent. Every
 * request ends with slsvc_done, which a server in multi-threaded mode needs
 * (in single-threaded mode it does nothing). */
static void echo_dispatch(struct svc_req *req, SVCXPRT *xprt) {
    SLRPC *inst = xprt->xp_inst;
    char *text = NULL; /* the argument filter allocates the string */
    switch (req->rq_proc) {
    case 0: qx_svc_sendreply(xprt, (xdrproc_t)qx_xdr_void, NULL); break;
    case ECHO_PROC:
        if (!SVC_GETARGS(xprt, (xdrproc_t)xdr_wrapstring, &text)) {
            qx_svcerr_decode(xprt);
            break;
        }
        qx_svc_sendreply(xprt, (xdrproc_t)xdr_wrapstring, &text);
        SVC_FREEARGS(xprt, (xdrproc_t)xdr_wrapstring, &text);
        break;
    default: qx_svcerr_noproc(xprt);
    }
    slsvc_done(inst, xprt);
}

/* A transport of inst for netid serving the echo program on endpoint fd,
 * which is bound here to 127.0.0.1:ECHO_PORT (RPC_ANYFD: on a new
 * endpoint). With with_rpcbind the program is registered with rpcbind as
 * well, replacing a mapping an earlier server left. 0 when a step fails. */
static int echo_serve(SLRPC *inst, int fd, const char *netid, int with_rpcbind) {
    struct sockaddr_in sin;
    struct t_bind req;
    struct netconfig *nc = slgetnetconfigent(inst, netid);
    SVCXPRT *xprt;
    int ok;
    req.addr = echo_loopback(&sin, ECHO_PORT);
    req.qlen = 8;
    if (with_rpcbind) slrpcb_unset(inst, ECHO_PROG, ECHO_VERS, nc);
    xprt = slsvc_tli_create(inst, fd, nc, &req, 0, 0);
    ok = xprt != NULL &&
         qx_svc_reg(xprt, ECHO_PROG, ECHO_VERS, echo_dispatch, with_rpcbind ? nc : NULL);
    slfreenetconfigent(inst, nc);
    return ok;
}

/* The servers whose loops run on threads stop on SIGTERM or SIGINT, taken
 * by the main thread with sigwait: both are blocked before the loops'
 * threads start, which inherit the mask. A loop is ended by slsvc_exit on
 * its instance and a SIGUSR1 to its thread, whose handler does nothing but
 * cut the loop's wait short. */
static void echo_wake(int sig) { (void)sig; }

static inline void echo_block_stop(sigset_t *stop) {
    struct sigaction wake;
    sigemptyset(stop);
    sigaddset(stop, SIGTERM);
    sigaddset(stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, stop, NULL);
    memset(&wake, 0, sizeof wake);
    wake.sa_handler = echo_wake; /* without SA_RESTART: the wait is cut */
    sigaction(SIGUSR1, &wake, NULL);
}

/* Waits until the loop of thread t has ended after slsvc_exit; a loop that
 * had not begun its wait when the signal came waits once more, so it is
 * signalled again every 100 ms until it is gone. */
static inline void echo_end_loop(pthread_t t) {
    struct timespec later;
    do {
        pthread_kill(t, SIGUSR1);
        clock_gettime(CLOCK_REALTIME, &later);
        later.tv_nsec += 100000000L;
        if (later.tv_nsec >= 1000000000L) {
            later.tv_sec += 1;
            later.tv_nsec -= 1000000000L;
        }
    } while (pthread_timedjoin_np(t, NULL, &later) != 0);
}

#endif
