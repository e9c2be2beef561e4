// Buffered streams, writing: every write queues a private copy; the flush
// writes the whole queue with one write at the logical position (or at the
// end of the file when appending). A failed flush keeps every byte that was
// not written, so the next flush goes on where this one stopped.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "qx_alloc.h"
#include "qx_sys.h"
#include "qxfile_internal.h"

namespace {

size_t queued_bytes(const QXFILE *stream) {
    size_t total = 0;
    for (int32_t i = 0; i < stream->pendingCount; ++i)
        total += stream->pending[i].length;
    return total;
}

int fail(QXFILE *stream, int err) {
    stream->error = err;
    errno = err;
    return -1;
}

// Removes the first `written` bytes from the queue after a partial flush.
void drop_written(QXFILE *stream, size_t written) {
    int32_t first = 0;
    while (first < stream->pendingCount && written >= stream->pending[first].length) {
        written -= stream->pending[first].length;
        qx__free(stream->pending[first].data);
        ++first;
    }
    int32_t left = stream->pendingCount - first;
    std::memmove(stream->pending, stream->pending + first, sizeof(QXFILE_PIECE) * left);
    for (int32_t i = left; i < stream->pendingCount; ++i)
        stream->pending[i] = QXFILE_PIECE{nullptr, 0};
    stream->pendingCount = left;
    if (left > 0 && written > 0) {
        QXFILE_PIECE &p = stream->pending[0];
        std::memmove(p.data, p.data + written, p.length - written);
        p.length -= written;
    }
}

} // namespace

int qx__qxfile_flush(QXFILE *stream) {
    size_t total = queued_bytes(stream);
    if (total == 0) {
        // Only empty pieces (from empty texts): nothing to write.
        qx__qxfile_drop_queue(stream);
        return 0;
    }
    // A single piece is written from its own copy; several are gathered.
    unsigned char *area = stream->pending[0].data;
    if (stream->pendingCount > 1) {
        area = static_cast<unsigned char *>(qx__malloc(total));
        if (area == nullptr) return fail(stream, ENOMEM);
    }
    off_t at = stream->append ? lseek(stream->fd, 0, SEEK_END)
                              : lseek(stream->fd, stream->position, SEEK_SET);
    int err = 0;
    size_t written = 0;
    if (at < 0) {
        err = errno;
    } else if (at > INT32_MAX - static_cast<off_t>(total)) {
        err = EFBIG;
    } else {
        // The descriptor moved: the read buffer no longer matches the file.
        stream->readCount = 0;
        stream->position = static_cast<int32_t>(at);
        if (area != stream->pending[0].data) {
            size_t off = 0;
            for (int32_t i = 0; i < stream->pendingCount; ++i) {
                std::memcpy(area + off, stream->pending[i].data, stream->pending[i].length);
                off += stream->pending[i].length;
            }
        }
        err = qx__write_all(stream->fd, area, total, &written);
        stream->position += static_cast<int32_t>(written);
    }
    if (area != stream->pending[0].data) qx__free(area);
    if (err != 0) {
        drop_written(stream, written);
        return fail(stream, err);
    }
    qx__qxfile_drop_queue(stream);
    return 0;
}

extern "C" {

QX_API int QXfflush(QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return -1;
    return qx__qxfile_settle(stream);
}

QX_API size_t QXfwrite(const void *data, size_t size, size_t count, QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return 0;
    if (size == 0) return 0;
    if (count > SIZE_MAX / size || (data == nullptr && count > 0)) {
        fail(stream, EINVAL);
        return 0;
    }
    // A queue that a failed flush left full is written before it grows.
    if (stream->pendingCount >= QXFILE_MAXPENDING && qx__qxfile_flush(stream) != 0) return 0;
    size_t n = size * count;
    auto *copy = static_cast<unsigned char *>(qx__malloc(n > 0 ? n : 1));
    if (copy == nullptr) {
        fail(stream, ENOMEM);
        return 0;
    }
    if (n > 0) std::memcpy(copy, data, n);
    stream->pending[stream->pendingCount++] = QXFILE_PIECE{copy, n};
    if (stream->pendingCount >= QXFILE_MAXPENDING || queued_bytes(stream) > QXFILE_FLUSHBYTES)
        qx__qxfile_flush(stream);
    return count;
}

QX_API int QXfputc(int byte, QXFILE *stream) {
    unsigned char b = static_cast<unsigned char>(byte);
    return QXfwrite(&b, 1, 1, stream) == 1 ? byte : -1;
}

QX_API int QXfputs(const char *text, QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return -1;
    if (text == nullptr) {
        fail(stream, EINVAL);
        return -1;
    }
    size_t len = std::strlen(text);
    if (QXfwrite(text, 1, len, stream) == 0) return -1;
    return static_cast<int>(len);
}

QX_API int QXfprintf(QXFILE *stream, const char *format, ...) {
    if (!qx__qxfile_ok(stream)) return 0;
    if (format == nullptr) return fail(stream, EINVAL);
    char local[QXFILE_PRINTFAREA];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (n <= 0) return n;
    char *text = local;
    if (n >= QXFILE_PRINTFAREA) {
        // Too long for the local area: the whole text or nothing.
        text = static_cast<char *>(qx__malloc(static_cast<size_t>(n) + 1));
        if (text == nullptr) return fail(stream, ENOMEM);
        va_start(args, format);
        std::vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
        va_end(args);
    }
    int result = static_cast<int>(QXfwrite(text, 1, static_cast<size_t>(n), stream));
    if (text != local) qx__free(text);
    return result;
}

} // extern "C"
