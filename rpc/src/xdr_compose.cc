// Composite filters: discriminated unions and referenced objects.
#include "qx_alloc.h"
#include "rpc_internal.h"
#include "xdr_internal.h"

extern "C" {

QX_API bool_t xdr_union(XDR *xdrs, enum_t *dscmp, char *unp, const struct xdr_discrim *choices,
                        xdrproc_t dfault) {
    if (!qx_xdr_enum(xdrs, dscmp)) return 0;
    for (const xdr_discrim *arm = choices; arm != nullptr && arm->proc != nullptr; ++arm)
        if (arm->value == *dscmp) return arm->proc(xdrs, unp);
    return dfault != nullptr ? dfault(xdrs, unp) : 0;
}

QX_API bool_t xdr_reference(XDR *xdrs, char **pp, uint32_t size, xdrproc_t proc) {
    char *obj = *pp;
    if (obj == nullptr) {
        switch (xdrs->x_op) {
        case XDR_FREE: return 1;
        case XDR_DECODE:
            obj = static_cast<char *>(qx__calloc(1, size));
            if (obj == nullptr) {
                slrpc_syslog(xdrs->x_inst, qx__log_err, "xdr_reference: out of memory");
                return 0;
            }
            *pp = obj;
            break;
        case XDR_ENCODE: break; // the filter meets a null object
        }
    }
    bool_t ok = proc(xdrs, obj);
    if (xdrs->x_op == XDR_FREE) {
        qx__free(obj);
        *pp = nullptr;
    }
    return ok;
}

QX_API bool_t qx_xdr_pointer(XDR *xdrs, char **objpp, uint32_t size, xdrproc_t proc) {
    bool_t more = *objpp != nullptr;
    if (!qx_xdr_bool(xdrs, &more)) return 0;
    if (!more) {
        *objpp = nullptr;
        return 1;
    }
    return xdr_reference(xdrs, objpp, size, proc);
}

} // extern "C"
