// The memory policy hands the heap back at the moments that free much at once, and only then:
// a replaced scene at the end of its frame, a big texture purge or network burst at once, a
// connection's end; the driver's release runs for the moments that drop GL storage, again
// while a pass of it freed heap; a big load finds the heap grown for it on huge pages.
#include "talp/foundation/MemoryPolicy.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#endif

namespace talp {
namespace {

bool underTheSanitizersAllocator()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

// The driver's release of a driver that frees nothing runs this often per hand-back (once under
// the sanitizer's allocator, whose live bytes the policy cannot read).
const int kPassesOverNothing = underTheSanitizersAllocator() ? 1 : 12;

int g_heapReleases = 0;
int g_driverReleases = 0;

size_t countHeapRelease()
{
    ++g_heapReleases;
    return 0;
}

void countDriverRelease()
{
    ++g_driverReleases;
}

class MemoryPolicyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_heapReleases = g_driverReleases = 0;
        MemoryPolicy::setHeapRelease(&countHeapRelease);
        MemoryPolicy::setDriverRelease(&countDriverRelease);
    }
    void TearDown() override
    {
        MemoryPolicy::setHeapRelease(nullptr);
        MemoryPolicy::setDriverRelease(nullptr);
        MemoryPolicy::setScriptCollect(nullptr);
    }
};

TEST_F(MemoryPolicyTest, EachMomentHandsTheHeapBackFromItsOwnSize)
{
    constexpr size_t MiB = size_t(1) << 20;
    struct Moment
    {
        const char* name;
        void (*tell)(size_t);
        size_t bytes;
        int heapReleases, driverReleases;
    };
    const Moment moments[] = {
        {"a purge of 8 MiB less a byte", &MemoryPolicy::texturesPurged, 8 * MiB - 1, 0, 0},
        {"a purge of 8 MiB", &MemoryPolicy::texturesPurged, 8 * MiB, 1, kPassesOverNothing},
        {"a burst of 16 MiB less a byte", &MemoryPolicy::burstDelivered, 16 * MiB - 1, 0, 0},
        {"a burst of 16 MiB", &MemoryPolicy::burstDelivered, 16 * MiB, 1, 0},
        {"a connection that freed nothing", &MemoryPolicy::connectionEnded, 0, 0, 0},
        {"a connection that freed a byte", &MemoryPolicy::connectionEnded, 1, 1, 0},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        g_heapReleases = g_driverReleases = 0;
        m.tell(m.bytes);
        EXPECT_EQ(g_heapReleases, m.heapReleases);
        EXPECT_EQ(g_driverReleases, m.driverReleases);
        MemoryPolicy::frameEnded();
        EXPECT_EQ(g_heapReleases, m.heapReleases) << "the frame's end handed the heap back too";
    }
}

TEST_F(MemoryPolicyTest, AReplacedSceneIsHandedBackOnceWhenItsFrameEnds)
{
    MemoryPolicy::frameEnded();
    EXPECT_EQ(g_heapReleases, 0) << "an ordinary frame handed the heap back";
    MemoryPolicy::sceneReplaced();
    MemoryPolicy::sceneReplaced();
    EXPECT_EQ(g_heapReleases, 0) << "handed back before the frame's pool let the scene go";
    MemoryPolicy::frameEnded();
    EXPECT_EQ(g_heapReleases, 1);
    EXPECT_EQ(g_driverReleases, kPassesOverNothing);
    MemoryPolicy::frameEnded();
    EXPECT_EQ(g_heapReleases, 1) << "the frame after it handed the heap back again";
}

// What ran at a hand-back, in order: 's' the script runtime's collection, 'd' a driver pass,
// 'h' the heap's release.
std::string g_order;

void recordCollect()
{
    g_order += 's';
}

void recordDriverPass()
{
    g_order += 'd';
}

size_t recordHeapRelease()
{
    g_order += 'h';
    return 0;
}

