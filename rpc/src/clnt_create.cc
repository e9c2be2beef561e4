// Clients by host name: over each transport a transport type selects until
// one works, with version negotiation on top, and over one transport entry
// with the server's address from rpcbind.
#include <cerrno>
#include <cstring>

#include "clnt_internal.h"
#include "netselect_internal.h"
#include "qx_alloc.h"
#include "rpc_internal.h"

namespace {

constexpr timeval probe_timeout = {10, 0};

clnt_stat probe(CLIENT *cl) {
    auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);
    return CLNT_CALL(cl, 0, none, nullptr, none, nullptr, probe_timeout);
}

} // namespace

extern "C" {

QX_API CLIENT *slclnt_create(SLRPC *inst, const char *host, uint32_t prog, uint32_t vers,
                             const char *nettype) {
    if (inst == nullptr) return nullptr;
    rpc_createerr &ce = inst->createerr;
    nettype_handle *h = __rpc_setconf(inst, nettype);
    if (h == nullptr) {
        if (qx__nettype_known(nettype))
            qx__clnt_createerr(inst, RPC_SYSTEMERROR, ENOMEM, 0);
        else
            ce.cf_stat = RPC_UNKNOWNPROTO;
        return nullptr;
    }
    ce.cf_stat = RPC_SUCCESS;
    // The last failure other than a name that could not be translated: it
    // tells more than a later transport's failure to translate the name.
    clnt_stat saved = RPC_SUCCESS;
    rpc_err saved_error{};
    CLIENT *cl = nullptr;
    while (cl == nullptr) {
        netconfig *nc = __rpc_getconf(inst, h);
        if (nc == nullptr) {
            if (ce.cf_stat == RPC_SUCCESS) ce.cf_stat = RPC_UNKNOWNPROTO;
            break;
        }
        cl = slclnt_tp_create(inst, host, prog, vers, nc);
        if (cl == nullptr && ce.cf_stat != RPC_N2AXLATEFAILURE) {
            saved = ce.cf_stat;
            saved_error = ce.cf_error;
        }
    }
    if (cl == nullptr && ce.cf_stat == RPC_N2AXLATEFAILURE && saved != RPC_SUCCESS) {
        ce.cf_stat = saved;
        ce.cf_error = saved_error;
    }
    __rpc_endconf(inst, h);
    return cl;
}

QX_API CLIENT *slclnt_create_vers(SLRPC *inst, const char *host, uint32_t prog, uint32_t *vers_out,
                                  uint32_t vers_low, uint32_t vers_high, const char *nettype) {
    CLIENT *cl = slclnt_create(inst, host, prog, vers_high, nettype);
    if (cl == nullptr) return nullptr;
    clnt_stat stat = probe(cl);
    rpc_err error{};
    bool have_error = false;
    if (stat == RPC_PROGVERSMISMATCH) {
        CLNT_GETERR(cl, &error);
        have_error = true;
        if (error.re_vers.high < vers_high) vers_high = error.re_vers.high;
        if (error.re_vers.low > vers_low) vers_low = error.re_vers.low;
        if (vers_low <= vers_high) {
            CLNT_CONTROL(cl, CLSET_VERS, &vers_high);
            stat = probe(cl);
            have_error = false;
        }
    }
    if (stat == RPC_SUCCESS) {
        if (vers_out != nullptr) *vers_out = vers_high;
        return cl;
    }
    if (!have_error) CLNT_GETERR(cl, &error);
    inst->createerr.cf_stat = stat;
    inst->createerr.cf_error = error;
    CLNT_DESTROY(cl);
    return nullptr;
}

QX_API CLIENT *slclnt_tp_create(SLRPC *inst, const char *host, uint32_t prog, uint32_t vers,
                                struct netconfig *nconf) {
    if (inst == nullptr) return nullptr;
    if (nconf == nullptr) {
        inst->createerr.cf_stat = RPC_UNKNOWNPROTO;
        return nullptr;
    }
    CLIENT *rpcb = nullptr;
    netbuf *svcaddr = __rpcb_findaddr(inst, prog, vers, nconf, host, &rpcb);
    if (svcaddr == nullptr) return nullptr;
    CLIENT *cl = nullptr;
    // The datagram client that asked rpcbind becomes the server's client.
    if (rpcb != nullptr) {
        if (CLNT_CONTROL(rpcb, CLSET_SVC_ADDR, svcaddr)) {
            if (rpcb->cl_netid == nullptr) rpcb->cl_netid = qx__strdup(nconf->nc_netid);
            if (rpcb->cl_tp == nullptr) rpcb->cl_tp = qx__strdup(nconf->nc_device);
            CLNT_CONTROL(rpcb, CLSET_PROG, &prog);
            CLNT_CONTROL(rpcb, CLSET_VERS, &vers);
            cl = rpcb;
        } else {
            CLNT_DESTROY(rpcb);
        }
    }
    if (cl == nullptr) cl = slclnt_tli_create(inst, -1, nconf, svcaddr, prog, vers, 0, 0);
    slnetdir_free(inst, svcaddr);
    return cl;
}

} // extern "C"
