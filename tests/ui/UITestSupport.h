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
#include "tests/support/HeadlessScene.h"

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

class UITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(attachHeadlessView("ui", kUIViewSize, kUIViewSize)) << "no headless GL surface";
        director = Director::getInstance();
        dispatcher = director->getEventDispatcher();
        dispatcher->setEnabled(true);
        if (!director->getRunningScene()) {
            director->pushScene(Scene::create());
            director->switchToNextScene();
        }
        scene = director->getRunningScene();
        ASSERT_TRUE(scene && scene->isRunning());
    }

    void TearDown() override
    {
        for (auto& entry : _touches)
            entry.second->release();
        _touches.clear();
        clearScene();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    void clearScene()
    {
        if (!scene) return;
        Vector<Node*> added;
        for (Node* child : scene->getChildren()) {
            if (!dynamic_cast<Camera*>(child)) added.pushBack(child);
        }
        for (Node* child : added)
            scene->removeChild(child);
    }

    // One touch phase at a point in GL coordinates (origin bottom left).
    void touch(EventTouch::EventCode code, const Vec2& glPoint, int id = 0)
    {
        Touch*& t = _touches[id];
        if (!t) t = new Touch();
        const Vec2 view = director->convertToUI(glPoint);
        t->setTouchInfo(id, view.x, view.y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({t});
        dispatcher->dispatchEvent(&event);
        if (code == EventTouch::EventCode::ENDED || code == EventTouch::EventCode::CANCELLED) {
            t->release();
            _touches.erase(id);
        }
    }
    void began(const Vec2& p, int id = 0) { touch(EventTouch::EventCode::BEGAN, p, id); }
    void moved(const Vec2& p, int id = 0) { touch(EventTouch::EventCode::MOVED, p, id); }
    void ended(const Vec2& p, int id = 0) { touch(EventTouch::EventCode::ENDED, p, id); }
    void cancelled(const Vec2& p, int id = 0) { touch(EventTouch::EventCode::CANCELLED, p, id); }

    // Runs the scheduler (actions, per-frame updates) for a number of frames of dt.
    void step(float dt, int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            director->getScheduler()->update(dt);
    }

    Director* director = nullptr;
    EventDispatcher* dispatcher = nullptr;
    Scene* scene = nullptr;

private:
    std::map<int, Touch*> _touches;
};

} // namespace test
} // namespace talp
