// Waiting on endpoints, and the process-wide set of busy sockets. The run
// loops wait on epoll sets of their own (svc_loops.cc); slpoll serves the
// clients, the endpoint layer and the wait hook.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <unistd.h>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "tli_internal.h"

namespace {

qx_fdset busy_set; // sockets whose request another thread is serving

constexpr short ready_events = POLLIN | POLLPRI | POLLRDNORM;               // 67
constexpr short select_events = POLLIN | POLLPRI | POLLRDNORM | POLLRDBAND; // 195
// Wait when a busy socket was left out: short, so it is seen again soon.
constexpr long busy_wait_usec = 1000;

// Released busy sockets are announced here, so that a server loop waiting
// without them comes back at once instead of at the end of its short wait.
// -1 when the system has none: the short wait alone serves then. Only loops
// that may wait on it are told (watchers counts them): they count themselves
// in before they look at the busy set, so no release after that look goes
// unannounced.
int released_fd = -1;
pthread_once_t released_once = PTHREAD_ONCE_INIT;
int watchers = 0;

int released_signal() {
    pthread_once(&released_once, [] {
        int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        released_fd = fd >= 0 && fd < qx__max_sock ? fd : (fd >= 0 ? (close(fd), -1) : -1);
    });
    return released_fd;
}

void announce_release() {
    if (__atomic_load_n(&watchers, __ATOMIC_SEQ_CST) == 0) return;
    int fd = released_signal();
    uint64_t one = 1;
    if (fd >= 0) (void)!write(fd, &one, sizeof one);
}

} // namespace

// Each test, set and clear of the busy set is one atomic operation on the
// socket's word: no lock is taken, and loops and answering threads never
// wait for one another here.
bool qx__busy_test(int sock) {
    if (sock < 0 || sock >= qx__max_sock) return false;
    const uint32_t w = __atomic_load_n(&busy_set.fds_bits[sock / 32], __ATOMIC_ACQUIRE);
    return (w >> (sock % 32) & 1) != 0;
}

void qx__busy_set(int sock) {
    if (sock < 0 || sock >= qx__max_sock) return;
    __atomic_fetch_or(&busy_set.fds_bits[sock / 32], uint32_t{1} << (sock % 32), __ATOMIC_ACQ_REL);
}

void qx__busy_clear(int sock) {
    if (sock < 0 || sock >= qx__max_sock) return;
    __atomic_fetch_and(&busy_set.fds_bits[sock / 32], ~(uint32_t{1} << (sock % 32)),
                       __ATOMIC_SEQ_CST);
    announce_release();
}

void qx__busy_clear_all() {
    for (uint32_t &w : busy_set.fds_bits)
        __atomic_store_n(&w, 0u, __ATOMIC_RELEASE);
}

extern "C" {

// One select over the entries' sockets in the thread's own 2048-byte set,
// whose result is then read entry by entry. Sockets never exceed the set:
// the endpoint layer refuses those numbered 16384 and above.
QX_API int slpoll(SLRPC *inst, struct pollfd *entries, int count, int timeout_ms) {
    return qx__slpoll(inst, entries, count, timeout_ms, nullptr);
}

} // extern "C"

