#include "game/Classes/startup/CrashReporter.h"

#include "game/Classes/startup/LuaCallStack.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

char g_reportPath[4096];
char g_stackBuffer[16384];
pid_t g_scriptThread = 0;
constexpr int kMaxNativeFrames = 64;
char g_altStack[64 * 1024];
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The thread that writes the report; 0 while none does. A second thread that faults meanwhile
// waits for the first to end the process instead of cutting its report short.
std::atomic<pid_t> g_reportingThread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the handler may only use lock-free atomics");
// How long such a thread waits before it dies itself: the writer has hung.
constexpr int kWaitForWriterMs = 10000;
std::atomic<void (*)(int)> g_handlerHook{nullptr};

void callHook(int stage)
{
    void (*hook)(int) = g_handlerHook.load();
    if (hook) hook(stage);
}

const char* signalName(int signo)
{
    switch (signo) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Appends without allocating; everything here must be async-signal-safe.
size_t append(char* buf, size_t len, size_t cap, const char* s)
{
    while (*s && len + 1 < cap)
        buf[len++] = *s++;
    buf[len] = '\0';
    return len;
}

size_t appendInt(char* buf, size_t len, size_t cap, long v)
{
    char tmp[24];
    int n = 0;
    unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        tmp[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u && n < 22);
    if (v < 0) tmp[n++] = '-';
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = tmp[n - 1 - i];
    out[n] = '\0';
    return append(buf, len, cap, out);
}

// Writes to the report file as it goes, so what is written stays even if a later step faults.
struct ReportWriter
{
    int fd;
    char buf[1024];
    size_t len = 0;
    void flush()
    {
        size_t off = 0;
        while (off < len) {
            ssize_t w = write(fd, buf + off, len - off);
            if (w <= 0) break;
            off += static_cast<size_t>(w);
        }
        len = 0;
    }
    void put(const char* s)
    {
        for (; *s; ++s) {
            if (len + 1 >= sizeof(buf)) flush();
            buf[len++] = *s;
        }
    }
    void putInt(long v)
    {
        char tmp[24];
        appendInt(tmp, 0, sizeof(tmp), v);
        put(tmp);
    }
};

// The signal, the native frames of the faulting thread, then the script stack: read only on
// the thread that runs the scripts, since another thread would read it while it changes.
void writeReport(int fd, int signo)
{
    ReportWriter out{fd, {}};
    out.put("Exception: ");
    out.put(signalName(signo));
    out.put("\nReason: fatal signal ");
    out.putInt(signo);
    const bool scriptThread = static_cast<pid_t>(syscall(SYS_gettid)) == g_scriptThread;
    out.put(scriptThread ? "\nThread: the script thread" : "\nThread: ");
    if (!scriptThread) out.putInt(static_cast<long>(syscall(SYS_gettid)));
    out.put("\nNative Stack:\n");
    out.flush();
    callHook(CrashReporter::kHeadWritten);
    void* frames[kMaxNativeFrames];
    const int count = backtrace(frames, kMaxNativeFrames);
    backtrace_symbols_fd(frames, count, fd);
    out.put("Lua Stack:\n");
    if (scriptThread) {
        size_t stackLen = luaCallStackText(g_stackBuffer, sizeof(g_stackBuffer));
        out.put(stackLen == 0 ? "Lua stack is empty" : g_stackBuffer);
    } else {
        out.put("not read: the fault is on another thread");
    }
    out.put("\nTimestamp: ");
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    out.putInt(static_cast<long>(ts.tv_sec));
    out.put("\n");
    out.flush();
}

// Dies of the signal with its default action (the exit status of a fault stays 128 + it).
void dieOf(int signo)
{
    signal(signo, SIG_DFL);
    raise(signo);
}

void onFatalSignal(int signo)
{
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    callHook(CrashReporter::kHandlerEntered);
    pid_t none = 0;
    if (!g_reportingThread.compare_exchange_strong(none, self)) {
        // The writer faulting again inside its own report: what it wrote so far stays.
        if (none == self) dieOf(signo);
        struct timespec tick = {0, 10 * 1000 * 1000};
        for (int waited = 0; waited < kWaitForWriterMs; waited += 10)
            nanosleep(&tick, nullptr);
        dieOf(signo);
        return;
    }
    int fd = open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeReport(fd, signo);
        close(fd);
    }
    dieOf(signo);
}

} // namespace

bool CrashReporter::install(const std::string& folder)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += "crash_report.txt";
    if (path.size() >= sizeof(g_reportPath)) return false;
    std::memcpy(g_reportPath, path.c_str(), path.size() + 1);

    g_scriptThread = static_cast<pid_t>(syscall(SYS_gettid));
    // The first backtrace loads the unwinder, which may allocate: not in the handler.
    void* frames[4];
    backtrace(frames, 4);

    stack_t ss = {};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof(g_altStack);
    sigaltstack(&ss, nullptr);

    // No SA_RESETHAND: a second thread faulting while the report is written must reach the
    // handler too. The other fatal signals wait while one is handled on the same thread.
    struct sigaction sa = {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_ONSTACK;
    bool ok = true;
    for (int s : kSignals)
        ok = sigaction(s, &sa, nullptr) == 0 && ok;
    return ok;
}

void CrashReporter::setHandlerHook(void (*hook)(int stage))
{
    g_handlerHook.store(hook);
}

std::string CrashReporter::reportPath()
{
    return g_reportPath;
}

std::string CrashReporter::reportText(int signo)
{
    std::string text;
    int fd = memfd_create("crash_report", MFD_CLOEXEC);
    if (fd < 0) return text;
    writeReport(fd, signo);
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size > 0) {
        text.resize(size_t(size));
        if (pread(fd, &text[0], text.size(), 0) != size) text.clear();
    }
    close(fd);
    return text;
}
