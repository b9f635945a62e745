/*
 * Turns touches on a track into a number and draws that number back as a thumb and a cropped
 * progress bar. A touch is converted to the slider's own space, clamped to the track and mapped to
 * a value, which setValue stores. From there needsLayout moves both thumbs and crops the bar, and
 * VALUE_CHANGED goes out. The thumb's position is thus derived from the value, and the end of a
 * drag reads it back. Layout needs all four sprites, so initWithSprites sets them before its first
 * setValue.
 */
#include "talp/extensions/ControlSlider.h"

#include "talp/extensions/ControlUtils.h"
#include "talp/foundation/Log.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/Touch.h"

#include <algorithm>
#include <new>

namespace talp {
namespace extension {

ControlSlider::~ControlSlider()
{
    assignRetained<Sprite>(_thumbSprite, nullptr);
    assignRetained<Sprite>(_selectedThumbSprite, nullptr);
    assignRetained<Sprite>(_progressSprite, nullptr);
    assignRetained<Sprite>(_backgroundSprite, nullptr);
}

ControlSlider* ControlSlider::create(const std::string& bgFile, const std::string& progressFile,
                                     const std::string& thumbFile)
{
    return create(Sprite::create(bgFile), Sprite::create(progressFile), Sprite::create(thumbFile));
}

ControlSlider* ControlSlider::create(const std::string& bgFile, const std::string& progressFile,
                                     const std::string& thumbFile, const std::string& selectedThumbFile)
{
    return create(Sprite::create(bgFile), Sprite::create(progressFile), Sprite::create(thumbFile),
                  Sprite::create(selectedThumbFile));
}

ControlSlider* ControlSlider::create(Sprite* background, Sprite* progress, Sprite* thumb)
{
    auto* ret = new (std::nothrow) ControlSlider();
    if (!ret) return nullptr;
    ret->initWithSprites(background, progress, thumb);
    ret->autorelease();
    return ret;
}

ControlSlider* ControlSlider::create(Sprite* background, Sprite* progress, Sprite* thumb, Sprite* selectedThumb)
{
    auto* ret = new (std::nothrow) ControlSlider();
    if (!ret) return nullptr;
    ret->initWithSprites(background, progress, thumb, selectedThumb);
    ret->autorelease();
    return ret;
}

// Makes the pressed look from the normal thumb's own texture region, tinted grey, so three images
// are enough.
bool ControlSlider::initWithSprites(Sprite* background, Sprite* progress, Sprite* thumb)
{
    // A null thumb has no texture to read, so it goes straight to the four-sprite version, which
    // refuses it.
    if (!thumb) return initWithSprites(background, progress, thumb, nullptr);
    Sprite* selected = Sprite::createWithTexture(thumb->getTexture(), thumb->getTextureRect(), false);
    if (selected) selected->setColor(Color3B::GRAY);
    return initWithSprites(background, progress, thumb, selected);
}

bool ControlSlider::initWithSprites(Sprite* background, Sprite* progress, Sprite* thumb, Sprite* selectedThumb)
{
    // An image that did not load leaves nothing to lay out.
    if (!background || !progress || !thumb || !selectedThumb) {
        return refuse("ControlSlider: every sprite is needed");
    }
    if (!Control::init()) return false;
    ignoreAnchorPointForPosition(false);
    setBackgroundSprite(background);
    setProgressSprite(progress);
    setThumbSprite(thumb);
    setSelectedThumbSprite(selectedThumb);

    // Taken before the sprites are moved below, so the size depends on where the two boxes lie
    // now. With a 200x10 track and a 20x30 thumb on the same centre, the slider becomes 200x30.
    const Rect maxRect = ControlUtils::RectUnion(background->getBoundingBox(), thumb->getBoundingBox());
    setContentSize(Size(maxRect.size.width, maxRect.size.height));
    const Size size = getContentSize();

    background->setAnchorPoint(Vec2(0.5f, 0.5f));
    background->setPosition(Vec2(size.width / 2, size.height / 2));
    addChild(background);
    progress->setAnchorPoint(Vec2(0.0f, 0.5f));
    progress->setPosition(Vec2(0.0f, size.height / 2));
    addChild(progress);
    thumb->setPosition(Vec2(0.0f, size.height / 2));
    addChild(thumb);
    selectedThumb->setPosition(Vec2(0.0f, size.height / 2));
    selectedThumb->setVisible(false);
    addChild(selectedThumb);

    // The range has to be in place before setValue, which clamps to it and whose layout divides by
    // its length.
    _minimumValue = 0.0f;
    _maximumValue = 1.0f;
    _minimumAllowedValue = 0.0f;
    _maximumAllowedValue = 1.0f;
    setValue(0.0f);
    return true;
}

void ControlSlider::setThumbSprite(Sprite* sprite)
{
    assignRetained(_thumbSprite, sprite);
}

void ControlSlider::setSelectedThumbSprite(Sprite* sprite)
{
    assignRetained(_selectedThumbSprite, sprite);
}

void ControlSlider::setProgressSprite(Sprite* sprite)
{
    assignRetained(_progressSprite, sprite);
}

void ControlSlider::setBackgroundSprite(Sprite* sprite)
{
    assignRetained(_backgroundSprite, sprite);
}

void ControlSlider::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_thumbSprite) _thumbSprite->setOpacity(enabled ? 255 : 128);
}

