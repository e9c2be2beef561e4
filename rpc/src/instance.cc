// The RPC instance: creation, credentials, memory hooks and accessors.
#include <cstdlib>
#include <cstring>

#include "qx_alloc.h"
#include "rpc_call_internal.h"
#include "rpc_internal.h"
#include "svc_internal.h"

QX_API int32_t rpc_fd_setsize = 64;

template <typename InitTli>
static SLRPC *make_instance(SLRPC *existing, slrpc_alloc_fn mem_alloc, slrpc_free_fn mem_free,
                            void *mem_ctx, slrpc_print_fn print, void *out_ctx,
                            const int32_t (&words)[5], InitTli init_tli) {
    // The marker of a thread whose state key is missing is not an instance.
    if (existing != nullptr && existing != SLRPC_NO_STATE_KEY) return existing;
    if (mem_alloc == nullptr || mem_free == nullptr) return nullptr;
    auto *inst = static_cast<SLRPC *>(mem_alloc(sizeof(SLRPC), mem_ctx));
    if (inst == nullptr) return nullptr;
    std::memset(inst, 0, sizeof *inst);
    inst->mem_alloc = mem_alloc;
    inst->mem_free = mem_free;
    inst->mem_ctx = mem_ctx;
    inst->print = print;
    inst->out_ctx = out_ctx;
    std::memcpy(inst->user_words, words, sizeof words);
    if (init_tli(inst) != 0) {
        mem_free(inst, mem_ctx);
        return nullptr;
    }
    return inst;
}

extern "C" {

QX_API SLRPC *slrpc_init(SLRPC *existing, slrpc_alloc_fn mem_alloc, slrpc_free_fn mem_free,
                         void *mem_ctx, slrpc_print_fn print, void *out_ctx, int32_t u1, int32_t u2,
                         int32_t u3, int32_t u4, int32_t u5) {
    return make_instance(existing, mem_alloc, mem_free, mem_ctx, print, out_ctx,
                         {u1, u2, u3, u4, u5}, [](SLRPC *i) { return tli_init(i); });
}

QX_API SLRPC *slrpc_init_override(SLRPC *existing, int nslots, slrpc_alloc_fn mem_alloc,
                                  slrpc_free_fn mem_free, void *mem_ctx, slrpc_print_fn print,
                                  void *out_ctx, int32_t u1, int32_t u2, int32_t u3, int32_t u4,
                                  int32_t u5) {
    return make_instance(existing, mem_alloc, mem_free, mem_ctx, print, out_ctx,
                         {u1, u2, u3, u4, u5},
                         [nslots](SLRPC *i) { return tli_init_override(i, nslots); });
}

QX_API int slrpc_quit(SLRPC *inst) {
    if (inst == nullptr) return 1;
    qx__rpc_call_release(inst); // its endpoint goes with the endpoint state
    qx__svc_release(inst);      // before the endpoints its transports serve
    tli_uninit(inst);
    slrpcb_cleanup(inst);
    inst->mem_free(inst, inst->mem_ctx);
    return 1;
}

QX_API void slrpc_set_user(SLRPC *inst, int32_t pid, int32_t euid, int32_t egid, int32_t ngroups,
                           const int32_t *groups) {
    if (inst == nullptr) return;
    inst->pid = pid;
    inst->euid = euid;
    inst->egid = egid;
    if (ngroups < 0 || groups == nullptr) ngroups = 0;
    if (ngroups > SLRPC_MAX_GROUPS) ngroups = SLRPC_MAX_GROUPS;
    inst->ngroups = ngroups;
    if (ngroups > 0)
        std::memcpy(inst->groups, groups, sizeof(int32_t) * static_cast<size_t>(ngroups));
}

QX_API int32_t slgetpid(SLRPC *inst) { return inst != nullptr ? inst->pid : 0; }
QX_API int32_t slgeteuid(SLRPC *inst) { return inst != nullptr ? inst->euid : 0; }
QX_API int32_t slgetegid(SLRPC *inst) { return inst != nullptr ? inst->egid : 0; }

QX_API int slgetgroups(SLRPC *inst, int max, int32_t *out) {
    if (inst == nullptr || out == nullptr) return 0;
    int n = inst->ngroups < max ? inst->ngroups : max;
    if (n <= 0) return 0;
    std::memcpy(out, inst->groups, sizeof(int32_t) * static_cast<size_t>(n));
    return n;
}

QX_API void *slrpc_mem_alloc(SLRPC *inst, size_t size) {
    return inst->mem_alloc(size, inst->mem_ctx);
}

QX_API void slrpc_mem_free(SLRPC *inst, void *block) { inst->mem_free(block, inst->mem_ctx); }

QX_API void *slrpc_mem_calloc(SLRPC *, size_t count, size_t size) {
    return qx__calloc(count, size);
}

QX_API char *slrpc_strdup(SLRPC *, const char *text) {
    return text == nullptr ? nullptr : qx__strdup(text);
}

QX_API qx_fdset *slsvc_fdset(SLRPC *inst) { return &inst->svc_fdset; }

QX_API struct rpc_createerr *slrpc_createerr(SLRPC *inst) { return &inst->createerr; }

QX_API void *my_alloc(size_t size, void *) { return size == 0 ? nullptr : qx__malloc(size); }

QX_API void my_free(void *block, void *) { qx__free(block); }

} // extern "C"

void slrpcb_cleanup(SLRPC *inst) {
    auto release = [](auto *&field) {
        qx__free(field);
        field = nullptr;
    };
    release(inst->authnone_cache);
    release(inst->call_cache);
    release(inst->dg_pollfds);
    release(inst->vc_pollfds);
    release(inst->errbuf);
    release(inst->netid_udp);
    release(inst->netid_tcp);
    release(inst->local_host);
    inst->loop_nconf = nullptr; // entries of the built-in database are constant
}
