// The interval actions that animate one property of their node.
#include <algorithm>
#include <cmath>
#include <new>

#include "talp/actions/ActionInterval.h"
#include "talp/actions/ActionSupport.h"
#include "talp/scene/Node.h"

namespace talp {

using detail::autoreleased;

namespace {

// One coordinate of a cubic curve that starts at a.
float bezierAt(float a, float b, float c, float d, float t)
{
    // The four weights sum to 1, so t = 0 gives a and t = 1 gives d. With a = 0, b = 0, c = 100, d
    // = 100 and t = 0.5 the terms are 0 + 0 + 37.5 + 12.5 = 50.
    return std::pow(1 - t, 3) * a + 3 * t * std::pow(1 - t, 2) * b + 3 * std::pow(t, 2) * (1 - t) * c +
           std::pow(t, 3) * d;
}

// Keeps a turn within half a circle either way.
float wrapHalfTurn(float diff)
{
    // A difference of 340 becomes -20 and one of -340 becomes 20; exactly 180 or -180 is left
    // alone. Only one turn is added or taken off, so the result lies within half a circle only for
    // inputs from -540 to 540.
    if (diff > 180) diff -= 360;
    if (diff < -180) diff += 360;
    return diff;
}

// The node's rotation as the rotate actions start from it: all three axes, or
// the two skew angles (the third is left as it was).
void readRotation(Node* target, bool is3D, Vec3& angle)
{
    // Only the 3D branch writes angle.z. The flag has to match the one later given to
    // applyRotation(), or the start would be read from one set of angles and written to another.
    if (is3D) {
        angle = target->getRotation3D();
    } else {
        angle.x = target->getRotationSkewX();
        angle.y = target->getRotationSkewY();
    }
}

// Turns the node to start + delta × t; even skew angles are set as one rotation.
void applyRotation(Node* target, bool is3D, const Vec3& start, const Vec3& delta, float t)
{
    // The angle is computed from the stored start on every call, not from the node's current
    // angle, so rounding does not build up. It also means that a rotation set by something else
    // during the run is overwritten, unlike the moves that go through stackMove().
    if (is3D) {
        target->setRotation3D(Vec3(start.x + delta.x * t, start.y + delta.y * t, start.z + delta.z * t));
    } else if (start.x == start.y && delta.x == delta.y) {
        target->setRotation(start.x + delta.x * t);
    } else {
        target->setRotationSkewX(start.x + delta.x * t);
        target->setRotationSkewY(start.y + delta.y * t);
    }
}

// Moves the node by an offset from the start, keeping whatever else moved it since
// the last update, so several actions on one node add up.
void stackMove(Node* target, Vec2& startPosition, Vec2& previousPosition, const Vec2& offset)
{
    const Vec2& current = target->getPosition();
    // Whatever moved the node since the last update is the gap between where it is and where this
    // action left it, and that gap shifts the start. If the action left x at 5 and another one
    // added 3, current is 8 and a start of 0 becomes 3; an offset of 10 then puts the node at 13.
    // The gap has to be taken before setPosition() writes the new place.
    startPosition += current - previousPosition;
    Vec2 newPos = startPosition + offset;
    target->setPosition(newPos);
    previousPosition = newPos;
}

// The channel value from + delta × t, truncated to an integer, then to a byte.
uint8_t channelAt(int from, int delta, float t)
{
    // The fraction is dropped, not rounded: 10 + 5 × 0.5 = 12.5 gives 12. The byte cast wraps
    // instead of clamping, so a sum of 300 ends up as 44.
    return static_cast<uint8_t>(detail::saturated<int>(from + delta * t));
}

} // namespace

// MoveBy

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition)
{
    // The nothrow form of new yields null when memory runs out, and the && keeps init from being
    // called on that null. Both the pointer and the success flag go to autoreleased(). Objects are
    // created this way throughout this file, so a new action type should do the same.
    auto* ret = new (std::nothrow) MoveBy();
    return autoreleased(ret, ret && ret->initWithDuration(duration, deltaPosition));
}

