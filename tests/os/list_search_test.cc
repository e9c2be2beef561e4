// The list container with caller functions: comparisons and their argument,
// sorting, release and action functions, copies, null lists, and a failing
// allocator at every allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "list_model.h"
#include "qx_alloc.h"

using namespace listmodel;

namespace {

// A list item is an intptr_t, so text goes in as its address and T turns it back. The list stores
// that address without the characters, so the text must outlive its use through the list.
intptr_t S(const char *text) { return reinterpret_cast<intptr_t>(text); }
const char *T(intptr_t item) { return reinterpret_cast<const char *>(item); }

// Reduces a difference to -1, 0 or 1. strcmp may return another negative number for "less", and
// list_addSorted would not count that as before.
int sign(intptr_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Matches when the item is the key plus the argument: shows which side is
// the item and that the argument arrives.
int item_is_key_plus_arg(intptr_t item, intptr_t key, intptr_t arg) {
    // With key 5 and argument 10, item 15 gives 0. With the sides swapped, the test would be 5 ==
    // 25 and fail. The result says equal or not and gives no order, so this function is unfit for
    // sorting.
    return item == key + arg ? 0 : 1;
}

// Ascending for arg 1, descending for arg -1.
int directed(intptr_t a, intptr_t b, intptr_t arg) {
    // The argument flips the sign: for 9 against 4 the inner result is 1, and argument -1 makes it
    // -1, so 9 goes first. An argument of 0 would make everything equal.
    return static_cast<int>(arg) * (a < b ? -1 : (a > b ? 1 : 0));
}

int by_text(intptr_t a, intptr_t b, intptr_t) { return sign(std::strcmp(T(a), T(b))); }

int by_magnitude(intptr_t a, intptr_t b, intptr_t) {
    // Negating INTPTR_MIN overflows, so items given to this comparison must be greater than that.
    intptr_t x = a < 0 ? -a : a, y = b < 0 ? -b : b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// "Before" spelled -2: list_addSorted counts only -1.
int before_as_minus_two(intptr_t a, intptr_t b, intptr_t) { return a < b ? -2 : 1; }

std::vector<intptr_t> items_of(const List *l) {
    // Copies count items, not the whole capacity. The result is a snapshot that stays valid when
    // the list later grows or is freed.
    return std::vector<intptr_t>(l->items, l->items + l->count);
}

// Capacity 0 asks for the default. Each append moves the cursor to the new item, so a list built
// here starts with its cursor on the last one. The caller must free it.
List *list_of(const std::vector<intptr_t> &v) {
    List *l = list_create(0);
    for (intptr_t x : v)
        EXPECT_EQ(list_addItem(l, x), 0);
    return l;
}

} // namespace

TEST(ListCompare, ComparisonGetsItemKeyAndArgument) {
    List *l = list_of({5, 15, 25});
    // 15 == 5 + 10 matches at index 1, and the search moves the cursor there from index 2.
    EXPECT_EQ(list_findItem(l, 5, item_is_key_plus_arg, 10), 1);
    EXPECT_EQ(list_currentItem(l), 1);
    EXPECT_EQ(list_findItem(l, 5, item_is_key_plus_arg, 100), -1);
    EXPECT_EQ(list_currentItem(l), 1) << "a failed search keeps the cursor";
    // isUnique compares (new item, list item): 15 == 5 + 10.
    EXPECT_EQ(list_isUnique(l, 15, item_is_key_plus_arg, 10), 0);
    EXPECT_EQ(list_isUnique(l, 16, item_is_key_plus_arg, 10), 1);
    // Without a comparison the new item itself is looked up and the argument is ignored: 15 is in
    // the list, while 10 is not and would have counted as unique.
    EXPECT_EQ(list_isUnique(l, 15, nullptr, 10), 0);
    EXPECT_EQ(list_isUnique(l, 16, nullptr, 0), 1);
    // addUnique passes argument 0, so 25 matches itself only.
    EXPECT_EQ(list_addUnique(l, 25, item_is_key_plus_arg), LIST_DUPLICATE);
    EXPECT_EQ(list_addUnique(l, 35, item_is_key_plus_arg), 0);
    EXPECT_EQ(list_getInstanceMatching(l, 35, item_is_key_plus_arg), 35);
    // A failed lookup here gives LIST_BAD_INDEX, whereas list_deleteItem below gives
    // LIST_NOT_FOUND.
    EXPECT_EQ(list_getInstanceMatching(l, 36, item_is_key_plus_arg), LIST_BAD_INDEX);
    EXPECT_EQ(list_getInstanceMatching(l, 15, nullptr), 15);
    // Adding 35 put the cursor on index 3, so a cursor of 1 shows that the lookup of 15 moved it.
    EXPECT_EQ(list_currentItem(l), 1);
    // deleteItem with a comparison matches the key; without one, the argument.
    EXPECT_EQ(list_deleteItem(l, 15, item_is_key_plus_arg, 10), 25);
    // Key 5 is in the list too, but without a comparison it is ignored: 35 is removed and 5 stays.
    // For the same reason the next call, with argument 99, finds nothing.
    EXPECT_EQ(list_deleteMatching(l, 5, nullptr, 35), 35);
    EXPECT_EQ(list_deleteItem(l, 5, nullptr, 99), LIST_NOT_FOUND);
    EXPECT_EQ(items_of(l), (std::vector<intptr_t>{5, 15}));
    list_free(l, nullptr, 0);
}

TEST(ListCompare, TextItemsMatchByContentNotAddress) {
    // An array has an address of its own, so this key can't share storage with the literal "beta"
    // in the list. That lets the search without a comparison fail while by_text succeeds.
    char key[] = "beta";
    List *l = list_of({S("alpha"), S("beta"), S("gamma")});
    EXPECT_EQ(list_findItem(l, S(key), by_text, 0), 1);
    EXPECT_EQ(list_findItem(l, S(key), nullptr, 0), -1);
    EXPECT_EQ(list_addUnique(l, S(key), by_text), LIST_DUPLICATE);
    EXPECT_STREQ(T(list_getInstanceMatching(l, S(key), by_text)), "beta");
    list_free(l, nullptr, 0);
}

TEST(ListCompare, SortedInsertionFollowsTheComparison) {
    // With argument -1 larger items go first: 3, then 9 before it, -1 at the end, the second 9
    // after the first, and 4 between 9 and 3.
    List *down = list_create(0);
    for (intptr_t x : {3, 9, -1, 9, 4})
        EXPECT_EQ(list_addSorted(down, x, directed, -1), 0);
    EXPECT_EQ(items_of(down), (std::vector<intptr_t>{9, 9, 4, 3, -1}));
    // 1 and 2 are smaller than 3, but the comparison says so with -2, so each one lands at the
    // end.
    List *kept = list_create(0);
    for (intptr_t x : {3, 1, 2})
        EXPECT_EQ(list_addSorted(kept, x, before_as_minus_two, 0), 0);
    EXPECT_EQ(items_of(kept), (std::vector<intptr_t>{3, 1, 2})) << "only -1 means before";
    // Items of the same magnitude but different sign make the order of equals visible: -5 lands
    // behind 5, -2 behind 2, and the last 5 behind -5.
    List *equal = list_create(0);
    for (intptr_t x : {5, -5, 2, -2, 5})
        EXPECT_EQ(list_addSorted(equal, x, by_magnitude, 0), 0);
    EXPECT_EQ(items_of(equal), (std::vector<intptr_t>{2, -2, 5, -5, 5})) << "equal goes after";
    list_free(down, nullptr, 0);
    list_free(kept, nullptr, 0);
    list_free(equal, nullptr, 0);
}

// One sort: the input, the comparison with its argument, and the expected order. A null comparison
// means signed numeric order.
struct SortCase {
    const char *what;
    std::vector<intptr_t> in;
    list_compare_fn cmp;
    intptr_t arg;
    std::vector<intptr_t> out;
};

TEST(ListSort, SortsWithAndWithoutAComparison) {
    // The extreme values would break a comparison made by subtraction, since INTPTR_MAX -
    // INTPTR_MIN overflows. Items that compare equal here are also identical, so the cases don't
    // depend on whether the sort is stable.
    const SortCase cases[] = {
        {"empty", {}, nullptr, 0, {}},
        {"one", {7}, nullptr, 0, {7}},
        {"signed numbers",
         {3, -2, INTPTR_MAX, 0, INTPTR_MIN, -2},
         nullptr,
         0,
         {INTPTR_MIN, -2, -2, 0, 3, INTPTR_MAX}},
        {"descending by argument", {1, 5, 3, 5, 2}, directed, -1, {5, 5, 3, 2, 1}},
        {"ascending by argument", {1, 5, 3, 5, 2}, directed, 1, {1, 2, 3, 5, 5}},
        {"by magnitude", {-9, 4, -1, 7}, by_magnitude, 0, {-1, 4, 7, -9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        List *l = list_of(c.in);
        EXPECT_EQ(list_sort(l, c.cmp, c.arg), 0);
        EXPECT_EQ(items_of(l), c.out);
        list_free(l, nullptr, 0);
    }
}

TEST(ListSort, SortsTextAndFullLists) {
    List *words = list_of({S("pear"), S("apple"), S("fig"), S("kiwi")});
    EXPECT_EQ(list_sort(words, by_text, 0), 0);
    // The items are turned into strings so that the check compares contents. Equal literals need
    // not share an address, so comparing the items themselves could fail.
    std::vector<std::string> got;
    for (intptr_t w : items_of(words))
        got.emplace_back(T(w));
    EXPECT_EQ(got, (std::vector<std::string>{"apple", "fig", "kiwi", "pear"}));
    list_free(words, nullptr, 0);

    // The fixed seed gives repeatable input, and the expected order comes from sorting the same
    // vector with std::sort.
    std::mt19937 rng(12);
    std::vector<intptr_t> v(LIST_MAX_ITEMS);
    // Both draws are unsigned. Casting before the subtraction keeps the difference signed, so the
    // input holds negative items too.
    for (auto &x : v)
        x = static_cast<intptr_t>(rng()) - static_cast<intptr_t>(rng());
    List *l = list_of(v);
    EXPECT_EQ(list_sort(l, nullptr, 0), 0);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(items_of(l), v);
    // The appends left the cursor on the last index, and sorting must not move it, whatever item
    // now stands there.
    EXPECT_EQ(list_currentItem(l), LIST_MAX_ITEMS - 1);
    list_free(l, nullptr, 0);
}

namespace {

// Its address travels through the argument of the list functions to record. A value missing from
// the list, such as -1, makes refuse harmless.
struct Recorder {
    std::vector<intptr_t> seen;
    intptr_t refuse = 0; // item whose release fails
    int result = -7;
};

int record(intptr_t item, intptr_t arg) {
    auto *r = reinterpret_cast<Recorder *>(arg);
    // Recorded before the result is chosen, so a refused item is also the last one in seen.
    r->seen.push_back(item);
    return item == r->refuse ? r->result : 0;
}

// Counts calls through the argument, including calls for a null item. The copies come from strdup,
// so the new list must be freed with freeListData.
intptr_t dup_text(intptr_t item, intptr_t arg) {
    ++*reinterpret_cast<int *>(arg);
    return item == 0 ? 0 : reinterpret_cast<intptr_t>(strdup(T(item)));
}

} // namespace

TEST(ListRelease, ReleasesFromLastToFirstAndStopsAtTheFirstFailure) {
    List *l = list_of({1, 0, 2, 3});
    Recorder r;
    r.refuse = 2;
    // Release starts at the end: 3 is accepted and 2 refused, so 1 is never reached and record's
    // -7 comes back unchanged. Item 3 was already handed to record, yet it stays in the list.
    EXPECT_EQ(list_removeAll(l, record, reinterpret_cast<intptr_t>(&r)), -7);
    EXPECT_EQ(r.seen, (std::vector<intptr_t>{3, 2}));
    EXPECT_EQ(items_of(l), (std::vector<intptr_t>{1, 0, 2, 3})) << "a refused release keeps all";
    r.seen.clear();
    // A refused release also stops list_free, so the list remains valid and can still be used
    // below.
    EXPECT_EQ(list_free(l, record, reinterpret_cast<intptr_t>(&r)), -7);
    EXPECT_EQ(list_size(l), 4);
    r.seen.clear();
    r.refuse = -1;
    EXPECT_EQ(list_removeAll(l, record, reinterpret_cast<intptr_t>(&r)), 0);
    EXPECT_EQ(r.seen, (std::vector<intptr_t>{3, 2, 1})) << "null items are skipped";
    // Removing the items sets the count to 0 but leaves the cursor on 3, the index of the last of
    // the four appends.
    Model empty;
    empty.cur = 3;
    EXPECT_TRUE(same(l, empty));
    EXPECT_EQ(list_free(l, record, reinterpret_cast<intptr_t>(&r)), 0);
}

TEST(ListRelease, StandardReleaseFreesEveryItem) {
    // Capacity 2 is too small for three words, so the items have to survive a growth before they
    // are released.
    List *l = list_create(2);
    for (const char *w : {"one", "two", "three"})
        ASSERT_EQ(list_addItem(l, reinterpret_cast<intptr_t>(strdup(w))), 0);
    // Storing at index 5 leaves null slots at 3 and 4, which the release has to pass over.
    ASSERT_EQ(list_addNth(l, 5, reinterpret_cast<intptr_t>(strdup("six"))), 0);
    EXPECT_EQ(freeListData(0, 0), 0);
    EXPECT_EQ(list_free(l, freeListData, 0), 0); // the leak checker sees the rest
}

TEST(ListPerform, StopsAtTheFirstNonZeroResultAndSkipsNullItems) {
    List *l = list_of({4, 0, 2, 3});
    Recorder r;
    r.refuse = 2;
    // A positive result shows that stopping doesn't depend on a negative error code. The walk runs
    // from first to last, the opposite of a release.
    r.result = 9;
    EXPECT_EQ(list_perform(l, record, reinterpret_cast<intptr_t>(&r)), 9);
    EXPECT_EQ(r.seen, (std::vector<intptr_t>{4, 2}));
    r.seen.clear();
    r.refuse = -1;
    EXPECT_EQ(list_perform(l, record, reinterpret_cast<intptr_t>(&r)), 0);
    EXPECT_EQ(r.seen, (std::vector<intptr_t>{4, 2, 3}));
    EXPECT_EQ(list_perform(l, nullptr, 0), 0);
    list_free(l, nullptr, 0);
}

TEST(ListCopy, DeepCopyCallsTheCopyFunctionForEachItem) {
    // A capacity above the item count shows whether the copy takes over the capacity or just fits
    // the items.
    List *l = list_create(7);
    for (const char *w : {"a", "bb", "ccc"})
        list_addItem(l, reinterpret_cast<intptr_t>(strdup(w)));
    // Moved off the last item, so that a cursor reset to the end in the copy would be noticed.
    list_setIndex(l, 1);
    int calls = 0;
    List *c = list_copy(l, dup_text, reinterpret_cast<intptr_t>(&calls));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(list_capacity(c), 7);
    EXPECT_EQ(list_size(c), 3);
    EXPECT_EQ(list_currentItem(c), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(c->items[i], l->items[i]);
        EXPECT_STREQ(T(c->items[i]), T(l->items[i]));
    }
    // The slots beyond the count belong to the array as well and must be zero in the copy.
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(c->items[i], 0);
    // Each list owns its strings. If the copy shared them, the second release would free them
    // twice.
    EXPECT_EQ(list_free(c, freeListData, 0), 0);
    EXPECT_EQ(list_free(l, freeListData, 0), 0);
}

TEST(ListCopy, ShallowCopyChangesApartFromTheSource) {
    List *l = list_of({1, 2, 3});
    List *c = list_copyShallow(l);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(items_of(c), items_of(l));
    EXPECT_EQ(list_currentItem(c), 2);
    // The copy goes from {1, 2, 3} to {9, 2, 3}, gains and loses 4, then loses 2 and ends as {9,
    // 3}. A shared array or cursor would show in the source.
    EXPECT_EQ(list_setNth(c, 0, 9), 0);
    EXPECT_EQ(list_addItem(c, 4), 0);
    EXPECT_EQ(list_pop(c), 4);
    EXPECT_EQ(list_deleteNth(c, 1), 2);
    EXPECT_EQ(items_of(l), (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(list_currentItem(l), 2);
    list_free(c, nullptr, 0);
    list_free(l, nullptr, 0);
}

TEST(ListNull, EveryFunctionRefusesANullList) {
    // The int results widen to intptr_t so that one array can hold both kinds. A failure prints
    // the position in this array.
    const intptr_t minus2[] = {
        list_free(nullptr, nullptr, 0),
        list_removeAll(nullptr, nullptr, 0),
        list_size(nullptr),
        list_capacity(nullptr),
        list_currentItem(nullptr),
        list_addItem(nullptr, 1),
        list_push(nullptr, 1),
        list_addNth(nullptr, 0, 1),
        list_setAt(nullptr, 0, 1),
        list_addUnique(nullptr, 1, nullptr),
        list_addSorted(nullptr, 1, nullptr, 0),
        list_insertNth(nullptr, 0, 1),
        list_insertAt(nullptr, 0, 1),
        list_deleteNth(nullptr, 0),
        list_deleteAt(nullptr, 0),
        list_deleteItem(nullptr, 1, nullptr, 1),
        list_deleteMatching(nullptr, 1, nullptr, 1),
        list_get(nullptr),
        list_getNth(nullptr, 0),
        list_getAt(nullptr, 0),
        list_getFirst(nullptr),
        list_first(nullptr),
        list_getLast(nullptr),
        list_last(nullptr),
        list_getNext(nullptr),
        list_next(nullptr),
        list_getPrev(nullptr),
        list_prev(nullptr),
        list_set(nullptr, 1),
        list_setNth(nullptr, 0, 1),
        list_setFirst(nullptr, 1),
        list_setLast(nullptr, 1),
        list_setNext(nullptr, 1),
        list_setPrev(nullptr, 1),
        list_setIndex(nullptr, 0),
        list_findItem(nullptr, 1, nullptr, 0),
        list_getInstanceMatching(nullptr, 1, nullptr),
        list_perform(nullptr, nullptr, 0),
        list_pop(nullptr),
        list_sort(nullptr, nullptr, 0),
    };
    for (size_t i = 0; i < std::size(minus2); ++i)
        EXPECT_EQ(minus2[i], LIST_NULL) << i;
    // These two answer yes or no, so a null list gives 0 instead of an error code. The copy
    // functions return a null pointer.
    EXPECT_EQ(list_isUnique(nullptr, 1, nullptr, 0), 0);
    EXPECT_EQ(list_exchange(nullptr, 0, 0), 0);
    EXPECT_EQ(list_copy(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(list_copyShallow(nullptr), nullptr);
}

namespace {

// A script whose steps allocate: creation, several growths of each kind, a
// copy. Run with the allocator refusing after n allocations, the first
// refused step must name the code and leave its list as it was.
struct Step {
    const char *what;
    int kind; // 0 append, 1 store at index, 2 insert, 3 sorted, 4 unique
    // Used by the store steps; an insert always goes to index 0.
    int index;
};

// The far stores have to lie past the capacity reached by the steps before them, or they would not
// allocate.
const Step script[] = {
    {"append", 0, 0}, {"append", 0, 0}, {"store far", 1, 90},  {"insert", 2, 0},
    {"sorted", 3, 0}, {"unique", 4, 0}, {"store far", 1, 400},
};

} // namespace

TEST(ListAlloc, EveryRefusedAllocationNamesTheCodeAndChangesNothing) {
    // Each round allows one allocation more, so the refusal moves through creation, each growth
    // and the copy until a round completes.
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(n));
        bool refused = false;
        qx__alloc_limit(n);
        List *l = list_create(3);
        if (l == nullptr) {
            refused = true;
        } else {
            // Rising values keep each new item unique, so list_addUnique can't fail as a duplicate
            // and hide the allocation failure.
            intptr_t next = 1;
            for (const Step &s : script) {
                // Fill to capacity so that the step has to grow the list.
                while (list_size(l) < list_capacity(l) && s.kind != 1)
                    ASSERT_EQ(list_addItem(l, next++), 0);
                Model before;
                before.v = items_of(l);
                before.cur = list_currentItem(l);
                int capacity = list_capacity(l);
                int rc = s.kind == 0   ? list_addItem(l, next)
                         : s.kind == 1 ? list_addNth(l, s.index, next)
                         : s.kind == 2 ? list_insertNth(l, 0, next)
                         : s.kind == 3 ? list_addSorted(l, next, nullptr, 0)
                                       : list_addUnique(l, next, nullptr);
                ++next;
                if (rc != 0) {
                    SCOPED_TRACE(s.what);
                    EXPECT_EQ(rc, LIST_NO_MEMORY);
                    EXPECT_EQ(list_capacity(l), capacity);
                    EXPECT_TRUE(same(l, before));
                    refused = true;
                    break;
                }
                // A step that succeeds without growing would test no allocation, so the script
                // itself is checked here.
                EXPECT_GT(list_capacity(l), capacity) << s.what << " did not grow";
            }
            if (!refused) {
                List *c = list_copyShallow(l);
                if (c == nullptr)
                    refused = true;
                else
                    list_free(c, nullptr, 0);
            }
            // Lifts the limit before cleaning up. The call further down does the same for the
            // round in which creation was refused.
            qx__alloc_limit(-1);
            list_free(l, nullptr, 0);
        }
        qx__alloc_limit(-1);
        if (!refused) {
            // n is now the smallest allowance that completes the script. A small value would mean
            // that growths were missing from the count.
            EXPECT_GT(n, 10) << "the script allocates more than this";
            break;
        }
        // Ends the test if some refusal never goes away, since the loop has no bound of its own.
        ASSERT_LT(n, 100);
    }
}
