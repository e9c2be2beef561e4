/* A classic hand-written server: svctcp_create and svcudp_create,
 * pmap_unset, svc_register, svc_run, and registerrpc for a second
 * version. argv[1] is the program number.
 *
 * Version 1: 1 squares an unsigned long; 2 answers the caller's IPv4
 * address (svc_getcaller); 3 stops the server (svc_exit).
 * Version 2 (registerrpc): 1 greets the string it gets.
 * Versions 3 (svc_create on every visible transport), 4 (svc_tp_create on
 * TCP) and 5 (svc_tli_create and svc_reg on UDP) are version 1 again,
 * registered with rpcbind. */
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void dispatch(struct svc_req *rqstp, SVCXPRT *transp) {
    u_long n = 0;
    switch (rqstp->rq_proc) {
    case NULLPROC: (void)svc_sendreply(transp, (xdrproc_t)xdr_void, (char *)NULL); return;
    case 1:
        if (!svc_getargs(transp, (xdrproc_t)xdr_u_long, (caddr_t)&n)) {
            svcerr_decode(transp);
            return;
        }
        n = n * n;
        if (!svc_sendreply(transp, (xdrproc_t)xdr_u_long, (caddr_t)&n)) svcerr_systemerr(transp);
        (void)svc_freeargs(transp, (xdrproc_t)xdr_u_long, (caddr_t)&n);
        return;
    case 2:
        n = ntohl(svc_getcaller(transp)->sin_addr.s_addr);
        (void)svc_sendreply(transp, (xdrproc_t)xdr_u_long, (caddr_t)&n);
        return;
    case 3:
        (void)svc_sendreply(transp, (xdrproc_t)xdr_void, (char *)NULL);
        svc_exit();
        return;
    default: svcerr_noproc(transp); return;
    }
}

static char *greet(char *arg) {
    static char text[64];
    static char *reply = text;
    snprintf(text, sizeof text, "hello, %s", *(char **)(void *)arg);
    return (char *)&reply;
}

static int transport_level(u_long prog) {
    struct netconfig *tcp = getnetconfigent("tcp"), *udp = getnetconfigent("udp");
    SVCXPRT *xprt;
    int ok = tcp != NULL && udp != NULL;
    if (ok && svc_create(dispatch, prog, 3, "netpath") == 0) {
        fprintf(stderr, "unable to create (%lu, 3)\n", prog);
        ok = 0;
    }
    if (ok && svc_tp_create(dispatch, prog, 4, tcp) == NULL) {
        fprintf(stderr, "unable to create (%lu, 4, tcp)\n", prog);
        ok = 0;
    }
    xprt = ok ? svc_tli_create(RPC_ANYFD, udp, NULL, 0, 0) : NULL;
    if (ok && (xprt == NULL || !svc_reg(xprt, prog, 5, dispatch, udp))) {
        fprintf(stderr, "unable to register (%lu, 5, udp)\n", prog);
        ok = 0;
    }
    freenetconfigent(tcp);
    freenetconfigent(udp);
    return ok;
}

int main(int argc, char **argv) {
    SVCXPRT *tcp, *udp;
    u_long prog, vers;
    if (argc < 2) return 2;
    prog = strtoul(argv[1], NULL, 0);
    /* Mappings an earlier run left behind go first. */
    for (vers = 1; vers <= 5; vers++)
        (void)pmap_unset(prog, vers);
    tcp = svctcp_create(RPC_ANYSOCK, 0, 0);
    if (tcp == NULL || !svc_register(tcp, prog, 1, dispatch, IPPROTO_TCP)) {
        fprintf(stderr, "unable to register (%lu, 1, tcp)\n", prog);
        return 1;
    }
    udp = svcudp_create(RPC_ANYSOCK);
    if (udp == NULL || !svc_register(udp, prog, 1, dispatch, IPPROTO_UDP)) {
        fprintf(stderr, "unable to register (%lu, 1, udp)\n", prog);
        return 1;
    }
    if (registerrpc(prog, 2, 1, greet, (xdrproc_t)xdr_wrapstring, (xdrproc_t)xdr_wrapstring) != 0) {
        fprintf(stderr, "unable to register (%lu, 2)\n", prog);
        return 1;
    }
    if (!transport_level(prog)) return 1;
    svc_run();
    svc_unregister(prog, 1);
    svc_unreg(prog, 2);
    svc_unreg(prog, 3);
    svc_unreg(prog, 4);
    svc_unreg(prog, 5);
    svc_destroy(tcp);
    svc_destroy(udp);
    printf("classic server: stopped\n");
    return 0;
}
