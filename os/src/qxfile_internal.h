// Shared steps of the buffered streams: the handle test, refills and the
// flush, used by the read and the write halves.
#pragma once

#include <cerrno>

#include "qx/qxfile.h"

// True when stream is an open stream; otherwise errno is EBADF.
inline bool qx__qxfile_ok(const QXFILE *stream) {
    if (stream != nullptr && stream->magic == QXFILE_MAGIC) return true;
    errno = EBADF;
    return false;
}

// Writes the queue if there is one: 0, or -1 with stream->error set.
int qx__qxfile_flush(QXFILE *stream);

// Flush before reading, only when something is queued.
inline int qx__qxfile_settle(QXFILE *stream) {
    return stream->pendingCount > 0 ? qx__qxfile_flush(stream) : 0;
}

// Drops every queued piece without writing it.
void qx__qxfile_drop_queue(QXFILE *stream);
