// The run loops' wait sets: an epoll set per slsvc_run, kept in step with
// the instance's transport table, and the serving of what a wait reports.
// A pass costs one wait and a few loads per ready descriptor, whatever
// number of transports is registered.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "svc_internal.h"
#include "tli_internal.h"

namespace {

constexpr int max_loops = 64;  // loops of one instance at once
constexpr int max_events = 64; // events taken per wait
constexpr uint32_t wake_mark = UINT32_MAX;

// What a descriptor is to the loops.
constexpr int32_t kind_none = 0;
constexpr int32_t kind_conn = 1;
constexpr int32_t kind_shared = 2;
constexpr int32_t kind_unbound = 3; // a transport whose endpoint has no socket yet

// The slot word: the descriptor's serial (moved on by every entry and
// exit, and carried by every event) above the holding bits.
constexpr uint64_t held_by_thread = 1;  // claimed: a thread serves it
constexpr uint64_t held_by_routine = 2; // its request is with a routine
constexpr uint64_t missed = 4;          // an event came while it was held
constexpr uint64_t held = held_by_thread | held_by_routine;

constexpr uint32_t shared_events = EPOLLIN | EPOLLEXCLUSIVE;
constexpr uint32_t armed_once = EPOLLIN | EPOLLONESHOT;
constexpr uint32_t disarmed = EPOLLONESHOT;

struct slot_rec {
    uint64_t word;
    int32_t sock;  // the socket in the sets, -1 for none
    int32_t owner; // the loop a connection belongs to, -1 for none
    int32_t kind;
    int32_t pad;
};

uint32_t serial_of(uint64_t w) { return static_cast<uint32_t>(w >> 32); }
uint64_t event_data(int d, uint32_t serial) {
    return uint64_t{serial} << 32 | static_cast<uint32_t>(d);
}

template <typename T> T load(const T *p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
template <typename T> void store(T *p, T v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }
bool exchange_word(uint64_t *p, uint64_t *expected, uint64_t desired) {
    return __atomic_compare_exchange_n(p, expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}

} // namespace

// One loop: its set and its wake-up, kept by the core for the instance's
// life and used again by later runs, so that a thread finishing a request
// never arms a connection in a set that is gone.
struct qx__svc_loop {
    int epfd;
    int wake;
    int32_t index;
    int32_t running; // the lock
    int32_t conns;   // connections it owns (the lock)
    int32_t mode;    // the mode its connections are armed for (the lock)
    SVCXPRT **views; // datagram views by descriptor (its thread only)
    uint32_t *view_serial;
};

struct qx__svc_core {
    int32_t size;       // entries of the table and of slots
    int32_t nwords;     // words of known
    int32_t registered; // bits set in known
    uint32_t serial;
    int32_t nloops;  // records made
    int32_t unbound; // slots of kind_unbound
    qx__svc_loop *loops[max_loops];
    slot_rec *slots;
    uint32_t *known; // svc_fdset as the sets last took it in
    // On 64-bit targets svc_fdset and known are compared a pair of words at
    // a time: the pairs there are, and the mask of the last, whose second
    // word may lie beyond nwords (known is allocated in whole pairs).
    int32_t npairs;
    uint64_t last_pair_mask;
};

namespace {

// The block: the core, then the table, the slots and the known bits.
constexpr size_t round8(size_t n) { return (n + 7) & ~size_t{7}; }
constexpr size_t core_room = round8(sizeof(qx__svc_core));

qx__svc_core *core_from_table(SVCXPRT **table) {
    return reinterpret_cast<qx__svc_core *>(reinterpret_cast<char *>(table) - core_room);
}

void add(const qx__svc_loop *l, int sock, uint32_t events, uint64_t data) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = data;
    if (epoll_ctl(l->epfd, EPOLL_CTL_ADD, sock, &ev) != 0 && errno == EEXIST &&
        (events & EPOLLEXCLUSIVE) == 0)
        epoll_ctl(l->epfd, EPOLL_CTL_MOD, sock, &ev);
}

void modify(const qx__svc_loop *l, int sock, uint32_t events, uint64_t data) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = data;
    epoll_ctl(l->epfd, EPOLL_CTL_MOD, sock, &ev);
}

void drop(const qx__svc_loop *l, int sock) {
    epoll_event ev{};
    epoll_ctl(l->epfd, EPOLL_CTL_DEL, sock, &ev);
}

qx__svc_loop *loop_at(qx__svc_core *core, int i) {
    return i >= 0 && i < max_loops ? load(&core->loops[i]) : nullptr;
}

bool known_bit(const qx__svc_core *core, int d) {
    return (load(&core->known[d / 32]) >> (d % 32) & 1) != 0;
}

void set_known(qx__svc_core *core, int d, bool on) {
    uint32_t w = core->known[d / 32];
    uint32_t bit = uint32_t{1} << (d % 32);
    store(&core->known[d / 32], on ? w | bit : w & ~bit);
    __atomic_add_fetch(&core->registered, on ? 1 : -1, __ATOMIC_SEQ_CST);
}

// The lock held: the connection of d joins loop l, armed unless a routine
// holds its request (which arms it when done).
void own(qx__svc_core *core, qx__svc_loop *l, int d) {
    slot_rec &s = core->slots[d];
    store(&s.owner, l->index);
    ++l->conns;
    const int sock = load(&s.sock);
    const uint64_t w = load(&s.word);
    const uint64_t data = event_data(d, serial_of(w));
    if (l->mode == RPC_SVC_MTMODE_SINGLE) {
        add(l, sock, EPOLLIN, data);
    } else if ((w & held) == 0) {
        add(l, sock, armed_once, data);
    } else {
        add(l, sock, disarmed, data);
        // Its request may have ended before it knew its loop.
        if ((load(&s.word) & held) == 0) modify(l, sock, armed_once, data);
    }
}

// The lock held: the running loop with the fewest connections, or null.
qx__svc_loop *least_loaded(qx__svc_core *core) {
    qx__svc_loop *best = nullptr;
    for (int i = 0; i < core->nloops; ++i) {
        qx__svc_loop *l = core->loops[i];
        if (l->running && (best == nullptr || l->conns < best->conns)) best = l;
    }
    return best;
}

// The lock held: takes d out of every set it is in.
void drop_slot(qx__svc_core *core, int d) {
    slot_rec &s = core->slots[d];
    const int32_t kind = load(&s.kind);
    const int sock = load(&s.sock);
    if (kind == kind_shared) {
        for (int i = 0; i < core->nloops; ++i)
            if (core->loops[i]->running) drop(core->loops[i], sock);
    } else if (kind == kind_conn) {
        if (qx__svc_loop *l = loop_at(core, load(&s.owner))) {
            drop(l, sock);
            --l->conns;
        }
    }
    if (kind == kind_unbound) __atomic_sub_fetch(&core->unbound, 1, __ATOMIC_SEQ_CST);
    store(&s.word, uint64_t{++core->serial} << 32);
    store(&s.kind, kind_none);
    store(&s.owner, -1);
    store(&s.sock, -1);
}

// The lock held: d with transport x joins the sets.
void enter_slot(SLRPC *inst, qx__svc_core *core, int d, SVCXPRT *x) {
    slot_rec &s = core->slots[d];
    const int sock = qx__tli_sock(inst, d);
    const int32_t kind = sock < 0                    ? kind_unbound
                         : x->xp_ops == svc_vc_ops() ? kind_conn
                                                     : kind_shared;
    const uint32_t serial = ++core->serial;
    store(&s.sock, sock);
    store(&s.owner, -1);
    store(&s.word, uint64_t{serial} << 32);
    store(&s.kind, kind);
    if (kind == kind_unbound) {
        // Waited on once its endpoint has a socket (looked for at each
        // pass while there is such a transport).
        __atomic_add_fetch(&core->unbound, 1, __ATOMIC_SEQ_CST);
        return;
    }
    // A listener listens before it is waited on (an idle stream socket
    // would report a hang-up).
    slt_checklisten(inst, d);
    if (kind == kind_shared) {
        for (int i = 0; i < core->nloops; ++i)
            if (core->loops[i]->running)
                add(core->loops[i], sock, shared_events, event_data(d, serial));
    } else if (qx__svc_loop *l = least_loaded(core)) {
        own(core, l, d);
    }
}

void enter_locked(SLRPC *inst, qx__svc_core *core, int d, SVCXPRT *x) {
    if (known_bit(core, d)) {
        drop_slot(core, d);
    } else {
        set_known(core, d, true);
    }
    if (x != nullptr) enter_slot(inst, core, d, x);
}

void leave_locked(qx__svc_core *core, int d) {
    if (!known_bit(core, d)) return;
    set_known(core, d, false);
    drop_slot(core, d);
}

// True when svc_fdset is as the sets took it in (one test for all words).
bool in_step(const SLRPC *inst, const qx__svc_core *core) {
#if UINTPTR_MAX > UINT32_MAX
    typedef uint64_t pair [[gnu::may_alias]];
    static_assert(offsetof(SLRPC, svc_fdset) % alignof(pair) == 0, "svc_fdset holds pairs");
    const auto *now = reinterpret_cast<const pair *>(inst->svc_fdset.fds_bits);
    const auto *known = reinterpret_cast<const pair *>(core->known);
    const int last = core->npairs - 1;
    uint64_t diff = (__atomic_load_n(&now[last], __ATOMIC_RELAXED) ^
                     __atomic_load_n(&known[last], __ATOMIC_RELAXED)) &
                    core->last_pair_mask;
    for (int i = 0; i < last; ++i)
        diff |= __atomic_load_n(&now[i], __ATOMIC_RELAXED) ^
                __atomic_load_n(&known[i], __ATOMIC_RELAXED);
#else
    const uint32_t *now = inst->svc_fdset.fds_bits;
    const uint32_t *known = core->known;
    const uint32_t *end = now + core->nwords;
    uint32_t diff = 0;
    for (; now != end; ++now, ++known)
        diff |= __atomic_load_n(now, __ATOMIC_RELAXED) ^ __atomic_load_n(known, __ATOMIC_RELAXED);
#endif
    return diff == 0;
}

// Takes in what callers changed in svc_fdset by hand (slsvc_exit clears
// it): a cleared bit leaves the sets, a set one with a transport joins.
void take_in(SLRPC *inst, qx__svc_core *core) {
    qx__svc_guard_all guard(inst);
    for (int w = 0; w < core->nwords; ++w) {
        const uint32_t now = __atomic_load_n(&inst->svc_fdset.fds_bits[w], __ATOMIC_RELAXED);
        uint32_t diff = now ^ core->known[w];
        while (diff != 0) {
            const int b = __builtin_ctz(diff);
            diff &= diff - 1;
            const int d = w * 32 + b;
            if (d >= core->size) break;
            if ((now >> b & 1) != 0) {
                enter_locked(inst, core, d, qx__svc_handle(inst, d));
            } else {
                leave_locked(core, d);
            }
        }
    }
}

// Enters the transports whose endpoints have got a socket since.
void settle(SLRPC *inst, qx__svc_core *core) {
    qx__svc_guard_all guard(inst);
    for (int d = 0; d < core->size && core->unbound > 0; ++d)
        if (load(&core->slots[d].kind) == kind_unbound && qx__tli_sock(inst, d) >= 0)
            enter_locked(inst, core, d, qx__svc_handle(inst, d));
}

// The lock held: arms the loop's connections for the service mode.
void rearm_for(qx__svc_core *core, qx__svc_loop *l, int32_t mode) {
    l->mode = mode;
    for (int d = 0; d < core->size; ++d) {
        slot_rec &s = core->slots[d];
        if (load(&s.kind) != kind_conn || load(&s.owner) != l->index) continue;
        const uint64_t w = load(&s.word);
        if ((w & held) != 0) continue;
        modify(l, load(&s.sock), mode == RPC_SVC_MTMODE_SINGLE ? EPOLLIN : armed_once,
               event_data(d, serial_of(w)));
    }
}

// Takes the connection of d for the event of serial; false when the event
// is stale or another thread holds it (which then arms it again).
bool claim_event(slot_rec &s, uint32_t serial) {
    uint64_t w = load(&s.word);
    for (;;) {
        if (serial_of(w) != serial) return false;
        if ((w & held) == 0) {
            if (exchange_word(&s.word, &w, w | held_by_thread)) return true;
        } else if (exchange_word(&s.word, &w, w | missed)) {
            return false;
        }
    }
}

// The loop's own view of datagram transport x on d (multi-threaded mode),
// so that loops receiving on one transport never share a buffer.
SVCXPRT *view_of(qx__svc_core *core, qx__svc_loop *l, int d, uint32_t serial, SVCXPRT *x) {
    if (l->views == nullptr) {
        l->views = static_cast<SVCXPRT **>(qx__calloc(core->size, sizeof(SVCXPRT *)));
        l->view_serial = static_cast<uint32_t *>(qx__calloc(core->size, sizeof(uint32_t)));
        if (l->views == nullptr || l->view_serial == nullptr) {
            qx__free(l->views);
            qx__free(l->view_serial);
            l->views = nullptr;
            l->view_serial = nullptr;
            return nullptr;
        }
    }
    SVCXPRT *v = l->views[d];
    if (v == nullptr || l->view_serial[d] != serial) {
        if (v != nullptr) qx__svc_dg_view_free(v);
        v = l->views[d] = qx__svc_dg_view(x);
        l->view_serial[d] = serial;
    }
    if (v != nullptr) qx__svc_dg_view_sync(v, x);
    return v;
}

void free_loop(qx__svc_loop *l) {
    close(l->epfd);
    close(l->wake);
    qx__free(l->views);
    qx__free(l->view_serial);
    qx__free(l);
}

// A new loop record with its set and wake-up, entered in the core; null
// when the system gives no descriptor for them.
qx__svc_loop *make_loop(qx__svc_core *core) {
    if (core->nloops == max_loops) return nullptr;
    auto *l = static_cast<qx__svc_loop *>(qx__calloc(1, sizeof(qx__svc_loop)));
    if (l == nullptr) return nullptr;
    l->epfd = epoll_create1(EPOLL_CLOEXEC);
    l->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = wake_mark;
    if (l->epfd < 0 || l->wake < 0 || epoll_ctl(l->epfd, EPOLL_CTL_ADD, l->wake, &ev) != 0) {
        if (l->epfd >= 0) close(l->epfd);
        if (l->wake >= 0) close(l->wake);
        qx__free(l);
        return nullptr;
    }
    l->index = core->nloops;
    store(&core->loops[core->nloops], l);
    ++core->nloops;
    return l;
}

void serve_event(SLRPC *inst, qx__svc_core *core, qx__svc_loop *l, int d, uint32_t serial) {
    // Taken out since the wait: the next pass takes the change in.
    const auto u = static_cast<uint32_t>(d);
    if (u >= static_cast<uint32_t>(core->size) ||
        (__atomic_load_n(&inst->svc_fdset.fds_bits[u / 32], __ATOMIC_RELAXED) >> u % 32 & 1) == 0)
        return;
    // The table has an entry for each of the core's slots.
    SVCXPRT *x = __atomic_load_n(&inst->xports[d], __ATOMIC_ACQUIRE);
    if (x == nullptr) return;
    slot_rec &s = core->slots[d];
    if (l->mode == RPC_SVC_MTMODE_SINGLE) {
        if (serial_of(load(&s.word)) != serial) return;
        // The runtime's own connections are served straight; the rest
        // through their tables.
        if (qx__svc_is_vc(x)) {
            qx__svc_vc_serve(inst, d, x);
        } else if (qx__svc_is_dg(x)) {
            qx__svc_dg_serve(inst, x);
        } else {
            qx__svc_serve(inst, d, x);
        }
        return;
    }
    const int32_t kind = load(&s.kind);
    if (kind == kind_conn) {
        if (claim_event(s, serial)) qx__svc_serve_claimed(inst, d, x);
        return;
    }
    if (serial_of(load(&s.word)) != serial) return;
    if (x->xp_ops == svc_dg_ops()) {
        // Without memory for a view the datagram waits for a later pass.
        if (SVCXPRT *v = view_of(core, l, d, serial, x)) qx__svc_serve(inst, d, v);
        return;
    }
    qx__svc_serve(inst, d, x);
}

} // namespace

