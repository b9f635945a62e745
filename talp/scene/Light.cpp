/*
 * Creates the light nodes, turns directions into node rotations and back, and ties each light to a
 * scene. Direction and spot lights store no direction vector: the setter writes a rotation, and
 * the getters read the axis from the node's transform. Entering a running tree goes through
 * setScene, and so do leaving it and destruction, so one method keeps the scene's list and the
 * light's pointer in step.
 */
#include "talp/scene/Light.h"

#include <cmath>
#include <new>

#include "talp/scene/Scene.h"

namespace talp {

namespace {
constexpr float kDegreesPerRadian = 57.29578f;

template <typename T> T* finish(T* light)
{
    if (light) light->autorelease();
    return light;
}

Vec3 negatedThirdColumn(const Mat4& m)
{
    // Elements 8 to 10 are the local Z axis as seen in the matrix's target space. The result is
    // not normalised, so a scale in the matrix changes its length.
    return Vec3(-m.m[8], -m.m[9], -m.m[10]);
}
} // namespace

void BaseLight::setRotationFromDirection(const Vec3& d)
{
    // Yaw comes from x and z, pitch from y against the horizontal length; being ratios, they do
    // not depend on the length of d. For d = (1, 0, -1) the yaw is atan2(-1, 1) = -45 degrees and
    // the pitch is 0.
    const float roty = std::atan2(-d.x, -d.z) * kDegreesPerRadian;
    const float rotx = -std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z)) * kDegreesPerRadian;
    setRotation3D(Vec3(rotx, roty, 0.0f));
}

BaseLight::~BaseLight()
{
    // The derived part is already gone at this point, so removeLight must not call the pure
    // virtual getLightType on this light.
    setScene(nullptr);
}

void BaseLight::setScene(Scene* scene)
{
    // Entering the same scene twice stops here, so the light is not added to its list a second
    // time.
    if (_scene == scene) return;
    if (_scene) _scene->removeLight(this);
    _scene = scene;
    if (_scene) _scene->addLight(this);
}

void BaseLight::onEnter()
{
    // The light joins before Node::onEnter runs; with no scene above it, the current registration
    // is left as it is.
    if (Scene* scene = getScene()) setScene(scene);
    Node::onEnter();
}

// It leaves the scene it joined, which need not be the one above it now (a tree moved while
// running).
void BaseLight::onExit()
{
    setScene(nullptr);
    Node::onExit();
}

DirectionLight* DirectionLight::create(const Vec3& direction, const Color3B& color)
{
    auto* light = new (std::nothrow) DirectionLight();
    if (!light) return nullptr;
    light->setRotationFromDirection(direction);
    light->setColor(color);
    return finish(light);
}

Vec3 DirectionLight::getDirection() const
{
    return negatedThirdColumn(getNodeToParentTransform());
}
Vec3 DirectionLight::getDirectionInWorld() const
{
    return negatedThirdColumn(getNodeToWorldTransform());
}

PointLight* PointLight::create(const Vec3& position, const Color3B& color, float range)
{
    auto* light = new (std::nothrow) PointLight();
    if (!light) return nullptr;
    light->setPosition3D(position);
    light->setColor(color);
    light->_range = range;
    return finish(light);
}

SpotLight* SpotLight::create(const Vec3& direction, const Vec3& position, const Color3B& color, float innerAngle,
                             float outerAngle, float range)
{
    auto* light = new (std::nothrow) SpotLight();
    if (!light) return nullptr;
    light->setRotationFromDirection(direction);
    light->setPosition3D(position);
    light->setColor(color);
    // The setters are used, and not the fields, so that the cosines match the angles from the
    // start.
    light->setInnerAngle(innerAngle);
    light->setOuterAngle(outerAngle);
    light->_range = range;
    return finish(light);
}

Vec3 SpotLight::getDirection() const
{
    return negatedThirdColumn(getNodeToParentTransform());
}
Vec3 SpotLight::getDirectionInWorld() const
{
    return negatedThirdColumn(getNodeToWorldTransform());
}

void SpotLight::setInnerAngle(float angle)
{
    _innerAngle = angle;
    _cosInnerAngle = std::cos(angle);
}

void SpotLight::setOuterAngle(float angle)
{
    _outerAngle = angle;
    _cosOuterAngle = std::cos(angle);
}

AmbientLight* AmbientLight::create(const Color3B& color)
{
    auto* light = new (std::nothrow) AmbientLight();
    if (!light) return nullptr;
    light->setColor(color);
    return finish(light);
}

} // namespace talp
