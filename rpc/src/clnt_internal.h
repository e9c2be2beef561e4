// Pieces shared by the connection and datagram clients.
#pragma once

#include <poll.h>

#include <cerrno>
#include <ctime>

#include "qx/qxrpc.h"
#include "qx_alloc.h"
#include "tli_internal.h"
#include "xdr_internal.h"

// Events a client waits for on its endpoint: normal, priority and
// out-of-band data.
constexpr short qx__clnt_events = POLLIN | POLLPRI | POLLRDNORM | POLLRDBAND;

// What the instance's null authentication writes: an empty AUTH_NONE
// credential and verifier, two units each.
constexpr uint32_t qx__clnt_null_auth_len = 16;

// The first transaction id of a client: process id ^ seconds ^ microseconds
// of the runtime's clock.
uint32_t qx__clnt_first_xid(SLRPC *inst);

// Transaction ids live in the encoded call header in network order.
inline uint32_t qx__clnt_get_word(const char *header, int index) {
    return qx__get_be32(header + 4 * index);
}
inline void qx__clnt_set_word(char *header, int index, uint32_t value) {
    qx__put_be32(header + 4 * index, value);
}

// Result of a client's wait for its reply.
enum class qx__wait { ready, timeout, failed, no_memory };

// Microseconds of the monotonic clock.
inline int64_t qx__clnt_now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

// Waits up to ms for the client's endpoint fd, through the instance's poll
// array *entries (made on first use). While the wait_hook is set, the
// instance's service descriptors are polled too and served by the hook
// whenever they alone are ready; the wait then starts again. On `ready`,
// (*entries)[0].revents holds the endpoint's events; on `failed`, errno
// says why.
qx__wait qx__clnt_wait_any(SLRPC *inst, struct pollfd **entries, int fd, int ms);
// The same up to the point `until` of qx__clnt_now_us: a wait started
// again after the hook ends there too. ms, when not negative, is the time
// left to until as the caller knows it, so that the first wait needs no
// clock.
qx__wait qx__clnt_wait_until_any(SLRPC *inst, struct pollfd **entries, int fd, int ms,
                                 int64_t until);

// The wait of a client that serves nothing meanwhile: one poll(2) on its
// own socket, with slpoll's results (what its select reports as readable:
// input, and hang-ups and errors, which a receive then reports). A slot
// without a socket waits the whole time, as select over an empty set does;
// a closed socket fails with EBADF, as select does.
inline qx__wait qx__clnt_wait_alone(SLRPC *inst, pollfd *e, int fd, int ms) {
    e[0] = {fd, qx__clnt_events, 0};
    pollfd p = {qx__tli_sock(inst, fd), POLLIN | POLLRDNORM | POLLRDBAND, 0};
    int ready = poll(&p, 1, ms);
    if (ready <= 0) return ready < 0 ? qx__wait::failed : qx__wait::timeout;
    if ((p.revents & POLLNVAL) != 0) {
        errno = EBADF;
        return qx__wait::failed;
    }
    e[0].revents = POLLIN | POLLPRI | POLLRDNORM;
    return qx__wait::ready;
}

// The waits, with the common case inline: no hook, the array made (and for
// the second, the time known).
inline qx__wait qx__clnt_wait(SLRPC *inst, struct pollfd **entries, int fd, int ms) {
    if (inst->wait_hook == nullptr && *entries != nullptr)
        return qx__clnt_wait_alone(inst, *entries, fd, ms);
    return qx__clnt_wait_any(inst, entries, fd, ms);
}
inline qx__wait qx__clnt_wait_until(SLRPC *inst, struct pollfd **entries, int fd, int ms,
                                    int64_t until) {
    if (ms >= 0 && inst->wait_hook == nullptr && *entries != nullptr)
        return qx__clnt_wait_alone(inst, *entries, fd, ms);
    return qx__clnt_wait_until_any(inst, entries, fd, ms, until);
}

// Runs the filter f on obj, but not the filter of no data (qx_xdr_void),
// which would do nothing.
inline bool qx__clnt_filter(xdrproc_t f, XDR *xdrs, void *obj) {
    return f == reinterpret_cast<xdrproc_t>(qx_xdr_void) || f(xdrs, obj);
}

// Sets a client's error record: the status with the errno and t_errno that
// go with it. Returns the status.
inline clnt_stat qx__clnt_seterr(rpc_err &e, clnt_stat stat, int err, int terr) {
    e.re_status = stat;
    e.re_errno = err;
    e.re_terrno = terr;
    return stat;
}

