// Process start-up and the per-thread instance and RPCGlobals pointers. Each
// case runs in a process of its own, so it starts with no keys.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "rpc_internal.h"
#include "tli_internal.h"

TEST(ThreadState, MarkerBeforeAnyKeyThenNull) {
    EXPECT_EQ(GetRPCStatePtr(), SLRPC_NO_STATE_KEY);
    QXRPCInit();
    EXPECT_EQ(qx__is_initialized, 1);
    EXPECT_EQ(GetRPCStatePtr(), nullptr);
}

TEST(ThreadState, SetStateCreatesTheKey) {
    auto *fake = reinterpret_cast<SLRPC *>(0x1234);
    EXPECT_EQ(SetRPCStatePtr(fake), fake);
    EXPECT_EQ(GetRPCStatePtr(), fake);
}

struct BacklogCase {
    const char *name;
    const char *value; // null: unset
    int expected;
};

class ListenBacklog : public ::testing::TestWithParam<BacklogCase> {};

TEST_P(ListenBacklog, ReadAtStartUp) {
    const BacklogCase &c = GetParam();
    if (c.value != nullptr)
        setenv("QXS_LISTEN_QUEUE_LENGTH", c.value, 1);
    else
        unsetenv("QXS_LISTEN_QUEUE_LENGTH");
    QXRPCInit();
    EXPECT_EQ(qx__listen_queue_length, c.expected);
    // A second start-up changes nothing.
    setenv("QXS_LISTEN_QUEUE_LENGTH", "99", 1);
    QXRPCInit();
    EXPECT_EQ(qx__listen_queue_length, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ListenBacklog,
                         ::testing::Values(BacklogCase{"Negative", "-5", 0},
                                           BacklogCase{"Twenty", "20", 20},
                                           BacklogCase{"Unset", nullptr, 0},
                                           BacklogCase{"LeadingDigits", "12abc", 12}),
                         [](const auto &info) { return std::string(info.param.name); });

// Start-up from several threads at once sets the runtime up once: every
// caller returns with it done, and no thread's own instance is touched after
// its start-up has returned.
TEST(ThreadState, StartUpFromManyThreadsAtOnceIsDoneOnce) {
    setenv("QXS_LISTEN_QUEUE_LENGTH", "7", 1);
    std::vector<std::thread> threads;
    std::atomic<int> go{0}, bad{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (go.load() == 0) {
            }
            QXRPCInit();
            if (qx__is_initialized != 1 || qx__listen_queue_length != 7) ++bad;
            auto *mine = reinterpret_cast<SLRPC *>(0x1000 + i);
            SetRPCStatePtr(mine);
            QXRPCInit();
            if (GetRPCStatePtr() != mine) ++bad;
        });
    go = 1;
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(ThreadState, PointersArePerThread) {
    QXRPCInit();
    auto *mine = reinterpret_cast<SLRPC *>(0x1000);
    SetRPCStatePtr(mine);
    RPCGlobals *g = GetRPCGlobalsPtr();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GetRPCGlobalsPtr(), g) << "one record per thread, made once";

    SLRPC *seen_state = mine;
    RPCGlobals *seen_globals = nullptr;
    std::thread other([&] {
        seen_state = GetRPCStatePtr();
        SetRPCStatePtr(reinterpret_cast<SLRPC *>(0x2000));
        seen_globals = GetRPCGlobalsPtr();
        seen_globals->svc_running = 1;
    });
    other.join();
    EXPECT_EQ(seen_state, nullptr);
    EXPECT_NE(seen_globals, nullptr);
    EXPECT_NE(seen_globals, g);
    EXPECT_EQ(GetRPCStatePtr(), mine);
    EXPECT_EQ(g->svc_running, 0);
}

TEST(ThreadState, ThreadEndReleasesOnlyWhatTheLibraryMade) {
    QXRPCInit();
    // The sanitizer build's leak check fails this case if a finished thread's
    // record or poll set stays allocated; its allocator check fails it if a
    // record the caller owns is released.
    std::thread made([] {
        RPCGlobals *g = GetRPCGlobalsPtr();
        ASSERT_NE(g, nullptr);
        g->poll_set = static_cast<qx_fdset *>(std::malloc(sizeof(qx_fdset)));
    });
    made.join();

    static RPCGlobals owned;
    std::thread caller_owned([] {
        SetRPCGlobalsPtr(&owned);
        EXPECT_EQ(GetRPCGlobalsPtr(), &owned);
        owned.poll_set = static_cast<qx_fdset *>(std::malloc(sizeof(qx_fdset)));
    });
    caller_owned.join();
    EXPECT_EQ(owned.poll_set, nullptr) << "the poll set is the library's to release";
}

TEST(ThreadState, DefaultInstanceEvenBeforeStartUp) {
    // Before QXRPCInit the thread's pointer is the marker, which must not be
    // taken for an instance.
    EXPECT_EQ(InitializeRpcAndWinsock(), 0);
    SLRPC *inst = GetRPCStatePtr();
    ASSERT_NE(inst, nullptr);
    ASSERT_NE(inst, SLRPC_NO_STATE_KEY);
    EXPECT_EQ(inst->mem_alloc, my_alloc);
    EXPECT_EQ(InitializeRpcAndWinsock(), 0);
    EXPECT_EQ(GetRPCStatePtr(), inst) << "a thread keeps its instance";
    slrpc_quit(inst);
    SetRPCStatePtr(nullptr);

    EXPECT_EQ(InitializeRpcAndWinsockOverride(8), 0);
    inst = GetRPCStatePtr();
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->tli->nslots, 8);
    slrpc_quit(inst);
}
