/*
 * Steps a number up or down from touches on two halves laid side by side. A touch picks the half
 * and tints it, and while it is held a timer calls update, which steps in the direction of the
 * touched part. Releasing inside makes one step of its own, so a short tap works without the
 * timer. Every new value passes through setValueWithSendingEvent, which applies the bounds,
 * recolours the signs and may send VALUE_CHANGED.
 */
#include "talp/extensions/ControlStepper.h"

#include "talp/extensions/ControlUtils.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/Touch.h"
#include "talp/text/Label.h"

#include <new>

namespace talp {
namespace extension {

namespace {

const Color3B ENABLED_LABEL(55, 55, 55);
const Color3B DISABLED_LABEL(147, 147, 147);
// Seconds between timer ticks, not between steps: the early ticks are thinned out in update.
constexpr float AUTOREPEAT_INTERVAL = 0.15f;
// Number of ticks, counted from 0, during which just every third one steps.
constexpr int SLOW_TICKS = 12;

} // namespace

ControlStepper::~ControlStepper()
{
    // The timer targets this object, so it is stopped before the members that update works on are
    // let go.
    unscheduleAllCallbacks();
    assignRetained<Sprite>(_minusSprite, nullptr);
    assignRetained<Sprite>(_plusSprite, nullptr);
    assignRetained<Label>(_minusLabel, nullptr);
    assignRetained<Label>(_plusLabel, nullptr);
}

ControlStepper* ControlStepper::create(Sprite* minusSprite, Sprite* plusSprite)
{
    auto* ret = new (std::nothrow) ControlStepper();
    if (ret && ret->initWithMinusSpriteAndPlusSprite(minusSprite, plusSprite)) {
        ret->autorelease();
        return ret;
    }
    // Reached with a null pointer too, for which delete does nothing. A failed object was not
    // autoreleased yet, so deleting it here is its one release.
    delete ret;
    return nullptr;
}

bool ControlStepper::initWithMinusSpriteAndPlusSprite(Sprite* minus, Sprite* plus)
{
    // Both sprites are measured below, so they are checked before anything is set up.
    if (!minus || !plus) return false;
    if (!Control::init()) return false;
    _autorepeat = true;
    _continuous = true;
    _minimumValue = 0;
    _maximumValue = 100;
    _value = 0;
    _stepValue = 1;
    _wraps = false;
    ignoreAnchorPointForPosition(false);

    const Size minusSize = minus->getContentSize();
    const Size plusSize = plus->getContentSize();
    setMinusSprite(minus);
    minus->setPosition(Vec2(minusSize.width / 2, minusSize.height / 2));
    addChild(minus);
    setMinusLabel(Label::createWithSystemFont("-", "CourierNewPSMT", 40));
    // The value starts at the minimum of 0, so the minus sign begins greyed and the plus sign does
    // not.
    _minusLabel->setColor(DISABLED_LABEL);
    _minusLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
    // The label is a child of the sprite, so this is the middle of the half in the sprite's own
    // space.
    _minusLabel->setPosition(Vec2(minusSize.width / 2, minusSize.height / 2));
    minus->addChild(_minusLabel);

    setPlusSprite(plus);
    // Sits directly to the right of the minus half. With two 40-wide halves the centres are at 20
    // and 60 and the control is 80 wide.
    plus->setPosition(Vec2(minusSize.width + plusSize.width / 2, minusSize.height / 2));
    addChild(plus);
    setPlusLabel(Label::createWithSystemFont("+", "CourierNewPSMT", 40));
    _plusLabel->setColor(ENABLED_LABEL);
    _plusLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
    _plusLabel->setPosition(Vec2(plusSize.width / 2, plusSize.height / 2));
    plus->addChild(_plusLabel);

    const Rect box = ControlUtils::RectUnion(minus->getBoundingBox(), plus->getBoundingBox());
    setContentSize(Size(minusSize.width + plusSize.width, box.size.height));
    return true;
}

void ControlStepper::setMinusSprite(Sprite* sprite)
{
    assignRetained(_minusSprite, sprite);
}

void ControlStepper::setPlusSprite(Sprite* sprite)
{
    assignRetained(_plusSprite, sprite);
}

void ControlStepper::setMinusLabel(Label* label)
{
    assignRetained(_minusLabel, label);
}

void ControlStepper::setPlusLabel(Label* label)
{
    assignRetained(_plusLabel, label);
}

void ControlStepper::setWraps(bool wraps)
{
    _wraps = wraps;
    // While wrapping, neither end is a stop and setValueWithSendingEvent leaves the colours alone,
    // so a sign greyed earlier has to be restored here. When wrapping is turned off, the setValue
    // below greys the right sign again.
    if (_wraps) {
        if (_minusLabel) _minusLabel->setColor(ENABLED_LABEL);
        if (_plusLabel) _plusLabel->setColor(ENABLED_LABEL);
    }
    setValue(_value);
}

void ControlStepper::setMinimumValue(double minimumValue)
{
    _minimumValue = minimumValue;
    // Pushes the present value through the new bound and sends VALUE_CHANGED, even if the number
    // did not move.
    setValue(_value);
}

void ControlStepper::setMaximumValue(double maximumValue)
{
    _maximumValue = maximumValue;
    setValue(_value);
}

void ControlStepper::setValue(double value)
{
    setValueWithSendingEvent(value, true);
}

void ControlStepper::setValueWithSendingEvent(double value, bool send)
{
    // Wrapping jumps to the opposite end and drops the excess. In 0..100, going from 98 by 5 gives
    // 103 and lands on 0, not on 3; without wrapping it stays at 100.
    if (value < _minimumValue)
        value = _wraps ? _maximumValue : _minimumValue;
    else if (value > _maximumValue)
        value = _wraps ? _minimumValue : _maximumValue;
    _value = value;
    if (!_wraps) {
        if (_minusLabel) _minusLabel->setColor(value == _minimumValue ? DISABLED_LABEL : ENABLED_LABEL);
        if (_plusLabel) _plusLabel->setColor(value == _maximumValue ? DISABLED_LABEL : ENABLED_LABEL);
    }
    if (send) sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlStepper::startAutorepeat()
{
    // Starts at -1 so that the first tick counts as 0, which is a multiple of 3 and steps at once.
    _autorepeatCount = -1;
    schedule(TP_SCHEDULE_SELECTOR(ControlStepper::update), AUTOREPEAT_INTERVAL, 4294967294u, AUTOREPEAT_INTERVAL * 3);
}

void ControlStepper::stopAutorepeat()
{
    unschedule(TP_SCHEDULE_SELECTOR(ControlStepper::update));
}

void ControlStepper::update(float)
{
    ++_autorepeatCount;
    // Ticks 0, 3, 6 and 9 step, then every tick from 12 on. At 0.15 seconds a tick, that is a step
    // each 0.45 seconds at first and each 0.15 later.
    if (_autorepeatCount < SLOW_TICKS && _autorepeatCount % 3 != 0) return;
    if (_touchedPart == Part::MINUS)
        setValueWithSendingEvent(_value - _stepValue, _continuous);
    else if (_touchedPart == Part::PLUS)
        setValueWithSendingEvent(_value + _stepValue, _continuous);
}

void ControlStepper::updateLayoutUsingTouchLocation(const Vec2& location)
{
    const float minusWidth = _minusSprite->getContentSize().width;
    // The right edge of the minus half is the border: with a width of 40, x = 39 is minus and x =
    // 40 is plus. A half whose bound is already reached is not picked, so it gets no tint and
    // update does nothing for it.
    if (location.x < minusWidth && _value > _minimumValue) {
        _touchedPart = Part::MINUS;
        _minusSprite->setColor(Color3B::GRAY);
        _plusSprite->setColor(Color3B::WHITE);
    } else if (location.x >= minusWidth && _value < _maximumValue) {
        _touchedPart = Part::PLUS;
        _minusSprite->setColor(Color3B::WHITE);
        _plusSprite->setColor(Color3B::GRAY);
    } else {
        _touchedPart = Part::NONE;
        _minusSprite->setColor(Color3B::WHITE);
        _plusSprite->setColor(Color3B::WHITE);
    }
}

bool ControlStepper::onTouchBegan(Touch* touch, Event*)
{
    if (!isTouchInside(touch) || !isEnabled() || !isVisible()) return false;
    updateLayoutUsingTouchLocation(getTouchLocation(touch));
    _touchInsideFlag = true;
    if (_autorepeat) startAutorepeat();
    return true;
}

void ControlStepper::onTouchMoved(Touch* touch, Event*)
{
    if (isTouchInside(touch)) {
        updateLayoutUsingTouchLocation(getTouchLocation(touch));
        // Restarts the timer just on re-entry. Doing so on each move would reset the count, and
        // the repeat would never leave its slow phase.
        if (!_touchInsideFlag) {
            _touchInsideFlag = true;
            if (_autorepeat) startAutorepeat();
        }
    } else {
        _touchInsideFlag = false;
        _touchedPart = Part::NONE;
        _minusSprite->setColor(Color3B::WHITE);
        _plusSprite->setColor(Color3B::WHITE);
        if (_autorepeat) stopAutorepeat();
    }
}

void ControlStepper::onTouchEnded(Touch* touch, Event*)
{
    _minusSprite->setColor(Color3B::WHITE);
    _plusSprite->setColor(Color3B::WHITE);
    if (_autorepeat) stopAutorepeat();
    // Lifting the finger outside gives up the final step. Inside, the half is worked out again
    // from the release point, so a touch that slid across steps the way it ended.
    if (isTouchInside(touch)) {
        const Vec2 location = getTouchLocation(touch);
        setValue(_value + (location.x < _minusSprite->getContentSize().width ? -_stepValue : _stepValue));
    }
}

// A cancelled touch stops what it started and steps nothing.
void ControlStepper::onTouchCancelled(Touch*, Event*)
{
    _minusSprite->setColor(Color3B::WHITE);
    _plusSprite->setColor(Color3B::WHITE);
    _touchedPart = Part::NONE;
    _touchInsideFlag = false;
    if (_autorepeat) stopAutorepeat();
}

} // namespace extension
} // namespace talp
