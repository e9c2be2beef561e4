// Temporary names and anonymous temporary files in /tmp. Every file is made
// with O_EXCL under a fresh random name, so a file or symbolic link planted
// at a name is never opened or followed; anonymous files lose their name at
// once and disappear when closed.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qx/qxfile.h"
#include "qx/qxos.h"
#include "qx_alloc.h"
#include "qx_sys.h"
#include "tempfile_internal.h"

namespace {

constexpr size_t prefix_max = 5; // characters of the prefix kept in a name
constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

void random_suffix(char *out, size_t n) {
    unsigned char raw[16];
    if (getrandom(raw, n, GRND_NONBLOCK) != static_cast<ssize_t>(n)) {
        // Without the random source: the clock, the process and a counter.
        static unsigned counter;
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t x = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 16) ^
                     (++counter * 2654435761u);
        for (size_t i = 0; i < n; ++i, x = x * 6364136223846793005u + 1442695040888963407u)
            raw[i] = static_cast<unsigned char>(x >> 33);
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = letters[raw[i] % (sizeof letters - 1)];
    out[n] = '\0';
}

void default_candidate(const char *prefix, char *out, size_t size) {
    char suffix[7];
    random_suffix(suffix, 6);
    std::snprintf(out, size, "%s/%.*s%s", OSTmpPath(), static_cast<int>(prefix_max), prefix,
                  suffix);
}

void next_candidate(void *, char *out, size_t size) { qx__tmp_candidate("", out, size); }

// Opens a new file exclusively, without its name: the descriptor, or -1.
int create_exclusive() {
    char name[qx__tmp_name_size];
    int fd =
        qx__create_exclusive(next_candidate, nullptr, name, sizeof name, O_RDWR | O_NOFOLLOW, 0600);
    if (fd >= 0) unlink(name);
    return fd;
}

} // namespace

qx__tmp_name_fn qx__tmp_candidate = default_candidate;

extern "C" {

QX_API char *OSTmpName(const char *prefix) {
    if (prefix == nullptr) prefix = "";
    if (std::strchr(prefix, '/') != nullptr) {
        errno = EINVAL; // a name always stays in the temporary directory
        return nullptr;
    }
    char name[qx__tmp_name_size];
    struct stat st;
    for (int i = 0; i < qx__name_attempts; ++i) {
        qx__tmp_candidate(prefix, name, sizeof name);
        if (lstat(name, &st) != 0 && errno == ENOENT) {
            char *copy = qx__strdup(name);
            if (copy == nullptr) errno = ENOMEM;
            return copy;
        }
    }
    errno = EEXIST;
    return nullptr;
}

QX_API int OSTmpFileFd(void) { return create_exclusive(); }

QX_API QXFILE *OSTmpQXFile(void) {
    int fd = create_exclusive();
    if (fd < 0) return nullptr;
    QXFILE *f = QXfdopen(fd, "w+");
    if (f == nullptr) close(fd);
    return f;
}

QX_API FILE *OSTmpFile(void) {
    int fd = create_exclusive();
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "w+");
    if (f == nullptr) close(fd);
    return f;
}

} // extern "C"
