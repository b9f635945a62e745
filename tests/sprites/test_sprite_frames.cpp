// Sprite frames, the sheet cache with its four formats and aliases, and the
// braced-text parsers.
#include <gtest/gtest.h>

#include "SpriteTestSupport.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/SpriteFrameCache.h"

using namespace talp;
using talp::test::fixtureDir;

// Sprite sheets are followed here from text to drawable frame: first the parsers that turn braced
// strings into numbers, then the shared SpriteFrameCache filled from sheets in the fixture folder,
// and last the change from pixels to points. A cache case loads a plist, fetches frames by name or
// alias and compares their geometry, texture or identity. The cache is a singleton, so the exact
// frame counts hold only when a case starts with an empty cache.
TEST(SpriteTextParsers, BracedPairsPointsSizesAndRects)
{
    std::vector<std::string> parts;
    EXPECT_TRUE(splitBracedPair("{12,34}", parts));
    EXPECT_EQ(parts, (std::vector<std::string>{"12", "34"}));
    // The texts break the form in different ways: three parts, an empty first part, nothing
    // inside, no text at all, braces the wrong way round, and a second opening brace. On the first
    // pass parts still holds 12 and 34 from the good call, so the check for empty shows that a
    // refusal clears old results.
    for (const char* bad : {"{1,2,3}", "{,2}", "{}", "", "}1,2{", "{1{,2}"}) {
        EXPECT_FALSE(splitBracedPair(bad, parts)) << bad;
        EXPECT_TRUE(parts.empty()) << bad;
    }
    EXPECT_EQ(parseSizeText("{ 3 , 4 }"), Size(3, 4));
    // A point without its braces becomes zero; the parser has no other way to report bad text.
    EXPECT_EQ(parsePointText("3,4"), Vec2::ZERO);
    EXPECT_EQ(parsePointText("{-1.5,2}"), Vec2(-1.5f, 2));
    EXPECT_TRUE(parseRectText("{{1,2},{3,4}}").equals(Rect(1, 2, 3, 4)));
    // One closing brace is missing, and the whole rectangle falls back to zero instead of keeping
    // the numbers already read.
    EXPECT_TRUE(parseRectText("{{1,2},{3,4}").equals(Rect::ZERO));
    EXPECT_TRUE(parseRectText("").equals(Rect::ZERO));
}

class SpriteFrameCacheTest : public talp::test::SpriteGLTest
{
protected:
    SpriteFrameCache* cache() { return SpriteFrameCache::getInstance(); }
    std::string path(const char* name) { return fixtureDir() + "/" + name; }
};

TEST_F(SpriteFrameCacheTest, FormatZeroUsesThePngBesideThePlistAndAbsoluteOriginalSize)
{
    cache()->addSpriteFramesWithFile(path("sheet0.plist"));
    SpriteFrame* red = cache()->getSpriteFrameByName("red.png");
    ASSERT_NE(red, nullptr);
    EXPECT_TRUE(red->getRectInPixels().equals(Rect(0, 0, 32, 32)));
    EXPECT_EQ(red->getOriginalSizeInPixels(), Size(40, 36));
    // The half pixel must survive, so offsets may not be rounded to whole numbers on the way in.
    EXPECT_EQ(red->getOffsetInPixels(), Vec2(1.5f, -2));
    ASSERT_NE(red->getTexture(), nullptr);
    EXPECT_EQ(red->getTexture()->getPixelsWide(), 64);
}

TEST_F(SpriteFrameCacheTest, FormatsOneAndTwoFromBinaryAndXmlWithTextureNameBesideThePlist)
{
    cache()->addSpriteFramesWithFile(path("sheet1.plist"));
    cache()->addSpriteFramesWithFile(path("sheet2.plist"));
    SpriteFrame* green = cache()->getSpriteFrameByName("green.png");
    SpriteFrame* turned = cache()->getSpriteFrameByName("turned.png");
    ASSERT_NE(green, nullptr);
    ASSERT_NE(turned, nullptr);
    EXPECT_TRUE(green->getRectInPixels().equals(Rect(32, 0, 32, 32)));
    EXPECT_FALSE(green->isRotated());
    EXPECT_TRUE(turned->isRotated());
    EXPECT_EQ(turned->getOriginalSizeInPixels(), Size(16, 32));
    EXPECT_NE(green->getTexture(), turned->getTexture()) << "other.png and quads.png are two textures";
}

