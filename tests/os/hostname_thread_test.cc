// Two threads resolving different names at once each get their own answer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <netdb.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "qx/qxos.h"

namespace {

// The expected names are gathered on one thread first, then two threads repeat the look-ups at
// once. State shared between calls would show up as one thread reading the other's name.
TEST(HostLookupThreads, ConcurrentLookupsKeepTheirOwnResults) {
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    struct hostent he;
    char buf[1024];
    int err;
    // The official names as one thread alone sees them.
    std::string names[2] = {"localhost", host};
    std::string want[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(OSGetHostByName(names[i].c_str(), &he, buf, sizeof buf, &err), nullptr);
        // Copied into a string because the next pass reuses he and buf.
        want[i] = he.h_name;
    }
    // If both names had one official name, a swapped answer could not be noticed.
    if (want[0] == want[1]) GTEST_SKIP() << "both names have the same official name";
    std::atomic<int> wrong{0};
    auto worker = [&](int i) {
        struct hostent mine;
        char space[1024];
        int e;
        for (int n = 0; n < 500; ++n) {
            struct hostent *r = OSGetHostByName(names[i].c_str(), &mine, space, sizeof space, &e);
            // Failures are counted and checked after the joins.
            if (r == nullptr || want[i] != r->h_name) ++wrong;
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
