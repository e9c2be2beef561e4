// System services as every subsystem of the library uses them: the clock, the
// node name, reads and writes of whole blocks that go on after a signal, and
// a new file created exclusively under a generated name.
#pragma once

#include <cstddef>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/utsname.h>

// The library's clock: whole seconds, microseconds 0.
int qx__gettimeofday(struct timeval *tv, void *tz);
// Fills only the node name of u; 0 on success, negative on failure.
int qx__uname(struct utsname *u);

// Writes all n bytes of data to fd, again after an interrupted or partial
// write; *written counts the bytes written. 0, or the errno of the failed
// write (EIO for a write that writes nothing).
int qx__write_all(int fd, const void *data, size_t n, size_t *written);
// Reads into data until n bytes or the end of the file, again after an
// interrupted read: the count read, or -1 with errno.
ssize_t qx__read_full(int fd, void *data, size_t n);

// How many generated names a search for a free one tries.
constexpr int qx__name_attempts = 100;
// Writes the next candidate name of a new file into out (size bytes).
using qx__name_fn = void (*)(void *context, char *out, size_t size);
// Creates a file with O_CREAT | O_EXCL | flags and mode under the first name
// next(context, ...) gives that is not taken, trying up to qx__name_attempts
// names; the name tried last stays in name. The descriptor, or -1 with
// errno (EEXIST when every name was taken).
int qx__create_exclusive(qx__name_fn next, void *context, char *name, size_t size, int flags,
                         mode_t mode);
