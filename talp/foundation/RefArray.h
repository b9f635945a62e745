// Growable raw array of retained object pointers, the storage of __Array.
// Indexes are not checked: callers keep them within 0 … num - 1 (insertion 0 … num).
#pragma once

#include <sys/types.h>

namespace talp {

class Ref;

struct RefArray
{
    ssize_t num; // count
    ssize_t max; // capacity
    Ref** arr;
};

// Capacity 0 means 7. Null when memory runs out.
RefArray* refArrayNew(ssize_t capacity);
// Releases every object, then frees the storage and the record.
void refArrayFree(RefArray*& arr);

void refArrayDoubleCapacity(RefArray* arr);
void refArrayEnsureExtraCapacity(RefArray* arr, ssize_t extra);
void refArrayShrink(RefArray* arr);

ssize_t refArrayGetIndexOfObject(RefArray* arr, Ref* object);
bool refArrayContainsObject(RefArray* arr, Ref* object);

// The caller makes room first; the *WithResize forms grow as needed.
void refArrayAppendObject(RefArray* arr, Ref* object);
void refArrayAppendObjectWithResize(RefArray* arr, Ref* object);
void refArrayAppendArray(RefArray* arr, RefArray* plusArr);
void refArrayAppendArrayWithResize(RefArray* arr, RefArray* plusArr);
void refArrayInsertObjectAtIndex(RefArray* arr, Ref* object, ssize_t index);
void refArraySwapObjectsAtIndexes(RefArray* arr, ssize_t index1, ssize_t index2);

void refArrayRemoveAllObjects(RefArray* arr);
void refArrayRemoveObjectAtIndex(RefArray* arr, ssize_t index, bool releaseObj = true);
// The last element takes the place of the removed one.
void refArrayFastRemoveObjectAtIndex(RefArray* arr, ssize_t index);
void refArrayFastRemoveObject(RefArray* arr, Ref* object);
void refArrayRemoveObject(RefArray* arr, Ref* object, bool releaseObj = true);
void refArrayRemoveArray(RefArray* arr, RefArray* minusArr);

} // namespace talp
