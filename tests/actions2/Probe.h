// Small interval actions that record what they are given, for driving the
// wrappers and the target-changing actions without the other action kinds.
#pragma once

#include <vector>

#include "talp/actions/Action.h"
#include "talp/scene/Node.h"

namespace talp {
namespace test {

class Probe : public ActionInterval
{
public:
    static Probe* create(float duration, int id = 0)
    {
        auto* p = new Probe();
        p->initWithDuration(duration);
        p->id = id;
        p->autorelease();
        return p;
    }

    Probe* clone() const override { return create(_duration, id + 100); }
    // Marks the copy so a test can tell which inner action it holds.
    Probe* reverse() const override { return create(_duration, -id); }
    void startWithTarget(Node* target) override
    {
        ActionInterval::startWithTarget(target);
        starts++;
    }
    void stop() override
    {
        stops++;
        ActionInterval::stop();
    }
    // Moves the target by 100 points along x over the action, as a move would.
    void update(float t) override
    {
        times.push_back(t);
        if (_target) _target->setPosition(100.0f * t, 0.0f);
    }

    int id = 0;
    int starts = 0;
    int stops = 0;
    std::vector<float> times;
};

} // namespace test
} // namespace talp
