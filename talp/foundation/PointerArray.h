// Growable raw array of plain pointers that are not retained (the owners keep them alive).
// Indexes are not checked: callers keep them within 0 … num - 1 (insertion 0 … num).
#pragma once

#include <sys/types.h>

namespace talp {

struct PointerArray
{
    ssize_t num; // count
    ssize_t max; // capacity
    void** arr;
};

// Capacity 0 means 7. Null when memory runs out.
PointerArray* pointerArrayNew(ssize_t capacity);
void pointerArrayFree(PointerArray*& arr);

void pointerArrayInsertValueAtIndex(PointerArray* arr, void* value, ssize_t index);
void pointerArrayRemoveValueAtIndex(PointerArray* arr, ssize_t index);

} // namespace talp
