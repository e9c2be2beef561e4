// The record-marking stream: XDR over a connection, in fragments that each
// start with a 4-byte header (top bit: last fragment of the record; low 31
// bits: its length).
#include <climits>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "xdr_internal.h"

namespace {

constexpr uint32_t last_frag_bit = 0x80000000u;
constexpr uint32_t default_size = 4000;

struct rec_stream {
    void *handle;
    char *buffer; // both areas: send_size + recv_size + 4 bytes
    xdrrec_io_fn write_fn;
    char *out_base;
    char *out_pos;
    char *out_end;
    char *frag_header;
    bool_t frag_sent;
    xdrrec_io_fn read_fn;
    uint32_t in_size;
    char *in_base;
    char *in_pos;
    char *in_end;
    int32_t frag_left;
    bool_t last_frag;
    // At the start of a record, before its first fragment header: a skip
    // has nothing to pass over. Without it a second skip in a row (after a
    // read that failed before any header came) would pass over the whole
    // next record.
    bool at_record_start;
    // Input failed under inline at a fragment boundary: the read that falls
    // back from it fails at once instead of asking (and waiting) again.
    bool boundary_failed;
    // The transport's gathered write and count of waiting input, or null.
    const qx__xdrrec_io *io;
    uint32_t send_size;
    uint32_t recv_size;
};

rec_stream *rs(XDR *x) { return reinterpret_cast<rec_stream *>(x->x_private); }

// ---- output

// Closes the fragment being built with its header; the length of the
// block that then waits from out_base on.
int close_fragment(rec_stream *r, bool last) {
    uint32_t len = static_cast<uint32_t>(r->out_pos - r->frag_header - 4);
    qx__put_be32(r->frag_header, len | (last ? last_frag_bit : 0));
    return static_cast<int>(r->out_pos - r->out_base);
}

// The block was written: the buffer starts a new fragment.
void block_written(rec_stream *r) {
    r->frag_header = r->out_base;
    r->out_pos = r->out_base + 4;
}

// Writes the fragment being built, and every record waiting before it, in
// one call. On failure the bytes stay buffered.
bool flush_out(rec_stream *r, bool last) {
    int total = close_fragment(r, last);
    if (r->write_fn(r->handle, r->out_base, total) != total) return false;
    block_written(r);
    return true;
}

bool_t rec_putlong(XDR *x, const int32_t *v) {
    rec_stream *r = rs(x);
    if (r->out_end - r->out_pos < 4) {
        r->frag_sent = 1;
        if (!flush_out(r, false)) return 0;
    }
    qx__put_be32(r->out_pos, static_cast<uint32_t>(*v));
    r->out_pos += 4;
    return 1;
}

// The most one gathered write carries, buffered and caller's bytes
// together: the block's length stays countable by an int, its fragment's
// by 31 bits.
constexpr uint32_t direct_limit = 1u << 30;

// putbytes of more than the buffer has room for, on a transport that writes
// two pieces as one block: the fragment being built (and every record
// waiting before it) goes out together with the caller's bytes as its body,
// so they are never copied into the buffer. The fragment ends on a
// multiple of four bytes, and its last 1 to 4 bytes of the caller's stay
// behind in the buffer, so that the record's last fragment, which the end
// of the record sends, is never empty. What is left (all of it when there
// is too little to send this way) is for the buffer. False when the write
// fails; the buffer then holds what it held.
[[gnu::noinline]] bool put_direct(rec_stream *r, const char *&addr, uint32_t &len) {
    while (len > static_cast<uint32_t>(r->out_end - r->out_pos)) {
        const uint32_t held = static_cast<uint32_t>(r->out_pos - r->frag_header - 4);
        const uint32_t head = static_cast<uint32_t>(r->out_pos - r->out_base);
        if (head >= direct_limit) break;
        uint32_t body = len - 1 < direct_limit - head ? len - 1 : direct_limit - head;
        body -= (held + body) % 4;
        if (body < 4) break;
        qx__put_be32(r->frag_header, held + body);
        r->frag_sent = 1;
        const int total = static_cast<int>(head + body);
        if (r->io->write2(r->handle, r->out_base, static_cast<int>(head), addr,
                          static_cast<int>(body)) != total)
            return false;
        block_written(r);
        addr += body;
        len -= body;
    }
    return true;
}

bool_t rec_putbytes(XDR *x, const char *addr, uint32_t len) {
    rec_stream *r = rs(x);
    if (len > static_cast<uint32_t>(r->out_end - r->out_pos) && r->io != nullptr &&
        r->io->write2 != nullptr && !put_direct(r, addr, len))
        return 0;
    while (len > 0) {
        uint32_t room = static_cast<uint32_t>(r->out_end - r->out_pos);
        uint32_t n = len < room ? len : room;
        std::memcpy(r->out_pos, addr, n);
        r->out_pos += n;
        addr += n;
        len -= n;
        if (r->out_pos == r->out_end) {
            r->frag_sent = 1;
            if (!flush_out(r, false)) return 0;
        }
    }
    return 1;
}

// ---- input

// Reads more input. The new bytes land at the same offset modulo 4 as the
// end of the old ones, so units keep their alignment in memory. A read that
// brings nothing fails, so a closed peer cannot make a reader spin.
bool refill(rec_stream *r) {
    uint32_t offset = static_cast<uint32_t>(r->in_end - r->in_base) % 4;
    char *where = r->in_base + offset;
    int n = r->read_fn(r->handle, where, static_cast<int>(r->in_size - offset));
    if (n <= 0 || static_cast<uint32_t>(n) > r->in_size - offset) return false;
    r->in_pos = where;
    r->in_end = where + n;
    return true;
}

// Copies len bytes of input to addr through the buffer, refilling it as
// needed; the count copied, fewer than len when input fails.
uint32_t copy_input(rec_stream *r, char *addr, uint32_t len) {
    uint32_t done = 0;
    while (done < len) {
        uint32_t have = static_cast<uint32_t>(r->in_end - r->in_pos);
        if (have == 0) {
            if (!refill(r)) break;
            continue;
        }
        uint32_t n = len - done < have ? len - done : have;
        std::memcpy(addr + done, r->in_pos, n);
        r->in_pos += n;
        done += n;
    }
    return done;
}

bool get_input_bytes(rec_stream *r, char *addr, uint32_t len) {
    return copy_input(r, addr, len) == len;
}

// Reads the next fragment header, from the buffer when it holds one (after
// one refill when it is empty).
bool next_fragment(rec_stream *r) {
    if (r->boundary_failed) {
        r->boundary_failed = false;
        return false;
    }
    if (r->in_pos == r->in_end && !refill(r)) return false;
    uint32_t h;
    if (r->in_end - r->in_pos >= 4) {
        h = qx__get_be32(r->in_pos);
        r->in_pos += 4;
    } else {
        char header[4];
        if (!get_input_bytes(r, header, 4)) return false;
        h = qx__get_be32(header);
    }
    r->last_frag = (h & last_frag_bit) != 0;
    r->frag_left = static_cast<int32_t>(h & ~last_frag_bit);
    r->at_record_start = false;
    return true;
}

bool skip_input_bytes(rec_stream *r, uint32_t cnt) {
    while (cnt > 0) {
        uint32_t have = static_cast<uint32_t>(r->in_end - r->in_pos);
        if (have == 0) {
            if (!refill(r)) return false;
            continue;
        }
        uint32_t n = cnt < have ? cnt : have;
        r->in_pos += n;
        cnt -= n;
    }
    return true;
}

// copy_input for n bytes of the current fragment that the buffer does not
// hold and that are more than a refill could bring: what is buffered is
// copied, the rest is read straight into addr. The reads stay inside the
// fragment (n is at most what is left of it) and loop over short counts;
// a read that fails or brings nothing ends it. The stream then holds
// nothing, and its next refill lands where the bytes read here would have
// put it, so that units keep their alignment. The count moved.
[[gnu::noinline]] uint32_t read_direct(rec_stream *r, char *addr, uint32_t n) {
    uint32_t done = static_cast<uint32_t>(r->in_end - r->in_pos);
    std::memcpy(addr, r->in_pos, done);
    uint32_t offset = static_cast<uint32_t>(r->in_end - r->in_base) % 4;
    while (done < n) {
        const int ask = n - done < INT32_MAX ? static_cast<int>(n - done) : INT32_MAX;
        const int got = r->read_fn(r->handle, addr + done, ask);
        if (got <= 0 || got > ask) break;
        offset = (offset + static_cast<uint32_t>(got)) % 4;
        done += static_cast<uint32_t>(got);
    }
    r->in_pos = r->in_end = r->in_base + offset;
    return done;
}

// Moves n bytes of the current fragment (n is at most what is left of it)
// to addr and counts them off the fragment, also those moved before input
// failed: a later skip then passes over exactly the rest of the record.
bool get_fragment_bytes(rec_stream *r, char *addr, uint32_t n) {
    const uint32_t have = static_cast<uint32_t>(r->in_end - r->in_pos);
    const uint32_t moved =
        n <= have || n - have < r->in_size ? copy_input(r, addr, n) : read_direct(r, addr, n);
    r->frag_left -= static_cast<int32_t>(moved);
    return moved == n;
}

// Moves up to len bytes of the current record to addr, reading fragment
// headers as they come; stops early only at the end of the record. Returns
// the count moved, or -1 when input fails.
int64_t read_record(rec_stream *r, char *addr, uint32_t len) {
    uint32_t done = 0;
    while (done < len) {
        if (r->frag_left == 0) {
            if (r->last_frag) break;
            if (!next_fragment(r)) return -1;
            continue;
        }
        uint32_t want = len - done;
        uint32_t n = want < static_cast<uint32_t>(r->frag_left) ? want : r->frag_left;
        if (!get_fragment_bytes(r, addr + done, n)) return -1;
        done += n;
    }
    return done;
}

bool_t rec_getbytes(XDR *x, char *addr, uint32_t len) {
    return read_record(rs(x), addr, len) == static_cast<int64_t>(len);
}

// At a fragment boundary, reads headers until the fragment has data or the
// record ends; false when input fails.
bool enter_fragment(rec_stream *r) {
    while (r->frag_left == 0 && !r->last_frag)
        if (!next_fragment(r)) return false;
    return true;
}

bool_t rec_getlong(XDR *x, int32_t *v) {
    rec_stream *r = rs(x);
    if (r->frag_left == 0 && !enter_fragment(r)) return 0;
    if (r->frag_left >= 4 && r->in_end - r->in_pos >= 4) {
        *v = static_cast<int32_t>(qx__get_be32(r->in_pos));
        r->in_pos += 4;
        r->frag_left -= 4;
        return 1;
    }
    char unit[4];
    if (!rec_getbytes(x, unit, 4)) return 0;
    *v = static_cast<int32_t>(qx__get_be32(unit));
    return 1;
}

// Skips what is left of the current record, reading its further fragment
// headers. Out of line: a server calls skip_rest between every two records,
// nearly always with nothing left to skip.
[[gnu::noinline]] bool skip_fragments(rec_stream *r) {
    while (r->frag_left > 0 || !r->last_frag) {
        if (!skip_input_bytes(r, static_cast<uint32_t>(r->frag_left))) return false;
        r->frag_left = 0;
        if (!r->last_frag && !next_fragment(r)) return false;
    }
    return true;
}

// Skips what is left of the current record.
bool skip_rest(rec_stream *r) {
    if (r->at_record_start || (r->frag_left == 0 && r->last_frag)) return true;
    return skip_fragments(r);
}

// ---- the rest of the table

uint32_t rec_getpostn(XDR *) { return UINT32_MAX; }

bool_t rec_setpostn(XDR *, uint32_t) { return 0; }

// Takes len bytes for inline from the fragment's buffered data; null when
// the fragment or the buffer holds fewer.
int32_t *take_inline(rec_stream *r, uint32_t len) {
    if (len > static_cast<uint32_t>(r->frag_left) ||
        static_cast<uint32_t>(r->in_end - r->in_pos) < len)
        return nullptr;
    char *p = r->in_pos;
    r->in_pos += len;
    r->frag_left -= static_cast<int32_t>(len);
    return reinterpret_cast<int32_t *>(p);
}

// Inline at a fragment boundary: enters the next fragment with data first.
// When input fails, the read that falls back fails at once. Out of line, so
// that inline inside a fragment stays a few instructions.
[[gnu::noinline]] int32_t *inline_at_boundary(rec_stream *r, uint32_t len) {
    if (!enter_fragment(r)) {
        r->boundary_failed = true;
        return nullptr;
    }
    return take_inline(r, len);
}

int32_t *rec_inline(XDR *x, uint32_t len) {
    rec_stream *r = rs(x);
    if (x->x_op == XDR_DECODE)
        return r->frag_left == 0 ? inline_at_boundary(r, len) : take_inline(r, len);
    if (x->x_op != XDR_ENCODE || static_cast<uint32_t>(r->out_end - r->out_pos) < len)
        return nullptr;
    char *p = r->out_pos;
    r->out_pos += len;
    return reinterpret_cast<int32_t *>(p);
}

void rec_destroy(XDR *x);

constexpr xdr_ops rec_ops = {rec_getlong,  rec_putlong,  rec_getbytes, rec_putbytes,
                             rec_getpostn, rec_setpostn, rec_inline,   rec_destroy};

// A stream whose creation failed, or that was destroyed: every operation
// fails and nothing is touched.
bool_t dead_getlong(XDR *, int32_t *) { return 0; }
bool_t dead_putlong(XDR *, const int32_t *) { return 0; }
bool_t dead_getbytes(XDR *, char *, uint32_t) { return 0; }
bool_t dead_putbytes(XDR *, const char *, uint32_t) { return 0; }
int32_t *dead_inline(XDR *, uint32_t) { return nullptr; }
void dead_destroy(XDR *) {}

constexpr xdr_ops dead_ops = {dead_getlong, dead_putlong, dead_getbytes, dead_putbytes,
                              rec_getpostn, rec_setpostn, dead_inline,   dead_destroy};

void rec_destroy(XDR *x) {
    rec_stream *r = rs(x);
    qx__free(r->buffer);
    qx__free(r);
    x->x_private = nullptr;
    x->x_ops = &dead_ops;
}

// Skips what is left of the current record, so that the next read starts
// with the header of the next one; false when the skip fails.
bool start_record(rec_stream *r) {
    if (!skip_rest(r)) return false;
    r->last_frag = 0;
    r->at_record_start = true;
    r->boundary_failed = false;
    return true;
}

// A record stream, or null when x is of another kind or dead.
rec_stream *rec_of(XDR *x) { return x != nullptr && x->x_ops == &rec_ops ? rs(x) : nullptr; }

// True when the transport's stream x (never null) is a live record stream.
bool live(const XDR *x) { return x->x_ops == &rec_ops; }

} // namespace

