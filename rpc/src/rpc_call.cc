// The one-shot call: a client cached in the instance per host, program,
// version and transport type, replaced whenever the key changes or a call
// fails; and the broadcast adapter.
#include <cerrno>
#include <cstring>

#include "qx_alloc.h"
#include "rpc_call_internal.h"
#include "rpc_internal.h"

namespace {

constexpr timeval retry_wait = {5, 0};
constexpr timeval total_timeout = {25, 0};

bool fits(const char *text, size_t room) { return std::strlen(text) < room; }

} // namespace

void qx__rpc_call_release(SLRPC *inst) {
    rpc_call_cache *rc = inst->call_cache;
    if (rc == nullptr || rc->client == nullptr) return;
    CLNT_DESTROY(rc->client);
    rc->client = nullptr;
    rc->valid = 0;
}

extern "C" {

QX_API enum clnt_stat slrpc_call(SLRPC *inst, const char *host, uint32_t prog, uint32_t vers,
                                 uint32_t proc, xdrproc_t inproc, void *in, xdrproc_t outproc,
                                 void *out, const char *nettype) {
    if (inst == nullptr) return RPC_FAILED;
    rpc_createerr &ce = inst->createerr;
    if (inst->call_cache == nullptr) {
        inst->call_cache = static_cast<rpc_call_cache *>(qx__calloc(1, sizeof(rpc_call_cache)));
        if (inst->call_cache == nullptr) {
            ce.cf_stat = RPC_SYSTEMERROR;
            ce.cf_error.re_errno = errno;
            return RPC_SYSTEMERROR;
        }
    }
    rpc_call_cache *rc = inst->call_cache;
    if (nettype == nullptr || *nettype == '\0') nettype = "netpath";
    bool reuse = rc->valid == 1 && rc->prog == prog && rc->vers == vers && host != nullptr &&
                 std::strcmp(rc->host, host) == 0 && std::strcmp(rc->nettype, nettype) == 0;
    if (!reuse) {
        qx__rpc_call_release(inst);
        rc->client = slclnt_create(inst, host, prog, vers, nettype);
        if (rc->client == nullptr) return ce.cf_stat;
        timeval retry = retry_wait; // a connection client refuses it, harmlessly
        CLNT_CONTROL(rc->client, CLSET_RETRY_TIMEOUT, &retry);
        rc->prog = prog;
        rc->vers = vers;
        if (host != nullptr && fits(host, sizeof rc->host) && fits(nettype, sizeof rc->nettype)) {
            std::strcpy(rc->host, host);
            std::strcpy(rc->nettype, nettype);
            rc->valid = 1;
        }
    }
    clnt_stat stat = CLNT_CALL(rc->client, proc, inproc, in, outproc, out, total_timeout);
    if (stat != RPC_SUCCESS) rc->valid = 0;
    return stat;
}

QX_API int slcallrpc(SLRPC *inst, const char *host, uint32_t prog, uint32_t vers, uint32_t proc,
                     xdrproc_t inproc, void *in, xdrproc_t outproc, void *out) {
    return slrpc_call(inst, host, prog, vers, proc, inproc, in, outproc, out, "udp");
}

QX_API bool_t slrpc_wrap_bcast(char *results, struct netbuf *raddr, void *context) {
    auto *ctx = static_cast<slrpc_bcast_context *>(context);
    if (ctx == nullptr || ctx->inst == nullptr || ctx->inst->bcast_result == nullptr) return 0;
    return ctx->inst->bcast_result(results, raddr != nullptr ? raddr->buf : nullptr);
}

} // extern "C"