int qx__slpoll(SLRPC *inst, pollfd *entries, int count, int timeout_ms, pthread_mutex_t *guard) {
    RPCGlobals *g = GetRPCGlobalsPtr();
    if (g == nullptr) return -1;
    if (g->poll_set == nullptr) {
        g->poll_set = static_cast<qx_fdset *>(qx__malloc(sizeof(qx_fdset)));
        if (g->poll_set == nullptr) return -1;
    }
    if (count < 0 || (entries == nullptr && count > 0)) {
        errno = EINVAL;
        return -1;
    }
    // Sockets are marked busy only in multi-threaded service, so only then
    // is the busy set asked, and only then may the wait need the release
    // signal.
    const bool serving =
        g->svc_running == 1 && __atomic_load_n(&rpc_svc_mode, __ATOMIC_ACQUIRE) != 0;
    // The signal is made by the first wait that may leave a busy socket out
    // (a wait on one entry, as the endpoint layer makes, asks for none).
    const int released = serving && count > 1 ? released_signal() : -1;
    // Only the part of the set that select reads is cleared: the sockets'
    // range (and the signal's), in the system's 64-bit words.
    int width = released + 1;
    if (guard != nullptr) pthread_mutex_lock(guard);
    for (int i = 0; i < count; ++i) {
        slt_checklisten(inst, entries[i].fd);
        int sock = qx__tli_sock(inst, entries[i].fd);
        if (sock >= width && sock < qx__max_sock) width = sock + 1;
    }
    qx_fdset *set = g->poll_set;
    std::memset(set->fds_bits, 0, sizeof(uint64_t) * static_cast<size_t>((width + 63) / 64));
    if (released >= 0) __atomic_add_fetch(&watchers, 1, __ATOMIC_SEQ_CST);
    bool left_out = false;
    for (int i = 0; i < count; ++i) {
        int sock = qx__tli_sock(inst, entries[i].fd);
        if (sock < 0 || sock >= qx__max_sock) continue;
        if (serving && qx__busy_test(sock)) {
            left_out = true;
            continue;
        }
        qx__fd_set(sock, set);
    }
    if (guard != nullptr) pthread_mutex_unlock(guard);

    timeval tv{};
    timeval *wait = &tv;
    if (left_out) {
        tv.tv_usec = busy_wait_usec;
        if (released >= 0) qx__fd_set(released, set);
    } else if (timeout_ms < 0) {
        wait = nullptr;
    } else {
        tv.tv_sec = timeout_ms / 1000;
        tv.tv_usec = (timeout_ms % 1000) * 1000L;
    }
    int n = select(width, reinterpret_cast<fd_set *>(set), nullptr, nullptr, wait);
    if (released >= 0) __atomic_sub_fetch(&watchers, 1, __ATOMIC_SEQ_CST);
    if (n <= 0) return n;
    if (released >= 0 && qx__fd_isset(released, set)) {
        uint64_t count;
        (void)!read(released, &count, sizeof count);
    }

    int ready = 0;
    if (guard != nullptr) pthread_mutex_lock(guard);
    for (int i = 0; i < count; ++i) {
        int sock = qx__tli_sock(inst, entries[i].fd);
        if (sock < 0 || sock >= qx__max_sock) continue;
        if (serving && qx__busy_test(sock)) {
            entries[i].revents = 0;
        } else if (qx__fd_isset(sock, set)) {
            entries[i].revents = ready_events;
            ++ready;
        } else {
            entries[i].revents = 0;
        }
    }
    if (guard != nullptr) pthread_mutex_unlock(guard);
    return ready;
}

extern "C" {

QX_API int __rpc_select_to_poll(int n, const qx_fdset *set, struct pollfd *entries) {
    if (set == nullptr || entries == nullptr) return 0;
    if (n > QX_FDSET_SIZE) n = QX_FDSET_SIZE;
    int written = 0;
    for (int word = 0; word * 32 < n; ++word) {
        uint32_t bits = set->fds_bits[word];
        while (bits != 0) {
            int d = word * 32 + __builtin_ctz(bits);
            bits &= bits - 1;
            if (d >= n) break;
            entries[written].fd = d;
            entries[written].events = select_events;
            entries[written].revents = 0;
            ++written;
        }
    }
    return written;
}

QX_API int __rpc_timeval_to_msec(const struct timeval *tv) {
    if (tv == nullptr) return 0;
    // Waits longer than an int of milliseconds (about 24 days) are cut to
    // the longest one rather than wrapping round to a negative (endless)
    // or short wait.
    int64_t ms = int64_t{tv->tv_sec} * 1000;
    if (tv->tv_usec != 0) ms += tv->tv_usec / 1000;
    if (ms > INT32_MAX) return INT32_MAX;
    if (ms < INT32_MIN) return INT32_MIN;
    return static_cast<int>(ms);
}

} // extern "C"
