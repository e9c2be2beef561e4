// Critical sections and thread-local storage across eight threads.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "qx/qxos.h"

namespace {

constexpr int threads = 8;
constexpr int rounds = 20000;

} // namespace

TEST(CriticalSection, EightThreadsCountWithoutLosingAnIncrement) {
    pthread_mutex_t m;
    ASSERT_EQ(OSInitializeCriticalSection(&m), 0);
    long counter = 0; // guarded by m only: a lost lock shows as a lost count
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                ASSERT_EQ(OSEnterCriticalSection(&m), 0);
                long seen = counter;
                counter = seen + 1;
                ASSERT_EQ(OSLeaveCriticalSection(&m), 0);
            }
        });
    for (auto &t : pool)
        t.join();
    EXPECT_EQ(counter, static_cast<long>(threads) * rounds);
    EXPECT_EQ(OSDeleteCriticalSection(&m), 0);
}

TEST(CriticalSection, NotRecursiveAndNullRefused) {
    pthread_mutex_t m;
    ASSERT_EQ(OSInitializeCriticalSection(&m), 0);
    ASSERT_EQ(OSEnterCriticalSection(&m), 0);
    EXPECT_EQ(pthread_mutex_trylock(&m), EBUSY) << "a second lock by the owner must not pass";
    EXPECT_EQ(OSLeaveCriticalSection(&m), 0);
    EXPECT_EQ(OSDeleteCriticalSection(&m), 0);
    EXPECT_EQ(OSInitializeCriticalSection(nullptr), EINVAL);
    EXPECT_EQ(OSEnterCriticalSection(nullptr), EINVAL);
    EXPECT_EQ(OSLeaveCriticalSection(nullptr), EINVAL);
    EXPECT_EQ(OSDeleteCriticalSection(nullptr), EINVAL);
}

TEST(ThreadLocal, EachOfEightThreadsSeesOnlyItsOwnValue) {
    pthread_key_t k;
    ASSERT_EQ(OSTLSAlloc(&k), 0);
    int mine = 0;
    ASSERT_EQ(OSTLSSetValue(k, &mine), 0);
    int slots[threads] = {};
    bool ok[threads] = {};
    pthread_barrier_t all_set;
    pthread_barrier_init(&all_set, nullptr, threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            bool fresh = OSTLSGetValue(k) == nullptr;
            bool set = OSTLSSetValue(k, &slots[t]) == 0;
            pthread_barrier_wait(&all_set); // every thread has set its value
            ok[t] = fresh && set && OSTLSGetValue(k) == &slots[t];
        });
    for (auto &t : pool)
        t.join();
    pthread_barrier_destroy(&all_set);
    for (int t = 0; t < threads; ++t)
        EXPECT_TRUE(ok[t]) << "thread " << t;
    EXPECT_EQ(OSTLSGetValue(k), &mine);
    EXPECT_EQ(OSTLSFree(k), 0);
    EXPECT_EQ(OSTLSAlloc(nullptr), EINVAL);
}
