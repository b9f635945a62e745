/*
 * Draws a switch as a strip of on image, thumb and off image that slides behind a mask-shaped
 * cutout. One number, the slider position, drives it all: setSliderXPosition clamps it and
 * needsLayout places every piece from it. Drags set it directly, while an animation reaches it
 * through updateTweenAction. The layout reads the images and the mask texture without checks, so
 * initWithMaskSprite must have succeeded first; the labels alone are optional.
 */
#include "talp/extensions/ControlSwitchSprite.h"

#include "talp/extensions/ControlUtils.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/ClippingNode.h"
#include "talp/text/Label.h"

#include <new>

namespace talp {
namespace extension {

ControlSwitchSprite::~ControlSwitchSprite()
{
    assignRetained<Texture2D>(_maskTexture, nullptr);
    assignRetained<Sprite>(_onSprite, nullptr);
    assignRetained<Sprite>(_offSprite, nullptr);
    assignRetained<Sprite>(_thumbSprite, nullptr);
    assignRetained<Label>(_onLabel, nullptr);
    assignRetained<Label>(_offLabel, nullptr);
    assignRetained<Sprite>(_clipperStencil, nullptr);
}

ControlSwitchSprite* ControlSwitchSprite::create(Sprite* mask, Sprite* on, Sprite* off, Sprite* thumb, Label* onLabel,
                                                 Label* offLabel)
{
    auto* ret = new (std::nothrow) ControlSwitchSprite();
    if (ret && ret->initWithMaskSprite(mask, on, off, thumb, onLabel, offLabel)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool ControlSwitchSprite::initWithMaskSprite(Sprite* mask, Sprite* on, Sprite* off, Sprite* thumb, Label* onLabel,
                                             Label* offLabel)
{
    // The labels are left out of this check because they may be null.
    if (!mask || !on || !off || !thumb) return false;
    if (!initWithTexture(mask->getTexture())) return false;
    _onPosition = 0;
    // The shift that brings the thumb's left edge to 0. With an on image of 80 and a thumb of 40
    // it is 20 - 80 = -60, so the thumb's centre travels from 80 down to 20.
    _offPosition = thumb->getContentSize().width / 2 - on->getContentSize().width;
    _sliderXPosition = _onPosition;
    setOnSprite(on);
    setOffSprite(off);
    setThumbSprite(thumb);
    setOnLabel(onLabel);
    setOffLabel(offLabel);

    ClippingNode* clipper = ClippingNode::create();
    // A second sprite from the mask's texture, since this object itself is the parent of the
    // clipper and cannot serve as its stencil.
    assignRetained(_clipperStencil, Sprite::createWithTexture(mask->getTexture()));
    clipper->setAlphaThreshold(0.1f);
    clipper->setStencil(_clipperStencil);
    clipper->addChild(on);
    clipper->addChild(off);
    if (onLabel) clipper->addChild(onLabel);
    if (offLabel) clipper->addChild(offLabel);
    // Added after the images and labels so that the thumb is drawn over them.
    clipper->addChild(thumb);
    addChild(clipper);

    // Has to come before the next two lines, which both read the mask texture.
    setMaskTexture(mask->getTexture());
    setContentSize(_maskTexture->getContentSize());
    needsLayout();
    return true;
}

void ControlSwitchSprite::needsLayout()
{
    const float x = _sliderXPosition;
    const Size onSize = _onSprite->getContentSize();
    const Size offSize = _offSprite->getContentSize();
    const Size maskSize = _maskTexture->getContentSize();
    // On image, thumb and off image keep fixed distances and shift together by x. With both images
    // 80 wide, x = 0 puts their centres at 40 and 120 and the thumb at 80, on the seam.
    _onSprite->setPosition(Vec2(onSize.width / 2 + x, onSize.height / 2));
    _offSprite->setPosition(Vec2(onSize.width + offSize.width / 2 + x, offSize.height / 2));
    _thumbSprite->setPosition(Vec2(onSize.width + x, maskSize.height / 2));
    _clipperStencil->setPosition(Vec2(maskSize.width / 2, maskSize.height / 2));
    // Moves each label a sixth of the thumb's width away from the seam, since the thumb covers
    // part of both images. A 60-wide thumb shifts them by 10. The images must be placed first, as
    // the labels take their x from them.
    const float labelOffset = _thumbSprite->getContentSize().width / 6;
    if (_onLabel) {
        _onLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        _onLabel->setPosition(Vec2(_onSprite->getPosition().x - labelOffset, onSize.height / 2));
    }
    if (_offLabel) {
        _offLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        _offLabel->setPosition(Vec2(_offSprite->getPosition().x + labelOffset, offSize.height / 2));
    }
    setFlippedY(true);
}

void ControlSwitchSprite::setSliderXPosition(float x)
{
    // The off end is the lower limit, being negative when the on image is wider than half the
    // thumb. With ends at -60 and 0, a drag to -75 stops at -60 and one to 12 stops at 0.
    if (x <= _offPosition)
        x = _offPosition;
    else if (x >= _onPosition)
        x = _onPosition;
    _sliderXPosition = x;
    needsLayout();
}

// The key is ignored, so a tween under any property name moves the slider, and its values are
// clamped like those of a drag.
void ControlSwitchSprite::updateTweenAction(float value, const std::string&)
{
    setSliderXPosition(value);
}

void ControlSwitchSprite::setMaskTexture(Texture2D* texture)
{
    assignRetained(_maskTexture, texture);
}

void ControlSwitchSprite::setOnSprite(Sprite* sprite)
{
    assignRetained(_onSprite, sprite);
}

void ControlSwitchSprite::setOffSprite(Sprite* sprite)
{
    assignRetained(_offSprite, sprite);
}

void ControlSwitchSprite::setThumbSprite(Sprite* sprite)
{
    assignRetained(_thumbSprite, sprite);
}

void ControlSwitchSprite::setOnLabel(Label* label)
{
    assignRetained(_onLabel, label);
}

void ControlSwitchSprite::setOffLabel(Label* label)
{
    assignRetained(_offLabel, label);
}

} // namespace extension
} // namespace talp
