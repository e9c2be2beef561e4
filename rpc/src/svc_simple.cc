// Registration of single procedures: slrpc_reg keeps one transport, one
// argument buffer and one netid copy per netid in the instance's reg_progs
// list, and the service routine universal decodes the arguments, calls the
// procedure, replies and frees.
#include <cstring>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "svc_internal.h"

namespace {

constexpr char who[] = "rpc_reg: ";

// What one netid of reg_progs shares: transport, argument buffer, netid.
struct Served {
    SVCXPRT *xprt = nullptr;
    char *buf = nullptr;
    uint32_t size = 0;
    char *netid = nullptr;
};

// The shared parts of netid, and whether prog/vers is registered there.
bool find_served(SLRPC *inst, const char *netid, uint32_t prog, uint32_t vers, Served *out,
                 bool *pair_known) {
    qx__svc_guard guard(inst);
    bool found = false;
    *pair_known = false;
    for (const proglst *p = inst->reg_progs; p != nullptr; p = p->p_nxt) {
        if (!qx__same_text(p->p_netid, netid)) continue;
        if (!found) *out = {p->p_transp, p->p_xdrbuf, p->p_recvsz, p->p_netid};
        found = true;
        if (p->p_prognum == prog && p->p_versnum == vers) *pair_known = true;
    }
    return found;
}

// A transport of its own for the entry, with its argument buffer and netid
// copy; false with nothing made. *short_of_memory ends the selection.
bool make_served(SLRPC *inst, const netconfig *nc, Served *out, bool *short_of_memory) {
    SVCXPRT *xprt = slsvc_tli_create(inst, RPC_ANYFD, nc, nullptr, 0, 0);
    if (xprt == nullptr) return false;
    t_info info{};
    if (slt_getinfo(inst, xprt->xp_fd, &info) == -1) {
        slrpc_syslog(inst, qx__log_err, "%s: %s", who, "t_getinfo() failed");
        SVC_DESTROY(xprt);
        return false;
    }
    uint32_t size = __rpc_get_t_size(0, info.tsdu);
    if (size == 0) {
        slrpc_syslog(inst, qx__log_err, "%s: %s", who, "unsupported transport size");
        SVC_DESTROY(xprt);
        return false;
    }
    char *buf = static_cast<char *>(qx__malloc(size));
    char *netid = qx__strdup(nc->nc_netid);
    if (buf == nullptr || netid == nullptr) {
        slrpc_syslog(inst, qx__log_err, "%s: %s", who, "out of memory");
        SVC_DESTROY(xprt);
        qx__free(buf);
        qx__free(netid);
        *short_of_memory = true;
        return false;
    }
    *out = {xprt, buf, size, netid};
    return true;
}

void release_served(const Served &s) {
    SVC_DESTROY(s.xprt);
    qx__free(s.buf);
    qx__free(s.netid);
}

enum class Outcome { registered, skipped, out_of_memory };

Outcome register_on(SLRPC *inst, const netconfig *nc, const proglst &proc) {
    Served served;
    bool pair_known = false;
    bool made = false;
    if (!find_served(inst, nc->nc_netid, proc.p_prognum, proc.p_versnum, &served, &pair_known)) {
        bool short_of_memory = false;
        if (!make_served(inst, nc, &served, &short_of_memory))
            return short_of_memory ? Outcome::out_of_memory : Outcome::skipped;
        made = true;
    }
    // The element is made before the registration, so that a registration
    // is never made that could not be recorded.
    auto *e = static_cast<proglst *>(qx__malloc(sizeof(proglst)));
    if (e == nullptr) {
        slrpc_syslog(inst, qx__log_err, "%s: %s", who, "out of memory");
        if (made) release_served(served);
        return Outcome::out_of_memory;
    }
    // The first procedure of a program and version on a netid registers
    // the pair with rpcbind; later ones share that registration.
    auto *entry = const_cast<netconfig *>(nc);
    if (!pair_known) slrpcb_unset(inst, proc.p_prognum, proc.p_versnum, entry);
    if (!qx__svc_reg_all_or_none(served.xprt, proc.p_prognum, proc.p_versnum, universal,
                                 pair_known ? nullptr : nc)) {
        slrpc_syslog(inst, qx__log_err, "%s couldn't register prog %d vers %d for %s", who,
                     static_cast<int>(proc.p_prognum), static_cast<int>(proc.p_versnum),
                     served.netid);
        qx__free(e);
        if (made) release_served(served);
        return Outcome::skipped;
    }
    *e = proc;
    e->p_transp = served.xprt;
    e->p_netid = served.netid;
    e->p_xdrbuf = served.buf;
    e->p_recvsz = served.size;
    qx__svc_guard guard(inst);
    e->p_nxt = inst->reg_progs;
    inst->reg_progs = e;
    return Outcome::registered;
}

// The procedure of a request on a transport, copied out of reg_progs.
bool find_proc(SLRPC *inst, const svc_req *req, const char *netid, proglst *out) {
    qx__svc_guard guard(inst);
    for (const proglst *p = inst->reg_progs; p != nullptr; p = p->p_nxt) {
        if (p->p_prognum == req->rq_prog && p->p_procnum == req->rq_proc &&
            p->p_versnum == req->rq_vers && qx__same_text(p->p_netid, netid)) {
            *out = *p;
            return true;
        }
    }
    return false;
}

void serve(SLRPC *inst, const svc_req *req, SVCXPRT *xprt) {
    const auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);
    if (req->rq_proc == 0) {
        if (!qx_svc_sendreply(xprt, none, nullptr))
            slrpc_syslog(inst, qx__log_err, "svc_sendreply failed");
        return;
    }
    proglst p;
    if (!find_proc(inst, req, xprt->xp_netid, &p)) {
        slrpc_syslog(inst, qx__log_err, "rpc: rpc_reg: never registered prog %d vers %d",
                     static_cast<int>(req->rq_prog), static_cast<int>(req->rq_vers));
        // The program is served here, only not this procedure: the caller
        // learns so at once instead of waiting for its time-out.
        qx_svcerr_noproc(xprt);
        return;
    }
    // In multi-threaded mode requests on one netid may be served at the
    // same time: each decodes into a buffer of its own.
    const bool own = qx__svc_mode() == RPC_SVC_MTMODE_MULTI;
    char *args = own ? static_cast<char *>(qx__calloc(1, p.p_recvsz)) : p.p_xdrbuf;
    if (args == nullptr) {
        slrpc_syslog(inst, qx__log_err, "%s: %s", who, "out of memory");
        qx_svcerr_systemerr(xprt);
        return;
    }
    if (!own) std::memset(args, 0, p.p_recvsz);
    if (!SVC_GETARGS(xprt, p.p_inproc, args)) {
        qx_svcerr_decode(xprt);
    } else {
        void *result = p.p_progname(args);
        // A procedure without a result for a non-void reply stays silent.
        if ((result != nullptr || p.p_outproc == none) &&
            !qx_svc_sendreply(xprt, p.p_outproc, result))
            slrpc_syslog(inst, qx__log_err, "rpc: rpc_reg trouble replying to prog %d vers %d",
                         static_cast<int>(req->rq_prog), static_cast<int>(req->rq_vers));
    }
    // Whatever decoding allocated goes, also after a failed or cut decode.
    SVC_FREEARGS(xprt, p.p_inproc, args);
    if (own) qx__free(args);
}

} // namespace

