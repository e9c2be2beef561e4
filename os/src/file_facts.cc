// File facts and names: existence, size, modification time, truncation,
// renaming, composing a file name and the platform's separators.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "qx/qxfile.h"
#include "qx/qxos.h"

namespace {

constexpr size_t name_max = 255; // OSBuildFilename's longest result

time_t modified(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_mtime : 0;
}

} // namespace

extern "C" {

QX_API int OSFileExists(const char *path) {
    if (path == nullptr) {
        errno = EINVAL;
        return 0;
    }
    return access(path, F_OK) == 0 ? 1 : 0;
}

QX_API int OSFileSize(const char *path) {
    struct stat st;
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (stat(path, &st) != 0) return -1;
    if (st.st_size > INT_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<int>(st.st_size);
}

QX_API time_t OSQXFileModifiedTime(QXFILE *f) {
    if (QXfileno(f) < 0) {
        errno = EBADF;
        return 0;
    }
    return modified(QXfileno(f));
}

QX_API time_t OSFileModifiedTime(FILE *f) {
    if (f == nullptr) {
        errno = EBADF;
        return 0;
    }
    return modified(fileno(f));
}

QX_API int OSFileTruncateFd(int fd, int length) {
    return ftruncate(fd, length < 0 ? 0 : length) == 0 ? 1 : 0;
}

QX_API int OSQXFileTruncate(QXFILE *f, int length) {
    if (QXfileno(f) < 0) errno = EBADF;
    return OSFileTruncateFd(QXfileno(f), length);
}

QX_API int OSFileTruncate(FILE *f, int length) {
    if (f == nullptr) {
        errno = EBADF;
        return 0;
    }
    return OSFileTruncateFd(fileno(f), length);
}

QX_API int OSRename(const char *from, const char *to) {
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return rename(from, to);
}

QX_API int OSBuildFilename(const char *directory, const char *name, char *out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    if (name == nullptr) return 0;
    if (directory == nullptr || name[0] == '/') directory = "";
    size_t dlen = std::strlen(directory), nlen = std::strlen(name);
    if (dlen > name_max || nlen > name_max - dlen) return 0;
    std::memcpy(out, directory, dlen);
    std::memcpy(out + dlen, name, nlen + 1);
    return 1;
}

QX_API const char *OSDirSep(void) { return "/"; }
QX_API const char *OSPathSep(void) { return ":"; }
QX_API const char *OSEol(void) { return "\n"; }
QX_API const char *OSTmpPath(void) { return "/tmp"; }

QX_API char *OSGetDirSeparator(char *out) {
    if (out != nullptr) std::strcpy(out, OSDirSep());
    return out;
}

QX_API char *OSGetPathSeparator(char *out) {
    if (out != nullptr) std::strcpy(out, OSPathSep());
    return out;
}

QX_API char *OSGetEol(char *out) {
    if (out != nullptr) std::strcpy(out, OSEol());
    return out;
}

} // extern "C"
