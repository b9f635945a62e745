/*
 * Converts between a hue angle and a slider position on a circle. A touch goes through
 * checkSliderPosition, which tests for the ring, then updateSliderPosition, which turns the point
 * into an angle, and ends in setHue, which moves the slider. Only that touch path sends
 * VALUE_CHANGED, so an owner can call setHue from its own handler without setting off another
 * event.
 */
#include "talp/extensions/ControlHuePicker.h"

#include "talp/extensions/ControlUtils.h"
#include "talp/foundation/Log.h"
#include "talp/scene/Sprite.h"

#include <cmath>
#include <new>

namespace talp {
namespace extension {

ControlHuePicker::~ControlHuePicker()
{
    removeAllChildrenWithCleanup(true);
    assignRetained<Sprite>(_background, nullptr);
    assignRetained<Sprite>(_slider, nullptr);
}

ControlHuePicker* ControlHuePicker::create(Node* target, const Vec2& pos)
{
    auto* ret = new (std::nothrow) ControlHuePicker();
    if (ret && ret->initWithTargetAndPos(target, pos)) {
        // The caller gets an autoreleased object and has to retain it, or add it to a parent, to
        // keep it.
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool ControlHuePicker::initWithTargetAndPos(Node* target, const Vec2& pos)
{
    if (!target || !Control::init()) return false;
    // The background's anchor is its lower-left corner, so pos is that corner, whereas the slider
    // is anchored at its centre.
    setBackground(ControlUtils::addSpriteToTargetWithPosAndAnchor("huePickerBackground.png", target, pos, Vec2::ZERO));
    setSlider(ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPicker.png", target, pos, Vec2(0.5f, 0.5f)));
    // A sheet without these frames gives a picker that could not be drawn or hit.
    if (!_background || !_slider) {
        logError("ControlHuePicker: sprite frames missing");
        return false;
    }
    _slider->setPosition(Vec2(pos.x, pos.y + _background->getBoundingBox().size.height * 0.5f));
    _startPos = pos;
    _hue = 0.0f;
    _huePercentage = 0.0f;
    return true;
}

void ControlHuePicker::setBackground(Sprite* sprite)
{
    assignRetained(_background, sprite);
}

void ControlHuePicker::setSlider(Sprite* sprite)
{
    assignRetained(_slider, sprite);
}

void ControlHuePicker::setHue(float hueValue)
{
    _hue = hueValue;
    // setHuePercentage writes _hue again from the fraction, so the two fields always change
    // together.
    setHuePercentage(_hue / 360.0f);
}

void ControlHuePicker::setHuePercentage(float hueValueInPercent)
{
    // This is a fraction, not a number out of 100: 0.25 means 90 degrees. It is stored even when
    // the sprites do not exist yet.
    _huePercentage = hueValueInPercent;
    _hue = _huePercentage * 360.0f;
    if (!_background || !_slider) return;
    const Rect box = _background->getBoundingBox();
    const Vec2 centre(_startPos.x + box.size.width * 0.5f, _startPos.y + box.size.height * 0.5f);
    // Keeps the slider 15 units inside the background's edge: a width of 150 gives a radius of 60.
    const float limit = box.size.width * 0.5f - 15.0f;
    // The half-turn offset puts hue 0 at the left of the circle. Hue 90 becomes -90 degrees,
    // straight below the centre, and hue 180 becomes 0, to the right.
    const float angle = (_huePercentage * 360.0f - 180.0f) * 0.017453292f;
    _slider->setPosition(Vec2(centre.x + limit * std::cos(angle), centre.y + limit * std::sin(angle)));
}

void ControlHuePicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_slider) _slider->setOpacity(enabled ? 255 : 128);
}

void ControlHuePicker::updateSliderPosition(const Vec2& location)
{
    const Rect box = _background->getBoundingBox();
    const Vec2 centre(_startPos.x + box.size.width * 0.5f, _startPos.y + box.size.height * 0.5f);
    const float angle = std::atan2(location.y - centre.y, location.x - centre.x);
    // Undoes the offset in setHuePercentage: atan2 covers -180 to 180 degrees, so the hue runs
    // from 0 to 360 with both ends meeting at the left. A touch directly right of the centre gives
    // 180.
    setHue(angle * 57.29578f + 180.0f);
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

bool ControlHuePicker::checkSliderPosition(const Vec2& location)
{
    // The ring is measured around (-10, 0) in touch coordinates. A touch at (60, 0) is 70 away and
    // counts; one at (0, 0) is 10 away and falls in the hole.
    const double distance = std::sqrt(std::pow(double(location.x) + 10, 2) + std::pow(double(location.y), 2));
    if (distance > 59 && distance < 80) {
        updateSliderPosition(location);
        return true;
    }
    return false;
}

bool ControlHuePicker::onTouchBegan(Touch* touch, Event*)
{
    if (!isEnabled() || !isVisible() || !_background) return false;
    return checkSliderPosition(getTouchLocation(touch));
}

void ControlHuePicker::onTouchMoved(Touch* touch, Event*)
{
    // Points off the ring are ignored, so the hue holds its last value until the finger returns to
    // the ring.
    checkSliderPosition(getTouchLocation(touch));
}

} // namespace extension
} // namespace talp
