// One named skeletal animation of a model file: per bone up to three curves
// (translation, rotation, scale) and the duration in seconds. Shared through a
// process-wide cache by every action that plays it.
#pragma once

#include "talp/3d/AnimationCurve.h"
#include "talp/3d/Bundle3DData.h"
#include "talp/foundation/Ref.h"

#include <string>
#include <unordered_map>

namespace talp {

class Animation3D : public Ref
{
public:
    struct Curve
    {
        using AnimationCurveVec3 = AnimationCurve<3>;
        using AnimationCurveQuat = AnimationCurve<4>;
        AnimationCurveVec3* translationCurve = nullptr;
        AnimationCurveQuat* rotationCurve = nullptr;
        AnimationCurveVec3* scaleCurve = nullptr;

        Curve() = default;
        Curve(const Curve&) = delete;
        Curve& operator=(const Curve&) = delete;
        ~Curve();
    };

    // The cached animation of the file and name, else a new one; null when the
    // file has no such animation.
    static Animation3D* create(const std::string& filename, const std::string& animationName = "");

    float getDuration() const { return _duration; }
    Curve* getBoneCurve(const std::string& name) const;
    bool init(const Animation3DData& data);

protected:
    Animation3D() = default;
    ~Animation3D() override;

    std::unordered_map<std::string, Curve*> _boneCurves;
    float _duration = 0.0f;
};

class Animation3DCache
{
public:
    static Animation3DCache* getInstance();

    Animation3D* getAnimation(const std::string& key) const;
    // Stores and retains; a key already present keeps its animation.
    void addAnimation(const std::string& key, Animation3D* animation);

private:
    Animation3DCache() = default;
    std::unordered_map<std::string, Animation3D*> _animations;
};

} // namespace talp
