/*
 * Wraps the refArray functions in a reference-counted object that owns the block behind data. That
 * pointer is null until one of the init methods has allocated it, and the element methods read it
 * untested, so an init has to succeed before anything else is called. The static creators do this
 * and hand back an autoreleased array, or null when allocation or init fails. Null objects are
 * logged and refused before they reach the block, while indexes go through as given.
 */
#include "talp/foundation/__Array.h"

#include "talp/foundation/Log.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace talp {

__Array::__Array() : data(nullptr) {}

__Array::~__Array()
{
    refArrayFree(data);
}

__Array* __Array::createWithObject(Ref* object)
{
    __Array* ret = new (std::nothrow) __Array();
    if (ret && ret->initWithObject(object)) {
        ret->autorelease();
        return ret;
    }
    // Reached both when the allocation failed and when init refused; deleting null does nothing,
    // so one line covers the two cases.
    delete ret;
    return nullptr;
}

__Array* __Array::createWithCapacity(ssize_t capacity)
{
    __Array* ret = new (std::nothrow) __Array();
    if (ret && ret->initWithCapacity(capacity)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

__Array* __Array::createWithArray(__Array* otherArray)
{
    if (otherArray == nullptr) return nullptr;
    return otherArray->clone();
}

bool __Array::init()
{
    return initWithCapacity(7);
}

bool __Array::initWithObject(Ref* object)
{
    if (!initWithCapacity(7)) return false;
    if (object == nullptr) {
        logError("__Array::initWithObject: null object");
        return false;
    }
    addObject(object);
    return true;
}

// Answers false on a second call, because overwriting data would lose the block already held. The
// other init methods come through here and so also work only once per array.
bool __Array::initWithCapacity(ssize_t capacity)
{
    if (data != nullptr || capacity < 0) return false;
    data = refArrayNew(capacity);
    return data != nullptr;
}

// Hands over the other array's own element pointers, where createWithArray goes through clone()
// and copies the elements. The other array must itself be initialised, since its data is read at
// once.
bool __Array::initWithArray(__Array* otherArray)
{
    if (otherArray == nullptr || !initWithCapacity(otherArray->data->num)) return false;
    addObjectsFromArray(otherArray);
    return true;
}

ssize_t __Array::indexOfObject(Ref* object) const
{
    return refArrayGetIndexOfObject(data, object);
}

Ref* __Array::lastObject()
{
    if (data->num > 0) return data->arr[data->num - 1];
    return nullptr;
}

Ref* __Array::randomObject()
{
    if (data->num == 0) return nullptr;
    // Scales rand() by 2 to the power 31 so that the product below picks an index: with 4
    // elements, r = 0.6 gives 2.4, cut to 2.
    float r = static_cast<float>(rand()) / static_cast<float>(2147483648.0);
    // A rand() of 2147483647 becomes 2147483648 as a float, which makes r exactly 1 and the index
    // num, one past the last element.
    if (r == 1.0f) r = 0.0f; // float rounding of RAND_MAX
    return data->arr[static_cast<int>(data->num * r)];
}

bool __Array::containsObject(Ref* object) const
{
    return refArrayContainsObject(data, object);
}

// The comparison is not symmetric, as only this array's indexes are walked: [a, b] equals [a, b,
// c], but [a, b, c] does not equal [a, b].
bool __Array::isEqualToArray(__Array* otherArray)
{
    for (ssize_t i = 0; i < data->num; ++i) {
        // A shorter (or missing) array cannot hold this one's elements.
        if (otherArray == nullptr || i >= otherArray->data->num) return false;
        if (data->arr[i] != otherArray->data->arr[i]) return false;
    }
    return true;
}

void __Array::addObject(Ref* object)
{
    if (object == nullptr) {
        logError("__Array::addObject: null object");
        return;
    }
    refArrayAppendObjectWithResize(data, object);
}

void __Array::addObjectsFromArray(__Array* otherArray)
{
    if (otherArray == nullptr) return;
    refArrayAppendArrayWithResize(data, otherArray->data);
}

void __Array::insertObject(Ref* object, ssize_t index)
{
    if (object == nullptr) {
        logError("__Array::insertObject: null object");
        return;
    }
    refArrayInsertObjectAtIndex(data, object, index);
}

void __Array::removeLastObject(bool releaseObj)
{
    // Without this test an empty array would ask for the removal of index -1.
    if (data->num == 0) return;
    refArrayRemoveObjectAtIndex(data, data->num - 1, releaseObj);
}

void __Array::removeObject(Ref* object, bool releaseObj)
{
    refArrayRemoveObject(data, object, releaseObj);
}

void __Array::removeObjectAtIndex(ssize_t index, bool releaseObj)
{
    refArrayRemoveObjectAtIndex(data, index, releaseObj);
}

void __Array::removeObjectsInArray(__Array* otherArray)
{
    if (otherArray == nullptr) return;
    refArrayRemoveArray(data, otherArray->data);
}

void __Array::removeAllObjects()
{
    refArrayRemoveAllObjects(data);
}

void __Array::fastRemoveObject(Ref* object)
{
    refArrayFastRemoveObject(data, object);
}

void __Array::fastRemoveObjectAtIndex(ssize_t index)
{
    refArrayFastRemoveObjectAtIndex(data, index);
}

void __Array::exchangeObject(Ref* object1, Ref* object2)
{
    // Both positions are looked up before anything moves, so when either object is absent the
    // order stays as it was.
    const ssize_t index1 = refArrayGetIndexOfObject(data, object1);
    if (index1 == -1) return;
    const ssize_t index2 = refArrayGetIndexOfObject(data, object2);
    if (index2 == -1) return;
    refArraySwapObjectsAtIndexes(data, index1, index2);
}

void __Array::exchangeObjectAtIndex(ssize_t index1, ssize_t index2)
{
    refArraySwapObjectsAtIndexes(data, index1, index2);
}

void __Array::replaceObjectAtIndex(ssize_t index, Ref* object, bool /*releaseObject*/)
{
    if (object == nullptr) {
        logError("__Array::replaceObjectAtIndex: null object");
        return;
    }
    // Inserting first pushes the old element up by one, and it is then removed there: replacing
    // index 1 of [a, b, c] with x gives [a, x, b, c], then [a, x, c]. In this order the array
    // holds the new object before it lets the old one go, which matters when both are the same
    // object.
    refArrayInsertObjectAtIndex(data, object, index);
    refArrayRemoveObjectAtIndex(data, index + 1);
}

void __Array::reverseObjects()
{
    if (data->num < 2) return;
    // The middle element of an odd count stays in place: 5 elements give 2 swaps, 0 with 4 and 1
    // with 3.
    const ssize_t half = data->num / 2;
    for (ssize_t i = 0; i < half; ++i)
        refArraySwapObjectsAtIndexes(data, i, data->num - 1 - i);
}

void __Array::reduceMemoryFootprint()
{
    refArrayShrink(data);
}

// Copies the elements too, by their own clone(). Elements that are not Clonable, or whose copy is
// null, are left out, so the result can be shorter and later elements can sit at lower indexes
// than here.
__Array* __Array::clone() const
{
    __Array* ret = new (std::nothrow) __Array();
    if (ret == nullptr) return nullptr;
    if (!ret->initWithCapacity(std::max<ssize_t>(data->num, 1))) {
        delete ret;
        return nullptr;
    }
    ret->autorelease();
    for (ssize_t i = 0; i < data->num; ++i) {
        Ref* obj = data->arr[i];
        if (obj == nullptr) break;
        auto* clonable = dynamic_cast<Clonable*>(obj);
        if (clonable == nullptr) continue;
        // clone() answers a Clonable, so a second cast is needed to get back to Ref. Nothing here
        // drops a reference to the copy, so element clones are expected to come back autoreleased,
        // as this method's own result does.
        if (Ref* copy = dynamic_cast<Ref*>(clonable->clone())) ret->addObject(copy);
    }
    return ret;
}

} // namespace talp
