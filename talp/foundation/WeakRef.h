// A pointer to a Ref that does not own it and reads as null once the object is deleted.
// For holders that must not keep their target alive (an animation of a widget tree that a
// script may throw away first).
#pragma once

namespace talp {

class Ref;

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

    // Called by Ref's destructor.
    static void objectDeleted(Ref* object);

private:
    Ref* _object = nullptr;
};

} // namespace talp
