// Camera actions: an extra view transform on the target, a look-at from an eye
// towards a centre, and an orbit of the eye over a sphere around the centre.
#pragma once

#include "talp/foundation/Vec3.h"
#include "talp/scene/Action.h"

namespace talp {

class ActionCamera : public ActionInterval
{
public:
    ActionCamera();

    void setEye(const Vec3& eye);
    void setEye(float x, float y, float z);
    const Vec3& getEye() const { return _eye; }
    void setCenter(const Vec3& center);
    const Vec3& getCenter() const { return _center; }
    void setUp(const Vec3& up);
    const Vec3& getUp() const { return _up; }

    void startWithTarget(Node* target) override;
    ActionCamera* clone() const override;
    ActionInterval* reverse() const override;

protected:
    // Sets the target's additional transform to the look-at, about its anchor point.
    void updateTransform();

    Vec3 _center;
    Vec3 _eye;
    Vec3 _up;
};

// Moves the eye over a sphere: radius, zenith (angle Z) and azimuth (angle X),
// each from a start value by a delta over the duration; angles in degrees.
class OrbitCamera : public ActionCamera
{
public:
    // A NaN start value is taken from the current eye when the action starts.
    static OrbitCamera* create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                               float deltaAngleX);

    // The eye's spherical coordinates about the centre.
    void sphericalRadius(float* newRadius, float* zenith, float* azimuth);

    void startWithTarget(Node* target) override;
    OrbitCamera* clone() const override;
    void update(float time) override;

    bool initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                          float deltaAngleX);

protected:
    OrbitCamera() = default;

    float _radius = 0.0f;
    float _deltaRadius = 0.0f;
    float _angleZ = 0.0f;
    float _deltaAngleZ = 0.0f;
    float _angleX = 0.0f;
    float _deltaAngleX = 0.0f;
    float _radZ = 0.0f;
    float _radDeltaZ = 0.0f;
    float _radX = 0.0f;
    float _radDeltaX = 0.0f;
};

} // namespace talp
