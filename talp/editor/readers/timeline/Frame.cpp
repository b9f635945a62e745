/*
 * Implements the key frames that a timeline applies to its node. For tweened kinds, onEnter writes
 * the frame's own value and stores the difference to the next frame, and apply adds a fraction of
 * that difference; apply therefore relies on an earlier onEnter. Other kinds change the node once,
 * on entry. Event frames change no property and report to the action timeline instead. A clone
 * takes over the settings but neither the node nor the stored differences, so it has to be given a
 * node and entered before it can tween.
 */
#include "talp/editor/readers/timeline/Frame.h"

#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/editor/readers/timeline/Timeline.h"
#include "talp/foundation/NumberCast.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrameCache.h"

namespace studio {
namespace timeline {

namespace {

// The frame comes back autoreleased, so the caller has to see that something retains it if it is
// to last.
template <typename T> T* makeFrame()
{
    T* frame = new T();
    frame->autorelease();
    return frame;
}

// The frame a tween heads for; a frame of another kind (mixed by a script) tweens nowhere.
template <typename T> T* nextOfKind(T* self, Frame* nextFrame)
{
    // Returning self makes every difference zero, so apply returns early and the node keeps the
    // value set on entry. A null nextFrame ends the same way, since the cast of null is null.
    T* next = dynamic_cast<T*>(nextFrame);
    return next ? next : self;
}

} // namespace

Frame::Frame() = default;

Frame::~Frame() = default;

// Kinds that do not override this ignore the progress between two frames.
void Frame::apply(float /*percent*/) {}

// Goes from the frame through its timeline to the action that holds the listener. A frame that is
// not yet part of both stays silent.
void Frame::emitEvent()
{
    if (_timeline && _timeline->getActionTimeline()) _timeline->getActionTimeline()->emitFrameEvent(this);
}

// Copies only what all kinds share. Each clone method sets its own values itself, so a new field
// in a kind has to be added to that kind's clone as well.
void Frame::cloneProperty(Frame* source)
{
    _frameIndex = source->getFrameIndex();
    _tween = source->isTween();
}

// Visible

VisibleFrame* VisibleFrame::create()
{
    return makeFrame<VisibleFrame>();
}

void VisibleFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/)
{
    if (_node) _node->setVisible(_visible);
}

Frame* VisibleFrame::clone()
{
    VisibleFrame* frame = VisibleFrame::create();
    frame->setVisible(_visible);
    frame->cloneProperty(this);
    return frame;
}

// Texture

TextureFrame* TextureFrame::create()
{
    return makeFrame<TextureFrame>();
}

// The cast is done once per node instead of on every entry. A node that is not a sprite leaves
// _sprite null, and onEnter then does nothing.
void TextureFrame::setNode(talp::Node* node)
{
    Frame::setNode(node);
    _sprite = dynamic_cast<talp::Sprite*>(node);
}

void TextureFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/)
{
    if (!_node || !_sprite) return;
    // Looked up on every entry, so a sprite frame added to the cache since the last one is found.
    // A name the cache does not know is passed on as a texture name.
    talp::SpriteFrame* spriteFrame = talp::SpriteFrameCache::getInstance()->getSpriteFrameByName(_textureName);
    if (spriteFrame)
        _sprite->setSpriteFrame(spriteFrame);
    else
        _sprite->setTexture(_textureName);
}

Frame* TextureFrame::clone()
{
    TextureFrame* frame = TextureFrame::create();
    frame->setTextureName(_textureName);
    frame->cloneProperty(this);
    return frame;
}

// Rotation

RotationFrame* RotationFrame::create()
{
    return makeFrame<RotationFrame>();
}

void RotationFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    if (!_node) return;
    _node->setRotation(_rotation);
    // A plain difference, with no search for the shorter way round: from 350 to 10 it is -340, so
    // halfway the node stands at 180.
    if (_tween) _betweenRotation = nextOfKind(this, nextFrame)->_rotation - _rotation;
}

void RotationFrame::apply(float percent)
{
    // With a zero difference the node already has its value from onEnter, so the setter is not
    // called on every tick.
    if (_node && _tween && _betweenRotation != 0) _node->setRotation(_rotation + percent * _betweenRotation);
}

Frame* RotationFrame::clone()
{
    RotationFrame* frame = RotationFrame::create();
    frame->setRotation(_rotation);
    frame->cloneProperty(this);
    return frame;
}

