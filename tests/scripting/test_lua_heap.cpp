// The Lua state's memory and the C heap. Built also into the allocator program
// (tests/allocators), which runs it where the C library's allocator serves the heap.
#include "LuaTestSupport.h"

#include "talp/foundation/MemoryPolicy.h"

namespace {

using luatest::LuaStackTest;

// The state's memory is the C heap's, so that the program's hand-back reaches the pages of
// what scripts dropped: LuaJIT's own allocator keeps them in segments of its own.
TEST_F(LuaStackTest, TheStatesMemoryComesFromTheCHeap)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator does not tell its live bytes (test_allocators runs this)";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator does not tell its live bytes (test_allocators runs this)";
#endif
#endif
    const size_t before = talp::MemoryPolicy::liveHeapBytes();
    if (before == 0) GTEST_SKIP() << "the C library does not tell its live bytes";
    constexpr size_t MiB = size_t(1) << 20;
    ASSERT_EQ(run("held = {} for i = 1, 200000 do held[i] = { i } end"), "");
    const size_t grown = talp::MemoryPolicy::liveHeapBytes();
    EXPECT_GT(grown, before + 8 * MiB) << "200,000 tables held outside the C heap";
    ASSERT_EQ(run("held = nil"), "");
    stack->collectFully();
    EXPECT_LT(talp::MemoryPolicy::liveHeapBytes(), before + MiB) << "grown to " << grown << " B from " << before;
}

} // namespace
