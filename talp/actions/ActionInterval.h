// Interval actions: the composites that run other actions in order, together, repeatedly,
// backwards, faster or on another node, and the actions that animate one node property.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "talp/foundation/Types.h"
#include "talp/foundation/Vec2.h"
#include "talp/foundation/Vec3.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/Action.h"

namespace talp {

// A step of no length, used to pad a lone action in a Sequence or Spawn.
class ExtraAction : public FiniteTimeAction
{
public:
    static ExtraAction* create();

    ExtraAction* clone() const override;
    ExtraAction* reverse() const override;
    void update(float time) override;
    void step(float dt) override;

protected:
    ExtraAction() = default;
};

// Lets time pass.
class DelayTime : public ActionInterval
{
public:
    static DelayTime* create(float d);

    DelayTime* clone() const override;
    DelayTime* reverse() const override;
    void update(float time) override;

protected:
    DelayTime() = default;
};

// Runs two actions one after the other; longer lists fold to the left.
class Sequence : public ActionInterval
{
public:
    static Sequence* createWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);
    // A list of actions ended by a null.
    static Sequence* create(FiniteTimeAction* action1, ...);
    static Sequence* createWithVariableList(FiniteTimeAction* action1, va_list args);
    static Sequence* create(const Vector<FiniteTimeAction*>& arrayOfActions);

    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    Action* getInnerActionAt(size_t index) const override;

    bool initWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);

protected:
    Sequence() = default;
    ~Sequence() override;
    bool setInnerActionAt(size_t index, Action* inner) override;

    FiniteTimeAction* _actions[2] = {nullptr, nullptr};
    float _split = 0.0f;
    int _last = -1;
};

// Runs two actions at the same time; the shorter one is padded with a delay.
class Spawn : public ActionInterval
{
public:
    static Spawn* createWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);
    // A list of actions ended by a null.
    static Spawn* create(FiniteTimeAction* action1, ...);
    static Spawn* createWithVariableList(FiniteTimeAction* action1, va_list args);
    static Spawn* create(const Vector<FiniteTimeAction*>& arrayOfActions);

    Spawn* clone() const override;
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;
    Action* getInnerActionAt(size_t index) const override;

    bool initWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);

protected:
    Spawn() = default;
    ~Spawn() override;
    bool setInnerActionAt(size_t index, Action* inner) override;

    FiniteTimeAction* _one = nullptr;
    FiniteTimeAction* _two = nullptr;
};

// Runs an action a given number of times.
class Repeat : public ActionInterval
{
public:
    static Repeat* create(FiniteTimeAction* action, unsigned int times);

    Repeat* clone() const override;
    Repeat* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float dt) override;
    bool isDone() const override;
    Action* getInnerActionAt(size_t index) const override;

    void setInnerAction(FiniteTimeAction* action);
    FiniteTimeAction* getInnerAction() { return _innerAction; }

    bool initWithAction(FiniteTimeAction* action, unsigned int times);

protected:
    Repeat() = default;
    ~Repeat() override;
    // The count the action was created with.
    unsigned int createdTimes() const { return _actionInstant ? _times + 1 : _times; }
    bool setInnerActionAt(size_t index, Action* inner) override;

    unsigned int _times = 0;
    unsigned int _total = 0;
    float _nextDt = 0.0f;
    bool _actionInstant = false;
    FiniteTimeAction* _innerAction = nullptr;
};

// Runs an action again and again until it is removed; the excess time of a finished
// round is carried into the next one.
class RepeatForever : public ActionInterval
{
public:
    static RepeatForever* create(ActionInterval* action);

    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override;
    Action* getInnerActionAt(size_t index) const override;

    void setInnerAction(ActionInterval* action);
    ActionInterval* getInnerAction() { return _innerAction; }

    bool initWithAction(ActionInterval* action);

protected:
    RepeatForever() = default;
    ~RepeatForever() override;
    bool setInnerActionAt(size_t index, Action* inner) override;

    ActionInterval* _innerAction = nullptr;
};

// Runs a copy of an action with time running backwards.
class ReverseTime : public ActionInterval
{
public:
    static ReverseTime* create(FiniteTimeAction* action);

    ReverseTime* clone() const override;
    FiniteTimeAction* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;
    Action* getInnerActionAt(size_t index) const override;

    bool initWithAction(FiniteTimeAction* action);

protected:
    ReverseTime() = default;
    ~ReverseTime() override;
    bool setInnerActionAt(size_t index, Action* inner) override;

    FiniteTimeAction* _other = nullptr;
};

// Runs an action on a node of its own choosing instead of the node it runs on.
class TargetedAction : public ActionInterval
{
public:
    static TargetedAction* create(Node* target, FiniteTimeAction* action);

    TargetedAction* clone() const override;
    TargetedAction* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;
    Action* getInnerActionAt(size_t index) const override;

