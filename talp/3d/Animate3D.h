// The interval action that plays an Animation3D on a Sprite3D's bones; a new
// animation on a sprite fades in while the running one fades out.
#pragma once

#include "talp/scene/Action.h"

#include <unordered_map>

namespace talp {

class Animation3D;
class Bone3D;
class Sprite3D;

class Animate3D : public ActionInterval
{
public:
    enum class Animate3DState
    {
        FadeIn = 0,
        FadeOut = 1,
        Running = 2,
    };

    // Null for a null animation or one without duration.
    static Animate3D* create(Animation3D* animation);
    // fromTime and duration in seconds; null when nothing of the animation is left to play.
    static Animate3D* create(Animation3D* animation, float fromTime, float duration);
    static Animate3D* createWithFrames(Animation3D* animation, int startFrame, int endFrame, float frameRate = 30.0f);

    void setSpeed(float speed);
    float getSpeed() const { return _playReverse ? -_absSpeed : _absSpeed; }
    void setWeight(float weight);
    float getWeight() const { return _weight; }
    static float getTransitionTime() { return s_transitionTime; }
    Animate3DState getState() const { return _state; }
    float getStart() const { return _start; }
    float getLength() const { return _last; }

    Animate3D* clone() const override;
    Animate3D* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;

    // The action the sprite's running-animation record names, null when none.
    static Animate3D* getRunningAnimate(Sprite3D* sprite);

protected:
    Animate3D() = default;
    ~Animate3D() override;

    void removeFromStateMap();
    // No record may name an action that is gone.
    void forgetEverywhere();

    Animate3DState _state = Animate3DState::Running;
    Animation3D* _animation = nullptr;
    float _absSpeed = 1.0f;
    float _weight = 1.0f;
    float _start = 0.0f;
    float _last = 1.0f;
    bool _playReverse = false;
    float _accTransTime = 0.0f;
    float _lastTime = 0.0f;
    std::unordered_map<Bone3D*, void*> _boneCurves;

    static float s_transitionTime;
};

} // namespace talp
