// Endpoint options: slt_optmgmt negotiates and reads the socket options of
// its table. An endpoint opened but not bound has no socket yet: it keeps
// what was negotiated, and its bind gives the new socket those options.
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "rpc_internal.h"
#include "tli_internal.h"

namespace {

struct option_row {
    int level;
    int name;
    bool stream_only; // a TCP option
};

constexpr option_row options[qx__tli_option_count] = {
    {SOL_SOCKET, SO_REUSEADDR, false}, {SOL_SOCKET, SO_REUSEPORT, false},
    {SOL_SOCKET, SO_RCVBUF, false},    {SOL_SOCKET, SO_SNDBUF, false},
    {SOL_SOCKET, SO_KEEPALIVE, false}, {IPPROTO_TCP, TCP_NODELAY, true},
};

constexpr uint32_t header_size = sizeof(t_opthdr);
constexpr uint32_t value_size = sizeof(int32_t);

// Where the option after the one at off of length len starts (both within
// a buffer of at most INT32_MAX bytes, so nothing wraps).
uint32_t next_option(uint32_t off, uint32_t len) { return (off + len + 3) & ~3u; }

// The row of level and name that slot s can take, or -1.
int row_of(const tli_slot *s, uint32_t level, uint32_t name) {
    for (int i = 0; i < qx__tli_option_count; ++i)
        if (static_cast<uint32_t>(options[i].level) == level &&
            static_cast<uint32_t>(options[i].name) == name)
            return options[i].stream_only && s->info.servtype != T_COTS ? -1 : i;
    return -1;
}

// True when the len bytes at buf are a sequence of whole options: every
// header lies inside the buffer and no option's length runs past its end.
bool well_formed(const char *buf, uint32_t len) {
    for (uint32_t off = 0; off < len;) {
        if (len - off < header_size) return false;
        t_opthdr h;
        std::memcpy(&h, buf + off, sizeof h);
        if (h.len < header_size || h.len > len - off) return false;
        off = next_option(off, h.len);
    }
    return true;
}

// One option, negotiated or read on slot s; its value is at v (4 bytes,
// any alignment). True on success, with the option's value now at v.
bool one_option(tli_slot *s, int row, bool negotiate, char *v) {
    const option_row &o = options[row];
    int32_t value;
    std::memcpy(&value, v, sizeof value);
    const uint32_t bit = 1u << row;
    if (s->sock >= 0) {
        socklen_t len = sizeof value;
        if (negotiate && setsockopt(s->sock, o.level, o.name, &value, sizeof value) != 0)
            return false;
        if (getsockopt(s->sock, o.level, o.name, &value, &len) != 0 || len != sizeof value)
            return false;
    } else if (!negotiate) {
        // Without a socket only what was negotiated is known.
        if ((s->opt_set & bit) == 0) return false;
        value = s->opt_value[row];
    }
    if (negotiate) {
        s->opt_set |= bit;
        std::memcpy(&s->opt_value[row], v, sizeof value);
    }
    std::memcpy(v, &value, sizeof value);
    return true;
}

} // namespace

bool qx__tli_apply_options(const tli_slot *s, int sock) {
    for (int i = 0; i < qx__tli_option_count; ++i) {
        if ((s->opt_set & 1u << i) == 0) continue;
        const int32_t value = s->opt_value[i];
        if (setsockopt(sock, options[i].level, options[i].name, &value, sizeof value) != 0)
            return false;
    }
    return true;
}

extern "C" {

QX_API int slt_optmgmt(SLRPC *inst, int fd, const struct t_optmgmt *req, struct t_optmgmt *ret) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    if (req == nullptr) return 0; // nothing asked
    const int32_t len = req->opt.len;
    if (ret == nullptr || (req->flags != T_NEGOTIATE && req->flags != T_CURRENT) || len < 0 ||
        (len > 0 && req->opt.buf == nullptr) ||
        !well_formed(req->opt.buf, static_cast<uint32_t>(len)))
        return qx__tli_fail(inst, TSYSERR, EINVAL);
    if (ret->opt.maxlen < len || (len > 0 && ret->opt.buf == nullptr))
        return qx__tli_fail(inst, TBUFOVFLW);

    // The answer takes the request's layout; ret may be req itself.
    const bool negotiate = req->flags == T_NEGOTIATE;
    char *out = ret->opt.buf;
    if (len > 0) std::memmove(out, req->opt.buf, static_cast<size_t>(len));
    bool all = true;
    for (uint32_t off = 0; off < static_cast<uint32_t>(len);) {
        t_opthdr h;
        std::memcpy(&h, out + off, sizeof h);
        const int row = row_of(s, h.level, h.name);
        const bool ok = row >= 0 && h.len == header_size + value_size &&
                        one_option(s, row, negotiate, out + off + header_size);
        h.status = ok ? T_SUCCESS : T_FAILURE;
        std::memcpy(out + off, &h, sizeof h);
        all = all && ok;
        off = next_option(off, h.len);
    }
    ret->opt.len = len;
    ret->flags = all ? T_SUCCESS : T_FAILURE;
    return 0;
}

} // extern "C"
