/* Null calls through the shared library, client and server both: a server
 * loop on a thread of its own, and N calls over TCP, then N over UDP, from
 * a client on the main thread, all on 127.0.0.1. Not a timing: run it under
 * valgrind --tool=callgrind with two values of N; the difference of the
 * instruction counts over the difference of 2N is the count per call.
 * Usage: null_call_count N [tcp|udp] (the calls of one transport only) */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <qx/qxrpc.h>

#define PROG 0x20000102u
#define STOP_PROC 9u

static void service(struct svc_req *req, SVCXPRT *xprt) {
    qx_svc_sendreply(xprt, (xdrproc_t)qx_xdr_void, NULL);
    if (req->rq_proc == STOP_PROC) slsvc_exit(xprt->xp_inst);
}

static void *serve(void *inst) {
    slsvc_run((SLRPC *)inst);
    return NULL;
}

/* A registered server on 127.0.0.1 over device; its address in sin. */
static int serve_on(SLRPC *inst, const char *device, struct sockaddr_in *sin) {
    struct t_bind req;
    struct netbuf name;
    int fd = slt_open(inst, device, 0, NULL);
    SVCXPRT *xprt;
    memset(sin, 0, sizeof *sin);
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    req.addr.buf = (char *)sin;
    req.addr.len = req.addr.maxlen = sizeof *sin;
    req.qlen = 8;
    if (fd < 0 || slt_bind(inst, fd, &req, NULL) != 0) return 0;
    name.buf = (char *)sin;
    name.maxlen = sizeof *sin;
    name.len = 0;
    slt_getname(inst, fd, &name);
    if (strcmp(device, "@tcp") == 0) {
        xprt = slsvc_vc_create(inst, fd, 0, 0);
        slt_checklisten(inst, fd);
    } else {
        xprt = slsvc_dg_create(inst, fd, 0, 0);
    }
    return xprt != NULL && qx_svc_reg(xprt, PROG, 1, service, NULL);
}

static int calls(SLRPC *inst, const char *netid, struct sockaddr_in *sin, long n, int stop) {
    struct netbuf addr;
    struct netconfig *nc = slgetnetconfigent(inst, netid);
    struct timeval tv = {5, 0};
    xdrproc_t none = (xdrproc_t)qx_xdr_void;
    CLIENT *cl;
    long i;
    addr.buf = (char *)sin;
    addr.len = addr.maxlen = sizeof *sin;
    cl = slclnt_tli_create(inst, RPC_ANYFD, nc, &addr, PROG, 1, 0, 0);
    slfreenetconfigent(inst, nc);
    if (cl == NULL) return 0;
    for (i = 0; i < n; i++)
        if (CLNT_CALL(cl, 0, none, NULL, none, NULL, tv) != RPC_SUCCESS) break;
    if (stop) CLNT_CALL(cl, STOP_PROC, none, NULL, none, NULL, tv);
    CLNT_DESTROY(cl);
    return i == n;
}

int main(int argc, char **argv) {
    long n = argc > 1 ? atol(argv[1]) : 1000;
    const char *only = argc > 2 ? argv[2] : "";
    struct sockaddr_in tcp, udp;
    SLRPC *srv, *cli;
    pthread_t loop;
    int ok;
    srv = slrpc_init(NULL, my_alloc, my_free, NULL, NULL, NULL, 0, 0, 0, 0, 0);
    cli = slrpc_init(NULL, my_alloc, my_free, NULL, NULL, NULL, 0, 0, 0, 0, 0);
    if (srv == NULL || cli == NULL || !serve_on(srv, "@tcp", &tcp) || !serve_on(srv, "@udp", &udp))
        return 1;
    if (pthread_create(&loop, NULL, serve, srv) != 0) return 1;
    ok = calls(cli, "tcp", &tcp, strcmp(only, "udp") == 0 ? 0 : n, 0) &&
         calls(cli, "udp", &udp, strcmp(only, "tcp") == 0 ? 0 : n, 1);
    pthread_join(loop, NULL);
    slrpc_quit(cli);
    slrpc_quit(srv);
    printf("%ld null calls over %s: %s\n", n, *only != '\0' ? only : "tcp and over udp",
           ok ? "answered" : "FAILED");
    return ok ? 0 : 1;
}
