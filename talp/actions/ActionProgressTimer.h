// Actions that animate the percentage of a ProgressTimer: ProgressTo from the
// timer's current percentage, ProgressFromTo between two given percentages.
#pragma once

#include "talp/scene/Action.h"

namespace talp {

class ProgressTo : public ActionInterval
{
public:
    static ProgressTo* create(float duration, float percent);

    ProgressTo* clone() const override;
    // The start depends on the timer, so there is no reverse: null.
    ProgressTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, float percent);

protected:
    ProgressTo() = default;

    float _to = 0.0f;
    float _from = 0.0f;
};

class ProgressFromTo : public ActionInterval
{
public:
    static ProgressFromTo* create(float duration, float fromPercentage, float toPercentage);

    ProgressFromTo* clone() const override;
    ProgressFromTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, float fromPercentage, float toPercentage);

protected:
    ProgressFromTo() = default;

    float _to = 0.0f;
    float _from = 0.0f;
};

} // namespace talp
