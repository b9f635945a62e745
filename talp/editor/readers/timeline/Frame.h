// Key frames of editor timelines: each kind sets one node property when its key frame is
// entered, and the interpolating kinds move it towards the next key frame in between.
#pragma once

#include <string>

#include "talp/foundation/Ref.h"
#include "talp/foundation/Types.h"
#include "talp/foundation/Vec2.h"

namespace talp {
// Pointers and references to these types are enough here, so forward declarations keep their
// headers out of this one.
class Node;
class Sprite;
} // namespace talp

namespace studio {
namespace timeline {

// Timeline.h includes this header, so a forward declaration stands in for an include that would go
// round in a circle.
class Timeline;

// A timeline drives its frames: Timeline::enter calls onEnter when a key frame comes into force,
// and Timeline::apply then calls apply with the fraction of the way to the next one. onEnter has
// to come first, because it works out the differences that apply uses.
class Frame : public talp::Ref
{
public:
    ~Frame() override;

    // Stores the number without moving the frame in its timeline's list, so Timeline::sortFrames
    // has to run again if the new number breaks the ascending order.
    virtual void setFrameIndex(unsigned int frameIndex) { _frameIndex = frameIndex; }
    virtual unsigned int getFrameIndex() const { return _frameIndex; }

    // Called by the timeline on adding, and with null on removal and when the timeline is
    // destroyed. The frame takes no reference, so it does not keep its timeline alive.
    virtual void setTimeline(Timeline* timeline) { _timeline = timeline; }
    virtual Timeline* getTimeline() const { return _timeline; }

    virtual void setNode(talp::Node* node) { _node = node; }
    virtual talp::Node* getNode() const { return _node; }

    virtual void setTween(bool tween) { _tween = tween; }
    virtual bool isTween() const { return _tween; }

    // Asked by Timeline::updateCurrentKeyFrame for key frames that playback steps over: true has
    // them entered on the way, false skips them. A jump through gotoFrame does not ask.
    virtual bool isEnterWhenPassed() const { return _enterWhenPassed; }

    // Entering the key frame: sets the property and, when tweening, the differences
    // towards nextFrame (the frame itself at either end of its timeline).
    virtual void onEnter(Frame* nextFrame, int currentFrameIndex) = 0;
    // Between this key frame (percent 0) and the next one (percent 1).
    virtual void apply(float percent);

    // A new autoreleased frame of the same kind and values, bound to nothing.
    virtual Frame* clone() = 0;

protected:
    Frame();

    virtual void emitEvent();
    virtual void cloneProperty(Frame* source);

    unsigned int _frameIndex = 0;
    bool _tween = true;
    // There is no setter, so a kind that must run when stepped over has to set this itself.
    bool _enterWhenPassed = false;
    Timeline* _timeline = nullptr;
    talp::Node* _node = nullptr;
};

// Keeps no difference and overrides no apply, since a bool has no value in between: the node
// changes when the key frame is entered.
class VisibleFrame : public Frame
{
public:
    static VisibleFrame* create();

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setVisible(bool visible) { _visible = visible; }
    bool isVisible() const { return _visible; }

protected:
    bool _visible = true;
};

class TextureFrame : public Frame
{
public:
    static TextureFrame* create();

