// The list container: creation, release, growth, positional access and the
// cursor. Searching, sorted insertion and sorting are in list_search.cc.
#include <cstdlib>
#include <cstring>

#include "list_internal.h"
#include "qx_alloc.h"

namespace {

constexpr int default_capacity = 10;

// The cursor stands on an item (it may point past the end after removeAll).
bool on_item(const List *l) { return l->current >= 0 && l->current < l->count; }

// Calls release for every non-null item from the last to the first; the
// first negative result stops it.
int release_items(List *l, list_action_fn release, intptr_t arg) {
    if (release == nullptr) return 0;
    for (int i = l->count - 1; i >= 0; --i) {
        if (l->items[i] == 0) continue;
        int rc = release(l->items[i], arg);
        if (rc < 0) return rc;
    }
    return 0;
}

List *make_list(int capacity) {
    auto *l = static_cast<List *>(qx__malloc(sizeof(List)));
    if (l == nullptr) return nullptr;
    l->items = static_cast<intptr_t *>(qx__calloc(static_cast<size_t>(capacity), sizeof(intptr_t)));
    if (l->items == nullptr) {
        qx__free(l);
        return nullptr;
    }
    l->current = -1;
    l->count = 0;
    l->capacity = static_cast<int16_t>(capacity);
    return l;
}

void place(List *l, int index, intptr_t item) {
    l->items[index] = item;
    l->current = static_cast<int16_t>(index);
}

} // namespace

bool qx__list_grow(List *l, int new_capacity) {
    if (new_capacity > LIST_MAX_ITEMS) new_capacity = LIST_MAX_ITEMS;
    if (new_capacity <= l->capacity) return false;
    void *slots = qx__realloc(l->items, static_cast<size_t>(new_capacity) * sizeof(intptr_t));
    if (slots == nullptr) return false;
    l->items = static_cast<intptr_t *>(slots);
    std::memset(l->items + l->capacity, 0,
                static_cast<size_t>(new_capacity - l->capacity) * sizeof(intptr_t));
    l->capacity = static_cast<int16_t>(new_capacity);
    return true;
}

intptr_t qx__list_remove(List *l, int index) {
    intptr_t item = l->items[index];
    std::memmove(l->items + index, l->items + index + 1,
                 static_cast<size_t>(l->count - index - 1) * sizeof(intptr_t));
    l->count = static_cast<int16_t>(l->count - 1);
    l->items[l->count] = 0;
    l->current = static_cast<int16_t>(index - 1);
    return item;
}

