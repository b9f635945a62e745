// A running scene on a headless view of a given size, with touches driven through
// the director's event dispatcher; the base of the menu, widget and control tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Camera.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Touch.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

class TouchSceneTest : public ::testing::Test
{
protected:
    TouchSceneTest(std::string viewName, int width, int height)
        : _viewName(std::move(viewName)), _width(width), _height(height)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(attachHeadlessView(_viewName.c_str(), _width, _height)) << "no headless GL surface";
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

    // Removes what a test added; the scene's own camera stays.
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

    // One touch phase at a point in GL coordinates (origin bottom left); the
    // same id keeps the same touch from began to ended.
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

    Director* director = nullptr;
    EventDispatcher* dispatcher = nullptr;
    Scene* scene = nullptr;

private:
    std::string _viewName;
    int _width;
    int _height;
    std::map<int, Touch*> _touches;
};

} // namespace test
} // namespace talp
