// A buffer for calls that report when it is too small (the C library's
// re-entrant look-ups answer ERANGE): first one on the stack, then larger
// ones from the library allocator, each twice the size of the last.
#pragma once

#include <cstddef>

#include "qx_alloc.h"

enum class qx__attempt { done, too_small };

// Runs attempt(buffer, size) until it is done or the buffer has reached
// largest bytes (the last attempt then stands as it is). False only when a
// larger buffer could not be allocated.
template <size_t first, class Attempt>
bool qx__with_growing_buffer(size_t largest, Attempt attempt) {
    char small[first];
    char *buf = small;
    size_t size = first;
    bool ok = true;
    while (attempt(buf, size) == qx__attempt::too_small && size < largest) {
        if (buf != small) qx__free(buf);
        size *= 2;
        buf = static_cast<char *>(qx__malloc(size));
        if (buf == nullptr) {
            ok = false;
            break;
        }
    }
    if (buf != small) qx__free(buf);
    return ok;
}
