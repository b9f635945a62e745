#include "talp/foundation/MemoryPolicy.h"

#include "talp/foundation/ProgramHeap.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace talp {

namespace {

std::atomic<MemoryPolicy::DriverRelease> s_driverRelease{nullptr};
std::atomic<MemoryPolicy::ScriptCollect> s_scriptCollect{nullptr};
std::atomic<MemoryPolicy::HeapRelease> s_heapRelease{nullptr};
// A replaced scene's hand-back waits for the end of its frame.
std::atomic<bool> s_releaseAfterFrame{false};

// A driver pass that freed less than this let go of nothing: its storage comes in blocks of
// megabytes.
constexpr size_t kDriverPassFreed = size_t(1) << 20;
// A pass of the driver's release may reach none of what it keeps (its walk depends on how its
// threads run: on a loaded machine five passes in a row missed) or only some: passes go on
// while they free, and stop after this many in a row that freed nothing once one did, or this
// many while none has yet (a pass takes about a millisecond), so that a driver that keeps
// nothing costs little.
#if defined(TALP_OWN_ALLOCATOR)
// The sanitizer's allocator does not tell the C library's live bytes: one pass, as it cannot
// be told whether it freed anything.
constexpr int kFruitlessAfterFreeing = 1;
constexpr int kFruitlessDriverPasses = 1;
#else
constexpr int kFruitlessAfterFreeing = 3;
constexpr int kFruitlessDriverPasses = 12;
#endif
constexpr int kDriverPasses = 24;

} // namespace

void MemoryPolicy::sceneReplaced()
{
    s_releaseAfterFrame.store(true, std::memory_order_relaxed);
}

void MemoryPolicy::texturesPurged(size_t bytes)
{
    // The driver may still hold a purged texture's storage through an earlier frame.
    if (bytes >= kPurgeReleasesHeap) handBack(true);
}

void MemoryPolicy::burstDelivered(size_t bytes)
{
    if (bytes >= kBurstReleasesHeap) handBack(false);
}

void MemoryPolicy::connectionEnded(size_t bytes)
{
    if (bytes > 0) handBack(false);
}

void MemoryPolicy::frameEnded()
{
    if (s_releaseAfterFrame.exchange(false, std::memory_order_relaxed)) {
        if (ScriptCollect collect = s_scriptCollect.load()) collect();
        handBack(true);
        // The full collection was a cycle: pacing starts again from what is left.
        restartScriptPace();
    }
    paceScripts();
    program_heap::frameEnded();
}

size_t MemoryPolicy::residentBytes()
{
    size_t mapped = 0, resident = 0;
    return program_heap::processMemory(mapped, resident) ? resident : 0;
}

void MemoryPolicy::setDriverRelease(DriverRelease release)
{
    s_driverRelease.store(release);
}

void MemoryPolicy::setScriptCollect(ScriptCollect collect)
{
    s_scriptCollect.store(collect);
}

void MemoryPolicy::setHeapRelease(HeapRelease release)
{
    s_heapRelease.store(release);
}

void MemoryPolicy::handBack(bool driverStorage)
{
    DriverRelease driver = driverStorage ? s_driverRelease.load() : nullptr;
    // The live heap tells whether a pass let go of anything: what the driver frees is heap.
    bool freedAny = false;
    int fruitless = 0;
    for (int pass = 0; driver && pass < kDriverPasses; ++pass) {
        const size_t before = liveHeapBytes();
        driver();
        const size_t after = liveHeapBytes();
        if (after + kDriverPassFreed <= before) {
            freedAny = true;
            fruitless = 0;
        } else if (++fruitless >= (freedAny ? kFruitlessAfterFreeing : kFruitlessDriverPasses)) {
            break;
        }
    }
    HeapRelease release = s_heapRelease.load();
    (release ? release : &releaseFreeHeap)();
}

size_t MemoryPolicy::releaseFreeHeap()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    // Every arena, and free chunks below live ones, not only the top of the main heap.
    malloc_trim(0);
    return info.fordblks;
#else
    return 0;
#endif
}

size_t MemoryPolicy::liveHeapBytes()
{
#if defined(__GLIBC__)
    // Blocks in the arenas and those mapped on their own.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

} // namespace talp
