// Wire records of indirect calls through rpcbind and the portmapper: the
// call's program, version and procedure with its arguments as counted
// bytes, and the answer with the server's address (or port) and results.
#include "qx_alloc.h"
#include "rpc_internal.h"
#include "xdr_internal.h"

namespace {

// prog, vers, proc, then the caller's arguments behind their length. The
// length is known only once the arguments are encoded: a placeholder is
// written, and filled in afterwards.
bool_t encode_call(XDR *x, uint32_t prog, uint32_t vers, uint32_t proc, uint32_t *arglen,
                   void *args, xdrproc_t xargs) {
    if (x->x_op != XDR_ENCODE || xargs == nullptr) return 0;
    if (auto *buf = reinterpret_cast<char *>(XDR_INLINE(x, 12))) {
        qx__put_be32(buf, prog);
        qx__put_be32(buf + 4, vers);
        qx__put_be32(buf + 8, proc);
    } else if (!qx_xdr_u_int(x, &prog) || !qx_xdr_u_int(x, &vers) || !qx_xdr_u_int(x, &proc)) {
        return 0;
    }
    uint32_t at_length = XDR_GETPOS(x);
    uint32_t placeholder = 0;
    if (!qx_xdr_u_int(x, &placeholder)) return 0;
    uint32_t at_args = XDR_GETPOS(x);
    if (!xargs(x, args)) return 0;
    uint32_t at_end = XDR_GETPOS(x);
    *arglen = at_end - at_args;
    if (at_args != at_length + 4 || at_end < at_args || !XDR_SETPOS(x, at_length)) return 0;
    return qx_xdr_u_int(x, arglen) && XDR_SETPOS(x, at_end);
}

// The results' length, then the results through the caller's filter.
bool_t results(XDR *x, uint32_t *len, void *res, xdrproc_t xres) {
    return qx_xdr_u_int(x, len) && xres != nullptr && xres(x, res);
}

} // namespace

extern "C" {

QX_API bool_t xdr_rpcb_rmtcallargs(XDR *xdrs, struct rpcb_rmtcallargs *objp) {
    return encode_call(xdrs, objp->prog, objp->vers, objp->proc, &objp->arglen, objp->args_ptr,
                       objp->xdr_args);
}

QX_API bool_t xdr_rpcb_rmtcallres(XDR *xdrs, struct rpcb_rmtcallres *objp) {
    return xdr_wrapstring(xdrs, &objp->addr) &&
           results(xdrs, &objp->resultslen, objp->results_ptr, objp->xdr_res);
}

QX_API bool_t xdr_rmtcallargs(XDR *xdrs, struct rmtcallargs *objp) {
    return encode_call(xdrs, objp->prog, objp->vers, objp->proc, &objp->arglen, objp->args_ptr,
                       objp->xdr_args);
}

QX_API bool_t xdr_rmtcallres(XDR *xdrs, struct rmtcallres *objp) {
    return qx_xdr_u_int(xdrs, &objp->port) &&
           results(xdrs, &objp->resultslen, objp->results_ptr, objp->xdr_results);
}

} // extern "C"
