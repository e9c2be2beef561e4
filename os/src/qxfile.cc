// Buffered streams: opening and closing, position, seeking and the state
// flags. Reading and writing live in qxfile_read.cc and qxfile_write.cc.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "qx_alloc.h"
#include "qxfile_internal.h"

namespace {

struct open_mode {
    int flags;
    bool append;
};

// The first letter chooses the open flags, a 'b' right after it is skipped
// and a '+' after that asks for reading and writing.
open_mode parse_mode(const char *mode) {
    if (mode == nullptr) return {O_RDONLY, false};
    const char *p = mode + (mode[0] != '\0' ? 1 : 0);
    if (*p == 'b') ++p;
    bool plus = *p == '+';
    switch (mode[0]) {
    case 'r': return {plus ? O_RDWR : O_RDONLY, false};
    case 'w': return {(plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC, false};
    case 'a': return {(plus ? O_RDWR : O_WRONLY) | O_CREAT, true};
    default: return {O_RDONLY, false};
    }
}

QXFILE *make_stream(int fd, bool append) {
    auto *stream = static_cast<QXFILE *>(qx__calloc(1, sizeof(QXFILE)));
    if (stream == nullptr) return nullptr;
    stream->magic = QXFILE_MAGIC;
    stream->readPtr = stream->buffer;
    stream->fd = fd;
    stream->append = append ? 1 : 0;
    return stream;
}

// Stores a descriptor offset as the logical position; offsets beyond the
// 32-bit position are refused.
bool take_offset(QXFILE *stream, off_t offset) {
    if (offset < 0) {
        stream->error = errno;
        return false;
    }
    if (offset > INT32_MAX) {
        stream->error = EOVERFLOW;
        errno = EOVERFLOW;
        return false;
    }
    stream->position = static_cast<int32_t>(offset);
    return true;
}

} // namespace

void qx__qxfile_drop_queue(QXFILE *stream) {
    for (int32_t i = 0; i < stream->pendingCount; ++i) {
        qx__free(stream->pending[i].data);
        stream->pending[i] = QXFILE_PIECE{nullptr, 0};
    }
    stream->pendingCount = 0;
}

extern "C" {

QX_API QXFILE *QXfopen(const char *path, const char *mode) {
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    open_mode m = parse_mode(mode);
    int fd = open(path, m.flags, 0777);
    if (fd < 0) return nullptr;
    QXFILE *stream = make_stream(fd, m.append);
    if (stream == nullptr) {
        close(fd);
        errno = ENOMEM;
    }
    return stream;
}

QX_API QXFILE *QXfdopen(int fd, const char *mode) {
    QXFILE *stream = make_stream(fd, mode != nullptr && std::strchr(mode, 'a') != nullptr);
    if (stream == nullptr) errno = ENOMEM;
    return stream;
}

QX_API int QXfclose(QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return -1;
    // A queue that cannot be written, or a close that fails, is data lost:
    // the caller hears of it, and the stream is released all the same.
    int rc = qx__qxfile_settle(stream);
    int err = errno;
    if (close(stream->fd) != 0 && rc == 0) {
        rc = -1;
        err = errno;
    }
    qx__qxfile_drop_queue(stream);
    stream->magic = 0;
    qx__free(stream);
    errno = err;
    return rc == 0 ? 0 : -1;
}

QX_API long QXftell(QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return -1;
    qx__qxfile_settle(stream);
    return stream->position;
}

QX_API int QXfeof(QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return 0;
    qx__qxfile_settle(stream);
    return stream->eof;
}

QX_API int QXferror(QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return -1;
    return stream->error;
}

QX_API void QXclearerr(QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return;
    stream->error = 0;
    stream->eof = 0;
}

// A queue that cannot be written keeps the stream where it is: moving on
// would later write the queued data at the new place.
QX_API int QXfseek(QXFILE *stream, long offset, int whence) {
    if (!qx__qxfile_ok(stream)) return -1;
    if (qx__qxfile_settle(stream) != 0) return -1;
    off_t to;
    if (whence == SEEK_SET || whence == SEEK_END) {
        to = lseek(stream->fd, static_cast<off_t>(offset), whence);
    } else {
        int64_t target = static_cast<int64_t>(stream->position) + offset;
        if (target < 0 || target > INT32_MAX) {
            stream->error = EINVAL;
            errno = EINVAL;
            return -1;
        }
        to = lseek(stream->fd, static_cast<off_t>(target), SEEK_SET);
    }
    // The descriptor may have moved even when the offset does not fit.
    stream->readCount = 0;
    if (!take_offset(stream, to)) return -1;
    stream->eof = 0;
    return 0;
}

QX_API void QXrewind(QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return;
    if (qx__qxfile_settle(stream) != 0) return;
    off_t to = lseek(stream->fd, 0, SEEK_SET);
    stream->readCount = 0;
    stream->eof = 0;
    stream->error = 0;
    take_offset(stream, to);
}

QX_API int QXfileno(QXFILE *stream) {
    if (stream == nullptr || stream->magic != QXFILE_MAGIC) return -1;
    return stream->fd;
}

} // extern "C"
