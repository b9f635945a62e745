// The heap a replaced scene or a big texture purge freed goes back to the system after that
// frame, while memory freed in an ordinary frame, before or after such a moment, stays with the
// program for the next frames (no page faults each frame).
#include "DirectorTestSupport.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "talp/foundation/MemoryPolicy.h"
#include "talp/platform/Image.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Scene.h"

namespace talp {
namespace test {
namespace {

constexpr size_t kBlocks = 64 * 1024, kBlockBytes = 1024; // 64 MiB in blocks the heap serves

// A node that holds much memory in small blocks until told to let it go.
class HeavyNode : public Node
{
public:
    static HeavyNode* create()
    {
        auto* node = new HeavyNode();
        node->init();
        node->autorelease();
        for (size_t i = 0; i < kBlocks; ++i) {
            node->blocks.emplace_back(new char[kBlockBytes]);
            node->blocks.back()[0] = 1;
            // Touched throughout, so that the pages are resident.
            for (size_t b = 0; b < kBlockBytes; b += 512)
                node->blocks.back()[b] = char(b);
        }
        return node;
    }
    std::vector<std::unique_ptr<char[]>> blocks;
};

double residentMiB()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// 64 MiB freed in small blocks below live ones, so that only a release of the whole heap
// reaches them; the pins are kept by the caller.
void freeBelowPins(std::vector<std::unique_ptr<char[]>>& pins)
{
    std::vector<std::unique_ptr<char[]>> blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks.emplace_back(new char[kBlockBytes]);
        for (size_t b = 0; b < kBlockBytes; b += 512)
            blocks.back()[b] = char(b);
    }
    for (int i = 0; i < 64; ++i)
        pins.emplace_back(new char[kBlockBytes]);
}

bool underTheSanitizersAllocator()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

class HeapReleaseTest : public DirectorTest
{
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        // As the program starts: freed memory stays with the heap between frames.
        MemoryPolicy::keepFrameMemory();
    }
    void TearDown() override
    {
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        DirectorTest::TearDown();
    }
};

TEST_F(HeapReleaseTest, AReplacedScenesHeapGoesBackAndAFramesFreedMemoryStays)
{
    if (underTheSanitizersAllocator())
        GTEST_SKIP() << "the sanitizer's allocator keeps or returns freed memory by rules of its own";
    // Freed in an ordinary frame: stays resident.
    Scene* scene = Scene::create();
    HeavyNode* heavy = HeavyNode::create();
    scene->addChild(heavy);
    director->runWithScene(scene);
    step(2);
    // Live blocks above the freed ones: only a release of the whole heap reaches them.
    std::vector<std::unique_ptr<char[]>> pins;
    for (int i = 0; i < 64; ++i)
        pins.emplace_back(new char[kBlockBytes]);
    const double loaded = residentMiB();
    heavy->blocks.clear();
    step(3);
    EXPECT_GT(residentMiB(), loaded - 16) << "an ordinary frame handed its freed memory back";

    // Freed with a replaced scene: handed back after that frame.
    Scene* next = Scene::create();
    HeavyNode* nextHeavy = HeavyNode::create();
    next->addChild(nextHeavy);
    director->replaceScene(next);
    step(2);
    for (int i = 0; i < 64; ++i)
        pins.emplace_back(new char[kBlockBytes]);
    const double before = residentMiB();
    director->replaceScene(Scene::create());
    step(2);
    EXPECT_LT(residentMiB(), before - 32) << "the replaced scene's 64 MiB stayed resident";

    // Ordinary frames after the replacement keep what they free again.
    step();
    freeBelowPins(pins);
    const double freedLater = residentMiB();
    step(3);
    EXPECT_GT(residentMiB(), freedLater - 16) << "a frame after the replacement handed its freed memory back";
}

TEST_F(HeapReleaseTest, ABigTexturePurgeHandsTheHeapBackAndASmallOneDoesNot)
{
    if (underTheSanitizersAllocator())
        GTEST_SKIP() << "the sanitizer's allocator keeps or returns freed memory by rules of its own";
    director->runWithScene(Scene::create());
    step();
    TextureCache* cache = director->getTextureCache();
    struct Purge
    {
        const char* name;
        int width, height; // RGBA8888: 4 or 8 MiB
        bool handsBack;
    };
    const Purge purges[] = {{"4 MiB", 1024, 1024, false}, {"8 MiB", 2048, 1024, true}};
    std::vector<std::unique_ptr<char[]>> pins;
    for (const Purge& p : purges) {
        SCOPED_TRACE(p.name);
        {
            std::vector<unsigned char> pixels(size_t(p.width) * size_t(p.height) * 4, 0x80);
            Image* image = new Image();
            ASSERT_TRUE(image->initWithRawPixels(pixels.data(), ssize_t(pixels.size()), p.width, p.height, 8));
            ASSERT_NE(cache->addImage(image, std::string("purged ") + p.name), nullptr);
            image->release();
        }
        step();
        freeBelowPins(pins);
        const double before = residentMiB();
        cache->removeUnusedTextures();
        if (p.handsBack)
            EXPECT_LT(residentMiB(), before - 32) << "the heap's freed 64 MiB stayed resident after the purge";
        else
            EXPECT_GT(residentMiB(), before - 16) << "a small purge handed the heap back";
        step();
    }
}

} // namespace
} // namespace test
} // namespace talp
