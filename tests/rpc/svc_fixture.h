// What the server tests share: calls written as bytes, the string filter,
// and the answer of an echo procedure.
#pragma once

#include <string>

#include "xdr_fixture.h"

namespace svcfix {

inline bool_t xdr_text(XDR *x, void *obj) { return xdr_wrapstring(x, static_cast<char **>(obj)); }
inline const xdrproc_t none = reinterpret_cast<xdrproc_t>(qx_xdr_void);

// A call message: header with null credential and verifier, then args.
inline Bytes call_bytes(uint32_t prog, uint32_t xid, uint32_t vers, uint32_t proc,
                        const Bytes &args = {}) {
    return units({xid, 0, 2, prog, vers, proc, 0, 0, 0, 0}) + args;
}

// A string argument: its length, its bytes, padding to a unit.
inline Bytes text_arg(const std::string &s) {
    Bytes b = units({static_cast<uint32_t>(s.size())}) + text_bytes(s.data(), s.size());
    while (b.size() % 4 != 0)
        b.push_back(0);
    return b;
}

// Answers an echo call with its string, or GARBAGE_ARGS when it does not
// decode (what a cut decode allocated is freed either way).
inline void answer_echo(SVCXPRT *xprt) {
    char *text = nullptr;
    if (SVC_GETARGS(xprt, xdr_text, &text))
        qx_svc_sendreply(xprt, xdr_text, &text);
    else
        qx_svcerr_decode(xprt);
    SVC_FREEARGS(xprt, xdr_text, &text);
}

} // namespace svcfix
