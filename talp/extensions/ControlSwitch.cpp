/*
 * Keeps an on/off state and shows it through a child sprite whose slider position runs between an
 * off and an on end. A touch records where the slider was gripped, moves drag it along, and the
 * release decides the new state. Both taps and drags finish in setOn, which stores the state,
 * sends the slider to the matching end and reports the change.
 */
#include "talp/extensions/ControlSwitch.h"

#include "talp/actions/ActionTween.h"
#include "talp/extensions/ControlSwitchSprite.h"
#include "talp/scene/Touch.h"

#include <new>

namespace talp {
namespace extension {

ControlSwitch::~ControlSwitch()
{
    if (_switchSprite) _switchSprite->release();
}

ControlSwitch* ControlSwitch::create(Sprite* mask, Sprite* on, Sprite* off, Sprite* thumb)
{
    return create(mask, on, off, thumb, nullptr, nullptr);
}

ControlSwitch* ControlSwitch::create(Sprite* mask, Sprite* on, Sprite* off, Sprite* thumb, Label* onLabel,
                                     Label* offLabel)
{
    auto* ret = new (std::nothrow) ControlSwitch();
    if (ret && ret->initWithMaskSprite(mask, on, off, thumb, onLabel, offLabel)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool ControlSwitch::initWithMaskSprite(Sprite* mask, Sprite* on, Sprite* off, Sprite* thumb)
{
    return initWithMaskSprite(mask, on, off, thumb, nullptr, nullptr);
}

bool ControlSwitch::initWithMaskSprite(Sprite* mask, Sprite* on, Sprite* off, Sprite* thumb, Label* onLabel,
                                       Label* offLabel)
{
    if (!Control::init()) return false;
    // Matches the child sprite, which starts with its slider at the on end.
    _on = true;
    _switchSprite = ControlSwitchSprite::create(mask, on, off, thumb, onLabel, offLabel);
    if (!_switchSprite) return false;
    // Balanced by the release in the destructor; it is held apart from the child list.
    _switchSprite->retain();
    _switchSprite->setPosition(
        Vec2(_switchSprite->getContentSize().width / 2, _switchSprite->getContentSize().height / 2));
    addChild(_switchSprite);
    ignoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(_switchSprite->getContentSize());
    return true;
}

void ControlSwitch::setOn(bool isOn)
{
    setOn(isOn, false);
}

void ControlSwitch::setOn(bool isOn, bool animated)
{
    // Stored first, so a handler of the event below already reads the new state.
    _on = isOn;
    if (_switchSprite) {
        const float target = _on ? _switchSprite->getOnPosition() : _switchSprite->getOffPosition();
        if (animated) {
            // Starts from the slider's present position, so after a drag it glides on from where
            // the finger left it. The steps arrive through the sprite's updateTweenAction.
            _switchSprite->runAction(
                ActionTween::create(0.2f, "sliderXPosition", _switchSprite->getSliderXPosition(), target));
        } else {
            _switchSprite->setSliderXPosition(target);
        }
    }
    // Sent on each call, also when the state is unchanged, and without waiting for the 0.2 second
    // glide to end.
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlSwitch::setEnabled(bool enabled)
{
    _enabled = enabled;
    if (_switchSprite) _switchSprite->setOpacity(enabled ? 255 : 128);
}

Vec2 ControlSwitch::locationFromTouch(Touch* touch)
{
    return convertToNodeSpace(touch->getLocation());
}

bool ControlSwitch::onTouchBegan(Touch* touch, Event*)
{
    if (!isTouchInside(touch) || !isEnabled() || !isVisible()) return false;
    _moved = false;
    // Keeps the distance between finger and slider, so the slider does not jump under the finger.
    // Gripped at 60 with the slider at 0, a move to 40 gives 40 - 60 = -20.
    _initialTouchXPosition = locationFromTouch(touch).x - _switchSprite->getSliderXPosition();
    _switchSprite->getThumbSprite()->setColor(Color3B::GRAY);
    _switchSprite->needsLayout();
    return true;
}

void ControlSwitch::onTouchMoved(Touch* touch, Event*)
{
    const float x = locationFromTouch(touch).x - _initialTouchXPosition;
    // Any move event, however small, turns the touch from a tap into a drag.
    _moved = true;
    _switchSprite->setSliderXPosition(x);
}

void ControlSwitch::onTouchEnded(Touch* touch, Event*)
{
    const Vec2 location = locationFromTouch(touch);
    _switchSprite->getThumbSprite()->setColor(Color3B::WHITE);
    if (hasMoved())
        setOn(!(location.x < _switchSprite->getContentSize().width / 2), true);
    else
        setOn(!_on, true);
}

void ControlSwitch::onTouchCancelled(Touch* touch, Event* event)
{
    // Taking the release path clears the grey tint and brings the slider to one of its ends
    // instead of leaving it halfway.
    onTouchEnded(touch, event);
}

} // namespace extension
} // namespace talp
