// Filters of the primitive types: one 4-byte unit each, or two for 64 bits.
#include <climits>

#include "rpc_internal.h"
#include "xdr_internal.h"

namespace {

// Moves one unit between the stream and a 32-bit value; the caller narrows
// or widens. Free mode moves nothing.
bool_t move_unit(XDR *x, int32_t *unit) {
    switch (x->x_op) {
    case XDR_ENCODE: return XDR_PUTLONG(x, unit);
    case XDR_DECODE: return XDR_GETLONG(x, unit);
    case XDR_FREE: return 1;
    }
    return 0;
}

// The same for a value of type T held in a unit: encode() widens it,
// decode() narrows the unit back.
template <typename T, typename Enc, typename Dec>
bool_t filter(XDR *x, T *value, Enc encode, Dec decode) {
    int32_t unit = 0;
    if (x->x_op == XDR_ENCODE && !encode(*value, unit)) return 0;
    if (!move_unit(x, &unit)) return 0;
    if (x->x_op == XDR_DECODE) *value = decode(unit);
    return 1;
}

// Values that fit a unit: widened by their own signedness (so short and
// char are sign-extended, their unsigned forms zero-extended), and narrowed
// back to their low bits.
template <typename T> bool_t plain(XDR *x, T *value) {
    return filter(
        x, value,
        [](T v, int32_t &u) {
            u = static_cast<int32_t>(v);
            return true;
        },
        [](int32_t u) { return static_cast<T>(u); });
}

} // namespace

extern "C" {

QX_API bool_t qx_xdr_void(XDR *, void *) { return 1; }

QX_API bool_t qx_xdr_int(XDR *xdrs, int32_t *value) { return plain(xdrs, value); }
QX_API bool_t qx_xdr_u_int(XDR *xdrs, uint32_t *value) { return plain(xdrs, value); }
QX_API bool_t qx_xdr_enum(XDR *xdrs, enum_t *value) { return plain(xdrs, value); }
QX_API bool_t qx_xdr_short(XDR *xdrs, int16_t *value) { return plain(xdrs, value); }
QX_API bool_t qx_xdr_u_short(XDR *xdrs, uint16_t *value) { return plain(xdrs, value); }
QX_API bool_t qx_xdr_char(XDR *xdrs, char *value) {
    return filter(
        xdrs, value,
        [](char v, int32_t &u) {
            u = static_cast<signed char>(v);
            return true;
        },
        [](int32_t u) { return static_cast<char>(u); });
}
QX_API bool_t qx_xdr_u_char(XDR *xdrs, unsigned char *value) { return plain(xdrs, value); }

QX_API bool_t qx_xdr_bool(XDR *xdrs, bool_t *value) {
    return filter(
        xdrs, value,
        [](bool_t v, int32_t &u) {
            u = v != 0;
            return true;
        },
        [](int32_t u) { return static_cast<bool_t>(u != 0); });
}

// long keeps its platform width in the interface but is 32 bits on the wire.
QX_API bool_t qx_xdr_long(XDR *xdrs, long *value) {
    return filter(
        xdrs, value,
        [](long v, int32_t &u) {
            if (v < INT32_MIN || v > INT32_MAX) return false;
            u = static_cast<int32_t>(v);
            return true;
        },
        [](int32_t u) { return static_cast<long>(u); });
}

QX_API bool_t qx_xdr_u_long(XDR *xdrs, unsigned long *value) {
    return filter(
        xdrs, value,
        [](unsigned long v, int32_t &u) {
            if (v > UINT32_MAX) return false;
            u = static_cast<int32_t>(static_cast<uint32_t>(v));
            return true;
        },
        [](int32_t u) { return static_cast<unsigned long>(static_cast<uint32_t>(u)); });
}

QX_API bool_t xdr_hyper(XDR *xdrs, int64_t *value) {
    if (xdrs->x_op == XDR_FREE) return 1;
    if (xdrs->x_op == XDR_ENCODE) {
        auto v = static_cast<uint64_t>(*value);
        int32_t hi = static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
        int32_t lo = static_cast<int32_t>(static_cast<uint32_t>(v));
        return XDR_PUTLONG(xdrs, &hi) && XDR_PUTLONG(xdrs, &lo);
    }
    if (xdrs->x_op != XDR_DECODE) return 0;
    int32_t hi, lo;
    if (!XDR_GETLONG(xdrs, &hi) || !XDR_GETLONG(xdrs, &lo)) return 0;
    *value = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) |
                                  static_cast<uint32_t>(lo));
    return 1;
}

// The other 64-bit names are xdr_hyper under another pointer type.
QX_API bool_t xdr_u_hyper(XDR *xdrs, uint64_t *value) {
    return xdr_hyper(xdrs, reinterpret_cast<int64_t *>(value));
}
QX_API bool_t xdr_longlong_t(XDR *xdrs, int64_t *value) { return xdr_hyper(xdrs, value); }
QX_API bool_t xdr_u_longlong_t(XDR *xdrs, uint64_t *value) {
    return xdr_hyper(xdrs, reinterpret_cast<int64_t *>(value));
}

} // extern "C"
