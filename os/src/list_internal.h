// Internal steps of the list container shared by its source files.
#pragma once

#include "qx/qxlist.h"

// Grows the slots of list to new_capacity (clamped to LIST_MAX_ITEMS), the new
// slots set to 0; false, with the list unchanged, when memory is short or
// the list cannot grow any more.
bool qx__list_grow(List *list, int new_capacity);

// Growth step for storing at an index: capacity / 5, at least 10, at most 100.
inline int qx__list_index_step(int capacity) {
    int g = capacity / 5;
    return g < 10 ? 10 : (g > 100 ? 100 : g);
}

// Removes the item at index (0 to count - 1) and returns it.
intptr_t qx__list_remove(List *list, int index);

// Whether a and b match: cmp(a, b, arg) == 0, or equal without a comparison.
inline bool qx__list_match(list_compare_fn cmp, intptr_t a, intptr_t b, intptr_t arg) {
    return cmp != nullptr ? cmp(a, b, arg) == 0 : a == b;
}
