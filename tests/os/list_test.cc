// The list container against a plain model: sequences of operations with
// the result each step must give, the list compared with the model after
// every step; growth of the capacity; the 32767-item bound.
#include <gtest/gtest.h>

#include <cctype>

#include "list_model.h"

using namespace listmodel;
using K = Kind;

namespace {

// One scenario: the steps run in order on a single list, so each expected result depends on the
// steps before it.
struct Sequence {
    const char *name;
    std::vector<Op> ops;
};

// The last argument of op, with and at is the result the step must give; add expects 0 unless told
// otherwise. In use, -1 means no such item, -3 no room, -4 a duplicate and -5 a bad index, while
// Exchange gives 1 for done and 0 for refused. For example, deleting index 0 of {10, 20, 30}
// returns 10 and puts the cursor before the first item, so Get gives 0 and Next gives 20.
const Sequence sequences[] = {
    {"empty list at both ends",
     {op(K::First, 0), op(K::Last, 0), op(K::Next, -1), op(K::Prev, -1), op(K::Pop, -1),
      op(K::Get, 0), with(K::Set, 5, -1), with(K::SetNext, 5, -1), with(K::SetPrev, 5, -1),
      at(K::Delete, 0, -5), at(K::GetNth, 0, -5), at(K::SetIndex, 0, -5), at(K::SetNth, 0, 5, -5),
      with(K::Find, 5, -1), with(K::DeleteItem, 5, -1), at(K::Exchange, 0, 0, 0)}},
    {"cursor walks to each end and stops",
     {add(1), add(2), add(3), op(K::First, 1), op(K::Prev, -1), op(K::Next, 2), op(K::Next, 3),
      op(K::Next, -1), op(K::Get, 3), op(K::Prev, 2), op(K::Prev, 1), op(K::Prev, -1),
      op(K::Last, 3), at(K::SetIndex, 1, 0), op(K::Get, 2), at(K::SetIndex, 3, -5),
      at(K::SetIndex, -1, -5)}},
    {"deleting the first item leaves the cursor before it",
     {add(10), add(20), add(30), at(K::Delete, 0, 10), op(K::Get, 0), op(K::Next, 20),
      at(K::Delete, 1, 30), op(K::Get, 20), at(K::Delete, 1, -5), at(K::Delete, -1, -5),
      at(K::Delete, 0, 20), at(K::Delete, 0, -5)}},
    {"storing past the end leaves zero slots between",
     {add(1), at(K::AddNth, 5, 9, 0), at(K::GetNth, 3, 0), at(K::GetNth, 5, 9),
      at(K::GetNth, 6, -5), at(K::AddNth, 2, 4, 0), at(K::AddNth, -1, 4, -5),
      at(K::Exchange, 0, 5, 1), at(K::Exchange, 0, 6, 0), at(K::Exchange, -1, 0, 0)}},
    {"inserting shifts the rest up, past the end it stores",
     {at(K::Insert, 0, 5, 0), at(K::Insert, 0, 4, 0), at(K::Insert, 1, 7, 0),
      at(K::Insert, 3, 8, 0), at(K::Insert, 6, 9, 0), at(K::Insert, -1, 1, -5),
      at(K::GetNth, 5, 0)}},
    {"set family at the cursor and at the ends",
     {with(K::SetFirst, 7, 0), with(K::SetLast, 8, 0), add(9), with(K::SetPrev, 1, 0),
      with(K::SetPrev, 2, -1), with(K::SetNext, 3, 0), with(K::SetNext, 4, -1), with(K::Set, 5, 0),
      at(K::SetNth, 0, 6, 0), at(K::SetNth, 2, 6, -5), with(K::SetFirst, 11, 0),
      with(K::SetLast, 12, 0)}},
    {"a stack",
     {add(1), add(2), add(3), op(K::Pop, 3), op(K::Get, 2), op(K::Pop, 2), op(K::Pop, 1),
      op(K::Pop, -1), op(K::Get, 0), add(4), op(K::Get, 4)}},
    {"emptied list keeps its cursor but has no current item",
     {add(1), add(2), add(3), op(K::Last, 3), op(K::RemoveAll, 0), op(K::Get, 0),
      with(K::Set, 5, -1), op(K::Prev, -1), op(K::Next, -1), with(K::SetPrev, 5, -1), add(7),
      op(K::Get, 7), op(K::Prev, -1)}},
    {"search moves the cursor to the first match",
     {add(4), add(5), add(4), with(K::Find, 4, 0), with(K::Find, 5, 1), op(K::Get, 5),
      with(K::Find, 6, -1), op(K::Get, 5), with(K::DeleteItem, 4, 4), op(K::Get, 0), op(K::Next, 5),
      with(K::DeleteItem, 9, -1)}},
    {"sorted insertion as signed numbers, equal items after their kind",
     {with(K::AddSorted, 5, 0), with(K::AddSorted, -3, 0), with(K::AddSorted, 7, 0),
      with(K::AddSorted, 0, 0), with(K::AddSorted, 5, 0), with(K::AddSorted, INTPTR_MIN, 0),
      with(K::AddSorted, INTPTR_MAX, 0), op(K::Get, INTPTR_MAX)}},
    {"unique insertion refuses a duplicate",
     {with(K::AddUnique, 5, 0), with(K::AddUnique, 6, 0), with(K::AddUnique, 5, -4), op(K::Get, 6),
      with(K::AddUnique, 0, 0)}},
    {"32767 items and no more",
     {at(K::Fill, LIST_MAX_ITEMS, 0), add(1, -3), at(K::Insert, 0, 1, -3),
      at(K::AddNth, LIST_MAX_ITEMS, 1, -3), with(K::AddSorted, 1, -3), with(K::AddUnique, 1, -3),
      at(K::AddNth, LIST_MAX_ITEMS - 1, 5, 0), op(K::Last, 5), op(K::Next, -1),
      at(K::GetNth, LIST_MAX_ITEMS, -5), op(K::Pop, 5), add(6, 0), at(K::Delete, 0, 1000),
      at(K::Insert, 0, 2, 0), op(K::First, 2)}},
    {"storing far past a small list's end",
     {add(1), at(K::AddNth, 40000, 1, -3), at(K::AddNth, LIST_MAX_ITEMS - 1, 3, 0), op(K::Last, 3),
      add(4, -3)}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Sequence. Without it a failure would print the raw bytes of the struct.
void PrintTo(const Sequence &s, std::ostream *os) { *os << s.name; }

// Holds no state; it ties the parameter type to the test and its instantiation below.
class ListSequence : public ::testing::TestWithParam<Sequence> {};

} // namespace

TEST_P(ListSequence, MatchesTheModelAfterEveryStep) {
    List *l = list_create(0);
    ASSERT_NE(l, nullptr);
    Model m;
    const auto &ops = GetParam().ops;
    for (size_t i = 0; i < ops.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        // List and model take the same step separately. Checking both against the table tells a
        // wrong list from a wrong table entry.
        intptr_t expected = m.apply(ops[i]);
        intptr_t got = run(l, ops[i]);
        EXPECT_EQ(got, ops[i].want);
        EXPECT_EQ(expected, ops[i].want) << "the table and the model disagree";
        // Stops at the first difference, because later steps would start from different states and
        // their failures would mean nothing.
        ASSERT_TRUE(same(l, m));
    }
    EXPECT_EQ(list_free(l, nullptr, 0), 0);
}

// Test names may not contain spaces or punctuation, so "a stack" becomes "a_stack". The names must
// still differ from each other after this replacement.
INSTANTIATE_TEST_SUITE_P(Table, ListSequence, ::testing::ValuesIn(sequences), [](const auto &info) {
    std::string n;
    // isalnum is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast.
    for (const char *p = info.param.name; *p != '\0'; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// One growth: a list of the given initial capacity is filled and takes one step, then capacity and
// count must match. An initial capacity of 0 stands for the default of 10.
struct Growth {
    const char *what;
    int initial;
    int fill; // items appended first
    Op step;  // then this step
    int capacity;
    int count;
};

TEST(ListGrowth, CapacityFollowsTheGrowthRules) {
    // An append to a full list of 100 adds 100 / 5 + 5 = 25 and gives 125. A store adds a fifth,
    // but at least 10 and at most 100: at index 200 this gives 200 + 40 = 240, at index 1000 the
    // 200 is cut to 100 and gives 1100. An insert into a full list of 10 therefore reaches 20,
    // where an append would reach 17. Near the bound the sum is cut to LIST_MAX_ITEMS.
    const Growth cases[] = {
        {"default capacity", 0, 10, add(0), 17, 11},
        {"append grows by a fifth plus five", 100, 100, add(0), 125, 101},
        {"store past capacity adds at least 10", 10, 3, at(K::AddNth, 50, 7, 0), 60, 51},
        {"store past capacity adds at most 100", 1000, 0, at(K::AddNth, 1000, 7, 0), 1100, 1001},
        {"store past capacity adds a fifth", 200, 0, at(K::AddNth, 200, 7, 0), 240, 201},
        {"insert into a full list grows as a store", 10, 10, at(K::Insert, 0, 7, 0), 20, 11},
        {"store below capacity does not grow", 10, 0, at(K::AddNth, 9, 7, 0), 10, 10},
        {"growth stops at the bound", LIST_MAX_ITEMS - 3, LIST_MAX_ITEMS - 3, add(0),
         LIST_MAX_ITEMS, LIST_MAX_ITEMS - 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        List *l = list_create(c.initial);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(list_capacity(l), c.initial == 0 ? 10 : c.initial);
        Model m;
        // The model gets the same fill as the list, so the step starts from equal contents and
        // cursors on both sides.
        m.apply(at(K::Fill, c.fill, 0));
        EXPECT_EQ(run(l, at(K::Fill, c.fill, 0)), 0);
        EXPECT_EQ(run(l, c.step), m.apply(c.step));
        // The expected capacity comes from the table, while the result and the contents are
        // checked against the model.
        EXPECT_EQ(list_capacity(l), c.capacity);
        EXPECT_EQ(list_size(l), c.count);
        EXPECT_TRUE(same(l, m));
        list_free(l, nullptr, 0);
    }
}

// Tests one value outside each end of the range and then the upper bound itself, which must be
// accepted.
TEST(ListCreate, RefusesCapacitiesOutsideTheBound) {
    EXPECT_EQ(list_create(-1), nullptr);
    EXPECT_EQ(list_create(LIST_MAX_ITEMS + 1), nullptr);
    List *l = new_list(LIST_MAX_ITEMS);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(list_capacity(l), LIST_MAX_ITEMS);
    // Capacity alone creates no items: the count is 0 and the cursor stands at -1, before the
    // first index.
    EXPECT_EQ(list_size(l), 0);
    EXPECT_EQ(list_currentItem(l), -1);
    list_free(l, nullptr, 0);
}
