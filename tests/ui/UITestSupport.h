// Shared set-up of the widget tests: a running scene on a 200 x 200 headless
// view, touches driven through the director's event dispatcher, frames stepped
// with a fixed time, and the generated images.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Camera.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Scheduler.h"
#include "talp/scene/Touch.h"
#include "tests/support/TouchSceneTest.h"

namespace talp {
namespace test {

constexpr int kUIViewSize = 200;

inline const std::string& uiFixtureDir()
{
    static const std::string dir = writeFixtures("ui");
    return dir;
}

inline std::string uiFixture(const std::string& name)
{
    return uiFixtureDir() + "/" + name;
}

class UITest : public TouchSceneTest
{
protected:
    UITest() : TouchSceneTest("ui", kUIViewSize, kUIViewSize) {}

    // Runs the scheduler (actions, per-frame updates) for a number of frames of dt.
    void step(float dt, int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            director->getScheduler()->update(dt);
    }
};

} // namespace test
} // namespace talp