TEST_F(MemoryPolicyTest, AReplacedScenesScriptsAreCollectedOnceBeforeTheHeapIsHandedBack)
{
    MemoryPolicy::setScriptCollect(&recordCollect);
    MemoryPolicy::setDriverRelease(&recordDriverPass);
    MemoryPolicy::setHeapRelease(&recordHeapRelease);
    g_order.clear();
    MemoryPolicy::frameEnded();
    MemoryPolicy::texturesPurged(size_t(8) << 20);
    MemoryPolicy::burstDelivered(size_t(16) << 20);
    MemoryPolicy::connectionEnded(1);
    EXPECT_EQ(g_order.find('s'), std::string::npos) << "collected without a replaced scene: " << g_order;
    g_order.clear();
    MemoryPolicy::sceneReplaced();
    MemoryPolicy::sceneReplaced();
    EXPECT_EQ(g_order, "") << "collected before the frame's pool let the scene go";
    MemoryPolicy::frameEnded();
    EXPECT_EQ(g_order, "s" + std::string(size_t(kPassesOverNothing), 'd') + "h");
    g_order.clear();
    MemoryPolicy::frameEnded();
    EXPECT_EQ(g_order, "") << "the frame after it collected again";
    MemoryPolicy::setScriptCollect(nullptr);
    MemoryPolicy::sceneReplaced();
    MemoryPolicy::frameEnded();
    EXPECT_EQ(g_order, std::string(size_t(kPassesOverNothing), 'd') + "h") << "no runtime: the heap alone";
}

// A driver that lets go of a piece of its storage on the passes its script says, as a walk
// that reached none or only some of its slots does.
struct ScriptedDriver
{
    std::vector<std::unique_ptr<char[]>> storage;
    std::string frees; // one letter a pass: 'y' frees a piece, anything else nothing
    size_t pass = 0;
};
ScriptedDriver* g_driver = nullptr;

void releaseAsScripted()
{
    ++g_driverReleases;
    const bool frees = g_driver->pass < g_driver->frees.size() && g_driver->frees[g_driver->pass] == 'y';
    ++g_driver->pass;
    if (frees && !g_driver->storage.empty()) g_driver->storage.pop_back();
}

TEST_F(MemoryPolicyTest, TheDriversReleaseRunsAgainUntilItHasFreedAll)
{
    if (underTheSanitizersAllocator() || MemoryPolicy::liveHeapBytes() == 0)
        GTEST_SKIP() << "the allocator does not tell its live bytes (test_allocators runs this)";
    struct Case
    {
        const char* name;
        const char* frees;
        int pieces;
        int passes;
        int piecesLeft;
    };
    // After a pass that freed, three that free nothing end the release.
    const Case cases[] = {
        {"every pass frees", "yyyy", 2, 2 + 3, 0},
        {"the first passes miss", "nnnnnnnnyy", 2, 10 + 3, 0},
        {"passes miss between those that free", "ynnyy", 3, 5 + 3, 0},
        {"the driver keeps nothing", "", 0, kPassesOverNothing, 0},
        {"the driver's passes all miss", "nnnnnnnnnnnnnnnn", 1, kPassesOverNothing, 1},
    };
    MemoryPolicy::setDriverRelease(&releaseAsScripted);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDriver driver;
        driver.frees = c.frees;
        for (int i = 0; i < c.pieces; ++i) {
            driver.storage.emplace_back(new char[size_t(4) << 20]);
            driver.storage.back()[0] = 1;
        }
        g_driver = &driver;
        g_heapReleases = g_driverReleases = 0;
        MemoryPolicy::texturesPurged(size_t(8) << 20);
        g_driver = nullptr;
        EXPECT_EQ(g_driverReleases, c.passes);
        EXPECT_EQ(int(driver.storage.size()), c.piecesLeft);
        EXPECT_EQ(g_heapReleases, 1);
    }
}

// ---- a load's heap

#if defined(__linux__) && defined(__GLIBC__)

