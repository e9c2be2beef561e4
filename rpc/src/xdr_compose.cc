// Composite filters: discriminated unions and referenced objects.
#include <pthread.h>

#include <cstdint>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "xdr_internal.h"

namespace {

// A referenced object's filter may refer to another object (a linked list
// does, once per element), so these filters recurse as deep as the data.
// They refuse to go on once the calling thread's stack left below them falls
// under a margin: room for what one element's filter still calls (allocation,
// logging, a record stream reading from its transport). AddressSanitizer's
// frames are several times larger. Freeing is refused only at half the
// margin, so the free pass of what a decoder built, started about as deep as
// the decoder was, always fits.
#if defined(__SANITIZE_ADDRESS__)
#define QX_BIG_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_BIG_FRAMES 1
#endif
#endif
#ifdef QX_BIG_FRAMES
constexpr uintptr_t stack_margin = 128 * 1024;
#else
constexpr uintptr_t stack_margin = 64 * 1024;
#endif

// The calling thread's stack, learnt once per thread. Unknown bounds (the
// look-up failed) leave low and high 0, which no frame lies between.
struct stack_bounds {
    bool learnt;
    uintptr_t low, high;
};
thread_local stack_bounds bounds;

void learn_bounds(stack_bounds &b) {
    b.learnt = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void *addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        b.low = reinterpret_cast<uintptr_t>(addr);
        b.high = b.low + size;
    }
    pthread_attr_destroy(&attr);
}

// True while more than margin bytes of stack are left below the caller's
// frame. A frame outside the thread's known stack (a signal stack, a stack
// the program switched to) is not judged.
bool stack_left(uintptr_t margin) {
    stack_bounds &b = bounds;
    if (!b.learnt) learn_bounds(b);
    auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return frame <= b.low || frame > b.high || frame - b.low > margin;
}

} // namespace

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
    if (obj == nullptr && xdrs->x_op == XDR_FREE) return 1;
    if (!stack_left(xdrs->x_op == XDR_FREE ? stack_margin / 2 : stack_margin)) {
        slrpc_syslog(xdrs->x_inst, qx__log_err, "xdr_reference: out of stack");
        return 0;
    }
    if (obj == nullptr) {
        switch (xdrs->x_op) {
        case XDR_FREE: break; // not reached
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
