/*
 * Maps a point inside a disc to saturation and brightness through a smaller square set within it.
 * Touches pass checkSliderPosition, which accepts points on the disc and sends VALUE_CHANGED after
 * the update; updateDraggerWithHSV enters at updateSliderPosition and stays silent, so an owner
 * can push a colour in without an echo. updateWithHSV only recolours the background and leaves the
 * stored values alone.
 */
#include "talp/extensions/ControlSaturationBrightnessPicker.h"

#include "talp/foundation/Log.h"
#include "talp/scene/Sprite.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace talp {
namespace extension {

ControlSaturationBrightnessPicker::~ControlSaturationBrightnessPicker()
{
    removeAllChildrenWithCleanup(true);
    // These pointers were assigned without a retain, so they are just cleared and nothing is
    // released.
    _background = _overlay = _shadow = _slider = nullptr;
}

ControlSaturationBrightnessPicker* ControlSaturationBrightnessPicker::create(Node* target, const Vec2& pos)
{
    auto* ret = new (std::nothrow) ControlSaturationBrightnessPicker();
    if (ret && ret->initWithTargetAndPos(target, pos)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool ControlSaturationBrightnessPicker::initWithTargetAndPos(Node* target, const Vec2& pos)
{
    if (!target || !Control::init()) return false;
    _background =
        ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPickerBackground.png", target, pos, Vec2::ZERO);
    _overlay = ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPickerOverlay.png", target, pos, Vec2::ZERO);
    _shadow = ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPickerShadow.png", target, pos, Vec2::ZERO);
    _slider = ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPicker.png", target, pos, Vec2(0.5f, 0.5f));
    // With all four present after init, the later methods can test _background alone.
    if (!_background || !_overlay || !_shadow || !_slider) {
        logError("ControlSaturationBrightnessPicker: sprite frames missing");
        return false;
    }
    _startPos = pos;
    _boxPos = 35;
    // The square is half the background's width, cut to a whole number. A width of 200 gives 100,
    // so the square runs from 35 to 135 on each axis, counted from _startPos.
    _boxSize = int(_background->getContentSize().width * 0.5f);
    return true;
}

void ControlSaturationBrightnessPicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_slider) _slider->setOpacity(enabled ? 255 : 128);
}

void ControlSaturationBrightnessPicker::updateWithHSV(HSV hsv)
{
    if (!_background) return;
    // Full saturation and brightness leave the hue alone to decide the tint: hue 120 gives pure
    // green however dark the chosen colour is.
    HSV full = hsv;
    full.s = 1;
    full.v = 1;
    const RGBA rgb = ControlUtils::RGBfromHSV(full);
    // The conversion can stray slightly outside 0..1; a byte cannot hold that.
    auto byte = [](float v) { return uint8_t(std::min(255.0f, std::max(0.0f, v * 255))); };
    _background->setColor(Color3B(byte(rgb.r), byte(rgb.g), byte(rgb.b)));
}

void ControlSaturationBrightnessPicker::updateDraggerWithHSV(HSV hsv)
{
    if (!_background) return;
    // Saturation falls from left to right and brightness rises upwards. With _startPos at the
    // origin and a square of 100, saturation 0.25 and brightness 0.5 give the point (110, 85).
    updateSliderPosition(
        Vec2(float(_startPos.x + _boxPos + _boxSize * (1 - hsv.s)), float(_startPos.y + _boxPos + _boxSize * hsv.v)));
}

void ControlSaturationBrightnessPicker::updateSliderPosition(Vec2 p)
{
    const Rect box = _background->getBoundingBox();
    const Vec2 centre = _startPos + Vec2(box.size.width * 0.5f, box.size.height * 0.5f);
    const Vec2 d = p - centre;
    const float limit = box.size.width * 0.5f;
    // Pulls a point beyond the disc back to its edge along the same direction. Touches were
    // already tested against this radius, so this serves positions computed from a colour.
    if (std::sqrt(d.x * d.x + d.y * d.y) > limit) {
        const float theta = std::atan2(d.y, d.x);
        p = Vec2(centre.x + limit * std::cos(theta), centre.y + limit * std::sin(theta));
    }
    _slider->setPosition(p);

    const float left = _startPos.x + _boxPos;
    const float bottom = _startPos.y + _boxPos;
    // The dragger may rest outside the square, so the values come from a separately clamped point:
    // left of the square counts as full saturation, above it as full brightness. The right limit
    // is one unit short, so a square of 100 gives a saturation of at least 0.01.
    const float x = std::max(left, std::min(p.x, left + _boxSize - 1));
    const float y = std::max(bottom, std::min(p.y, bottom + _boxSize));
    _saturation = 1.0f - std::fabs((left - x) / float(_boxSize));
    _brightness = std::fabs((bottom - y) / float(_boxSize));
}

bool ControlSaturationBrightnessPicker::checkSliderPosition(const Vec2& location)
{
    const Rect box = _background->getBoundingBox();
    const Vec2 centre = _startPos + Vec2(box.size.width * 0.5f, box.size.height * 0.5f);
    const Vec2 d = location - centre;
    if (std::sqrt(d.x * d.x + d.y * d.y) <= box.size.width * 0.5f) {
        updateSliderPosition(location);
        // Sent after the update, so listeners read the new saturation and brightness.
        sendActionsForControlEvents(EventType::VALUE_CHANGED);
        return true;
    }
    return false;
}

bool ControlSaturationBrightnessPicker::onTouchBegan(Touch* touch, Event*)
{
    if (!isEnabled() || !isVisible() || !_background) return false;
    return checkSliderPosition(getTouchLocation(touch));
}

void ControlSaturationBrightnessPicker::onTouchMoved(Touch* touch, Event*)
{
    // A drag that leaves the disc changes nothing until it comes back, and the dragger waits at
    // its last point.
    checkSliderPosition(getTouchLocation(touch));
}

} // namespace extension
} // namespace talp
