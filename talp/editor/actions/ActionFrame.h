// One keyframe of the editor's older UI animations: a target value of one widget property at a
// frame index, with an easing. Given a duration it builds the action that reaches the value.
#pragma once

#include <vector>

#include "talp/foundation/Ref.h"
#include "talp/foundation/Types.h"
#include "talp/foundation/Vec2.h"

namespace talp {
class ActionInterval;
}

namespace studio {

// ActionNode uses these values as indexes into its array of five frame lists, so a new kind before
// kKeyframeMax also needs that array to grow. The numbers are independent of the order in which a
// file lists its properties.
enum FrameType
{
    kKeyframeMove = 0,
    kKeyframeScale,
    kKeyframeRotate,
    kKeyframeTint,
    kKeyframeFade,
    kKeyframeMax
};

// Holds what the frame kinds share: position on the timeline and easing. A subclass adds the
// target value, sets _frameType in its constructor and overrides getAction.
class ActionFrame : public talp::Ref
{
public:
    ActionFrame();
    ~ActionFrame() override;

    virtual talp::ActionInterval* getAction(float duration);
    // Takes the frame before this one, for kinds whose action depends on where the change starts;
    // srcFrame may be null.
    virtual talp::ActionInterval* getAction(float duration, ActionFrame* srcFrame);
    virtual void setEasingParameter(const std::vector<float>& parameter);
    virtual talp::ActionInterval* getEasingAction(talp::ActionInterval* action);

    void setFrameType(int frameType) { _frameType = frameType; }
    int getFrameType() { return _frameType; }
    void setFrameIndex(int index) { _frameIndex = index; }
    int getFrameIndex() { return _frameIndex; }
    void setFrameTime(float time) { _frameTime = time; }
    float getFrameTime() { return _frameTime; }
    void setEasingType(int easingType) { _easingType = easingType; }
    int getEasingType() { return _easingType; }
    const std::vector<float>& getEasingParameter() const { return _parameter; }

protected:
    int _frameType = 0;
    // ActionNode multiplies this by its unit time to place the frame: index 5 at 0.1 per frame
    // lies at 0.5.
    int _frameIndex = 0;
    float _frameTime = 0.0f;
    // The default 0 means linear, and -1 selects the custom curve.
    int _easingType = 0;
    // Read only for the custom curve, which needs at least four values.
    std::vector<float> _parameter;
};

class ActionMoveFrame : public ActionFrame
{
public:
    ActionMoveFrame();
    void setPosition(talp::Vec2 pos) { _position = pos; }
    talp::Vec2 getPosition() { return _position; }
    // Overriding one overload hides the other, so the using line below keeps the two-argument form
    // callable on this type.
    talp::ActionInterval* getAction(float duration) override;
    using ActionFrame::getAction;

private:
    talp::Vec2 _position;
};

class ActionScaleFrame : public ActionFrame
{
public:
    ActionScaleFrame();
    void setScaleX(float scaleX) { _scaleX = scaleX; }
    float getScaleX() { return _scaleX; }
    void setScaleY(float scaleY) { _scaleY = scaleY; }
    float getScaleY() { return _scaleY; }
    talp::ActionInterval* getAction(float duration) override;
    using ActionFrame::getAction;

private:
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
};

class ActionRotationFrame : public ActionFrame
{
public:
    ActionRotationFrame();
    void setRotation(float rotation) { _rotation = rotation; }
    float getRotation() { return _rotation; }
    // Absolute turn to the stored angle, used when no previous frame is given.
    talp::ActionInterval* getAction(float duration) override;
    // Relative to the previous rotation frame, so a turn past 180 degrees keeps its direction.
    talp::ActionInterval* getAction(float duration, ActionFrame* srcFrame) override;

protected:
    float _rotation = 0.0f;
};

class ActionFadeFrame : public ActionFrame
{
public:
    ActionFadeFrame();
    void setOpacity(int opacity) { _opacity = static_cast<float>(opacity); }
    int getOpacity() { return static_cast<int>(_opacity); }
    talp::ActionInterval* getAction(float duration) override;
    using ActionFrame::getAction;

protected:
    // Stored as a float although the setter and the getter deal in whole numbers; fully opaque by
    // default.
    float _opacity = 255.0f;
};

class ActionTintFrame : public ActionFrame
{
public:
    ActionTintFrame();
    void setColor(talp::Color3B ccolor) { _color = ccolor; }
    talp::Color3B getColor() { return _color; }
    talp::ActionInterval* getAction(float duration) override;
    using ActionFrame::getAction;

protected:
    talp::Color3B _color = talp::Color3B(255, 255, 255);
};

} // namespace studio
