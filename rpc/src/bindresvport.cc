// Reserved ports: binding an endpoint to a port of 600..1023, and this
// host's own address.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <unistd.h>

#include "rpc_internal.h"
#include "tli_internal.h"

namespace {

constexpr uint16_t first_port = 600;
constexpr uint16_t last_port = 1023;
constexpr int port_count = last_port - first_port + 1; // 424
constexpr size_t host_name_max = 63;

// A bound address is what was asked for, or the wildcard host with the
// port the system chose.
bool accepted(const netbuf &got, const netbuf &asked) {
    static const char zeros[12] = {};
    if (got.len != asked.len || got.buf == nullptr) return false;
    if (std::memcmp(got.buf, asked.buf, size_t(got.len)) == 0) return true;
    return got.len >= 16 && std::memcmp(got.buf + 4, zeros, 12) == 0;
}

// Takes the socket off an endpoint again, keeping the endpoint itself.
void unbind(SLRPC *inst, int fd) {
    if (tli_slot *s = qx__tli_slot(inst, fd); s != nullptr && s->sock >= 0) {
        close(s->sock);
        s->sock = -1;
    }
}

} // namespace

extern "C" {

QX_API int qx_bindresvport(SLRPC *inst, int fd, struct sockaddr_in *sin, uint16_t *portp,
                           int qlen) {
    if (inst == nullptr || slgeteuid(inst) != 0) {
        errno = EACCES;
        return -1;
    }
    int state = slt_getstate(inst, fd);
    if (state != T_UNBND) {
        if (state != -1)
            errno = EISCONN;
        else if (*slt_errno(inst) == TBADF)
            errno = EBADF;
        return -1;
    }
    // Without an address, any local address: binding a client to the
    // address of the host's name would cut it off from other hosts
    // wherever that name stands for a loopback address.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (sin == nullptr) {
        sin = &any;
    } else if (sin->sin_family != AF_INET) {
        errno = EPFNOSUPPORT;
        return -1;
    }
    if (inst->resv_port == 0)
        inst->resv_port = uint16_t(uint32_t(slgetpid(inst)) % port_count + first_port);

    errno = EADDRINUSE;
    t_info info{};
    if (slt_getinfo(inst, fd, &info) == -1) return -1;
    auto *result = static_cast<t_bind *>(slt_alloc(inst, fd, T_BIND, T_ADDR));
    if (result == nullptr) return -1;
    int32_t size = static_cast<int32_t>(__rpc_get_a_size(info.addr));
    t_bind request = {{size, size, reinterpret_cast<char *>(sin)}, qlen};
    if (info.servtype == T_COTS && qlen != 0) qx__listen_queue_offer(qlen); // as slt_bind would
    bool bound = false;
    for (int i = 0; i < port_count && !bound && errno == EADDRINUSE; ++i) {
        sin->sin_port = htons(inst->resv_port);
        if (++inst->resv_port > last_port) inst->resv_port = first_port;
        result->addr.len = 0;
        // A connection endpoint binds without SO_REUSEADDR: a reserved port
        // that an earlier connection to the same peer still holds is then
        // refused here (EADDRINUSE, so the next port is tried) instead of
        // failing the connect that follows.
        int rc = info.servtype == T_COTS ? slt_bindspecific(inst, fd, &request, result, 0)
                                         : slt_bind(inst, fd, &request, result);
        if (rc == -1) continue;
        bound = accepted(result->addr, request.addr);
        if (!bound) {
            unbind(inst, fd);
            errno = EADDRINUSE;
        }
    }
    int err = errno;
    slt_free(inst, result, T_BIND);
    if (!bound) {
        errno = err;
        return -1;
    }
    if (portp != nullptr) *portp = sin->sin_port;
    return 0;
}

QX_API int get_myaddress(struct sockaddr_in *addr) {
    if (addr == nullptr) return -1;
    std::memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    addr->sin_port = htons(PMAPPORT);
    char name[host_name_max + 1];
    if (gethostname(name, sizeof name) != 0) return -1;
    name[host_name_max] = '\0';
    nd_hostserv hs = {name, const_cast<char *>("rpcbind")};
    nd_addrlist *found = nullptr;
    if (slnetdir_getbyname(nullptr, nullptr, &hs, &found) != ND_OK) return -1;
    sockaddr_in sin;
    std::memcpy(&sin, found->n_addrs->buf, sizeof sin);
    addr->sin_addr = sin.sin_addr;
    slnetdir_free(nullptr, found);
    return 0;
}

} // extern "C"
