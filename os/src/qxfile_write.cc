// Buffered streams, writing: every write queues a private copy; the flush
// writes the whole queue with one writev at the logical position (or at the
// end of the file when appending). A failed flush keeps every byte that was
// not written, so the next flush goes on where this one stopped.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/uio.h>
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

constexpr size_t gather_bytes = 4096;

// Writes the queue in order with one call, writev or (for up to 4 KiB of
// several pieces) a write of the pieces gathered on the stack, repeated
// until every byte is out: a call interrupted by a signal is repeated, a
// partial one goes on with the rest.
// 0 or the errno; *written counts the bytes that went out.
int write_queue(QXFILE *stream, size_t total, size_t *written) {
    if (stream->pendingCount > 1 && total <= gather_bytes) {
        // Small pieces cost the kernel less gathered here.
        unsigned char area[gather_bytes];
        size_t off = 0;
        for (int32_t i = 0; i < stream->pendingCount; ++i) {
            std::memcpy(area + off, stream->pending[i].data, stream->pending[i].length);
            off += stream->pending[i].length;
        }
        return qx__write_all(stream->fd, area, total, written);
    }
    iovec iov[QXFILE_MAXPENDING];
    int count = 0;
    for (int32_t i = 0; i < stream->pendingCount; ++i)
        if (stream->pending[i].length > 0)
            iov[count++] = iovec{stream->pending[i].data, stream->pending[i].length};
    *written = 0;
    int first = 0;
    while (*written < total) {
        ssize_t w = ::writev(stream->fd, iov + first, count - first);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return EIO;
        *written += static_cast<size_t>(w);
        size_t left = static_cast<size_t>(w);
        while (first < count && left >= iov[first].iov_len)
            left -= iov[first++].iov_len;
        if (left > 0) {
            iov[first].iov_base = static_cast<unsigned char *>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return 0;
}

} // namespace

int qx__qxfile_flush(QXFILE *stream) {
    size_t total = queued_bytes(stream);
    if (total == 0) {
        // Only empty pieces (from empty texts): nothing to write.
        qx__qxfile_drop_queue(stream);
        return 0;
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
        err = write_queue(stream, total, &written);
        stream->position += static_cast<int32_t>(written);
    }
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
