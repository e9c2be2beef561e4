/* rpc/xdr.h - classic XDR names over qxsupport's XDR streams and filters.
 *
 * The stream record, its operations and the XDR_* macros are the library's
 * (qx/qxrpc.h). Filters the library exports under other names are mapped by
 * macro, so (xdrproc_t) xdr_int is the library's function; filters the
 * library lacks are static inline functions over its exported primitives.
 * Decoding allocates with the C library allocator; xdr_free releases. */
#ifndef QX_COMPAT_RPC_XDR_H
#define QX_COMPAT_RPC_XDR_H

#include <arpa/inet.h>
#include <limits.h>

#include "types.h"

/* Filters of the library, under their classic names. */
#define xdr_void qx_xdr_void
#define xdr_int qx_xdr_int
#define xdr_u_int qx_xdr_u_int
#define xdr_long qx_xdr_long
#define xdr_u_long qx_xdr_u_long
#define xdr_short qx_xdr_short
#define xdr_u_short qx_xdr_u_short
#define xdr_char qx_xdr_char
#define xdr_u_char qx_xdr_u_char
#define xdr_bool qx_xdr_bool
#define xdr_enum qx_xdr_enum
#define xdr_opaque qx_xdr_opaque
#define xdr_bytes qx_xdr_bytes
#define xdr_string qx_xdr_string
#define xdr_pointer qx_xdr_pointer
/* Fixed-width names of the same filters. */
#define xdr_int16_t qx_xdr_short
#define xdr_u_int16_t qx_xdr_u_short
#define xdr_uint16_t qx_xdr_u_short
#define xdr_int32_t qx_xdr_int
#define xdr_u_int32_t qx_xdr_u_int
#define xdr_uint32_t qx_xdr_u_int
#define xdr_int64_t xdr_hyper
#define xdr_u_int64_t xdr_u_hyper
#define xdr_uint64_t xdr_u_hyper
/* xdr_hyper, xdr_u_hyper, xdr_longlong_t, xdr_u_longlong_t, xdr_netobj,
 * xdr_wrapstring, xdr_union and xdr_reference keep their names. */

/* Lower-case stream macros. */
#define xdr_getpos(x) XDR_GETPOS(x)
#define xdr_setpos(x, p) XDR_SETPOS(x, p)
#define xdr_inline(x, n) XDR_INLINE(x, n)
#define xdr_destroy(x) XDR_DESTROY(x)

#define NULL_xdrproc_t ((xdrproc_t)0)

/* In-line access to space XDR_INLINE handed out: four bytes a unit, in
 * network order. The space has any alignment, so every unit is copied. */
#define IXDR_GET_INT32(buf) ((buf) += 1, qx_compat_ixdr_get((buf)-1))
#define IXDR_PUT_INT32(buf, v) ((buf) += 1, qx_compat_ixdr_put((buf)-1, (int32_t)(uint32_t)(v)))
#define IXDR_GET_U_INT32(buf) ((uint32_t)IXDR_GET_INT32(buf))
#define IXDR_PUT_U_INT32(buf, v) IXDR_PUT_INT32((buf), (v))
#define IXDR_GET_LONG(buf) ((long)IXDR_GET_INT32(buf))
#define IXDR_PUT_LONG(buf, v) IXDR_PUT_INT32((buf), (v))
#define IXDR_GET_U_LONG(buf) ((u_long)(uint32_t)IXDR_GET_INT32(buf))
#define IXDR_PUT_U_LONG(buf, v) IXDR_PUT_INT32((buf), (v))
#define IXDR_GET_BOOL(buf) ((bool_t)IXDR_GET_INT32(buf))
#define IXDR_PUT_BOOL(buf, v) IXDR_PUT_INT32((buf), (v))
#define IXDR_GET_ENUM(buf, t) ((t)IXDR_GET_INT32(buf))
#define IXDR_PUT_ENUM(buf, v) IXDR_PUT_INT32((buf), (v))
#define IXDR_GET_SHORT(buf) ((short)IXDR_GET_INT32(buf))
#define IXDR_PUT_SHORT(buf, v) IXDR_PUT_INT32((buf), (v))
#define IXDR_GET_U_SHORT(buf) ((u_short)IXDR_GET_INT32(buf))
#define IXDR_PUT_U_SHORT(buf, v) IXDR_PUT_INT32((buf), (v))

#define xdr_array qx_compat_xdr_array
#define xdr_vector qx_compat_xdr_vector
#define xdr_float qx_compat_xdr_float
#define xdr_double qx_compat_xdr_double
#define xdr_quad_t qx_compat_xdr_quad_t
#define xdr_u_quad_t qx_compat_xdr_u_quad_t
#define xdr_free qx_compat_xdr_free
#define xdrmem_create qx_compat_xdrmem_create

