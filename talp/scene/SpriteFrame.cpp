/*
 * Holds one image's placement inside a texture in two units, texture pixels and points, which
 * differ by the director's content scale factor. The create functions all pass through
 * initWithTexture, which takes pixels and divides to get points, and the setters defined here
 * update both units together. A frame has either a texture it retains or only a file name, in
 * which case the texture cache is asked for the image when getTexture is called.
 */
#include "talp/scene/SpriteFrame.h"

#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

namespace talp {

namespace {

// The director hands out its texture cache once it has one; until then sprites
// share a process-wide cache of their own so that files still load once.
template <typename D> auto directorCache(D* director, int) -> decltype(director->getTextureCache())
{
    // The argument 0 is an int, so this overload is preferred when the director's type has
    // getTextureCache. Without that member its return type cannot be formed, the compiler drops
    // it, and 0 converts to long for the overload below.
    return director->getTextureCache();
}

template <typename D> TextureCache* directorCache(D*, long)
{
    static TextureCache* cache = new TextureCache();
    return cache;
}

// With a scale factor of 2, a rect at (10, 5) sized 20 x 30 in points becomes (20, 10) sized 40 x
// 60 in pixels.
Rect toPixels(const Rect& r, float s)
{
    return Rect(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
}

} // namespace

TextureCache* spriteTextureCache()
{
    return directorCache(Director::getInstance(), 0);
}

float spriteContentScaleFactor()
{
    return Director::getInstance()->getContentScaleFactor();
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect)
{
    Rect px = toPixels(rect, spriteContentScaleFactor());
    // The original size equals the rect's own size and the offset is zero, so the frame counts as
    // untrimmed.
    return create(filename, px, false, Vec2::ZERO, px.size);
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize)
{
    auto* frame = new SpriteFrame();
    frame->initWithTextureFilename(filename, rect, rotated, offset, originalSize);
    frame->autorelease();
    return frame;
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect)
{
    Rect px = toPixels(rect, spriteContentScaleFactor());
    return createWithTexture(texture, px, false, Vec2::ZERO, px.size);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize)
{
    auto* frame = new SpriteFrame();
    frame->initWithTexture(texture, rect, rotated, offset, originalSize);
    frame->autorelease();
    return frame;
}

SpriteFrame::~SpriteFrame()
{
    TP_SAFE_RELEASE(_texture);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                                  const Vec2& offsetInPixels, const Size& originalSizeInPixels)
{
    // Goes through the setter so that a second init releases the texture held before.
    setTexture(texture);
    const float s = spriteContentScaleFactor();
    _rectInPixels = rectInPixels;
    _rect = Rect(rectInPixels.origin.x / s, rectInPixels.origin.y / s, rectInPixels.size.width / s,
                 rectInPixels.size.height / s);
    _offsetInPixels = offsetInPixels;
    _offset = offsetInPixels / s;
    _originalSizeInPixels = originalSizeInPixels;
    _originalSize = Size(originalSizeInPixels.width / s, originalSizeInPixels.height / s);
    _rotated = rotated;
    return true;
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rectInPixels, bool rotated,
                                          const Vec2& offsetInPixels, const Size& originalSizeInPixels)
{
    initWithTexture(nullptr, rectInPixels, rotated, offsetInPixels, originalSizeInPixels);
    // Only the name is stored and nothing is loaded here; getTexture uses it because the texture
    // was just set to null.
    _textureFilename = filename;
    return true;
}

void SpriteFrame::setRect(const Rect& rect)
{
    _rect = rect;
    _rectInPixels = toPixels(rect, spriteContentScaleFactor());
}

void SpriteFrame::setRectInPixels(const Rect& rectInPixels)
{
    const float s = spriteContentScaleFactor();
    _rectInPixels = rectInPixels;
    _rect = Rect(rectInPixels.origin.x / s, rectInPixels.origin.y / s, rectInPixels.size.width / s,
                 rectInPixels.size.height / s);
}

void SpriteFrame::setOffset(const Vec2& offset)
{
    _offset = offset;
    _offsetInPixels = offset * spriteContentScaleFactor();
}

void SpriteFrame::setOffsetInPixels(const Vec2& offsetInPixels)
{
    _offsetInPixels = offsetInPixels;
    _offset = offsetInPixels / spriteContentScaleFactor();
}

Texture2D* SpriteFrame::getTexture()
{
    if (_texture) return _texture;
    // The result is not put in _texture, so each call asks the cache again.
    if (!_textureFilename.empty()) return spriteTextureCache()->addImage(_textureFilename);
    return nullptr;
}

void SpriteFrame::setTexture(Texture2D* texture)
{
    // Setting the same texture again must stop here: releasing first could destroy it if this
    // frame held the last reference.
    if (_texture == texture) return;
    TP_SAFE_RELEASE(_texture);
    TP_SAFE_RETAIN(texture);
    _texture = texture;
}

SpriteFrame* SpriteFrame::clone() const
{
    // The copy is built from pixel values, and its points are derived again with the scale factor
    // in force now. Both the file name and the texture carry over, and the copy retains the
    // texture itself.
    SpriteFrame* copy =
        SpriteFrame::create(_textureFilename, _rectInPixels, _rotated, _offsetInPixels, _originalSizeInPixels);
    copy->setTexture(_texture);
    return copy;
}

} // namespace talp