TEST_F(SpriteFrameCacheTest, FormatThreeAliasesAndRemovalByAlias)
{
    cache()->addSpriteFramesWithFile(path("sheet3.plist"));
    SpriteFrame* hero = cache()->getSpriteFrameByName("hero.png");
    ASSERT_NE(hero, nullptr);
    // Pointers are compared: an alias leads to the very same frame, not to an equal copy.
    EXPECT_EQ(cache()->getSpriteFrameByName("h"), hero);
    EXPECT_EQ(cache()->getSpriteFrameByName("player"), hero);
    EXPECT_EQ(hero->getOffsetInPixels(), Vec2(5, -3));
    EXPECT_EQ(hero->getOriginalSizeInPixels(), Size(40, 40));

    // Removing by alias must drop the frame behind it, its real name included. The sheet then no
    // longer counts as loaded, which is what lets the next load run instead of being skipped.
    cache()->removeSpriteFrameByName("player");
    EXPECT_EQ(cache()->getSpriteFrameByName("hero.png"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("player"), nullptr);
    EXPECT_FALSE(cache()->isSpriteFramesWithFileLoaded(path("sheet3.plist")));
    // Loading again re-adds only what is missing.
    cache()->addSpriteFramesWithFile(path("sheet3.plist"));
    EXPECT_NE(cache()->getSpriteFrameByName("hero.png"), nullptr);
}

TEST_F(SpriteFrameCacheTest, MissesYieldNullWithoutGrowingTheAliasMap)
{
    cache()->addSpriteFramesWithFile(path("sheet3x.plist"));
    // The count is taken after the load, so aliases the sheet itself brings are not mistaken for
    // growth caused by the misses.
    const ssize_t aliases = cache()->getAliasCount();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(cache()->getSpriteFrameByName("missing-" + std::to_string(i)), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("missing-7"), std::string::npos) << "a miss is logged";
    EXPECT_EQ(cache()->getAliasCount(), aliases);
}

TEST_F(SpriteFrameCacheTest, SecondLoadDoesNothingAndUnusedFramesGo)
{
    cache()->addSpriteFramesWithFile(path("sheet3.plist"));
    SpriteFrame* hero = cache()->getSpriteFrameByName("hero.png");
    auto* replacement = SpriteFrame::create("x.png", Rect(0, 0, 1, 1));
    // This puts another frame under white.png. A second load that really ran could overwrite it,
    // so finding the replacement and the same hero pointer afterwards shows that both were left
    // alone.
    cache()->addSpriteFrame(replacement, "white.png");
    cache()->addSpriteFramesWithFile(path("sheet3.plist"));
    EXPECT_EQ(cache()->getSpriteFrameByName("white.png"), replacement);
    EXPECT_EQ(cache()->getSpriteFrameByName("hero.png"), hero);

    // The extra reference marks hero as in use. The pool is cleared before the sweep because
    // references still waiting there would make the other frames look used too; after it one frame
    // is left.
    hero->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    cache()->removeUnusedSpriteFrames();
    EXPECT_EQ(cache()->getSpriteFrameCount(), 1);
    EXPECT_EQ(cache()->getSpriteFrameByName("hero.png"), hero);
    hero->release();
}

TEST_F(SpriteFrameCacheTest, MissingTextureAddsNothingAndRemoveFromFile)
{
    cache()->addSpriteFramesWithFile(path("no-such-sheet.plist"));
    EXPECT_EQ(cache()->getSpriteFrameCount(), 0);
    // A failed load must not be remembered as done, or a later try would be skipped.
    EXPECT_FALSE(cache()->isSpriteFramesWithFileLoaded(path("no-such-sheet.plist")));

    cache()->addSpriteFramesWithFile(path("sheet2.plist"));
    EXPECT_EQ(cache()->getSpriteFrameCount(), 2);
    cache()->removeSpriteFramesFromFile(path("sheet2.plist"));
    EXPECT_EQ(cache()->getSpriteFrameCount(), 0);
}

TEST_F(SpriteFrameCacheTest, ContentScaleFactorTurnsPixelsIntoPoints)
{
    // The factor lives in the shared Director and is set back to 1 at the end. The checks between
    // are EXPECTs, which do not leave the test early, so a failed one still reaches the reset.
    // With factor 2 the 100 by 50 pixels become 50 by 25 points, and the offset (4, 2) becomes (2,
    // 1).
    Director::getInstance()->setContentScaleFactor(2.0f);
    auto* frame = SpriteFrame::createWithTexture(nullptr, Rect(0, 0, 100, 50), false, Vec2(4, 2), Size(100, 50));
    EXPECT_TRUE(frame->getRect().equals(Rect(0, 0, 50, 25)));
    EXPECT_EQ(frame->getOffset(), Vec2(2, 1));
    SpriteFrame* copy = frame->clone();
    // Pixels are compared because a clone that took the point rectangle for pixels would come out
    // at half size.
    EXPECT_TRUE(copy->getRectInPixels().equals(frame->getRectInPixels()));
    Director::getInstance()->setContentScaleFactor(1.0f);
}