    void setForcedTarget(Node* forcedTarget);
    Node* getForcedTarget() { return _forcedTarget; }
    const Node* getForcedTarget() const { return _forcedTarget; }

    bool initWithTarget(Node* target, FiniteTimeAction* action);

protected:
    TargetedAction() = default;
    ~TargetedAction() override;
    bool setInnerActionAt(size_t index, Action* inner) override;

    FiniteTimeAction* _action = nullptr;
    Node* _forcedTarget = nullptr;
};

// Runs an interval action with its time scaled by a factor.
class Speed : public Action
{
public:
    static Speed* create(ActionInterval* action, float speed);

    float getSpeed() const { return _speed; }
    void setSpeed(float speed) { _speed = speed; }
    void setInnerAction(ActionInterval* action);
    ActionInterval* getInnerAction() const { return _innerAction; }

    Speed* clone() const override;
    Speed* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override;
    Action* getInnerActionAt(size_t index) const override;

    bool initWithAction(ActionInterval* action, float speed);

protected:
    Speed() = default;
    ~Speed() override;
    bool setInnerActionAt(size_t index, Action* inner) override;

    float _speed = 0.0f;
    ActionInterval* _innerAction = nullptr;
};

// Moves the node by a delta; the motions of several actions on one node add up.
class MoveBy : public ActionInterval
{
public:
    static MoveBy* create(float duration, const Vec2& deltaPosition);

    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, const Vec2& deltaPosition);

protected:
    MoveBy() = default;

    Vec2 _positionDelta;
    Vec2 _startPosition;
    Vec2 _previousPosition;
};

// Moves the node to a place, measured from where it is at every start.
class MoveTo : public MoveBy
{
public:
    static MoveTo* create(float duration, const Vec2& position);

    MoveTo* clone() const override;
    void startWithTarget(Node* target) override;

    bool initWithDuration(float duration, const Vec2& position);

protected:
    MoveTo() = default;

    Vec2 _endPosition;
};

// Moves the node by a delta in a number of parabolic hops.
class JumpBy : public ActionInterval
{
public:
    static JumpBy* create(float duration, const Vec2& position, float height, int jumps);

    JumpBy* clone() const override;
    JumpBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);

protected:
    JumpBy() = default;

    Vec2 _startPosition;
    Vec2 _delta;
    float _height = 0.0f;
    int _jumps = 0;
    Vec2 _previousPos;
};

// Hops the node to a place.
class JumpTo : public JumpBy
{
public:
    static JumpTo* create(float duration, const Vec2& position, float height, int jumps);

    JumpTo* clone() const override;
    JumpTo* reverse() const override;
    void startWithTarget(Node* target) override;

    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);

protected:
    JumpTo() = default;

    Vec2 _endPosition;
    // False when created with a negative jump count: such a jump stays in place.
    bool _hasEnd = false;
};

// A cubic curve: end position and two control points.
struct BezierConfig
{
    Vec2 endPosition;
    Vec2 controlPoint_1;
    Vec2 controlPoint_2;
};

// Moves the node along a cubic curve relative to where it starts.
class BezierBy : public ActionInterval
{
public:
    static BezierBy* create(float t, const BezierConfig& c);

    BezierBy* clone() const override;
    BezierBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float t, const BezierConfig& c);

protected:
    BezierBy() = default;

    BezierConfig _config;
    Vec2 _startPosition;
    Vec2 _previousPosition;
};

// Moves the node along a cubic curve given in absolute points.
class BezierTo : public BezierBy
{
public:
    static BezierTo* create(float t, const BezierConfig& c);

    BezierTo* clone() const override;
    BezierTo* reverse() const override;
    void startWithTarget(Node* target) override;

    bool initWithDuration(float t, const BezierConfig& c);

protected:
    BezierTo() = default;

    BezierConfig _toConfig;
};

// Turns the node to an angle the shorter way round.
class RotateTo : public ActionInterval
{
public:
    static RotateTo* create(float duration, float dstAngle);
    static RotateTo* create(float duration, float dstAngleX, float dstAngleY);
    static RotateTo* create(float duration, const Vec3& dstAngle3D);

    RotateTo* clone() const override;
    RotateTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, float dstAngleX, float dstAngleY);
    bool initWithDuration(float duration, const Vec3& dstAngle3D);

protected:
    RotateTo() = default;
    void calculateAngles(float& startAngle, float& diffAngle, float dstAngle);

    bool _is3D = false;
    Vec3 _dstAngle;
    Vec3 _startAngle;
    Vec3 _diffAngle;
};

// Turns the node by an angle.
class RotateBy : public ActionInterval
{
public:
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* create(float duration, float deltaAngleZ_X, float deltaAngleZ_Y);
    static RotateBy* create(float duration, const Vec3& deltaAngle3D);

    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, float deltaAngleZ_X, float deltaAngleZ_Y);
    bool initWithDuration(float duration, const Vec3& deltaAngle3D);

