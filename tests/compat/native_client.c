/* A client written on the library's own names calling a generated server:
 * argv is HOST TRANSPORT PROGRAM; it calls version 1's ADD_ONE and
 * ECHO_NAME and checks the answers. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qx/qxrpc.h"

static bool_t xdr_name32(XDR *xdrs, void *object) {
    return qx_xdr_string(xdrs, (char **)object, 32);
}

int main(int argc, char **argv) {
    struct timeval wait = {10, 0};
    SLRPC *inst;
    CLIENT *cl;
    int32_t n = 41, sum = 0;
    char *text = (char *)"native", *back = NULL;
    int ok;
    if (argc < 4) return 2;
    QXRPCInit();
    inst = slrpc_init(NULL, my_alloc, my_free, NULL, NULL, NULL, 0, 0, 0, 0, 0);
    if (inst == NULL) return 1;
    cl = slclnt_create(inst, argv[1], (uint32_t)strtoul(argv[3], NULL, 0), 1, argv[2]);
    if (cl == NULL) {
        fprintf(stderr, "%s\n", slclnt_spcreateerror(inst, argv[1]));
        return 1;
    }
    ok = CLNT_CALL(cl, 2, (xdrproc_t)qx_xdr_int, &n, (xdrproc_t)qx_xdr_int, &sum, wait) ==
             RPC_SUCCESS &&
         sum == 42;
    if (!ok) fprintf(stderr, "FAIL over %s: ADD_ONE\n", argv[2]);
    if (CLNT_CALL(cl, 3, xdr_name32, &text, xdr_name32, &back, wait) != RPC_SUCCESS ||
        back == NULL || strcmp(back, "evitan") != 0) {
        fprintf(stderr, "FAIL over %s: ECHO_NAME\n", argv[2]);
        ok = 0;
    }
    slxdr_free(inst, xdr_name32, &back);
    CLNT_DESTROY(cl);
    slrpc_quit(inst);
    if (ok) printf("native client: answers right over %s\n", argv[2]);
    return ok ? 0 : 1;
}
