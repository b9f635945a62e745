#include "talp/foundation/ProgramHeap.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/MemoryPolicy.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__GLIBC__) && defined(__linux__) && !defined(TALP_OWN_ALLOCATOR)
#define TALP_HUGE_PAGE_HEAP 1
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
// Older headers lack it; a kernel before 6.1 refuses it and the range's first huge page stays
// on small pages.
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif
// A kernel before 5.14 refuses it: the headroom is then faulted in as the heap reaches it.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace talp {

namespace {

std::atomic<bool> s_loadGrowthEnabled{true};
// Set by keepFrameMemory: below the C library's own trim threshold a load's growth would be
// handed back at its first big free.
std::atomic<bool> s_heapKeepsFreedMemory{false};

#if defined(TALP_HUGE_PAGE_HEAP)

// The C library's own setting, put back after a reservation.
constexpr int kDefaultMmapMax = 65536;
// The main heap's top pad: what the C library adds to each growth of its break, put back after
// a reservation. Its own 128 KiB until keepFrameMemory, then the headroom below.
int s_topPad = 128 * 1024;

// The step, 0 until useHugePageHeap; the end of the main heap as far as it was last advised.
// Touched on the main thread only.
size_t s_step = 0;
uintptr_t s_advisedEnd = 0;

uintptr_t pageSize()
{
    static const uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
    return size;
}

uintptr_t currentBreak()
{
    return reinterpret_cast<uintptr_t>(sbrk(0));
}

// Where the main heap starts, from the process's own map; 0 when it has none.
uintptr_t heapStart()
{
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return 0;
    uintptr_t start = 0;
    char line[512];
    while (!start && std::fgets(line, sizeof line, maps)) {
        if (!std::strstr(line, "[heap]")) continue;
        start = uintptr_t(std::strtoull(line, nullptr, 16));
    }
    std::fclose(maps);
    return start;
}

bool advise(uintptr_t from, uintptr_t to)
{
    from &= ~(pageSize() - 1);
    return to <= from || madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
}

// Keeps at least half a step free at the heap's top: when less is left, grows the heap by a
// step at once, through one block just larger than the free top (from the heap whatever its
// size, a step's pad after it), freed at once; the pad is only for this growth, or every
// thread's arena would take a step of address space too. Only the block's head is written.
void reserveStep()
{
    const size_t top = mallinfo2().keepcost;
    if (top >= s_step / 2) return;
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TOP_PAD, int(s_step));
    void* volatile probe = std::malloc(top + 64);
    std::free(probe);
    mallopt(M_TOP_PAD, s_topPad);
    mallopt(M_MMAP_MAX, kDefaultMmapMax);
}

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

// Grows the main heap's free top by about `pad` bytes: through one block just larger than the
// free top, with that pad after it, freed at once.
void padTop(size_t pad)
{
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TOP_PAD, int(pad));
    void* volatile probe = std::malloc(mallinfo2().keepcost + 64);
    std::free(probe);
    mallopt(M_TOP_PAD, s_topPad);
    mallopt(M_MMAP_MAX, kDefaultMmapMax);
}

// Grows the main heap's free top to end on the huge page's boundary `boundary` in one step,
// writing into the growth only the top's header in its last page: one block that takes the
// whole top and nearly all the growth, no pad, freed at once. The C library asks the system
// for the block, less the top it had and plus its smallest chunk, rounded up to a page; the
// block is sized so that this comes to the boundary exactly. False when the break ended
// elsewhere (a C library that grows otherwise, another user of the break, a block found in the
// heap's free lists): the caller then takes the growth from where the break stands. `header`:
// where the top's header went.
bool growTopTo(uintptr_t boundary, uintptr_t& header)
{
    // The C library's chunk header, alignment and smallest chunk on this platform.
    constexpr size_t kChunkHeader = 2 * sizeof(size_t), kAlignment = 2 * sizeof(size_t);
    constexpr size_t kSmallestChunk = 4 * sizeof(size_t);
    header = 0;
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TOP_PAD, 0);
    const uintptr_t end = currentBreak();
    const size_t top = mallinfo2().keepcost;
    bool landed = false;
    if (boundary > end + pageSize() && (end & (pageSize() - 1)) == 0) {
        // A page's worth under the boundary less an alignment, which the rounding then makes up.
        const size_t chunk = (top + (boundary - end) - kSmallestChunk - pageSize() + kAlignment) & ~(kAlignment - 1);
        void* volatile probe = std::malloc(chunk - kChunkHeader);
        if (probe) header = reinterpret_cast<uintptr_t>(probe) - kChunkHeader + chunk;
        std::free(probe);
        landed = currentBreak() == boundary;
    }
    mallopt(M_TOP_PAD, s_topPad);
    mallopt(M_MMAP_MAX, kDefaultMmapMax);
    return landed;
}

