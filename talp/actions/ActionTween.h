// Animates a named float property of any target that implements
// ActionTweenDelegate, from one value to another over a duration.
#pragma once

#include <string>

#include "talp/scene/Action.h"

namespace talp {

class ActionTweenDelegate
{
public:
    virtual ~ActionTweenDelegate() = default;
    virtual void updateTweenAction(float value, const std::string& key) = 0;
};

class ActionTween : public ActionInterval
{
public:
    static ActionTween* create(float duration, const std::string& key, float from, float to);

    ActionTween* clone() const override;
    // From the end value back to the start value.
    ActionTween* reverse() const override;
    void startWithTarget(Node* target) override;
    // A target that is not a delegate is left alone.
    void update(float t) override;

    bool initWithDuration(float duration, const std::string& key, float from, float to);

protected:
    ActionTween() = default;

    std::string _key;
    float _from = 0.0f;
    float _to = 0.0f;
    float _delta = 0.0f;
};

} // namespace talp
