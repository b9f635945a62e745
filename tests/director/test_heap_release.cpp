// The heap a replaced scene freed goes back to the system after that frame, while memory freed
// in an ordinary frame stays with the program for the next frames (no page faults each frame).
#include "DirectorTestSupport.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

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

class HeapReleaseTest : public DirectorTest
{
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        // As the program starts: freed memory stays with the heap between frames.
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
    void TearDown() override
    {
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        DirectorTest::TearDown();
    }
};

TEST_F(HeapReleaseTest, AReplacedScenesHeapGoesBackAndAFramesFreedMemoryStays)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps or returns freed memory by rules of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator keeps or returns freed memory by rules of its own";
#endif
#endif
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
}

} // namespace
} // namespace test
} // namespace talp