extern "C" {

QX_API int slrpc_reg(SLRPC *inst, uint32_t prog, uint32_t vers, uint32_t proc,
                     slrpc_proc_fn procedure, xdrproc_t inproc, xdrproc_t outproc,
                     const char *nettype) {
    if (inst == nullptr) return -1;
    if (proc == 0) {
        // The format's own "%d" stays in the logged line.
        slrpc_syslog(inst, qx__log_err, "%s: %s %d", who, "can't reassign procedure number %d", 0);
        return -1;
    }
    if (procedure == nullptr || inproc == nullptr || outproc == nullptr) {
        slrpc_syslog(inst, qx__log_err, "%s: %s", who, "no procedure or filter");
        return -1;
    }
    if (nettype == nullptr) nettype = "netpath";
    nettype_handle *handle = __rpc_setconf(inst, nettype);
    if (handle == nullptr) {
        slrpc_syslog(inst, qx__log_err, "%s: %s", who, "can't find appropriate transport");
        return -1;
    }
    proglst model{};
    model.p_progname = procedure;
    model.p_prognum = prog;
    model.p_versnum = vers;
    model.p_procnum = proc;
    model.p_inproc = inproc;
    model.p_outproc = outproc;
    bool done = false;
    while (netconfig *nc = __rpc_getconf(inst, handle)) {
        Outcome o = register_on(inst, nc, model);
        if (o == Outcome::registered) done = true;
        if (o == Outcome::out_of_memory) break;
    }
    __rpc_endconf(inst, handle);
    if (!done) {
        slrpc_syslog(inst, qx__log_err, "%s cant find suitable transport for %s", who, nettype);
        return -1;
    }
    return 0;
}

QX_API void universal(struct svc_req *req, SVCXPRT *xprt) {
    if (req == nullptr || xprt == nullptr || xprt->xp_inst == nullptr) return;
    serve(xprt->xp_inst, req, xprt);
    // A request dispatched in multi-threaded mode is finished here.
    slsvc_done(xprt->xp_inst, xprt);
}

QX_API int slregisterrpc(SLRPC *inst, uint32_t prog, uint32_t vers, uint32_t proc,
                         slrpc_proc_fn procedure, xdrproc_t inproc, xdrproc_t outproc) {
    return slrpc_reg(inst, prog, vers, proc, procedure, inproc, outproc, "udp");
}

} // extern "C"
