// The program's heap as the memory policy shapes it (ProgramHeap.cpp, which also defines the
// heap's part of MemoryPolicy.h: setUpProgramHeap, keepFrameMemory, useHugePageHeap,
// expectLoad): what the policy's other files call of it. Main thread only.
#pragma once

#include <cstddef>

// The sanitizers' allocators are their own: the C library's heap is not the program's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALP_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TALP_OWN_ALLOCATOR 1
#endif
#endif

namespace talp::program_heap {

// The heap's growth since the last frame put on huge pages, or made resident (keepFrameMemory).
void frameEnded();

// The process's mapped and resident bytes, from /proc/self/statm; false where the system does
// not tell.
bool processMemory(size_t& mapped, size_t& resident);

} // namespace talp::program_heap
