/* qxlist.h - the list container of qxsupport: a growable array of one-word
 * items with a cursor on the current item.
 *
 * Rules of the whole interface:
 * - Items are machine words (intptr_t): integers or pointers, never looked
 *   into by the list. Functions that return an item return their codes in
 *   the same word, so an item equal to a code cannot be told from it.
 * - Codes: 0 success (also what the getters give on an empty list),
 *   LIST_NOT_FOUND (-1) no such item, end or start reached, LIST_NULL (-2)
 *   the list is null, LIST_NO_MEMORY (-3) memory exhausted or the list would
 *   pass LIST_MAX_ITEMS, LIST_DUPLICATE (-4) already in the list,
 *   LIST_BAD_INDEX (-5) index out of range. A failed call leaves the list as
 *   it was.
 * - Comparisons return 0 for equal and -1 when their first item comes before
 *   the second; without a comparison (null) items compare as signed numbers.
 *   Every callback gets the caller's extra argument last.
 * - A list has no lock. list_sort keeps no process-wide state: two threads
 *   may sort two different lists at the same time.
 * - The cursor starts before the first item (-1) and follows the last item
 *   added, inserted, found or visited; a deletion leaves it just before the
 *   deleted position.
 * - Lists and their slots come from the C library allocator; release a list
 *   with list_free.
 */
#ifndef QX_QXLIST_H
#define QX_QXLIST_H

#include <stdint.h>

#include "qx/qxdefs.h"

QX_BEGIN_DECLS

#define LIST_NOT_FOUND (-1)
#define LIST_NULL (-2)
#define LIST_NO_MEMORY (-3)
#define LIST_DUPLICATE (-4)
#define LIST_BAD_INDEX (-5)

/* Counts and indexes are 16-bit: a list holds at most this many items. */
#define LIST_MAX_ITEMS 32767

/* Items sit in slots 0 to count - 1; slots count to capacity - 1 hold 0. */
typedef struct List {
    int16_t current;  /* index of the current item, -1 before the first */
    int16_t count;    /* number of items */
    int16_t capacity; /* number of slots */
    intptr_t *items;  /* capacity slots */
} List;

/* Release or action function: (item, argument) -> int. */
typedef int (*list_action_fn)(intptr_t item, intptr_t arg);
/* Copy function: (item, argument) -> the new item. */
typedef intptr_t (*list_copy_fn)(intptr_t item, intptr_t arg);
/* Comparison: (a, b, argument) -> 0 equal, -1 a before b, else positive. */
typedef int (*list_compare_fn)(intptr_t a, intptr_t b, intptr_t arg);

/* New empty list with room for capacity items (0 means 10); null when memory
 * is short or capacity is negative or above LIST_MAX_ITEMS. */
QX_API List *list_create(int capacity);
/* Same as list_create. */
QX_API List *new_list(int capacity);
/* Calls release (when not null) for every non-null item from the last to the
 * first, then frees the list: 0, -2, or the first negative result of release
 * (the list is then kept whole). */
QX_API int list_free(List *list, list_action_fn release, intptr_t arg);
/* Empties the list as list_free does but keeps it (the cursor stays): 0, -2,
 * or the first negative result of release (nothing removed). */
QX_API int list_removeAll(List *list, list_action_fn release, intptr_t arg);
/* The standard release function: frees item with free() when it is not null;
 * always 0. */
QX_API int freeListData(intptr_t item, intptr_t arg);

/* Number of items, slots, and the cursor's index; -2 for a null list. */
QX_API int list_size(const List *list);
QX_API int list_capacity(const List *list);
QX_API int list_currentItem(const List *list);

/* Appends item and puts the cursor on it: 0, -2, -3. */
QX_API int list_addItem(List *list, intptr_t item);
QX_API int list_push(List *list, intptr_t item);
/* Stores item at index, growing the list (new slots 0) and the count when the
 * index is past the end; the cursor goes to it: 0, -2, -3, -5 (negative). */
QX_API int list_addNth(List *list, int index, intptr_t item);
QX_API int list_setAt(List *list, int index, intptr_t item);
/* Appends item unless one compares equal (comparison gets argument 0):
 * 0, -2, -3, -4. */
QX_API int list_addUnique(List *list, intptr_t item, list_compare_fn cmp);
/* Inserts item before the first item for which cmp(item, that, arg) is
 * exactly -1 (without cmp: the first greater one), else appends: 0, -2, -3. */
QX_API int list_addSorted(List *list, intptr_t item, list_compare_fn cmp, intptr_t arg);
/* Inserts item at index, moving the rest up; past the end as list_addNth:
 * 0, -2, -3, -5. */