// Grows the main heap, as reserveStep does, until its free top holds `bytes`, and on to a huge
// page's boundary: the system never widens a heap's mapping that was advised, so each growth
// after one is a mapping of its own, and a huge page that straddles two mappings stays on small
// pages (some 500 faults of a big load's writes). The free top's range after, empty where the
// heap's top is not at the break (a heap grown by mappings), and the places in the growth that
// were written before any advice within what the load asked for (0: none), whose huge pages
// the load's range must collapse. The growth in one step writes only in its last huge page,
// past the load's bytes: that page stays on small pages, which this load does not reach, and
// is collapsed only once a later growth carries a load through it (the two steps before wrote
// at the old break and at the end, and collapsing the end's huge page cleared 2 MiB that a
// load never used).
void growTopFor(size_t bytes, uintptr_t& from, uintptr_t& to, uintptr_t (&grownAt)[4])
{
    from = to = grownAt[0] = grownAt[1] = grownAt[2] = grownAt[3] = 0;
    const struct mallinfo2 heap = mallinfo2();
    size_t top = heap.keepcost;
    // Freed blocks enough for the load below the top (a load made again after the last was
    // dropped): its blocks are taken from them first, and a growth would only be handed back
    // at the next trim.
    const bool freedBelow = heap.fordblks >= top + bytes;
    if (top < bytes && !freedBelow) {
        const uintptr_t start = currentBreak();
        // A break on a huge page's boundary is where the last growth ended: the load now goes on
        // through that growth's last huge page, which its header left on small pages.
        if ((start & (kHugePage - 1)) == 0) grownAt[3] = start - 1;
        uintptr_t boundary = (start + (bytes - top) + kHugePage - 1) & ~(kHugePage - 1);
        // The block must reach past the top it had.
        if (boundary - start < 2 * pageSize()) boundary += kHugePage;
        if (!growTopTo(boundary, grownAt[0])) {
            // Grown elsewhere or not at all: each step from where the break stands writes a
            // header at it, before any advice.
            top = mallinfo2().keepcost;
            if (top < bytes) {
                grownAt[1] = currentBreak();
                padTop(bytes - top);
            }
            // The block asks for its size and the pad, rounded up to a page: a page less lands
            // the break on the boundary.
            const uintptr_t end = currentBreak(), onBoundary = (end + kHugePage - 1) & ~(kHugePage - 1);
            if (onBoundary > end) {
                grownAt[2] = end;
                padTop(onBoundary - end - pageSize());
            }
        } else {
            // Its page is the growth's last, beyond the load's bytes.
            grownAt[0] = 0;
        }
        top = mallinfo2().keepcost;
    }
    const uintptr_t end = currentBreak();
    if (top > end) return;
    from = (end - top + pageSize() - 1) & ~(pageSize() - 1);
    to = std::min(end, end - top + bytes);
}

// Puts a load's range of the C library's heap on huge pages, widened to whole ones inside the
// heap. Some of its huge pages already hold small pages, each of which would leave up to 511
// faults of the load's first writes: the one it starts in holds blocks, the last one of the
// growth before holds its header, and a growth that could not be taken in one step wrote
// headers before the advice (grownAt). Those are collapsed into huge pages at once (a kernel
// before 6.1 refuses, harmlessly: the load goes on). Each costs a huge page cleared and the
// other processors' address caches flushed.
void adviseLoadRange(uintptr_t from, uintptr_t to, const uintptr_t (&grownAt)[4])
{
    static const uintptr_t start = heapStart();
    uintptr_t low = from & ~(kHugePage - 1), high = (to + kHugePage - 1) & ~(kHugePage - 1);
    if (!start || low < start) low = from;
    if (high > currentBreak()) high = to;
    if (!advise(low, high)) return;
    uintptr_t collapsed[5] = {};
    int count = 0;
    auto collapse = [&](uintptr_t at) {
        const uintptr_t page = at & ~(kHugePage - 1);
        if (page < low || page + kHugePage > high || std::find(collapsed, collapsed + count, page) != collapsed + count)
            return;
        collapsed[count++] = page;
        madvise(reinterpret_cast<void*>(page), kHugePage, MADV_COLLAPSE);
    };
    if (low < from) collapse(from);
    for (uintptr_t at : grownAt)
        if (at) collapse(at);
}

