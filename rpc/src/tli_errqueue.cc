// What the network reports about datagrams an endpoint sent: the socket's
// error queue (IP_RECVERR, IPV6_RECVERR for IPv6 endpoints), which holds one
// entry per ICMP error together with the destination of the datagram that
// caused it.
#include <ctime>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "inet6.h"
#include "rpc_internal.h"
#include "tli_internal.h"

namespace {

bool inet6(const tli_slot *s) { return s->info.addr == int32_t(sizeof(sockaddr_in6)); }

} // namespace

int qx__tli_report_errors(SLRPC *inst, int fd, int on) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    int old = 0;
    socklen_t len = sizeof old;
    const int level = inet6(s) ? IPPROTO_IPV6 : IPPROTO_IP;
    const int name = inet6(s) ? IPV6_RECVERR : IP_RECVERR;
    if (getsockopt(s->sock, level, name, &old, &len) != 0 ||
        setsockopt(s->sock, level, name, &on, sizeof on) != 0)
        return qx__tli_fail(inst, TSYSERR);
    return old != 0;
}

int qx__tli_read_errors(SLRPC *inst, int fd, const netbuf &to, bool *refused) {
    tli_slot *s = qx__tli_slot(inst, fd);
    if (s == nullptr) return -1;
    sockaddr_in want{};
    bool have_want = to.buf != nullptr && to.len >= static_cast<int32_t>(sizeof want);
    if (have_want) std::memcpy(&want, to.buf, sizeof want);
    int count = 0;
    for (;;) {
        qx__sockaddr dest{};
        alignas(cmsghdr) char control[256];
        char data[1];
        iovec iov = {data, sizeof data};
        msghdr msg{};
        msg.msg_name = &dest;
        msg.msg_namelen = sizeof dest;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        if (recvmsg(s->sock, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
            if (errno == EINTR) continue;
            return count; // the queue is empty (EAGAIN) or cannot be read
        }
        ++count;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            sock_extended_err ee;
            if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR) {
                std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
                if (ee.ee_origin == SO_EE_ORIGIN_ICMP6 && ee.ee_errno == ECONNREFUSED &&
                    qx__inet6_same_peer(&dest, msg.msg_namelen, to))
                    *refused = true;
                continue;
            }
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
            std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
            if (ee.ee_origin == SO_EE_ORIGIN_ICMP && ee.ee_errno == ECONNREFUSED && have_want &&
                msg.msg_namelen >= sizeof dest.sin && dest.sin.sin_family == AF_INET &&
                dest.sin.sin_port == want.sin_port &&
                dest.sin.sin_addr.s_addr == want.sin_addr.s_addr)
                *refused = true;
        }
    }
}
