/* A server written on the library's own names that offers what the
 * generated clients' basic check calls: version 1 of PROGRAM (argv[1])
 * with ADD_ONE (2) and ECHO_NAME (3), over every visible transport. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qx/qxrpc.h"

/* The object is the address of a char pointer. On decoding, a null pointer there is replaced by
   allocated text; a string over 32 bytes is refused. */
static bool_t xdr_name32(XDR *xdrs, void *object) {
    return qx_xdr_string(xdrs, (char **)object, 32);
}

/* Each case sends one reply or one error. Arguments that do not decode are answered with a decode
   error, and the case returns before using them. */
static void dispatch(struct svc_req *req, SVCXPRT *xprt) {
    switch (req->rq_proc) {
    case 0: qx_svc_sendreply(xprt, qx_xdr_void, NULL); return;
    case 2: {
        int32_t n = 0;
        if (!SVC_GETARGS(xprt, (xdrproc_t)qx_xdr_int, &n)) {
            qx_svcerr_decode(xprt);
            return;
        }
        n += 1;
        qx_svc_sendreply(xprt, (xdrproc_t)qx_xdr_int, &n);
        return;
    }
    case 3: {
        /* Null makes the filter allocate the text, which SVC_FREEARGS releases below, whether or
           not malloc succeeded. */
        char *text = NULL, *reversed;
        size_t len, i;
        if (!SVC_GETARGS(xprt, xdr_name32, &text)) {
            qx_svcerr_decode(xprt);
            return;
        }
        len = strlen(text);
        reversed = (char *)malloc(len + 1);
        if (reversed == NULL) {
            qx_svcerr_systemerr(xprt);
        } else {
            /* "native" has length 6, so the first byte comes from text[5] and the answer is
               "evitan". An empty name skips the loop and is answered by an empty one. */
            for (i = 0; i < len; i++)
                reversed[i] = text[len - 1 - i];
            reversed[len] = '\0';
            qx_svc_sendreply(xprt, xdr_name32, &reversed);
            free(reversed);
        }
        SVC_FREEARGS(xprt, xdr_name32, &text);
        return;
    }
    default: qx_svcerr_noproc(xprt); return;
    }
}

int main(int argc, char **argv) {
    SLRPC *inst;
    uint32_t prog;
    if (argc < 2) return 2;
    prog = (uint32_t)strtoul(argv[1], NULL, 0);
    QXRPCInit();
    inst = slrpc_init(NULL, my_alloc, my_free, NULL, NULL, NULL, 0, 0, 0, 0, 0);
    if (inst == NULL) return 1;
    /* The reply calls in dispatch take no instance argument, so the thread's instance is set
       before any request is served. */
    SetRPCStatePtr(inst);
    /* This has to come before slsvc_create, or it would remove the new registration. */
    slrpcb_unset(inst, prog, 1, NULL);
    if (slsvc_create(inst, dispatch, prog, 1, "netpath") < 2) {
        fprintf(stderr, "native_server: cannot register\n");
        return 1;
    }
    /* The server is meant to stay in this loop, so coming back from it counts as failure. */
    slsvc_run(inst);
    return 1;
}
