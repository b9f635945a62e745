#include "StartupLog.h"

#include <cctype>
#include <mutex>

#include "talp/foundation/Log.h"

namespace talp {

namespace {

std::mutex s_mutex;
std::vector<std::string> s_lines;

// A start-up that logs without end (a script printing in a loop) must not take the memory.
constexpr size_t kMaxLines = 2000;

void keepLine(const char* text)
{
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_lines.size() < kMaxLines) s_lines.push_back(std::move(line));
}

std::string lowered(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

void StartupLog::start()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.clear();
    }
    setLogTap(keepLine);
}

void StartupLog::stop()
{
    setLogTap(nullptr);
}

bool StartupLog::reportsFailure(const std::string& line)
{
    static const char* const kWords[] = {"cannot",  "can't",   "could not", "couldn't",  "failed",
                                         "error",   "invalid", "no such",   "not found", "isn't found",
                                         "refused", "missing", "unable"};
    const std::string text = lowered(line);
    for (const char* word : kWords)
        if (text.find(word) != std::string::npos) return true;
    return false;
}

std::vector<std::string> StartupLog::errorLines(const std::string& failure)
{
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        lines = s_lines;
    }
    const std::string head = trimmed(failure.substr(0, failure.find('\n')));
    std::vector<std::string> out;
    bool inReport = false;
    for (const std::string& line : lines) {
        const std::string text = trimmed(line);
        // A script error's report runs on over its traceback: all of it is the failure's.
        if (!head.empty() && text.find(head) != std::string::npos) {
            inReport = true;
            continue;
        }
        if (inReport && (line.empty() || line[0] == ' ' || line[0] == '\t' || text == "stack traceback:")) continue;
        inReport = false;
        if (text.empty() || text.rfind("[LUA-print]", 0) == 0 || text.rfind("corvane_halder:", 0) == 0) continue;
        if (failure.find(text) != std::string::npos || !reportsFailure(text)) continue;
        bool seen = false;
        for (const std::string& kept : out)
            seen = seen || kept == text;
        if (!seen) out.push_back(text);
    }
    return out;
}

} // namespace talp
