/* What the echo server and client share: the program's numbers, the fixed
 * port used where no rpcbind answers, and the test for rpcbind. */
#ifndef ECHO_H
#define ECHO_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include <qx/qxrpc.h>

#define ECHO_PROG 0x20000101u
#define ECHO_VERS 1u
#define ECHO_PROC 1u    /* a string in, the same string back */
#define ECHO_PORT 20101 /* on 127.0.0.1, when rpcbind does not answer */

/* sin set to 127.0.0.1:port, and a netbuf over it. */
static struct netbuf echo_loopback(struct sockaddr_in *sin, unsigned short port) {
    struct netbuf addr;
    memset(sin, 0, sizeof *sin);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.buf = (char *)sin;
    addr.len = addr.maxlen = sizeof *sin;
    return addr;
}

/* Whether rpcbind answers a null call on 127.0.0.1 (over TCP, so that a
 * host without it refuses at once). */
static int echo_rpcbind_answers(SLRPC *inst) {
    struct sockaddr_in sin;
    struct netbuf addr = echo_loopback(&sin, 111);
    CLIENT *cl = slclnt_tli_create(inst, RPC_ANYFD, slgetnetconfigent(inst, "tcp"), &addr, RPCBPROG,
                                   RPCBVERS, 0, 0);
    int answers = cl != NULL && rpc_nullproc(cl);
    if (cl != NULL) CLNT_DESTROY(cl);
    return answers;
}

#endif
