// Further rpcbind requests to a host: the list of mappings, an indirect
// call, and the host's time. Each makes its own rpcbind client and destroys
// it before returning.
#include <cstring>
#include <ctime>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "rpcb_internal.h"

namespace {

// Version 3 once more when the service refused a call of version 4.
bool retry_older(CLIENT *client, clnt_stat stat) {
    // Only these two refusals lead to a second try; a timeout or any other failure is returned as
    // it stands, so the caller never waits through a second call for it.
    if (stat != RPC_PROGVERSMISMATCH && stat != RPC_PROGUNAVAIL) return false;
    uint32_t vers = 0;
    CLNT_CONTROL(client, CLGET_VERS, &vers);
    // This check limits the retry to one: a client at version 4 moves to 3, while one already at
    // 3, or whose version could not be read (vers still 0), gets false.
    if (vers != RPCBVERS4) return false;
    vers = RPCBVERS;
    CLNT_CONTROL(client, CLSET_VERS, &vers);
    return true;
}

} // namespace

extern "C" {

// Null stands for a failure and also for a host with no mappings. A list that is returned belongs
// to the caller, to be released through xdr_rpcblist_ptr.
QX_API rpcblist *slrpcb_getmaps(SLRPC *inst, struct netconfig *nconf, const char *host) {
    if (inst == nullptr) return nullptr;
    CLIENT *client = getclnthandle(inst, host, nconf, nullptr);
    if (client == nullptr) return nullptr;
    rpcblist *head = nullptr;
    auto dump = [&] {
        return CLNT_CALL(client, RPCBPROC_DUMP, qx__proc(qx_xdr_void), nullptr,
                         qx__proc(xdr_rpcblist_ptr), &head, qx__rpcb_times.total);
    };
    clnt_stat stat = dump();
    if (retry_older(client, stat)) stat = dump();
    if (stat != RPC_SUCCESS) {
        // Takes the client, so it must run before CLNT_DESTROY.
        qx__rpcb_fail(inst, RPC_RPCBFAILURE, client);
        // Freeing through the filter also sets head to null, which is what the return below then
        // hands out.
        slxdr_free(inst, qx__proc(xdr_rpcblist_ptr), &head);
    }
    CLNT_DESTROY(client);
    return head;
}

QX_API enum clnt_stat slrpcb_rmtcall(SLRPC *inst, struct netconfig *nconf, const char *host,
                                     uint32_t prog, uint32_t vers, uint32_t proc, xdrproc_t xdrargs,
                                     void *argsp, xdrproc_t xdrres, void *resp, struct timeval tout,
                                     struct netbuf *addr_ptr) {
    if (inst == nullptr) return RPC_FAILED;
    CLIENT *client = getclnthandle(inst, host, nconf, nullptr);
    if (client == nullptr) return RPC_FAILED;
    CLNT_CONTROL(client, CLSET_RETRY_TIMEOUT, &qx__rpcb_times.rmt);
    rpcb_rmtcallargs args = {prog, vers, proc, 0, argsp, xdrargs};
    rpcb_rmtcallres res = {nullptr, 0, resp, xdrres};
    clnt_stat stat = RPC_FAILED;
    // Runs with v at 4, then 3, and ends at 2, so the unsigned counter cannot wrap. If both
    // versions are refused, stat keeps the second refusal.
    for (uint32_t v = RPCBVERS4; v >= RPCBVERS; --v) {
        CLNT_CONTROL(client, CLSET_VERS, &v);
        // An address left by the first round is released before the second can store its own; the
        // last one is released at the end.
        qx__free(res.addr);
        res.addr = nullptr;
        stat = CLNT_CALL(client, RPCBPROC_CALLIT, qx__proc(xdr_rpcb_rmtcallargs), &args,
                         qx__proc(xdr_rpcb_rmtcallres), &res, tout);
        if (stat != RPC_PROGVERSMISMATCH && stat != RPC_PROGUNAVAIL) break;
    }
    // The remote procedure has already run by now, so a failure status set below concerns only the
    // address, not the call.
    if (stat == RPC_SUCCESS && addr_ptr != nullptr) {
        netbuf *na = sluaddr2taddr(inst, nconf, res.addr);
        if (na == nullptr) {
            stat = RPC_N2AXLATEFAILURE;
            addr_ptr->len = 0;
        } else if (addr_ptr->buf == nullptr || na->len > addr_ptr->maxlen) {
            stat = RPC_FAILED;
            addr_ptr->len = 0;
        } else {
            std::memcpy(addr_ptr->buf, na->buf, size_t(na->len));
            addr_ptr->len = na->len;
        }
        slnetdir_free(inst, na);
    }
    CLNT_DESTROY(client);
    // Released this late because sluaddr2taddr reads the text above.
    qx__free(res.addr);
    return stat;
}

QX_API bool_t slrpcb_gettime(SLRPC *inst, const char *host, time_t *timep) {
    if (inst == nullptr) return 0;
    if (host == nullptr || *host == '\0') {
        time_t now = std::time(nullptr);
        if (timep != nullptr) *timep = now;
        return 1;
    }
    rpc_createerr &ce = inst->createerr;
    nettype_handle *h = __rpc_setconf(inst, "netpath");
    if (h == nullptr) {
        ce.cf_stat = RPC_UNKNOWNPROTO;
        return 0;
    }
    // Cleared so that a status still at RPC_SUCCESS after the loop shows that no attempt recorded
    // an error of its own.
    ce.cf_stat = RPC_SUCCESS;
    CLIENT *client = nullptr;
    // The first transport that yields a client is used; if the call on it then fails, no further
    // transport is tried.
    while (client == nullptr) {
        netconfig *nc = __rpc_getconf(inst, h);
        if (nc == nullptr) break;
        client = getclnthandle(inst, host, nc, nullptr);
    }
    __rpc_endconf(inst, h);
    if (client == nullptr) {
        if (ce.cf_stat == RPC_SUCCESS) ce.cf_stat = RPC_UNKNOWNPROTO;
        return 0;
    }
    uint32_t seconds = 0;
    auto ask = [&] {
        return CLNT_CALL(client, RPCBPROC_GETTIME, qx__proc(qx_xdr_void), nullptr,
                         qx__proc(qx_xdr_u_int), &seconds, qx__rpcb_times.total);
    };
    clnt_stat stat = ask();
    if (retry_older(client, stat)) stat = ask();
    if (stat == RPC_SUCCESS) {
        if (timep != nullptr) *timep = static_cast<time_t>(seconds);
    } else {
        qx__rpcb_fail(inst, RPC_RPCBFAILURE, client);
    }
    CLNT_DESTROY(client);
    return stat == RPC_SUCCESS ? 1 : 0;
}

} // extern "C"
