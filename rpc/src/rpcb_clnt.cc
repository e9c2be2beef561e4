// Clients for rpcbind: at a host over a given transport, and the local one
// at the address of this host's name over the loopback transport.
#include <cerrno>
#include <cstring>

#include "clnt_internal.h"
#include "netselect_internal.h"
#include "qx_alloc.h"
#include "qx_sys.h"
#include "rpc_internal.h"
#include "rpcb_internal.h"

qx__rpcb_timeouts qx__rpcb_times = {{60, 0}, {3, 0}, {5, 0}, {-1, 0}};

// A call to rpcbind that failed for want of memory is reported as such,
// not as a failure of rpcbind.
void qx__rpcb_fail(SLRPC *inst, clnt_stat stat, CLIENT *client) {
    rpc_createerr &ce = inst->createerr;
    ce.cf_stat = stat;
    if (client == nullptr) return;
    CLNT_GETERR(client, &ce.cf_error);
    if (ce.cf_error.re_status == RPC_SYSTEMERROR && ce.cf_error.re_errno == ENOMEM)
        ce.cf_stat = RPC_SYSTEMERROR;
}

CLIENT *getclnthandle(SLRPC *inst, const char *host, netconfig *nconf, char **targaddr) {
    nd_hostserv hs = {const_cast<char *>(host), const_cast<char *>("rpcbind")};
    nd_addrlist *found = nullptr;
    int rc = slnetdir_getbyname(inst, nconf, &hs, &found);
    if (rc == ND_SYSTEM) { // short of memory (the result pointer is given)
        qx__clnt_createerr(inst, RPC_SYSTEMERROR, ENOMEM, 0);
        return nullptr;
    }
    if (rc != ND_OK) {
        inst->createerr.cf_stat = RPC_N2AXLATEFAILURE;
        return nullptr;
    }
    CLIENT *client = slclnt_tli_create(inst, -1, nconf, found->n_addrs, RPCBPROG, RPCBVERS4, 0, 0);
    if (client != nullptr) {
        if (qx__rpcb_times.retry.tv_sec >= 0)
            CLNT_CONTROL(client, CLSET_RETRY_TIMEOUT, &qx__rpcb_times.retry);
        if (targaddr != nullptr) *targaddr = sltaddr2uaddr(inst, nconf, found->n_addrs);
    }
    slnetdir_free(inst, found);
    return client;
}

CLIENT *local_rpcb(SLRPC *inst) {
    rpc_createerr &ce = inst->createerr;
    if (inst->loop_nconf == nullptr) {
        if (inst->local_host == nullptr) {
            utsname u{};
            if (qx__uname(&u) != 0 || (inst->local_host = qx__strdup(u.nodename)) == nullptr) {
                ce.cf_stat = RPC_UNKNOWNHOST;
                return nullptr;
            }
        }
        // The first connectionless loopback transport, else the last one.
        netconfig *chosen = nullptr;
        netconfig_cursor *cursor = slsetnetconfig(inst);
        while (netconfig *nc = slgetnetconfig(inst, cursor)) {
            if (std::strcmp(nc->nc_protofmly, slNC_LOOPBACK()) != 0) continue;
            chosen = nc;
            if (nc->nc_semantics == NC_TPI_CLTS) break;
        }
        slendnetconfig(inst, cursor);
        if (chosen == nullptr) {
            ce.cf_stat = RPC_UNKNOWNPROTO;
            return nullptr;
        }
        inst->loop_nconf = chosen;
    }
    return getclnthandle(inst, inst->local_host, inst->loop_nconf, nullptr);
}
