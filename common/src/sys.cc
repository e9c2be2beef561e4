// System services shared by every subsystem.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "qx_sys.h"

int qx__gettimeofday(struct timeval *tv, void *) {
    tv->tv_sec = std::time(nullptr);
    tv->tv_usec = 0;
    return 0;
}

int qx__uname(struct utsname *u) {
    // One byte larger than nodename, so a host name that just fills nodename still comes back
    // whole and is shortened below.
    char name[sizeof u->nodename + 1];
    int rc = gethostname(name, sizeof name);
    if (rc != 0) return rc < 0 ? rc : -1;
    // Cuts the name to fit nodename and guarantees a terminator, without which the strcpy could
    // run past either array.
    name[sizeof u->nodename - 1] = '\0';
    std::strcpy(u->nodename, name);
    return 0;
}

int qx__write_all(int fd, const void *data, size_t n, size_t *written) {
    const char *p = static_cast<const char *>(data);
    *written = 0;
    while (*written < n) {
        ssize_t w = ::write(fd, p + *written, n - *written);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        // A zero return sets no errno and makes no progress, so going on could loop forever.
        if (w == 0) return EIO;
        *written += static_cast<size_t>(w);
    }
    return 0;
}

ssize_t qx__read_full(int fd, void *data, size_t n) {
    char *p = static_cast<char *>(data);
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        // The count so far is lost here, though those bytes are already in data and the file
        // offset may have moved.
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

int qx__create_exclusive(qx__name_fn next, void *context, char *name, size_t size, int flags,
                         mode_t mode) {
    for (int i = 0; i < qx__name_attempts; ++i) {
        next(context, name, size);
        int fd = ::open(name, O_CREAT | O_EXCL | flags, mode);
        // Only a taken name leads to another try; any other error, such as a missing directory,
        // returns at once with errno from open.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}