// Whether the system can give a huge page at all, asked apart from the code under test: a
// range of two huge pages' worth, advised and written, holds at least one. Transparent huge pages
// "never", or memory too fragmented for one even with compaction, answers no; "madvise" or
// "always" with a huge page to give answers yes, and the load below must then get them too.
bool systemGivesAHugePage()
{
    constexpr size_t kHuge = size_t(2) << 20, kLength = 2 * kHuge;
    void* mapped = mmap(nullptr, kLength + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(mapped) + kHuge - 1) & ~(kHuge - 1);
    char* range = reinterpret_cast<char*>(start);
    bool huge = false;
    if (madvise(range, kLength, MADV_HUGEPAGE) == 0) {
        for (size_t at = 0; at < kLength; at += size_t(sysconf(_SC_PAGESIZE)))
            range[at] = 1;
        // The range's own entry in the map: its AnonHugePages line says what backs it.
        if (FILE* smaps = std::fopen("/proc/self/smaps", "r")) {
            char line[512];
            bool inRange = false;
            while (std::fgets(line, sizeof line, smaps)) {
                // A range's first line is "from-to perms ...", the lines after it "Name: value".
                unsigned long from = 0, to = 0;
                if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2) {
                    inRange = from <= start && start < to;
                    continue;
                }
                long kib = 0;
                if (inRange && std::sscanf(line, "AnonHugePages: %ld kB", &kib) == 1) {
                    huge = kib > 0;
                    break;
                }
            }
            std::fclose(smaps);
        }
    }
    munmap(mapped, kLength + kHuge);
    return huge;
}

long threadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// What a load finds depends on the heap's shape: the free top, and the freed blocks below it
// that earlier cases left (which hold a load and rightly leave the heap as it is). Each load
// case runs in a process of its own ("threadsafe" runs the program again for the case alone),
// whatever cases ran before it in this one; a failure there fails the case here, its lines
// shown on the error output, which is all the case reads of the process.
// Runs the body and ends the process, with status 1 when an assertion of it failed; the failed
// ones are written to the error output.
template <typename Body> [[noreturn]] void exitWithTheFailuresOf(Body body)
{
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter keep(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS,
                                                       &results);
        body();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const testing::TestPartResult& r = results.GetTestPartResult(i);
        if (!r.failed()) continue;
        failed = true;
        std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
    }
    std::_Exit(failed ? 1 : 0);
}

template <typename Body> void inAProcessOfItsOwn(Body body)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithTheFailuresOf(body), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Where the system gives huge pages, and with them turned off for the process as a system whose
// transparent huge pages are "never" has them: the policy's answer is the same but for the
// faults the load's writes take.
struct HugePages
{
    const char* name;
    bool turnedOff;
} const kHugePages[] = {{"as the system gives them", false}, {"turned off", true}};

// Whether the load below lands on huge pages: false once they are turned off.
bool hugePagesFor(const HugePages& pages)
{
    if (pages.turnedOff && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        ADD_FAILURE() << "cannot turn huge pages off";
        return false;
    }
    const bool huge = systemGivesAHugePage();
    EXPECT_FALSE(pages.turnedOff && huge) << "a huge page after they were turned off";
    return huge;
}

// A load told to the policy finds the heap grown for it at once, on huge pages where the system
// gives them: its 16 MiB of small blocks then take a fraction of the 4,096 faults they take a
// page each on the C library's heap; what it freed stays with the heap until a hand-back
// returns it, with huge pages or without.
TEST(LoadHeapTest, ALoadsBlocksLandOnAHeapGrownOnHugePages)
{
    if (underTheSanitizersAllocator())
        GTEST_SKIP() << "the sanitizer's allocator keeps its own heap (test_allocators runs this)";
    for (const HugePages& pages : kHugePages) {
        SCOPED_TRACE(pages.name);
        inAProcessOfItsOwn([&] {
            const bool huge = hugePagesFor(pages);
            constexpr size_t MiB = size_t(1) << 20, kMade = 16 * MiB, kBlock = 256;
            // As the program's start-up does: freed memory stays with the heap between hand-backs.
            ASSERT_TRUE(MemoryPolicy::keepFrameMemory());
            std::vector<std::unique_ptr<char[]>> blocks;
            blocks.reserve(kMade / kBlock);
            MemoryPolicy::expectLoad(2 * kMade);
            EXPECT_GE(mallinfo2().keepcost, 2 * kMade) << "the heap was not grown for the load";
            const long before = threadMinorFaults();
            for (size_t made = 0; made < kMade; made += kBlock) {
                blocks.emplace_back(new char[kBlock]);
                std::memset(blocks.back().get(), 1, kBlock);
            }
            const long faults = threadMinorFaults() - before;
            if (huge) {
                EXPECT_LT(faults, long(kMade / size_t(sysconf(_SC_PAGESIZE)) / 4));
            }
            blocks.clear();
            EXPECT_GE(mallinfo2().keepcost, kMade) << "the heap let the load's memory go before a hand-back";
            MemoryPolicy::releaseFreeHeap();
            EXPECT_LT(mallinfo2().keepcost, MiB) << "a hand-back kept the load's memory";
        });
    }
}

