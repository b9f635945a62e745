// How the engine and the relay library start their threads: each gets an alternate signal
// stack first, so that a fault that overflows the thread's own stack still leaves the crash
// handler room to write its report.
//
// Header-only, and including nothing of the engine: the relay library compiles it into
// itself and links no engine library (a shared library gets its own copy, hidden in it).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace talp {

namespace threadstart {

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

inline thread_local ThreadSignalStack t_signalStack;

} // namespace threadstart

// Gives the calling thread an alternate signal stack unless it has one already; it is freed
// when the thread ends. A second call costs one thread-local read.
inline void ensureSignalStack()
{
    threadstart::ThreadSignalStack& own = threadstart::t_signalStack;
    if (own.mapping) return;
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const size_t page = pageSize > 0 ? size_t(pageSize) : 4096;
    size_t size = threadstart::kSignalStackSize;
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
    own.mapping = base;
    own.mappingSize = size + page;
}

// A std::thread whose body calls ensureSignalStack before anything else.
template <class F, class... Args> std::thread startThread(F&& f, Args&&... args)
{
    return std::thread(
        [](auto body, auto... bodyArgs) {
            ensureSignalStack();
            std::invoke(std::move(body), std::move(bodyArgs)...);
        },
        std::forward<F>(f), std::forward<Args>(args)...);
}

// startThread for a caller that can go on without the thread: a start the system refuses (its
// limit of threads or of address space) gives a thread that is not joinable, with the system's
// reason in `why`, instead of an exception that would end the program.
template <class F, class... Args> std::thread tryStartThread(std::string* why, F&& f, Args&&... args)
{
    try {
        return startThread(std::forward<F>(f), std::forward<Args>(args)...);
    } catch (const std::system_error& e) {
        if (why) *why = e.what();
        return std::thread();
    }
}

} // namespace talp
