// A service endpoint that a client's wait hook serves while the client
// waits for its reply: a bound UDP endpoint of the instance, in its
// svc_fdset, whose datagrams the hook reads.
#pragma once

#include <atomic>

#include "peer.h"

namespace waithook {

inline std::atomic<int> calls{0};
inline int fd = -1;
inline SLRPC *owner = nullptr;

// Serves the ready service endpoint by reading what is waiting on it; the
// endpoint is the first entry the hook is given.
inline int serve(struct pollfd *entries, int count) {
    ++calls;
    EXPECT_GE(count, 1);
    if (count >= 1) {
        EXPECT_EQ(entries[0].fd, fd);
    }
    char buf[64];
    int flags;
    slt_rcv(owner, fd, buf, sizeof buf, &flags);
    return 0;
}

// Makes the endpoint on 127.0.0.1 and sets serve as inst's wait hook; the
// endpoint's address goes to *bound. -1 when it cannot be bound.
inline int serve_endpoint(SLRPC *inst, sockaddr_in *bound) {
    int svc = slt_open(inst, "@udp", 0, nullptr);
    sockaddr_in any = peer::loopback();
    t_bind req{{16, 16, reinterpret_cast<char *>(&any)}, 0};
    t_bind ret{{16, 0, reinterpret_cast<char *>(bound)}, 0};
    if (slt_bind(inst, svc, &req, &ret) != 0) return -1;
    QX_FD_SET(svc, &inst->svc_fdset);
    fd = svc;
    owner = inst;
    inst->wait_hook = serve;
    return svc;
}

} // namespace waithook
