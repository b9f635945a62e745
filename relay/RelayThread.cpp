#include "relay/RelayThread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <new>

namespace talp {
namespace relay {

namespace {

// Room for the crash handler's own frames (the unwinder walks the faulting stack from here).
constexpr size_t kSignalStackSize = 64 * 1024;

// The stack this thread installed, with a guard page below it; given back when the thread ends.
struct ThreadSignalStack
{
    char* mapping = nullptr;
    size_t mappingSize = 0;
    ~ThreadSignalStack()
    {
        if (!mapping) return;
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(mapping, mappingSize);
    }
};

thread_local ThreadSignalStack t_signalStack;

struct PosixStart
{
    void* (*entry)(void*);
    void* argument;
};

void* startPosix(void* start)
{
    const PosixStart s = *static_cast<PosixStart*>(start);
    delete static_cast<PosixStart*>(start);
    ensureSignalStack();
    return s.entry(s.argument);
}

} // namespace

void ensureSignalStack()
{
    if (t_signalStack.mapping) return;
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const size_t page = pageSize > 0 ? size_t(pageSize) : 4096;
    size_t size = kSignalStackSize;
#ifdef _SC_MINSIGSTKSZ
    const long minimum = sysconf(_SC_MINSIGSTKSZ);
    if (minimum > 0 && size < 4 * size_t(minimum)) size = 4 * size_t(minimum);
#endif
    size = (size + page - 1) / page * page;
    void* mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    char* base = static_cast<char*>(mapping);
    // A handler that overflows this stack meets the guard, not another thread's memory.
    mprotect(base, page, PROT_NONE);
    stack_t ss = {};
    ss.ss_sp = base + page;
    ss.ss_size = size;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mapping, size + page);
        return;
    }
    t_signalStack.mapping = base;
    t_signalStack.mappingSize = size + page;
}

int startPosixThread(pthread_t* thread, void* (*entry)(void*), void* argument)
{
    auto* start = new (std::nothrow) PosixStart{entry, argument};
    if (!start) return EAGAIN;
    const int failed = pthread_create(thread, nullptr, startPosix, start);
    if (failed != 0) delete start;
    return failed;
}

} // namespace relay
} // namespace talp