bool MoveBy::initWithDuration(float duration, const Vec2& deltaPosition)
{
    // The base is set up first; if it refuses, the action's own fields stay untouched and the
    // failure travels back through create().
    if (!ActionInterval::initWithDuration(duration)) return false;
    _positionDelta = deltaPosition;
    return true;
}

MoveBy* MoveBy::clone() const
{
    return MoveBy::create(_duration, _positionDelta);
}

MoveBy* MoveBy::reverse() const
{
    return MoveBy::create(_duration, -_positionDelta);
}

void MoveBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Both positions begin equal, so the first stackMove() sees no foreign movement. Skipping this
    // on a restart would make the jump from the old place count as movement by someone else. The
    // target is used without a null check and has to be valid.
    _previousPosition = _startPosition = target->getPosition();
}

void MoveBy::update(float t)
{
    // The offset handed over is the whole way from the start, not the step since the last frame;
    // stackMove() needs it that way.
    if (_target) stackMove(_target, _startPosition, _previousPosition, _positionDelta * t);
}

// MoveTo

MoveTo* MoveTo::create(float duration, const Vec2& position)
{
    auto* ret = new (std::nothrow) MoveTo();
    return autoreleased(ret, ret && ret->initWithDuration(duration, position));
}

bool MoveTo::initWithDuration(float duration, const Vec2& position)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _endPosition = position;
    return true;
}

MoveTo* MoveTo::clone() const
{
    // Built from the destination, not from the delta, which depends on the node and is only worked
    // out at the start.
    return MoveTo::create(_duration, _endPosition);
}

void MoveTo::startWithTarget(Node* target)
{
    MoveBy::startWithTarget(target);
    // Turns the destination into a delta that the inherited update() can use: from (10, 0) to
    // (100, 50) it is (90, 50). It is worked out anew at every start, so a second round that
    // begins at the destination has a zero delta and does not move the node. The inherited
    // reverse() negates this same delta, so it depends on a start having taken place.
    _positionDelta = _endPosition - target->getPosition();
}

// JumpBy

JumpBy* JumpBy::create(float duration, const Vec2& position, float height, int jumps)
{
    auto* ret = new (std::nothrow) JumpBy();
    return autoreleased(ret, ret && ret->initWithDuration(duration, position, height, jumps));
}

bool JumpBy::initWithDuration(float duration, const Vec2& position, float height, int jumps)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    // A negative count makes a jump that stays in place.
    if (jumps >= 0) {
        _delta = position;
        _height = height;
        _jumps = jumps;
    }
    return true;
}

JumpBy* JumpBy::clone() const
{
    return JumpBy::create(_duration, _delta, _height, _jumps);
}

JumpBy* JumpBy::reverse() const
{
    // Only the travel is negated; the height keeps its sign, so the way back hops in the same
    // direction.
    return JumpBy::create(_duration, -_delta, _height, _jumps);
}

void JumpBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _previousPos = _startPosition = target->getPosition();
}

void JumpBy::update(float t)
{
    if (!_target) return;
    // The fraction is the progress within the current hop. With 2 jumps and t = 0.25 it is 0.5,
    // and 4 × 0.5 × 0.5 = 1 puts the node at full height, the top of the first hop. At t = 1 the
    // fraction is 0 again, so the arc adds nothing and the node lands exactly on the delta. Zero
    // jumps leave a straight move.
    float frac = std::fmod(t * _jumps, 1.0f);
    float y = _height * 4 * frac * (1 - frac) + _delta.y * t;
    float x = _delta.x * t;
    stackMove(_target, _startPosition, _previousPos, Vec2(x, y));
}

// JumpTo

JumpTo* JumpTo::create(float duration, const Vec2& position, float height, int jumps)
{
    auto* ret = new (std::nothrow) JumpTo();
    return autoreleased(ret, ret && ret->initWithDuration(duration, position, height, jumps));
}

