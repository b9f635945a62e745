/*
 * Implements actions whose whole effect happens in one update call; the time passed in is ignored.
 * Each create allocates without throwing and hands the object and its init result to autoreleased.
 * The node actions leave a null target alone, and the flips also require it to be a Sprite.
 * Function calls go from update to the virtual execute, which is the one step CallFuncN replaces.
 * Both clone and reverse build new objects from the stored settings, so neither records nor
 * restores what the node looked like before.
 */
#include "talp/actions/ActionInstant.h"

#include <new>

#include "talp/actions/ActionSupport.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"

namespace talp {

using detail::autoreleased;

// Show

Show* Show::create()
{
    return autoreleased(new (std::nothrow) Show(), true);
}

void Show::update(float /*time*/)
{
    if (_target) _target->setVisible(true);
}

ActionInstant* Show::reverse() const
{
    // The opposite is another class, which is why the return type is the common base and not Show.
    return Hide::create();
}

Show* Show::clone() const
{
    return Show::create();
}

// Hide

Hide* Hide::create()
{
    return autoreleased(new (std::nothrow) Hide(), true);
}

void Hide::update(float /*time*/)
{
    if (_target) _target->setVisible(false);
}

ActionInstant* Hide::reverse() const
{
    return Show::create();
}

Hide* Hide::clone() const
{
    return Hide::create();
}

// ToggleVisibility

ToggleVisibility* ToggleVisibility::create()
{
    return autoreleased(new (std::nothrow) ToggleVisibility(), true);
}

void ToggleVisibility::update(float /*time*/)
{
    // Works from the state found at this moment, so running it twice restores the first state.
    // That makes another toggle the right reverse.
    if (_target) _target->setVisible(!_target->isVisible());
}

ToggleVisibility* ToggleVisibility::reverse() const
{
    return ToggleVisibility::create();
}

ToggleVisibility* ToggleVisibility::clone() const
{
    return ToggleVisibility::create();
}

// RemoveSelf

RemoveSelf* RemoveSelf::create(bool isNeedCleanUp)
{
    auto* ret = new (std::nothrow) RemoveSelf();
    // A failed allocation gives null, and the test before init keeps it from being called on null.
    // The other create functions with an init use the same form.
    return autoreleased(ret, ret && ret->init(isNeedCleanUp));
}

bool RemoveSelf::init(bool isNeedCleanUp)
{
    _isNeedCleanUp = isNeedCleanUp;
    return true;
}

void RemoveSelf::update(float /*time*/)
{
    // Removal comes last: nothing of the node or the action is used after the node has left its
    // parent.
    if (_target) _target->removeFromParentAndCleanup(_isNeedCleanUp);
}

RemoveSelf* RemoveSelf::reverse() const
{
    // The former parent is not recorded, so the reverse is another removal with the same flag and
    // does not put the node back.
    return RemoveSelf::create(_isNeedCleanUp);
}

RemoveSelf* RemoveSelf::clone() const
{
    return RemoveSelf::create(_isNeedCleanUp);
}

// FlipX

FlipX* FlipX::create(bool x)
{
    auto* ret = new (std::nothrow) FlipX();
    return autoreleased(ret, ret && ret->initWithFlipX(x));
}

bool FlipX::initWithFlipX(bool x)
{
    _flipX = x;
    return true;
}

void FlipX::update(float /*time*/)
{
    if (!_target) return;
    // Flipping belongs to Sprite, not Node. Another kind of node is left unchanged and logged,
    // while a missing target returns silently above.
    if (auto* sprite = dynamic_cast<Sprite*>(_target.get()))
        sprite->setFlippedX(_flipX);
    else
        logError("FlipX::update: target is not a Sprite");
}

FlipX* FlipX::reverse() const
{
    // Negates the stored flag and not the sprite's earlier state: the reverse of create(true) sets
    // false, even if the sprite was flipped before either action ran.
    return FlipX::create(!_flipX);
}

FlipX* FlipX::clone() const
{
    return FlipX::create(_flipX);
}

// FlipY

FlipY* FlipY::create(bool y)
{
    auto* ret = new (std::nothrow) FlipY();
    return autoreleased(ret, ret && ret->initWithFlipY(y));
}

bool FlipY::initWithFlipY(bool y)
{
    _flipY = y;
    return true;
}

void FlipY::update(float /*time*/)
{
    if (!_target) return;
    if (auto* sprite = dynamic_cast<Sprite*>(_target.get()))
        sprite->setFlippedY(_flipY);
    else
        logError("FlipY::update: target is not a Sprite");
}

FlipY* FlipY::reverse() const
{
    return FlipY::create(!_flipY);
}

FlipY* FlipY::clone() const
{
    return FlipY::create(_flipY);
}

// Place

Place* Place::create(const Vec2& pos)
{
    auto* ret = new (std::nothrow) Place();
    return autoreleased(ret, ret && ret->initWithPosition(pos));
}

bool Place::initWithPosition(const Vec2& pos)
{
    _position = pos;
    return true;
}

void Place::update(float /*time*/)
{
    if (_target) _target->setPosition(_position);
}

Place* Place::reverse() const
{
    // The earlier position is not kept, so the reverse places the node at the same point again.
    return clone();
}

Place* Place::clone() const
{
    return Place::create(_position);
}

// CallFunc

CallFunc* CallFunc::create(const std::function<void()>& func)
{
    auto* ret = new (std::nothrow) CallFunc();
    return autoreleased(ret, ret && ret->initWithFunction(func));
}

bool CallFunc::initWithFunction(const std::function<void()>& func)
{
    _function = func;
    return true;
}

CallFunc::~CallFunc()
{
    // Balances the retain made in setTargetCallback.
    TP_SAFE_RELEASE(_selectorTarget);
}

void CallFunc::setTargetCallback(Ref* sel)
{
    // Setting the held object again changes no count. Otherwise the new object is retained before
    // the old one is released, in case the old one holds the last other reference to it.
    if (sel == _selectorTarget) return;
    TP_SAFE_RETAIN(sel);
    TP_SAFE_RELEASE(_selectorTarget);
    _selectorTarget = sel;
}

// The function may be script code that frees this action or sets another function: it runs
// from a copy, with the action held.
void CallFunc::execute()
{
    if (!_function) return;
    const std::function<void()> function = _function;
    RefHold self(this);
    function();
}

void CallFunc::update(float /*time*/)
{
    // The call is virtual, so a CallFuncN driven through this update runs its own function.
    execute();
}

CallFunc* CallFunc::reverse() const
{
    // Clone is virtual too: reversing a CallFuncN gives a CallFuncN with its function, without an
    // override there.
    return clone();
}

CallFunc* CallFunc::clone() const
{
    auto* ret = CallFunc::create(_function);
    // The copy shares the held object and takes its own reference to it.
    if (ret) ret->setTargetCallback(_selectorTarget);
    return ret;
}

// CallFuncN

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func)
{
    auto* ret = new (std::nothrow) CallFuncN();
    return autoreleased(ret, ret && ret->initWithFunction(func));
}

bool CallFuncN::initWithFunction(const std::function<void(Node*)>& func)
{
    // Fills _functionN and leaves the inherited _function empty, so the base version of execute
    // would call nothing.
    _functionN = func;
    return true;
}

void CallFuncN::execute()
{
    if (!_functionN) return;
    const std::function<void(Node*)> function = _functionN;
    RefHold self(this);
    function(_target);
}

CallFuncN* CallFuncN::clone() const
{
    auto* ret = CallFuncN::create(_functionN);
    if (ret) ret->setTargetCallback(_selectorTarget);
    return ret;
}

} // namespace talp
