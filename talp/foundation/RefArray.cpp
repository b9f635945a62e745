/*
 * Keeps object pointers in malloc'd storage, where each entry owns one reference: adding retains,
 * and removing releases unless the caller opts out. Only slots below num hold entries; storage
 * beyond them may be uninitialised after growth. Removal by object looks up the first entry with
 * the same pointer, then removes by index. The resizing appends reserve room and then call the
 * plain ones, which write without checking max.
 */
#include "talp/foundation/RefArray.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/Ref.h"

#include <cstdlib>
#include <cstring>

namespace talp {

namespace {

constexpr ssize_t kDefaultRefCapacity = 7;

// Growth failure would leave callers writing past the storage; end the process as
// the dictionary's table does.
void resizeOrDie(RefArray* arr, ssize_t capacity)
{
    auto* grown = static_cast<Ref**>(realloc(arr->arr, static_cast<size_t>(capacity) * sizeof(Ref*)));
    if (grown == nullptr) {
        log("RefArray: out of memory growing to %zd elements", capacity);
        exit(-1);
    }
    arr->arr = grown;
    arr->max = capacity;
}

} // namespace

RefArray* refArrayNew(ssize_t capacity)
{
    // Capacity must not stay 0: refArrayEnsureExtraCapacity grows by doubling, and doubling 0
    // would loop forever.
    if (capacity == 0) capacity = kDefaultRefCapacity;
    auto* arr = static_cast<RefArray*>(malloc(sizeof(RefArray)));
    if (arr == nullptr) return nullptr;
    arr->num = 0;
    arr->arr = static_cast<Ref**>(calloc(static_cast<size_t>(capacity), sizeof(Ref*)));
    if (arr->arr == nullptr) {
        free(arr);
        return nullptr;
    }
    arr->max = capacity;
    return arr;
}

void refArrayFree(RefArray*& arr)
{
    // Null is accepted, and the caller's pointer is nulled at the end, so a second call through it
    // does nothing.
    if (arr == nullptr) return;
    refArrayRemoveAllObjects(arr);
    free(arr->arr);
    free(arr);
    arr = nullptr;
}

void refArrayDoubleCapacity(RefArray* arr)
{
    resizeOrDie(arr, arr->max * 2);
}

void refArrayEnsureExtraCapacity(RefArray* arr, ssize_t extra)
{
    ssize_t capacity = arr->max;
    // Doubles until the request fits: with max 7, num 7 and extra 8, 15 slots are needed, so
    // capacity goes 7, 14, 28 with a single realloc.
    while (capacity < arr->num + extra)
        capacity *= 2;
    if (capacity != arr->max) resizeOrDie(arr, capacity);
}

void refArrayShrink(RefArray* arr)
{
    // Nothing to do when full or already at the minimum. An empty array shrinks to one slot, not
    // zero, so later doubling still works.
    if (arr->num >= arr->max || (arr->max == 1 && arr->num == 0)) return;
    resizeOrDie(arr, arr->num > 1 ? arr->num : 1);
}

ssize_t refArrayGetIndexOfObject(RefArray* arr, Ref* object)
{
    for (ssize_t i = 0; i < arr->num; ++i) {
        if (arr->arr[i] == object) return i;
    }
    return -1;
}

bool refArrayContainsObject(RefArray* arr, Ref* object)
{
    return refArrayGetIndexOfObject(arr, object) != -1;
}

void refArrayAppendObject(RefArray* arr, Ref* object)
{
    object->retain();
    arr->arr[arr->num] = object;
    arr->num++;
}

void refArrayAppendObjectWithResize(RefArray* arr, Ref* object)
{
    refArrayEnsureExtraCapacity(arr, 1);
    refArrayAppendObject(arr, object);
}

void refArrayAppendArray(RefArray* arr, RefArray* plusArr)
{
    // Counted once, so appending an array to itself doubles it instead of running away.
    const ssize_t n = plusArr->num;
    for (ssize_t i = 0; i < n; ++i)
        refArrayAppendObject(arr, plusArr->arr[i]);
}

void refArrayAppendArrayWithResize(RefArray* arr, RefArray* plusArr)
{
    // Room for the whole batch is made before the first append. When both arrays are the same, the
    // loop then reads from the storage already moved.
    refArrayEnsureExtraCapacity(arr, plusArr->num);
    refArrayAppendArray(arr, plusArr);
}

void refArrayInsertObjectAtIndex(RefArray* arr, Ref* object, ssize_t index)
{
    refArrayEnsureExtraCapacity(arr, 1);
    const ssize_t remaining = arr->num - index;
    // Inserting at num moves nothing and acts as an append.
    if (remaining > 0) {
        memmove(&arr->arr[index + 1], &arr->arr[index], sizeof(Ref*) * static_cast<size_t>(remaining));
    }
    object->retain();
    arr->arr[index] = object;
    arr->num++;
}

void refArraySwapObjectsAtIndexes(RefArray* arr, ssize_t index1, ssize_t index2)
{
    // Both entries stay in the array, so no reference count changes.
    Ref* tmp = arr->arr[index1];
    arr->arr[index1] = arr->arr[index2];
    arr->arr[index2] = tmp;
}

void refArrayRemoveAllObjects(RefArray* arr)
{
    while (arr->num > 0) {
        // The count drops before the release, so a destructor that looks at this array no longer
        // finds the dying object in it.
        arr->num--;
        arr->arr[arr->num]->release();
    }
}

void refArrayRemoveObjectAtIndex(RefArray* arr, ssize_t index, bool releaseObj)
{
    // With releaseObj false the array's reference is not given back; it passes to the caller, who
    // must release it.
    if (releaseObj) arr->arr[index]->release();
    arr->num--;
    const ssize_t remaining = arr->num - index;
    if (remaining > 0) {
        memmove(&arr->arr[index], &arr->arr[index + 1], sizeof(Ref*) * static_cast<size_t>(remaining));
    }
}

void refArrayFastRemoveObjectAtIndex(RefArray* arr, ssize_t index)
{
    arr->arr[index]->release();
    const ssize_t last = --arr->num;
    // Order is not kept: removing index 1 from A, B, C, D leaves A, D, C. Removing the last entry
    // just copies the slot onto itself.
    arr->arr[index] = arr->arr[last];
}

void refArrayFastRemoveObject(RefArray* arr, Ref* object)
{
    const ssize_t index = refArrayGetIndexOfObject(arr, object);
    if (index != -1) refArrayFastRemoveObjectAtIndex(arr, index);
}

void refArrayRemoveObject(RefArray* arr, Ref* object, bool releaseObj)
{
    const ssize_t index = refArrayGetIndexOfObject(arr, object);
    if (index != -1) refArrayRemoveObjectAtIndex(arr, index, releaseObj);
}

void refArrayRemoveArray(RefArray* arr, RefArray* minusArr)
{
    if (arr == minusArr) {
        // Removing while walking the same storage would skip every other element.
        refArrayRemoveAllObjects(arr);
        return;
    }
    // Each entry of minusArr takes out at most one match, so A, A minus a single A leaves one A.
    for (ssize_t i = 0; i < minusArr->num; ++i)
        refArrayRemoveObject(arr, minusArr->arr[i]);
}

} // namespace talp