bool JumpTo::initWithDuration(float duration, const Vec2& position, float height, int jumps)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    if (jumps >= 0) {
        _endPosition = position;
        _height = height;
        _jumps = jumps;
        // Records that a destination was really given. Without it a jump with a negative count
        // could not be told from one with zero jumps, which still travels to its destination in a
        // straight line.
        _hasEnd = true;
    }
    return true;
}

JumpTo* JumpTo::clone() const
{
    // A jump created with a negative count clones to one that stays in place as well.
    return JumpTo::create(_duration, _endPosition, _height, _hasEnd ? _jumps : -1);
}

JumpTo* JumpTo::reverse() const
{
    // Overrides the reverse inherited from JumpBy: there is no reversed jump to a place, and
    // callers have to expect null.
    return nullptr;
}

void JumpTo::startWithTarget(Node* target)
{
    JumpBy::startWithTarget(target);
    // The delta is measured from the node's position at this start. Without a destination it is
    // left alone, so the node is not pulled towards an end position nobody set.
    if (_hasEnd) _delta = _endPosition - target->getPosition();
}

// BezierBy

BezierBy* BezierBy::create(float t, const BezierConfig& c)
{
    auto* ret = new (std::nothrow) BezierBy();
    return autoreleased(ret, ret && ret->initWithDuration(t, c));
}

bool BezierBy::initWithDuration(float t, const BezierConfig& c)
{
    if (!ActionInterval::initWithDuration(t)) return false;
    _config = c;
    return true;
}

BezierBy* BezierBy::clone() const
{
    return BezierBy::create(_duration, _config);
}

BezierBy* BezierBy::reverse() const
{
    BezierConfig r;
    // The reversed curve starts where this one ends, so its points are measured from the old end
    // and the control points swap places. With end (100, 0) and control points (20, 50) and (80,
    // 50), the reverse has end (-100, 0) and control points (-20, 50) and (-80, 50).
    r.endPosition = -_config.endPosition;
    r.controlPoint_1 = _config.controlPoint_2 - _config.endPosition;
    r.controlPoint_2 = _config.controlPoint_1 - _config.endPosition;
    return BezierBy::create(_duration, r);
}

void BezierBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _previousPosition = _startPosition = target->getPosition();
}

void BezierBy::update(float time)
{
    if (!_target) return;
    const BezierConfig& c = _config;
    // The curve starts at 0 on both axes because its points are offsets from the start position,
    // which stackMove() adds afterwards.
    float x = bezierAt(0, c.controlPoint_1.x, c.controlPoint_2.x, c.endPosition.x, time);
    float y = bezierAt(0, c.controlPoint_1.y, c.controlPoint_2.y, c.endPosition.y, time);
    stackMove(_target, _startPosition, _previousPosition, Vec2(x, y));
}

// BezierTo

BezierTo* BezierTo::create(float t, const BezierConfig& c)
{
    auto* ret = new (std::nothrow) BezierTo();
    return autoreleased(ret, ret && ret->initWithDuration(t, c));
}

bool BezierTo::initWithDuration(float t, const BezierConfig& c)
{
    if (!ActionInterval::initWithDuration(t)) return false;
    // The absolute points are kept apart from _config, which every start overwrites with relative
    // ones. That lets clone() and a later start from another place work from the original points.
    _toConfig = c;
    return true;
}

BezierTo* BezierTo::clone() const
{
    return BezierTo::create(_duration, _toConfig);
}

BezierTo* BezierTo::reverse() const
{
    return nullptr;
}

void BezierTo::startWithTarget(Node* target)
{
    BezierBy::startWithTarget(target);
    // Has to follow the base start, which sets _startPosition. An end of (110, 10) with the node
    // at (10, 10) becomes the offset (100, 0) that the inherited update() expects.
    _config.controlPoint_1 = _toConfig.controlPoint_1 - _startPosition;
    _config.controlPoint_2 = _toConfig.controlPoint_2 - _startPosition;
    _config.endPosition = _toConfig.endPosition - _startPosition;
}

