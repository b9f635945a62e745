#include "game/Classes/startup/CrashReporter.h"

#include "game/Classes/startup/LuaCallStack.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

char g_reportPath[4096];
char g_reportBuffer[16384];
char g_altStack[64 * 1024];
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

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

size_t buildReport(int signo, char* buf, size_t cap)
{
    size_t len = 0;
    buf[0] = '\0';
    len = append(buf, len, cap, "Exception: ");
    len = append(buf, len, cap, signalName(signo));
    len = append(buf, len, cap, "\nReason: fatal signal ");
    len = appendInt(buf, len, cap, signo);
    len = append(buf, len, cap, "\nLua Stack:\n");
    char* stack = buf + len;
    size_t stackLen = luaCallStackText(stack, cap - len);
    if (stackLen == 0)
        len = append(buf, len, cap, "Lua stack is empty");
    else
        len += stackLen;
    len = append(buf, len, cap, "\nTimestamp: ");
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    len = appendInt(buf, len, cap, static_cast<long>(ts.tv_sec));
    len = append(buf, len, cap, "\n");
    return len;
}

void onFatalSignal(int signo)
{
    size_t len = buildReport(signo, g_reportBuffer, sizeof(g_reportBuffer));
    int fd = open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        size_t off = 0;
        while (off < len) {
            ssize_t w = write(fd, g_reportBuffer + off, len - off);
            if (w <= 0) break;
            off += static_cast<size_t>(w);
        }
        close(fd);
    }
    // Die of the same signal, with the default action.
    signal(signo, SIG_DFL);
    raise(signo);
}

} // namespace

bool CrashReporter::install(const std::string& folder)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += "crash_report.txt";
    if (path.size() >= sizeof(g_reportPath)) return false;
    std::memcpy(g_reportPath, path.c_str(), path.size() + 1);

    stack_t ss = {};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof(g_altStack);
    sigaltstack(&ss, nullptr);

    struct sigaction sa = {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    bool ok = true;
    for (int s : kSignals)
        ok = sigaction(s, &sa, nullptr) == 0 && ok;
    return ok;
}

std::string CrashReporter::reportPath()
{
    return g_reportPath;
}

std::string CrashReporter::reportText(int signo)
{
    static char buf[16384];
    size_t n = buildReport(signo, buf, sizeof(buf));
    return std::string(buf, n);
}
