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

// The next len bytes of a memory stream, taken as its inline takes them;
// null when fewer are left.
inline char *qx__xdrmem_take(XDR *xdrs, uint32_t len) {
    if (xdrs->x_handy < 0 || static_cast<uint32_t>(xdrs->x_handy) < len) return nullptr;
    char *p = xdrs->x_private;
    xdrs->x_private += len;
    xdrs->x_handy -= static_cast<int32_t>(len);
    return p;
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

// What the start of a record tells its reader: in_header, set once the
// next record's header is being read (a read that waits then is a wait
// inside a call header); alone, set when the record is whole in the buffer
// and nothing follows it there: once it is read no further record waits
// (decoding it never reads again), as qx__xdrrec_more_input would find.
struct qx__record_start {
    bool in_header;
    bool alone;
};

// Starts the next record: skips the rest of the current one as
// xdrrec_skiprecord does (whatever that gives), then sets marks->in_header
// (and marks->alone as it is) and reads the first fragment header of the
// next record, so that its decoder finds the record's data in place. When
// reading the header fails, the decoder's first read fails without asking
// for input again, as it would have had it read the header itself. Returns
// the record's first want bytes, taken as inline takes them, when its
// first fragment and the buffer hold them; else null, and nothing of the
// record is taken.
const char *qx__xdrrec_next_record(XDR *xdrs, qx__record_start *marks, uint32_t want);

// True when a further record waits in the stream's buffer once the rest of
// the current one is skipped (the contrary of xdrrec_eof, which it calls
// only when part of the current record is left).
bool qx__xdrrec_more_input(XDR *xdrs);

// Ends the record being encoded as xdrrec_endofrecord with send now does,
// with the transport's write_last (qx__xdrrec_io) for the last block where
// the stream has one, else with its write function; false when xdrs is no
// live record stream or the block was not all sent (it stays buffered then).
bool qx__xdrrec_send_record(XDR *xdrs);

// A successful reply as one record, encoded as xdr_replymsg and ended as
// qx__xdrrec_send_record end it: the six units of its fixed part
// (qx__put_success_head), the results (qx__results), then the end of the
// record, its last block sent as there. True when the reply was encoded
// whole (whether sent or not, as with xdr_replymsg and the end of record),
// false when it was not (or xdrs is no live record stream).
bool_t qx__xdrrec_success(XDR *xdrs, uint32_t xid, enum_t verf_flavor, xdrproc_t proc, void *where);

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
    // Writes the last block of a record, as the write function would, but
    // knowing that the record ends with it.
    xdrrec_io_fn write_last;
};
// Gives a record stream those functions (a null one is not used). A caller
// that makes a transport's stream anew makes one without them, so its own
// functions see every byte.
void qx__xdrrec_set_io(XDR *xdrs, const qx__xdrrec_io *io);

// Bytes of the current input fragment known to have arrived (buffered by
// the stream, or waiting on the connection, which is asked only when the
// buffer holds fewer than want), up to want; 0 for a stream of another
// kind. A decoder may size a block by them without trusting a peer's
// count.
uint32_t qx__xdrrec_arrived(XDR *xdrs, uint32_t want);

// ---- Message fast paths (rpc_msg.cc)

// The first ten units of a call: its header, the credential's flavor and
// length and two units more (the verifier's head after a null credential).
constexpr uint32_t qx__call_head_size = 40;

// Decodes a call as xdr_callmsg does, its first qx__call_head_size bytes
// already taken from the stream into head.
bool_t qx__call_from(XDR *xdrs, struct rpc_msg *msg, const char *head);

// The six units of the common reply: accepted, with a verifier of the given
// flavor and no body, and SUCCESS.
constexpr uint32_t qx__success_head_size = 24;
inline void qx__put_success_head(char *p, uint32_t xid, enum_t verf_flavor) {
    qx__put_be32(p, xid);
    qx__put_be32(p + 4, REPLY);
    qx__put_be32(p + 8, MSG_ACCEPTED);
    qx__put_be32(p + 12, static_cast<uint32_t>(verf_flavor));
    qx__put_be32(p + 16, 0);
    qx__put_be32(p + 20, SUCCESS);
}

// The results of a successful reply, as xdr_replymsg moves them: nothing
// for qx_xdr_void, a failure for no filter, else the filter's result.
inline bool_t qx__results(XDR *xdrs, xdrproc_t proc, void *where) {
    if (proc == reinterpret_cast<xdrproc_t>(qx_xdr_void)) return 1;
    return proc != nullptr && proc(xdrs, where);
}
