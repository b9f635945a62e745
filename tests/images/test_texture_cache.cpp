// The texture cache: synchronous loads, and background loads delivered one per frame.
#include "GLTestContext.h"
#include "ToolFixtures.h"

#include "talp/platform/Configuration.h"
#include "talp/platform/Image.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace talp;
using namespace talp::test;

namespace {

// Exercises both ways into the texture cache: addImage, which returns a texture at once, and
// addImageAsync, which reports through a callback. Results decoded in the background arrive when
// the director's scheduler is updated, so the tests step it by hand with frame() and cap the
// number of steps, which turns a lost callback into a failure instead of a hang. Each test gets a
// fresh cache, created after the director exists, and TearDown calls waitForQuit before releasing
// it.
class TextureCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(glContext(), nullptr);
        glContext()->makeCurrent();
        Configuration::getInstance()->gatherGPUInfo();
        // Background loads are delivered by the frames of the director, which the cache
        // reaches through the render host it installs.
        Director::getInstance();
        cache = new TextureCache();
    }
    void TearDown() override
    {
        cache->waitForQuit();
        cache->release();
    }
    // One frame of the scheduler, after giving the loader a moment.
    void frame()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Director::getInstance()->getScheduler()->update(1.0f / 60);
        ++frames;
    }

    TextureCache* cache = nullptr;
    // Frames stepped so far, recorded by callbacks. It rises after the update, so a callback
    // delivered by the first frame sees 0.
    int frames = 0;
};

TEST_F(TextureCacheTest, ThreeRequestsDecodeOnceAndCallBackOnThreeFrames)
{
    const std::string png = patternPng("async_three", 8, 8, true);
    // The counter is static and may already hold decodes from earlier tests, so only the
    // difference counts.
    const unsigned long decodesBefore = TextureCache::getBackgroundDecodeCount();
    std::vector<std::pair<int, Texture2D*>> calls;
    for (int i = 0; i < 3; ++i) {
        // The lambdas write to locals by reference, so the test has to keep stepping frames until
        // all three have run.
        cache->addImageAsync(png, [&](Texture2D* t) { calls.push_back({frames, t}); });
    }
    EXPECT_TRUE(calls.empty());
    // At most 200 steps with a 20 ms sleep in each, about four seconds.
    for (int i = 0; i < 200 && calls.size() < 3; ++i)
        frame();
    ASSERT_EQ(calls.size(), 3u);
    ASSERT_NE(calls[0].second, nullptr);
    EXPECT_EQ(calls[1].second, calls[0].second);
    EXPECT_EQ(calls[2].second, calls[0].second);
    // Strictly rising frame numbers show one delivery per frame; two callbacks in the same frame
    // would record equal numbers.
    EXPECT_LT(calls[0].first, calls[1].first);
    EXPECT_LT(calls[1].first, calls[2].first);
    EXPECT_EQ(TextureCache::getBackgroundDecodeCount() - decodesBefore, 1u);
    EXPECT_EQ(cache->getTextureForKey(png), calls[0].second);

    // Cached now: the callback runs before addImageAsync returns.
    Texture2D* immediate = nullptr;
    cache->addImageAsync(png, [&](Texture2D* t) { immediate = t; });
    EXPECT_EQ(immediate, calls[0].second);
}

