/*
 * Binds a target, a member function and an event type, and calls them on request. create returns
 * an autoreleased object, so an owner must retain it to keep it.
 */
#include "talp/extensions/Invocation.h"

#include <new>

namespace talp {
namespace extension {

Invocation* Invocation::create(Ref* target, Control::Handler action, Control::EventType controlEvent)
{
    auto* ret = new (std::nothrow) Invocation(target, action, controlEvent);
    if (ret) ret->autorelease();
    return ret;
}

Invocation::Invocation(Ref* target, Control::Handler action, Control::EventType controlEvent)
    : _action(action), _target(target), _controlEvent(controlEvent)
{
}

void Invocation::invoke(Ref* sender)
{
    // The handler receives the event type stored at creation, and a null target or action makes
    // the call do nothing.
    if (_target && _action) (_target->*_action)(sender, _controlEvent);
}

} // namespace extension
} // namespace talp