qx__svc_core *qx__svc_core_of(const SLRPC *inst) {
    return inst != nullptr && inst->xports != nullptr ? core_from_table(inst->xports) : nullptr;
}

bool qx__svc_core_make(SLRPC *inst, int n) {
    const int bits = n < QX_FDSET_SIZE ? n : QX_FDSET_SIZE;
    const int nwords = (bits + 31) / 32;
    const int npairs = (nwords + 1) / 2;
    const size_t table = round8(sizeof(SVCXPRT *) * static_cast<size_t>(n));
    const size_t slots = round8(sizeof(slot_rec) * static_cast<size_t>(n));
    char *block = static_cast<char *>(
        qx__calloc(1, core_room + table + slots + sizeof(uint64_t) * static_cast<size_t>(npairs)));
    if (block == nullptr) return false;
    auto *core = reinterpret_cast<qx__svc_core *>(block);
    core->size = n;
    core->nwords = nwords;
    core->npairs = npairs;
    const uint32_t last_words[2] = {UINT32_MAX, nwords % 2 == 0 ? UINT32_MAX : 0};
    std::memcpy(&core->last_pair_mask, last_words, sizeof core->last_pair_mask);
    core->slots = reinterpret_cast<slot_rec *>(block + core_room + table);
    core->known = reinterpret_cast<uint32_t *>(block + core_room + table + slots);
    for (int d = 0; d < n; ++d) {
        core->slots[d].sock = -1;
        core->slots[d].owner = -1;
    }
    // Bits the caller set before there was a table are taken in by the
    // first pass.
    inst->xports = reinterpret_cast<SVCXPRT **>(block + core_room);
    // The first loop's descriptors are opened with the table, so that a
    // run opens none of its own (a server that counts or limits its
    // descriptors finds them open from its first registration on).
    (void)make_loop(core);
    return true;
}