const struct xdr_ops *xdrrec_ops() { return &rec_ops; }

void qx__xdrrec_set_io(XDR *xdrs, const qx__xdrrec_io *io) {
    if (rec_stream *r = rec_of(xdrs)) r->io = io;
}

uint32_t qx__xdrrec_arrived(XDR *xdrs, uint32_t want) {
    rec_stream *r = rec_of(xdrs);
    if (r == nullptr || r->frag_left <= 0) return 0;
    const uint32_t left = static_cast<uint32_t>(r->frag_left);
    if (want > left) want = left;
    uint32_t have = static_cast<uint32_t>(r->in_end - r->in_pos);
    if (have < want && r->io != nullptr && r->io->waiting != nullptr) {
        const uint32_t more = r->io->waiting(r->handle);
        have = more < want - have ? have + more : want;
    }
    return have < want ? have : want;
}

bool qx__xdrrec_holds_input(XDR *xdrs) {
    rec_stream *r = rec_of(xdrs);
    if (r == nullptr) return false;
    const bool between_records = r->at_record_start || (r->frag_left == 0 && r->last_frag);
    return r->in_pos != r->in_end || !between_records;
}

namespace {

// The general way into the next record, out of line: from a record left
// unread (skip), or where the common case below meets a header split by
// the buffer's end or an empty fragment.
[[gnu::noinline]] const char *enter_record(rec_stream *r, qx__record_start *marks, uint32_t want,
                                           bool skip) {
    if (skip) {
        const bool skipped = start_record(r);
        marks->in_header = true;
        if (!skipped) return nullptr;
    }
    if (!enter_fragment(r)) {
        r->boundary_failed = true;
        return nullptr;
    }
    return reinterpret_cast<const char *>(take_inline(r, want));
}

// No input came for the next record's header.
[[gnu::noinline]] const char *no_header(rec_stream *r) {
    r->last_frag = 0;
    r->at_record_start = true;
    r->boundary_failed = true;
    return nullptr;
}

} // namespace

