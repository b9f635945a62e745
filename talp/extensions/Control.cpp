/*
 * Runs the event side of a touch control: registered target-action pairs are kept in one list per
 * event bit, and sending a mask walks its bits from low to high, calling the list of each set bit
 * and then the Lua handlers. The flag setters end in needsLayout, through which a subclass redraws
 * itself. The touch listener made in init forwards to four virtual methods that do nothing here,
 * so a subclass supplies the behaviour.
 */
#include "talp/extensions/Control.h"

#include "talp/extensions/Invocation.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/Touch.h"

#include <new>

namespace talp {
namespace extension {

Control::Control()
{
    _dispatchTable.max_load_factor(1.0f);
}

Control::~Control()
{
    // The table holds bare pointers to lists made with new, so the map's own clean-up would not
    // free them.
    for (auto& entry : _dispatchTable)
        delete entry.second;
    _dispatchTable.clear();
}

bool Control::init()
{
    if (!Layer::init()) return false;
    _state = State::NORMAL;
    // These setters are virtual, so a subclass's overrides and its needsLayout already run here,
    // before the subclass has finished its own set-up.
    setEnabled(true);
    setSelected(false);
    setHighlighted(false);

    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    return true;
}

void Control::setEnabled(bool enabled)
{
    _enabled = enabled;
    _state = enabled ? State::NORMAL : State::DISABLED;
    needsLayout();
}

void Control::setSelected(bool selected)
{
    _selected = selected;
    needsLayout();
}

void Control::setHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    needsLayout();
}

bool Control::hasVisibleParents() const
{
    for (const Node* p = getParent(); p; p = p->getParent()) {
        if (!p->isVisible()) return false;
    }
    return true;
}

void Control::sendActionsForControlEvents(EventType controlEvents)
{
    // A handler may drop the last outside reference to this control, and the loop still needs it
    // for the remaining bits.
    RefHold self(this);
    const int32_t mask = int32_t(controlEvents);
    // TOUCH_DOWN | TOUCH_UP_INSIDE is 1 | 32 = 33, which passes at i = 0 and i = 5.
    for (int i = 0; i < EVENT_COUNT; ++i) {
        if (!(mask & (1 << i))) continue;
        // A snapshot: handlers may add or remove registrations meanwhile.
        const Vector<Invocation*> list = dispatchListForControlEvent(EventType(1 << i));
        for (Invocation* invocation : list)
            invocation->invoke(this);
        if (_scriptType == kScriptTypeLua) {
            if (ScriptEngineProtocol* engine = ScriptEngineManager::peekScriptEngine()) {
                // The bit alone: the script side runs the handlers of every bit it is given.
                int32_t events = 1 << i;
                ObjectScriptArgs data(this, &events);
                ScriptEventRecord record(kControlEvent, &data);
                engine->sendEvent(&record);
            }
        }
    }
}

void Control::addTargetWithActionForControlEvents(Ref* target, Handler action, EventType controlEvents)
{
    for (int i = 0; i < EVENT_COUNT; ++i) {
        if (int32_t(controlEvents) & (1 << i)) addTargetWithActionForControlEvent(target, action, EventType(1 << i));
    }
}

void Control::removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType controlEvents)
{
    for (int i = 0; i < EVENT_COUNT; ++i) {
        if (int32_t(controlEvents) & (1 << i)) removeTargetWithActionForControlEvent(target, action, EventType(1 << i));
    }
}

void Control::addTargetWithActionForControlEvent(Ref* target, Handler action, EventType controlEvent)
{
    // Nothing checks for duplicates: the same pair added twice is called twice per event.
    if (Invocation* invocation = Invocation::create(target, action, controlEvent))
        dispatchListForControlEvent(controlEvent).pushBack(invocation);
}

void Control::removeTargetWithActionForControlEvent(Ref* target, Handler action, EventType controlEvent)
{
    Vector<Invocation*>& list = dispatchListForControlEvent(controlEvent);
    // A null target or action matches anything, so two nulls empty the whole list for this event.
    if (!target && !action) {
        list.clear();
        return;
    }
    // Matches are gathered first because erasing inside the range loop would invalidate its
    // iterators.
    std::vector<Invocation*> matches;
    for (Invocation* invocation : list) {
        if ((!target || target == invocation->getTarget()) && (!action || action == invocation->getAction()))
            matches.push_back(invocation);
    }
    for (Invocation* invocation : matches)
        list.eraseObject(invocation);
}

Vector<Invocation*>& Control::dispatchListForControlEvent(EventType controlEvent)
{
    // The key is the single event bit, 32 for TOUCH_UP_INSIDE; a combined mask would get a list of
    // its own that sending never reads. The list lives on the heap, so the returned reference
    // survives a rehash of the table.
    auto it = _dispatchTable.find(int(controlEvent));
    if (it == _dispatchTable.end()) it = _dispatchTable.emplace(int(controlEvent), new Vector<Invocation*>()).first;
    return *it->second;
}

Vec2 Control::getTouchLocation(Touch* touch)
{
    return convertToNodeSpace(touch->getLocation());
}

bool Control::isTouchInside(Touch* touch)
{
    if (!getParent()) return false;
    // The bounding box is in the parent's space, so the touch is converted there and not into this
    // control's own space.
    const Vec2 location = getParent()->convertToNodeSpace(touch->getLocation());
    return getBoundingBox().containsPoint(location);
}

void Control::setOpacityModifyRGB(bool value)
{
    _isOpacityModifyRGB = value;
    for (Node* child : getChildren())
        child->setOpacityModifyRGB(value);
}

bool Control::onTouchBegan(Touch*, Event*)
{
    return false;
}

void Control::onTouchMoved(Touch*, Event*) {}

void Control::onTouchEnded(Touch*, Event*) {}

void Control::onTouchCancelled(Touch*, Event*) {}

} // namespace extension
} // namespace talp
