#include "CallbackLog.h"

#include <functional>
#include <thread>
#include <unordered_set>
#include <utility>

#include "StartupLog.h"
#include "talp/foundation/Log.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

namespace talp {
namespace CallbackLog {

namespace {

// Touched only on the script thread: the tap leaves other threads' lines alone.
LuaStack* s_stack = nullptr;
std::thread::id s_scriptThread;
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
const char kErrorHead[] = "[LUA ERROR] ";

void keepLine(const char* text)
{
    if (!s_stack || std::this_thread::get_id() != s_scriptThread || s_firstErrorSeen) return;
    // Outside any callback: nothing a callback's error could follow from.
    if (s_stack->getCallDepth() == 0) return;
    if (s_stack->getOutermostCallCount() != s_call) {
        s_call = s_stack->getOutermostCallCount();
        clearCallbackLines();
    }
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind(kErrorHead, 0) == 0) {
        // The stack keeps the first report it logs: this one, while it has none yet.
        if (s_stack->getFirstErrorReport().empty()) {
            s_beforeFirstError = std::move(s_lines);
            s_beforeFirstErrorNotKept = s_notKept;
            s_firstErrorSeen = true;
        }
        clearCallbackLines();
        return;
    }
    if (line.empty() || line.rfind("[LUA-print]", 0) == 0 || line.rfind("corvane_halder:", 0) == 0) return;
    if (!StartupLog::reportsFailure(line)) return;
    const size_t hash = std::hash<std::string>()(line);
    if (s_texts.count(hash)) return;
    if (s_texts.size() < kMaxTextsTold) s_texts.insert(hash);
    if (s_lines.size() < kMaxLines)
        s_lines.push_back(std::move(line));
    else
        ++s_notKept;
}

} // namespace

void start(LuaStack* stack)
{
    s_stack = stack;
    s_scriptThread = std::this_thread::get_id();
    s_call = stack ? stack->getOutermostCallCount() : 0;
    clearCallbackLines();
    s_beforeFirstError.clear();
    s_beforeFirstErrorNotKept = 0;
    s_firstErrorSeen = false;
    if (stack) setLogTap(keepLine);
}

void stop()
{
    setLogTap(nullptr);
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
