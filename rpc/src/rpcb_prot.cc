// Wire records of rpcbind and the portmapper: mappings, transport entries,
// transport addresses, and the lists of each.
//
// Lists are chains on the wire (a flag 1 before each element, a flag 0 at
// the end) and are walked iteratively, never recursively. Decoding a list
// stops with a failure past QX_RPCB_LIST_MAX entries or, for lists with
// texts, past QX_RPCB_LIST_TEXT_MAX text bytes in all; a failed decoding
// releases what it had built, so a caller never gets part of a list.
#include <algorithm>
#include <cstring>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "xdr_internal.h"

namespace {

// Text bytes a list may still carry; null for no limit (a single record).
using budget_t = uint32_t *;

// A text of a record. In a list, the count counts against the list's
// budget before anything is allocated for it.
bool text(XDR *x, char **sp, budget_t budget) {
    if (budget == nullptr || x->x_op != XDR_DECODE) return xdr_wrapstring(x, sp);
    uint32_t n = 0;
    if (!qx_xdr_u_int(x, &n) || n > *budget) return false;
    int64_t left = qx__xdr_bytes_left(x);
    if (left >= 0 && n > left) return false;
    qx__free(*sp);
    auto *s = static_cast<char *>(qx__malloc(size_t{n} + 1));
    *sp = s;
    if (s == nullptr) {
        slrpc_syslog(x->x_inst, qx__log_err, "xdr_rpcblist: out of memory");
        return false;
    }
    s[n] = '\0';
    if (!qx_xdr_opaque(x, s, n)) return false;
    *budget -= n;
    return true;
}

bool rpcb_fields(XDR *x, rpcb *r, budget_t budget) {
    return qx_xdr_u_int(x, &r->r_prog) && qx_xdr_u_int(x, &r->r_vers) &&
           text(x, &r->r_netid, budget) && text(x, &r->r_addr, budget) &&
           text(x, &r->r_owner, budget);
}

bool entry_fields(XDR *x, rpcb_entry *e, budget_t budget) {
    return text(x, &e->r_maddr, budget) && text(x, &e->r_nc_netid, budget) &&
           qx_xdr_u_int(x, &e->r_nc_semantics) && text(x, &e->r_nc_protofmly, budget) &&
           text(x, &e->r_nc_proto, budget);
}

// The element record and link of each list kind.
struct rpcb_kind {
    using node = rpcblist;
    static node *&next(node *n) { return n->rpcb_next; }
    static bool fields(XDR *x, node *n, budget_t b) { return rpcb_fields(x, &n->rpcb_map, b); }
    static constexpr const char *name = "xdr_rpcblist";
};
struct entry_kind {
    using node = rpcb_entry_list;
    static node *&next(node *n) { return n->rpcb_entry_next; }
    static bool fields(XDR *x, node *n, budget_t b) {
        return entry_fields(x, &n->rpcb_entry_map, b);
    }
    static constexpr const char *name = "xdr_rpcb_entry_list";
};
struct pmap_kind {
    using node = pmaplist;
    static node *&next(node *n) { return n->pml_next; }
    static bool fields(XDR *x, node *n, budget_t) { return qx_xdr_pmap(x, &n->pml_map); }
    static constexpr const char *name = "xdr_pmaplist";
};

// Releases a whole chain, taking each link before its node goes.
template <typename K> void free_list(SLRPC *inst, typename K::node *n) {
    XDR fx{};
    fx.x_op = XDR_FREE;
    fx.x_inst = inst;
    while (n != nullptr) {
        typename K::node *following = K::next(n);
        K::fields(&fx, n, nullptr);
        qx__free(n);
        n = following;
    }
}

template <typename K> bool_t list_filter(XDR *x, typename K::node **head) {
    using node = typename K::node;
    switch (x->x_op) {
    case XDR_ENCODE:
        for (node *n = *head;; n = K::next(n)) {
            bool_t more = n != nullptr;
            if (!qx_xdr_bool(x, &more)) return 0;
            if (!more) return 1;
            if (!K::fields(x, n, nullptr)) return 0;
        }
    case XDR_FREE:
        free_list<K>(x->x_inst, *head);
        *head = nullptr;
        return 1;
    case XDR_DECODE: break;
    }
    free_list<K>(x->x_inst, *head);
    *head = nullptr;
    node **tail = head;
    uint32_t budget = QX_RPCB_LIST_TEXT_MAX;
    for (uint32_t count = 0;; ++count) {
        bool_t more = 0;
        if (!qx_xdr_bool(x, &more)) break;
        if (!more) return 1;
        if (count == QX_RPCB_LIST_MAX) {
            slrpc_syslog(x->x_inst, qx__log_err, "%s: more than %d entries", K::name,
                         QX_RPCB_LIST_MAX);
            break;
        }
        auto *n = static_cast<node *>(qx__calloc(1, sizeof(node)));
        if (n == nullptr) {
            slrpc_syslog(x->x_inst, qx__log_err, "%s: out of memory", K::name);
            break;
        }
        *tail = n;
        if (!K::fields(x, n, &budget)) break;
        tail = &K::next(n);
    }
    free_list<K>(x->x_inst, *head);
    *head = nullptr;
    return 0;
}

} // namespace

