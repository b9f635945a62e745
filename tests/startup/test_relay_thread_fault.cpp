// A stack overflow on a thread the relay started still leaves a whole crash report: every way
// the relay starts a thread gives it the alternate signal stack the crash handler runs on.
#include "game/Classes/startup/CrashReporter.h"
#include "relay/RelayState.h"
#include "relay/RelayThread.h"
#include "relay/velorix.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string kRelayFaultRoot =
    std::string(TALP_TEST_BINARY_DIR) + "/relay_thread_fault-" + std::to_string(getpid()) + "/";

// Deep enough never to end by itself: only the end of the thread's stack stops it.
volatile int g_relayOverflowLimit = 1 << 30;

int overflowRelayStack(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_relayOverflowLimit) return frame[0];
    return overflowRelayStack(depth + 1) + frame[0];
}

std::string relayIdFile()
{
    return kRelayFaultRoot + "thread_id";
}

// The thread's body: says its id where the test reads it, then overflows its stack.
void overflowOnThisThread()
{
    std::ofstream(relayIdFile()) << static_cast<long>(syscall(SYS_gettid)) << "\n";
    overflowRelayStack(0);
}

void* overflowEntry(void*)
{
    overflowOnThisThread();
    return nullptr;
}

std::string wholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RelayStart
{
    const char* name;
    // Starts one thread running overflowOnThisThread the way the relay starts its threads, and
    // waits for it.
    void (*start)();
};

void PrintTo(const RelayStart& c, std::ostream* os)
{
    *os << c.name;
}

const RelayStart kRelayStarts[] = {
    // The exported routine the relay's callers start threads with.
    {"exported_thread_routine",
     [] {
         uint64_t handle = 0;
         if (!RLY_CHANNEL_NtCreateThread(overflowEntry, nullptr, &handle)) return;
         pthread_join(static_cast<pthread_t>(handle), nullptr);
     }},
    // The set the relay's workers and connections run in.
    {"thread_set",
     [] {
         talp::relay::ThreadSet threads;
         if (!threads.spawn(overflowOnThisThread)) return;
         threads.joinAll();
     }},
    // The pumps and the room probes.
    {"start_thread", [] { talp::relay::startThread(overflowOnThisThread).join(); }},
};

class RelayThreadFault : public ::testing::TestWithParam<RelayStart>
{
};

TEST_P(RelayThreadFault, AStackOverflowLeavesAWholeReport)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtimes take over a stack overflow";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers' runtimes take over a stack overflow";
#endif
#endif
    std::system(("rm -rf '" + kRelayFaultRoot + "' && mkdir -p '" + kRelayFaultRoot + "'").c_str());
    const RelayStart& c = GetParam();
    EXPECT_EXIT(
        {
            CrashReporter::install(kRelayFaultRoot);
            c.start();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string id = wholeFile(relayIdFile());
    while (!id.empty() && id.back() == '\n')
        id.pop_back();
    ASSERT_FALSE(id.empty());
    const std::string report = wholeFile(kRelayFaultRoot + "crash_report.txt");
    const std::string head = "Exception: SIGSEGV\nReason: fatal signal 11\nThread: " + id + "\nNative Stack:\n";
    ASSERT_EQ(report.rfind(head, 0), 0u) << report;
    // Native frames, then the rest of the report after them.
    const size_t lua = report.find("Lua Stack:\nnot read: the fault is on another thread\n");
    EXPECT_LT(report.find("[0x", head.size()), lua) << report;
    ASSERT_NE(lua, std::string::npos) << report;
    EXPECT_NE(report.find("\nTimestamp: ", lua), std::string::npos) << report;
    std::system(("rm -rf '" + kRelayFaultRoot + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Starts, RelayThreadFault, ::testing::ValuesIn(kRelayStarts),
                         [](const ::testing::TestParamInfo<RelayStart>& info) { return std::string(info.param.name); });

} // namespace