// A steady frame's buffers in flight still reach a new high now and then (the driver's scene
// blocks, a few more of them in flight), each page of it a fault at its first write. So each
// growth of the kept heap's break takes a headroom as its top pad, and the frame's end makes it
// resident at once (without writing into it: other threads allocate from the same heap): the
// highs that follow land on pages already there. Resident beyond use: the headroom.

// On while the system populates ranges (Linux 5.14 on); the break at the last look, and the end
// of the range made resident. Touched on the main thread only.
bool s_headroom = false;
uintptr_t s_headroomBreak = 0;
uintptr_t s_residentTo = 0;

void startHeadroom()
{
    s_headroom = true;
    s_topPad = int(MemoryPolicy::kFrameHeadroomLeast);
    mallopt(M_TOP_PAD, s_topPad);
}

// Makes the break's growth since the last call resident: the heap's free top and, up to a pad
// below it, the blocks still held there (a scene block the driver keeps in flight is written
// only in part, and the next frames write on). A top far larger than a pad was grown for a load
// (or freed by one): the frames ahead do not reach its end, and it stays address space. On the
// program's heap the break runs a step ahead: there a pad on either side of the top's start,
// where the heap goes on growing (the huge page there may hold small pages). No system call
// while the break stays.
void makeHeadroomResident()
{
    if (!s_headroom) return;
    const uintptr_t end = currentBreak();
    if (end == s_headroomBreak) return;
    s_headroomBreak = end;
    // A hand-back trimmed the top: what grows back is fresh.
    if (end < s_residentTo) s_residentTo = end;
    const struct mallinfo2 heap = mallinfo2();
    const uintptr_t pad = uintptr_t(s_topPad), topStart = end - std::min<uintptr_t>(heap.keepcost, end);
    if (s_step || heap.keepcost <= 4 * pad) {
        // A range reaching below the heap would be refused whole.
        static uintptr_t start = 0;
        if (!start) start = heapStart();
        const uintptr_t to = s_step ? std::min(end, topStart + pad) : end;
        const uintptr_t below = std::min<uintptr_t>(to - topStart + pad, to);
        const uintptr_t from = std::max({s_residentTo, start, to - below}) & ~(pageSize() - 1);
        if (to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0 &&
            errno == EINVAL) {
            // A system before 5.14: the heap faults its pages in as it reaches them.
            s_headroom = false;
            return;
        }
        s_residentTo = std::max(s_residentTo, to);
    }
    s_topPad = int(std::clamp(heap.arena / MemoryPolicy::kFrameHeadroomShare, MemoryPolicy::kFrameHeadroomLeast,
                              MemoryPolicy::kFrameHeadroomMost));
    mallopt(M_TOP_PAD, s_topPad);
}

#endif

// Asks for huge pages over what the heap grew since the last call, and takes the next step
// when less than half a step is left free (after a hand-back that trimmed the heap, say);
// growth past that within one frame is on small pages until the next call. No system call
// when the heap's end did not move.
void adviseHeapGrowth()
{
#if defined(TALP_HUGE_PAGE_HEAP)
    if (!s_step) return;
    uintptr_t end = currentBreak();
    if (end == s_advisedEnd) return;
    if (end > s_advisedEnd && !advise(s_advisedEnd, end)) return;
    // Trimmed: what grows back above the new end is a new mapping.
    s_advisedEnd = end;
    reserveStep();
    end = currentBreak();
    if (end > s_advisedEnd && advise(s_advisedEnd, end)) s_advisedEnd = end;
#endif
}

} // namespace

