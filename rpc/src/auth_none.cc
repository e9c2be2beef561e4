// The null authentication: one handle per instance, its credential and
// verifier encoded once.
#include "rpc_internal.h"
#include "xdr_internal.h"

namespace {

opaque_auth null_auth_data = {AUTH_NONE, nullptr, 0};

// What the instance's authnone_cache holds.
struct authnone_private {
    AUTH auth;
    char marshalled[20];
    uint32_t mcnt;
};

void none_verf(AUTH *) {}

bool_t none_marshal(AUTH *auth, XDR *xdrs) {
    if (auth == nullptr) return 0;
    auto *ap = reinterpret_cast<authnone_private *>(auth);
    return XDR_PUTBYTES(xdrs, ap->marshalled, ap->mcnt);
}

bool_t none_validate(AUTH *, struct opaque_auth *) { return 1; }

bool_t none_refresh(AUTH *, void *) { return 0; }

void none_destroy(AUTH *) {}

constexpr auth_ops none_ops = {none_verf, none_marshal, none_validate, none_refresh, none_destroy};

} // namespace

const char *qx__authnone_bytes(const SLRPC *inst, const AUTH *auth, uint32_t *len) {
    if (inst == nullptr || auth == nullptr || auth != inst->authnone_cache ||
        auth->ah_ops != &none_ops)
        return nullptr;
    const auto *ap = reinterpret_cast<const authnone_private *>(auth);
    if (ap->mcnt == 0 || ap->mcnt > sizeof ap->marshalled) return nullptr;
    *len = ap->mcnt;
    return ap->marshalled;
}

extern "C" {

QX_API struct opaque_auth *_null_auth_func(void) { return &null_auth_data; }

QX_API const struct auth_ops *authnone_ops(void) { return &none_ops; }

QX_API AUTH *slauthnone_create(SLRPC *inst) {
    if (inst == nullptr) return nullptr;
    auto *ap = reinterpret_cast<authnone_private *>(inst->authnone_cache);
    if (ap == nullptr) {
        ap = static_cast<authnone_private *>(slrpc_mem_calloc(inst, 1, sizeof *ap));
        if (ap == nullptr) return nullptr;
        inst->authnone_cache = &ap->auth;
    }
    if (ap->mcnt == 0) {
        ap->auth.ah_cred = ap->auth.ah_verf = null_auth_data;
        ap->auth.ah_ops = &none_ops;
        XDR x;
        slxdrmem_create(inst, &x, ap->marshalled, sizeof ap->marshalled, XDR_ENCODE);
        xdr_opaque_auth(&x, &ap->auth.ah_cred);
        xdr_opaque_auth(&x, &ap->auth.ah_verf);
        ap->mcnt = XDR_GETPOS(&x);
    }
    return &ap->auth;
}

} // extern "C"
