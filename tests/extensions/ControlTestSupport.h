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
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/Touch.h"
#include "talp/ui/Scale9Sprite.h"
#include "tests/support/TouchSceneTest.h"

namespace talp {
namespace test {

constexpr int kViewWidth = 480;
constexpr int kViewHeight = 320;

class SceneTest : public TouchSceneTest
{
protected:
    SceneTest() : TouchSceneTest("extensions", kViewWidth, kViewHeight) {}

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

    // A nine-slice sprite over the same kind of solid texture.
    static ui::Scale9Sprite* nineSlice(int w, int h, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255)
    {
        Sprite* s = solid(w, h, r, g, b);
        return ui::Scale9Sprite::createWithSpriteFrame(
            SpriteFrame::createWithTexture(s->getTexture(), Rect(0, 0, float(w), float(h))));
    }
};

} // namespace test
} // namespace talp
