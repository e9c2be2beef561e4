// Allocation wrappers with a limit and an observer that tests can set.
#include "qx_alloc.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> watched{false}; // a limit or an observer is set
std::atomic<bool> limited{false};
std::atomic<long> allowed{0}; // allocations left before failing, while limited
std::atomic<void (*)(size_t)> observer{nullptr};

void rewatch() {
    watched.store(limited.load(std::memory_order_relaxed) ||
                      observer.load(std::memory_order_relaxed) != nullptr,
                  std::memory_order_relaxed);
}

bool is_watched() { return watched.load(std::memory_order_relaxed); }

// Reports the request and says whether the limit refuses it; a refusal
// sets errno to ENOMEM, as the C library allocator does when it fails.
bool refuse(size_t size) {
    if (auto hook = observer.load(std::memory_order_relaxed)) hook(size);
    bool refused = limited.load(std::memory_order_relaxed) &&
                   allowed.fetch_sub(1, std::memory_order_relaxed) <= 0;
    if (refused) errno = ENOMEM;
    return refused;
}

} // namespace

void qx__alloc_limit(long n) {
    allowed.store(n, std::memory_order_relaxed);
    limited.store(n >= 0, std::memory_order_relaxed);
    rewatch();
}

void qx__alloc_observe(void (*hook)(size_t)) {
    observer.store(hook, std::memory_order_relaxed);
    rewatch();
}

void *qx__malloc(size_t size) { return is_watched() && refuse(size) ? nullptr : std::malloc(size); }

void *qx__calloc(size_t count, size_t size) {
    return is_watched() && refuse(count * size) ? nullptr : std::calloc(count, size);
}

void *qx__realloc(void *block, size_t size) {
    return is_watched() && refuse(size) ? nullptr : std::realloc(block, size);
}

char *qx__strdup(const char *text) {
    return is_watched() && refuse(std::strlen(text) + 1) ? nullptr : strdup(text);
}

char *qx__strndup(const char *text, size_t max) {
    return is_watched() && refuse(strnlen(text, max) + 1) ? nullptr : strndup(text, max);
}