// Skew

SkewFrame* SkewFrame::create()
{
    return makeFrame<SkewFrame>();
}

void SkewFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    if (!_node) return;
    _node->setSkewX(_skewX);
    _node->setSkewY(_skewY);
    if (_tween) {
        auto* next = nextOfKind(this, nextFrame);
        // The two axes are kept apart, so one may change while the other stays still.
        _betweenSkewX = next->_skewX - _skewX;
        _betweenSkewY = next->_skewY - _skewY;
    }
}

void SkewFrame::apply(float percent)
{
    // Skipped only when both axes stand still; if one moves, both are written.
    if (!_node || !_tween || (_betweenSkewX == 0 && _betweenSkewY == 0)) return;
    _node->setSkewX(_skewX + percent * _betweenSkewX);
    _node->setSkewY(_skewY + percent * _betweenSkewY);
}

Frame* SkewFrame::clone()
{
    SkewFrame* frame = SkewFrame::create();
    frame->setSkewX(_skewX);
    frame->setSkewY(_skewY);
    frame->cloneProperty(this);
    return frame;
}

// Rotation skew

RotationSkewFrame* RotationSkewFrame::create()
{
    return makeFrame<RotationSkewFrame>();
}

void RotationSkewFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    if (!_node) return;
    // Works like SkewFrame but drives the node's rotation skew, a separate pair of setters.
    _node->setRotationSkewX(_skewX);
    _node->setRotationSkewY(_skewY);
    if (_tween) {
        auto* next = nextOfKind(this, nextFrame);
        _betweenSkewX = next->_skewX - _skewX;
        _betweenSkewY = next->_skewY - _skewY;
    }
}

void RotationSkewFrame::apply(float percent)
{
    if (!_node || !_tween || (_betweenSkewX == 0 && _betweenSkewY == 0)) return;
    _node->setRotationSkewX(_skewX + percent * _betweenSkewX);
    _node->setRotationSkewY(_skewY + percent * _betweenSkewY);
}

Frame* RotationSkewFrame::clone()
{
    RotationSkewFrame* frame = RotationSkewFrame::create();
    frame->setSkewX(_skewX);
    frame->setSkewY(_skewY);
    frame->cloneProperty(this);
    return frame;
}

// Position

PositionFrame* PositionFrame::create()
{
    return makeFrame<PositionFrame>();
}

void PositionFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    if (!_node) return;
    _node->setPosition(_position);
    if (_tween) {
        auto* next = nextOfKind(this, nextFrame);
        // From (100, 50) to (200, 50) the differences are 100 and 0.
        _betweenX = next->_position.x - _position.x;
        _betweenY = next->_position.y - _position.y;
    }
}

void PositionFrame::apply(float percent)
{
    if (!_node || !_tween || (_betweenX == 0 && _betweenY == 0)) return;
    // With that example a percent of 0.3 gives (130, 50).
    _node->setPosition(talp::Vec2(_position.x + percent * _betweenX, _position.y + percent * _betweenY));
}

Frame* PositionFrame::clone()
{
    PositionFrame* frame = PositionFrame::create();
    frame->setPosition(_position);
    frame->cloneProperty(this);
    return frame;
}

// Scale

ScaleFrame* ScaleFrame::create()
{
    return makeFrame<ScaleFrame>();
}

void ScaleFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    if (!_node) return;
    _node->setScaleX(_scaleX);
    _node->setScaleY(_scaleY);
    if (_tween) {
        auto* next = nextOfKind(this, nextFrame);
        // The change is linear: from 1 to 3 the difference is 2, and a percent of 0.5 gives 2.
        _betweenScaleX = next->_scaleX - _scaleX;
        _betweenScaleY = next->_scaleY - _scaleY;
    }
}

void ScaleFrame::apply(float percent)
{
    if (!_node || !_tween || (_betweenScaleX == 0 && _betweenScaleY == 0)) return;
    _node->setScaleX(_scaleX + percent * _betweenScaleX);
    _node->setScaleY(_scaleY + percent * _betweenScaleY);
}

Frame* ScaleFrame::clone()
{
    ScaleFrame* frame = ScaleFrame::create();
    frame->setScaleX(_scaleX);
    frame->setScaleY(_scaleY);
    frame->cloneProperty(this);
    return frame;
}