void qx__svc_core_free(SLRPC *inst) {
    qx__svc_core *core = qx__svc_core_of(inst);
    if (core == nullptr) return;
    for (int i = 0; i < core->nloops; ++i) {
        qx__svc_loop *l = core->loops[i];
        if (l->views != nullptr)
            for (int d = 0; d < core->size; ++d)
                if (l->views[d] != nullptr) qx__svc_dg_view_free(l->views[d]);
        free_loop(l);
    }
    qx__free(core);
    inst->xports = nullptr;
}

void qx__svc_enter(SLRPC *inst, int d, SVCXPRT *x) {
    qx__svc_core *core = qx__svc_core_of(inst);
    if (core == nullptr || d < 0 || d >= core->size || d >= core->nwords * 32) return;
    enter_locked(inst, core, d, x);
}

void qx__svc_leave(SLRPC *inst, int d) {
    qx__svc_core *core = qx__svc_core_of(inst);
    if (core == nullptr || d < 0 || d >= core->size || d >= core->nwords * 32) return;
    leave_locked(core, d);
}

void qx__svc_wake_loops(SLRPC *inst) {
    qx__svc_core *core = qx__svc_core_of(inst);
    if (core == nullptr) return;
    qx__svc_guard_all guard(inst);
    const uint64_t one = 1;
    for (int i = 0; i < core->nloops; ++i)
        if (core->loops[i]->running) (void)!write(core->loops[i]->wake, &one, sizeof one);
}