namespace program_heap {

// Kept open: the pacing reads it every frame, one call of a few microseconds.
bool processMemory(size_t& mapped, size_t& resident)
{
#if defined(__linux__)
    static const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    static const long page = sysconf(_SC_PAGESIZE);
    char text[128];
    const ssize_t got = statm < 0 ? -1 : pread(statm, text, sizeof text - 1, 0);
    if (got <= 0 || page <= 0) return false;
    text[got] = 0;
    unsigned long long size = 0, pages = 0;
    if (std::sscanf(text, "%llu %llu", &size, &pages) != 2) return false;
    mapped = size_t(size) * size_t(page);
    resident = size_t(pages) * size_t(page);
    return true;
#else
    (void)mapped;
    (void)resident;
    return false;
#endif
}

void frameEnded()
{
    adviseHeapGrowth();
#if defined(TALP_HUGE_PAGE_HEAP)
    makeHeadroomResident();
#endif
}

} // namespace program_heap

void MemoryPolicy::expectLoad(size_t bytes)
{
#if defined(TALP_HUGE_PAGE_HEAP)
    if (bytes == 0 || !s_loadGrowthEnabled.load(std::memory_order_relaxed) ||
        !s_heapKeepsFreedMemory.load(std::memory_order_relaxed))
        return;
    uintptr_t from = 0, to = 0, grownAt[4] = {};
    // A huge page more, so that the range can end on one.
    growTopFor(std::min(bytes, kLoadGrowsHeapAtMost) + kHugePage, from, to, grownAt);
    // On the program's heap that is the heap's own advice; on the C library's the top only.
    if (s_step)
        adviseHeapGrowth();
    else
        adviseLoadRange(from, to, grownAt);
#else
    (void)bytes;
#endif
}

void MemoryPolicy::setLoadGrowthEnabled(bool enabled)
{
    s_loadGrowthEnabled.store(enabled, std::memory_order_relaxed);
}

#if defined(TALP_HUGE_PAGE_HEAP)
// Address space the process may still map under its limit (RLIMIT_AS); SIZE_MAX without one.
static size_t addressSpaceLeft()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    size_t used = 0, resident = 0;
    program_heap::processMemory(used, resident);
    return limit.rlim_cur > used ? size_t(limit.rlim_cur - used) : 0;
}
#endif

void MemoryPolicy::setUpProgramHeap()
{
    keepFrameMemory();
    // A user who named the C library's own setting has chosen for the heap.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;
#if defined(TALP_HUGE_PAGE_HEAP)
    // A step is address space taken at once: under a limit it may take an eighth at most of
    // what is left, so the program's threads, driver and files still fit.
    const size_t left = addressSpaceLeft();
    if (left / 8 < kHugePageHeapStep) {
        log("engine start-up: the heap grows without huge-page steps: the address-space limit leaves %zu MiB",
            left >> 20);
        return;
    }
#endif
    useHugePageHeap(kHugePageHeapStep);
}

bool MemoryPolicy::keepFrameMemory()
{
#if defined(__GLIBC__)
    // Freed memory at the heap's top stays mapped up to this much; a frame's buffers are a
    // few megabytes, so the settled heap keeps them.
    constexpr int kTrimThreshold = 256 << 20;
    // Blocks up to this size come from the heap rather than from a mapping of their own that
    // is unmapped at free (the largest threshold the library accepts).
    constexpr int kMmapThreshold = int(4 * 1024 * 1024 * sizeof(long));
    const bool trim = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    const bool mmap = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
#else
    const bool trim = false, mmap = false;
#endif
    if (!trim || !mmap) log("engine start-up: the heap kept its default release of freed memory");
    if (trim) s_heapKeepsFreedMemory.store(true, std::memory_order_relaxed);
#if defined(TALP_HUGE_PAGE_HEAP)
    if (trim) startHeadroom();
#endif
    return trim && mmap;
}

bool MemoryPolicy::useHugePageHeap(size_t step)
{
#if defined(TALP_HUGE_PAGE_HEAP)
    if (s_step || step < (size_t(2) << 20) || step > (size_t(1) << 30)) return false;
    const uintptr_t start = heapStart();
    if (!start) return false;
    s_step = step;
    reserveStep();
    const uintptr_t end = currentBreak();
    if (end <= start || !advise(start, end)) {
        s_step = 0;
        return false;
    }
    s_advisedEnd = end;
    return true;
#else
    (void)step;
    return false;
#endif
}

} // namespace talp