QX_API int list_insertNth(List *list, int index, intptr_t item);
QX_API int list_insertAt(List *list, int index, intptr_t item);

/* Removes and returns the item at index; the cursor goes to index - 1:
 * the item, -2, -5. */
QX_API intptr_t list_deleteNth(List *list, int index);
QX_API intptr_t list_deleteAt(List *list, int index);
/* Removes and returns the first item for which cmp(item, key, arg) is 0;
 * without cmp, the first item equal to arg (key is then unused): the item,
 * -1, -2. */
QX_API intptr_t list_deleteItem(List *list, intptr_t key, list_compare_fn cmp, intptr_t arg);
QX_API intptr_t list_deleteMatching(List *list, intptr_t key, list_compare_fn cmp, intptr_t arg);

/* The item under the cursor; 0 when the list is empty or the cursor is not on
 * an item; -2. */
QX_API intptr_t list_get(const List *list);
/* The item at index; the cursor goes to it: the item, -2, -5. */
QX_API intptr_t list_getNth(List *list, int index);
QX_API intptr_t list_getAt(List *list, int index);
/* The first or last item, the cursor on it; 0 when empty (cursor kept), -2. */
QX_API intptr_t list_getFirst(List *list);
QX_API intptr_t list_first(List *list);
QX_API intptr_t list_getLast(List *list);
QX_API intptr_t list_last(List *list);
/* Moves the cursor forward or back and returns the item there; -1 at the end
 * or start (cursor kept), -2. */
QX_API intptr_t list_getNext(List *list);
QX_API intptr_t list_next(List *list);
QX_API intptr_t list_getPrev(List *list);
QX_API intptr_t list_prev(List *list);

/* Replaces the item under the cursor: 0, -1 (no current item), -2. */
QX_API int list_set(List *list, intptr_t item);
/* Replaces the item at index and puts the cursor there: 0, -2, -5. */
QX_API int list_setNth(List *list, int index, intptr_t item);
/* Replaces the first or last item (on an empty list the item becomes the only
 * one); the cursor goes there: 0, -2. */
QX_API int list_setFirst(List *list, intptr_t item);
QX_API int list_setLast(List *list, intptr_t item);
/* Moves the cursor as list_getNext / list_getPrev and stores item there:
 * 0, -1, -2. */
QX_API int list_setNext(List *list, intptr_t item);
QX_API int list_setPrev(List *list, intptr_t item);
/* Moves the cursor to index (0 to count - 1): 0, -2, -5. */
QX_API int list_setIndex(List *list, int index);

/* Index of the first item for which cmp(item, key, arg) is 0 (without cmp:
 * equal to key); the cursor goes to it: the index, -1, -2. */
QX_API int list_findItem(List *list, intptr_t key, list_compare_fn cmp, intptr_t arg);
/* The first item for which cmp(item, key, 0) is 0 (without cmp: equal to
 * key); the cursor goes to it: the item, -5 when there is none, -2. */
QX_API intptr_t list_getInstanceMatching(List *list, intptr_t key, list_compare_fn cmp);
/* 1 when no item matches: cmp(item, that, arg) is 0 (without cmp: equal);
 * 0 otherwise or for a null list. */
QX_API int list_isUnique(const List *list, intptr_t item, list_compare_fn cmp, intptr_t arg);
/* Calls action(item, arg) for each item from the first (a null item counts as
 * 0; a null action does nothing): 0, the first non-zero result, -2. */
QX_API int list_perform(List *list, list_action_fn action, intptr_t arg);

/* Removes and returns the last item; the cursor goes to the new last one:
 * the item, -1 when empty, -2. */
QX_API intptr_t list_pop(List *list);
/* Sorts in place, cmp(a, b, arg) < 0 putting a first (without cmp: as signed
 * numbers); keeps no process-wide state and allocates nothing: 0, -2. */
QX_API int list_sort(List *list, list_compare_fn cmp, intptr_t arg);
/* Swaps the items at i and j: 1, or 0 for a null list or an index out of
 * range. */
QX_API int list_exchange(List *list, int i, int j);
/* New list with the same capacity, count and cursor; each item replaced by
 * copy(item, arg) when copy is given. Null when memory is short or list is
 * null. Free it with list_free. */
QX_API List *list_copy(const List *list, list_copy_fn copy, intptr_t arg);
/* list_copy(list, null, 0). */
QX_API List *list_copyShallow(const List *list);

QX_END_DECLS

#endif
