/*
 * Checks the director's on-screen statistics, three labels for frame rate, draw calls and vertices
 * cut from one character image, and the cache purge and shut-down that go through the same
 * director. The labels come into being when the view is set, so a case attaches the view before it
 * looks them up, then starts a scene and steps frames by moving the clock. Results are read from
 * label texts, measured rates, surface pixels or reference counts. The release pool is cleared by
 * hand before counts are compared, so that only lasting owners remain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/Image.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/DirectorStatsImage.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"
#include "talp/text/BMFontConfiguration.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/FontAtlasCache.h"
#include "talp/text/LabelAtlas.h"

namespace talp {
namespace test {
namespace {

// The texture cache holds the statistics image under this key; the tests look it up to see whether
// the labels share it or whether it is gone.
constexpr const char* kStatsKey = "/tp_fps_images";
constexpr long long kFrame = 16666; // microseconds, a hair under 1/60 s

// The director holds its labels as atlas nodes; the text library made them character-map labels.
LabelAtlas* statsLabel(AtlasNode* label)
{
    // The cast gives null both for an absent label and for a node of another type, so one null
    // check in the tests covers both.
    return dynamic_cast<LabelAtlas*>(label);
}

// Every test starts from a fresh director on a fresh 128 x 128 headless view and a
// frame clock the test moves by hand: the statistics smooth over many frames.
class StatsTest : public ::testing::Test
{
protected:
    // Static because the clock function captures nothing and can reach only static state. The unit
    // is microseconds.
    static long long s_now;
    // Added to the clock after each reading. At 0 time stands still within a frame; a positive
    // step makes the frame's own work take time.
    static long long s_perRead;

    void SetUp() override
    {
        // Objects an earlier test left in the pool are released while the director they were made
        // under still exists.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        if (Director* old = Director::getInstanceIfExists()) {
            // end only asks for the shut-down; the following mainLoop carries it out, and after
            // that getInstance makes a new director.
            old->end();
            old->mainLoop();
        }
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        s_now = 1000000000;
        s_perRead = 0;
        // The reading is split into seconds and the rest: 1000016666 gives 1000 s and 16666
        // microseconds. The step is added after the split, so a reading returns the time as it was
        // before it.
        Director::setFrameClock([](long& seconds, long& microseconds) {
            seconds = static_cast<long>(s_now / 1000000);
            microseconds = static_cast<long>(s_now % 1000000);
            s_now += s_perRead;
            return true;
        });
        // Fetched after the clock is installed, so the new director never sees the real time.
        director = Director::getInstance();
    }

    void TearDown() override
    {
        // Image data and clock are static and outlast the director, so a case's replacements must
        // be taken back here.
        Director::setStatisticsImageData(nullptr, 0);
        // The shut-down case leaves this pointer null.
        if (director) director->setDisplayStats(false);
        Director::setFrameClock(nullptr);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        // As at shut-down: the bitmap-font configurations a case loaded go with it.
        BMFontConfiguration::purgeCache();
    }

    // The surface mode has to be chosen before the view is created. Handing the view to the
    // director builds the labels, so they can be looked up as soon as this returns.
    GLViewImpl* attachView()
    {
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        GLViewImpl* view = GLViewImpl::createWithRect("stats", Rect(0, 0, 128, 128));
        EXPECT_NE(view, nullptr) << "no headless GL surface";
        if (view) director->setOpenGLView(view);
        return view;
    }

    // A running scene and statistics on; the first frame after the start has a zero
    // delta and is skipped, as every first frame is.
    Scene* startScene()
    {
        director->setDisplayStats(true);
        Scene* scene = Scene::create();
        director->runWithScene(scene);
        director->drawScene();
        return scene;
    }

    // The clock moves before the draw, so the director measures exactly this time since the
    // previous frame.
    void frame(long long microseconds = kFrame)
    {
        s_now += microseconds;
        director->drawScene();
    }

    // Makes an opaque 8 x 8 texture of one colour and leaves it in the texture cache under the
    // key, which is why the image can be released at once. The result is null if the pixels are
    // refused. Sprites with different keys get different textures and so cannot share a draw call.
    Texture2D* solidTexture(const std::string& key, unsigned char r, unsigned char g, unsigned char b)
    {
        std::vector<unsigned char> rgba(8 * 8 * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = r;
            rgba[i + 1] = g;
            rgba[i + 2] = b;
            rgba[i + 3] = 255;
        }
        Image* image = new Image();
        Texture2D* texture = nullptr;
        if (image->initWithRawPixels(rgba.data(), ssize_t(rgba.size()), 8, 8, 8, true))
            texture = director->getTextureCache()->addImage(image, key);
        image->release();
        return texture;
    }

    Director* director = nullptr;
};

long long StatsTest::s_now = 0;
long long StatsTest::s_perRead = 0;

TEST_F(StatsTest, BuiltInImageHasTheCellLayout)
{
    // The cells are 12 pixels wide and start at '.', so 83 of them fill 996 of the 999 columns.
    // '.' and '/' come first, which puts "0" at columns 24 to 35.
    Image* image = new Image();
    ASSERT_TRUE(image->initWithImageData(kDirectorStatsImage, ssize_t(kDirectorStatsImageSize)));
    EXPECT_EQ(image->getWidth(), 999);
    EXPECT_EQ(image->getHeight(), 54);
    // The lambda below depends on this format: four bytes a pixel, with alpha last.
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    // Cell of "0" (the third) holds ink; the strip below the cells is empty.
    auto alpha = [&](int x, int y) { return image->getData()[(size_t(y) * 999 + x) * 4 + 3]; };
    int inkInZero = 0;
    int inkBelow = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 24; x < 36; ++x)
            inkInZero += alpha(x, y) > 128;
    for (int y = 32; y < 54; ++y)
        for (int x = 0; x < 999; ++x)
            inkBelow += alpha(x, y) != 0;
    EXPECT_GT(inkInZero, 20);
    EXPECT_EQ(inkBelow, 0);
    image->release();
}

TEST_F(StatsTest, LabelsAreBuiltWhenTheViewIsSet)
{
    EXPECT_EQ(director->getFrameRateLabel(), nullptr);
    director->buildStatisticsLabels(); // no view, no GL context: nothing to build with
    EXPECT_EQ(director->getFrameRateLabel(), nullptr);

    // The statistics texture is made as RGBA4444, yet the default format for other textures must
    // come out of the build unchanged.
    const PixelFormat formatBefore = Texture2D::getDefaultAlphaPixelFormat();
    ASSERT_NE(attachView(), nullptr);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), formatBefore);

    LabelAtlas* fps = statsLabel(director->getFrameRateLabel());
    LabelAtlas* calls = statsLabel(director->getDrawCallsLabel());
    LabelAtlas* verts = statsLabel(director->getVerticesLabel());
    ASSERT_NE(fps, nullptr);
    ASSERT_NE(calls, nullptr);
    ASSERT_NE(verts, nullptr);
    // These are the placeholder texts before any measurement. The labels stand 22 units apart,
    // although a cell is 32 high.
    EXPECT_EQ(fps->getString(), "00.0");
    EXPECT_EQ(calls->getString(), "000");
    EXPECT_EQ(verts->getString(), "00000");
    EXPECT_EQ(fps->getPosition(), Vec2(0, 0));
    EXPECT_EQ(calls->getPosition(), Vec2(0, 22));
    EXPECT_EQ(verts->getPosition(), Vec2(0, 44));
    EXPECT_FLOAT_EQ(fps->getScale(), 1.0f);
    EXPECT_EQ(fps->getMapStartChar(), '.');
    EXPECT_EQ(fps->getItemsPerRow(), 83);
    // Four characters of 12 units each make 48.
    EXPECT_EQ(fps->getContentSize(), Size(48, 32));

    Texture2D* texture = director->getTextureCache()->getTextureForKey(kStatsKey);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(fps->getTexture(), texture);
    EXPECT_EQ(texture->getPixelsWide(), 999);
    EXPECT_EQ(texture->getPixelsHigh(), 54);
    EXPECT_EQ(texture->getPixelFormat(), PixelFormat::RGBA4444);
}

// A new content scale replaces the labels. The texts must carry over, while positions and sizes
// are halved so that the labels cover the same pixels as before.
TEST_F(StatsTest, ContentScaleTwoHalvesTheLabelsAndKeepsTheirTexts)
{
    ASSERT_NE(attachView(), nullptr);
    LabelAtlas* before = statsLabel(director->getFrameRateLabel());
    ASSERT_NE(before, nullptr);
    // After this the director is the label's only owner. The retain below makes two, so a count of
    // 1 after the rebuild is the test's own reference. That reference also keeps the old address
    // in use, so the new label cannot get the same one.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    before->retain();
    before->setString("12.3 / 0.045");
    statsLabel(director->getDrawCallsLabel())->setString("GL calls:     7");

    director->setContentScaleFactor(2.0f);
    LabelAtlas* fps = statsLabel(director->getFrameRateLabel());
    LabelAtlas* calls = statsLabel(director->getDrawCallsLabel());
    LabelAtlas* verts = statsLabel(director->getVerticesLabel());
    ASSERT_NE(fps, nullptr);
    EXPECT_NE(fps, before);
    EXPECT_EQ(before->getReferenceCount(), 1u) << "the old label is let go";
    before->release();

    EXPECT_EQ(fps->getString(), "12.3 / 0.045");
    EXPECT_EQ(calls->getString(), "GL calls:     7");
    EXPECT_EQ(verts->getString(), "00000");
    for (LabelAtlas* label : {fps, calls, verts})
        EXPECT_FLOAT_EQ(label->getScale(), 0.5f);
    EXPECT_EQ(fps->getPosition(), Vec2(0, 0));
    // The spacing of 22 is divided by the scale of 2, and the third label's 44 becomes 22.
    EXPECT_EQ(calls->getPosition(), Vec2(0, 11));
    EXPECT_EQ(verts->getPosition(), Vec2(0, 22));
    // Cells stay 12 x 32 pixels whatever the scale.
    EXPECT_EQ(fps->getItemsPerRow(), 83);
    // The width of a glyph in the texture is measured in image pixels, so it stays 12 of 999
    // whatever the content scale.
    EXPECT_FLOAT_EQ(fps->getTextureAtlas()->getQuads()[0].tr.texCoords.u -
                        fps->getTextureAtlas()->getQuads()[0].tl.texCoords.u,
                    12.0f / 999.0f);

    // The same factor again rebuilds nothing.
    director->setContentScaleFactor(2.0f);
    EXPECT_EQ(director->getFrameRateLabel(), fps);
}

TEST_F(StatsTest, DesignResolutionChangeRebuildsAtTheVisibleOrigin)
{
    GLViewImpl* view = attachView();
    ASSERT_NE(view, nullptr);
    statsLabel(director->getVerticesLabel())->setString("GL verts:    42");
    LabelAtlas* before = statsLabel(director->getVerticesLabel());

    // Covering a 128 x 128 frame with a 256 x 128 design shows its middle half.
    view->setDesignResolutionSize(256, 128, ResolutionPolicy::Cover);
    // Cover takes the larger of 128/256 and 128/128, a scale of 1. So 128 of the 256 design units
    // are visible, and (256 - 128) / 2 = 64 are cut off on the left.
    ASSERT_EQ(director->getVisibleOrigin(), Vec2(64, 0));
    ASSERT_NE(director->getVerticesLabel(), nullptr);
    EXPECT_NE(director->getVerticesLabel(), before);
    EXPECT_EQ(statsLabel(director->getVerticesLabel())->getString(), "GL verts:    42");
    // The labels move with the visible origin; left at x = 0 they would be outside the frame.
    EXPECT_EQ(director->getFrameRateLabel()->getPosition(), Vec2(64, 0));
    EXPECT_EQ(director->getDrawCallsLabel()->getPosition(), Vec2(64, 22));
    EXPECT_EQ(director->getVerticesLabel()->getPosition(), Vec2(64, 44));
}

TEST_F(StatsTest, SteadySixtythsBringTheFrameRateFromSixtyTwoPointFiveToSixty)
{
    ASSERT_NE(attachView(), nullptr);
    startScene();
    LabelAtlas* fps = statsLabel(director->getFrameRateLabel());
    ASSERT_NE(fps, nullptr);

    frame();
    // 1 / (0.1 x 1/60 + 0.9 x 0.016): the filter starts from 0.016 s, 62.5 frames a second.
    EXPECT_NEAR(director->getFrameRate(), 1.0 / (0.1 * 0.016666 + 0.9 * 0.016), 0.01);
    EXPECT_EQ(fps->getString(), "00.0") << "the text waits for 0.1 s of frames";

    float previous = director->getFrameRate();
    // A tenth of the remaining gap closes with each frame, so the rate falls towards 1 / 0.016666
    // = 60.002 without reaching 60. The strict fall is checked for 100 frames only, because later
    // steps fade below what a float can tell apart.
    for (int i = 0; i < 100; ++i) {
        frame();
        EXPECT_LT(director->getFrameRate(), previous);
        EXPECT_GT(director->getFrameRate(), 60.0f);
        previous = director->getFrameRate();
    }
    for (int i = 0; i < 200; ++i)
        frame();
    EXPECT_NEAR(director->getFrameRate(), 60.0f, 0.01f);
    // Nothing measured a frame's work: the seconds per frame stay 0 with a clock that stands still.
    EXPECT_EQ(fps->getString(), "60.0 / 0.000");
}

TEST_F(StatsTest, FrameRateTextRefreshesAfterATenthOfASecond)
{
    ASSERT_NE(attachView(), nullptr);
    startScene();
    LabelAtlas* fps = statsLabel(director->getFrameRateLabel());
    frame(60000);
    // Only 0.06 s have gathered, which is not enough for a new text.
    EXPECT_EQ(fps->getString(), "00.0");
    frame(50000); // 0.11 s accumulated
    const std::string shown = fps->getString();
    EXPECT_EQ(shown, StringUtils::format("%.1f / %.3f", director->getFrameRate(), director->getSecondsPerFrame()));
    // The smoothed rate does move in this frame, from about 42.8 to 38.4, so an unchanged text
    // proves that no refresh took place. Only 0.05 s have gathered since the last one.
    frame(50000); // the accumulator started again from 0
    EXPECT_EQ(fps->getString(), shown);
}

TEST_F(StatsTest, SecondsPerFrameSmoothsTheFrameWorkAndStopsAtTen)
{
    ASSERT_NE(attachView(), nullptr);
    // Before the first frame the value stands at its upper limit.
    EXPECT_FLOAT_EQ(director->getSecondsPerFrame(), 10.0f);
    startScene();
    // Every clock reading advances 4 ms, so a frame's work (delta read to present read) is 4 ms.
    s_perRead = 4000;
    frame();
    // A tenth of 4 ms is 0.0004, so the smoothing went on from 0 and not from the 10 shown at the
    // start.
    EXPECT_NEAR(director->getSecondsPerFrame(), 0.0004, 1e-6);
    for (int i = 0; i < 150; ++i)
        frame();
    EXPECT_NEAR(director->getSecondsPerFrame(), 0.004, 1e-5);

    s_perRead = 200LL * 1000000; // a frame that took 200 s
    // The smoothed value would be 0.1 x 200 + 0.9 x 0.004 = 20.0036, which is cut to 10.
    frame();
    EXPECT_FLOAT_EQ(director->getSecondsPerFrame(), 10.0f);
    s_perRead = 4000;
    frame();
    // 0.9 x 10 + 0.1 x 0.004 = 9.0004: the smoothing goes on from the cut value. From the uncut
    // 20.0036 it would still be at the limit.
    EXPECT_NEAR(director->getSecondsPerFrame(), 9.0004, 1e-4);
}

TEST_F(StatsTest, CountTextsChangeOnlyWhenTheCountsDo)
{
    ASSERT_NE(attachView(), nullptr);
    Scene* scene = startScene();
    LabelAtlas* calls = statsLabel(director->getDrawCallsLabel());
    LabelAtlas* verts = statsLabel(director->getVerticesLabel());

    frame(); // nothing drawn: counts 0, as shown before
    EXPECT_EQ(calls->getString(), "000");
    EXPECT_EQ(verts->getString(), "00000");

    Sprite* red = Sprite::createWithTexture(solidTexture("/stats/red", 255, 0, 0));
    red->setPosition(Vec2(64, 64));
    scene->addChild(red);
    frame();
    // The three labels are drawn in this frame too, but the counts leave them out: one sprite is
    // one call and two triangles, or 6 vertices.
    EXPECT_EQ(calls->getString(), "GL calls:     1");
    EXPECT_EQ(verts->getString(), "GL verts:     6");

    // Marker texts take the place of the real ones, so any rewrite in the next frame would show
    // even if the numbers were the same.
    calls->setString("calls");
    verts->setString("verts");
    frame();
    EXPECT_EQ(calls->getString(), "calls") << "same counts, text untouched";
    EXPECT_EQ(verts->getString(), "verts");

    // A second texture cannot join the first sprite's batch, so both counts change and both marker
    // texts are replaced.
    Sprite* blue = Sprite::createWithTexture(solidTexture("/stats/blue", 0, 0, 255));
    blue->setPosition(Vec2(80, 80));
    scene->addChild(blue);
    frame();
    EXPECT_EQ(calls->getString(), "GL calls:     2");
    EXPECT_EQ(verts->getString(), "GL verts:    12");
}

TEST_F(StatsTest, StatisticsAppearInTheBottomLeftCorner)
{
    GLViewImpl* view = attachView();
    ASSERT_NE(view, nullptr);
    startScene();
    // One frame is well short of 0.1 s and the empty scene draws nothing, so the labels still show
    // their placeholders. The area checked below relies on those lengths.
    frame();
    const std::vector<uint8_t> pixels = view->getSurfaceView()->readPixels(0, 0, 128, 128);
    ASSERT_EQ(pixels.size(), size_t(128 * 128 * 4));
    // Rows are four bytes a pixel and count from the bottom, as the label positions do. Red alone
    // is enough to find the light text on the dark background.
    auto red = [&](int x, int y) { return pixels[(size_t(y) * 128 + x) * 4]; };
    int litInLabels = 0;
    int litElsewhere = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // "00.0" over "000" over "00000": at most 60 pixels wide, 76 high.
            const bool inLabels = x < 60 && y < 76;
            if (red(x, y) > 128) ++(inLabels ? litInLabels : litElsewhere);
        }
    EXPECT_GT(litInLabels, 100);
    EXPECT_EQ(litElsewhere, 0);
    // Each label lights its own band of rows, 22 apart: frame rate, draw calls, vertices.
    for (int band = 0; band < 3; ++band) {
        int litInBand = 0;
        for (int y = band * 22; y < band * 22 + 22; ++y)
            for (int x = 0; x < 60; ++x)
                litInBand += red(x, y) > 128;
        EXPECT_GT(litInBand, 20) << "band " << band;
    }

    director->setDisplayStats(false);
    // Turning the statistics off changes no pixels by itself; the next frame has to redraw the
    // surface.
    frame();
    const std::vector<uint8_t> dark = view->getSurfaceView()->readPixels(0, 0, 60, 76);
    int lit = 0;
    for (size_t i = 0; i < dark.size(); i += 4)
        lit += dark[i] > 128;
    EXPECT_EQ(lit, 0);
}

TEST_F(StatsTest, ImageThatDoesNotDecodeLeavesTheLabelsAbsent)
{
    ASSERT_NE(attachView(), nullptr);
    ASSERT_NE(director->getFrameRateLabel(), nullptr);
    static const unsigned char garbage[] = "not an image at all";
    // The labels already built are not touched by new image data. The change of scale below forces
    // a rebuild, which then meets the bytes that do not decode.
    Director::setStatisticsImageData(garbage, sizeof(garbage));
    const PixelFormat formatBefore = Texture2D::getDefaultAlphaPixelFormat();

    director->setContentScaleFactor(2.0f);
    EXPECT_EQ(director->getFrameRateLabel(), nullptr);
    EXPECT_EQ(director->getDrawCallsLabel(), nullptr);
    EXPECT_EQ(director->getVerticesLabel(), nullptr);
    // The texture of the earlier, good image must be gone as well, not left behind under the key.
    EXPECT_EQ(director->getTextureCache()->getTextureForKey(kStatsKey), nullptr);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), formatBefore);

    // The frame loop goes on; without labels the rate is not measured.
    startScene();
    for (int i = 0; i < 10; ++i)
        frame();
    // The skipped first frame drawn by startScene is not among the ten.
    EXPECT_EQ(director->getTotalFrames(), 10u);
    EXPECT_EQ(director->getFrameRate(), 0.0f);

    // Null data brings back the built-in image, and another change of scale is needed to build
    // from it. The text is the placeholder again, since there was no old label to take one from.
    Director::setStatisticsImageData(nullptr, 0);
    director->setContentScaleFactor(1.0f);
    ASSERT_NE(director->getFrameRateLabel(), nullptr);
    EXPECT_EQ(statsLabel(director->getFrameRateLabel())->getString(), "00.0");
}

TEST_F(StatsTest, PurgeCachedDataEmptiesTheFontCaches)
{
    ASSERT_NE(attachView(), nullptr);
    // The process id keeps test programs that run at the same time out of each other's files.
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/stats-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    std::vector<unsigned char> rgba(16 * 16 * 4, 255);
    // The font description below names this page, so a real image of the stated 16 x 16 size has
    // to lie next to it.
    Image* page = new Image();
    ASSERT_TRUE(page->initWithRawPixels(rgba.data(), ssize_t(rgba.size()), 16, 16, 8));
    ASSERT_TRUE(page->saveToFile(dir + "/page.png", false));
    page->release();
    const std::string fnt = dir + "/font.fnt";
    std::ofstream(fnt) << "info face=\"T\" size=16 padding=0,0,0,0 spacing=1,1\n"
                          "common lineHeight=16 base=13 scaleW=16 scaleH=16 pages=1 packed=0\n"
                          "page id=0 file=\"page.png\"\n"
                          "chars count=1\n"
                          "char id=65 x=0 y=0 width=10 height=12 xoffset=0 yoffset=0 xadvance=11 page=0 chnl=15\n";

    BMFontConfiguration* config = BMFontConfiguration::load(fnt);
    ASSERT_NE(config, nullptr);
    // A second load gives the same object, which shows that the cache answered it.
    ASSERT_EQ(BMFontConfiguration::load(fnt), config);
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    // With the pool cleared, the cache and the test hold one reference each, so the purge must
    // leave exactly 1. The object staying alive also means that the reload below can differ from
    // it only by being a new one.
    config->retain();

    // Large letters of a fixed set fill several pages at once.
    FontAtlas* atlas = FontAtlasCache::getTrueTypeAtlas(
        TTFConfig("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 96, GlyphSet::ASCII));
    ASSERT_NE(atlas, nullptr);
    ASSERT_GT(atlas->getPages().size(), 1u);

    director->purgeCachedData();
    EXPECT_EQ(config->getReferenceCount(), 1u) << "the cache let go of the configuration";
    BMFontConfiguration* reloaded = BMFontConfiguration::load(fnt);
    EXPECT_NE(reloaded, config);
    config->release();
    // An atlas still in use is not destroyed by the purge. It is emptied down to one page without
    // letters, and its holder has to release it as usual.
    EXPECT_EQ(atlas->getPages().size(), 1u);
    EXPECT_EQ(atlas->getLetterCount(), 0u);
    FontAtlasCache::releaseAtlas(atlas);
}

TEST_F(StatsTest, PurgeCachedDataDropsUnusedFramesAndTextures)
{
    ASSERT_NE(attachView(), nullptr);
    std::vector<unsigned char> rgba(8 * 8 * 4, 255);
    auto addTexture = [&](const std::string& key) {
        Image* image = new Image();
        EXPECT_TRUE(image->initWithRawPixels(rgba.data(), ssize_t(rgba.size()), 8, 8, 8));
        Texture2D* texture = director->getTextureCache()->addImage(image, key);
        image->release();
        return texture;
    };
    Texture2D* unused = addTexture("purge-unused");
    Texture2D* kept = addTexture("purge-kept");
    ASSERT_NE(unused, nullptr);
    ASSERT_NE(kept, nullptr);
    kept->retain();
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    // This frame uses the texture that nothing else needs. The texture can go only after the frame
    // has let go of it, so the purge must drop frames before textures.
    frames->addSpriteFrame(SpriteFrame::createWithTexture(unused, Rect(0, 0, 8, 8)), "purge-frame");
    SpriteFrame* held = SpriteFrame::createWithTexture(kept, Rect(0, 0, 8, 8));
    frames->addSpriteFrame(held, "purge-held");
    // The test's reference marks the frame as in use, which must keep it in the cache under its
    // name.
    held->retain();
    // References waiting in the pool would make the unused objects look as if they were in use.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();

    director->purgeCachedData();
    EXPECT_EQ(frames->getSpriteFrameByName("purge-frame"), nullptr) << "only the cache held this frame";
    EXPECT_EQ(frames->getSpriteFrameByName("purge-held"), held);
    EXPECT_EQ(director->getTextureCache()->getTextureForKey("purge-unused"), nullptr);
    EXPECT_EQ(director->getTextureCache()->getTextureForKey("purge-kept"), kept);
    held->release();
    kept->release();
}

TEST_F(StatsTest, ShutDownReleasesTheLabels)
{
    ASSERT_NE(attachView(), nullptr);
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    LabelAtlas* fps = statsLabel(director->getFrameRateLabel());
    ASSERT_NE(fps, nullptr);
    // The director is the only owner, so the count of 1 after the shut-down can only be the
    // reference taken on the next line.
    ASSERT_EQ(fps->getReferenceCount(), 1u);
    fps->retain();
    director->end();
    director->mainLoop();
    // mainLoop has destroyed the director, and TearDown must not call it through this pointer.
    director = nullptr;
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);
    EXPECT_EQ(fps->getReferenceCount(), 1u);
    fps->release();
}

} // namespace
} // namespace test
} // namespace talp
