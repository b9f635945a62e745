/*
 * Turns circular drags into a value between a minimum and a maximum. Touch-down stores a starting
 * point; each move measures the angle swept around the progress timer's position since the
 * previous point and adds the matching share of the range. All value changes go through setValue,
 * which clamps, updates timer and thumb, and notifies listeners. It uses both sprites without
 * checking them, so initialisation has to succeed first.
 */
#include "talp/extensions/ControlPotentiometer.h"

#include "talp/extensions/ControlUtils.h"
#include "talp/scene/ProgressTimer.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/Touch.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace talp {
namespace extension {

ControlPotentiometer::~ControlPotentiometer()
{
    assignRetained<Sprite>(_thumbSprite, nullptr);
    assignRetained<ProgressTimer>(_progressTimer, nullptr);
}

ControlPotentiometer* ControlPotentiometer::create(const std::string& backgroundFile, const std::string& progressFile,
                                                   const std::string& thumbFile)
{
    auto* ret = new (std::nothrow) ControlPotentiometer();
    if (!ret) return nullptr;
    Sprite* track = Sprite::create(backgroundFile);
    Sprite* thumb = Sprite::create(thumbFile);
    Sprite* progressSprite = Sprite::create(progressFile);
    // A failed progress image is passed on as a null timer, so the init call rejects it together
    // with a missing track or thumb.
    ProgressTimer* progress = progressSprite ? ProgressTimer::create(progressSprite) : nullptr;
    if (ret->initWithTrackSprite_ProgressTimer_ThumbSprite(track, progress, thumb)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool ControlPotentiometer::initWithTrackSprite_ProgressTimer_ThumbSprite(Sprite* track, ProgressTimer* progress,
                                                                         Sprite* thumb)
{
    if (!track || !progress || !thumb) return false;
    if (!Control::init()) return false;
    // Both members have to be set before setValue runs at the end of this method.
    setProgressTimer(progress);
    setThumbSprite(thumb);
    thumb->setPosition(progress->getPosition());
    // The z orders, not the order of these calls, stack the parts: progress above the track and
    // the thumb on top.
    addChild(thumb, 2);
    addChild(progress, 1);
    addChild(track);
    setContentSize(track->getContentSize());
    // The range has to be set before setValue; with both limits still 0 the percentage would be 0
    // divided by 0.
    _minimumValue = 0.0f;
    _maximumValue = 1.0f;
    setValue(_minimumValue);
    return true;
}

void ControlPotentiometer::setThumbSprite(Sprite* sprite)
{
    assignRetained(_thumbSprite, sprite);
}

void ControlPotentiometer::setProgressTimer(ProgressTimer* timer)
{
    assignRetained(_progressTimer, timer);
}

void ControlPotentiometer::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_thumbSprite) _thumbSprite->setOpacity(enabled ? 255 : 128);
}

// Maps the clamped value to a share of the range. With limits 0 and 10, a value of 2.5 fills 25
// percent and turns the thumb 90 degrees, while 12 is stored as 10. Listeners are notified even
// when the value is the same as before.
void ControlPotentiometer::setValue(float value)
{
    value = std::max(value, _minimumValue);
    value = std::min(value, _maximumValue);
    _value = value;
    const float percent = (value - _minimumValue) / (_maximumValue - _minimumValue);
    _progressTimer->setPercentage(percent * 100.0f);
    _thumbSprite->setRotation(percent * 360.0f);
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlPotentiometer::setMinimumValue(float minimumValue)
{
    _minimumValue = minimumValue;
    // Keeps the range non-empty, which the division in setValue relies on. From 0 to 1, a new
    // minimum of 3 moves the maximum to 4.
    if (_minimumValue >= _maximumValue) _maximumValue = _minimumValue + 1.0f;
    // The current value is not kept: it goes to the maximum here and to the minimum in
    // setMaximumValue. When both limits are set, the later call decides where the value ends up.
    setValue(_maximumValue);
}

void ControlPotentiometer::setMaximumValue(float maximumValue)
{
    _maximumValue = maximumValue;
    // The mirror case: with limits 0 and 1, a new maximum of -2 pulls the minimum down to -3.
    if (_maximumValue <= _minimumValue) _minimumValue = _maximumValue - 1.0f;
    setValue(_minimumValue);
}

bool ControlPotentiometer::isTouchInside(Touch* touch)
{
    const Vec2 location = getTouchLocation(touch);
    const float distance = distanceBetweenPointAndPoint(_progressTimer->getPosition(), location);
    // The hit area is a circle whose radius is half the shorter side: content of 100 by 80 gives
    // 40, and a touch at exactly 40 misses.
    return distance < std::min(getContentSize().width / 2, getContentSize().height / 2);
}

bool ControlPotentiometer::onTouchBegan(Touch* touch, Event*)
{
    if (!isTouchInside(touch) || !isEnabled() || !isVisible()) return false;
    // Needed before the first move, which measures its angle from this point.
    _previousLocation = getTouchLocation(touch);
    potentiometerBegan(_previousLocation);
    return true;
}

void ControlPotentiometer::onTouchMoved(Touch* touch, Event*)
{
    potentiometerMoved(getTouchLocation(touch));
}

void ControlPotentiometer::onTouchEnded(Touch*, Event*)
{
    potentiometerEnded(Vec2::ZERO);
}

// A cancelled turn ends like a release, so the knob never stays selected.
void ControlPotentiometer::onTouchCancelled(Touch*, Event*)
{
    potentiometerEnded(Vec2::ZERO);
}

float ControlPotentiometer::distanceBetweenPointAndPoint(const Vec2& point1, const Vec2& point2)
{
    const float dx = point1.x - point2.x;
    const float dy = point1.y - point2.y;
    return std::sqrt(dx * dx + dy * dy);
}

float ControlPotentiometer::angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(const Vec2& beginLineA,
                                                                                               const Vec2& endLineA,
                                                                                               const Vec2& beginLineB,
                                                                                               const Vec2& endLineB)
{
    const float a = endLineA.x - beginLineA.x;
    const float b = endLineA.y - beginLineA.y;
    const float c = endLineB.x - beginLineB.x;
    const float d = endLineB.y - beginLineB.y;
    // x is passed before y, so angles are measured clockwise from straight up. With line A
    // pointing right and line B pointing up, the result is 90 - 0 = 90. It can lie anywhere from
    // -360 to 360, and the caller has to wrap it.
    const float atanA = std::atan2(a, b);
    const float atanB = std::atan2(c, d);
    return float(double((atanA - atanB) * 180.0f) / M_PI);
}

void ControlPotentiometer::potentiometerBegan(const Vec2&)
{
    setSelected(true);
    _thumbSprite->setColor(Color3B::GRAY);
}

void ControlPotentiometer::potentiometerMoved(const Vec2& location)
{
    float angle = angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(
        _progressTimer->getPosition(), location, _progressTimer->getPosition(), _previousLocation);
    // Takes the short way round when a drag crosses the bottom, where the angle jumps between 180
    // and -180. Going from 170 to -170 gives -340, which becomes a turn of 20.
    if (angle > 180)
        angle -= 360;
    else if (angle < -180)
        angle += 360;
    // A full turn spans the whole range, so 36 degrees on a range of 0 to 10 adds 1. The clamp in
    // setValue stops the knob at either end instead of letting it wrap.
    setValue(_value + angle / 360.0f * (_maximumValue - _minimumValue));
    // Moves on even when the value was clamped, so turning back from an end takes effect at once.
    _previousLocation = location;
}

void ControlPotentiometer::potentiometerEnded(const Vec2&)
{
    // Undoes both changes made by potentiometerBegan, the grey tint and the selected state.
    _thumbSprite->setColor(Color3B::WHITE);
    setSelected(false);
}

} // namespace extension
} // namespace talp
