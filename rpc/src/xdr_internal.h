// Helpers shared by the XDR streams and filters.
#pragma once

#include <cstring>

#include "qx/qxrpc.h"

// Units in network order at any alignment.
inline uint32_t qx__get_be32(const void *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
}
inline void qx__put_be32(void *p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

// Points a memory stream at size bytes from buf for op, the way
// slxdrmem_create does, keeping its operations and instance: a stream that
// is used again and again is made once. A buffer without bytes, or larger
// than a count can say, is cut to fit.
inline void qx__xdrmem_reset(XDR *xdrs, char *buf, uint32_t size, enum xdr_op op) {
    xdrs->x_op = op;
    xdrs->x_private = xdrs->x_base = buf;
    xdrs->x_handy = buf == nullptr ? 0 : size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// Zero padding after opaque data and strings.
extern const char xdr_zero[BYTES_PER_XDR_UNIT];

// Bytes a decoder can still read from the stream when its kind knows them
// (a memory stream), else -1.
int64_t qx__xdr_bytes_left(const XDR *xdrs);

// The record stream's table, so that callers can tell the kind apart.
const struct xdr_ops *xdrrec_ops();

// True when a record stream holds part of a record or bytes not yet
// decoded; unlike xdrrec_eof it never reads.
bool qx__xdrrec_holds_input(XDR *xdrs);

// Starts the next record: skips the rest of the current one as
// xdrrec_skiprecord does (whatever that gives), then sets *in_header and
// reads the first fragment header of the next record, so that its decoder
// finds the record's data in place. When reading the header fails, the
// decoder's first read fails without asking for input again, as it would
// have had it read the header itself.
void qx__xdrrec_next_record(XDR *xdrs, bool *in_header);

// Ends the record being encoded as xdrrec_endofrecord with send now does,
// up to the write: returns the block to write (every record waiting before
// this one too) and sets *len, for a caller that sends it itself; null when
// xdrs is no live record stream. Once the whole block is sent,
// qx__xdrrec_block_sent empties the buffer; unsent, the block stays
// buffered as after a failed write.
char *qx__xdrrec_end_block(XDR *xdrs, int *len);
void qx__xdrrec_block_sent(XDR *xdrs);

// What a transport can do besides the record stream's read and write
// functions, so that large opaque data moves between the caller's memory
// and the connection without passing through the stream's buffer.
struct qx__xdrrec_io {
    // Writes head, then body, as one block (head_len + body_len, or -1)
    // that holds the start of a fragment which is not the last of its
    // record: the rest of the record follows at once.
    int (*write2)(void *handle, const char *head, int head_len, const char *body, int body_len);
    // Bytes that have come in on the connection and wait to be read (0
    // when it cannot tell).
    uint32_t (*waiting)(void *handle);
};
// Gives a record stream those functions (a null one is not used).
void qx__xdrrec_set_io(XDR *xdrs, const qx__xdrrec_io *io);

// Bytes of the current input fragment known to have arrived (buffered by
// the stream, or waiting on the connection, which is asked only when the
// buffer holds fewer than want), up to want; 0 for a stream of another
// kind. A decoder may size a block by them without trusting a peer's
// count.
uint32_t qx__xdrrec_arrived(XDR *xdrs, uint32_t want);
