// Server transports made from endpoints and from transport types: an
// endpoint, given or opened here, is bound and wrapped as a listener, a
// connection or a datagram transport; a transport type yields one transport
// per entry, with the service registered in the server core and rpcbind.
// The transports slsvc_create made are kept per netid and reused.
#include <fcntl.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstring>

#include "netselect_internal.h"
#include "qx_alloc.h"
#include "rpc_internal.h"
#include "svc_internal.h"
#include "tli_internal.h"

namespace {

// The listen queue asked for when an endpoint is bound here.
constexpr int32_t bind_qlen = 8;

const char *terror_text(SLRPC *inst) {
    const int32_t *e = slt_errno(inst);
    int n = e != nullptr ? *e : 0;
    return n >= 0 && n < slt_nerr() ? slt_errlist()[n] : "";
}

// The endpoint layer reports a connected endpoint as bound; it is told
// apart here so that it becomes a connection transport and not a listener,
// which could never accept anything on it.
int effective_state(SLRPC *inst, int fd, int state, const t_info &info) {
    if (state != T_IDLE || (info.servtype != T_COTS && info.servtype != T_COTS_ORD)) return state;
    const tli_slot *s = qx__tli_slot(inst, fd);
    return s != nullptr && s->connected ? T_DATAXFER : state;
}

// A bound address equal to the one asked for, over the bound length. Port 0
// asked for is any port: the one the system chose matches it.
bool same_address(const netbuf &asked, const netbuf &bound) {
    if (bound.len < 0 || asked.len < bound.len) return false;
    const auto *a = reinterpret_cast<const unsigned char *>(asked.buf);
    const auto *b = reinterpret_cast<const unsigned char *>(bound.buf);
    constexpr int port_at = offsetof(sockaddr_in, sin_port);
    const bool any_port = asked.len >= port_at + 2 && a[port_at] == 0 && a[port_at + 1] == 0;
    for (int i = 0; i < bound.len; ++i) {
        if (any_port && (i == port_at || i == port_at + 1)) continue;
        if (a[i] != b[i]) return false;
    }
    return true;
}

// A transport of the loopback family is for the local host only.
bool local_only(const netconfig *nc) {
    return nc != nullptr && qx__same_text(nc->nc_protofmly, slNC_LOOPBACK());
}

// Binds the endpoint as its state requires and leaves its local address in
// result; false when it cannot be used (logged). Without a request the
// endpoint gets any port, on 127.0.0.1 when local, else on any address.
bool bind_endpoint(SLRPC *inst, int fd, int state, const t_bind *req, bool local, t_bind *result) {
    switch (state) {
    case T_UNBND:
        if (req == nullptr) {
            result->qlen = bind_qlen;
            result->addr.len = 0;
            if (local) {
                if (result->addr.maxlen < static_cast<int32_t>(sizeof(sockaddr_in))) {
                    slrpc_syslog(inst, qx__log_err, "svc_tli_create: illegal netbuf length");
                    return false;
                }
                sockaddr_in here{};
                here.sin_family = AF_INET;
                here.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                std::memcpy(result->addr.buf, &here, sizeof here);
                result->addr.len = sizeof here;
            }
            req = result;
        }
        if (slt_bind(inst, fd, req, result) == -1) {
            slrpc_syslog(inst, qx__log_err, "svc_tli_create: could not bind: %s",
                         terror_text(inst));
            return false;
        }
        if (req != result && req->addr.len != 0 && !same_address(req->addr, result->addr)) {
            slrpc_syslog(inst, qx__log_err,
                         "svc_tli_create: could not bind to requested address: %s",
                         terror_text(inst));
            return false;
        }
        return true;
    case T_IDLE:
        if (req != nullptr) {
            // The caller's address is taken as the local address.
            if (req->addr.len < 0 || result->addr.maxlen < req->addr.len ||
                (req->addr.len > 0 && req->addr.buf == nullptr)) {
                slrpc_syslog(inst, qx__log_err, "svc_tli_create: illegal netbuf length");
                return false;
            }
            result->addr.len = req->addr.len;
            if (req->addr.len > 0)
                std::memcpy(result->addr.buf, req->addr.buf, static_cast<size_t>(req->addr.len));
            return true;
        }
        [[fallthrough]];
    case T_DATAXFER:
        if (slt_getname(inst, fd, &result->addr) == -1) result->addr.len = 0;
        return true;
    default:
        slrpc_syslog(inst, qx__log_err, "svc_tli_create: connection in a wierd state (%d)", state);
        return false;
    }
}

// What slsvc_tli_create holds until the handle takes it over. Everything
// that could fail is made before the handle, so that a failure never has to
// undo a handle on the caller's endpoint.
struct Parts {
    SLRPC *inst;
    int fd = -1;
    bool own_fd = false;
    t_bind *bound = nullptr;
    char *rtbuf = nullptr;
    char *netid = nullptr;
    char *tp = nullptr;

