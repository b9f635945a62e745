// Nodes that describe 3D lights for meshes: direction, point, spot and ambient.
// A light registers with its scene while it is in a running tree.
#pragma once

#include "talp/scene/Node.h"

namespace talp {

class Scene;

enum class LightType
{
    DIRECTIONAL = 0,
    POINT = 1,
    SPOT = 2,
    AMBIENT = 3,
};

class BaseLight : public Node
{
public:
    virtual LightType getLightType() const = 0;

    float getIntensity() const { return _intensity; }
    void setIntensity(float intensity) { _intensity = intensity; }
    unsigned int getLightFlag() const { return _lightFlag; }
    void setLightFlag(unsigned int flag) { _lightFlag = flag; }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }

    void onEnter() override;
    void onExit() override;

protected:
    BaseLight() = default;
    // Turns the light so that its negative local Z axis points along the direction.
    void setRotationFromDirection(const Vec3& direction);

    ~BaseLight() override;
    // The scene whose list holds the light; the two let go of each other when destroyed.
    void setScene(Scene* scene);

    float _intensity = 1.0f;
    unsigned int _lightFlag = 1;
    bool _enabled = true;
    Scene* _scene = nullptr;
    friend class Scene;
};

class DirectionLight : public BaseLight
{
public:
    static DirectionLight* create(const Vec3& direction, const Color3B& color);
    LightType getLightType() const override { return LightType::DIRECTIONAL; }

    void setDirection(const Vec3& direction) { setRotationFromDirection(direction); }
    Vec3 getDirection() const;
    Vec3 getDirectionInWorld() const;
};

class PointLight : public BaseLight
{
public:
    static PointLight* create(const Vec3& position, const Color3B& color, float range);
    LightType getLightType() const override { return LightType::POINT; }

    float getRange() const { return _range; }
    void setRange(float range) { _range = range; }

protected:
    float _range = 0.0f;
};

class SpotLight : public BaseLight
{
public:
    static SpotLight* create(const Vec3& direction, const Vec3& position, const Color3B& color, float innerAngle,
                             float outerAngle, float range);
    LightType getLightType() const override { return LightType::SPOT; }

    void setDirection(const Vec3& direction) { setRotationFromDirection(direction); }
    Vec3 getDirection() const;
    Vec3 getDirectionInWorld() const;
    float getRange() const { return _range; }
    void setRange(float range) { _range = range; }
    // Angles in radians; the cosines are kept for the shaders.
    void setInnerAngle(float angle);
    float getInnerAngle() const { return _innerAngle; }
    float getCosInnerAngle() const { return _cosInnerAngle; }
    void setOuterAngle(float angle);
    float getOuterAngle() const { return _outerAngle; }
    float getCosOuterAngle() const { return _cosOuterAngle; }

protected:
    float _range = 0.0f;
    float _innerAngle = 0.0f;
    float _cosInnerAngle = 1.0f;
    float _outerAngle = 0.0f;
    float _cosOuterAngle = 1.0f;
};

class AmbientLight : public BaseLight
{
public:
    static AmbientLight* create(const Color3B& color);
    LightType getLightType() const override { return LightType::AMBIENT; }
};

} // namespace talp
