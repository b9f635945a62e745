/*
 * Links each weak reference into the doubly linked list headed by its target Ref, so that the
 * target's destruction can null them all.
 */
#include "talp/foundation/WeakRef.h"

#include "talp/foundation/Ref.h"

namespace talp {

WeakRef& WeakRef::operator=(const WeakRef& other)
{
    if (this != &other) reset(other._object);
    return *this;
}

void WeakRef::unlink()
{
    // Without a predecessor this reference is the head, so the object itself must point to the
    // next one.
    if (_prev)
        _prev->_next = _next;
    else
        _object->_weakRefs = _next;
    if (_next) _next->_prev = _prev;
    _prev = _next = nullptr;
}

void WeakRef::reset(Ref* object)
{
    if (object == _object) return;
    if (_object) unlink();
    _object = object;
    if (_object) {
        _next = _object->_weakRefs;
        if (_next) _next->_prev = this;
        _object->_weakRefs = this;
    }
}

void WeakRef::objectDeleted(WeakRef* first)
{
    for (WeakRef* w = first; w;) {
        WeakRef* next = w->_next;
        w->_object = nullptr;
        w->_prev = w->_next = nullptr;
        w = next;
    }
}

} // namespace talp
