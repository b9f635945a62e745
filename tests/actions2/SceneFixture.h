// A fixture for the tests that need the director's view (960 x 640 points), the
// white texture of sprites and the event dispatcher, with sprite frames that a
// test can tell apart by their rectangles.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

// A sprite that records which of a test's frames it was given, in order.
class RecordingSprite : public Sprite
{
public:
    static RecordingSprite* create(const std::vector<SpriteFrame*>* frames)
    {
        auto* sprite = new RecordingSprite();
        sprite->initWithTexture(nullptr);
        sprite->_frames = frames;
        sprite->autorelease();
        return sprite;
    }

    using Sprite::setSpriteFrame;
    void setSpriteFrame(SpriteFrame* frame) override
    {
        int index = -1;
        for (size_t i = 0; i < _frames->size(); i++)
            if ((*_frames)[i] == frame) index = static_cast<int>(i);
        shown.push_back(index);
        Sprite::setSpriteFrame(frame);
    }

    // The index of the shown frame by its rectangle (-1 for none of them).
    int currentFrame() const
    {
        for (size_t i = 0; i < _frames->size(); i++)
            if ((*_frames)[i]->getRect().equals(getTextureRect())) return static_cast<int>(i);
        return -1;
    }

    std::vector<int> shown;

private:
    const std::vector<SpriteFrame*>* _frames = nullptr;
};

class SceneTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 640;

    void SetUp() override
    {
        ASSERT_TRUE(attachHeadlessView("actions2", kWidth, kHeight)) << "no headless GL surface";
        Director::getInstance()->setContentScaleFactor(1.0f);
        Director::getInstance()->getEventDispatcher()->setEnabled(true);
    }
    void TearDown() override
    {
        for (SpriteFrame* f : frames)
            f->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // n frames of the white texture, each with its own rectangle.
    void makeFrames(int n, Texture2D* texture)
    {
        for (int i = 0; i < n; i++) {
            SpriteFrame* f = SpriteFrame::createWithTexture(texture, Rect(float(i), 0.0f, 1.0f, 1.0f + i));
            f->retain();
            frames.push_back(f);
        }
    }

    std::vector<SpriteFrame*> frames;
};

} // namespace test
} // namespace talp
