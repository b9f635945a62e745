/*
 * Keeps pointers contiguous in a malloc'd buffer: inserting opens a gap by shifting the tail up,
 * removing closes one by shifting the tail down. The buffer doubles on demand and keeps its size
 * until it is freed.
 */
#include "talp/foundation/PointerArray.h"

#include "talp/foundation/Log.h"

#include <cstdlib>
#include <cstring>

namespace talp {

namespace {
constexpr ssize_t kDefaultCapacity = 7;
}

PointerArray* pointerArrayNew(ssize_t capacity)
{
    // A capacity of zero would stay zero when doubled.
    if (capacity == 0) capacity = kDefaultCapacity;
    auto* arr = static_cast<PointerArray*>(malloc(sizeof(PointerArray)));
    if (arr == nullptr) return nullptr;
    arr->num = 0;
    arr->arr = static_cast<void**>(malloc(static_cast<size_t>(capacity) * sizeof(void*)));
    if (arr->arr == nullptr) {
        free(arr);
        return nullptr;
    }
    arr->max = capacity;
    return arr;
}

void pointerArrayFree(PointerArray*& arr)
{
    if (arr == nullptr) return;
    arr->num = 0;
    free(arr->arr);
    free(arr);
    arr = nullptr;
}

void pointerArrayInsertValueAtIndex(PointerArray* arr, void* value, ssize_t index)
{
    // Grows one slot early, so num stays below max: with max 7, the insert that finds num at 6
    // first doubles the buffer to 14.
    if (arr->num + 1 == arr->max) {
        auto* grown = static_cast<void**>(realloc(arr->arr, static_cast<size_t>(arr->max) * 2 * sizeof(void*)));
        if (grown == nullptr) {
            log("PointerArray: out of memory growing to %zd elements", arr->max * 2);
            exit(-1);
        }
        arr->arr = grown;
        arr->max *= 2;
    }
    const ssize_t remaining = arr->num - index;
    if (remaining > 0) {
        memmove(&arr->arr[index + 1], &arr->arr[index], sizeof(void*) * static_cast<size_t>(remaining));
    }
    arr->num++;
    arr->arr[index] = value;
}

void pointerArrayRemoveValueAtIndex(PointerArray* arr, ssize_t index)
{
    arr->num--;
    // num is already lowered here: removing index 1 of 5 leaves 3 to move, slots 2 to 4 into 1 to
    // 3.
    const ssize_t remaining = arr->num - index;
    if (remaining > 0) {
        memmove(&arr->arr[index], &arr->arr[index + 1], sizeof(void*) * static_cast<size_t>(remaining));
    }
}

} // namespace talp