// Anchor point

AnchorPointFrame* AnchorPointFrame::create()
{
    return makeFrame<AnchorPointFrame>();
}

void AnchorPointFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/)
{
    // The anchor jumps on entry, even when the frame has its tween flag set.
    if (_node) _node->setAnchorPoint(_anchorPoint);
}

Frame* AnchorPointFrame::clone()
{
    AnchorPointFrame* frame = AnchorPointFrame::create();
    frame->setAnchorPoint(_anchorPoint);
    frame->cloneProperty(this);
    return frame;
}

// Inner action

InnerActionFrame* InnerActionFrame::create()
{
    return makeFrame<InnerActionFrame>();
}

void InnerActionFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/) {}

Frame* InnerActionFrame::clone()
{
    InnerActionFrame* frame = InnerActionFrame::create();
    frame->setInnerActionType(_innerActionType);
    frame->setStartFrameIndex(_startFrameIndex);
    frame->cloneProperty(this);
    return frame;
}

// Colour

ColorFrame* ColorFrame::create()
{
    return makeFrame<ColorFrame>();
}

void ColorFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    if (!_node) return;
    _node->setOpacity(_alpha);
    _node->setColor(_color);
    if (_tween) {
        auto* next = nextOfKind(this, nextFrame);
        // Signed and wider than a channel, because a falling channel gives a negative difference:
        // from 200 to 50 it is -150.
        _betweenAlpha = int32_t(next->_alpha) - int32_t(_alpha);
        _betweenRed = int32_t(next->_color.r) - int32_t(_color.r);
        _betweenGreen = int32_t(next->_color.g) - int32_t(_color.g);
        _betweenBlue = int32_t(next->_color.b) - int32_t(_color.b);
    }
}

void ColorFrame::apply(float percent)
{
    if (!_node || !_tween) return;
    if (_betweenAlpha == 0 && _betweenRed == 0 && _betweenGreen == 0 && _betweenBlue == 0) return;
    auto channel = [percent](uint8_t start, int32_t between) {
        // With 200 and -150, a percent of 0.5 gives 125. The clamp is to the range of int, not to
        // that of a channel, so percent has to stay between 0 and 1 for the last cast to keep the
        // value.
        return static_cast<uint8_t>(talp::toIntegerClamped<int>(float(start) + float(between) * percent));
    };
    uint8_t alpha = channel(_alpha, _betweenAlpha);
    talp::Color3B color(channel(_color.r, _betweenRed), channel(_color.g, _betweenGreen),
                        channel(_color.b, _betweenBlue));
    _node->setOpacity(alpha);
    _node->setColor(color);
}

Frame* ColorFrame::clone()
{
    ColorFrame* frame = ColorFrame::create();
    frame->setAlpha(_alpha);
    frame->setColor(_color);
    frame->cloneProperty(this);
    return frame;
}

// Event

EventFrame* EventFrame::create()
{
    // Does not use makeFrame because init has to run as well. clone also gets the flag this way,
    // since cloneProperty does not copy it.
    EventFrame* frame = new EventFrame();
    frame->init();
    frame->autorelease();
    return frame;
}

bool EventFrame::init()
{
    _enterWhenPassed = true;
    return true;
}

void EventFrame::onEnter(Frame* /*nextFrame*/, int currentFrameIndex)
{
    if (!_node) return;
    // Fires only once the current index has reached the frame: a frame at 10 fires at 12 but not
    // at 8. The listener may stop the action or remove nodes, so nothing is touched after the
    // call.
    if (_frameIndex <= static_cast<unsigned int>(currentFrameIndex)) emitEvent();
}

Frame* EventFrame::clone()
{
    EventFrame* frame = EventFrame::create();
    frame->setEvent(_event);
    frame->cloneProperty(this);
    return frame;
}

// Z order

ZOrderFrame* ZOrderFrame::create()
{
    return makeFrame<ZOrderFrame>();
}

void ZOrderFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/)
{
    // The order changes in one step on entry; the tween flag has no effect on it.
    if (_node) _node->setLocalZOrder(_zorder);
}

Frame* ZOrderFrame::clone()
{
    ZOrderFrame* frame = ZOrderFrame::create();
    frame->setZOrder(_zorder);
    frame->cloneProperty(this);
    return frame;
}

} // namespace timeline
} // namespace studio
