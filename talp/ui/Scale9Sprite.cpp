/*
 * Draws an image at any size by cutting it into nine slices: corners keep their size, edges
 * stretch along one axis and the centre along both. The factories and init overloads all lead to
 * updateWithSprite, which stores the frame geometry and has buildSlices cut the texture. Setters
 * that change size or anchor only mark positions dirty; visit then calls sortSlices, which lays
 * the slices out before drawing. Slices live in _protectedChildren, apart from _children, so
 * lifecycle, colour and opacity calls are passed to them by hand. With _scale9Enabled off, the
 * whole _scale9Image is drawn instead.
 */
#include "talp/ui/Scale9Sprite.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Log.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteBatchNode.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"

namespace talp {
namespace ui {

namespace {

// Shared end of the factories: the object is handed over autoreleased when init succeeds, and
// deleted when it fails. A null sprite from a failed allocation skips init and ends as null.
template <typename Init> Scale9Sprite* makeScale9(Scale9Sprite* sprite, Init init)
{
    if (sprite && init(sprite)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

Rect intersectRect(const Rect& a, const Rect& b)
{
    const float x = std::max(a.origin.x, b.origin.x);
    const float y = std::max(a.origin.y, b.origin.y);
    // Rectangles that do not overlap give a width or height of 0 rather than a negative one, and
    // addSlice later skips such a slice. Spans 0 to 10 and 4 to 20 give x 4 and width 6.
    const float w = std::max(0.0f, std::min(a.getMaxX(), b.getMaxX()) - x);
    const float h = std::max(0.0f, std::min(a.getMaxY(), b.getMaxY()) - y);
    return Rect(x, y, w, h);
}

} // namespace

Scale9Sprite::Scale9Sprite()
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Scale9Sprite::~Scale9Sprite()
{
    // Each slot holds its own reference to its slice, so clearing the child list alone would not
    // be enough.
    releaseSlices();
    TP_SAFE_RELEASE(_scale9Image);
}

// ---- factories ----

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    return makeScale9(new (std::nothrow) Scale9Sprite(),
                      [&](Scale9Sprite* s) { return s->initWithFile(file, rect, capInsets); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect)
{
    return makeScale9(new (std::nothrow) Scale9Sprite(), [&](Scale9Sprite* s) { return s->initWithFile(file, rect); });
}

Scale9Sprite* Scale9Sprite::create(const Rect& capInsets, const std::string& file)
{
    return makeScale9(new (std::nothrow) Scale9Sprite(),
                      [&](Scale9Sprite* s) { return s->initWithFile(capInsets, file); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file)
{
    return makeScale9(new (std::nothrow) Scale9Sprite(), [&](Scale9Sprite* s) { return s->initWithFile(file); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    return makeScale9(new (std::nothrow) Scale9Sprite(),
                      [&](Scale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame, capInsets); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return makeScale9(new (std::nothrow) Scale9Sprite(),
                      [&](Scale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets)
{
    return makeScale9(new (std::nothrow) Scale9Sprite(),
                      [&](Scale9Sprite* s) { return s->initWithSpriteFrameName(spriteFrameName, capInsets); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    Scale9Sprite* ret = makeScale9(new (std::nothrow) Scale9Sprite(),
                                   [&](Scale9Sprite* s) { return s->initWithSpriteFrameName(spriteFrameName); });
    // Null here means a failed allocation or a name the frame cache does not hold.
    if (!ret) talp::logError("Could not allocate Scale9Sprite()");
    return ret;
}

// ---- initialisers ----

bool Scale9Sprite::init()
{
    return init(nullptr, Rect::ZERO, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    Sprite* sprite = Sprite::create(file);
    return init(sprite, rect, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect)
{
    // Zero cap insets ask buildSlices to cut the image into thirds.
    return initWithFile(file, rect, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const Rect& capInsets, const std::string& file)
{
    return initWithFile(file, Rect::ZERO, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file)
{
    // A zero rect stands for the whole texture; updateWithSprite fills in the real size.
    return initWithFile(file, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    // A missing frame is a failure, unlike a missing sprite, because the geometry below is read
    // from the frame.
    if (!spriteFrame) return false;
    Sprite* sprite = Sprite::createWithSpriteFrame(spriteFrame);
    return init(sprite, spriteFrame->getRect(), spriteFrame->isRotated(), spriteFrame->getOffset(),
                spriteFrame->getOriginalSize(), capInsets);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return initWithSpriteFrame(spriteFrame, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (!frame) return false;
    return initWithSpriteFrame(frame, capInsets);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    return initWithSpriteFrameName(spriteFrameName, Rect::ZERO);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    // Using the rect's own size as the original size, with no offset, describes a frame that has
    // no trimmed margin.
    return init(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, const Rect& capInsets)
{
    return init(sprite, rect, false, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                        const Rect& capInsets)
{
    // A missing sprite is no failure: the node stays empty.
    if (sprite) updateWithSprite(sprite, rect, rotated, offset, originalSize, capInsets);
    return true;
}

bool Scale9Sprite::initFromBatchTexture(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                        const Rect& capInsets)
{
    // Without a batch node the sprite is null, and init still succeeds with an empty node.
    Sprite* sprite = batchNode ? Sprite::createWithTexture(batchNode->getTexture()) : nullptr;
    return init(sprite, rect, rotated, capInsets);
}

bool Scale9Sprite::initFromBatchTexture(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets)
{
    return initFromBatchTexture(batchNode, rect, false, capInsets);
}

std::string Scale9Sprite::getDescription() const
{
    return "Scale9Sprite";
}

// ---- image replacement and cutting ----

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    return updateWithSprite(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& textureRect, bool rotated, const Vec2& offset,
                                    const Size& originalSize, const Rect& capInsets)
{
    // Read before the rebuild so that both can be applied again to the new slices at the end.
    const uint8_t opacity = getOpacity();
    const Color3B color = getColor();

    // The old slices go first, even when the update then stops for want of a sprite or texture, so
    // nothing cut from a former image stays on show.
    releaseSlices();

    // Several callers pass _scale9Image itself; the test leaves its reference count alone then.
    // For a new sprite, the node takes its own reference before dropping the old one.
    if (sprite != _scale9Image) {
        if (sprite) sprite->retain();
        TP_SAFE_RELEASE(_scale9Image);
        _scale9Image = sprite;
    }
    if (!_scale9Image) return false;

    // The texture is what a frame of the sprite would carry; asking for a frame makes one.
    if (!_scale9Image->getTexture()) return false;

    // The insets are kept twice: _capInsets as they were asked for, and _capInsetsInternal, which
    // buildSlices may replace with thirds.
    _capInsets = capInsets;
    // The arguments may be references to this object's own members, as in setCapInsets, so the
    // results are worked out in local copies before any geometry member is written.
    Rect rect = textureRect;
    if (rect.equals(Rect::ZERO)) {
        const Size textureSize = _scale9Image->getTexture()->getContentSize();
        rect = Rect(0, 0, textureSize.width, textureSize.height);
    }
    Size original = originalSize;
    if (original.equals(Size::ZERO)) original = rect.size;

    _spriteRect = rect;
    _offset = offset;
    _spriteFrameRotated = rotated;
    _originalSize = original;
    _preferredSize = original;
    _capInsetsInternal = capInsets;

    // With slicing off the geometry is still stored, which lets setScale9Enabled cut the slices
    // later.
    if (_scale9Enabled) buildSlices();

    // Each update returns the node to the image's original size; a caller that wants to keep its
    // size has to put it back afterwards, as setCapInsets does.
    setContentSize(original);

    // Skipped on the first successful update, when there is no earlier look to restore.
    if (_spritesGenerated) {
        setOpacity(opacity);
        setColor(color);
    }
    _spritesGenerated = true;
    return true;
}

const Scale9Sprite::Slices& Scale9Sprite::slices() const
{
    // Gives layoutSlices something to read before the first cut, so it needs no check for a
    // missing _slices.
    static const Slices none;
    return _slices ? *_slices : none;
}

void Scale9Sprite::releaseSlices()
{
    if (Slices* s = _slices.get()) {
        // Empties the nine slots but keeps the Slices object, which the next cut fills again. A
        // slice still on stage gets onExit before its reference is given up, matching the onEnter
        // that addSlice or onEnter gave it.
        for (Sprite** slot : {&s->topLeft, &s->top, &s->topRight, &s->left, &s->centre, &s->right, &s->bottomLeft,
                              &s->bottom, &s->bottomRight}) {
            if (*slot) {
                if ((*slot)->isRunning()) (*slot)->onExit();
                (*slot)->release();
                *slot = nullptr;
            }
        }
    }
    _protectedChildren.clear();
}

void Scale9Sprite::addSlice(Sprite*& slot, const Rect& rect)
{
    // Written as a negated test so that a NaN size is refused along with zero and negative ones.
    // The slot then stays null, and layoutSlices passes over it.
    if (!(rect.size.width > 0.0f && rect.size.height > 0.0f)) return;
    Sprite* part = Sprite::createWithTexture(_scale9Image->getTexture(), rect, _spriteFrameRotated);
    if (!part) return;
    // This is the slot's own reference, given back in releaseSlices.
    part->retain();
    slot = part;
    // A slice made after the last colour or opacity change would miss it, so the current values
    // are pushed in here.
    part->updateDisplayedColor(_displayedColor);
    part->updateDisplayedOpacity(_displayedOpacity);
    // A node already on stage gets no further onEnter of its own, so a slice added now has to be
    // started here.
    if (_running) part->onEnter();
    _protectedChildren.pushBack(part);
    _reorderProtectedChildDirty = true;
}

void Scale9Sprite::buildSlices()
{
    const Rect& R = _spriteRect;
    const Size& O = _originalSize;
    const Vec2& F = _offset;

    // Finds how far the trimmed rect sits inside the original image, rounded up to whole pixels.
    // An original width of 100, a rect of 81 and no offset give 9.5, which becomes 10.
    const Vec2 offsetPosition(std::ceil(F.x + (O.width - R.size.width) / 2),
                              std::ceil(F.y + (O.height - R.size.height) / 2));

    // Zero insets mean thirds of the original image: a width of 90 gives columns of 30, 30 and 30.
    if (_capInsetsInternal.equals(Rect::ZERO))
        _capInsetsInternal = Rect(O.width / 3, O.height / 3, O.width / 3, O.height / 3);
    const Rect& C = _capInsetsInternal;

    Rect untrimmed;
    // Works out where the full image, margin included, would lie in the texture. A rotated frame
    // lies on its side there, so the two offsets swap axes, while the width and height stay those
    // of the upright image.
    if (_spriteFrameRotated)
        untrimmed = Rect(R.origin.x - offsetPosition.y, R.origin.y - offsetPosition.x, O.width, O.height);
    else
        untrimmed = Rect(R.origin.x - offsetPosition.x, R.origin.y - offsetPosition.y, O.width, O.height);

    const float leftWidth = C.origin.x;
    const float centerWidth = C.size.width;
    // The right column and the bottom row take what the insets leave: a width of 90 with a left
    // part of 20 and a centre of 40 leaves 30.
    const float rightWidth = untrimmed.size.width - (leftWidth + centerWidth);
    const float topHeight = C.origin.y;
    const float centerHeight = C.size.height;
    const float bottomHeight = untrimmed.size.height - (topHeight + centerHeight);

    // Cuts are in upright image space with y running down from the top. The index order matters,
    // since the code below picks slices by number.
    Rect rects[9] = {
        Rect(0, 0, leftWidth, topHeight),                                                  // top-left
        Rect(leftWidth, 0, centerWidth, topHeight),                                        // top
        Rect(leftWidth + centerWidth, 0, rightWidth, topHeight),                           // top-right
        Rect(0, topHeight, leftWidth, centerHeight),                                       // left
        Rect(leftWidth, topHeight, centerWidth, centerHeight),                             // centre
        Rect(leftWidth + centerWidth, topHeight, rightWidth, centerHeight),                // right
        Rect(0, topHeight + centerHeight, leftWidth, bottomHeight),                        // bottom-left
        Rect(leftWidth, topHeight + centerHeight, centerWidth, bottomHeight),              // bottom
        Rect(leftWidth + centerWidth, topHeight + centerHeight, rightWidth, bottomHeight), // bottom-right
    };
    // Copied before trimming, because layout needs the full sizes with their margins; otherwise a
    // trimmed frame would be laid out as if its margin did not exist.
    Rect topLeftBounds = rects[0];
    Rect centerBounds = rects[4];
    Rect bottomRightBounds = rects[8];

    // Cut away the transparent margin of a trimmed frame.
    const Rect pixelRect(offsetPosition.x, offsetPosition.y, R.size.width, R.size.height);
    // Trimming is skipped only when the insets run past the image on both axes; overrunning on one
    // axis alone still trims.
    const bool insetsBeyondImage = C.origin.x + C.size.width > O.width && C.origin.y + C.size.height > O.height;
    if (!insetsBeyondImage) {
        for (Rect& r : rects)
            r = intersectRect(r, pixelRect);
    }

    // Moves a cut from image space into texture space. An upright frame needs only a shift. For a
    // rotated one the cut is turned by a quarter, and just the origin of the resulting box is
    // taken, so the size stays in upright terms.
    auto toTexture = [&](Rect& r) {
        if (!_spriteFrameRotated) {
            r.origin.x += untrimmed.origin.x;
            r.origin.y += untrimmed.origin.y;
            return;
        }
        AffineTransform t = translateAffineTransform(AffineTransform::IDENTITY,
                                                     untrimmed.origin.x + untrimmed.size.height, untrimmed.origin.y);
        t = rotateAffineTransform(t, 1.57079633f);
        const Rect box = applyAffineTransformToRect(r, t);
        r.origin = box.origin;
    };
    for (Rect& r : rects)
        toTexture(r);
    toTexture(topLeftBounds);
    toTexture(centerBounds);
    toTexture(bottomRightBounds);

    if (!_slices) _slices.reset(new Slices());
    Slices& s = *_slices;
    s.topLeftSize = topLeftBounds.size;
    s.centerSize = centerBounds.size;
    s.bottomRightSize = bottomRightBounds.size;

    const Rect& c = rects[4];
    const Rect& u = centerBounds;
    if (!_spriteFrameRotated) {
        // Trimming may move the middle of the centre slice, and this records by how much. A full
        // centre from x 30 to 60 trimmed to 40 to 60 moves its middle from 45 to 50, an offset of
        // 5. For y the subtraction is reversed, as texture y runs down and node y runs up.
        s.centerOffset.x = (c.origin.x + c.size.width / 2) - (u.origin.x + u.size.width / 2);
        s.centerOffset.y = (u.origin.y + u.size.height / 2) - (c.origin.y + c.size.height / 2);
    } else {
        // On a rotated frame a cut's upright height lies along the texture's x axis, so width and
        // height change places here, and the last line turns the offset back to upright axes.
        const float dx = (c.origin.x + c.size.height / 2) - (u.origin.x + u.size.height / 2);
        const float dy = (u.origin.y + u.size.width / 2) - (c.origin.y + c.size.width / 2);
        s.centerOffset = Vec2(-dy, dx);
    }

    // Slices of equal z order are drawn in the order added, so the centre goes down first, then
    // the edges, with the corners on top.
    addSlice(s.centre, rects[4]);
    addSlice(s.top, rects[1]);
    addSlice(s.bottom, rects[7]);
    addSlice(s.left, rects[3]);
    addSlice(s.right, rects[5]);
    addSlice(s.topLeft, rects[0]);
    addSlice(s.topRight, rects[2]);
    addSlice(s.bottomLeft, rects[6]);
    addSlice(s.bottomRight, rects[8]);
}

void Scale9Sprite::layoutSlices()
{
    const Slices& s = slices();
    const Size size = _contentSize;
    // The stretched centre spans what the corners leave; a centre of no size has
    // nothing to stretch, so it gets scale 0 instead of an unbounded one.
    const float rescaledWidth = size.width - s.topLeftSize.width - s.bottomRightSize.width;
    const float rescaledHeight = size.height - s.topLeftSize.height - s.bottomRightSize.height;
    // Turns the leftover size into a scale for the centre. A width of 200 with corners of 30 and
    // 30 leaves 140, so a centre 40 wide is scaled by 3.5.
    const float horizontalScale = s.centerSize.width != 0.0f ? rescaledWidth / s.centerSize.width : 0.0f;
    const float verticalScale = s.centerSize.height != 0.0f ? rescaledHeight / s.centerSize.height : 0.0f;

    if (s.centre) {
        s.centre->setScaleX(horizontalScale);
        s.centre->setScaleY(verticalScale);
    }

    const float leftWidth = s.topLeftSize.width;
    const float bottomHeight = s.bottomRightSize.height;
    // The offset was measured in unscaled image pixels, so it grows with the centre: 5 at a scale
    // of 3.5 becomes 17.5.
    const Vec2 shift(s.centerOffset.x * horizontalScale, s.centerOffset.y * verticalScale);

    if (s.bottomLeft) {
        // Each corner is anchored at the point where it touches the centre area. If its outer part
        // was trimmed away, the gap falls on the outside and no seam opens inside.
        s.bottomLeft->setAnchorPoint(Vec2(1, 1));
        s.bottomLeft->setPosition(leftWidth, bottomHeight);
    }
    if (s.bottomRight) {
        s.bottomRight->setAnchorPoint(Vec2(0, 1));
        s.bottomRight->setPosition(leftWidth + rescaledWidth, bottomHeight);
    }
    if (s.topLeft) {
        s.topLeft->setAnchorPoint(Vec2(1, 0));
        s.topLeft->setPosition(leftWidth, bottomHeight + rescaledHeight);
    }
    if (s.topRight) {
        s.topRight->setAnchorPoint(Vec2(0, 0));
        s.topRight->setPosition(leftWidth + rescaledWidth, bottomHeight + rescaledHeight);
    }
    if (s.left) {
        // Side edges stretch only in height, so they take only the vertical part of the shift; the
        // top and bottom edges do the same for width.
        s.left->setAnchorPoint(Vec2(1, 0.5f));
        s.left->setPosition(leftWidth, bottomHeight + rescaledHeight / 2 + shift.y);
        s.left->setScaleY(verticalScale);
    }
    if (s.right) {
        s.right->setAnchorPoint(Vec2(0, 0.5f));
        s.right->setPosition(leftWidth + rescaledWidth, bottomHeight + rescaledHeight / 2 + shift.y);
        s.right->setScaleY(verticalScale);
    }
    if (s.top) {
        s.top->setAnchorPoint(Vec2(0.5f, 0));
        s.top->setPosition(leftWidth + rescaledWidth / 2 + shift.x, bottomHeight + rescaledHeight);
        s.top->setScaleX(horizontalScale);
    }
    if (s.bottom) {
        s.bottom->setAnchorPoint(Vec2(0.5f, 1));
        s.bottom->setPosition(leftWidth + rescaledWidth / 2 + shift.x, bottomHeight);
        s.bottom->setScaleX(horizontalScale);
    }
    if (s.centre) {
        s.centre->setAnchorPoint(Vec2(0.5f, 0.5f));
        s.centre->setPosition(leftWidth + rescaledWidth / 2 + shift.x, bottomHeight + rescaledHeight / 2 + shift.y);
    }
}

void Scale9Sprite::placeWholeSprite()
{
    if (!_scale9Image) return;
    const Vec2& a = _scale9Image->getAnchorPoint();
    // Puts the image's anchor at the same fraction of the content area: an anchor of (0.5, 0.5) in
    // 200 by 100 gives (100, 50). The image is moved but not scaled to that area.
    _scale9Image->setPosition(_contentSize.width * a.x, _contentSize.height * a.y);
}

void Scale9Sprite::sortSlices()
{
    // Runs from visit, so several size changes between two frames cost a single layout.
    if (_positionsAreDirty) {
        layoutSlices();
        placeWholeSprite();
        _positionsAreDirty = false;
    }
    if (_reorderProtectedChildDirty) {
        // The sort has to be stable, or slices with the same z order could lose the drawing order
        // buildSlices gave them.
        std::stable_sort(_protectedChildren.begin(), _protectedChildren.end(),
                         [](const Node* a, const Node* b) { return a->getLocalZOrder() < b->getLocalZOrder(); });
        _reorderProtectedChildDirty = false;
    }
}

// ---- other operations ----

void Scale9Sprite::setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    if (!spriteFrame) return;
    // The sprite is made from the whole texture; the frame's rect, rotation and offset go to
    // updateWithSprite separately.
    Sprite* sprite = Sprite::createWithTexture(spriteFrame->getTexture());
    updateWithSprite(sprite, spriteFrame->getRect(), spriteFrame->isRotated(), spriteFrame->getOffset(),
                     spriteFrame->getOriginalSize(), capInsets);
    _insetLeft = capInsets.origin.x;
    _insetTop = capInsets.origin.y;
    // Read after the update, which is what sets _originalSize. An original width of 90 with a left
    // inset of 20 and a centre of 40 gives a right inset of 30.
    _insetRight = _originalSize.width - _insetLeft - capInsets.size.width;
    _insetBottom = _originalSize.height - _insetTop - capInsets.size.height;
}

Scale9Sprite* Scale9Sprite::resizableSpriteWithCapInsets(const Rect& capInsets) const
{
    Scale9Sprite* sprite = new (std::nothrow) Scale9Sprite();
    // The copy shares this node's _scale9Image and takes its own reference to it, then cuts its
    // own slices from the stored geometry.
    if (sprite && sprite->init(_scale9Image, _spriteRect, _spriteFrameRotated, _offset, _originalSize, capInsets)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

void Scale9Sprite::setPreferredSize(const Size& size)
{
    setContentSize(size);
    _preferredSize = size;
}

void Scale9Sprite::setCapInsets(const Rect& rect)
{
    // Taken by value, since the update below changes _contentSize to the original size.
    const Size contentSize = _contentSize;
    updateWithSprite(_scale9Image, _spriteRect, _spriteFrameRotated, _offset, _originalSize, rect);
    _insetLeft = rect.origin.x;
    _insetTop = rect.origin.y;
    _insetRight = _originalSize.width - _insetLeft - rect.size.width;
    _insetBottom = _originalSize.height - _insetTop - rect.size.height;
    setContentSize(contentSize);
}

void Scale9Sprite::applyInsetValues()
{
    // Four zero insets go on as a zero rect, which brings back the cut into thirds instead of one
    // centre covering the whole image.
    if (_insetLeft == 0 && _insetTop == 0 && _insetRight == 0 && _insetBottom == 0) {
        setCapInsets(Rect::ZERO);
        return;
    }
    // Turns distances from the four edges into a centre rect: an original width of 90 with 20 on
    // the left and 30 on the right gives x 20 and width 40.
    setCapInsets(Rect(_insetLeft, _insetTop, _originalSize.width - _insetLeft - _insetRight,
                      _originalSize.height - _insetTop - _insetBottom));
}

void Scale9Sprite::setInsetLeft(float leftInset)
{
    // Each of the four inset setters cuts all slices again at once, so setting all four cuts four
    // times.
    _insetLeft = leftInset;
    applyInsetValues();
}

void Scale9Sprite::setInsetTop(float topInset)
{
    _insetTop = topInset;
    applyInsetValues();
}

void Scale9Sprite::setInsetRight(float rightInset)
{
    _insetRight = rightInset;
    applyInsetValues();
}

void Scale9Sprite::setInsetBottom(float bottomInset)
{
    _insetBottom = bottomInset;
    applyInsetValues();
}

void Scale9Sprite::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled) return;
    _scale9Enabled = enabled;
    // Switching off needs no more than this, because _scale9Image is still held and visit draws it
    // whole.
    releaseSlices();
    markTransformDirty();
    // Cuts again from the stored geometry, using the insets as asked for rather than the internal
    // ones.
    if (_scale9Enabled && _scale9Image)
        updateWithSprite(_scale9Image, _spriteRect, _spriteFrameRotated, _offset, _originalSize, _capInsets);
    _positionsAreDirty = true;
}

void Scale9Sprite::setContentSize(const Size& size)
{
    Node::setContentSize(size);
    _positionsAreDirty = true;
}

void Scale9Sprite::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
    // Only the whole image follows the node's anchor; slices are placed from the content size and
    // keep the anchors layoutSlices gives them.
    if (!_scale9Enabled && _scale9Image) {
        _scale9Image->setAnchorPoint(anchorPoint);
        _positionsAreDirty = true;
    }
}

void Scale9Sprite::setFlippedX(bool flippedX)
{
    // The scale must be read before the flag changes, since the getter undoes the current flip.
    // With a scale of 2, turning the flip on stores -2 in the node while getScaleX still returns
    // 2.
    const float realScale = getScaleX();
    _flippedX = flippedX;
    setScaleX(realScale);
}

void Scale9Sprite::setFlippedY(bool flippedY)
{
    const float realScale = getScaleY();
    _flippedY = flippedY;
    setScaleY(realScale);
}

void Scale9Sprite::setScaleX(float scaleX)
{
    Node::setScaleX(_flippedX ? -scaleX : scaleX);
}

float Scale9Sprite::getScaleX() const
{
    const float s = Node::getScaleX();
    return _flippedX ? -s : s;
}

void Scale9Sprite::setScaleY(float scaleY)
{
    Node::setScaleY(_flippedY ? -scaleY : scaleY);
}

float Scale9Sprite::getScaleY() const
{
    const float s = Node::getScaleY();
    return _flippedY ? -s : s;
}

void Scale9Sprite::setScale(float scale)
{
    // Goes through this class's own setters so that the flips are kept; z has no flip and goes
    // straight to the base.
    setScaleX(scale);
    setScaleY(scale);
    Node::setScaleZ(scale);
}

void Scale9Sprite::setScale(float scaleX, float scaleY)
{
    setScaleX(scaleX);
    setScaleY(scaleY);
}

float Scale9Sprite::getScale() const
{
    // Reports the x scale only, even when y was set to something else.
    return getScaleX();
}

// ---- lifecycle, drawing and colour ----

void Scale9Sprite::onEnter()
{
    Node::onEnter();
    // The base call reaches only _children, so the slices are told separately, here and in the
    // other lifecycle methods below.
    for (Node* part : _protectedChildren)
        part->onEnter();
}

void Scale9Sprite::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    for (Node* part : _protectedChildren)
        part->onEnterTransitionDidFinish();
}

void Scale9Sprite::onExit()
{
    Node::onExit();
    for (Node* part : _protectedChildren)
        part->onExit();
}

void Scale9Sprite::onExitTransitionDidStart()
{
    Node::onExitTransitionDidStart();
    for (Node* part : _protectedChildren)
        part->onExitTransitionDidStart();
}

void Scale9Sprite::cleanup()
{
    Node::cleanup();
    for (Node* part : _protectedChildren)
        part->cleanup();
}

void Scale9Sprite::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) return;
    // Comes before the matrix push, since _modelViewTransform, which is loaded next, has to be
    // current for this frame.
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);

    // Both lists must be in z order before the loops below, which stop at the first entry with a z
    // order of 0 or more.
    sortAllChildren();
    sortSlices();

    ssize_t i = 0;
    // Drawing goes from back to front: children below zero, slices below zero, the node itself,
    // the other slices, then the other children. The indexes i and j keep their place so that the
    // later loops continue where the first ones stopped.
    for (; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        if (child->getLocalZOrder() >= 0) break;
        child->visit(renderer, _modelViewTransform, flags);
    }

    ssize_t j = 0;
    if (_scale9Enabled) {
        for (; j < _protectedChildren.size(); ++j) {
            Node* part = _protectedChildren.at(j);
            if (part->getLocalZOrder() >= 0) break;
            part->visit(renderer, _modelViewTransform, flags);
        }
    } else if (_scale9Image && _scale9Image->getLocalZOrder() < 0) {
        _scale9Image->visit(renderer, _modelViewTransform, flags);
    }

    if (isVisitableByVisitingCamera()) draw(renderer, _modelViewTransform, flags);

    if (_scale9Enabled) {
        for (; j < _protectedChildren.size(); ++j)
            _protectedChildren.at(j)->visit(renderer, _modelViewTransform, flags);
    } else if (_scale9Image && _scale9Image->getLocalZOrder() >= 0) {
        _scale9Image->visit(renderer, _modelViewTransform, flags);
    }

    for (; i < _children.size(); ++i)
        _children.at(i)->visit(renderer, _modelViewTransform, flags);

    // Pairs with the push above; a return added between the two would leave the matrix stack
    // unbalanced.
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

void Scale9Sprite::updateDisplayedColor(const Color3B& parentColor)
{
    // Multiplies the two colours as fractions of 255 and drops the remainder: 200 under a parent
    // value of 128 gives 100.
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    updateColor();
    // Updated even while slices are shown, so the image has the right colour if slicing is turned
    // off later.
    if (_scale9Image) _scale9Image->updateDisplayedColor(_displayedColor);
    for (Node* part : _protectedChildren)
        part->updateDisplayedColor(_displayedColor);
    // Slices always follow the node's colour, since they are its picture; real children follow
    // only when cascading is on.
    if (_cascadeColorEnabled) {
        for (Node* child : _children)
            child->updateDisplayedColor(_displayedColor);
    }
}

void Scale9Sprite::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Same product as for colour: 128 under a parent opacity of 128 gives 64.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    updateColor();
    if (_scale9Image) _scale9Image->updateDisplayedOpacity(_displayedOpacity);
    for (Node* part : _protectedChildren)
        part->updateDisplayedOpacity(_displayedOpacity);
    if (_cascadeOpacityEnabled) {
        for (Node* child : _children)
            child->updateDisplayedOpacity(_displayedOpacity);
    }
}

void Scale9Sprite::disableCascadeColor()
{
    // White as the parent colour leaves a child's own colour unchanged in the product.
    for (Node* child : _children)
        child->updateDisplayedColor(Color3B::WHITE);
    for (Node* part : _protectedChildren)
        part->updateDisplayedColor(Color3B::WHITE);
    if (_scale9Image) _scale9Image->updateDisplayedColor(Color3B::WHITE);
}

void Scale9Sprite::disableCascadeOpacity()
{
    // Drops the parent's share from the node's own opacity; the 255 passed on below does the same
    // for children and slices.
    _displayedOpacity = _realOpacity;
    for (Node* child : _children)
        child->updateDisplayedOpacity(255);
    for (Node* part : _protectedChildren)
        part->updateDisplayedOpacity(255);
}

} // namespace ui
} // namespace talp
