// Every allocation of the runtime's common paths refused in turn: each
// failure must be the value the call names, and nothing may leak (the
// sanitizer build checks the leaks).
#include <gtest/gtest.h>

#include "qx_alloc.h"
#include "xdr_fixture.h"

namespace {

// Runs the paths once; returns true when every step succeeded.
bool run_paths() {
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    if (inst == nullptr) return false;
    bool ok = true;

    auto *call = static_cast<t_call *>(slt_alloc(inst, 0, T_CALL, T_ADDR));
    if (call == nullptr) {
        ok = false;
    } else {
        EXPECT_EQ(call->addr.maxlen, 16);
        slt_free(inst, call, T_CALL);
    }

    AUTH *auth = slauthnone_create(inst);
    ok = ok && auth != nullptr;

    // A call whose credential and verifier bodies are decoded into new blocks.
    Bytes wire = units({1, 0, 2, 7, 1, 4, 1, 3}) + raw({'a', 'b', 'c', 0}) + units({1, 2}) +
                 raw({'x', 'y', 0, 0});
    MemStream s(wire, true, inst);
    rpc_msg msg{};
    ok = xdr_callmsg(&s.x, &msg) && ok;
    slxdr_free(inst, reinterpret_cast<xdrproc_t>(xdr_callmsg), &msg);

    struct pollfd entry = {slt_open(inst, "@udp", 0, nullptr), POLLIN, 0};
    int n = slpoll(inst, &entry, 1, 0);
    ok = ok && n == 0;
    if (n != 0) {
        EXPECT_EQ(n, -1) << "a poll fails only by -1";
    }
    slt_close(inst, entry.fd);

    slrpc_quit(inst);
    return ok;
}

} // namespace

TEST(AllocSweep, EveryRefusedAllocationIsAFailureValue) {
    long n = 0;
    for (;; ++n) {
        qx__alloc_limit(n);
        bool ok = run_paths();
        qx__alloc_limit(-1);
        if (ok) break;
        ASSERT_LT(n, 100) << "the paths never succeed";
    }
    EXPECT_GT(n, 3) << "the paths allocate";
}