extern "C" {

QX_API List *list_create(int capacity) {
    if (capacity < 0 || capacity > LIST_MAX_ITEMS) return nullptr;
    return make_list(capacity == 0 ? default_capacity : capacity);
}

QX_API List *new_list(int capacity) { return list_create(capacity); }

QX_API int list_free(List *l, list_action_fn release, intptr_t arg) {
    if (l == nullptr) return LIST_NULL;
    int rc = release_items(l, release, arg);
    if (rc < 0) return rc;
    qx__free(l->items);
    qx__free(l);
    return 0;
}

QX_API int list_removeAll(List *l, list_action_fn release, intptr_t arg) {
    if (l == nullptr) return LIST_NULL;
    int rc = release_items(l, release, arg);
    if (rc < 0) return rc;
    std::memset(l->items, 0, static_cast<size_t>(l->count) * sizeof(intptr_t));
    l->count = 0;
    return 0;
}

QX_API int freeListData(intptr_t item, intptr_t) {
    if (item != 0) std::free(reinterpret_cast<void *>(item));
    return 0;
}

QX_API int list_size(const List *l) { return l == nullptr ? LIST_NULL : l->count; }
QX_API int list_capacity(const List *l) { return l == nullptr ? LIST_NULL : l->capacity; }
QX_API int list_currentItem(const List *l) { return l == nullptr ? LIST_NULL : l->current; }

QX_API int list_addItem(List *l, intptr_t item) {
    if (l == nullptr) return LIST_NULL;
    if (l->count >= LIST_MAX_ITEMS) return LIST_NO_MEMORY;
    if (l->count + 1 > l->capacity && !qx__list_grow(l, l->capacity + l->capacity / 5 + 5))
        return LIST_NO_MEMORY;
    place(l, l->count, item);
    l->count = static_cast<int16_t>(l->count + 1);
    return 0;
}

QX_API int list_push(List *l, intptr_t item) { return list_addItem(l, item); }

QX_API int list_addNth(List *l, int index, intptr_t item) {
    if (l == nullptr) return LIST_NULL;
    if (index < 0) return LIST_BAD_INDEX;
    if (index >= LIST_MAX_ITEMS) return LIST_NO_MEMORY;
    if (index >= l->capacity && !qx__list_grow(l, index + qx__list_index_step(l->capacity)))
        return LIST_NO_MEMORY;
    place(l, index, item);
    if (index >= l->count) l->count = static_cast<int16_t>(index + 1);
    return 0;
}

QX_API int list_setAt(List *l, int index, intptr_t item) { return list_addNth(l, index, item); }

QX_API int list_insertNth(List *l, int index, intptr_t item) {
    if (l == nullptr) return LIST_NULL;
    if (index < 0) return LIST_BAD_INDEX;
    if (index >= l->count) return list_addNth(l, index, item);
    if (l->count == l->capacity &&
        !qx__list_grow(l, l->capacity + qx__list_index_step(l->capacity)))
        return LIST_NO_MEMORY;
    std::memmove(l->items + index + 1, l->items + index,
                 static_cast<size_t>(l->count - index) * sizeof(intptr_t));
    place(l, index, item);
    l->count = static_cast<int16_t>(l->count + 1);
    return 0;
}

QX_API int list_insertAt(List *l, int index, intptr_t item) {
    return list_insertNth(l, index, item);
}

QX_API intptr_t list_deleteNth(List *l, int index) {
    if (l == nullptr) return LIST_NULL;
    if (index < 0 || index >= l->count) return LIST_BAD_INDEX;
    return qx__list_remove(l, index);
}

QX_API intptr_t list_deleteAt(List *l, int index) { return list_deleteNth(l, index); }

QX_API intptr_t list_get(const List *l) {
    if (l == nullptr) return LIST_NULL;
    return on_item(l) ? l->items[l->current] : 0;
}

QX_API intptr_t list_getNth(List *l, int index) {
    if (l == nullptr) return LIST_NULL;
    if (index < 0 || index >= l->count) return LIST_BAD_INDEX;
    l->current = static_cast<int16_t>(index);
    return l->items[index];
}

QX_API intptr_t list_getAt(List *l, int index) { return list_getNth(l, index); }

QX_API intptr_t list_getFirst(List *l) {
    if (l == nullptr) return LIST_NULL;
    return l->count == 0 ? 0 : list_getNth(l, 0);
}

QX_API intptr_t list_first(List *l) { return list_getFirst(l); }

QX_API intptr_t list_getLast(List *l) {
    if (l == nullptr) return LIST_NULL;
    return l->count == 0 ? 0 : list_getNth(l, l->count - 1);
}

QX_API intptr_t list_last(List *l) { return list_getLast(l); }

QX_API intptr_t list_getNext(List *l) {
    if (l == nullptr) return LIST_NULL;
    if (l->current >= l->count - 1) return LIST_NOT_FOUND;
    return list_getNth(l, l->current + 1);
}

QX_API intptr_t list_next(List *l) { return list_getNext(l); }

QX_API intptr_t list_getPrev(List *l) {
    if (l == nullptr) return LIST_NULL;
    // A cursor left past the end by list_removeAll steps back from the end.
    int from = l->current > l->count ? l->count : l->current;
    if (from <= 0) return LIST_NOT_FOUND;
    return list_getNth(l, from - 1);
}

QX_API intptr_t list_prev(List *l) { return list_getPrev(l); }

QX_API int list_set(List *l, intptr_t item) {
    if (l == nullptr) return LIST_NULL;
    if (!on_item(l)) return LIST_NOT_FOUND;
    l->items[l->current] = item;
    return 0;
}

QX_API int list_setNth(List *l, int index, intptr_t item) {
    if (l == nullptr) return LIST_NULL;
    if (index < 0 || index >= l->count) return LIST_BAD_INDEX;
    place(l, index, item);
    return 0;
}

QX_API int list_setFirst(List *l, intptr_t item) {
    if (l == nullptr) return LIST_NULL;
    if (l->count == 0) l->count = 1; // capacity is never 0
    place(l, 0, item);
    return 0;
}

QX_API int list_setLast(List *l, intptr_t item) {
    if (l == nullptr) return LIST_NULL;
    if (l->count == 0) l->count = 1;
    place(l, l->count - 1, item);
    return 0;
}

QX_API int list_setNext(List *l, intptr_t item) {
    if (l == nullptr) return LIST_NULL;
    if (l->current >= l->count - 1) return LIST_NOT_FOUND;
    place(l, l->current + 1, item);
    return 0;
}

QX_API int list_setPrev(List *l, intptr_t item) {
    if (l == nullptr) return LIST_NULL;
    int from = l->current > l->count ? l->count : l->current;
    if (from <= 0) return LIST_NOT_FOUND;
    place(l, from - 1, item);
    return 0;
}

QX_API int list_setIndex(List *l, int index) {
    if (l == nullptr) return LIST_NULL;
    if (index < 0 || index >= l->count) return LIST_BAD_INDEX;
    l->current = static_cast<int16_t>(index);
    return 0;
}

QX_API intptr_t list_pop(List *l) {
    if (l == nullptr) return LIST_NULL;
    if (l->count == 0) return LIST_NOT_FOUND;
    l->count = static_cast<int16_t>(l->count - 1);
    intptr_t item = l->items[l->count];
    l->items[l->count] = 0;
    l->current = static_cast<int16_t>(l->count - 1);
    return item;
}

QX_API int list_exchange(List *l, int i, int j) {
    if (l == nullptr || i < 0 || i >= l->count || j < 0 || j >= l->count) return 0;
    intptr_t t = l->items[i];
    l->items[i] = l->items[j];
    l->items[j] = t;
    return 1;
}

QX_API List *list_copy(const List *l, list_copy_fn copy, intptr_t arg) {
    if (l == nullptr) return nullptr;
    List *c = make_list(l->capacity);
    if (c == nullptr) return nullptr;
    for (int i = 0; i < l->count; ++i)
        c->items[i] = copy != nullptr ? copy(l->items[i], arg) : l->items[i];
    c->count = l->count;
    c->current = l->current;
    return c;
}

QX_API List *list_copyShallow(const List *l) { return list_copy(l, nullptr, 0); }

} // extern "C"