// RotateTo

RotateTo* RotateTo::create(float duration, float dstAngle)
{
    auto* ret = new (std::nothrow) RotateTo();
    return autoreleased(ret, ret && ret->initWithDuration(duration, dstAngle, dstAngle));
}

RotateTo* RotateTo::create(float duration, float dstAngleX, float dstAngleY)
{
    auto* ret = new (std::nothrow) RotateTo();
    return autoreleased(ret, ret && ret->initWithDuration(duration, dstAngleX, dstAngleY));
}

RotateTo* RotateTo::create(float duration, const Vec3& dstAngle3D)
{
    auto* ret = new (std::nothrow) RotateTo();
    return autoreleased(ret, ret && ret->initWithDuration(duration, dstAngle3D));
}

bool RotateTo::initWithDuration(float duration, float dstAngleX, float dstAngleY)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _dstAngle.x = dstAngleX;
    _dstAngle.y = dstAngleY;
    return true;
}

bool RotateTo::initWithDuration(float duration, const Vec3& dstAngle3D)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _dstAngle = dstAngle3D;
    // The flag decides which node properties are read and written. The two-angle init does not
    // clear it, so an object should be initialised through one of the two overloads only.
    _is3D = true;
    return true;
}

RotateTo* RotateTo::clone() const
{
    auto* ret = new (std::nothrow) RotateTo();
    if (!ret) return nullptr;
    // The overload has to match the mode: the two-angle one would drop the third axis and leave
    // the copy out of 3D mode.
    bool ok = _is3D ? ret->initWithDuration(_duration, _dstAngle)
                    : ret->initWithDuration(_duration, _dstAngle.x, _dstAngle.y);
    return autoreleased(ret, ok);
}

RotateTo* RotateTo::reverse() const
{
    // There is no reverse for a turn to a fixed angle; callers have to handle null.
    return nullptr;
}

void RotateTo::calculateAngles(float& startAngle, float& diffAngle, float dstAngle)
{
    // The start is reduced to one turn (keeping its sign); the destination is not.
    startAngle = std::fmod(startAngle, 360.0f);
    // From 350 to 10 the difference is -340, which wraps to 20, so the node turns forward through
    // 360 and ends at 370, the same direction as 10. A start of 725 is first reduced to 5.
    diffAngle = wrapHalfTurn(dstAngle - startAngle);
}

void RotateTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The start angles have to be read before calculateAngles(), which reduces them in place and
    // derives the differences from them. The z results take effect in 3D mode only, as
    // applyRotation() does not use them otherwise.
    readRotation(target, _is3D, _startAngle);
    calculateAngles(_startAngle.x, _diffAngle.x, _dstAngle.x);
    calculateAngles(_startAngle.y, _diffAngle.y, _dstAngle.y);
    calculateAngles(_startAngle.z, _diffAngle.z, _dstAngle.z);
}

void RotateTo::update(float time)
{
    if (_target) applyRotation(_target, _is3D, _startAngle, _diffAngle, time);
}

// RotateBy

RotateBy* RotateBy::create(float duration, float deltaAngle)
{
    auto* ret = new (std::nothrow) RotateBy();
    return autoreleased(ret, ret && ret->initWithDuration(duration, deltaAngle, deltaAngle));
}

RotateBy* RotateBy::create(float duration, float deltaAngleZ_X, float deltaAngleZ_Y)
{
    auto* ret = new (std::nothrow) RotateBy();
    return autoreleased(ret, ret && ret->initWithDuration(duration, deltaAngleZ_X, deltaAngleZ_Y));
}

RotateBy* RotateBy::create(float duration, const Vec3& deltaAngle3D)
{
    auto* ret = new (std::nothrow) RotateBy();
    return autoreleased(ret, ret && ret->initWithDuration(duration, deltaAngle3D));
}

