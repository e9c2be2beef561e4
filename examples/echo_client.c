/* Echo client: sends a string to the echo server over TCP and over UDP and
 * prints what came back. It finds the server through rpcbind on 127.0.0.1
 * when rpcbind answers there, else at the fixed port on 127.0.0.1.
 * Usage: echo_client [TEXT] */
#include <stdio.h>

#include "echo.h"

static CLIENT *echo_client(SLRPC *inst, const char *netid, int via_rpcbind) {
    struct sockaddr_in sin;
    struct netbuf addr = echo_loopback(&sin, ECHO_PORT);
    struct netconfig *nc;
    CLIENT *cl;
    if (via_rpcbind) return slclnt_create(inst, "127.0.0.1", ECHO_PROG, ECHO_VERS, netid);
    nc = slgetnetconfigent(inst, netid);
    cl = slclnt_tli_create(inst, RPC_ANYFD, nc, &addr, ECHO_PROG, ECHO_VERS, 0, 0);
    slfreenetconfigent(inst, nc);
    return cl;
}

/* The instance's print hook: error texts go to stderr. */
static void print_text(const char *text, void *ctx) { fputs(text, (FILE *)ctx); }

int main(int argc, char **argv) {
    static const char *const netids[] = {"tcp", "udp"};
    struct timeval timeout = {5, 0}, retry = {1, 0};
    char greeting[] = "hello, echo";
    char *text = argc > 1 ? argv[1] : greeting;
    int i, via_rpcbind, rc = 0;
    SLRPC *inst;

    QXRPCInit();
    inst = slrpc_init(NULL, my_alloc, my_free, NULL, print_text, stderr, 0, 0, 0, 0, 0);
    if (inst == NULL) return 1;
    via_rpcbind = echo_rpcbind_answers(inst);
    for (i = 0; i < 2; i++) {
        char *reply = NULL; /* the result filter allocates the string */
        CLIENT *cl = echo_client(inst, netids[i], via_rpcbind);
        if (cl == NULL) {
            slclnt_pcreateerror(inst, netids[i]);
            rc = 1;
            continue;
        }
        if (strcmp(netids[i], "udp") == 0) /* resend after 1 s, 2 s, ... (not 15 s) */
            CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &retry);
        if (CLNT_CALL(cl, ECHO_PROC, (xdrproc_t)xdr_wrapstring, &text, (xdrproc_t)xdr_wrapstring,
                      &reply, timeout) != RPC_SUCCESS) {
            slclnt_perror(inst, cl, netids[i]);
            rc = 1;
        } else {
            printf("%s: sent \"%s\", got \"%s\"\n", netids[i], text, reply);
            CLNT_FREERES(cl, (xdrproc_t)xdr_wrapstring, &reply);
        }
        CLNT_DESTROY(cl);
    }
    slrpc_quit(inst);
    return rc;
}
