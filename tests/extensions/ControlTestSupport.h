// Shared set-up of the control and table tests: a running scene on a 480 x 320
// headless view, touches driven through the event dispatcher, solid sprites of
// known size, and frames advanced through the scheduler.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "talp/foundation/ReleasePool.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Camera.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Scheduler.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/Touch.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

constexpr int kViewWidth = 480;
constexpr int kViewHeight = 320;

class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(attachHeadlessView("extensions", kViewWidth, kViewHeight)) << "no headless GL surface";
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
        Vector<Node*> added;
        for (Node* child : scene->getChildren()) {
            if (!dynamic_cast<Camera*>(child)) added.pushBack(child);
        }
        for (Node* child : added)
            scene->removeChild(child);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // One touch phase at a point in GL coordinates; the same id keeps one touch.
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

    // Frames of dt seconds through the director's scheduler (actions and timers).
    void advance(float seconds, float dt = 1.0f / 60)
    {
        for (float t = 0; t < seconds - 1e-6f; t += dt)
            director->getScheduler()->update(dt);
    }

    // A sprite over a solid texture of w x h pixels.
    static Sprite* solid(int w, int h, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255)
    {
        std::vector<uint8_t> pixels(size_t(w * h * 4));
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = r;
            pixels[i + 1] = g;
            pixels[i + 2] = b;
            pixels[i + 3] = 255;
        }
        auto* texture = new Texture2D();
        texture->initWithData(pixels.data(), ssize_t(pixels.size()), PixelFormat::RGBA8888, w, h,
                              Size(float(w), float(h)));
        Sprite* s = Sprite::createWithTexture(texture);
        texture->release();
        return s;
    }

    Director* director = nullptr;
    EventDispatcher* dispatcher = nullptr;
    Scene* scene = nullptr;

private:
    std::map<int, Touch*> _touches;
};

} // namespace test
} // namespace talp
