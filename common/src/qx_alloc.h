// Allocation used inside the library. Blocks come from the C library
// allocator, so what the library hands out is released with free(); the
// wrappers exist so that tests can make allocation fail on purpose.
#pragma once

#include <cstddef>

void *qx__malloc(size_t size);
void *qx__calloc(size_t count, size_t size);
void *qx__realloc(void *block, size_t size);
char *qx__strdup(const char *text);
char *qx__strndup(const char *text, size_t max);
inline void qx__free(void *block) { __builtin_free(block); }

// For tests: the next `n` allocations succeed and every later one fails
// (null with errno ENOMEM), until the limit is lifted with a negative n. The
// limit is process-wide.
void qx__alloc_limit(long n);
// For tests: hook is called with the size of every allocation asked for
// (null: no hook). Process-wide.
void qx__alloc_observe(void (*hook)(size_t size));