// Clamps to the minimum and maximum but not to the narrower allowed range, which binds touches
// alone. The event is sent on every call, even when the value stays the same.
void ControlSlider::setValue(float value)
{
    if (value < _minimumValue) value = _minimumValue;
    if (value > _maximumValue) value = _maximumValue;
    _value = value;
    needsLayout();
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlSlider::setMinimumValue(float value)
{
    _minimumValue = value;
    _minimumAllowedValue = value;
    // Keeps the range from being empty, since needsLayout divides by its length. Going from 0..1
    // to 10..20, a new minimum of 10 first lifts the maximum to 11, and setMaximumValue(20) then
    // completes the range.
    if (_minimumValue >= _maximumValue) _maximumValue = _minimumValue + 1.0f;
    setValue(_value);
}

void ControlSlider::setMaximumValue(float value)
{
    _maximumValue = value;
    _maximumAllowedValue = value;
    // The mirror case: with a minimum of 0, a new maximum of -2 pulls the minimum down to -3.
    if (_maximumValue <= _minimumValue) _minimumValue = _maximumValue - 1.0f;
    setValue(_value);
}

bool ControlSlider::isTouchInside(Touch* touch)
{
    if (!getParent() || !_thumbSprite) return false;
    // The bounding box is expressed in the parent's space, so the touch has to be converted to
    // that space and not to the slider's own.
    const Vec2 location = getParent()->convertToNodeSpace(touch->getLocation());
    Rect box = getBoundingBox();
    const float thumbWidth = _thumbSprite->getContentSize().width;
    box.size.width += thumbWidth;
    // At either end half of the thumb hangs over the track, so the box grows by half a thumb on
    // each side. A box from 0 to 200 with a 20-wide thumb accepts x from -10 to 210.
    box.origin.x -= thumbWidth / 2;
    return box.containsPoint(location);
}

Vec2 ControlSlider::locationFromTouch(Touch* touch)
{
    Vec2 location = convertToNodeSpace(touch->getLocation());
    const float width = _backgroundSprite ? _backgroundSprite->getContentSize().width : 0.0f;
    // A finger that slides past an end keeps the value at that end.
    location.x = std::max(0.0f, std::min(location.x, width));
    return location;
}

// Maps x along the track linearly onto the range and ignores y. On a 200-wide track with a range
// of 0 to 10, x = 50 gives 0.25 and so 2.5; with a maximum allowed value of 2 the result is 2.
float ControlSlider::valueForLocation(const Vec2& location)
{
    const float width = _backgroundSprite->getContentSize().width;
    const float percent = width > 0 ? location.x / width : 0.0f;
    float value = _minimumValue + percent * (_maximumValue - _minimumValue);
    value = std::min(value, _maximumAllowedValue);
    value = std::max(value, _minimumAllowedValue);
    return value;
}

void ControlSlider::needsLayout()
{
    // Setters may run on a bare object, so layout waits until all four sprites are there.
    if (!_thumbSprite || !_selectedThumbSprite || !_backgroundSprite || !_progressSprite) return;
    const float percent = (_value - _minimumValue) / (_maximumValue - _minimumValue);
    Vec2 pos = _thumbSprite->getPosition();
    pos.x = percent * _backgroundSprite->getContentSize().width;
    _thumbSprite->setPosition(pos);
    _selectedThumbSprite->setPosition(pos);
    // The bar is cropped, not scaled, so its picture is not squeezed. A value of 0.25 in 0..1 on a
    // 200-wide track puts the thumb at 50 and leaves 50 units of the bar.
    Rect rect = _progressSprite->getTextureRect();
    rect.size.width = pos.x;
    _progressSprite->setTextureRect(rect, _progressSprite->isTextureRectRotated(), rect.size);
}

bool ControlSlider::onTouchBegan(Touch* touch, Event*)
{
    if (!isTouchInside(touch) || !isEnabled() || !isVisible()) return false;
    sliderBegan(locationFromTouch(touch));
    return true;
}

void ControlSlider::onTouchMoved(Touch* touch, Event*)
{
    sliderMoved(locationFromTouch(touch));
}

void ControlSlider::onTouchEnded(Touch*, Event*)
{
    sliderEnded(Vec2::ZERO);
}

// A cancelled drag ends like a release, so the slider never stays selected.
void ControlSlider::onTouchCancelled(Touch*, Event*)
{
    sliderEnded(Vec2::ZERO);
}

void ControlSlider::sliderBegan(const Vec2& location)
{
    setSelected(true);
    _thumbSprite->setVisible(false);
    _selectedThumbSprite->setVisible(true);
    setValue(valueForLocation(location));
}

void ControlSlider::sliderMoved(const Vec2& location)
{
    setValue(valueForLocation(location));
}

void ControlSlider::sliderEnded(const Vec2&)
{
    // The location argument is ignored, as callers pass zero; the value comes from the normal
    // thumb, which layout keeps moving while it is hidden. This must happen before the selection
    // is cleared below.
    if (isSelected()) setValue(valueForLocation(_thumbSprite->getPosition()));
    _thumbSprite->setVisible(true);
    _selectedThumbSprite->setVisible(false);
    setSelected(false);
}

} // namespace extension
} // namespace talp