bool RotateBy::initWithDuration(float duration, float deltaAngleZ_X, float deltaAngleZ_Y)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _deltaAngle.x = deltaAngleZ_X;
    _deltaAngle.y = deltaAngleZ_Y;
    return true;
}

bool RotateBy::initWithDuration(float duration, const Vec3& deltaAngle3D)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _deltaAngle = deltaAngle3D;
    _is3D = true;
    return true;
}

RotateBy* RotateBy::clone() const
{
    auto* ret = new (std::nothrow) RotateBy();
    if (!ret) return nullptr;
    bool ok = _is3D ? ret->initWithDuration(_duration, _deltaAngle)
                    : ret->initWithDuration(_duration, _deltaAngle.x, _deltaAngle.y);
    return autoreleased(ret, ok);
}

RotateBy* RotateBy::reverse() const
{
    // The reverse has to stay in the same mode, since the two-angle overload would lose the z
    // turn.
    if (_is3D) return RotateBy::create(_duration, Vec3(-_deltaAngle.x, -_deltaAngle.y, -_deltaAngle.z));
    return RotateBy::create(_duration, -_deltaAngle.x, -_deltaAngle.y);
}

void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    readRotation(target, _is3D, _startAngle);
}

void RotateBy::update(float time)
{
    // The delta is used as given, without the wrapping that RotateTo applies, so a turn of 720
    // makes two full rounds.
    if (_target) applyRotation(_target, _is3D, _startAngle, _deltaAngle, time);
}

// ScaleTo

ScaleTo* ScaleTo::create(float duration, float s)
{
    return create(duration, s, s, s);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy)
{
    // The z factor is a destination too: a node with another z scale is brought to 1 over the run,
    // not left as it was.
    return create(duration, sx, sy, 1.0f);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy, float sz)
{
    auto* ret = new (std::nothrow) ScaleTo();
    return autoreleased(ret, ret && ret->initWithDuration(duration, sx, sy, sz));
}

bool ScaleTo::initWithDuration(float duration, float sx, float sy, float sz)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _endScaleX = sx;
    _endScaleY = sy;
    _endScaleZ = sz;
    return true;
}

ScaleTo* ScaleTo::clone() const
{
    return ScaleTo::create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleTo* ScaleTo::reverse() const
{
    return nullptr;
}

void ScaleTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startScaleX = target->getScaleX();
    _startScaleY = target->getScaleY();
    _startScaleZ = target->getScaleZ();
    // Differences are fixed once per start, so update() can set each axis from start and progress
    // alone. Going from 2 to 3 gives a delta of 1, and half way the scale is 2.5.
    _deltaX = _endScaleX - _startScaleX;
    _deltaY = _endScaleY - _startScaleY;
    _deltaZ = _endScaleZ - _startScaleZ;
}

void ScaleTo::update(float time)
{
    if (!_target) return;
    _target->setScaleX(_startScaleX + _deltaX * time);
    _target->setScaleY(_startScaleY + _deltaY * time);
    _target->setScaleZ(_startScaleZ + _deltaZ * time);
}

// ScaleBy

ScaleBy* ScaleBy::create(float duration, float s)
{
    return create(duration, s, s, s);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy)
{
    // Here the 1 is a factor, so the z scale does not change.
    return create(duration, sx, sy, 1.0f);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy, float sz)
{
    auto* ret = new (std::nothrow) ScaleBy();
    return autoreleased(ret, ret && ret->initWithDuration(duration, sx, sy, sz));
}

