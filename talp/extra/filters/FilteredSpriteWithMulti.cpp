/*
 * Runs a list of filters over a source texture or sprite frame and ends with the sprite holding
 * the filtered picture. updateFilters makes the off-screen target and sets the pass index to 0;
 * from then on each update draws one filter through a temporary FilteredSpriteWithOne. The first
 * pass reads the source, and later ones read what the pass before left in the target. The source
 * must therefore be set before updateFilters, and the scheduled update must be running for the
 * chain to advance. A negative pass index means that no chain is under way.
 */
#include "talp/extra/filters/FilteredSpriteWithMulti.h"

#include "talp/extra/filters/FilteredSpriteWithOne.h"
#include "talp/platform/Image.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/RenderTexture.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"

namespace talp {
namespace extension {

FilteredSpriteWithMulti* FilteredSpriteWithMulti::create()
{
    auto* sprite = new FilteredSpriteWithMulti();
    if (!sprite->init()) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    sprite->_passIndex = -1;
    // Without this schedule update would not be called and a started chain would stay at its first
    // pass.
    sprite->scheduleUpdate();
    return sprite;
}

FilteredSpriteWithMulti* FilteredSpriteWithMulti::create(const std::string& filename)
{
    FilteredSpriteWithMulti* sprite = create();
    if (!sprite) return nullptr;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    // An image that does not load leaves the sprite without a source.
    if (texture) {
        sprite->setTSTexture(texture);
        sprite->setTSRect(Rect(Vec2::ZERO, texture->getContentSize()));
    }
    return sprite;
}

FilteredSpriteWithMulti* FilteredSpriteWithMulti::create(const std::string& filename, const Rect& rect)
{
    FilteredSpriteWithMulti* sprite = create();
    if (!sprite) return nullptr;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    sprite->setTSTexture(cache ? cache->addImage(filename) : nullptr);
    sprite->setTSRect(rect);
    return sprite;
}

FilteredSpriteWithMulti* FilteredSpriteWithMulti::createWithTexture(Texture2D* texture)
{
    FilteredSpriteWithMulti* sprite = create();
    if (!sprite) return nullptr;
    sprite->setTSTexture(texture);
    if (texture) sprite->setTSRect(Rect(Vec2::ZERO, texture->getContentSize()));
    return sprite;
}

FilteredSpriteWithMulti* FilteredSpriteWithMulti::createWithTexture(Texture2D* texture, const Rect& rect)
{
    FilteredSpriteWithMulti* sprite = create();
    if (!sprite) return nullptr;
    sprite->setTSTexture(texture);
    sprite->setTSRect(rect);
    return sprite;
}

// A null frame still gives a sprite, but one without a source, so updateFilters returns false for
// it until a texture or frame is set.
FilteredSpriteWithMulti* FilteredSpriteWithMulti::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    FilteredSpriteWithMulti* sprite = create();
    if (sprite) sprite->setTSFrame(spriteFrame);
    return sprite;
}

FilteredSpriteWithMulti* FilteredSpriteWithMulti::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    return createWithSpriteFrame(SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName));
}

FilteredSpriteWithMulti::~FilteredSpriteWithMulti()
{
    TP_SAFE_RELEASE(_texture);
    TP_SAFE_RELEASE(_frame);
    TP_SAFE_RELEASE(_target);
    TP_SAFE_RELEASE(_pass);
}

// The new texture is retained before the old one is released. If the same texture is set again
// while this sprite holds its last reference, the count goes 1, 2, 1; the other order would reach
// 0 and destroy it.
void FilteredSpriteWithMulti::setTSTexture(Texture2D* texture)
{
    TP_SAFE_RETAIN(texture);
    TP_SAFE_RELEASE(_texture);
    _texture = texture;
}

void FilteredSpriteWithMulti::setTSFrame(SpriteFrame* frame)
{
    TP_SAFE_RETAIN(frame);
    TP_SAFE_RELEASE(_frame);
    _frame = frame;
}

void FilteredSpriteWithMulti::setFilter(Filter*) {}

void FilteredSpriteWithMulti::drawFilter() {}

// Goes back to the unfiltered source. A texture takes precedence over a frame, the same order
// updateFilters uses, and with neither set the sprite keeps its present picture.
void FilteredSpriteWithMulti::clearFilter()
{
    _filters.clear();
    if (_texture) {
        initWithTexture(_texture, _rect);
    } else if (_frame) {
        initWithSpriteFrame(_frame);
    }
}

bool FilteredSpriteWithMulti::updateFilters()
{
    Size size;
    if (_texture) {
        size = _texture->getContentSize();
    } else if (_frame) {
        size = _frame->getRect().size;
    } else {
        return false;
    }
    // The size is cut to whole pixels, so 100.7 by 50.2 gives a target of 100 by 50.
    RenderTexture* target = RenderTexture::create(int(size.width), int(size.height));
    if (!target) return false;
    // The target is used again by later updates, so this sprite keeps its own reference until the
    // next start or its destruction.
    target->retain();
    TP_SAFE_RELEASE(_target);
    _target = target;
    _passIndex = 0;
    return true;
}

// Copies the target's pixels into a separate texture, so the next pass does not sample the target
// it is drawing into. The image belongs to this method and is released once the texture has been
// made from it. The texture is autoreleased, so a caller that wants to keep it must see that it is
// retained.
Texture2D* FilteredSpriteWithMulti::textureFromTarget()
{
    Image* image = _target ? _target->newImage(true) : nullptr;
    if (!image) return nullptr;
    auto* texture = new Texture2D();
    const bool ok = texture->initWithImage(image);
    image->release();
    if (!ok) {
        texture->release();
        return nullptr;
    }
    texture->autorelease();
    return texture;
}

// With three filters, the updates after a start see the indexes 0, 1 and 2 and draw one pass each;
// the fourth sees 3, which equals the list size, and takes the result.
void FilteredSpriteWithMulti::update(float)
{
    if (_passIndex < 0 || !_target) return;

    if (_passIndex < int(_filters.size())) {
        Filter* filter = _filters.at(size_t(_passIndex));
        FilteredSpriteWithOne* pass = nullptr;
        if (_passIndex == 0) {
            pass = _texture ? FilteredSpriteWithOne::createWithTexture(_texture)
                            : FilteredSpriteWithOne::createWithSpriteFrame(_frame);
        } else if (Texture2D* previous = textureFromTarget()) {
            pass = FilteredSpriteWithOne::createWithTexture(previous);
        }
        // The pass of the previous update is let go only now, because visiting a node merely
        // queues its drawing and the sprite has to outlive that.
        TP_SAFE_RELEASE_NULL(_pass);
        ++_passIndex;
        // A pass that cannot be made (read-back failed) ends the chain on what is there.
        if (!pass) return;
        _pass = pass;
        _pass->retain();
        _target->begin();
        // The filter is set before the visit, since setFilter installs the program state the pass
        // is drawn with.
        _pass->setFilter(filter);
        // Puts the picture's lower left corner on the target's origin. With a centred anchor, a
        // 100 by 60 picture would leave only a 50 by 30 quarter inside.
        _pass->setAnchorPoint(Vec2::ZERO);
        _pass->visit();
        _target->end();
        return;
    }

    // Back to idle first, so the result is taken once per start even when the read-back fails; in
    // that case the sprite keeps its picture.
    _passIndex = -1;
    if (Texture2D* result = textureFromTarget()) initWithTexture(result);
    TP_SAFE_RELEASE_NULL(_pass);
}

} // namespace extension
} // namespace talp