int qx__svc_claim(SLRPC *inst, int d) {
    qx__svc_core *core = qx__svc_core_of(inst);
    if (core == nullptr || d < 0 || d >= core->size) return -1;
    slot_rec &s = core->slots[d];
    if (load(&s.kind) != kind_conn) return -1;
    uint64_t w = load(&s.word);
    for (;;) {
        if ((w & held) != 0) return 0;
        if (exchange_word(&s.word, &w, w | held_by_thread)) return 1;
    }
}

void qx__svc_hold(SVCXPRT *xprt) {
    SLRPC *inst = xprt->xp_inst;
    qx__svc_core *core = qx__svc_core_of(inst);
    const int d = xprt->xp_fd;
    if (core == nullptr || d < 0 || d >= core->size || qx__svc_handle(inst, d) != xprt) return;
    slot_rec &s = core->slots[d];
    uint64_t w = load(&s.word);
    while ((w & held_by_thread) != 0)
        if (exchange_word(&s.word, &w, (w & ~held_by_thread) | held_by_routine)) return;
}

void qx__svc_release_conn(SVCXPRT *xprt) {
    SLRPC *inst = xprt->xp_inst;
    qx__svc_core *core = qx__svc_core_of(inst);
    const int d = xprt->xp_fd;
    if (core == nullptr || d < 0 || d >= core->size || qx__svc_handle(inst, d) != xprt) return;
    slot_rec &s = core->slots[d];
    // A further call in the buffer is announced by the socket's room to
    // write, which it has (or soon has): its loop serves it next.
    const uint32_t events = armed_once | (qx__svc_vc_buffered(xprt) ? uint32_t{EPOLLOUT} : 0u);
    uint64_t w = load(&s.word);
    int32_t owner = -1;
    for (;;) {
        if ((w & held) == 0) return;
        owner = load(&s.owner);
        // Armed while still held, so that nobody can close the socket
        // before it is armed; an event meanwhile marks it missed, and it is
        // armed once more.
        if (qx__svc_loop *l = loop_at(core, owner))
            modify(l, load(&s.sock), events, event_data(d, serial_of(w)));
        w = load(&s.word);
        if ((w & missed) != 0) {
            exchange_word(&s.word, &w, w & ~missed);
            continue;
        }
        if (exchange_word(&s.word, &w, w & ~(held | missed))) break;
    }
    // A loop that took the connection in while it was held arms it when it
    // finds it free; one that took it in just now may not have: armed here.
    const int32_t now = load(&s.owner);
    if (now != owner)
        if (qx__svc_loop *l = loop_at(core, now))
            modify(l, load(&s.sock), events, event_data(d, serial_of(w)));
}

