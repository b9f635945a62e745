// Animations and the animation cache with its two list formats.
#include <gtest/gtest.h>

#include "SpriteTestSupport.h"
#include "talp/scene/AnimationCache.h"
#include "talp/scene/SpriteFrameCache.h"

using namespace talp;
using talp::test::fixtureDir;

class AnimationCacheTest : public talp::test::SpriteGLTest
{
};

TEST_F(AnimationCacheTest, DurationIsUnitsTimesDelay)
{
    Vector<AnimationFrame*> frames;
    for (float units : {1.0f, 1.0f, 2.0f, 1.0f})
        frames.pushBack(AnimationFrame::create(SpriteFrame::create("a.png", Rect(0, 0, 1, 1)), units, ValueMap()));
    Animation* animation = Animation::create(frames, 0.1f);
    // The units add up to 1 + 1 + 2 + 1 = 5, and 5 * 0.1 gives 0.5. Counting the four frames
    // instead would give 0.4.
    EXPECT_FLOAT_EQ(animation->getDuration(), 0.5f);
    Animation* copy = animation->clone();
    EXPECT_EQ(copy->getFrames().at(2), animation->getFrames().at(2)) << "clones share frame objects";
    EXPECT_FLOAT_EQ(copy->getTotalDelayUnits(), 5.0f);
}

TEST_F(AnimationCacheTest, ReplacingReleasesTheOldAndEmptyNameRemovesNothing)
{
    AnimationCache* cache = AnimationCache::getInstance();
    Animation* first = Animation::create();
    first->retain();
    cache->addAnimation(first, "a");
    EXPECT_EQ(first->getReferenceCount(), 3u); // ours, the pool's, the cache's
    cache->addAnimation(Animation::create(), "a");
    // Reusing the name drops the cache's reference at once, which leaves ours and the pool's.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    cache->removeAnimation("");
    EXPECT_EQ(cache->getAnimationCount(), 1);
    first->release();
}

TEST_F(AnimationCacheTest, FormatOneSkipsMissingFramesAndEntriesWithoutFrames)
{
    // The sheet goes into the frame cache before the list is read. The format two test below loads
    // no sheet itself and still finds its frames.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(fixtureDir() + "/sheet3.plist");
    AnimationCache* cache = AnimationCache::getInstance();
    cache->addAnimationsWithFile(fixtureDir() + "/anim1.plist");
    Animation* walk = cache->getAnimation("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->getFrames().size(), 2);
    EXPECT_FLOAT_EQ(walk->getDelayPerUnit(), 0.25f);
    EXPECT_EQ(walk->getLoops(), 1u);
    // A missing frame only shortens "walk", but an entry that ends up with no frames is not
    // cached, so looking it up gives null.
    EXPECT_EQ(cache->getAnimation("ghost"), nullptr);
    EXPECT_EQ(cache->getAnimation("empty"), nullptr);
}

TEST_F(AnimationCacheTest, FormatTwoLoadsItsSheetsAndKeepsEmptyAnimations)
{
    AnimationCache* cache = AnimationCache::getInstance();
    cache->addAnimationsWithFile(fixtureDir() + "/anim2.plist");
    Animation* run = cache->getAnimation("run");
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->getFrames().size(), 2);
    EXPECT_TRUE(run->getRestoreOriginalFrame());
    EXPECT_EQ(run->getLoops(), 3u);
    // Two frames make 3 units, so the units come from the list and are not taken as 1 per frame.
    EXPECT_FLOAT_EQ(run->getTotalDelayUnits(), 3.0f);
    EXPECT_EQ(run->getFrames().at(0)->getUserInfo().at("step").asString(), "left");
    EXPECT_TRUE(run->getFrames().at(1)->getUserInfo().empty());
    // Compares pointers: the animation holds the very frame object that the frame cache hands out
    // for "h".
    EXPECT_EQ(run->getFrames().at(0)->getSpriteFrame(), SpriteFrameCache::getInstance()->getSpriteFrameByName("h"));
    ASSERT_NE(cache->getAnimation("noloops"), nullptr);
    EXPECT_EQ(cache->getAnimation("noloops")->getLoops(), 1u);
    // A loop count of 0 is kept as it is and not raised to the 1 that "noloops" ends up with.
    EXPECT_EQ(cache->getAnimation("zeroloops")->getLoops(), 0u);
    // Unlike format one, an animation without frames is cached here, so a non-null result does not
    // mean there is a first frame to show.
    ASSERT_NE(cache->getAnimation("nothing"), nullptr);
    EXPECT_TRUE(cache->getAnimation("nothing")->getFrames().empty());
}
