// Files of one line per record, under a whole-file lock, and removal of the
// files of a directory whose names match a shell pattern.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include "qx/qxfile.h"
#include "qx/qxos.h"

namespace {

constexpr int line_max = 351;    // bytes of a line read at once, line feed included
constexpr size_t full_max = 511; // longest full name that OSRemoveFiles builds

// True when a piece of line_max bytes without a line feed is all that is
// left of its line (the file ends right after it).
bool ends_here(QXFILE *f) {
    int c = QXfgetc(f);
    if (c == -1 && QXfeof(f)) return true;
    QXungetc(c, f);
    return false;
}

} // namespace

extern "C" {

// The number of the first line equal to line (pieces of longer lines never
// match and do not count as lines of their own), 0 when there is none. A
// piece's length is what the read took from the file, so that NUL bytes in a
// line neither hide its end nor let it equal a shorter text.
QX_API int OSFindLineInFile(const char *path, const char *line) {
    if (path == nullptr || line == nullptr) {
        errno = EINVAL;
        return -1;
    }
    QXFILE *f = QXfopen(path, "r");
    if (f == nullptr) return -1;
    if (!OSLockQXFile(f, 2, 1)) {
        QXfclose(f);
        return -1;
    }
    char buf[line_max + 1];
    int number = 0, found = 0;
    bool line_start = true;
    const size_t line_len = std::strlen(line);
    long at = QXftell(f);
    while (found == 0 && QXfgets(buf, sizeof buf, f) != nullptr) {
        long next = QXftell(f);
        if (next <= at) break; // a read takes at least one byte
        size_t len = static_cast<size_t>(next - at);
        at = next;
        bool whole = buf[len - 1] == '\n' || static_cast<int>(len) < line_max || ends_here(f);
        if (line_start) {
            ++number;
            if (whole && len == line_len && std::memcmp(buf, line, len) == 0) found = number;
        }
        line_start = whole;
    }
    OSUnLockQXFile(f);
    QXfclose(f);
    return found;
}

// The line and its line feed are written while the lock is held, so that
// appends of several processes never overwrite each other.
QX_API int OSAppendLineToFile(const char *path, const char *line) {
    if (path == nullptr || line == nullptr) {
        errno = EINVAL;
        return -1;
    }
    QXFILE *f = QXfopen(path, "a");
    if (f == nullptr) return -1;
    if (!OSLockQXFile(f, 1, 1)) {
        QXfclose(f);
        return -1;
    }
    int result = QXfprintf(f, "%s\n", line) > 0 && QXfflush(f) == 0 ? 0 : -1;
    if (!OSUnLockQXFile(f)) result = -1;
    QXfclose(f);
    return result;
}

QX_API int OSRemoveFiles(const char *directory, const char *pattern) {
    if (directory == nullptr || pattern == nullptr) return 1;
    DIR *d = opendir(directory);
    if (d == nullptr) return 1;
    char full[full_max + 1];
    while (struct dirent *e = readdir(d)) {
        if (fnmatch(pattern, e->d_name, 0) != 0) continue;
        int n = std::snprintf(full, sizeof full, "%s/%s", directory, e->d_name);
        if (n < 0 || static_cast<size_t>(n) > full_max) continue;
        unlink(full);
    }
    closedir(d);
    return 1;
}

} // extern "C"
