/*
 * Drives Animate by hand and under an ActionManager and checks which frame a sprite shows at each
 * point in time. The fixture builds animations from frames cut out of the sprite's own texture,
 * and the sprite records the index of every frame set on it, so a test can check both the current
 * frame and the whole history. Times passed to update() are fractions of the action's full
 * duration, all loops included. A custom event listener collects what labelled frames post. Other
 * tests cover restoring, reversing, cloning, reference counts and refused input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneFixture.h"
#include "talp/actions/ActionManager.h"
#include "talp/actions/Animate.h"
#include "talp/scene/Animation.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerCustom.h"

using namespace talp;
using talp::test::RecordingSprite;

namespace {

class AnimateTest : public talp::test::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // A fatal assertion in the base set-up only leaves that function, so the rest must be
        // skipped here. TearDown() still runs then, which is why it checks its pointers for null.
        if (HasFatalFailure()) return;
        // The sprite gets the address of the frame list while makeFrames() has yet to run, because
        // making the frames needs the sprite's texture.
        sprite = RecordingSprite::create(&frames);
        sprite->retain();
        makeFrames(4, sprite->getTexture());
        // Taken before any animation touches the sprite, as the reference for the restore test.
        initialRect = sprite->getTextureRect();
    }
    void TearDown() override
    {
        // The listeners capture the fixture, so one left registered could be called after the
        // fixture is gone.
        if (listener) Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
        if (sprite) sprite->release();
        SceneTest::TearDown();
    }

    // An animation of the first frames with these delay units; a frame whose
    // label is not empty carries user information {"name": label}.
    Animation* makeAnimation(const std::vector<float>& units, float delayPerUnit, unsigned loops,
                             const std::vector<std::string>& labels = {})
    {
        Vector<AnimationFrame*> list;
        for (size_t i = 0; i < units.size(); i++) {
            ValueMap info;
            // The label list may be shorter than the list of units; frames past its end simply
            // stay without user information.
            if (i < labels.size() && !labels[i].empty()) info["name"] = Value(labels[i]);
            // Frames are taken from the front of the fixture's list, so there may be no more units
            // than the four frames made in SetUp().
            list.pushBack(AnimationFrame::create(frames[i], units[i], info));
        }
        return Animation::create(list, delayPerUnit, loops);
    }

    // Registers a listener that notes target and label of each displayed frame. Both are copied
    // during the dispatch because the event's record is overwritten by the next frame; only
    // lastInfo keeps pointing at the record itself.
    void listen()
    {
        listener = EventListenerCustom::create("TPAnimationFrameDisplayedNotification", [this](EventCustom* event) {
            auto* info = static_cast<AnimationFrameDisplayedEventInfo*>(event->getUserData());
            lastInfo = info;
            targets.push_back(info->target);
            names.push_back(info->userInfo->at("name").asString());
        });
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    }

    RecordingSprite* sprite = nullptr;
    Rect initialRect;
    EventListenerCustom* listener = nullptr;
    AnimationFrameDisplayedEventInfo* lastInfo = nullptr;
    std::vector<Node*> targets;
    std::vector<std::string> names;
};

TEST_F(AnimateTest, FramesSwitchAtTheirSplitTimes)
{
    // Units 1, 1, 2: the frames begin at 0, 0.25 and 0.5 of the loop.
    Animate* animate = Animate::create(makeAnimation({1, 1, 2}, 0.5f, 1));
    ASSERT_NE(animate, nullptr);
    // Four units of 0.5 seconds, played once, make 2 seconds.
    EXPECT_FLOAT_EQ(animate->getDuration(), 2.0f);

    animate->startWithTarget(sprite);
    struct Row
    {
        float t;
        int frame;
    };
    // Times just before a border (0.2, 0.49) keep the old frame, while a time exactly on it (0.25,
    // 0.5) already belongs to the new one. The end, 1.0, must hold the last frame instead of
    // wrapping to the first. The rows rise in time because the history check below counts on a
    // single pass.
    const Row rows[] = {{0.0f, 0}, {0.2f, 0}, {0.25f, 1}, {0.49f, 1}, {0.5f, 2}, {0.9f, 2}, {1.0f, 2}};
    for (const Row& r : rows) {
        animate->update(r.t);
        EXPECT_EQ(sprite->currentFrame(), r.frame) << "t = " << r.t;
    }
    // Each frame was set once, when it began.
    EXPECT_EQ(sprite->shown, (std::vector<int>{0, 1, 2}));
}

TEST_F(AnimateTest, LoopsStartOverFromTheFirstFrame)
{
    Animate* animate = Animate::create(makeAnimation({1, 1, 1, 1}, 0.25f, 2));
    EXPECT_FLOAT_EQ(animate->getDuration(), 2.0f);
    animate->startWithTarget(sprite);
    animate->update(0.0f);
    // Two loops share the range 0 to 1, so 0.4 is 0.8 of the first loop, past the last frame's
    // start at 0.75. The frames jumped over are still set, as the history at the end shows.
    animate->update(0.4f);
    EXPECT_EQ(sprite->currentFrame(), 3);
    // 0.51 * 2 = 1.02, which is 0.02 into the second loop, so the first frame is back.
    animate->update(0.51f);
    EXPECT_EQ(sprite->currentFrame(), 0);
    // 0.8 * 2 = 1.6, or 0.6 of the second loop: the third frame, which begins at 0.5.
    animate->update(0.8f);
    EXPECT_EQ(sprite->currentFrame(), 2);
    EXPECT_EQ(sprite->shown, (std::vector<int>{0, 1, 2, 3, 0, 1, 2}));
}

TEST_F(AnimateTest, RunByTheManagerShowsEveryFrameOfEveryLoop)
{
    ActionManager* manager = new ActionManager();
    manager->addAction(Animate::create(makeAnimation({1, 1, 1}, 0.1f, 2)), sprite, false);
    // The action lasts 3 * 0.1 * 2 = 0.6 seconds, about twelve steps of 0.05. The cap of 20 keeps
    // an action that never ends from hanging the test; the count checked next would then fail.
    for (int i = 0; i < 20 && manager->getNumberOfRunningActionsInTarget(sprite) > 0; i++)
        manager->update(0.05f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(sprite), 0);
    EXPECT_EQ(sprite->shown, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    manager->release();
}

TEST_F(AnimateTest, OneFinalUpdatePostsEachLabelledFrameInOrder)
{
    listen();
    Animate* animate = Animate::create(makeAnimation({1, 2, 1, 1}, 0.1f, 1, {"a", "", "c", "d"}));
    animate->startWithTarget(sprite);
    // A single jump to the end has to walk over all four frames, which begin at 0, 0.2, 0.6 and
    // 0.8. The second has no label, so it is shown but posts no event.
    animate->update(1.0f);

    EXPECT_EQ(sprite->shown, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(targets, (std::vector<Node*>{sprite, sprite, sprite}));
    // The record is reused: read after the dispatch it holds the last frame.
    ASSERT_NE(lastInfo, nullptr);
    EXPECT_EQ(lastInfo->target, sprite);
    EXPECT_EQ(lastInfo->userInfo->at("name").asString(), "d");

    // A later update within the same loop posts nothing more.
    animate->update(1.0f);
    EXPECT_EQ(names.size(), 3u);
}

// A frame's listener (script code in a game) that gives the action another animation, or lets
// the sprite and the action go: the update ends its walk over the frames of the animation it
// started with, which it holds, and touches neither after.
TEST_F(AnimateTest, AFrameListenerMayReplaceTheAnimationOrLetTheSpriteGo)
{
    // The first pass only swaps the animation; the second also drops the sprite and the action
    // from inside the callback.
    for (const bool letGo : {false, true}) {
        Animate* animate = Animate::create(makeAnimation({1, 1, 1, 1}, 0.1f, 1, {"a", "b", "c", "d"}));
        // Without this reference the pool clear below would destroy the action.
        animate->retain();
        animate->startWithTarget(sprite);
        names.clear();
        // The animation is held by the action alone, the sprite by this test alone.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        Animation* other = makeAnimation({1}, 0.1f, 1);
        other->retain();
        // Everything is captured by reference, so the pointers set to null in the callback are
        // seen as null by the clean-up after the update.
        listener = EventListenerCustom::create("TPAnimationFrameDisplayedNotification", [&](EventCustom* event) {
            auto* info = static_cast<AnimationFrameDisplayedEventInfo*>(event->getUserData());
            names.push_back(info->userInfo->at("name").asString());
            // The label was just added, so only the first event gets past this line. A second one
            // would otherwise use an action pointer that may already be null.
            if (names.size() > 1) return;
            animate->setAnimation(other);
            if (letGo) {
                sprite->release();
                sprite = nullptr;
                animate->release();
                animate = nullptr;
            }
        });
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        // A second copy of the pointer, since the callback may set animate to null while the
        // update is still running.
        Animate* running = animate;
        running->update(1.0f);
        EXPECT_EQ(names, (std::vector<std::string>{"a"})) << letGo;
        // The callback refers to variables of this loop pass and must be gone before they are.
        // Setting the member to null keeps TearDown() from removing the listener again.
        Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
        listener = nullptr;
        if (animate) animate->release();
        other->release();
        // Gives the fixture a sprite of its own again after the pass that let the old one go.
        if (!sprite) {
            sprite = RecordingSprite::create(&frames);
            sprite->retain();
        }
    }
}

TEST_F(AnimateTest, RestoresTheOriginalFrameWhenAsked)
{
    Animation* animation = makeAnimation({1, 1}, 0.1f, 1);
    animation->setRestoreOriginalFrame(true);
    Animate* animate = Animate::create(animation);
    animate->startWithTarget(sprite);
    animate->update(1.0f);
    EXPECT_EQ(sprite->currentFrame(), 1);
    animate->stop();
    // The original look is not one of the numbered frames, so the texture rectangle is compared
    // instead of a frame index.
    EXPECT_TRUE(sprite->getTextureRect().equals(initialRect));
    EXPECT_EQ(animate->getTarget(), nullptr);

    // Without the flag the last frame stays.
    Animate* keep = Animate::create(makeAnimation({1, 1}, 0.1f, 1));
    keep->startWithTarget(sprite);
    keep->update(1.0f);
    keep->stop();
    EXPECT_EQ(sprite->currentFrame(), 1);
}

TEST_F(AnimateTest, ReverseAndClone)
{
    Animation* animation = makeAnimation({1, 2, 3}, 0.2f, 3);
    animation->setRestoreOriginalFrame(true);
    Animate* animate = Animate::create(animation);

    Animate* reversed = animate->reverse();
    ASSERT_NE(reversed, nullptr);
    Animation* back = reversed->getAnimation();
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(back->getFrames().size(), 3);
    EXPECT_EQ(back->getFrames().at(0)->getDelayUnits(), 3.0f);
    EXPECT_EQ(back->getFrames().at(2)->getDelayUnits(), 1.0f);
    EXPECT_TRUE(back->getFrames().at(0)->getSpriteFrame()->getRect().equals(frames[2]->getRect()));
    EXPECT_FLOAT_EQ(back->getDelayPerUnit(), 0.2f);
    EXPECT_EQ(back->getLoops(), 3u);
    EXPECT_TRUE(back->getRestoreOriginalFrame());
    EXPECT_FLOAT_EQ(reversed->getDuration(), animate->getDuration());

    // The reversed frames begin at 0, 0.5 and 5/6 of the loop.
    reversed->startWithTarget(sprite);
    // Dividing by the three loops places the time in the first loop: 0.49 is just short of the
    // second reversed frame, 0.51 just past it. Indices count in the original order, so playback
    // starts at 2.
    reversed->update(0.49f / 3);
    EXPECT_EQ(sprite->currentFrame(), 2);
    reversed->update(0.51f / 3);
    EXPECT_EQ(sprite->currentFrame(), 1);

    Animate* copy = animate->clone();
    ASSERT_NE(copy, nullptr);
    // The clone owns a separate animation, so changing one does not alter the other's.
    EXPECT_NE(copy->getAnimation(), animation);
    EXPECT_EQ(copy->getAnimation()->getFrames().size(), 3);
    EXPECT_FLOAT_EQ(copy->getDuration(), animate->getDuration());
}

TEST_F(AnimateTest, SetAnimationKeepsTheRetainBalanced)
{
    Animation* first = makeAnimation({1}, 0.1f, 1);
    Animation* second = makeAnimation({1, 1}, 0.1f, 1);
    Animate* animate = Animate::create(first);
    // Counts are compared with this starting value because the second animation already has
    // references of its own.
    const unsigned int before = second->getReferenceCount();
    animate->setAnimation(second);
    EXPECT_EQ(animate->getAnimation(), second);
    EXPECT_EQ(second->getReferenceCount(), before + 1);
    // Setting the same animation again must leave its count unchanged.
    animate->setAnimation(second);
    EXPECT_EQ(second->getReferenceCount(), before + 1);

    // The split times still describe the first animation: only its one frame is shown.
    animate->startWithTarget(sprite);
    animate->update(1.0f);
    EXPECT_EQ(sprite->shown, (std::vector<int>{0}));
}

TEST_F(AnimateTest, BadInputIsRefused)
{
    EXPECT_EQ(Animate::create(nullptr), nullptr);

    // A node that is not a sprite is left alone rather than written through.
    Node* plain = Node::create();
    Animate* animate = Animate::create(makeAnimation({1, 1}, 0.1f, 1));
    animate->startWithTarget(plain);
    // Nothing is expected of the plain node; the test passes here by getting through start, update
    // and stop.
    animate->update(0.7f);
    animate->stop();

    // An animation without time still starts with its first frame.
    Animate* empty = Animate::create(makeAnimation({0, 0}, 0.0f, 1));
    ASSERT_NE(empty, nullptr);
    empty->startWithTarget(sprite);
    empty->update(0.0f);
    // With no time between the frames, the update at 0 already leaves the second one on show.
    EXPECT_EQ(sprite->currentFrame(), 1);
}

} // namespace