ScaleBy* ScaleBy::clone() const
{
    return ScaleBy::create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleBy* ScaleBy::reverse() const
{
    // Undoing a multiplication takes the inverse factor: after a scale by 2, the reverse scales by
    // 0.5.
    return ScaleBy::create(_duration, 1 / _endScaleX, 1 / _endScaleY, 1 / _endScaleZ);
}

void ScaleBy::startWithTarget(Node* target)
{
    ScaleTo::startWithTarget(target);
    // The end fields hold the factors.
    _deltaX = _startScaleX * _endScaleX - _startScaleX;
    // These replace the deltas the base start worked out, which treat the end fields as absolute
    // scales. A node at scale 2 with factor 1.5 gets 2 × 1.5 - 2 = 1 and ends at 3. The end fields
    // must stay unchanged, because clone() and reverse() read the factors from them.
    _deltaY = _startScaleY * _endScaleY - _startScaleY;
    _deltaZ = _startScaleZ * _endScaleZ - _startScaleZ;
}

// SkewTo

SkewTo* SkewTo::create(float t, float sx, float sy)
{
    auto* ret = new (std::nothrow) SkewTo();
    return autoreleased(ret, ret && ret->initWithDuration(t, sx, sy));
}

bool SkewTo::initWithDuration(float t, float sx, float sy)
{
    if (!ActionInterval::initWithDuration(t)) return false;
    _endSkewX = sx;
    _endSkewY = sy;
    return true;
}

SkewTo* SkewTo::clone() const
{
    return SkewTo::create(_duration, _endSkewX, _endSkewY);
}

SkewTo* SkewTo::reverse() const
{
    return nullptr;
}

void SkewTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startSkewX = std::fmod(target->getSkewX(), 180.0f);
    // The skew goes the shorter way: from 170 to -170 the difference of -340 becomes 20.
    _deltaX = wrapHalfTurn(_endSkewX - _startSkewX);
    _startSkewY = std::fmod(target->getSkewY(), 360.0f);
    _deltaY = wrapHalfTurn(_endSkewY - _startSkewY);
}

void SkewTo::update(float time)
{
    if (!_target) return;
    _target->setSkewX(_startSkewX + _deltaX * time);
    _target->setSkewY(_startSkewY + _deltaY * time);
}

// SkewBy

SkewBy* SkewBy::create(float t, float deltaSkewX, float deltaSkewY)
{
    auto* ret = new (std::nothrow) SkewBy();
    return autoreleased(ret, ret && ret->initWithDuration(t, deltaSkewX, deltaSkewY));
}

bool SkewBy::initWithDuration(float t, float deltaSkewX, float deltaSkewY)
{
    if (!SkewTo::initWithDuration(t, deltaSkewX, deltaSkewY)) return false;
    // The amounts are kept in fields of their own because startWithTarget() overwrites the end
    // fields with absolute angles; clone() and reverse() would otherwise pass on angles that
    // depend on the node.
    _skewX = deltaSkewX;
    _skewY = deltaSkewY;
    return true;
}

SkewBy* SkewBy::clone() const
{
    return SkewBy::create(_duration, _skewX, _skewY);
}

SkewBy* SkewBy::reverse() const
{
    return SkewBy::create(_duration, -_skewX, -_skewY);
}

void SkewBy::startWithTarget(Node* target)
{
    SkewTo::startWithTarget(target);
    // Replaces the wrapped differences from the base start, so a skew by 270 runs through the full
    // 270 and does not turn into -90. The start angles read by the base stay in use.
    _deltaX = _skewX;
    _deltaY = _skewY;
    _endSkewX = _startSkewX + _deltaX;
    _endSkewY = _startSkewY + _deltaY;
}

// Blink

Blink* Blink::create(float duration, int blinks)
{
    auto* ret = new (std::nothrow) Blink();
    return autoreleased(ret, ret && ret->initWithDuration(duration, blinks));
}

bool Blink::initWithDuration(float duration, int blinks)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    // A negative count is stored as zero, so update() never works with a negative slice.
    _times = blinks < 0 ? 0 : blinks;
    return true;
}

Blink* Blink::clone() const
{
    return Blink::create(_duration, _times);
}

Blink* Blink::reverse() const
{
    // Hiding and showing follows the same pattern in both directions, so the reverse is simply
    // another copy.
    return Blink::create(_duration, _times);
}

void Blink::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Taken once per start, before any update changes the visibility, so that stop() can put it
    // back.
    _originalState = target->isVisible();
}

