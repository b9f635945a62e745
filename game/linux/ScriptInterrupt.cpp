#include "ScriptInterrupt.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "game/Classes/startup/LuaCallStack.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"

namespace ScriptInterrupt {

namespace {

using Clock = std::chrono::steady_clock;

// Time the scripts get to unwind after the hook is set, before the process is ended.
constexpr auto kGrace = std::chrono::seconds(3);

volatile std::sig_atomic_t g_signal = 0;
std::atomic<bool> g_requested{false};
std::atomic<bool> g_timedOut{false};
std::atomic<bool> g_running{false};
// The run's bound: the script thread's processor time, so that a machine slow to give the
// program its turn does not count against it while scripts that spin do; and, for scripts
// blocked in a call that takes no processor time, a far wall-clock deadline.
std::atomic<long long> g_cpuLimitNs{-1};
std::atomic<long long> g_deadlineMs{-1};
// When the limit was set.
std::atomic<long long> g_cpuStartNs{0};
std::atomic<long long> g_startMs{0};
std::thread g_watchdog;

pthread_t g_scriptThread;
clockid_t g_scriptClock;
bool g_scriptClockKnown = false;
// Asks the script thread to write where its scripts are (a compiled loop never calls the hook).
const int kWhereSignal = SIGRTMIN + 3;
// Claimed by the one writer (the hook or the signal); done once its lines are out, which the
// watchdog waits for before it ends the process.
std::atomic<bool> g_whereClaimed{false};
std::atomic<bool> g_whereDone{false};
char g_whereBuffer[8192];
// Tests only: a pause between the stack's head and its lines, as a loaded machine makes
// (CORVANE_HALDER_TEST_STACK_WRITE_DELAY_MS, read at install).
long g_whereWriteDelayMs = 0;

// Writes the script thread's Lua stack to stderr; only async-signal-safe steps.
void writeWhere(lua_State* L)
{
    static const char kHead[] = "corvane_halder: the scripts were stopped at:\n";
    size_t n = formatLuaCallStack(L, g_whereBuffer, sizeof(g_whereBuffer));
    if (n == 0 || g_whereBuffer[n - 1] != '\n') {
        if (n + 1 < sizeof(g_whereBuffer)) g_whereBuffer[n++] = '\n';
    }
    ssize_t ignored = write(2, kHead, sizeof(kHead) - 1);
    if (g_whereWriteDelayMs > 0) {
        struct timespec pause = {g_whereWriteDelayMs / 1000, (g_whereWriteDelayMs % 1000) * 1000000};
        const int savedErrno = errno;
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        errno = savedErrno;
    }
    ignored = write(2, g_whereBuffer, n);
    (void)ignored;
    g_whereDone.store(true);
}

void stopHook(lua_State* L, lua_Debug*)
{
    lua_sethook(L, nullptr, 0, 0);
    if (!g_whereClaimed.exchange(true)) writeWhere(L);
    luaL_error(L, "interrupted");
}

void onWhereSignal(int)
{
    lua_State* L = crashReportLuaState().load();
    if (!g_whereClaimed.exchange(true)) {
        if (L)
            writeWhere(L);
        else
            g_whereDone.store(true);
    }
}

// Only async-signal-safe steps: the hook is a few stores, as in the stand-alone interpreter.
void armHook()
{
    g_requested.store(true);
    if (lua_State* L = crashReportLuaState().load())
        lua_sethook(L, stopHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

void onSignal(int signo)
{
    std::signal(signo, SIG_DFL);
    g_signal = signo;
    armHook();
}

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// The script thread's processor time so far, -1 when it cannot be read.
long long scriptCpuNs()
{
    struct timespec t;
    if (!g_scriptClockKnown || clock_gettime(g_scriptClock, &t) != 0) return -1;
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Says so when the run is out of its time, by either bound.
bool outOfTime()
{
    const long long cpuLimit = g_cpuLimitNs.load();
    const long long cpu = scriptCpuNs();
    if (cpuLimit >= 0 && cpu >= cpuLimit) {
        std::fprintf(stderr,
                     "corvane_halder: the run did not end in time (%.1f s of the scripts' processor time); "
                     "stopping the scripts\n",
                     double(cpu - g_cpuStartNs.load()) / 1e9);
        return true;
    }
    const long long deadline = g_deadlineMs.load();
    if (deadline < 0 || nowMs() < deadline) return false;
    std::fprintf(stderr,
                 "corvane_halder: the run did not end in time (%.1f s on the clock, %.1f s of the scripts' "
                 "processor time); stopping the scripts\n",
                 double(nowMs() - g_startMs.load()) / 1e3, cpu < 0 ? 0.0 : double(cpu - g_cpuStartNs.load()) / 1e9);
    return true;
}

void watch()
{
    Clock::time_point stopSince{};
    bool stopping = false;
    while (g_running.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!g_timedOut.load() && outOfTime()) {
            g_timedOut.store(true);
            armHook();
        }
        if (!g_requested.load()) continue;
        if (!stopping) {
            stopping = true;
            stopSince = Clock::now();
        } else if (Clock::now() - stopSince > kGrace) {
            // Said while the loop still runs: where it is, from the script thread itself.
            // Waited for until written (a claimed stack may still be being formatted), two
            // seconds at most: a loaded machine can be slow to run the handler.
            const bool asked = !g_whereClaimed.load() && pthread_kill(g_scriptThread, kWhereSignal) == 0;
            for (int i = 0; i < 200 && (asked || g_whereClaimed.load()) && !g_whereDone.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // After where they were, why the process ends.
            std::fprintf(stderr, "corvane_halder: the scripts did not return; ending the process\n");
            std::fflush(stdout);
            _exit(g_signal ? 128 + int(g_signal) : kScriptsFailedStatus);
        }
    }
}

} // namespace

const char* signalName(int signo)
{
    switch (signo) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

void install()
{
    g_scriptThread = pthread_self();
    g_scriptClockKnown = pthread_getcpuclockid(g_scriptThread, &g_scriptClock) == 0;
    g_whereClaimed.store(false);
    g_whereDone.store(false);
    const char* delay = std::getenv("CORVANE_HALDER_TEST_STACK_WRITE_DELAY_MS");
    const long delayMs = delay ? std::strtol(delay, nullptr, 10) : 0;
    g_whereWriteDelayMs = delayMs > 0 && delayMs <= 10000 ? delayMs : 0;
    struct sigaction where = {};
    where.sa_handler = onWhereSignal;
    sigemptyset(&where.sa_mask);
    sigaction(kWhereSignal, &where, nullptr);
    // A closed terminal (SIGHUP) ends the run the same way, saving what the scripts left.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    g_running.store(true);
    std::string why;
    g_watchdog = talp::tryStartThread(&why, watch);
    if (!g_watchdog.joinable())
        talp::log("corvane_halder: scripts that run too long are not stopped (no thread for the watch: %s)",
                  why.c_str());
    // exit() from anywhere (a script's os.exit) destroys the thread object after this has
    // joined it; a joinable one would end the process with std::terminate.
    static bool atExitRegistered = false;
    if (!atExitRegistered) atExitRegistered = std::atexit(shutdown) == 0;
}

void shutdown()
{
    g_running.store(false);
    if (g_watchdog.joinable()) g_watchdog.join();
}

void setTimeLimit(double seconds, double clockSeconds)
{
    const long long cpu = scriptCpuNs();
    g_cpuStartNs.store(cpu < 0 ? 0 : cpu);
    g_startMs.store(nowMs());
    // Where the thread's processor time cannot be read, the clock alone, with the first bound.
    if (cpu >= 0) g_cpuLimitNs.store(cpu + (long long)(seconds * 1e9));
    g_deadlineMs.store(nowMs() + (long long)((cpu >= 0 ? clockSeconds : seconds) * 1000.0));
}

void request()
{
    armHook();
}

bool requested()
{
    return g_requested.load();
}

int signalNumber()
{
    return int(g_signal);
}

bool timedOut()
{
    return g_timedOut.load();
}

void clearHook()
{
    if (lua_State* L = crashReportLuaState().load()) lua_sethook(L, nullptr, 0, 0);
}

} // namespace ScriptInterrupt
