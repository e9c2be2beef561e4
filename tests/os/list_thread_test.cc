// Two threads sort two lists at the same time, each with its own comparison
// and argument: the sort keeps no state outside the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "qx/qxlist.h"

namespace {

// Ascending for arg 1, descending for arg -1.
int directed(intptr_t a, intptr_t b, intptr_t arg) {
    return static_cast<int>(arg) * (a < b ? -1 : (a > b ? 1 : 0));
}

std::vector<intptr_t> random_items(unsigned seed, size_t n) {
    std::mt19937 rng(seed);
    std::vector<intptr_t> v(n);
    for (auto &x : v)
        x = static_cast<intptr_t>(rng() % 100000);
    return v;
}

} // namespace

TEST(ListSortThreads, TwoSortsAtOnceKeepTheirOwnComparison) {
    struct Job {
        intptr_t arg;
        std::vector<intptr_t> in;
        List *list;
    };
    Job jobs[2] = {{1, random_items(1, 20000), nullptr}, {-1, random_items(2, 20000), nullptr}};
    for (auto &j : jobs) {
        j.list = list_create(0);
        for (intptr_t x : j.in)
            ASSERT_EQ(list_addItem(j.list, x), 0);
    }
    for (int round = 0; round < 5; ++round) {
        std::thread a([&] { list_sort(jobs[0].list, directed, jobs[0].arg); });
        std::thread b([&] { list_sort(jobs[1].list, directed, jobs[1].arg); });
        a.join();
        b.join();
    }
    std::vector<intptr_t> up = jobs[0].in, down = jobs[1].in;
    std::sort(up.begin(), up.end());
    std::sort(down.begin(), down.end(), std::greater<>());
    EXPECT_EQ(std::vector<intptr_t>(jobs[0].list->items, jobs[0].list->items + 20000), up);
    EXPECT_EQ(std::vector<intptr_t>(jobs[1].list->items, jobs[1].list->items + 20000), down);
    for (auto &j : jobs)
        list_free(j.list, nullptr, 0);
}