const char *qx__xdrrec_next_record(XDR *xdrs, qx__record_start *marks, uint32_t want) {
    marks->alone = false;
    if (!live(xdrs)) {
        marks->in_header = true;
        return nullptr;
    }
    rec_stream *r = rs(xdrs);
    if (!r->at_record_start && (r->frag_left != 0 || !r->last_frag))
        return enter_record(r, marks, want, true);
    // The common case, the previous record read to its end: the next
    // record's first header is read in place, after one refill when the
    // buffer is empty.
    marks->in_header = true;
    r->boundary_failed = false;
    if (r->in_pos == r->in_end && !refill(r)) return no_header(r);
    if (r->in_end - r->in_pos < 4) {
        r->last_frag = 0;
        r->at_record_start = true;
        return enter_record(r, marks, want, false);
    }
    const uint32_t h = qx__get_be32(r->in_pos);
    const uint32_t len = h & ~last_frag_bit;
    char *data = r->in_pos + 4;
    const auto buffered = static_cast<uint32_t>(r->in_end - data);
    r->last_frag = (h & last_frag_bit) != 0;
    r->at_record_start = false;
    if (len == 0) {
        r->in_pos = data;
        r->frag_left = 0;
        return r->last_frag ? nullptr : enter_record(r, marks, want, false);
    }
    // The whole record is buffered and nothing after it: a last fragment
    // that ends where the input does.
    marks->alone = h == (len | last_frag_bit) && buffered == len;
    if (want > len || buffered < want) {
        r->in_pos = data;
        r->frag_left = static_cast<int32_t>(len);
        return nullptr;
    }
    // The first want bytes, taken as inline takes them.
    r->in_pos = data + want;
    r->frag_left = static_cast<int32_t>(len - want);
    return data;
}