    // Overridden because this kind holds a second pointer to its target, _sprite, which has to
    // change together with _node.
    void setNode(talp::Node* node) override;
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setTextureName(const std::string& textureName) { _textureName = textureName; }
    const std::string& getTextureName() const { return _textureName; }

protected:
    talp::Sprite* _sprite = nullptr;
    std::string _textureName;
};

class RotationFrame : public Frame
{
public:
    static RotationFrame* create();

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setRotation(float rotation) { _rotation = rotation; }
    float getRotation() const { return _rotation; }

protected:
    float _rotation = 0.0f;
    // Way from this rotation to the next key frame's, worked out on entering: 30 towards 90 gives
    // 60. At either end of the timeline the next frame is the frame itself, which gives 0.
    float _betweenRotation = 0.0f;
};

class SkewFrame : public Frame
{
public:
    static SkewFrame* create();

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setSkewX(float skewx) { _skewX = skewx; }
    float getSkewX() const { return _skewX; }
    void setSkewY(float skewy) { _skewY = skewy; }
    float getSkewY() const { return _skewY; }

protected:
    float _skewX = 0.0f;
    float _skewY = 0.0f;
    float _betweenSkewX = 0.0f;
    float _betweenSkewY = 0.0f;
};

// Shares the two skew values, their accessors and their differences with SkewFrame, and replaces
// how they reach the node. clone is overridden as well, since the inherited one would return a
// plain SkewFrame.
class RotationSkewFrame : public SkewFrame
{
public:
    static RotationSkewFrame* create();

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;
};

class PositionFrame : public Frame
{
public:
    static PositionFrame* create();

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setPosition(const talp::Vec2& position) { _position = position; }
    const talp::Vec2& getPosition() const { return _position; }
    void setX(float x) { _position.x = x; }
    float getX() const { return _position.x; }
    void setY(float y) { _position.y = y; }
    float getY() const { return _position.y; }

protected:
    talp::Vec2 _position;
    float _betweenX = 0.0f;
    float _betweenY = 0.0f;
};

class ScaleFrame : public Frame
{
public:
    static ScaleFrame* create();

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;

    // Sets both axes at once; a later setScaleX or setScaleY changes its own axis and leaves the
    // other.
    void setScale(float scale)
    {
        _scaleX = scale;
        _scaleY = scale;
    }
    void setScaleX(float scaleX) { _scaleX = scaleX; }
    float getScaleX() const { return _scaleX; }
    void setScaleY(float scaleY) { _scaleY = scaleY; }
    float getScaleY() const { return _scaleY; }

protected:
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _betweenScaleX = 0.0f;
    float _betweenScaleY = 0.0f;
};

class AnchorPointFrame : public Frame
{
public:
    static AnchorPointFrame* create();

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setAnchorPoint(const talp::Vec2& point) { _anchorPoint = point; }
    const talp::Vec2& getAnchorPoint() const { return _anchorPoint; }

protected:
    talp::Vec2 _anchorPoint{0.5f, 0.5f};
};

// Carried and copied only: nothing in the engine plays inner actions.
class InnerActionFrame : public Frame
{
public:
    static InnerActionFrame* create();

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setInnerActionType(int type) { _innerActionType = type; }
    int getInnerActionType() const { return _innerActionType; }
    void setStartFrameIndex(int frameIndex) { _startFrameIndex = frameIndex; }
    int getStartFrameIndex() const { return _startFrameIndex; }

protected:
    int _innerActionType = 0;
    int _startFrameIndex = 0;
};

class ColorFrame : public Frame
{
public:
    static ColorFrame* create();

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setAlpha(uint8_t alpha) { _alpha = alpha; }
    uint8_t getAlpha() const { return _alpha; }
    void setColor(const talp::Color3B& color) { _color = color; }
    const talp::Color3B& getColor() const { return _color; }

protected:
    uint8_t _alpha = 255;
    talp::Color3B _color{255, 255, 255};
    // Signed and wider than the channels, because a difference between two uint8_t values runs
    // from -255 to 255: alpha 255 fading to 0 gives -255, which uint8_t cannot hold.
    int32_t _betweenAlpha = 0;
    int32_t _betweenRed = 0;
    int32_t _betweenGreen = 0;
    int32_t _betweenBlue = 0;
};

// Emits itself to the owning action's frame-event listener, also when playback steps over it.
class EventFrame : public Frame
{
public:
    static EventFrame* create();
    bool init();

    // A listener reached from here may stop the action or remove frames from the timeline, so
    // Timeline::enter holds both frames during the call and the walk checks its state again
    // afterwards.
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setEvent(const std::string& event) { _event = event; }
    const std::string& getEvent() const { return _event; }

protected:
    std::string _event;
};

class ZOrderFrame : public Frame
{
public:
    static ZOrderFrame* create();

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setZOrder(int zorder) { _zorder = zorder; }
    int getZOrder() const { return _zorder; }

protected:
    int _zorder = 0;
};

} // namespace timeline
} // namespace studio
