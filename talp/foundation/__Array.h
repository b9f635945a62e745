// Reference-counted ordered array of retained objects (older interface, also scripts' TPArray).
// Indexes are not checked: callers keep them within 0 … count - 1 (insertion 0 … count).
#pragma once

#include "talp/foundation/Clonable.h"
#include "talp/foundation/DataVisitor.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/RefArray.h"

#include <string>

namespace talp {

class __Array : public Ref, public Clonable
{
public:
    __Array();
    ~__Array() override;

    TP_CREATE_FUNC(__Array);
    static __Array* createWithObject(Ref* object);
    // Capacity 0 means 7.
    static __Array* createWithCapacity(ssize_t capacity);
    // A clone of the other array.
    static __Array* createWithArray(__Array* otherArray);
    // Reading one from a file: talp/platform/ContentsOfFile.h.

    bool init();
    bool initWithObject(Ref* object);
    bool initWithCapacity(ssize_t capacity);
    bool initWithArray(__Array* otherArray);

    ssize_t count() const { return data->num; }
    ssize_t capacity() const { return data->max; }
    // -1 when absent; compares identity.
    ssize_t indexOfObject(Ref* object) const;
    Ref* objectAtIndex(ssize_t index) { return data->arr[index]; }
    Ref* lastObject();
    Ref* randomObject();
    bool containsObject(Ref* object) const;
    // Element pointers identical at every index of this array; an empty array equals any array.
    bool isEqualToArray(__Array* otherArray);

    void addObject(Ref* object);
    void addObjectsFromArray(__Array* otherArray);
    void insertObject(Ref* object, ssize_t index);

    void removeLastObject(bool releaseObj = true);
    void removeObject(Ref* object, bool releaseObj = true);
    void removeObjectAtIndex(ssize_t index, bool releaseObj = true);
    void removeObjectsInArray(__Array* otherArray);
    void removeAllObjects();
    void fastRemoveObject(Ref* object);
    void fastRemoveObjectAtIndex(ssize_t index);

    void exchangeObject(Ref* object1, Ref* object2);
    void exchangeObjectAtIndex(ssize_t index1, ssize_t index2);
    // The replaced element is always released; the flag is kept for callers that pass it.
    void replaceObjectAtIndex(ssize_t index, Ref* object, bool releaseObject = true);
    void reverseObjects();
    void reduceMemoryFootprint();

    virtual void acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }
    __Array* clone() const override;

    Ref** begin() { return data->arr; }
    Ref** end() { return data->arr + data->num; }

    // Read directly by the script bindings.
    RefArray* data;
};

} // namespace talp
