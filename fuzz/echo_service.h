// The service routine the server fuzz targets serve: procedure 0 answers
// empty, procedure 1 echoes a string, others do not exist.
#pragma once

#include "qx/qxrpc.h"

namespace fuzzsvc {

inline bool_t xdr_text(XDR *x, void *obj) { return xdr_wrapstring(x, static_cast<char **>(obj)); }

inline void echo_service(svc_req *rq, SVCXPRT *xprt) {
    if (rq->rq_proc == 0) {
        qx_svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(qx_xdr_void), nullptr);
        return;
    }
    if (rq->rq_proc != 1) {
        qx_svcerr_noproc(xprt);
        return;
    }
    char *text = nullptr;
    if (SVC_GETARGS(xprt, xdr_text, &text))
        qx_svc_sendreply(xprt, xdr_text, &text);
    else
        qx_svcerr_decode(xprt);
    SVC_FREEARGS(xprt, xdr_text, &text);
}

} // namespace fuzzsvc
