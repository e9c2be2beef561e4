// The list container: searching, matching, sorted insertion, actions and
// sorting.
#include "list_internal.h"

namespace {

// Index of the first item that matches key, or -1.
int find(const List *l, intptr_t key, list_compare_fn cmp, intptr_t arg) {
    for (int i = 0; i < l->count; ++i)
        if (qx__list_match(cmp, l->items[i], key, arg)) return i;
    return -1;
}

// Orders two items for list_sort: the comparison, or signed numbers.
struct Before {
    list_compare_fn cmp;
    intptr_t arg;
    bool operator()(intptr_t a, intptr_t b) const {
        return cmp != nullptr ? cmp(a, b, arg) < 0 : a < b;
    }
};

// Moves the item at root down the max-heap a[0..n).
void sift_down(intptr_t *a, int root, int n, const Before &before) {
    for (;;) {
        int child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && before(a[child], a[child + 1])) ++child;
        if (!before(a[root], a[child])) return;
        intptr_t t = a[root];
        a[root] = a[child];
        a[child] = t;
        root = child;
    }
}

// Heap sort: in place, O(n log n) comparisons, and every access stays inside
// the array whatever the comparison answers. The comparison travels with
// the call, so sorts in several threads do not meet.
void heap_sort(intptr_t *a, int n, const Before &before) {
    for (int i = n / 2 - 1; i >= 0; --i)
        sift_down(a, i, n, before);
    for (int end = n - 1; end > 0; --end) {
        intptr_t t = a[0];
        a[0] = a[end];
        a[end] = t;
        sift_down(a, 0, end, before);
    }
}

} // namespace

extern "C" {

QX_API intptr_t list_deleteItem(List *l, intptr_t key, list_compare_fn cmp, intptr_t arg) {
    if (l == nullptr) return LIST_NULL;
    // Without a comparison the item to remove is the extra argument.
    int i = cmp != nullptr ? find(l, key, cmp, arg) : find(l, arg, nullptr, 0);
    return i < 0 ? LIST_NOT_FOUND : qx__list_remove(l, i);
}

QX_API intptr_t list_deleteMatching(List *l, intptr_t key, list_compare_fn cmp, intptr_t arg) {
    return list_deleteItem(l, key, cmp, arg);
}

QX_API int list_findItem(List *l, intptr_t key, list_compare_fn cmp, intptr_t arg) {
    if (l == nullptr) return LIST_NULL;
    int i = find(l, key, cmp, arg);
    if (i >= 0) l->current = static_cast<int16_t>(i);
    return i;
}

QX_API intptr_t list_getInstanceMatching(List *l, intptr_t key, list_compare_fn cmp) {
    if (l == nullptr) return LIST_NULL;
    int i = find(l, key, cmp, 0);
    if (i < 0) return LIST_BAD_INDEX;
    l->current = static_cast<int16_t>(i);
    return l->items[i];
}

QX_API int list_isUnique(const List *l, intptr_t item, list_compare_fn cmp, intptr_t arg) {
    if (l == nullptr) return 0;
    for (int i = 0; i < l->count; ++i)
        if (qx__list_match(cmp, item, l->items[i], arg)) return 0;
    return 1;
}

QX_API int list_addUnique(List *l, intptr_t item, list_compare_fn cmp) {
    if (l == nullptr) return LIST_NULL;
    if (!list_isUnique(l, item, cmp, 0)) return LIST_DUPLICATE;
    return list_addItem(l, item);
}

QX_API int list_addSorted(List *l, intptr_t item, list_compare_fn cmp, intptr_t arg) {
    if (l == nullptr) return LIST_NULL;
    for (int i = 0; i < l->count; ++i) {
        bool before = cmp != nullptr ? cmp(item, l->items[i], arg) == -1 : item < l->items[i];
        if (before) return list_insertNth(l, i, item);
    }
    return list_addItem(l, item);
}

QX_API int list_perform(List *l, list_action_fn action, intptr_t arg) {
    if (l == nullptr) return LIST_NULL;
    if (action == nullptr) return 0;
    for (int i = 0; i < l->count; ++i) {
        if (l->items[i] == 0) continue;
        int rc = action(l->items[i], arg);
        if (rc != 0) return rc;
    }
    return 0;
}

QX_API int list_sort(List *l, list_compare_fn cmp, intptr_t arg) {
    if (l == nullptr) return LIST_NULL;
    heap_sort(l->items, l->count, Before{cmp, arg});
    return 0;
}

} // extern "C"
