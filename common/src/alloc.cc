// Allocation wrappers with a limit that tests can set.
#include "qx_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> limited{false};
std::atomic<long> allowed{0}; // allocations left before failing, while limited

bool refuse() {
    if (!limited.load(std::memory_order_relaxed)) return false;
    return allowed.fetch_sub(1, std::memory_order_relaxed) <= 0;
}

} // namespace

void qx__alloc_limit(long n) {
    allowed.store(n, std::memory_order_relaxed);
    limited.store(n >= 0, std::memory_order_relaxed);
}

void *qx__malloc(size_t size) { return refuse() ? nullptr : std::malloc(size); }

void *qx__calloc(size_t count, size_t size) {
    return refuse() ? nullptr : std::calloc(count, size);
}

void *qx__realloc(void *block, size_t size) {
    return refuse() ? nullptr : std::realloc(block, size);
}

char *qx__strdup(const char *text) { return refuse() ? nullptr : strdup(text); }

char *qx__strndup(const char *text, size_t max) { return refuse() ? nullptr : strndup(text, max); }
