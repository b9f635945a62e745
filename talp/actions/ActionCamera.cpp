/*
 * Turns an eye, a centre and an up vector into a look-at matrix and sets it on the target node as
 * its additional transform. The setters store their value and rebuild the matrix at once through
 * updateTransform. OrbitCamera computes a new eye from a radius and two angles in each update and
 * passes it to setEye, so it shares that path. Its startWithTarget must run before update, because
 * it prepares the start angles in radians.
 */
#include "talp/actions/ActionCamera.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "talp/actions/ActionGrid.h"
#include "talp/actions/ActionInterval.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/MathBase.h"
#include "talp/scene/Node.h"

namespace talp {

namespace {
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
} // namespace

// ActionCamera

ActionCamera::ActionCamera() : _center(0, 0, 0), _eye(0, 0, FLT_EPSILON), _up(0, 1, 0) {}

void ActionCamera::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
}

ActionCamera* ActionCamera::clone() const
{
    auto* action = new (std::nothrow) ActionCamera();
    if (action) action->autorelease();
    return action;
}

ActionInterval* ActionCamera::reverse() const
{
    // clone() is virtual, so for an OrbitCamera this wraps a copy of the orbit, which therefore
    // needs no reverse of its own.
    return ReverseTime::create(clone());
}

void ActionCamera::setEye(const Vec3& eye)
{
    _eye = eye;
    updateTransform();
}

void ActionCamera::setEye(float x, float y, float z)
{
    setEye(Vec3(x, y, z));
}

void ActionCamera::setCenter(const Vec3& center)
{
    _center = center;
    updateTransform();
}

void ActionCamera::setUp(const Vec3& up)
{
    _up = up;
    updateTransform();
}

void ActionCamera::updateTransform()
{
    // Before a start there is no target to transform.
    if (!_target) return;
    Mat4 lookAt;
    Mat4::createLookAt(_eye, _center, _up, &lookAt);

    const Vec2& anchor = _target->getAnchorPointInPoints();
    // The look-at stands between a move by the anchor and the move back, which makes the anchor
    // its pivot. Matrix products do not commute, so the order of the factors matters. For an
    // anchor at (0, 0) both moves would be the identity.
    const bool moved = anchor.x != 0 || anchor.y != 0;
    Mat4 m = Mat4::IDENTITY;
    if (moved) {
        Mat4 t;
        Mat4::createTranslation(anchor.x, anchor.y, 0, &t);
        m = m * t;
    }
    m = m * lookAt;
    if (moved) {
        Mat4 t;
        Mat4::createTranslation(-anchor.x, -anchor.y, 0, &t);
        m = m * t;
    }
    _target->setAdditionalTransform(&m);
}

// OrbitCamera

OrbitCamera* OrbitCamera::create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                 float angleX, float deltaAngleX)
{
    auto* action = new (std::nothrow) OrbitCamera();
    if (action && action->initWithDuration(t, radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX)) {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

bool OrbitCamera::initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                   float angleX, float deltaAngleX)
{
    if (!ActionInterval::initWithDuration(t)) return false;
    _radius = radius;
    _deltaRadius = deltaRadius;
    _angleZ = angleZ;
    _deltaAngleZ = deltaAngleZ;
    _angleX = angleX;
    _deltaAngleX = deltaAngleX;
    // The start angles are converted later, in startWithTarget, since a NaN has no value yet.
    _radDeltaZ = deltaAngleZ * kDegToRad;
    _radDeltaX = deltaAngleX * kDegToRad;
    return true;
}

OrbitCamera* OrbitCamera::clone() const
{
    return OrbitCamera::create(_duration, _radius, _deltaRadius, _angleZ, _deltaAngleZ, _angleX, _deltaAngleX);
}

void OrbitCamera::sphericalRadius(float* newRadius, float* zenith, float* azimuth)
{
    const float x = _eye.x - _center.x;
    const float y = _eye.y - _center.y;
    const float z = _eye.z - _center.z;

    float r = std::sqrt(x * x + y * y + z * z);
    float s = std::sqrt(x * x + y * y);
    // An eye on the z axis has s = 0, and y / s would be 0 / 0; with the epsilon the azimuth
    // becomes 0.
    if (s == 0.0f) s = FLT_EPSILON;
    if (r == 0.0f) r = FLT_EPSILON;

    *zenith = std::acos(z / r);
    // asin covers only -90 to 90 degrees, so negative x is mirrored: an offset of (-3, 4, 0) has s
    // = 5 and asin(0.8) = 53.13 degrees, giving 126.87.
    if (x < 0)
        *azimuth = MATH_PI - std::asin(y / s);
    else
        *azimuth = std::asin(y / s);
    *newRadius = r;
}

void OrbitCamera::startWithTarget(Node* target)
{
    ActionCamera::startWithTarget(target);

    float r, zenith, azimuth;
    sphericalRadius(&r, &zenith, &azimuth);
    // The orbit keeps its radius in units of FLT_EPSILON (update scales it back), so a
    // radius taken from the eye is converted into them.
    if (std::isnan(_radius)) _radius = r / FLT_EPSILON;
    // The number found replaces the NaN for good, so a later start or clone uses it again.
    if (std::isnan(_angleZ)) _angleZ = zenith * kRadToDeg;
    if (std::isnan(_angleX)) _angleX = azimuth * kRadToDeg;

    _radZ = _angleZ * kDegToRad;
    _radX = _angleX * kDegToRad;
}

void OrbitCamera::update(float time)
{
    // With radius 1, no deltas and both angles 0, the eye lies FLT_EPSILON above the centre on the
    // z axis.
    const float r = (_radius + _deltaRadius * time) * FLT_EPSILON;
    const float za = _radZ + _radDeltaZ * time;
    const float xa = _radX + _radDeltaX * time;

    const float i = std::sin(za) * std::cos(xa) * r + _center.x;
    const float j = std::sin(za) * std::sin(xa) * r + _center.y;
    const float k = std::cos(za) * r + _center.z;
    setEye(i, j, k);
}

} // namespace talp
