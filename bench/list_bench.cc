// The list container: sorted insertion of 30000 random items into an empty
// list, and searching a list of 30000 items for keys spread over it. The
// "per_op" counter is the time of one insertion or one search.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qx/qxlist.h"

namespace {

constexpr int items = 30000;

const std::vector<intptr_t> &random_items() {
    // Filled on the first call and shared from then on. The fixed seed gives both benchmarks the
    // same items in every run.
    static const std::vector<intptr_t> v = [] {
        std::mt19937 rng(30000);
        std::vector<intptr_t> out(items);
        // Values run from -500000 to 499999 and may repeat. The cast comes before the subtraction,
        // which would wrap in unsigned arithmetic.
        for (auto &x : out)
            x = static_cast<intptr_t>(rng() % 1000000) - 500000;
        return out;
    }();
    return v;
}

// Compares instead of subtracting, so no pair of values can overflow.
int ascending(intptr_t a, intptr_t b, intptr_t) { return a < b ? -1 : (a > b ? 1 : 0); }

// Turns the total time into seconds per operation: 10 iterations of 30000 operations in 3 s are
// 100000 per second, inverted 10 microseconds.
void per_op(benchmark::State &state, int64_t ops) {
    state.counters["per_op"] =
        benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_AddSorted(benchmark::State &state) {
    list_compare_fn cmp = state.range(0) != 0 ? ascending : nullptr;
    for (auto _ : state) {
        // Every iteration starts from an empty list, so creating and freeing it are timed too.
        List *l = list_create(0);
        for (intptr_t x : random_items())
            list_addSorted(l, x, cmp, 0);
        benchmark::DoNotOptimize(l->items);
        list_free(l, nullptr, 0);
    }
    per_op(state, items);
}
BENCHMARK(BM_AddSorted)->ArgName("comparison")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FindItem(benchmark::State &state) {
    list_compare_fn cmp = state.range(0) != 0 ? ascending : nullptr;
    List *l = list_create(0);
    for (intptr_t x : random_items())
        list_addItem(l, x);
    std::mt19937 rng(7);
    // Keys are drawn from the items before timing starts, so each search has a match, and the loop
    // cycles through them.
    std::vector<intptr_t> keys(1024);
    for (auto &k : keys)
        k = random_items()[rng() % items];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list_findItem(l, keys[i++ % keys.size()], cmp, 0));
    }
    per_op(state, 1);
    list_free(l, nullptr, 0);
}
BENCHMARK(BM_FindItem)->ArgName("comparison")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
