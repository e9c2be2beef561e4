// The server core's transport table of an instance made with
// slrpc_init_override, which leaves rpc_fd_setsize free to change: a
// transport is entered and taken out again under the same bound, whatever
// rpc_fd_setsize has become in between.
#include <gtest/gtest.h>

#include "qx/qxrpc.h"

TEST(SvcTable, TransportAboveALoweredTableSizeLeavesTheTable) {
    SLRPC *inst = slrpc_init_override(nullptr, 16, my_alloc, my_free, nullptr, nullptr, nullptr, 0,
                                      0, 0, 0, 0);
    ASSERT_NE(inst, nullptr);
    int32_t size = 8;
    ASSERT_TRUE(rpc_control(RPC_SVC_FDSET_SIZE, &size)) << "not fixed by the override";
    for (int fd = 0; fd < size; ++fd)
        ASSERT_EQ(slt_open(inst, "@udp", 0, nullptr), fd);
    SVCXPRT *x = slsvc_tli_create(inst, RPC_ANYFD, slgetnetconfigent(inst, "udp"), nullptr, 0, 0);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->xp_fd, size) << "the slot just past the lowered size";
    EXPECT_FALSE(QX_FD_ISSET(size, &inst->svc_fdset)) << "not waited on";
    SVC_DESTROY(x);
    EXPECT_EQ(inst->xports[size], nullptr) << "a destroyed transport stays in the table";
    for (int fd = 0; fd < size; ++fd)
        slt_close(inst, fd);
    slrpc_quit(inst); // destroyed a second time while it stayed (AddressSanitizer)
}
