// A plain model of the list container for the list tests: a std::vector and
// a cursor, with each operation written the obvious way, and a check that a
// real list holds what the model holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qx/qxlist.h"

namespace listmodel {

// Both Model::apply and run switch over these values, so a new kind needs a case in each;
// otherwise the model falls through to 0 and the real list to -100.
enum class Kind {
    Add,
    AddNth,
    Insert,
    Delete,
    DeleteItem,
    Get,
    GetNth,
    First,
    Last,
    Next,
    Prev,
    Set,
    SetNth,
    SetFirst,
    SetLast,
    SetNext,
    SetPrev,
    SetIndex,
    Find,
    Pop,
    AddSorted,
    AddUnique,
    Exchange,
    RemoveAll,
    Fill
};

// One step: the operation, its index (or second index), its item, and the
// result the real list must give.
struct Op {
    Kind kind;
    int index;
    // For Exchange this holds the second position, which both switches narrow to int.
    intptr_t item;
    intptr_t want;
};

inline Op add(intptr_t item, intptr_t want = 0) { return {Kind::Add, 0, item, want}; }
inline Op op(Kind k, intptr_t want) { return {k, 0, 0, want}; }
inline Op at(Kind k, int index, intptr_t want) { return {k, index, 0, want}; }
// The overloads differ in what the third argument means: at(Kind::GetNth, 2, 7) expects the result
// 7, while at(Kind::SetNth, 2, 7, 0) stores 7 and expects 0.
inline Op at(Kind k, int index, intptr_t item, intptr_t want) { return {k, index, item, want}; }
inline Op with(Kind k, intptr_t item, intptr_t want) { return {k, 0, item, want}; }

struct Model {
    std::vector<intptr_t> v;
    // -1 means before the first item, so Next then visits slot 0. The cursor can also lie past the
    // end, because RemoveAll leaves it alone, so it has to be checked with in() before it is used
    // as an index.
    int cur = -1;

    int size() const { return static_cast<int>(v.size()); }
    bool full() const { return size() >= LIST_MAX_ITEMS; }
    bool in(int i) const { return i >= 0 && i < size(); }

    // Writing past the end fills the gap with zeros: with 2 items, storing at 5 zeroes slots 2 to
    // 4 and makes the size 6. A refused index changes neither the items nor the cursor.
    intptr_t store(int i, intptr_t item) {
        if (i < 0) return LIST_BAD_INDEX;
        if (i >= LIST_MAX_ITEMS) return LIST_NO_MEMORY;
        if (i >= size()) v.resize(static_cast<size_t>(i) + 1, 0);
        v[static_cast<size_t>(i)] = item;
        cur = i;
        return 0;
    }
    intptr_t insert(int i, intptr_t item) {
        if (i < 0) return LIST_BAD_INDEX;
        // At or past the end there is nothing to shift, so this becomes a store, gap filling
        // included. A full list is still refused there, as such an index is then at least
        // LIST_MAX_ITEMS.
        if (i >= size()) return store(i, item);
        if (full()) return LIST_NO_MEMORY;
        v.insert(v.begin() + i, item);
        cur = i;
        return 0;
    }
    // The index must be valid; callers check it first. The cursor steps back to i - 1, so Next
    // visits the item that slid into slot i. Erasing slot 0 leaves -1.
    intptr_t erase(int i) {
        intptr_t item = v[static_cast<size_t>(i)];
        v.erase(v.begin() + i);
        cur = i - 1;
        return item;
    }
    intptr_t visit(int i) {
        cur = i;
        return v[static_cast<size_t>(i)];
    }
    // Limits a cursor left past the end. With the cursor at 4 when RemoveAll empties the list,
    // this gives 0 and Prev reports not found, instead of reading slot 3 of an empty vector.
    int prev_from() const { return std::min(cur, size()); }