extern "C" {

QX_API bool_t xdr_rpcb(XDR *xdrs, struct rpcb *objp) { return rpcb_fields(xdrs, objp, nullptr); }

QX_API bool_t xdr_rpcblist_ptr(XDR *xdrs, rpcblist_ptr *rp) {
    return list_filter<rpcb_kind>(xdrs, rp);
}

QX_API bool_t xdr_rpcblist(XDR *xdrs, rpcblist_ptr *rp) { return list_filter<rpcb_kind>(xdrs, rp); }

QX_API bool_t xdr_rpcb_entry(XDR *xdrs, struct rpcb_entry *objp) {
    return entry_fields(xdrs, objp, nullptr);
}

QX_API bool_t xdr_rpcb_entry_list_ptr(XDR *xdrs, rpcb_entry_list_ptr *rp) {
    return list_filter<entry_kind>(xdrs, rp);
}

QX_API bool_t xdr_netbuf(XDR *xdrs, struct netbuf *objp) {
    if (xdrs->x_op != XDR_DECODE) {
        uint32_t maxlen = static_cast<uint32_t>(objp->maxlen);
        auto *len = reinterpret_cast<uint32_t *>(&objp->len);
        return qx_xdr_u_int(xdrs, &maxlen) && qx_xdr_bytes(xdrs, &objp->buf, len, maxlen);
    }
    // The peer's maxlen bounds the bytes, and so does a caller's buffer; a
    // buffer made here is exactly as long as its bytes.
    uint32_t wire_max = 0;
    if (!qx_xdr_u_int(xdrs, &wire_max)) return 0;
    bool fresh = objp->buf == nullptr;
    uint32_t limit = wire_max;
    if (!fresh) limit = objp->maxlen < 0 ? 0 : std::min(limit, static_cast<uint32_t>(objp->maxlen));
    if (limit > INT32_MAX) limit = INT32_MAX;
    uint32_t len = 0;
    if (!qx_xdr_bytes(xdrs, &objp->buf, &len, limit)) return 0;
    objp->len = static_cast<int32_t>(len);
    if (fresh) objp->maxlen = objp->len;
    return 1;
}

QX_API bool_t qx_xdr_pmap(XDR *xdrs, struct pmap *objp) {
    uint32_t *field[] = {&objp->pm_prog, &objp->pm_vers, &objp->pm_prot, &objp->pm_port};
    if (xdrs->x_op == XDR_FREE) return 1;
    if (auto *buf = reinterpret_cast<char *>(XDR_INLINE(xdrs, 16))) {
        for (int i = 0; i < 4; ++i) {
            if (xdrs->x_op == XDR_ENCODE)
                qx__put_be32(buf + 4 * i, *field[i]);
            else
                *field[i] = qx__get_be32(buf + 4 * i);
        }
        return 1;
    }
    for (uint32_t *f : field)
        if (!qx_xdr_u_int(xdrs, f)) return 0;
    return 1;
}

QX_API bool_t xdr_pmaplist_ptr(XDR *xdrs, struct pmaplist **rp) {
    return list_filter<pmap_kind>(xdrs, rp);
}

QX_API bool_t qx_xdr_pmaplist(XDR *xdrs, struct pmaplist **rp) {
    return list_filter<pmap_kind>(xdrs, rp);
}

} // extern "C"