qx__svc_loop *qx__svc_loop_start(SLRPC *inst) {
    qx__svc_core *core = qx__svc_core_of(inst);
    if (core == nullptr) return nullptr;
    qx__svc_guard_all guard(inst);
    qx__svc_loop *l = nullptr;
    for (int i = 0; i < core->nloops && l == nullptr; ++i)
        if (!core->loops[i]->running) l = core->loops[i];
    if (l == nullptr) l = make_loop(core);
    if (l == nullptr) return nullptr;
    l->running = 1;
    l->conns = 0;
    l->mode = qx__svc_mode();
    for (int d = 0; d < core->size; ++d) {
        slot_rec &s = core->slots[d];
        const int32_t kind = load(&s.kind);
        if (kind == kind_shared) {
            add(l, load(&s.sock), shared_events, event_data(d, serial_of(load(&s.word))));
        } else if (kind == kind_conn) {
            // Single-threaded mode has one loop at a time: one started from
            // a routine serves every connection until it returns.
            qx__svc_loop *was = loop_at(core, load(&s.owner));
            if (was != nullptr && l->mode == RPC_SVC_MTMODE_SINGLE) {
                drop(was, load(&s.sock));
                --was->conns;
                was = nullptr;
            }
            if (was == nullptr) own(core, l, d);
        }
    }
    return l;
}