// Resident memory of this process, in bytes.
size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// A load's growths, the file's and then the widgets' as the UI reader asks for them, make
// resident at most one huge page each, one the load goes on to write (the one it starts in,
// which holds blocks, or the last of the growth before): a growth clears no huge page of its
// own before the load writes there, least of all at its end, which the load does not reach.
// Each page cleared is 2 MiB the load's first writes pay for, used or not. The load's writes
// then land on huge pages, through both growths.
TEST(LoadHeapTest, ALoadsGrowthsMakeNothingResidentTheLoadDoesNotWrite)
{
    if (underTheSanitizersAllocator())
        GTEST_SKIP() << "the sanitizer's allocator keeps its own heap (test_allocators runs this)";
    for (const HugePages& pages : kHugePages) {
        SCOPED_TRACE(pages.name);
        inAProcessOfItsOwn([&] {
            const bool huge = hugePagesFor(pages);
            constexpr size_t MiB = size_t(1) << 20, kBlock = 256;
            ASSERT_TRUE(MemoryPolicy::keepFrameMemory());
            // The blocks' list written through before the load, so that only the blocks take faults.
            std::vector<std::unique_ptr<char[]>> blocks(24 * MiB / kBlock);
            size_t count = 0;
            // The free top as small as a hand-back leaves it, so that both growths take address space.
            MemoryPolicy::releaseFreeHeap();
            struct Growth
            {
                const char* name;
                size_t expected, made;
                // The faults the blocks may take on huge pages: the file's start in the huge page
                // the heap's top starts in, which may reach below the heap and so stay on small pages.
                long faultsUnder;
            } const growths[] = {{"the file's", 6 * MiB, 4 * MiB, 1024}, {"the widgets'", 40 * MiB, 16 * MiB, 256}};
            for (const Growth& growth : growths) {
                SCOPED_TRACE(growth.name);
                const size_t before = residentBytes();
                MemoryPolicy::expectLoad(growth.expected);
                const size_t added = residentBytes() - before;
                EXPECT_LE(added, 2 * MiB + 64 * 1024) << "a growth made huge pages resident before the load wrote them";
                EXPECT_GE(mallinfo2().keepcost, growth.expected);
                const long start = threadMinorFaults();
                for (size_t made = 0; made < growth.made; made += kBlock) {
                    blocks[count].reset(new char[kBlock]);
                    std::memset(blocks[count++].get(), 1, kBlock);
                }
                // Eight huge pages' worth of the widgets' blocks, from the file's growth on through
                // the widgets': one huge page left on small pages alone takes 511.
                if (huge) {
                    EXPECT_LT(threadMinorFaults() - start, growth.faultsUnder);
                }
            }
            blocks.clear();
            MemoryPolicy::releaseFreeHeap();
        });
    }
}

// A load made again after the last one was dropped finds the heap as it is: the freed blocks
// below the top hold it and are taken first, and a growth for it would be address space the
// next trim hands back, and pages it makes the load reach, cleared again.
TEST(LoadHeapTest, ALoadMadeAgainOverTheLastOnesFreedBlocksGrowsNothing)
{
    if (underTheSanitizersAllocator())
        GTEST_SKIP() << "the sanitizer's allocator keeps its own heap (test_allocators runs this)";
    inAProcessOfItsOwn([] {
        constexpr size_t MiB = size_t(1) << 20, kBlock = 256, kMade = 16 * MiB;
        ASSERT_TRUE(MemoryPolicy::keepFrameMemory());
        std::vector<std::unique_ptr<char[]>> blocks(kMade / kBlock);
        MemoryPolicy::expectLoad(kMade);
        for (auto& block : blocks)
            block.reset(new char[kBlock]);
        // The last load dropped, what it left cached standing between its freed blocks: they stay
        // apart, none large enough for a growth's own block.
        for (size_t i = 0; i < blocks.size(); i += 2)
            blocks[i].reset();
        const void* const end = sbrk(0);
        const size_t top = mallinfo2().keepcost;
        ASSERT_LT(top, kMade / 4);
        // A load of half the freed bytes: they hold it with room to spare.
        MemoryPolicy::expectLoad(kMade / 4);
        EXPECT_EQ(sbrk(0), end) << "the heap grew over freed blocks that hold the load";
        EXPECT_EQ(mallinfo2().keepcost, top);
        blocks.clear();
        MemoryPolicy::releaseFreeHeap();
    });
}