protected:
    RotateBy() = default;

    bool _is3D = false;
    Vec3 _deltaAngle;
    Vec3 _startAngle;
};

// Scales the node to the given factors.
class ScaleTo : public ActionInterval
{
public:
    static ScaleTo* create(float duration, float s);
    static ScaleTo* create(float duration, float sx, float sy);
    static ScaleTo* create(float duration, float sx, float sy, float sz);

    ScaleTo* clone() const override;
    ScaleTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, float sx, float sy, float sz);

protected:
    ScaleTo() = default;

    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _scaleZ = 1.0f;
    float _startScaleX = 1.0f;
    float _startScaleY = 1.0f;
    float _startScaleZ = 1.0f;
    float _endScaleX = 1.0f;
    float _endScaleY = 1.0f;
    float _endScaleZ = 1.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
    float _deltaZ = 0.0f;
};

// Multiplies the node's scale by the given factors.
class ScaleBy : public ScaleTo
{
public:
    static ScaleBy* create(float duration, float s);
    static ScaleBy* create(float duration, float sx, float sy);
    static ScaleBy* create(float duration, float sx, float sy, float sz);

    ScaleBy* clone() const override;
    ScaleBy* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    ScaleBy() = default;
};

// Skews the node to the given angles.
class SkewTo : public ActionInterval
{
public:
    static SkewTo* create(float t, float sx, float sy);

    SkewTo* clone() const override;
    SkewTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float t, float sx, float sy);

protected:
    SkewTo() = default;

    float _skewX = 0.0f;
    float _skewY = 0.0f;
    float _startSkewX = 0.0f;
    float _startSkewY = 0.0f;
    float _endSkewX = 0.0f;
    float _endSkewY = 0.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
};

// Skews the node by the given angles.
class SkewBy : public SkewTo
{
public:
    static SkewBy* create(float t, float deltaSkewX, float deltaSkewY);

    SkewBy* clone() const override;
    SkewBy* reverse() const override;
    void startWithTarget(Node* target) override;

    bool initWithDuration(float t, float deltaSkewX, float deltaSkewY);

protected:
    SkewBy() = default;
};

// Hides and shows the node a number of times, then restores its visibility.
class Blink : public ActionInterval
{
public:
    static Blink* create(float duration, int blinks);

    Blink* clone() const override;
    Blink* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

    bool initWithDuration(float duration, int blinks);

protected:
    Blink() = default;

    int _times = 0;
    bool _originalState = false;
};

// Fades the node's opacity to a value.
class FadeTo : public ActionInterval
{
public:
    static FadeTo* create(float duration, uint8_t opacity);

    FadeTo* clone() const override;
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, uint8_t opacity);

protected:
    FadeTo() = default;
    ~FadeTo() override;

    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;

    // Fades that read this action's start opacity; they lose the link when it is destroyed.
    std::vector<FadeTo*> _linkedBy;
    virtual void reverseActionGone() {}
    // Keeps the back links of a reverse link in step; returns the new link.
    FadeTo* relink(FadeTo* from, FadeTo* to);
    // The linked action's start opacity, or the fallback when it has not started.
    static uint8_t linkedOpacity(const FadeTo* link, uint8_t fallback);
};

// Fades the node in to full opacity, or back to the opacity its linked fade-out started from.
class FadeIn : public FadeTo
{
public:
    static FadeIn* create(float d);

    FadeIn* clone() const override;
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;

    // Not retained: the link is dropped when that action is destroyed.
    void setReverseAction(FadeTo* ac);

protected:
    FadeIn() = default;
    ~FadeIn() override;
    void reverseActionGone() override { _reverseAction = nullptr; }

    FadeTo* _reverseAction = nullptr;
};

// Fades the node out to nothing, or back to the opacity its linked fade-in started from.
class FadeOut : public FadeTo
{
public:
    static FadeOut* create(float d);

    FadeOut* clone() const override;
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;

    // Not retained: the link is dropped when that action is destroyed.
    void setReverseAction(FadeTo* ac);

protected:
    FadeOut() = default;
    ~FadeOut() override;
    void reverseActionGone() override { _reverseAction = nullptr; }

    FadeTo* _reverseAction = nullptr;
};

// Tints the node to a colour.
class TintTo : public ActionInterval
{
public:
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);

    TintTo* clone() const override;
    TintTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);

protected:
    TintTo() = default;

    Color3B _to;
    Color3B _from;
};

// Changes the node's colour channels by signed amounts.
class TintBy : public ActionInterval
{
public:
    static TintBy* create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);

    TintBy* clone() const override;
    TintBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);

protected:
    TintBy() = default;

    int16_t _deltaR = 0;
    int16_t _deltaG = 0;
    int16_t _deltaB = 0;
    int16_t _fromR = 0;
    int16_t _fromG = 0;
    int16_t _fromB = 0;
};

} // namespace talp