// Sets the instance's creation error the same way.
inline void qx__clnt_createerr(SLRPC *inst, clnt_stat stat, int err, int terr) {
    inst->createerr.cf_stat = stat;
    inst->createerr.cf_error.re_errno = err;
    inst->createerr.cf_error.re_terrno = terr;
}

// Releases the creator's texts of a client and the client itself.
void qx__clnt_release(CLIENT *cl);

// Releases the body decoded for a reply's verifier, so that no reply,
// matching or not, whole or cut, leaves memory behind. A denied reply has
// no verifier.
inline void qx__clnt_free_verf(rpc_msg *reply) {
    if (reply->rm_reply.rp_stat != MSG_ACCEPTED) return;
    opaque_auth &verf = reply->acpted_rply.ar_verf;
    if (verf.oa_base == nullptr) return; // an empty verifier: nothing was made
    qx__free(verf.oa_base);
    verf.oa_base = nullptr;
}

// Takes the reply to a call, decoded up to its results, which xdrs holds
// next: sets err from it; for SUCCESS checks the verifier and decodes the
// results with xres into resp (no xres: they cannot be decoded); releases
// the verifier on every path. True when the server refused the credentials
// and a refreshed credential may be tried: at most *refreshes times, which
// counts down. Other failures cannot be helped by a refresh.
// Inline: it runs once per call of either client.
inline bool qx__clnt_accept(AUTH *auth, XDR *xdrs, rpc_msg *reply, xdrproc_t xres, void *resp,
                            rpc_err &err, int &refreshes) {
    bool refused = false;
    if (reply->rm_reply.rp_stat == MSG_ACCEPTED && reply->acpted_rply.ar_stat == SUCCESS) {
        err.re_status = RPC_SUCCESS;
        if (!auth->ah_ops->ah_validate(auth, &reply->acpted_rply.ar_verf)) {
            qx__clnt_seterr(err, RPC_AUTHERROR, 0, 0);
            err.re_why = AUTH_INVALIDRESP;
        } else if (xres == nullptr || !xres(xdrs, resp)) {
            qx__clnt_seterr(err, RPC_CANTDECODERES, 0, 0);
        }
    } else {
        __seterr_reply(reply, &err);
        refused = err.re_status == RPC_AUTHERROR;
    }
    qx__clnt_free_verf(reply);
    if (!refused || refreshes <= 0 || !auth->ah_ops->ah_refresh(auth, nullptr)) return false;
    --refreshes;
    return true;
}

// The reply nearly every call gets: after the xid, REPLY, MSG_ACCEPTED, an
// empty AUTH_NONE verifier and SUCCESS; the results follow. A client that
// finds these 24 bytes at p needs no decoding of them.
inline bool qx__clnt_reply_ok(const char *p) {
    static constexpr char ok[20] = {0, 0, 0, 1};
    return std::memcmp(p + 4, ok, sizeof ok) == 0;
}

// The call's reply was that one, and xdrs holds its results next: checks
// the empty verifier (the instance's null authentication null_auth takes
// any) and decodes the results with xres into resp (no xres: they cannot be
// decoded), as qx__clnt_accept does for it. Returns the status.
inline clnt_stat qx__clnt_accept_ok(AUTH *auth, const AUTH *null_auth, XDR *xdrs, xdrproc_t xres,
                                    void *resp, rpc_err &err) {
    err.re_status = RPC_SUCCESS;
    if (auth != null_auth) {
        opaque_auth verf = {AUTH_NONE, nullptr, 0};
        if (!auth->ah_ops->ah_validate(auth, &verf)) {
            qx__clnt_seterr(err, RPC_AUTHERROR, 0, 0);
            err.re_why = AUTH_INVALIDRESP;
            return RPC_AUTHERROR;
        }
    }
    if (xres == nullptr || !qx__clnt_filter(xres, xdrs, resp))
        return qx__clnt_seterr(err, RPC_CANTDECODERES, 0, 0);
    return RPC_SUCCESS;
}

// xdr_replymsg's decoding of a reply whose first 24 bytes were taken from
// xdrs already (at head, by x_inline); the rest is read from xdrs.
bool_t qx__clnt_reply_from(XDR *xdrs, struct rpc_msg *msg, const char *head);
