#include "talp/foundation/HeapRelease.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALP_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TALP_OWN_ALLOCATOR 1
#endif
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__GLIBC__) && defined(__linux__) && !defined(TALP_OWN_ALLOCATOR)
#define TALP_HUGE_PAGE_HEAP 1
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace talp {

size_t releaseFreeHeap()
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

#if defined(TALP_HUGE_PAGE_HEAP)
namespace {

// The C library's own settings, put back after a reservation.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr int kDefaultMmapMax = 65536;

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
    mallopt(M_TOP_PAD, kDefaultTopPad);
    mallopt(M_MMAP_MAX, kDefaultMmapMax);
}

} // namespace
#endif

bool useHugePageHeap(size_t step)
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

} // namespace talp