void Blink::stop()
{
    // The state is restored here because a blink may be ended part way, while the node is hidden.
    // It comes before the base stop() because it needs the target.
    if (_target) _target->setVisible(_originalState);
    ActionInterval::stop();
}

void Blink::update(float time)
{
    if (_target && !isDone()) {
        // With no blinks the slice is infinite and the node stays hidden.
        float slice = 1.0f / _times;
        // Each slice is one blink, hidden in its first half and shown in its second. With 2 blinks
        // a slice is 0.5: at time 0.1 the remainder is below 0.25 and the node is hidden, at 0.3
        // it is shown. Once isDone() holds, the visibility is left for stop() to restore.
        float m = std::fmod(time, slice);
        _target->setVisible(m > slice / 2);
    }
}

// FadeTo

FadeTo* FadeTo::create(float duration, uint8_t opacity)
{
    auto* ret = new (std::nothrow) FadeTo();
    return autoreleased(ret, ret && ret->initWithDuration(duration, opacity));
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _toOpacity = opacity;
    return true;
}

FadeTo::~FadeTo()
{
    // Fades still pointing here clear their pointer, so none of them reads a destroyed action at
    // its next start. The callbacks must not alter _linkedBy while it is being walked; the
    // overrides in FadeIn and FadeOut just reset their own pointer.
    for (FadeTo* fade : _linkedBy)
        fade->reverseActionGone();
}

FadeTo* FadeTo::relink(FadeTo* from, FadeTo* to)
{
    // The link is not retained, so each side has to know of the other: the pointer sits in the
    // linking fade, the entry in _linkedBy of the fade it points to. Both change together here,
    // and callers store the returned value. Either argument may be null, which covers a first link
    // and the final unlinking.
    if (from)
        from->_linkedBy.erase(std::remove(from->_linkedBy.begin(), from->_linkedBy.end(), this), from->_linkedBy.end());
    if (to) to->_linkedBy.push_back(this);
    return to;
}

uint8_t FadeTo::linkedOpacity(const FadeTo* link, uint8_t fallback)
{
    // A linked fade that never started has no start opacity to go back to.
    return link && link->getOriginalTarget() ? link->_fromOpacity : fallback;
}

FadeTo* FadeTo::clone() const
{
    return FadeTo::create(_duration, _toOpacity);
}

FadeTo* FadeTo::reverse() const
{
    return nullptr;
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The opacity at the start is both the base for update() and the value a linked reverse fade
    // returns to through linkedOpacity().
    _fromOpacity = target->getOpacity();
}

void FadeTo::update(float time)
{
    // The difference is computed as int, so it can be negative: from 200 to 50 it is -150, and
    // half way the opacity is 125.
    if (_target) _target->setOpacity(channelAt(_fromOpacity, _toOpacity - _fromOpacity, time));
}

// FadeIn

FadeIn* FadeIn::create(float d)
{
    auto* ret = new (std::nothrow) FadeIn();
    return autoreleased(ret, ret && ret->initWithDuration(d, 255));
}

FadeIn::~FadeIn()
{
    // Takes this fade out of the other one's _linkedBy; otherwise that action's destructor would
    // call into a destroyed object.
    relink(_reverseAction, nullptr);
}

void FadeIn::setReverseAction(FadeTo* ac)
{
    if (ac == _reverseAction) return;
    _reverseAction = relink(_reverseAction, ac);
}

FadeIn* FadeIn::clone() const
{
    // The link is not passed on, so a copy of a reversed fade-out fades to 255.
    return FadeIn::create(_duration);
}

FadeTo* FadeIn::reverse() const
{
    FadeOut* action = FadeOut::create(_duration);
    // The link lets the new fade return to the opacity this one started from: if this fade-in
    // began at 100, its reverse ends at 100 and not at 0. The cast is needed because linking adds
    // an entry to this action's _linkedBy.
    if (action) action->setReverseAction(const_cast<FadeIn*>(this));
    return action;
}