#ifdef __cplusplus
extern "C" {
#endif

static inline int32_t qx_compat_ixdr_get(const void *unit) {
    uint32_t word;
    memcpy(&word, unit, sizeof word);
    return (int32_t)ntohl(word);
}

static inline void qx_compat_ixdr_put(void *unit, int32_t value) {
    uint32_t word = htonl((uint32_t)value);
    memcpy(unit, &word, sizeof word);
}

/* Runs elproc in free mode over the first count elements of array. */
static inline void qx_compat_free_elements(XDR *xdrs, char *array, u_int count, u_int elsize,
                                           xdrproc_t elproc) {
    enum xdr_op op = xdrs->x_op;
    u_int i;
    xdrs->x_op = XDR_FREE;
    for (i = 0; i < count; i++)
        (void)(*elproc)(xdrs, array + (size_t)i * elsize);
    xdrs->x_op = op;
}

/* Frees the elements and the block of a decoded array. Kept out of line:
 * inlined into a call that encodes a program's own array, the compiler
 * would see that array's storage reach free (on the free-mode path that the
 * call never takes) and warn. */
static __attribute__((noinline, unused)) void
qx_compat_free_array(XDR *xdrs, char **arrp, u_int count, u_int elsize, xdrproc_t elproc) {
    if (*arrp == NULL) return;
    qx_compat_free_elements(xdrs, *arrp, count, elsize, elproc);
    free(*arrp);
    *arrp = NULL;
}

/* A counted array of at most maxsize elements of elsize bytes, each moved
 * by elproc. Decoding into a null *arrp makes a zeroed block that grows as
 * elements arrive (never more than about twice what was received); a
 * non-null *arrp must hold maxsize elements. A failed decoding of a new
 * block releases it and leaves *arrp null and *sizep 0. */
static inline bool_t qx_compat_xdr_array(XDR *xdrs, char **arrp, u_int *sizep, u_int maxsize,
                                         u_int elsize, xdrproc_t elproc) {
    u_int count = *sizep;
    u_int i, have;
    char *array = *arrp, *made = NULL;
    int fresh = 0;
    if (xdrs->x_op == XDR_FREE) {
        qx_compat_free_array(xdrs, arrp, count, elsize, elproc);
        return TRUE;
    }
    if (!qx_xdr_u_int(xdrs, &count)) return FALSE;
    if (count > maxsize || (elsize != 0 && count > (size_t)-1 / elsize)) return FALSE;
    if (xdrs->x_op == XDR_DECODE) {
        *sizep = count;
        if (count == 0) return TRUE;
        fresh = array == NULL;
    }
    have = fresh ? 0 : count;
    for (i = 0; i < count; i++) {
        if (i == have) {
            /* Room for as many elements again as have arrived, 16 first. */
            u_int more = have < 16 ? 16 : have;
            char *grown;
            if (more > count - have) more = count - have;
            grown = (char *)realloc(made, ((size_t)have + more) * elsize);
            if (grown == NULL) break;
            memset(grown + (size_t)have * elsize, 0, (size_t)more * elsize);
            array = made = grown;
            have += more;
        }
        if (!(*elproc)(xdrs, array + (size_t)i * elsize)) break;
    }
    if (i == count) {
        if (fresh) *arrp = made;
        return TRUE;
    }
    if (fresh) {
        /* The failed element may be partly decoded: it is freed too. */
        if (made != NULL) qx_compat_free_elements(xdrs, made, i < have ? i + 1 : i, elsize, elproc);
        free(made);
        *arrp = NULL;
        *sizep = 0;
    }
    return FALSE;
}

/* nelem elements of elsize bytes at basep, without a count. */
static inline bool_t qx_compat_xdr_vector(XDR *xdrs, char *basep, u_int nelem, u_int elsize,
                                          xdrproc_t elproc) {
    u_int i;
    for (i = 0; i < nelem; i++)
        if (!(*elproc)(xdrs, basep + (size_t)i * elsize)) return FALSE;
    return TRUE;
}

/* IEEE single and double precision in network order (the double high word
 * first), moved as their bit patterns. */
static inline bool_t qx_compat_xdr_float(XDR *xdrs, float *fp) {
    uint32_t bits = 0;
    typedef char qx_compat_float_is_32_bits[sizeof(float) == 4 ? 1 : -1];
    (void)sizeof(qx_compat_float_is_32_bits);
    if (xdrs->x_op == XDR_ENCODE) memcpy(&bits, fp, sizeof bits);
    if (!qx_xdr_u_int(xdrs, &bits)) return FALSE;
    if (xdrs->x_op == XDR_DECODE) memcpy(fp, &bits, sizeof bits);
    return TRUE;
}

static inline bool_t qx_compat_xdr_double(XDR *xdrs, double *dp) {
    uint64_t bits = 0;
    typedef char qx_compat_double_is_64_bits[sizeof(double) == 8 ? 1 : -1];
    (void)sizeof(qx_compat_double_is_64_bits);
    if (xdrs->x_op == XDR_ENCODE) memcpy(&bits, dp, sizeof bits);
    if (!xdr_u_hyper(xdrs, &bits)) return FALSE;
    if (xdrs->x_op == XDR_DECODE) memcpy(dp, &bits, sizeof bits);
    return TRUE;
}

/* rpcgen's filters of hyper and unsigned hyper. */
static inline bool_t qx_compat_xdr_quad_t(XDR *xdrs, quad_t *qp) { return xdr_hyper(xdrs, qp); }
static inline bool_t qx_compat_xdr_u_quad_t(XDR *xdrs, u_quad_t *qp) {
    return xdr_u_hyper(xdrs, qp);
}

/* Releases what decoding with proc allocated inside the object. */
static inline void qx_compat_xdr_free(xdrproc_t proc, void *objp) {
    (void)slxdr_free(qx_compat_inst(), proc, objp);
}

static inline void qx_compat_xdrmem_create(XDR *xdrs, caddr_t addr, u_int size, enum xdr_op op) {
    slxdrmem_create(qx_compat_inst(), xdrs, addr, size, op);
}

#ifdef __cplusplus
}
#endif

#endif
