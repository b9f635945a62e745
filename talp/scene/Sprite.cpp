/*
 * Builds a textured quad from a rectangle of a texture and keeps its corners, texture coordinates
 * and colours current. The init overloads end in the three-argument initWithTexture, and changes
 * of rect, flip or frame meet in setTextureRect, which refills _quad. Two drawing paths share that
 * quad: without a batch node, draw queues it together with the node's transform; with one, the
 * setters raise dirty flags and updateTransform later writes corners in the batch node's space
 * into the atlas slot _atlasIndex. The _batchNode pointer decides which path applies, so
 * setBatchNode has to run before a sprite is handled as batched.
 */
#include "talp/scene/Sprite.h"

#include <algorithm>

#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/Image.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/AnimationCache.h"
#include "talp/scene/SpriteBatchNode.h"
#include "talp/scene/SpriteFrameCache.h"

namespace talp {

const char* Sprite::WHITE_TEXTURE_KEY = "/tp_2x2_white_image";

namespace {

// Takes over a fresh sprite and runs its init step: success hands it to the autorelease pool,
// failure releases it and gives null. The object is passed in ready-made because the constructor
// is protected and this free function couldn't call it.
template <typename Init> Sprite* make(Sprite* sprite, Init init)
{
    if (sprite && init(sprite)) {
        sprite->autorelease();
        return sprite;
    }
    if (sprite) sprite->release();
    return nullptr;
}

} // namespace

Sprite* Sprite::create()
{
    return make(new Sprite(), [](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& filename)
{
    return make(new Sprite(), [&](Sprite* s) { return s->initWithFile(filename); });
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect)
{
    return make(new Sprite(), [&](Sprite* s) { return s->initWithFile(filename, rect); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture)
{
    return make(new Sprite(), [&](Sprite* s) { return s->initWithTexture(texture); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    return make(new Sprite(), [&](Sprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    // Checked before the allocation, so a null frame costs no sprite.
    if (!spriteFrame) return nullptr;
    return make(new Sprite(), [&](Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    return frame ? createWithSpriteFrame(frame) : nullptr;
}

Sprite::~Sprite()
{
    TP_SAFE_RELEASE(_texture);
}

bool Sprite::init()
{
    // With no texture, setTexture puts in the shared white one, and the zero rect leaves the quad
    // without area until a rect is set.
    return initWithTexture(nullptr, Rect::ZERO);
}

bool Sprite::initWithTexture(Texture2D* texture)
{
    Rect rect;
    if (texture) rect.size = texture->getContentSize();
    return initWithTexture(texture, rect);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect)
{
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithFile(const std::string& filename)
{
    Texture2D* texture = spriteTextureCache()->addImage(filename);
    if (!texture) return false;
    return initWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()));
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect)
{
    Texture2D* texture = spriteTextureCache()->addImage(filename);
    if (!texture) return false;
    return initWithTexture(texture, rect);
}

bool Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    return frame && initWithSpriteFrame(frame);
}

// initWithTexture sets the sprite up with an unrotated rect of its own size; setSpriteFrame has to
// follow, since that call brings in the frame's trim offset, rotation and original size.
bool Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame) return false;
    const bool result = initWithTexture(spriteFrame->getTexture(), spriteFrame->getRect());
    setSpriteFrame(spriteFrame);
    return result;
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    bool result = false;
    if (Node::init()) {
        // Cleared before texture and rect are touched: setTexture returns early for a batched
        // sprite, and setTextureCoords would read the atlas.
        _batchNode = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        _opacityModifyRGB = true;
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        _flippedX = _flippedY = false;
        setAnchorPoint(Vec2(0.5f, 0.5f));
        _offsetPosition = Vec2::ZERO;
        _quad = V3F_C4B_T2F_Quad{};
        // White is written straight into the corners because updateBlendFunc reaches updateColor
        // only when _opacityModifyRGB changes, and for a premultiplied texture it stays true as
        // set above.
        _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = Color4B(255, 255, 255, 255);
        // The qualified call picks this class's program even when a subclass overrides the method.
        Sprite::restoreOwnGLProgramState();
        setTexture(texture);
        setTextureRect(rect, rotated, rect.size);
        setBatchNode(nullptr);
        result = true;
    }
    // Set after setBatchNode, which clears both flags. Starting out fully dirty makes
    // markDirtyAfterTransformChange return at once, so transform setters skip the marking until a
    // batch update or a setBatchNode(nullptr) clears the flags.
    _recursiveDirty = true;
    setDirty(true);
    return result;
}

// Looks the texture up by key, or makes it on first need from 16 bytes: 2 x 2 pixels of 4
// channels, each 255. The result is null when the image can't be made or cached; updateBlendFunc
// and draw both accept a null _texture.
Texture2D* Sprite::whiteTexture()
{
    TextureCache* cache = spriteTextureCache();
    Texture2D* texture = cache->getTextureForKey(WHITE_TEXTURE_KEY);
    if (texture) return texture;
    static const unsigned char pixels[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                             255, 255, 255, 255, 255, 255, 255, 255};
    auto* image = new Image();
    if (image->initWithRawPixels(pixels, sizeof(pixels), 2, 2, 8)) texture = cache->addImage(image, WHITE_TEXTURE_KEY);
    image->release();
    return texture;
}

// When the cache gives no texture for the file, the rect keeps its default and an unbatched sprite
// falls back to the white texture.
void Sprite::setTexture(const std::string& filename)
{
    Texture2D* texture = spriteTextureCache()->addImage(filename);
    setTexture(texture);
    Rect rect;
    if (texture) rect.size = texture->getContentSize();
    setTextureRect(rect);
}

void Sprite::setTexture(Texture2D* texture)
{
    if (!texture) texture = whiteTexture();
    // In a batch the atlas supplies the texture, so the sprite's own one is left as it is.
    if (_batchNode) return;
    if (_texture != texture) {
        TP_SAFE_RETAIN(texture);
        TP_SAFE_RELEASE(_texture);
        _texture = texture;
        // The new texture may store its alpha the other way, so blending and vertex colours are
        // chosen again.
        updateBlendFunc();
    }
}

void Sprite::setTextureRect(const Rect& rect)
{
    setTextureRect(rect, false, rect.size);
}

// Rotation flag, content size and _rect must be in place before the coordinates and the offset are
// worked out from them. The offset is the lower left corner of the trimmed rect inside the
// untrimmed size: a 40 x 20 rect in 50 x 30 with a trim offset of (2, -1) gives x = 2 + (50 - 40)
// / 2 = 7 and y = -1 + (30 - 20) / 2 = 4.
void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize)
{
    _rectRotated = rotated;
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    setTextureCoords(rect);

    Vec2 relativeOffset = _unflippedOffsetPositionFromCenter;
    // A flip mirrors the trim offset about the centre: with a trim of 2 and a margin of 5, x
    // becomes -2 + 5 = 3 instead of 7.
    if (_flippedX) relativeOffset.x = -relativeOffset.x;
    if (_flippedY) relativeOffset.y = -relativeOffset.y;
    _offsetPosition.x = relativeOffset.x + (_contentSize.width - _rect.size.width) / 2;
    _offsetPosition.y = relativeOffset.y + (_contentSize.height - _rect.size.height) / 2;

    // Batched corners depend on the transforms up to the batch node, so that work waits for
    // updateTransform. Otherwise local corners are enough, because draw passes the transform
    // along.
    if (_batchNode)
        setDirty(true);
    else
        setSelfRenderVertices();
}

void Sprite::setSelfRenderVertices()
{
    const float x1 = _offsetPosition.x, y1 = _offsetPosition.y;
    const float x2 = x1 + _rect.size.width, y2 = y1 + _rect.size.height;
    _quad.bl.vertices = Vec3(x1, y1, 0);
    _quad.br.vertices = Vec3(x2, y1, 0);
    _quad.tl.vertices = Vec3(x1, y2, 0);
    _quad.tr.vertices = Vec3(x2, y2, 0);
}

// Scales the rect from points to pixels, then divides by the texture's size to get fractions of
// it. A flip swaps two edges of the texture rect and leaves the vertices alone. A batched sprite
// measures against the atlas's texture, since that is the one drawn.
void Sprite::setTextureCoords(Rect rect)
{
    const float s = spriteContentScaleFactor();
    rect = Rect(rect.origin.x * s, rect.origin.y * s, rect.size.width * s, rect.size.height * s);
    Texture2D* texture = _batchNode ? _textureAtlas->getTexture() : _texture;
    // Without a texture there is no size to divide by, and the old coordinates stay.
    if (!texture) return;
    const float W = static_cast<float>(texture->getPixelsWide());
    const float H = static_cast<float>(texture->getPixelsHigh());
    float left, right, top, bottom;
    // A rotated rect lies on its side in the texture, so its height runs across and its width runs
    // down. Origin (10, 20) and size 30 x 40 in a 100 x 100 pixel texture at scale 1 give left
    // 0.1, right 0.5, top 0.2 and bottom 0.5.
    if (_rectRotated) {
        left = rect.origin.x / W;
        right = (rect.origin.x + rect.size.height) / W;
        top = rect.origin.y / H;
        bottom = (rect.origin.y + rect.size.width) / H;
        // Moving along the sprite's x axis means moving vertically in the texture here, so a
        // horizontal flip swaps top and bottom, not left and right as in the other branch.
        if (_flippedX) std::swap(top, bottom);
        if (_flippedY) std::swap(left, right);
        _quad.bl.texCoords = Tex2F(left, top);
        _quad.br.texCoords = Tex2F(left, bottom);
        _quad.tl.texCoords = Tex2F(right, top);
        _quad.tr.texCoords = Tex2F(right, bottom);
    } else {
        left = rect.origin.x / W;
        right = (rect.origin.x + rect.size.width) / W;
        top = rect.origin.y / H;
        bottom = (rect.origin.y + rect.size.height) / H;
        if (_flippedX) std::swap(left, right);
        if (_flippedY) std::swap(top, bottom);
        _quad.bl.texCoords = Tex2F(left, bottom);
        _quad.br.texCoords = Tex2F(right, bottom);
        _quad.tl.texCoords = Tex2F(left, top);
        _quad.tr.texCoords = Tex2F(right, top);
    }
}

// Feeds the current rect, rotation and size back into setTextureRect, which redoes both the
// coordinates and the mirrored trim offset.
void Sprite::setFlippedX(bool flippedX)
{
    if (_flippedX == flippedX) return;
    _flippedX = flippedX;
    setTextureRect(_rect, _rectRotated, _contentSize);
}

void Sprite::setFlippedY(bool flippedY)
{
    if (_flippedY == flippedY) return;
    _flippedY = flippedY;
    setTextureRect(_rect, _rectRotated, _contentSize);
}

// An unknown name leaves the current frame showing.
void Sprite::setSpriteFrame(const std::string& spriteFrameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (frame) setSpriteFrame(frame);
}

// Trim offset and texture go in before setTextureRect, which needs the first for _offsetPosition
// and the second for its pixel size. A null frame changes nothing.
void Sprite::setSpriteFrame(SpriteFrame* newFrame)
{
    if (!newFrame) return;
    _unflippedOffsetPositionFromCenter = newFrame->getOffset();
    Texture2D* texture = newFrame->getTexture();
    if (texture != _texture) setTexture(texture);
    _rectRotated = newFrame->isRotated();
    setTextureRect(newFrame->getRect(), _rectRotated, newFrame->getOriginalSize());
}

// Makes a frame from the present state, multiplying by the same factor that setTextureCoords uses
// to get pixels. The trim offset is the unflipped one, so flips don't show in the result.
SpriteFrame* Sprite::getSpriteFrame() const
{
    const float s = spriteContentScaleFactor();
    return SpriteFrame::createWithTexture(
        _texture, Rect(_rect.origin.x * s, _rect.origin.y * s, _rect.size.width * s, _rect.size.height * s),
        _rectRotated, _unflippedOffsetPositionFromCenter * s, _contentSize * s);
}

// Textures are compared by their GL name, so two objects with the same name count as equal.
// Rotation and original size take no part.
bool Sprite::isFrameDisplayed(SpriteFrame* frame) const
{
    if (!frame) return false;
    Texture2D* texture = frame->getTexture();
    return frame->getRect().equals(_rect) && texture && _texture && texture->getName() == _texture->getName() &&
           frame->getOffset().equals(_unflippedOffsetPositionFromCenter);
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex)
{
    Animation* animation = AnimationCache::getInstance()->getAnimation(animationName);
    // Valid indices run from 0 to the frame count minus one.
    if (!animation || frameIndex < 0 || frameIndex >= animation->getFrames().size()) return;
    setSpriteFrame(animation->getFrames().at(frameIndex)->getSpriteFrame());
}

void Sprite::setOpacityModifyRGB(bool modify)
{
    if (_opacityModifyRGB == modify) return;
    _opacityModifyRGB = modify;
    updateColor();
}

// A premultiplied texture needs vertex colours scaled by opacity as well, or a faded sprite would
// stay too bright; the two settings therefore change together. This overwrites a function given
// through setBlendFunc, which has to be set again after a texture change.
void Sprite::updateBlendFunc()
{
    if (!_texture || !_texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    } else {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setOpacityModifyRGB(true);
    }
}

// With _opacityModifyRGB the colour is scaled by the opacity and cut to a whole number: red 200 at
// opacity 128 gives 200 * 128 / 255 = 100.4, stored as 100, while alpha stays 128.
void Sprite::updateColor()
{
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_opacityModifyRGB) {
        color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255.0f);
        color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255.0f);
        color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255.0f);
    }
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = color;
    if (_batchNode) {
        // The atlas holds its own copy of the quad, so new colours go to the slot straight away.
        // Without a slot, the dirty flag leaves the copy to a later updateTransform.
        if (_atlasIndex != INDEX_NOT_INITIALIZED)
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        else
            setDirty(true);
    }
}

// ---- dirty propagation

void Sprite::markDirtyAfterTransformChange()
{
    // A raised _recursiveDirty means the marking has been done, so a run of setters between two
    // batch updates walks the subtree at most once.
    if (_recursiveDirty) return;
    _recursiveDirty = true;
    setDirty(true);
    // The children's batched corners are computed through this sprite's transform, so they are
    // stale too.
    if (!_children.empty()) setDirtyRecursively(true);
}

void Sprite::setDirtyRecursively(bool value)
{
    _recursiveDirty = value;
    setDirty(value);
    for (Node* child : _children) {
        if (auto* sprite = dynamic_cast<Sprite*>(child)) sprite->setDirtyRecursively(true);
    }
}

// Like the setters below, stores the value in Node and then marks the sprite: atlas corners have
// the transform worked into them and would otherwise stay where they were.
void Sprite::setScaleX(float v)
{
    Node::setScaleX(v);
    markDirtyAfterTransformChange();
}
void Sprite::setScaleY(float v)
{
    Node::setScaleY(v);
    markDirtyAfterTransformChange();
}
void Sprite::setScale(float v)
{
    Node::setScale(v);
    markDirtyAfterTransformChange();
}
void Sprite::setScale(float x, float y)
{
    Node::setScale(x, y);
    markDirtyAfterTransformChange();
}
void Sprite::setPosition(const Vec2& p)
{
    Node::setPosition(p);
    markDirtyAfterTransformChange();
}
void Sprite::setPosition(float x, float y)
{
    Node::setPosition(x, y);
    markDirtyAfterTransformChange();
}
void Sprite::setPositionZ(float z)
{
    Node::setPositionZ(z);
    markDirtyAfterTransformChange();
}
void Sprite::setSkewX(float v)
{
    Node::setSkewX(v);
    markDirtyAfterTransformChange();
}
void Sprite::setSkewY(float v)
{
    Node::setSkewY(v);
    markDirtyAfterTransformChange();
}
void Sprite::setAnchorPoint(const Vec2& a)
{
    Node::setAnchorPoint(a);
    markDirtyAfterTransformChange();
}
void Sprite::setVisible(bool v)
{
    Node::setVisible(v);
    // Hiding is treated as a transform change because updateTransform collapses the quads of a
    // hidden sprite and of the sprites under it, so the children need marking too.
    markDirtyAfterTransformChange();
}
void Sprite::setRotation(float v)
{
    Node::setRotation(v);
    markDirtyAfterTransformChange();
}
void Sprite::setRotationSkewX(float v)
{
    Node::setRotationSkewX(v);
    markDirtyAfterTransformChange();
}
void Sprite::setRotationSkewY(float v)
{
    Node::setRotationSkewY(v);
    markDirtyAfterTransformChange();
}
void Sprite::ignoreAnchorPointForPosition(bool v)
{
    Node::ignoreAnchorPointForPosition(v);
}

// ---- batch membership

void Sprite::setBatchNode(SpriteBatchNode* batchNode)
{
    // Joining a batch takes its atlas pointer but no index, which the batch gives out afterwards.
    // The stored transform is dropped because it belongs to the sprite's former place in the tree.
    _batchNode = batchNode;
    if (batchNode) {
        _transformToBatch.reset();
        _textureAtlas = batchNode->getTextureAtlas();
    } else {
        // Leaving a batch turns the sprite back into one that draws itself: no slot, clean flags,
        // and corners in local space again, since the batched ones had the transforms worked in.
        _atlasIndex = INDEX_NOT_INITIALIZED;
        _textureAtlas = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        setSelfRenderVertices();
    }
}

// Acts only on a dirty sprite. A parent has to be updated before its sprite children, which read
// its transformToBatch and _shouldBeHidden.
void Sprite::updateTransform()
{
    if (isDirty()) {
        auto* parentSprite = dynamic_cast<Sprite*>(_parent);
        const bool parentIsBatch = !_parent || _parent == static_cast<Node*>(_batchNode);
        if (!_visible || (!parentIsBatch && parentSprite && parentSprite->_shouldBeHidden)) {
            // Four corners at one point cover no pixels, so the sprite disappears but keeps its
            // slot, and the indices of the others stay valid.
            _quad.br.vertices = _quad.tl.vertices = _quad.tr.vertices = _quad.bl.vertices = Vec3(0, 0, 0);
            _shouldBeHidden = true;
        } else {
            _shouldBeHidden = false;
            const Mat4* toBatch = nullptr;
            if (parentIsBatch || !parentSprite) {
                _transformToBatch.reset();
                toBatch = &getNodeToParentTransform();
            } else {
                // The product applies the sprite's own transform first and then its parent's path
                // to the batch node.
                if (!_transformToBatch) _transformToBatch.reset(new Mat4());
                *_transformToBatch = parentSprite->transformToBatch() * getNodeToParentTransform();
                toBatch = _transformToBatch.get();
            }
            const float* m = toBatch->m;
            const float x1 = _offsetPosition.x, y1 = _offsetPosition.y;
            const float x2 = x1 + _rect.size.width, y2 = y1 + _rect.size.height;
            const float z = _positionZ;
            // Applies a column-major matrix to a point in the plane: a pure move by (100, 50)
            // takes the corner (7, 4) to (107, 54). Depth is the sprite's own _positionZ.
            auto map = [&](float px, float py) {
                return Vec3(px * m[0] + py * m[4] + m[12], px * m[1] + py * m[5] + m[13], z);
            };
            _quad.bl.vertices = map(x1, y1);
            _quad.br.vertices = map(x2, y1);
            _quad.tl.vertices = map(x1, y2);
            _quad.tr.vertices = map(x2, y2);
        }
        if (_textureAtlas && _atlasIndex != INDEX_NOT_INITIALIZED) _textureAtlas->updateQuad(&_quad, _atlasIndex);
        // Lowering both flags lets the next setter mark the subtree again.
        _recursiveDirty = false;
        setDirty(false);
    }
    Node::updateTransform();
}

// ---- children

void Sprite::addChild(Node* child, int zOrder, int tag)
{
    if (!child) return;
    if (_batchNode) {
        auto* sprite = dynamic_cast<Sprite*>(child);
        // A batch draws quads from one atlas, so another kind of node is turned away before the
        // tree changes.
        if (!sprite) {
            refuse("Sprite: only sprites can be added to a sprite inside a batch node");
            return;
        }
        // The child gets a slot at the end of the atlas; the reorder flags raised up to the batch
        // node let its next sort move it to its z order.
        _batchNode->appendChild(sprite);
        if (!_reorderChildDirty) setReorderChildDirtyRecursively();
    }
    Node::addChild(child, zOrder, tag);
}

void Sprite::addChild(Node* child, int zOrder, const std::string& name)
{
    if (!child) return;
    if (_batchNode) {
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (!sprite) {
            refuse("Sprite: only sprites can be added to a sprite inside a batch node");
            return;
        }
        _batchNode->appendChild(sprite);
        if (!_reorderChildDirty) setReorderChildDirtyRecursively();
    }
    Node::addChild(child, zOrder, name);
}

void Sprite::reorderChild(Node* child, int zOrder)
{
    // While the flag is up a sort is already pending, so the marking is skipped.
    if (_batchNode && !_reorderChildDirty) {
        setReorderChildDirtyRecursively();
        _batchNode->reorderBatch(true);
    }
    Node::reorderChild(child, zOrder);
}

void Sprite::removeChild(Node* child, bool cleanup)
{
    // The slot is given up first, while the tree still holds the child, because Node::removeChild
    // may drop the last reference to it.
    if (_batchNode) {
        if (auto* sprite = dynamic_cast<Sprite*>(child)) _batchNode->removeSpriteFromAtlas(sprite);
    }
    Node::removeChild(child, cleanup);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_batchNode) {
        for (Node* child : _children) {
            if (auto* sprite = dynamic_cast<Sprite*>(child)) _batchNode->removeSpriteFromAtlas(sprite);
        }
    }
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Sprite::sortAllChildren()
{
    if (!_reorderChildDirty) return;
    // Stable, so children that compare equal keep their present order.
    std::stable_sort(_children.begin(), _children.end(), Node::childLess);
    // The batch node numbers the whole tree in one go, so the deeper lists must be in order before
    // it starts.
    if (_batchNode) {
        for (Node* child : _children)
            child->sortAllChildren();
    }
    _reorderChildDirty = false;
}

// Marks the sprites from here up to the batch node, because sortAllChildren stops at a sprite
// whose flag is down and wouldn't reach a change below it. The batch node's own flag is left to
// the callers: addChild gets it raised by appendChild, and reorderChild calls reorderBatch.
void Sprite::setReorderChildDirtyRecursively()
{
    if (_reorderChildDirty) return;
    _reorderChildDirty = true;
    Node* node = _parent;
    while (node && node != static_cast<Node*>(_batchNode)) {
        if (auto* sprite = dynamic_cast<Sprite*>(node)) sprite->setReorderChildDirtyRecursively();
        node = node->getParent();
    }
}

// ---- drawing

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // The screen test is repeated only when the transform changed; other frames reuse the
    // remembered answer.
    if (flags & FLAGS_TRANSFORM_DIRTY) _insideBounds = renderer->isInsideScreen(transform, _contentSize);
    if (!_insideBounds) return;
    if (!_quadCommand) _quadCommand.reset(new QuadCommand());
    // The command gets the address of _quad, and the renderer the address of the command. Both
    // belong to this sprite, which has to outlive their use.
    _quadCommand->init(_globalZOrder, _texture ? _texture->getName() : 0, getGLProgramState(), _blendFunc, &_quad, 1,
                       transform);
    renderer->addCommand(_quadCommand.get());
}

std::string Sprite::getDescription() const
{
    int textureId = 0;
    // In a batch the atlas's texture is the one drawn, so its name is given in place of the
    // sprite's own.
    if (_batchNode && _batchNode->getTextureAtlas() && _batchNode->getTextureAtlas()->getTexture())
        textureId = static_cast<int>(_batchNode->getTextureAtlas()->getTexture()->getName());
    else if (_texture)
        textureId = static_cast<int>(_texture->getName());
    return StringUtils::format("<Sprite | Tag = %d, TextureID = %d>", _tag, textureId);
}

void Sprite::restoreOwnGLProgramState()
{
    // Named once: the key outgrows a short string, and every sprite asks for it.
    static const std::string programName = GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(programName));
}

} // namespace talp