namespace {

// qx__xdrrec_more_input when part of the current record is left.
[[gnu::noinline]] bool more_after_rest(XDR *xdrs) { return !xdrrec_eof(xdrs); }

} // namespace

bool qx__xdrrec_more_input(XDR *xdrs) {
    if (!live(xdrs)) return false;
    const rec_stream *r = rs(xdrs);
    if (r->at_record_start || (r->frag_left == 0 && r->last_frag)) return r->in_pos != r->in_end;
    return more_after_rest(xdrs);
}

namespace {

// The fixed part of a successful reply unit by unit, where the buffer has
// no room for all six (a fragment may end among them), as the reply's
// filter writes them then.
[[gnu::noinline]] bool_t put_head_units(XDR *xdrs, uint32_t xid, enum_t verf_flavor) {
    char head[qx__success_head_size];
    qx__put_success_head(head, xid, verf_flavor);
    for (uint32_t i = 0; i < qx__success_head_size; i += 4) {
        const auto unit = static_cast<int32_t>(qx__get_be32(head + i));
        if (!rec_putlong(xdrs, &unit)) return 0;
    }
    return 1;
}

// Sends a record's last block of len bytes; true when all was sent.
inline bool send_last_block(rec_stream *r, int len) {
    xdrrec_io_fn send =
        r->io != nullptr && r->io->write_last != nullptr ? r->io->write_last : r->write_fn;
    return send(r->handle, r->out_base, len) == len;
}

} // namespace

