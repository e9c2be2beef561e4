// The instance record: creation, hooks, credentials, accessors and the
// version text.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "rpc_internal.h"
#include "tli_internal.h"

namespace {

// Memory hooks that count their calls and can be told to fail.
struct CountingHooks {
    int allocs = 0;
    int frees = 0;
    bool fail = false;

    static void *alloc(size_t size, void *ctx) {
        auto *h = static_cast<CountingHooks *>(ctx);
        ++h->allocs;
        return h->fail ? nullptr : std::malloc(size);
    }
    static void release(void *block, void *ctx) {
        ++static_cast<CountingHooks *>(ctx)->frees;
        std::free(block);
    }
};

SLRPC *make(CountingHooks &h) {
    return slrpc_init(nullptr, CountingHooks::alloc, CountingHooks::release, &h, nullptr, nullptr,
                      1, 2, 3, 4, 5);
}

} // namespace

TEST(Instance, ExistingInstanceIsReturnedUntouched) {
    CountingHooks h;
    SLRPC *inst = make(h);
    ASSERT_NE(inst, nullptr);
    SLRPC before;
    std::memcpy(&before, inst, sizeof before);
    CountingHooks other;
    EXPECT_EQ(slrpc_init(inst, CountingHooks::alloc, CountingHooks::release, &other, nullptr,
                         nullptr, 0, 0, 0, 0, 0),
              inst);
    EXPECT_EQ(slrpc_init_override(inst, 8, CountingHooks::alloc, CountingHooks::release, &other,
                                  nullptr, nullptr, 0, 0, 0, 0, 0),
              inst);
    EXPECT_EQ(other.allocs + other.frees, 0);
    EXPECT_EQ(std::memcmp(&before, inst, sizeof before), 0);
    slrpc_quit(inst);
}

TEST(Instance, MissingHookFailsWithoutCallingTheOther) {
    CountingHooks h;
    EXPECT_EQ(
        slrpc_init(nullptr, nullptr, CountingHooks::release, &h, nullptr, nullptr, 0, 0, 0, 0, 0),
        nullptr);
    EXPECT_EQ(
        slrpc_init(nullptr, CountingHooks::alloc, nullptr, &h, nullptr, nullptr, 0, 0, 0, 0, 0),
        nullptr);
    EXPECT_EQ(h.allocs + h.frees, 0);
}

TEST(Instance, FailedAllocationYieldsNull) {
    CountingHooks h;
    h.fail = true;
    EXPECT_EQ(make(h), nullptr);
    EXPECT_EQ(h.allocs, 1);
    EXPECT_EQ(h.frees, 0);
}

TEST(Instance, StartsEmptyWithHooksAndWordsStored) {
    CountingHooks h;
    SLRPC *inst = make(h);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(slgetpid(inst), 0);
    EXPECT_EQ(slgeteuid(inst), 0);
    EXPECT_EQ(slgetegid(inst), 0);
    int32_t groups[4];
    EXPECT_EQ(slgetgroups(inst, 4, groups), 0);
    EXPECT_EQ(inst->syslog, nullptr);
    EXPECT_EQ(inst->mem_ctx, &h);
    EXPECT_EQ(inst->user_words[0], 1);
    EXPECT_EQ(inst->user_words[4], 5);
    ASSERT_NE(inst->tli, nullptr);
    EXPECT_EQ(inst->tli->nslots, 64);
    EXPECT_EQ(slsvc_fdset(inst), &inst->svc_fdset);
    EXPECT_EQ(slrpc_createerr(inst), &inst->createerr);
    EXPECT_EQ(qx__fd_setsize_set, 1); // the first instance fixes the table size
    slrpc_quit(inst);
    EXPECT_EQ(h.frees, 1);
}

TEST(Instance, OverrideCutsSlotsAndLeavesTheSizeOpen) {
    struct Case {
        int asked, expected;
    };
    for (const Case c : std::array<Case, 3>{{{200, 64}, {8, 8}, {64, 64}}}) {
        SLRPC *inst = slrpc_init_override(nullptr, c.asked, my_alloc, my_free, nullptr, nullptr,
                                          nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->tli->nslots, c.expected) << c.asked;
        slrpc_quit(inst);
    }
    EXPECT_EQ(qx__fd_setsize_set, 0);
}

