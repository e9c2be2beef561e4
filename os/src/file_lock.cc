// Advisory whole-file locks: POSIX record locks from offset 0 to the end of
// the file (and any later growth), on a descriptor, a buffered stream or a C
// library stream. They exclude other processes, not other threads.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "qx/qxfile.h"
#include "qx/qxos.h"

namespace {

// One request, repeated while a signal interrupts it.
bool request(int fd, int cmd, short type) {
    struct flock lk = {};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 0;
    int r;
    do
        r = fcntl(fd, cmd, &lk);
    while (r == -1 && errno == EINTR);
    return r != -1;
}

int stream_fd(FILE *stream) {
    if (stream != nullptr) return fileno(stream);
    errno = EBADF;
    return -1;
}

} // namespace

extern "C" {

QX_API int OSLockFileFd(int fd, int mode, int wait) {
    short type = mode == 1 ? F_WRLCK : F_RDLCK;
    int cmd = wait == 1 ? F_SETLKW : F_SETLK;
    // A request that fails for another reason than a signal is made once more.
    if (request(fd, cmd, type)) return 1;
    return request(fd, cmd, type) ? 1 : 0;
}

QX_API int OSUnLockFileFd(int fd) { return request(fd, F_SETLK, F_UNLCK) ? 1 : 0; }

QX_API int OSLockQXFile(QXFILE *f, int mode, int wait) {
    if (QXfileno(f) < 0) errno = EBADF;
    return OSLockFileFd(QXfileno(f), mode, wait);
}

QX_API int OSUnLockQXFile(QXFILE *f) {
    if (QXfileno(f) < 0) errno = EBADF;
    return OSUnLockFileFd(QXfileno(f));
}

QX_API int OSLockFile(FILE *f, int mode, int wait) {
    return OSLockFileFd(stream_fd(f), mode, wait);
}

QX_API int OSUnLockFile(FILE *f) { return OSUnLockFileFd(stream_fd(f)); }

} // extern "C"
