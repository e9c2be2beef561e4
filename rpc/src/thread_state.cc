// Process start-up and the per-thread instance and RPCGlobals pointers.
#include <atomic>
#include <cstdlib>

#include "qx_alloc.h"
#include "rpc_internal.h"

int32_t qx__is_initialized = 0;
int32_t qx__listen_queue_length = 0;
// Statically initialised, so the busy-socket set is safe to use even in a
// process that never ran QXRPCInit.
pthread_mutex_t svc_ed_fdset_crit_sect = PTHREAD_MUTEX_INITIALIZER;

namespace {

pthread_key_t state_key;
pthread_key_t globals_key;
pthread_once_t state_once = PTHREAD_ONCE_INIT;
pthread_once_t globals_once = PTHREAD_ONCE_INIT;
pthread_once_t init_once = PTHREAD_ONCE_INIT;
std::atomic<bool> state_key_made{false};
std::atomic<bool> globals_key_made{false};

// The record GetRPCGlobalsPtr made for this thread. Only that one is the
// library's to release; a record the caller stored stays the caller's.
thread_local RPCGlobals *globals_made_here = nullptr;

// The thread's RPCGlobals pointer as last set through SetRPCGlobalsPtr (or
// made by GetRPCGlobalsPtr), so that the request path reads it without a
// look-up of the key. The key stays the record of truth at thread end.
thread_local RPCGlobals *globals_now = nullptr;

// Runs when a thread that used the runtime ends: its poll set is always the
// library's; the record is released when the library made it.
void release_globals(void *value) {
    auto *g = static_cast<RPCGlobals *>(value);
    qx__free(g->poll_set);
    g->poll_set = nullptr;
    if (g == globals_made_here) {
        qx__free(g);
        globals_made_here = nullptr;
    }
    if (g == globals_now) globals_now = nullptr;
}

// The state key has no destructor: the instance is ended by its owner with
// slrpc_quit, which leaves the thread's pointer set, so releasing it again at
// thread end would release it twice.
void make_state_key() {
    if (pthread_key_create(&state_key, nullptr) == 0) state_key_made = true;
}

void make_globals_key() {
    if (pthread_key_create(&globals_key, release_globals) == 0) globals_key_made = true;
}

// The runtime's start-up, run once in the process however many threads ask
// for it at the same time: the first caller's thread pointers are cleared, the
// backlog is read from the environment.
void start_up() {
    SetRPCStatePtr(nullptr);
    SetRPCGlobalsPtr(nullptr);
    const char *backlog = std::getenv("QXS_LISTEN_QUEUE_LENGTH");
    int n = backlog != nullptr ? std::atoi(backlog) : 0;
    __atomic_store_n(&qx__listen_queue_length, n < 0 ? 0 : n, __ATOMIC_RELAXED);
    __atomic_store_n(&qx__is_initialized, 1, __ATOMIC_RELEASE);
}

} // namespace

extern "C" {

QX_API void QXRPCInit(void) { pthread_once(&init_once, start_up); }

QX_API SLRPC *SetRPCStatePtr(SLRPC *inst) {
    pthread_once(&state_once, make_state_key);
    if (state_key_made) pthread_setspecific(state_key, inst);
    return inst;
}

QX_API SLRPC *GetRPCStatePtr(void) {
    if (!state_key_made) return SLRPC_NO_STATE_KEY;
    return static_cast<SLRPC *>(pthread_getspecific(state_key));
}

QX_API RPCGlobals *SetRPCGlobalsPtr(RPCGlobals *globals) {
    pthread_once(&globals_once, make_globals_key);
    if (globals_key_made && pthread_setspecific(globals_key, globals) == 0) globals_now = globals;
    return globals;
}

QX_API RPCGlobals *GetRPCGlobalsPtr(void) {
    if (RPCGlobals *g = globals_now) return g;
    if (globals_key_made) {
        auto *g = static_cast<RPCGlobals *>(pthread_getspecific(globals_key));
        if (g != nullptr) return g;
    }
    auto *g = static_cast<RPCGlobals *>(qx__calloc(1, sizeof(RPCGlobals)));
    if (g == nullptr) return nullptr;
    SetRPCGlobalsPtr(g);
    if (!globals_key_made) {
        qx__free(g);
        return nullptr;
    }
    globals_made_here = g;
    return g;
}

QX_API int InitializeRpcAndWinsock(void) {
    SetRPCStatePtr(
        slrpc_init(GetRPCStatePtr(), my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0));
    return 0;
}

QX_API int InitializeRpcAndWinsockOverride(int nslots) {
    SetRPCStatePtr(slrpc_init_override(GetRPCStatePtr(), nslots, my_alloc, my_free, nullptr,
                                       nullptr, nullptr, 0, 0, 0, 0, 0));
    return 0;
}

} // extern "C"
