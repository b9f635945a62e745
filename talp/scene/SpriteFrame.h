// One image inside a texture: its rectangle, whether it lies rotated, how it was
// trimmed (offset and untrimmed size), and the texture or the file that holds it.
#pragma once

#include <string>

#include "talp/foundation/Clonable.h"
#include "talp/foundation/Geometry.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Vec2.h"

namespace talp {

class Texture2D;
class TextureCache;

class SpriteFrame : public Ref, public Clonable
{
public:
    // Rect in points; the pixel values are derived with the content scale factor.
    static SpriteFrame* create(const std::string& filename, const Rect& rect);
    // All values in pixels.
    static SpriteFrame* create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                               const Size& originalSize);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                          const Size& originalSize);

    SpriteFrame() = default;
    ~SpriteFrame() override;

    bool initWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated, const Vec2& offsetInPixels,
                         const Size& originalSizeInPixels);
    bool initWithTextureFilename(const std::string& filename, const Rect& rectInPixels, bool rotated,
                                 const Vec2& offsetInPixels, const Size& originalSizeInPixels);

    const Rect& getRectInPixels() const { return _rectInPixels; }
    void setRectInPixels(const Rect& rectInPixels);
    const Rect& getRect() const { return _rect; }
    void setRect(const Rect& rect);
    bool isRotated() const { return _rotated; }
    void setRotated(bool rotated) { _rotated = rotated; }
    const Vec2& getOffsetInPixels() const { return _offsetInPixels; }
    void setOffsetInPixels(const Vec2& offsetInPixels);
    const Vec2& getOffset() const { return _offset; }
    void setOffset(const Vec2& offset);
    const Size& getOriginalSizeInPixels() const { return _originalSizeInPixels; }
    void setOriginalSizeInPixels(const Size& size) { _originalSizeInPixels = size; }
    const Size& getOriginalSize() const { return _originalSize; }
    void setOriginalSize(const Size& size) { _originalSize = size; }
    const std::string& getTextureFilename() const { return _textureFilename; }

    // Without a texture but with a file name: the file's texture from the cache,
    // returned without being kept.
    Texture2D* getTexture();
    void setTexture(Texture2D* texture);

    SpriteFrame* clone() const override;

protected:
    Vec2 _offset;
    Size _originalSize;
    Rect _rectInPixels;
    bool _rotated = false;
    Rect _rect;
    Vec2 _offsetInPixels;
    Size _originalSizeInPixels;
    Texture2D* _texture = nullptr;
    std::string _textureFilename;
};

// The texture cache sprites, frames and sheets load through (the director's).
TextureCache* spriteTextureCache();
// The director's content scale factor.
float spriteContentScaleFactor();

} // namespace talp