void FadeIn::startWithTarget(Node* target)
{
    // Looked up at every start and not when the link is made, because the linked fade usually runs
    // later than the call to reverse(). Its start opacity would still be the default 0 until then.
    _toOpacity = linkedOpacity(_reverseAction, 255);
    FadeTo::startWithTarget(target);
}

// FadeOut

FadeOut* FadeOut::create(float d)
{
    auto* ret = new (std::nothrow) FadeOut();
    return autoreleased(ret, ret && ret->initWithDuration(d, 0));
}

FadeOut::~FadeOut()
{
    relink(_reverseAction, nullptr);
}

void FadeOut::setReverseAction(FadeTo* ac)
{
    if (ac == _reverseAction) return;
    _reverseAction = relink(_reverseAction, ac);
}

FadeOut* FadeOut::clone() const
{
    // As with FadeIn, the copy carries no link and fades to 0.
    return FadeOut::create(_duration);
}

FadeTo* FadeOut::reverse() const
{
    FadeIn* action = FadeIn::create(_duration);
    // Mirror of FadeIn::reverse(): the new fade-in returns to the opacity this fade-out started
    // from, as long as this object still exists when the fade-in starts.
    if (action) action->setReverseAction(const_cast<FadeOut*>(this));
    return action;
}

void FadeOut::startWithTarget(Node* target)
{
    // This has to be settled before update() runs, since the destination is read there on each
    // call.
    _toOpacity = linkedOpacity(_reverseAction, 0);
    FadeTo::startWithTarget(target);
}

// TintTo

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    auto* ret = new (std::nothrow) TintTo();
    return autoreleased(ret, ret && ret->initWithDuration(duration, red, green, blue));
}

bool TintTo::initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _to = Color3B(red, green, blue);
    return true;
}

TintTo* TintTo::clone() const
{
    return TintTo::create(_duration, _to.r, _to.g, _to.b);
}

TintTo* TintTo::reverse() const
{
    return nullptr;
}

void TintTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The start colour is kept by value and each channel is interpolated from it, so truncation in
    // channelAt() does not add up over the frames.
    _from = target->getColor();
}

void TintTo::update(float time)
{
    if (!_target) return;
    _target->setColor(Color3B(channelAt(_from.r, _to.r - _from.r, time), channelAt(_from.g, _to.g - _from.g, time),
                              channelAt(_from.b, _to.b - _from.b, time)));
}

// TintBy

TintBy* TintBy::create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    auto* ret = new (std::nothrow) TintBy();
    return autoreleased(ret, ret && ret->initWithDuration(duration, deltaRed, deltaGreen, deltaBlue));
}

bool TintBy::initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _deltaR = deltaRed;
    _deltaG = deltaGreen;
    _deltaB = deltaBlue;
    return true;
}

TintBy* TintBy::clone() const
{
    return TintBy::create(_duration, _deltaR, _deltaG, _deltaB);
}

TintBy* TintBy::reverse() const
{
    // Negating an int16_t yields an int, hence the casts back to the parameter type.
    return TintBy::create(_duration, static_cast<int16_t>(-_deltaR), static_cast<int16_t>(-_deltaG),
                          static_cast<int16_t>(-_deltaB));
}

void TintBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    const Color3B& color = target->getColor();
    // The channels are widened to signed 16 bits and copied, so later colour changes on the node
    // do not shift the base of the tint.
    _fromR = color.r;
    _fromG = color.g;
    _fromB = color.b;
}

void TintBy::update(float time)
{
    if (!_target) return;
    // A channel at 100 with a delta of -40 stands at 80 half way and at 60 at the end. The sums
    // are not clamped to the range of a byte, so start colour and delta together should stay
    // within 0 to 255.
    _target->setColor(
        Color3B(channelAt(_fromR, _deltaR, time), channelAt(_fromG, _deltaG, time), channelAt(_fromB, _deltaB, time)));
}

} // namespace talp