    intptr_t apply(const Op &o) {
        switch (o.kind) {
        case Kind::Add: return full() ? LIST_NO_MEMORY : store(size(), o.item);
        case Kind::AddNth: return store(o.index, o.item);
        case Kind::Insert: return insert(o.index, o.item);
        case Kind::Delete: return in(o.index) ? erase(o.index) : LIST_BAD_INDEX;
        case Kind::DeleteItem: {
            auto it = std::find(v.begin(), v.end(), o.item);
            return it == v.end() ? LIST_NOT_FOUND : erase(static_cast<int>(it - v.begin()));
        }
        // No current item gives 0, the same result as a stored item of 0.
        case Kind::Get: return in(cur) ? v[static_cast<size_t>(cur)] : 0;
        case Kind::GetNth: return in(o.index) ? visit(o.index) : LIST_BAD_INDEX;
        case Kind::First: return v.empty() ? 0 : visit(0);
        case Kind::Last: return v.empty() ? 0 : visit(size() - 1);
        // On an empty list with the cursor at -1 the test is -1 >= -1, so the result is not found.
        // Failure leaves the cursor where it was.
        case Kind::Next: return cur >= size() - 1 ? LIST_NOT_FOUND : visit(cur + 1);
        case Kind::Prev: return prev_from() <= 0 ? LIST_NOT_FOUND : visit(prev_from() - 1);
        case Kind::Set:
            if (!in(cur)) return LIST_NOT_FOUND;
            v[static_cast<size_t>(cur)] = o.item;
            return 0;
        // The range check comes first, so store cannot grow the list here, unlike AddNth. The
        // comma expression stores the item and then yields 0.
        case Kind::SetNth: return in(o.index) ? (store(o.index, o.item), 0) : LIST_BAD_INDEX;
        case Kind::SetFirst: return store(0, o.item);
        // On an empty list this stores at slot 0 and so adds the first item.
        case Kind::SetLast: return store(v.empty() ? 0 : size() - 1, o.item);
        case Kind::SetNext: return cur >= size() - 1 ? LIST_NOT_FOUND : store(cur + 1, o.item);
        case Kind::SetPrev:
            return prev_from() <= 0 ? LIST_NOT_FOUND : store(prev_from() - 1, o.item);
        case Kind::SetIndex:
            if (!in(o.index)) return LIST_BAD_INDEX;
            cur = o.index;
            return 0;
        case Kind::Find: {
            auto it = std::find(v.begin(), v.end(), o.item);
            if (it == v.end()) return LIST_NOT_FOUND;
            cur = static_cast<int>(it - v.begin());
            return cur;
        }
        case Kind::Pop: {
            if (v.empty()) return LIST_NOT_FOUND;
            intptr_t item = v.back();
            v.pop_back();
            // The cursor moves to the new last item, or to -1 when the list has become empty.
            cur = size() - 1;
            return item;
        }
        case Kind::AddSorted: {
            // Needs items already in ascending order. An equal item goes after its peers: adding
            // 20 to 10, 20, 20, 30 inserts at index 3.
            auto it = std::upper_bound(v.begin(), v.end(), o.item);
            return insert(it == v.end() ? size() : static_cast<int>(it - v.begin()), o.item);
        }
        case Kind::AddUnique:
            // Checked before fullness, so a full list still reports a duplicate as such.
            if (std::find(v.begin(), v.end(), o.item) != v.end()) return LIST_DUPLICATE;
            return full() ? LIST_NO_MEMORY : store(size(), o.item);
        case Kind::Exchange:
            // Here 0 means refused and 1 means swapped, the reverse of the store operations, where
            // 0 is success. The cursor does not move.
            if (!in(o.index) || !in(static_cast<int>(o.item))) return 0;
            std::swap(v[static_cast<size_t>(o.index)], v[static_cast<size_t>(o.item)]);
            return 1;
        case Kind::RemoveAll: v.clear(); return 0;
        case Kind::Fill:
            // Each added item is 1000 plus its slot, so slot 3 gets 1003. The target must not
            // exceed LIST_MAX_ITEMS: a refused store leaves the size unchanged and the loop would
            // not end.
            while (size() < o.index)
                store(size(), 1000 + size());
            return 0;
        }
        return 0;
    }
};

// Runs o on the real list.
inline intptr_t run(List *l, const Op &o) {
    switch (o.kind) {
    case Kind::Add: return list_addItem(l, o.item);
    case Kind::AddNth: return list_addNth(l, o.index, o.item);
    case Kind::Insert: return list_insertNth(l, o.index, o.item);
    case Kind::Delete: return list_deleteNth(l, o.index);
    case Kind::DeleteItem: return list_deleteItem(l, -999, nullptr, o.item);
    case Kind::Get: return list_get(l);
    case Kind::GetNth: return list_getNth(l, o.index);
    case Kind::First: return list_getFirst(l);
    case Kind::Last: return list_getLast(l);
    case Kind::Next: return list_getNext(l);
    case Kind::Prev: return list_getPrev(l);
    case Kind::Set: return list_set(l, o.item);
    case Kind::SetNth: return list_setNth(l, o.index, o.item);
    case Kind::SetFirst: return list_setFirst(l, o.item);
    case Kind::SetLast: return list_setLast(l, o.item);
    case Kind::SetNext: return list_setNext(l, o.item);
    case Kind::SetPrev: return list_setPrev(l, o.item);
    case Kind::SetIndex: return list_setIndex(l, o.index);
    case Kind::Find: return list_findItem(l, o.item, nullptr, 0);
    case Kind::Pop: return list_pop(l);
    case Kind::AddSorted: return list_addSorted(l, o.item, nullptr, 0);
    case Kind::AddUnique: return list_addUnique(l, o.item, nullptr);
    case Kind::Exchange: return list_exchange(l, o.index, static_cast<int>(o.item));
    case Kind::RemoveAll: return list_removeAll(l, nullptr, 0);
    case Kind::Fill:
        // Adds the same values as the model's Fill, so the two stay comparable. A failed add ends
        // the loop with -100 in place of the usual 0.
        while (l->count < o.index)
            if (list_addItem(l, 1000 + l->count) != 0) return -100;
        return 0;
    }
    return -100;
}

// The real list holds the model's items and cursor, and 0 in its spare slots.
inline ::testing::AssertionResult same(const List *l, const Model &m) {
    // Counts are compared first because the slot loop below indexes the model's vector by the real
    // list's count.
    if (l->count != m.size())
        return ::testing::AssertionFailure() << "count " << l->count << ", model " << m.size();
    if (l->current != m.cur)
        return ::testing::AssertionFailure() << "cursor " << l->current << ", model " << m.cur;
    if (l->capacity < l->count) return ::testing::AssertionFailure() << "capacity below count";
    for (int i = 0; i < l->count; ++i)
        if (l->items[i] != m.v[static_cast<size_t>(i)])
            return ::testing::AssertionFailure() << "slot " << i << " holds " << l->items[i]
                                                 << ", model " << m.v[static_cast<size_t>(i)];
    // An item left behind in a vacated slot shows up here, even though count hides it from the
    // comparison above.
    for (int i = l->count; i < l->capacity; ++i)
        if (l->items[i] != 0)
            return ::testing::AssertionFailure() << "spare slot " << i << " not 0";
    return ::testing::AssertionSuccess();
}

} // namespace listmodel