bool_t qx__xdrrec_success(XDR *xdrs, uint32_t xid, enum_t verf_flavor, xdrproc_t proc,
                          void *where) {
    if (!live(xdrs)) return 0;
    rec_stream *r = rs(xdrs);
    bool_t ok = 1;
    if (r->out_end - r->out_pos >= static_cast<ptrdiff_t>(qx__success_head_size)) {
        qx__put_success_head(r->out_pos, xid, verf_flavor);
        r->out_pos += qx__success_head_size;
    } else {
        ok = put_head_units(xdrs, xid, verf_flavor);
    }
    ok = ok && qx__results(xdrs, proc, where);
    // The record ends whatever the results gave, as xdrrec_endofrecord
    // with send now ends it.
    r->frag_sent = 0;
    const int len = close_fragment(r, true);
    if (send_last_block(r, len)) block_written(r);
    return ok;
}

bool qx__xdrrec_send_record(XDR *xdrs) {
    rec_stream *r = rec_of(xdrs);
    if (r == nullptr) return false;
    r->frag_sent = 0;
    const int len = close_fragment(r, true);
    if (!send_last_block(r, len)) return false;
    block_written(r);
    return true;
}

extern "C" {

QX_API uint32_t fix_buf_size(uint32_t size) {
    if (size < 100) size = default_size;
    return size <= UINT32_MAX - 3 ? (size + 3) & ~3u : UINT32_MAX & ~3u;
}

QX_API void slxdrrec_create(SLRPC *inst, XDR *xdrs, uint32_t sendsize, uint32_t recvsize,
                            void *handle, xdrrec_io_fn readit, xdrrec_io_fn writeit) {
    if (xdrs == nullptr) return;
    xdrs->x_ops = &dead_ops;
    xdrs->x_private = nullptr;
    xdrs->x_inst = inst;
    sendsize = fix_buf_size(sendsize);
    recvsize = fix_buf_size(recvsize);
    // Both areas and the alignment slack must be countable by the int
    // lengths of the read and write functions.
    uint64_t total = uint64_t{sendsize} + recvsize + 4;
    auto *r = static_cast<rec_stream *>(qx__calloc(1, sizeof(rec_stream)));
    char *buffer = total <= INT32_MAX && r != nullptr
                       ? static_cast<char *>(qx__malloc(static_cast<size_t>(total)))
                       : nullptr;
    if (buffer == nullptr) {
        slrpc_syslog(inst, qx__log_err, "xdrrec_create: out of memory");
        qx__free(r);
        return;
    }
    r->buffer = buffer;
    r->out_base = buffer + (4 - reinterpret_cast<uintptr_t>(buffer) % 4) % 4;
    r->in_base = r->out_base + sendsize;
    r->handle = handle;
    r->read_fn = readit;
    r->write_fn = writeit;
    r->frag_header = r->out_base;
    r->out_pos = r->out_base + 4;
    r->out_end = r->out_base + sendsize;
    r->frag_sent = 0;
    r->in_size = recvsize;
    r->in_pos = r->in_end = r->in_base + recvsize;
    r->frag_left = 0;
    r->last_frag = 1;
    r->send_size = sendsize;
    r->recv_size = recvsize;
    xdrs->x_ops = &rec_ops;
    xdrs->x_private = reinterpret_cast<char *>(r);
}

QX_API bool_t xdrrec_skiprecord(XDR *xdrs) {
    rec_stream *r = rec_of(xdrs);
    return r != nullptr && start_record(r);
}

QX_API bool_t xdrrec_eof(XDR *xdrs) {
    rec_stream *r = rec_of(xdrs);
    if (r == nullptr || !skip_rest(r)) return 1;
    return r->in_pos == r->in_end;
}

QX_API bool_t xdrrec_endofrecord(XDR *xdrs, bool_t sendnow) {
    rec_stream *r = rec_of(xdrs);
    if (r == nullptr) return 0;
    if (!sendnow && !r->frag_sent && r->out_pos + 4 < r->out_end) {
        // Close the record inside the buffer; it leaves with a later one.
        uint32_t len = static_cast<uint32_t>(r->out_pos - r->frag_header - 4);
        qx__put_be32(r->frag_header, len | last_frag_bit);
        r->frag_header = r->out_pos;
        r->out_pos += 4;
        return 1;
    }
    r->frag_sent = 0;
    return flush_out(r, true);
}

QX_API int xdrrec_readbytes(XDR *xdrs, char *addr, uint32_t len) {
    rec_stream *r = rec_of(xdrs);
    if (r == nullptr || len > INT32_MAX) return -1;
    return static_cast<int>(read_record(r, addr, len));
}

} // extern "C"