// A steady frame's buffers reach a new high now and then (the driver keeps a few more of its
// blocks in flight), past what the heap's pages ever held: the growth of the break that took
// them comes with a headroom the frame's end made resident, so the next highs take no faults,
// while the resident size grows by about that headroom at most. A load's growth, far larger,
// stays address space until the load writes it.
TEST(FrameHeapTest, AFramesGrowthIsResidentBeforeTheNextHighReachesIt)
{
    if (underTheSanitizersAllocator())
        GTEST_SKIP() << "the sanitizer's allocator keeps its own heap (test_allocators runs this)";
    constexpr size_t KiB = 1024, kBlock = 4 * KiB;
    struct Growth
    {
        const char* name;
        size_t load;  // told to the policy before the frame's blocks, 0: none
        size_t after; // the blocks the next frames make, within the headroom
        size_t residentAtMost;
    } const growths[] = {
        // The headroom, and at most as much of the blocks below it that were never written.
        {"a frame's", 0, MemoryPolicy::kFrameHeadroomLeast / 2, 2 * MemoryPolicy::kFrameHeadroomLeast + 64 * KiB},
        {"a load's", 32 * MemoryPolicy::kFrameHeadroomLeast, 0, 64 * KiB},
    };
    for (const Growth& growth : growths) {
        SCOPED_TRACE(growth.name);
        inAProcessOfItsOwn([&] {
            ASSERT_TRUE(MemoryPolicy::keepFrameMemory());
            std::vector<std::unique_ptr<char[]>> blocks;
            blocks.reserve(4096);
            // The load's growth, or the frame's blocks, written through, until the break grows for one.
            const void* const end = sbrk(0);
            if (growth.load) MemoryPolicy::expectLoad(growth.load);
            while (sbrk(0) == end && blocks.size() < blocks.capacity()) {
                blocks.emplace_back(new char[kBlock]);
                std::memset(blocks.back().get(), 1, kBlock);
            }
            ASSERT_NE(sbrk(0), end) << "the heap never grew";
            const void* const grown = sbrk(0);
            const size_t before = residentBytes();
            MemoryPolicy::frameEnded();
            EXPECT_LE(residentBytes() - before, growth.residentAtMost) << "made more resident than the headroom";
            const long faultsBefore = threadMinorFaults();
            for (size_t made = 0; made < growth.after; made += kBlock) {
                blocks.emplace_back(new char[kBlock]);
                std::memset(blocks.back().get(), 1, kBlock);
            }
            EXPECT_EQ(sbrk(0), grown) << "the headroom did not hold the next high";
            EXPECT_LT(threadMinorFaults() - faultsBefore, 8) << "the next high faulted its pages in";
            blocks.clear();
            MemoryPolicy::releaseFreeHeap();
        });
    }
}

// ---- the script collector's pace

// A script runtime whose heap holds `heap` bytes: it records each step of a cycle it is asked
// to make, and its cycle ends once the steps made its heap's worth.
struct PacedScripts
{
    size_t heap = 0;
    std::vector<size_t> steps;
    size_t made = 0;
};
PacedScripts* g_scripts = nullptr;

size_t paceScriptsFake(size_t stepBytes, bool* cycleEnded)
{
    if (stepBytes > 0) {
        g_scripts->steps.push_back(stepBytes);
        g_scripts->made += stepBytes;
        *cycleEnded = g_scripts->made >= g_scripts->heap;
    }
    return g_scripts->heap;
}

