// Plays a frame animation on a sprite: shows its frames by their delay units for
// the animation's loops, and posts "TPAnimationFrameDisplayedNotification" for each
// shown frame that carries user information.
#pragma once

#include <vector>

#include "talp/foundation/Value.h"
#include "talp/scene/Action.h"

namespace talp {

class Animation;
class EventCustom;
class SpriteFrame;

// The user data of the frame-displayed event: the sprite and the shown frame's
// user information. Reused by every event one action posts.
struct AnimationFrameDisplayedEventInfo
{
    Node* target = nullptr;
    const ValueMap* userInfo = nullptr;
};

class Animate : public ActionInterval
{
public:
    static const char* const FRAME_DISPLAYED_EVENT_NAME;

    static Animate* create(Animation* animation);
    ~Animate() override;

    Animation* getAnimation() const { return _animation; }
    // The split times stay those of the animation given at initialisation.
    void setAnimation(Animation* animation);

    Animate* clone() const override;
    Animate* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

    bool initWithAnimation(Animation* animation);

protected:
    Animate() = default;

    std::vector<float> _splitTimes;
    int _nextFrame = 0;
    SpriteFrame* _origFrame = nullptr;
    unsigned int _executedLoops = 0;
    Animation* _animation = nullptr;
    EventCustom* _frameDisplayedEvent = nullptr;
    AnimationFrameDisplayedEventInfo _frameDisplayedEventInfo;
};

} // namespace talp
