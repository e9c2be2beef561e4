// Buffered streams, reading: refills of the 4096-byte buffer, bytes, blocks,
// lines and push-back. Every read first writes what is queued; a queue that
// cannot be written fails the read, so that nothing is read past data that
// still belongs in front of it.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include "qxfile_internal.h"

namespace {

// One read of up to a buffer at the descriptor's offset. End of file sets
// eof, a failure stores errno; both leave nothing to read. The result is the
// read's: a count, 0 at the end of the file, -1 on an error.
ssize_t refill(QXFILE *stream) {
    ssize_t got = read(stream->fd, stream->buffer, QXFILE_BUFSIZE);
    stream->readPtr = stream->buffer;
    if (got > 0) {
        stream->readCount = static_cast<int32_t>(got);
        return got;
    }
    stream->readCount = 0;
    if (got == 0)
        stream->eof = 1;
    else
        stream->error = errno;
    return got;
}

// Takes up to want bytes from the buffer (refilling it when it is empty)
// into out. 0 at the end of the file, -1 on a read error.
ssize_t take(QXFILE *stream, unsigned char *out, size_t want) {
    if (stream->readCount <= 0) {
        ssize_t got = refill(stream);
        if (got <= 0) return got;
    }
    size_t n = static_cast<size_t>(stream->readCount);
    if (n > want) n = want;
    std::memcpy(out, stream->readPtr, n);
    stream->readPtr += n;
    stream->readCount -= static_cast<int32_t>(n);
    stream->position += static_cast<int32_t>(n);
    return static_cast<ssize_t>(n);
}

__attribute__((noinline)) int getc_slow(QXFILE *stream) {
    if (qx__qxfile_settle(stream) != 0) return -1;
    unsigned char byte;
    if (take(stream, &byte, 1) <= 0) return -1;
    return static_cast<signed char>(byte);
}

} // namespace

extern "C" {

QX_API int(QXfgetc)(QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return -1;
    if (stream->pendingCount == 0 && stream->readCount > 0) {
        --stream->readCount;
        ++stream->position;
        return static_cast<signed char>(*stream->readPtr++);
    }
    return getc_slow(stream);
}

QX_API size_t QXfread(void *buffer, size_t size, size_t count, QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return static_cast<size_t>(-1);
    if (size == 0 || count == 0) return 0;
    if (buffer == nullptr || count > SIZE_MAX / size) {
        stream->error = EINVAL;
        errno = EINVAL;
        return 0;
    }
    if (qx__qxfile_settle(stream) != 0) return 0;
    size_t want = size * count;
    auto *out = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    while (done < want) {
        if (stream->readCount <= 0 && want - done >= QXFILE_BUFSIZE) {
            // A large rest goes straight into the caller's buffer, and the
            // same call refills the buffer with what follows it: a run of
            // such reads makes one system call per two.
            size_t rest = want - done;
            iovec parts[2] = {{out + done, rest}, {stream->buffer, QXFILE_BUFSIZE}};
            ssize_t got = readv(stream->fd, parts, 2);
            stream->readPtr = stream->buffer;
            stream->readCount = 0;
            if (got < 0) {
                stream->error = errno;
                return 0;
            }
            if (got == 0) {
                stream->eof = 1;
                return done / size;
            }
            size_t mine = static_cast<size_t>(got) < rest ? static_cast<size_t>(got) : rest;
            stream->readCount = static_cast<int32_t>(static_cast<size_t>(got) - mine);
            done += mine;
            stream->position += static_cast<int32_t>(mine);
            continue;
        }
        ssize_t n = take(stream, out + done, want - done);
        if (n < 0) return 0;
        if (n == 0) return done / size;
        done += static_cast<size_t>(n);
    }
    return count;
}

QX_API char *QXfgets(char *buffer, int size, QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return nullptr;
    if (size <= 1 || buffer == nullptr) return nullptr;
    if (qx__qxfile_settle(stream) != 0) return nullptr;
    size_t room = static_cast<size_t>(size) - 1;
    size_t done = 0;
    while (done < room) {
        if (stream->readCount <= 0) {
            if (refill(stream) <= 0) break;
        }
        size_t avail = static_cast<size_t>(stream->readCount);
        if (avail > room - done) avail = room - done;
        const void *lf = std::memchr(stream->readPtr, '\n', avail);
        size_t n =
            lf != nullptr
                ? static_cast<size_t>(static_cast<const unsigned char *>(lf) - stream->readPtr) + 1
                : avail;
        std::memcpy(buffer + done, stream->readPtr, n);
        stream->readPtr += n;
        stream->readCount -= static_cast<int32_t>(n);
        stream->position += static_cast<int32_t>(n);
        done += n;
        if (lf != nullptr) break;
    }
    if (done == 0) return nullptr;
    buffer[done] = '\0';
    return buffer;
}

// A queued write goes out first: the pushed byte then sits in front of the
// position that follows the written data.
QX_API int QXungetc(int byte, QXFILE *stream) {
    if (!qx__qxfile_ok(stream)) return -1;
    if (qx__qxfile_settle(stream) != 0) return -1;
    if (stream->readCount <= 0) {
        stream->readPtr = stream->buffer + QXFILE_BUFSIZE - QXFILE_PUSHBACK;
        stream->readCount = 0;
    }
    if (stream->readPtr <= stream->pushback) return -1;
    *--stream->readPtr = static_cast<unsigned char>(byte);
    ++stream->readCount;
    --stream->position;
    stream->eof = 0;
    return byte;
}

} // extern "C"
