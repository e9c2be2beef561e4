// What the servers registered in the host's rpcbind at 127.0.0.1:111 share:
// a server and a client instance, the check that the rpcbind answers, and
// two program numbers of this process that are unregistered at the end.
#pragma once

#include <unistd.h>

#include <thread>

#include "peer.h"
#include "rpcb_internal.h"

namespace hostrpcb {

inline bool_t int_arg(XDR *x, void *obj) { return qx_xdr_int(x, static_cast<int32_t *>(obj)); }
inline const auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);
constexpr uint32_t stop_proc = 9;

inline void *plus_one(void *args) {
    static int32_t result;
    result = *static_cast<int32_t *>(args) + 1;
    return &result;
}

// prog and prog + 1 come from the pid, above base among the numbers for
// temporary use; each test program has a base of its own, so that tests
// running side by side do not meet.
class Fixture : public ::testing::Test {
  protected:
    explicit Fixture(uint32_t base)
        : prog(base + (static_cast<uint32_t>(getpid()) & 0x3FFFFFu) * 2) {}
    void SetUp() override {
        srv = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        cli = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(srv, nullptr);
        ASSERT_NE(cli, nullptr);
        // An rpcbind that does not answer fails the test within moments.
        qx__rpcb_times = {{2, 0}, {0, 200000}, {0, 200000}, {0, 200000}};
        sockaddr_in at = peer::loopback(0);
        ASSERT_EQ(slpmap_getport(cli, &at, PMAPPROG, PMAPVERS, QX_IPPROTO_UDP), PMAPPORT)
            << "rpcbind does not answer on 127.0.0.1:111";
    }
    void TearDown() override {
        if (loop.joinable()) {
            slsvc_exit(srv); // after a failure; the loop may wait for ever
            loop.detach();
            return;
        }
        for (uint32_t p : {prog, prog + 1})
            slrpcb_unset(cli, p, 1, nullptr);
        slrpc_quit(cli);
        slrpc_quit(srv);
    }
    SLRPC *srv = nullptr, *cli = nullptr;
    const uint32_t prog;
    std::thread loop;
};

} // namespace hostrpcb
