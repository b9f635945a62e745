/*
 * Composes a mask and the sprite's visible part in an off-screen target, reads the pixels back and
 * gives them to the sprite as its new texture. All of this happens in initSprite; the setters only
 * store the mask's name and kind, so they must be called before it. On an early return the sprite
 * keeps its texture.
 */
#include "talp/extra/filters/MaskFilter.h"

#include "talp/extra/filters/FilteredSprite.h"
#include "talp/platform/Image.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/RenderTexture.h"
#include "talp/scene/Sprite.h"

namespace talp {
namespace extension {

MaskFilter* MaskFilter::create()
{
    auto* filter = new MaskFilter();
    filter->autorelease();
    return filter;
}

MaskFilter* MaskFilter::create(const std::string& maskName)
{
    MaskFilter* filter = create();
    filter->setParameter(maskName);
    return filter;
}

MaskFilter* MaskFilter::createWithSpriteFrameName(const std::string& maskName)
{
    MaskFilter* filter = create(maskName);
    filter->setIsSpriteFrame(true);
    return filter;
}

MaskFilter::MaskFilter() = default;

void MaskFilter::setParameter(const std::string& maskName)
{
    _maskName = maskName;
}

void MaskFilter::initSprite(FilteredSprite* sprite)
{
    if (!sprite || _maskName.empty() || !sprite->getTexture()) return;

    Sprite* mask = _isSpriteFrame ? Sprite::createWithSpriteFrameName(_maskName) : Sprite::create(_maskName);
    Sprite* image = Sprite::createWithTexture(sprite->getTexture(), sprite->getTextureRect());
    if (!mask || !image) return;
    mask->setAnchorPoint(Vec2::ZERO);
    mask->setPosition(Vec2::ZERO);
    image->setAnchorPoint(Vec2::ZERO);
    image->setPosition(Vec2::ZERO);
    // The mask overwrites the target, alpha included. The image is then multiplied by the alpha
    // found there: a channel of 0.8 over a mask alpha of 0.5 becomes 0.4, and over 0 it vanishes.
    mask->setBlendFunc(BlendFunc{GL_ONE, GL_ZERO});
    image->setBlendFunc(BlendFunc{GL_DST_ALPHA, GL_ZERO});

    const Size& size = image->getContentSize();
    RenderTexture* target = RenderTexture::create(int(size.width), int(size.height));
    if (!target) return;
    target->begin();
    // The mask has to be drawn first, since the image's blending reads its alpha from the target.
    mask->visit();
    image->visit();
    target->end();
    // The composition is only queued so far; draw it now so the read-back holds it.
    Director::getInstance()->getRenderer()->render();

    Image* picture = target->newImage(true);
    if (!picture) return;
    auto* texture = new Texture2D();
    const bool ok = texture->initWithImage(picture);
    picture->release();
    if (!ok) {
        texture->release();
        return;
    }
    texture->autorelease();
    sprite->setTexture(texture);
    // The new texture holds only the part that was shown, so the old rectangle's offset within a
    // larger sheet no longer applies and the rectangle starts at zero.
    sprite->setTextureRect(Rect(Vec2::ZERO, texture->getContentSize()));
}

} // namespace extension
} // namespace talp
