// A pointer to a Ref that does not own it and reads as null once the object is deleted.
// For holders that must not keep their target alive (an animation of a widget tree that a
// script may throw away first).
#pragma once

namespace talp {

class Ref;

// The references to one object form a list that the object heads, so making, moving and
// dropping one costs the same however many watch that object (thousands of actions on one
// node). An object, and the references to it, are used by one thread at a time.
class WeakRef
{
public:
    WeakRef() = default;
    explicit WeakRef(Ref* object) { reset(object); }
    WeakRef(const WeakRef& other) { reset(other._object); }
    WeakRef& operator=(const WeakRef& other);
    ~WeakRef() { reset(nullptr); }

    void reset(Ref* object);
    Ref* get() const { return _object; }

    // Called by Ref's destructor with the first reference to it.
    static void objectDeleted(WeakRef* first);

private:
    void unlink();

    Ref* _object = nullptr;
    WeakRef* _prev = nullptr;
    WeakRef* _next = nullptr;
};

} // namespace talp