TEST_F(TextureCacheTest, MissingOrUndecodableFileCallsBackWithNothing)
{
    const std::string junk = scratchDir() + "/junk.png";
    // The file exists but has no PNG signature, so it fails at decoding, while the other path
    // fails at reading.
    writeFile(junk, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    std::vector<Texture2D*> got;
    bool called[2] = {false, false};
    cache->addImageAsync(scratchDir() + "/does-not-exist.png", [&](Texture2D* t) {
        called[0] = true;
        got.push_back(t);
    });
    cache->addImageAsync(junk, [&](Texture2D* t) {
        called[1] = true;
        got.push_back(t);
    });
    // Counts deliveries, not textures: a failed load still calls back, with null.
    for (int i = 0; i < 200 && got.size() < 2; ++i)
        frame();
    ASSERT_TRUE(called[0] && called[1]);
    EXPECT_EQ(got[0], nullptr);
    EXPECT_EQ(got[1], nullptr);
    EXPECT_NE(cache->getDescription().find("Number of textures = 0"), std::string::npos);
}

TEST_F(TextureCacheTest, FailedUploadIsNeitherCachedNorDelivered)
{
    // Wider than any GL maximum: decodes, but the texture cannot be made.
    const int max = Configuration::getInstance()->getMaxTextureSize();
    const std::string wide = scratchDir() + "/too_wide.png";
    {
        std::vector<uint8_t> px((size_t)(max + 1) * 4, 0xFF);
        Image* image = new Image();
        // Saved as a proper image one pixel over the limit, so decoding succeeds and the load
        // fails only when the texture is made.
        ASSERT_TRUE(image->initWithRawPixels(px.data(), (ssize_t)px.size(), max + 1, 1, 8, false));
        ASSERT_TRUE(image->saveToFile(wide, true));
        image->release();
    }
    bool called = false;
    // A non-null marker that is never dereferenced. Finding null later proves that the callback
    // stored it.
    Texture2D* got = reinterpret_cast<Texture2D*>(1);
    cache->addImageAsync(wide, [&](Texture2D* t) {
        called = true;
        got = t;
    });
    for (int i = 0; i < 200 && !called; ++i)
        frame();
    ASSERT_TRUE(called);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(cache->getTextureForKey(wide), nullptr);
}

TEST_F(TextureCacheTest, SynchronousLoadWhileDecodingKeepsOneTexture)
{
    const std::string png = patternPng("async_sync", 4, 4, false);
    Texture2D* delivered = nullptr;
    cache->addImageAsync(png, [&](Texture2D* t) { delivered = t; });
    // Let the decode finish, then fill the key synchronously before the delivery frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Fills the key while decoded pixels are still waiting. The delivery must then hand out this
    // texture instead of making a second one.
    Texture2D* sync = cache->addImage(png);
    ASSERT_NE(sync, nullptr);
    for (int i = 0; i < 200 && !delivered; ++i)
        frame();
    EXPECT_EQ(delivered, sync);
    // The single reference is the cache's own. Delivery adds none, so a receiver that wants to
    // keep the texture has to retain it.
    EXPECT_EQ(sync->getReferenceCount(), 1u);
}

TEST_F(TextureCacheTest, UnbindKeepsTheTextureButCallsNobody)
{
    const std::string png = patternPng("async_unbind", 4, 4, true);
    bool called = false;
    cache->addImageAsync(png, [&](Texture2D*) { called = true; });
    // Wait until the decode waits for delivery, then unbind it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Drops the callback but not the load: the frames below still turn the pixels into a cached
    // texture.
    cache->unbindImageAsync(png);
    // With no callback to wait for, a fixed number of frames is stepped; one delivery per frame
    // makes five ample for one request.
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_FALSE(called);
    EXPECT_NE(cache->getTextureForKey(png), nullptr);
}

TEST_F(TextureCacheTest, SyncLoadsRemovalAndInfo)
{
    const std::string a = patternPng("cache_a", 256, 256, true);
    const std::string b = patternPng("cache_b", 4, 4, true);
    Texture2D* ta = cache->addImage(a);
    ASSERT_NE(ta, nullptr);
    EXPECT_EQ(cache->addImage(a), ta);
    EXPECT_EQ(cache->addImage(scratchDir() + "/none.png"), nullptr);
    // Taken before the second image is loaded: 256 * 256 * 4 = 262144 bytes, which is 256 KB or
    // 0.25 MB. The failed load above adds no entry.
    const std::string info = cache->getCachedTextureInfo();
    EXPECT_NE(info.find("256 x 256 @ 32 bpp => 256 KB"), std::string::npos) << info;
    EXPECT_NE(info.find("1 textures, for 256 KB (0.25 MB)"), std::string::npos) << info;

    Texture2D* tb = cache->addImage(b);
    tb->retain(); // held by someone else, as a sprite would
    // Removes textures that only the cache still references. The first one goes, and ta must not
    // be used after this; tb survives through the extra retain.
    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureForKey(a), nullptr);
    EXPECT_EQ(cache->getTextureForKey(b), tb);
    EXPECT_TRUE(cache->reloadTexture(b));
    // Reloading keeps the same object, so pointers held elsewhere stay valid.
    EXPECT_EQ(cache->getTextureForKey(b), tb);
    cache->removeTexture(tb);
    EXPECT_EQ(cache->getTextureForKey(b), nullptr);
    tb->release();
    // This key was removed above, so here the reload has to load the file as a new entry.
    EXPECT_TRUE(cache->reloadTexture(a));
    EXPECT_NE(cache->getTextureForKey(a), nullptr);
}

} // namespace