    explicit Parts(SLRPC *i) : inst(i) {}
    ~Parts() {
        slt_free(inst, bound, T_BIND);
        qx__free(rtbuf);
        qx__free(netid);
        qx__free(tp);
        if (own_fd) slt_close(inst, fd);
    }
    Parts(const Parts &) = delete;
    Parts &operator=(const Parts &) = delete;
};

// The server core's transport table comes with the instance's first
// registration, which a constructor cannot report as failed. A handle that
// names no endpoint makes it here beforehand, so that no transport is ever
// left out of it.
bool have_table(SLRPC *inst) {
    if (inst->xports == nullptr) {
        SVCXPRT probe{};
        probe.xp_fd = -1;
        probe.xp_inst = inst;
        xprt_register(&probe);
    }
    return inst->xports != nullptr;
}

SVCXPRT *make_transport(SLRPC *inst, int fd, int state, const t_info &info, uint32_t sendsize,
                        uint32_t recvsize) {
    switch (info.servtype) {
    case T_COTS:
    case T_COTS_ORD:
        return state == T_DATAXFER ? slsvc_fd_create(inst, fd, sendsize, recvsize)
                                   : slsvc_vc_create(inst, fd, sendsize, recvsize);
    case T_CLTS: return slsvc_dg_create(inst, fd, sendsize, recvsize);
    default: slrpc_syslog(inst, qx__log_err, "svc_tli_create: bad service type"); return nullptr;
    }
}

// A service needs its routine: without one the first call would crash the
// server, with the service registered in rpcbind. Refused (and logged)
// before anything is made.
bool have_routine(SLRPC *inst, const char *who, svc_dispatch_fn dispatch, uint32_t prog,
                  uint32_t vers) {
    if (dispatch != nullptr) return true;
    slrpc_syslog(inst, qx__log_err, "%s: no service routine for prog %d vers %d", who,
                 static_cast<int>(prog), static_cast<int>(vers));
    return false;
}

SVCXPRT *created_for(SLRPC *inst, const char *netid) {
    qx__svc_guard guard(inst);
    for (xlist *l = inst->created_xprts; l != nullptr; l = l->next)
        if (l->xprt->xp_netid != nullptr && std::strcmp(l->xprt->xp_netid, netid) == 0)
            return l->xprt;
    return nullptr;
}

// Unlinks and releases every element of reg_progs served on xprt. The
// elements on one transport share its argument buffer and netid copy.
void drop_progs(SLRPC *inst, const SVCXPRT *xprt) {
    char *buf = nullptr;
    char *netid = nullptr;
    for (proglst **p = &inst->reg_progs; *p != nullptr;) {
        proglst *e = *p;
        if (e->p_transp != xprt) {
            p = &e->p_nxt;
            continue;
        }
        *p = e->p_nxt;
        if (buf != nullptr && e->p_xdrbuf != buf) qx__free(buf);
        if (netid != nullptr && e->p_netid != netid) qx__free(netid);
        buf = e->p_xdrbuf;
        netid = e->p_netid;
        qx__free(e);
    }
    qx__free(buf);
    qx__free(netid);
}

} // namespace

