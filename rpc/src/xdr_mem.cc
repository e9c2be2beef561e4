// The memory stream: XDR over a caller's buffer.
#include <climits>

#include "rpc_internal.h"
#include "xdr_internal.h"

// Encodes into and decodes from a buffer the caller owns, through a table of operations that
// slxdrmem_create installs. The operations share a current position and a signed count of bytes
// left, and move both together once the count allows the request.
const char xdr_zero[BYTES_PER_XDR_UNIT] = {0, 0, 0, 0};

namespace {

// Takes len bytes off the count left. A stream that ran short keeps a
// negative count, so it goes on failing.
bool take(XDR *x, uint32_t len) {
    int64_t left = static_cast<int64_t>(x->x_handy) - len;
    if (left < 0) {
        // The clamp keeps a huge request countable: with 0 bytes left, asking for 4294967295
        // stores INT32_MIN.
        x->x_handy = left < INT32_MIN ? INT32_MIN : static_cast<int32_t>(left);
        return false;
    }
    x->x_handy = static_cast<int32_t>(left);
    return true;
}

bool_t mem_getlong(XDR *x, int32_t *v) {
    if (!take(x, 4)) return 0;
    *v = static_cast<int32_t>(qx__get_be32(x->x_private));
    x->x_private += 4;
    return 1;
}

bool_t mem_putlong(XDR *x, const int32_t *v) {
    if (!take(x, 4)) return 0;
    qx__put_be32(x->x_private, static_cast<uint32_t>(*v));
    x->x_private += 4;
    return 1;
}

bool_t mem_getbytes(XDR *x, char *addr, uint32_t len) {
    if (!take(x, len)) return 0;
    // memcpy must not be given a null pointer even for no bytes, and a stream may have a null
    // buffer.
    if (len != 0) std::memcpy(addr, x->x_private, len);
    x->x_private += len;
    return 1;
}

bool_t mem_putbytes(XDR *x, const char *addr, uint32_t len) {
    if (!take(x, len)) return 0;
    if (len != 0) std::memcpy(x->x_private, addr, len);
    x->x_private += len;
    return 1;
}

uint32_t mem_getpostn(XDR *x) { return static_cast<uint32_t>(x->x_private - x->x_base); }

bool_t mem_setpostn(XDR *x, uint32_t pos) {
    // The size is not stored, so the end is rebuilt: at 12 with 8 left it is 20, and moving to 4
    // leaves 16.
    int64_t end = (x->x_private - x->x_base) + static_cast<int64_t>(x->x_handy);
    if (static_cast<int64_t>(pos) > end) return 0;
    x->x_private = x->x_base + pos;
    x->x_handy = static_cast<int32_t>(end - pos);
    return 1;
}

int32_t *mem_inline(XDR *x, uint32_t len) {
    // Unlike take, a refusal here leaves the count as it was, so smaller requests can still
    // succeed.
    if (x->x_handy < 0 || static_cast<uint32_t>(x->x_handy) < len) return nullptr;
    char *p = x->x_private;
    x->x_handy -= static_cast<int32_t>(len);
    x->x_private += len;
    return reinterpret_cast<int32_t *>(p);
}

void mem_destroy(XDR *) {}

constexpr xdr_ops mem_ops = {mem_getlong,  mem_putlong,  mem_getbytes, mem_putbytes,
                             mem_getpostn, mem_setpostn, mem_inline,   mem_destroy};

} // namespace

int64_t qx__xdr_bytes_left(const XDR *xdrs) {
    if (xdrs->x_ops != &mem_ops) return -1;
    return xdrs->x_handy > 0 ? xdrs->x_handy : 0;
}

extern "C" {

QX_API void slxdrmem_create(SLRPC *inst, XDR *xdrs, char *buf, uint32_t size, enum xdr_op op) {
    if (xdrs == nullptr) return;
    xdrs->x_ops = &mem_ops;
    xdrs->x_inst = inst;
    qx__xdrmem_reset(xdrs, buf, size, op);
}

QX_API bool_t slxdr_free(SLRPC *inst, xdrproc_t filter, void *object) {
    // This stream has no operations table, so a filter must not move data in free mode.
    XDR x{};
    x.x_op = XDR_FREE;
    x.x_inst = inst;
    return filter != nullptr ? filter(&x, object) : 0;
}

} // extern "C"
