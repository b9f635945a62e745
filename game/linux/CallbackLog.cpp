#include "CallbackLog.h"

#include <atomic>
#include <functional>
#include <thread>
#include <unordered_set>
#include <utility>

#include "talp/foundation/Log.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

namespace talp {
namespace CallbackLog {

namespace {

// Every thread's error line reaches the tap, and only the script thread's are kept: the thread id
// is the one thing other threads read, so they never touch the rest, which the script thread
// changes (stop() among them) while a worker logs.
std::atomic<std::thread::id> s_scriptThread{std::thread::id()};
LuaStack* s_stack = nullptr;
unsigned s_call = 0;
std::vector<std::string> s_lines;
std::vector<std::string> s_beforeFirstError;
bool s_firstErrorSeen = false;

// A callback that logs without end must not take the memory: past the first lines its error
// lines are counted. Each text once, while there are not too many to tell apart.
constexpr size_t kMaxLines = 2000;
constexpr size_t kMaxTextsTold = 65536;
std::unordered_set<size_t> s_texts;
size_t s_notKept = 0;
size_t s_beforeFirstErrorNotKept = 0;

void clearCallbackLines()
{
    s_lines.clear();
    s_texts.clear();
    s_notKept = 0;
}

// Whether what the script thread does now may belong to a callback's error: inside a call into
// the stack's scripts, before the first error. A new callback starts with no lines.
bool inCallback()
{
    if (std::this_thread::get_id() != s_scriptThread.load(std::memory_order_acquire)) return false;
    if (!s_stack || s_firstErrorSeen) return false;
    if (s_stack->getCallDepth() == 0) return false;
    if (s_stack->getOutermostCallCount() != s_call) {
        s_call = s_stack->getOutermostCallCount();
        clearCallbackLines();
    }
    return true;
}

void keepLine(LogLevel level, const char* text)
{
    if (level != LogLevel::Error || !inCallback()) return;
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.empty()) return;
    const size_t hash = std::hash<std::string>()(line);
    if (s_texts.count(hash)) return;
    if (s_texts.size() < kMaxTextsTold) s_texts.insert(hash);
    if (s_lines.size() < kMaxLines)
        s_lines.push_back(std::move(line));
    else
        ++s_notKept;
}

// The stack hands its report over before it logs it, so the report's own line is not kept.
void takeError(const std::string&, bool first)
{
    if (!inCallback()) return;
    if (first) {
        s_beforeFirstError = std::move(s_lines);
        s_beforeFirstErrorNotKept = s_notKept;
        s_firstErrorSeen = true;
    }
    clearCallbackLines();
}

} // namespace

void start(LuaStack* stack)
{
    s_stack = stack;
    s_scriptThread.store(std::this_thread::get_id(), std::memory_order_release);
    s_call = stack ? stack->getOutermostCallCount() : 0;
    clearCallbackLines();
    s_beforeFirstError.clear();
    s_beforeFirstErrorNotKept = 0;
    if (!stack) return;
    // A first report made before the callbacks ran leaves nothing for them to keep, until the
    // script clears it.
    s_firstErrorSeen = !stack->getFirstErrorReport().empty();
    stack->setErrorSink(takeError);
    addLogTap(keepLine);
}

void forgetFirstError()
{
    clearCallbackLines();
    s_beforeFirstError.clear();
    s_beforeFirstErrorNotKept = 0;
    s_firstErrorSeen = false;
}

void stop()
{
    removeLogTap(keepLine);
    if (s_stack) s_stack->setErrorSink(nullptr);
    s_stack = nullptr;
}

std::vector<std::string> linesBeforeFirstError()
{
    return s_beforeFirstError;
}

size_t linesBeforeFirstErrorNotKept()
{
    return s_beforeFirstErrorNotKept;
}

} // namespace CallbackLog
} // namespace talp