bool qx__svc_reg_all_or_none(SVCXPRT *xprt, uint32_t prog, uint32_t vers, svc_dispatch_fn dispatch,
                             const netconfig *nconf) {
    SLRPC *inst = xprt->xp_inst;
    svc_callout *head = inst->callouts;
    if (qx_svc_reg(xprt, prog, vers, dispatch, nconf)) return true;
    // qx_svc_reg puts a record it makes at the head of the list.
    if (svc_callout *made = inst->callouts; made != head && made != nullptr) {
        inst->callouts = made->sc_next;
        qx__free(made->sc_netid);
        qx__free(made);
        qx__svc_changed();
    }
    return false;
}

void qx__svc_forget(SVCXPRT *xprt) {
    if (xprt == nullptr || xprt->xp_inst == nullptr) return;
    SLRPC *inst = xprt->xp_inst;
    // A worker thread may destroy a transport in multi-threaded mode.
    qx__svc_guard guard(inst);
    for (xlist **p = &inst->created_xprts; *p != nullptr;) {
        xlist *e = *p;
        if (e->xprt == xprt) {
            *p = e->next;
            qx__free(e);
        } else {
            p = &e->next;
        }
    }
    drop_progs(inst, xprt);
}

void qx__svc_lists_release(SLRPC *inst) {
    if (inst == nullptr) return;
    while (xlist *e = inst->created_xprts) {
        inst->created_xprts = e->next;
        qx__free(e);
    }
    while (inst->reg_progs != nullptr)
        drop_progs(inst, inst->reg_progs->p_transp);
}

