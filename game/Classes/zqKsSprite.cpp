/*
 * Creates sprites whose blend function and anchor are chosen at creation, and lets their texture
 * and drawn place change afterwards. Creation goes through initWithOptions, which stores the blend
 * choice that updateBlendFunc later puts back. The centre offset is kept apart from the position
 * and joins the transform only when that is rebuilt, so a change of offset has to mark the
 * transform dirty.
 */
#include "game/Classes/zqKsSprite.h"

#include <new>

#include "talp/render/Texture2D.h"

using namespace talp;

const BlendFunc zqKsSprite::BLEND_NORMAL = {1 /* GL_ONE */, 0x303 /* GL_ONE_MINUS_SRC_ALPHA */};
const BlendFunc zqKsSprite::BLEND_ADDITIVE = {1 /* GL_ONE */, 0x304 /* GL_DST_ALPHA */};

zqKsSprite* zqKsSprite::create(Texture2D* texture, bool topLeftAnchor, bool additiveBlend)
{
    zqKsSprite* sprite = new (std::nothrow) zqKsSprite();
    if (sprite && sprite->initWithOptions(texture, topLeftAnchor, additiveBlend)) {
        sprite->autorelease();
        return sprite;
    }
    if (sprite) sprite->release();
    return nullptr;
}

bool zqKsSprite::initWithOptions(Texture2D* texture, bool topLeftAnchor, bool additiveBlend)
{
    _recursiveDirty = true;
    setDirty(true);
    if (!Sprite::init()) return false;

    _blendChoice = additiveBlend ? BLEND_ADDITIVE : BLEND_NORMAL;
    setBlendFunc(_blendChoice);
    setOpacityModifyRGB(true);
    setAnchorPoint(topLeftAnchor ? Vec2(0, 1) : Vec2(0.5f, 0.5f));
    if (texture) setTextureAutoSetRect(texture);
    return true;
}

void zqKsSprite::setTextureOnly(Texture2D* texture)
{
    // Retained before the old one is released, so passing the texture already held cannot destroy
    // it in between.
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
}

bool zqKsSprite::setTextureAutoSetRect(Texture2D* texture)
{
    setTextureOnly(texture);
    if (!texture) {
        setTextureRect(Rect(0, 0, 0, 0));
        return false;
    }
    setTextureRect(Rect(Vec2::ZERO, texture->getContentSize()));
    return true;
}

void zqKsSprite::setCenterOffset(int32_t x, int32_t y)
{
    _centerOffsetX = x;
    _centerOffsetY = y;
    markTransformDirty();
    _usingNormalizedPosition = false;
    if (!isDirty()) {
        setDirty(true);
        if (!_children.empty()) setDirtyRecursively(true);
    }
}

const Mat4& zqKsSprite::getNodeToParentTransform() const
{
    // A clean transform already holds the offset; going on would add it a second time.
    if (!_transformDirty) return _transform;
    Sprite::getNodeToParentTransform();
    // The translation column takes a shift of the start point unchanged through the
    // anchor, rotation, skew and additional-transform steps, so adding it here is the
    // same as starting from the shifted position.
    _transform.m[12] += float(_centerOffsetX);
    _transform.m[13] += float(_centerOffsetY);
    return _transform;
}

void zqKsSprite::updateBlendFunc()
{
    _blendFunc = _blendChoice;
    setOpacityModifyRGB(true);
}
