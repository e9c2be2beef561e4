// A client on an endpoint: opens and binds one when the caller gives none,
// and makes a connection or datagram client by the endpoint's service type.
#include <cerrno>
#include <fcntl.h>

#include "clnt_internal.h"
#include "qx_alloc.h"
#include "rpc_internal.h"

namespace {

// The service type of the endpoint a netconfig entry's semantics calls
// for, or 0 when the entry does not say.
int servtype_of(const netconfig *nc) {
    switch (nc->nc_semantics) {
    case NC_TPI_CLTS: return T_CLTS;
    case NC_TPI_COTS: return T_COTS;
    case NC_TPI_COTS_ORD: return T_COTS_ORD;
    default: return 0;
    }
}

// A null or empty text yields a shared literal, which must never be passed to qx__free. A failed
// copy clears ok and nothing sets it again, so one flag can cover several calls.
char *copy_of(const char *text, bool &ok) {
    if (text == nullptr || *text == '\0') return const_cast<char *>("");
    char *copy = qx__strdup(text);
    if (copy == nullptr) ok = false;
    return copy;
}

} // namespace

extern "C" {

QX_API CLIENT *slclnt_tli_create(SLRPC *inst, int fd, struct netconfig *nconf,
                                 struct netbuf *svcaddr, uint32_t prog, uint32_t vers,
                                 uint32_t sendsz, uint32_t recvsz) {
    if (inst == nullptr) return nullptr;
    rpc_createerr &ce = inst->createerr;
    bool mine = false;
    int servtype = 0;
    t_info info{};
    CLIENT *cl = nullptr;
    if (fd == -1) {
        if (nconf == nullptr) {
            ce.cf_stat = RPC_UNKNOWNPROTO;
            return nullptr;
        }
        fd = slt_open(inst, nconf->nc_device, O_RDWR, nullptr);
        if (fd == -1) goto endpoint_failed;
        // Set only after a successful open, so the failure path never closes descriptor -1.
        mine = true;
        if (slt_bind(inst, fd, nullptr, nullptr) == -1) goto endpoint_failed;
        servtype = servtype_of(nconf);
        if (servtype == 0) {
            if (slt_getinfo(inst, fd, &info) == -1) goto endpoint_failed;
            servtype = info.servtype;
        }
    } else {
        int state = slt_sync(inst, fd);
        if (state == -1) goto endpoint_failed;
        // The connection client accepts only an idle endpoint and otherwise fails with
        // RPC_UNKNOWNADDR, so an unbound one is bound first. An endpoint in another state is left
        // as it is.
        if (state == T_UNBND && slt_bind(inst, fd, nullptr, nullptr) == -1) goto endpoint_failed;
        if (slt_getinfo(inst, fd, &info) == -1) goto endpoint_failed;
        servtype = info.servtype;
    }

    switch (servtype) {
    case T_COTS:
    case T_COTS_ORD: cl = slclnt_vc_create(inst, fd, svcaddr, prog, vers, sendsz, recvsz); break;
    case T_CLTS: cl = slclnt_dg_create(inst, fd, svcaddr, prog, vers, sendsz, recvsz); break;
    default: errno = EINVAL; goto endpoint_failed;
    }
    if (cl == nullptr) {
        // createerr is not touched here, so the reason recorded by the failed creation function
        // reaches the caller.
        if (mine) slt_close(inst, fd);
        return nullptr;
    }
    {
        bool ok = true;
        cl->cl_netid = copy_of(nconf != nullptr ? nconf->nc_netid : nullptr, ok);
        cl->cl_tp = copy_of(nconf != nullptr ? nconf->nc_device : nullptr, ok);
        if (!ok) {
            // The client has not yet been told to close the descriptor, so it is closed once, by
            // the next line. Giving it ownership before the copies succeed would close it twice.
            CLNT_DESTROY(cl);
            if (mine) slt_close(inst, fd);
            qx__clnt_createerr(inst, RPC_SYSTEMERROR, ENOMEM, 0);
            return nullptr;
        }
    }
    if (mine) CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
    return cl;

endpoint_failed:
    // Both error numbers are saved before slt_close, which could overwrite them.
    qx__clnt_createerr(inst, RPC_TLIERROR, errno, *slt_errno(inst));
    if (mine) slt_close(inst, fd);
    return nullptr;
}

} // extern "C"
