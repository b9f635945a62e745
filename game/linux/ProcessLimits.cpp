#include "ProcessLimits.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "talp/foundation/Log.h"

namespace talp {
namespace ProcessLimits {

namespace {

constexpr size_t kMiB = size_t(1) << 20;
// A heap of the C library for threads beyond the main one reserves this much address space
// (64-bit), and twice as much for a moment while it aligns it.
constexpr size_t kArenaReserve = 64 * kMiB;
// The library's own count without a setting: eight per core.
constexpr int kArenasPerCore = 8;
// The software driver (llvmpipe) starts one rasterizer per core, at most 16, and as many
// threads again for its compute pool: each of its count costs two threads.
constexpr int kDriverMaxThreads = 16;
constexpr int kDriverThreadsPerCount = 2;
// Threads of the program's own that may start before the driver's (script watch, link watch,
// the heap's headroom, the relay): the driver gets threads only beyond these.
constexpr int kOwnThreads = 4;
// A thread limit of this size or more is no user's small limit: threads are not counted.
constexpr rlim_t kCountedThreadLimit = 4096;
// What a start with the software driver drawing on the main thread maps beyond the program's
// own start (its code, the compiler it carries, the first frames), measured with some room.
// With less left the start fails in the driver or at the first load that does not fit, and a
// driver thread that does not fit past it ends the start in the driver.
constexpr size_t kStartNeeds = 256 * kMiB;
// The probing threads need next to no stack; their count is all they are for.
constexpr size_t kProbeStack = 64 * 1024;

size_t s_addressSpaceLeft = SIZE_MAX;

size_t mappedBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long pages = 0;
    const bool read = std::fscanf(f, "%lu", &pages) == 1;
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return read && page > 0 ? size_t(pages) * size_t(page) : 0;
}

size_t addressSpaceLeft()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    const size_t used = mappedBytes();
    return limit.rlim_cur > used ? size_t(limit.rlim_cur - used) : 0;
}

// What a thread started with the default attributes takes for its stack.
size_t threadStack()
{
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size ? size : 8 * kMiB;
}

struct Probe
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t released = PTHREAD_COND_INITIALIZER;
    bool done = false;
};

void* waitForRelease(void* arg)
{
    Probe* probe = static_cast<Probe*>(arg);
    pthread_mutex_lock(&probe->mutex);
    while (!probe->done)
        pthread_cond_wait(&probe->released, &probe->mutex);
    pthread_mutex_unlock(&probe->mutex);
    return nullptr;
}

// How many of `wanted` threads can start now under a small thread limit (ulimit -u counts
// every thread of the user, in every process, so only starting them tells); -1 without one.
int threadsFree(int wanted)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= kCountedThreadLimit)
        return -1;
    Probe probe;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kProbeStack);
    std::vector<pthread_t> started;
    started.reserve(size_t(wanted));
    for (int i = 0; i < wanted; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, waitForRelease, &probe) != 0) break;
        started.push_back(thread);
    }
    pthread_attr_destroy(&attr);
    pthread_mutex_lock(&probe.mutex);
    probe.done = true;
    pthread_cond_broadcast(&probe.released);
    pthread_mutex_unlock(&probe.mutex);
    for (pthread_t thread : started)
        pthread_join(thread, nullptr);
    return int(started.size());
}

bool userChoseArenas()
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "glibc.malloc.arena_max"));
}

} // namespace

bool fitToLimits()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const int cores = online > 0 ? int(online) : 1;
    const int driverDefault = std::min(cores, kDriverMaxThreads);
    const size_t left = addressSpaceLeft();
    s_addressSpaceLeft = left;
    if (left != SIZE_MAX && left < kStartNeeds) {
        logError("corvane_halder: the address-space limit leaves %zu MiB; a start needs %zu MiB", left / kMiB,
                 kStartNeeds / kMiB);
        return false;
    }
    const int startable = threadsFree(driverDefault * kDriverThreadsPerCount + kOwnThreads);
    if (left == SIZE_MAX && startable < 0) return true;

    // Under an address-space limit the heaps may take an eighth of what is left, and the
    // driver's thread stacks a quarter of what its own start leaves: the program's threads and
    // the frames' memory need the rest.
    int arenas = 0;
    int driverThreads = driverDefault;
    if (left != SIZE_MAX) {
        const size_t fitting = left / 8 / kArenaReserve;
        if (fitting < size_t(kArenasPerCore) * size_t(cores) && !userChoseArenas()) {
            arenas = int(std::max<size_t>(fitting, 1));
            if (mallopt(M_ARENA_MAX, arenas) != 1) arenas = 0;
        }
        const size_t perCount = threadStack() * kDriverThreadsPerCount;
        const size_t pastDriver = left - kStartNeeds;
        driverThreads = int(std::min<size_t>(size_t(driverThreads), pastDriver / 4 / perCount));
    }
    // A driver thread that cannot start leaves the driver waiting for it for good: it gets
    // only threads that start now, beyond the program's own.
    if (startable >= 0)
        driverThreads = std::min(driverThreads, std::max(0, startable - kOwnThreads) / kDriverThreadsPerCount);

    std::string told;
    if (driverThreads < driverDefault && !std::getenv("LP_NUM_THREADS")) {
        // Zero: the driver draws on the thread that draws, with no threads of its own.
        setenv("LP_NUM_THREADS", std::to_string(driverThreads).c_str(), 1);
        told = "the software GL driver draws with " + std::to_string(driverThreads) +
               (driverThreads == 1 ? " thread" : " threads");
    }
    if (arenas > 0)
        told += (told.empty() ? "the C library's heap uses " : ", the C library's heap ") + std::string("at most ") +
                std::to_string(arenas) + (arenas == 1 ? " arena" : " arenas");
    if (told.empty()) return true;
    std::string why;
    if (left != SIZE_MAX) why = "the address-space limit leaves " + std::to_string(left / kMiB) + " MiB";
    if (startable >= 0)
        why += (why.empty() ? "" : ", ") + std::string("the thread limit leaves ") + std::to_string(startable) +
               (startable == 1 ? " thread" : " threads");
    log("engine start-up: %s: %s", told.c_str(), why.c_str());
    return true;
}

std::string addressSpaceNote()
{
    if (s_addressSpaceLeft == SIZE_MAX) return std::string();
    return " (the address-space limit leaves " + std::to_string(s_addressSpaceLeft / kMiB) + " MiB)";
}

} // namespace ProcessLimits
} // namespace talp
