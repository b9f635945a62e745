// Reference-counted base of every engine object. Ownership is expressed only
// through the count; objects handed out by create functions are autoreleased.
#pragma once

#include <cstdint>

namespace talp {

class WeakRef;

class Ref
{
public:
    virtual ~Ref();

    // In line: every script call on an object holds it for the call (RefHold).
    void retain() { ++referenceCount; }
    // Deletes the object when the count reaches 0.
    void release();
    // Parks one reference in the current release pool; the count is unchanged.
    Ref* autorelease();
    unsigned int getReferenceCount() const { return referenceCount; }

protected:
    Ref();

    uint32_t referenceCount;

public:
    // Process-wide object number, starting at 1, never reused.
    uint32_t id;
    // Script-side handle id; set to `id` by the script runtime when first pushed.
    int32_t scriptId;
    // The object's entry in the array of the script state tagged scriptSlotState (0: none), so
    // its pushes and its end reach its userdata without a hash look-up.
    uint32_t scriptSlot;
    uint32_t scriptSlotState;

private:
    friend class WeakRef;
    // The first weak reference to this object (WeakRef.h).
    WeakRef* _weakRefs = nullptr;
};

} // namespace talp