// The fake runtime paced while it lasts, for a script heap of `heap` bytes.
struct FakePace
{
    explicit FakePace(size_t heap)
    {
        scripts.heap = heap;
        g_scripts = &scripts;
        MemoryPolicy::setScriptPace(&paceScriptsFake);
    }
    ~FakePace()
    {
        MemoryPolicy::setScriptPace(nullptr);
        g_scripts = nullptr;
    }
    FakePace(const FakePace&) = delete;
    FakePace& operator=(const FakePace&) = delete;
    PacedScripts scripts;
};

// Memory of the process's own, resident from its making to its end.
struct ResidentBlock
{
    explicit ResidentBlock(size_t size) : bytes(size)
    {
        at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
            ADD_FAILURE() << "cannot map " << bytes << " B";
            at = nullptr;
            return;
        }
        std::memset(at, 1, bytes);
    }
    ~ResidentBlock()
    {
        if (at) munmap(at, bytes);
    }
    ResidentBlock(const ResidentBlock&) = delete;
    ResidentBlock& operator=(const ResidentBlock&) = delete;
    void* at = nullptr;
    size_t bytes;
};

// A paced cycle starts once the resident size has grown by a kScriptPaceShare-th of the script
// heap, and by at least kScriptPaceGrowth however small that heap; it runs in steps of a
// kScriptPaceFrames-th of the heap (64 KiB at least), a step a frame, until the runtime says it
// ended.
TEST(ScriptPaceTest, ACycleStartsOnceTheResidentSizeGrewEnoughAndRunsInAFewSteps)
{
    constexpr size_t MiB = size_t(1) << 20;
    static_assert(MemoryPolicy::kScriptPaceGrowth == 8 * MiB && MemoryPolicy::kScriptPaceFrames == 16 &&
                      MemoryPolicy::kScriptPaceShare == 4,
                  "the cases below are worked out for these");
    struct Case
    {
        const char* name;
        size_t heap;
        size_t grownShort; // the growth that starts no cycle
        size_t grownPast;  // and the growth past the mark
        size_t step;
        size_t steps;
    } const cases[] = {
        // A quarter of the heap is 256 KiB: the floor holds the cycle back.
        {"a heap of 1 MiB", 1 * MiB, 4 * MiB, 12 * MiB, 64 * 1024, 16},
        {"a heap of 64 MiB", 64 * MiB, 12 * MiB, 20 * MiB, 4 * MiB, 16},
        {"a heap of 256 MiB", 256 * MiB, 56 * MiB, 72 * MiB, 16 * MiB, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh pacing state, and no other test's heap in the resident size.
        inAProcessOfItsOwn([&] {
            if (MemoryPolicy::residentBytes() == 0) GTEST_SKIP() << "the system does not tell the resident size";
            FakePace pace(c.heap);
            PacedScripts& scripts = pace.scripts;
            MemoryPolicy::frameEnded(); // the growth counts from here
            ResidentBlock shortOfTheMark(c.grownShort);
            MemoryPolicy::frameEnded();
            EXPECT_TRUE(scripts.steps.empty()) << "a cycle after " << (c.grownShort >> 20) << " MiB";
            ResidentBlock pastTheMark(c.grownPast - c.grownShort);
            MemoryPolicy::frameEnded();
            ASSERT_EQ(scripts.steps.size(), 1u) << "no cycle after " << (c.grownPast >> 20) << " MiB";
            EXPECT_EQ(scripts.steps[0], c.step);
            for (int frame = 0; frame < 64 && scripts.made < scripts.heap; ++frame)
                MemoryPolicy::frameEnded();
            EXPECT_EQ(scripts.steps.size(), c.steps);
            // Ended: the next frame reads the resident size afresh and starts nothing.
            const size_t steps = scripts.steps.size();
            MemoryPolicy::frameEnded();
            MemoryPolicy::frameEnded();
            EXPECT_EQ(scripts.steps.size(), steps) << "a cycle again with no growth";
        });
    }
}

// Blocks the heap hands out from pages already resident (its kept headroom, memory a cycle
// freed) grow its live bytes and not the resident size: that growth starts a cycle as well.
TEST(ScriptPaceTest, ALiveHeapGrowthTheResidentSizeDoesNotShowStartsACycle)
{
    constexpr size_t MiB = size_t(1) << 20;
    inAProcessOfItsOwn([] {
        if (MemoryPolicy::residentBytes() == 0 || MemoryPolicy::liveHeapBytes() == 0)
            GTEST_SKIP() << "the system does not tell the resident size or the live heap";
        FakePace pace(1 * MiB);
        PacedScripts& scripts = pace.scripts;
        MemoryPolicy::frameEnded(); // the growth counts from here
        // Never written: none of it is resident.
        std::vector<void*> blocks;
        for (int i = 0; i < 3; ++i)
            blocks.push_back(std::malloc(2 * MiB));
        MemoryPolicy::frameEnded();
        EXPECT_TRUE(scripts.steps.empty()) << "a cycle after 6 MiB";
        for (int i = 0; i < 2; ++i)
            blocks.push_back(std::malloc(2 * MiB));
        MemoryPolicy::frameEnded();
        EXPECT_EQ(scripts.steps.size(), 1u) << "no cycle after 10 MiB of live heap";
        for (void* block : blocks)
            std::free(block);
    });
}

// What the scripts' new objects hold in native memory starts a cycle with no resident growth
// at all, once it comes to the script heap (kScriptPaceNativeLeast at least), and each step of
// the cycle carries what the frame's objects held on top of its share of the heap.
TEST(ScriptPaceTest, NativeBytesOfNewScriptObjectsStartACycleAndWidenItsSteps)
{
    constexpr size_t MiB = size_t(1) << 20, KiB = size_t(1) << 10;
    static_assert(MemoryPolicy::kScriptPaceNativeLeast == 1 * MiB, "the cases below are worked out for it");
    struct Case
    {
        const char* name;
        size_t heap;
        size_t heldShort; // held by a frame's objects, short of the mark over the frames
        int framesShort;
        size_t heldInCycle; // held in the frame after the cycle started
        size_t step;        // that frame's step
    } const cases[] = {
        // The least holds a small heap's cycles back: 3 x 256 KiB is short of 1 MiB.
        {"a heap of 512 KiB", 512 * KiB, 256 * KiB, 3, 512 * KiB, 64 * KiB + 512 * KiB},
        {"a heap of 8 MiB", 8 * MiB, 1 * MiB, 7, 256 * KiB, 512 * KiB + 256 * KiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inAProcessOfItsOwn([&] {
            if (MemoryPolicy::residentBytes() == 0) GTEST_SKIP() << "the system does not tell the resident size";
            FakePace pace(c.heap);
            PacedScripts& scripts = pace.scripts;
            MemoryPolicy::frameEnded();
            for (int frame = 0; frame < c.framesShort; ++frame) {
                MemoryPolicy::scriptObjectsHold(c.heldShort);
                MemoryPolicy::frameEnded();
            }
            EXPECT_TRUE(scripts.steps.empty()) << "a cycle after " << c.framesShort << " frames' objects";
            MemoryPolicy::scriptObjectsHold(c.heldShort);
            MemoryPolicy::frameEnded();
            ASSERT_EQ(scripts.steps.size(), 1u) << "no cycle once the objects held the mark";
            // The frame that reached the mark steps by what its objects held too.
            EXPECT_EQ(scripts.steps[0], std::max<size_t>(64 * KiB, c.heap / 16) + c.heldShort);
            MemoryPolicy::scriptObjectsHold(c.heldInCycle);
            MemoryPolicy::frameEnded();
            ASSERT_EQ(scripts.steps.size(), 2u);
            EXPECT_EQ(scripts.steps[1], c.step);
            for (int frame = 0; frame < 64 && scripts.made < scripts.heap; ++frame)
                MemoryPolicy::frameEnded();
            // Ended: what was held before counts no more.
            const size_t steps = scripts.steps.size();
            MemoryPolicy::frameEnded();
            MemoryPolicy::frameEnded();
            EXPECT_EQ(scripts.steps.size(), steps) << "a cycle again with nothing new held";
        });
    }
}

#endif

} // namespace
} // namespace talp