extern "C" {

QX_API SVCXPRT *slsvc_tli_create(SLRPC *inst, int fd, const struct netconfig *nconf,
                                 const struct t_bind *bindaddr, uint32_t sendsize,
                                 uint32_t recvsize) {
    if (inst == nullptr) return nullptr;
    Parts parts(inst);
    t_info info{};
    int state;
    if (fd == RPC_ANYFD) {
        if (nconf == nullptr) {
            slrpc_syslog(inst, qx__log_err, "svc_tli_create: invalid netconfig");
            return nullptr;
        }
        fd = slt_open(inst, nconf->nc_device, O_RDWR, &info);
        if (fd == -1) {
            slrpc_syslog(inst, qx__log_err, "svc_tli_create: could not open connection for %s",
                         nconf->nc_netid);
            return nullptr;
        }
        parts.fd = fd;
        parts.own_fd = true;
        state = T_UNBND;
    } else {
        state = slt_sync(inst, fd);
        if (state == -1) {
            slrpc_syslog(inst, qx__log_err, "svc_tli_create: could not do t_sync: %s",
                         terror_text(inst));
            return nullptr;
        }
        if (slt_getinfo(inst, fd, &info) == -1) {
            slrpc_syslog(inst, qx__log_err, "svc_tli_create: could not get transport information");
            return nullptr;
        }
        state = effective_state(inst, fd, state, info);
    }

    parts.bound = static_cast<t_bind *>(slt_alloc(inst, fd, T_BIND, T_ADDR));
    if (parts.bound == nullptr) {
        slrpc_syslog(inst, qx__log_err, "svc_tli_create: No memory!");
        return nullptr;
    }
    if (!bind_endpoint(inst, fd, state, bindaddr, local_only(nconf), parts.bound)) return nullptr;

    unsigned int asize = __rpc_get_a_size(info.addr);
    parts.rtbuf = static_cast<char *>(qx__calloc(1, asize != 0 ? asize : 1));
    if (nconf != nullptr) {
        parts.netid = qx__strdup(nconf->nc_netid);
        parts.tp = qx__strdup(nconf->nc_device);
    }
    if (parts.rtbuf == nullptr || !have_table(inst) ||
        (nconf != nullptr && (parts.netid == nullptr || parts.tp == nullptr))) {
        slrpc_syslog(inst, qx__log_err, "svc_tli_create: No memory!");
        return nullptr;
    }

    SVCXPRT *xprt = make_transport(inst, fd, state, info, sendsize, recvsize);
    if (xprt == nullptr) return nullptr;

    // The handle takes over the bound address, the sender-address buffer
    // and the texts; the bind record goes without its buffer.
    qx__free(xprt->xp_ltaddr.buf);
    xprt->xp_ltaddr = parts.bound->addr;
    parts.bound->addr.buf = nullptr;
    qx__free(xprt->xp_rtaddr.buf);
    xprt->xp_rtaddr.maxlen = static_cast<int32_t>(asize);
    xprt->xp_rtaddr.len = 0;
    xprt->xp_rtaddr.buf = parts.rtbuf;
    parts.rtbuf = nullptr;
    if (nconf != nullptr) {
        qx__free(xprt->xp_netid);
        qx__free(xprt->xp_tp);
        xprt->xp_netid = parts.netid;
        xprt->xp_tp = parts.tp;
        parts.netid = parts.tp = nullptr;
        qx__svc_changed();
    }
    parts.own_fd = false;
    return xprt;
}

QX_API SVCXPRT *slsvc_tp_create(SLRPC *inst, svc_dispatch_fn dispatch, uint32_t prog, uint32_t vers,
                                const struct netconfig *nconf) {
    if (inst == nullptr) return nullptr;
    if (nconf == nullptr) {
        slrpc_syslog(inst, qx__log_err,
                     "svc_tp_create: invalid netconfig structure for prog %d vers %d",
                     static_cast<int>(prog), static_cast<int>(vers));
        return nullptr;
    }
    if (!have_routine(inst, "svc_tp_create", dispatch, prog, vers)) return nullptr;
    SVCXPRT *xprt = slsvc_tli_create(inst, RPC_ANYFD, nconf, nullptr, 0, 0);
    if (xprt == nullptr) return nullptr;
    auto *entry = const_cast<netconfig *>(nconf);
    slrpcb_unset(inst, prog, vers, entry);
    if (!qx__svc_reg_all_or_none(xprt, prog, vers, dispatch, nconf)) {
        slrpc_syslog(inst, qx__log_err, "svc_tp_create: Could not register prog %d vers %d on %s",
                     static_cast<int>(prog), static_cast<int>(vers), nconf->nc_netid);
        SVC_DESTROY(xprt);
        return nullptr;
    }
    return xprt;
}

QX_API int slsvc_create(SLRPC *inst, svc_dispatch_fn dispatch, uint32_t prog, uint32_t vers,
                        const char *nettype) {
    if (inst == nullptr || !have_routine(inst, "svc_create", dispatch, prog, vers)) return 0;
    nettype_handle *handle = __rpc_setconf(inst, nettype);
    if (handle == nullptr) {
        slrpc_syslog(inst, qx__log_err, "svc_create: unknown protocol");
        return 0;
    }
    int count = 0;
    while (netconfig *nc = __rpc_getconf(inst, handle)) {
        if (SVCXPRT *xprt = created_for(inst, nc->nc_netid)) {
            slrpcb_unset(inst, prog, vers, nc);
            if (qx__svc_reg_all_or_none(xprt, prog, vers, dispatch, nc))
                ++count;
            else
                slrpc_syslog(inst, qx__log_err,
                             "svc_create: could not register prog %d vers %d on %s",
                             static_cast<int>(prog), static_cast<int>(vers), nc->nc_netid);
            continue;
        }
        // The list element comes first: a transport that could not be
        // listed would be registered and never found again.
        auto *e = static_cast<xlist *>(qx__calloc(1, sizeof(xlist)));
        if (e == nullptr) {
            slrpc_syslog(inst, qx__log_err, "svc_create: no memory");
            __rpc_endconf(inst, handle);
            return 0;
        }
        e->xprt = slsvc_tp_create(inst, dispatch, prog, vers, nc);
        if (e->xprt == nullptr) {
            qx__free(e);
            continue;
        }
        {
            qx__svc_guard guard(inst);
            e->next = inst->created_xprts;
            inst->created_xprts = e;
        }
        ++count;
    }
    __rpc_endconf(inst, handle);
    return count;
}

} // extern "C"