void qx__svc_loop_end(SLRPC *inst, qx__svc_loop *l) {
    qx__svc_core *core = qx__svc_core_of(inst);
    if (core == nullptr || l == nullptr) return;
    qx__svc_guard_all guard(inst);
    for (int d = 0; d < core->size; ++d) {
        slot_rec &s = core->slots[d];
        const int32_t kind = load(&s.kind);
        if (kind == kind_shared) {
            drop(l, load(&s.sock));
        } else if (kind == kind_conn && load(&s.owner) == l->index) {
            drop(l, load(&s.sock));
            store(&s.owner, -1);
            // A loop still running (the one that called this one, or one
            // that goes on after it) takes the connection over.
            l->running = 0;
            if (qx__svc_loop *next = least_loaded(core)) own(core, next, d);
            l->running = 1;
        }
    }
    uint64_t count;
    (void)!read(l->wake, &count, sizeof count);
    l->conns = 0;
    l->running = 0;
}

namespace {

// What a pass takes in before it waits when something changed: the mode
// the loop's connections are armed for, direct edits of svc_fdset, and
// endpoints that got a socket.
[[gnu::noinline]] void catch_up(SLRPC *inst, qx__svc_core *core, qx__svc_loop *l, int32_t mode) {
    if (mode != l->mode) {
        qx__svc_guard_all guard(inst);
        rearm_for(core, l, mode);
    }
    if (!in_step(inst, core)) take_in(inst, core);
    if (load(&core->unbound) != 0) settle(inst, core);
}

} // namespace

void qx__svc_loop_run(SLRPC *inst, qx__svc_loop *l) {
    qx__svc_core *core = qx__svc_core_of(inst);
    epoll_event events[max_events];
    for (;;) {
        // Each pass starts from the state of the instance: nothing to take
        // in is three tests.
        const int32_t mode = qx__svc_mode();
        if (mode != l->mode || load(&core->unbound) != 0 || !in_step(inst, core))
            catch_up(inst, core, l, mode);
        if (load(&core->registered) == 0) return;
        // With an idle time-out set, connections idle too long are closed
        // and the wait ends when the next one is due.
        const int wait = qx__svc_idle_timeout() > 0 ? qx__svc_vc_sweep(inst) : -1;
        const int n = epoll_wait(l->epfd, events, max_events, wait);
        for (int i = 0; i < n; ++i) {
            const uint64_t data = events[i].data.u64;
            const auto d = static_cast<uint32_t>(data);
            if (d == wake_mark) {
                uint64_t count;
                (void)!read(l->wake, &count, sizeof count);
                continue;
            }
            serve_event(inst, core, l, static_cast<int>(d), static_cast<uint32_t>(data >> 32));
        }
    }
}
