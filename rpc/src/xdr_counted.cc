// Counted data: opaque bytes, byte arrays, strings and net objects.
//
// A decoder never lets a peer's count decide an allocation alone: on a memory
// stream a count larger than the bytes left fails before anything is
// allocated; on other streams (record streams), whose length is unknown, the
// block grows in bounded steps as the bytes arrive (a record stream tells
// how many of them it knows to have come in).
#include <cstdint>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "xdr_internal.h"

namespace {

constexpr uint32_t first_step = 1024;

uint32_t padding(uint32_t cnt) { return (BYTES_PER_XDR_UNIT - cnt % BYTES_PER_XDR_UNIT) % 4; }

bool skip_padding(XDR *x, uint32_t cnt) {
    char pad[BYTES_PER_XDR_UNIT];
    uint32_t n = padding(cnt);
    return n == 0 || XDR_GETBYTES(x, pad, n);
}

// Decodes cnt bytes (and padding) into a block it makes in *bufp, with room
// for `extra` bytes more; a string's terminator goes there. The block is
// always stored in *bufp as soon as it exists, so a failed decoding leaves it
// for slxdr_free.
bool decode_new(XDR *x, char **bufp, uint32_t cnt, uint32_t extra, const char *what) {
    int64_t left = qx__xdr_bytes_left(x);
    if (left >= 0 && cnt > left) return false;
    uint32_t have = 0;
    do {
        // At most as much again as has arrived (plus a first step, plus
        // what the stream knows to have come in beyond), so the block stays
        // within a small multiple of the bytes received.
        uint64_t step = cnt - have;
        const uint64_t bound = uint64_t{first_step} + have;
        if (left < 0 && step > bound)
            step = bound + qx__xdrrec_arrived(x, static_cast<uint32_t>(step - bound));
        auto *grown =
            static_cast<char *>(qx__realloc(*bufp, static_cast<size_t>(have + step + extra)));
        if (grown == nullptr) {
            slrpc_syslog(x->x_inst, qx__log_err, "xdr_%s: out of memory", what);
            return false;
        }
        *bufp = grown;
        // A string's block stays terminated even when the read below fails
        // halfway, so that slxdr_free can measure it.
        if (extra != 0) grown[have + step] = '\0';
        if (step != 0 && !XDR_GETBYTES(x, grown + have, static_cast<uint32_t>(step))) return false;
        have += static_cast<uint32_t>(step);
    } while (have < cnt);
    return skip_padding(x, cnt);
}

} // namespace

extern "C" {

QX_API bool_t qx_xdr_opaque(XDR *xdrs, char *addr, uint32_t cnt) {
    if (cnt == 0) return 1;
    switch (xdrs->x_op) {
    case XDR_DECODE: return XDR_GETBYTES(xdrs, addr, cnt) && skip_padding(xdrs, cnt);
    case XDR_ENCODE: {
        uint32_t pad = padding(cnt);
        return XDR_PUTBYTES(xdrs, addr, cnt) && (pad == 0 || XDR_PUTBYTES(xdrs, xdr_zero, pad));
    }
    case XDR_FREE: return 1;
    }
    return 0;
}

QX_API bool_t qx_xdr_bytes(XDR *xdrs, char **bufp, uint32_t *sizep, uint32_t maxsize) {
    if (!qx_xdr_u_int(xdrs, sizep)) return 0;
    uint32_t cnt = *sizep;
    if (cnt > maxsize && xdrs->x_op != XDR_FREE) return 0;
    switch (xdrs->x_op) {
    case XDR_DECODE:
        if (cnt == 0) return 1;
        if (*bufp == nullptr) return decode_new(xdrs, bufp, cnt, 0, "bytes");
        return qx_xdr_opaque(xdrs, *bufp, cnt);
    case XDR_ENCODE: return qx_xdr_opaque(xdrs, *bufp, cnt);
    case XDR_FREE:
        qx__free(*bufp);
        *bufp = nullptr;
        return 1;
    }
    return 0;
}

QX_API bool_t xdr_netobj(XDR *xdrs, struct netobj *np) {
    return qx_xdr_bytes(xdrs, &np->n_bytes, &np->n_len, MAX_NETOBJ_SZ);
}

QX_API bool_t qx_xdr_string(XDR *xdrs, char **cpp, uint32_t maxsize) {
    char *sp = *cpp;
    if (xdrs->x_op == XDR_FREE && sp == nullptr) return 1;
    uint32_t size = 0;
    if (xdrs->x_op != XDR_DECODE && sp != nullptr) {
        size_t len = std::strlen(sp);
        if (len > UINT32_MAX) return 0;
        size = static_cast<uint32_t>(len);
    }
    if (!qx_xdr_u_int(xdrs, &size) || size > maxsize) return 0;
    switch (xdrs->x_op) {
    case XDR_DECODE:
        // A count of 2^32 - 1 leaves no room for the terminator.
        if (size == UINT32_MAX) return 0;
        if (sp == nullptr) return decode_new(xdrs, cpp, size, 1, "string");
        sp[size] = '\0';
        return qx_xdr_opaque(xdrs, sp, size);
    case XDR_ENCODE: return qx_xdr_opaque(xdrs, sp, size);
    case XDR_FREE:
        qx__free(sp);
        *cpp = nullptr;
        return 1;
    }
    return 0;
}

QX_API bool_t xdr_wrapstring(XDR *xdrs, char **cpp) { return qx_xdr_string(xdrs, cpp, UINT32_MAX); }

} // extern "C"