TEST(Instance, CredentialsKeepSixteenGroups) {
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(inst, nullptr);
    int32_t given[20];
    for (int i = 0; i < 20; ++i)
        given[i] = 100 + i;
    slrpc_set_user(inst, 1, 2, 3, 0, nullptr); // no groups, no list: nothing to copy
    EXPECT_EQ(slgetgroups(inst, 4, given), 0);
    slrpc_set_user(inst, 42, 1000, 2000, 20, given);
    EXPECT_EQ(slgetpid(inst), 42);
    EXPECT_EQ(slgeteuid(inst), 1000);
    EXPECT_EQ(slgetegid(inst), 2000);
    struct Case {
        int max, count;
    };
    for (const Case c : std::array<Case, 4>{{{4, 4}, {100, 16}, {0, 0}, {-1, 0}}}) {
        int32_t out[100] = {};
        EXPECT_EQ(slgetgroups(inst, c.max, out), c.count) << c.max;
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(out[i], 100 + i);
        EXPECT_EQ(out[c.count > 0 ? c.count : 0], 0) << "nothing past the count is written";
    }
    slrpc_quit(inst);
}

TEST(Instance, QuitReleasesCachesAndAcceptsNull) {
    EXPECT_EQ(slrpc_quit(nullptr), 1);
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(inst, nullptr);
    // Caches made on first use elsewhere; the leak check of the sanitizer
    // build shows any that quit leaves behind.
    inst->errbuf = static_cast<char *>(std::malloc(512));
    inst->netid_tcp = slrpc_strdup(inst, "tcp");
    inst->local_host = slrpc_strdup(inst, "localhost");
    inst->vc_pollfds = static_cast<pollfd *>(slrpc_mem_calloc(inst, 4, sizeof(pollfd)));
    slrpcb_cleanup(inst);
    EXPECT_EQ(inst->errbuf, nullptr);
    EXPECT_EQ(inst->netid_tcp, nullptr);
    inst->dg_pollfds = static_cast<pollfd *>(std::malloc(sizeof(pollfd)));
    EXPECT_EQ(slrpc_quit(inst), 1);
}

TEST(Instance, MemoryHelpers) {
    CountingHooks h;
    SLRPC *inst = make(h);
    ASSERT_NE(inst, nullptr);
    void *block = slrpc_mem_alloc(inst, 32);
    ASSERT_NE(block, nullptr);
    slrpc_mem_free(inst, block);
    EXPECT_EQ(h.allocs, 2);
    EXPECT_EQ(h.frees, 1);

    auto *zeros = static_cast<unsigned char *>(slrpc_mem_calloc(inst, 8, 4));
    ASSERT_NE(zeros, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(zeros[i], 0);
    std::free(zeros);
    char *copy = slrpc_strdup(inst, "text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "text");
    std::free(copy);
    EXPECT_EQ(slrpc_strdup(inst, nullptr), nullptr);
    EXPECT_EQ(h.allocs, 2) << "calloc and strdup use the C library, not the hooks";

    EXPECT_EQ(my_alloc(0, nullptr), nullptr);
    my_free(nullptr, nullptr);
    slrpc_quit(inst);
}

TEST(Instance, VersionTextFitsOrIsEmpty) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(rpc_version(buf, 10), buf);
    EXPECT_STREQ(buf, "");

    ASSERT_EQ(rpc_version(buf, sizeof buf), buf);
    ASSERT_EQ(std::strlen(buf), 35u);
    EXPECT_EQ(std::strncmp(buf, "TIRPC\t2.01    ", 14), 0);
    // "Mmm dd yyyy  hh:mm:ss"
    EXPECT_EQ(buf[17], ' ');
    EXPECT_EQ(buf[25], ' ');
    EXPECT_EQ(buf[26], ' ');
    EXPECT_EQ(buf[29], ':');
    EXPECT_EQ(buf[32], ':');

    char exact[36];
    EXPECT_STREQ(rpc_version(exact, 35), "") << "a text as long as the buffer does not fit";
    EXPECT_EQ(std::strlen(rpc_version(exact, 36)), 35u);
}
