#include "StartupLog.h"

#include <cctype>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "talp/foundation/Log.h"

namespace talp {

namespace {

std::mutex s_mutex;
std::vector<std::string> s_lines;

// A start-up that logs without end (a script printing in a loop) must not take the memory:
// past the first lines only the last few are kept (the failure's own report among them), and
// the error lines between are counted, each text once while there are not too many to tell apart.
constexpr size_t kMaxLines = 2000;
constexpr size_t kTailLines = 64;
constexpr size_t kMaxTextsTold = 65536;
std::deque<std::string> s_tail;
std::unordered_set<size_t> s_texts;
size_t s_notKept = 0;

std::string trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// A line that may be shown as an error line: no script print, no line of the shell's own.
bool candidate(const std::string& text)
{
    return !text.empty() && text.rfind("[LUA-print]", 0) != 0 && text.rfind("corvane_halder:", 0) != 0 &&
           StartupLog::reportsFailure(text);
}

// Whether the text is one not told before (always, once too many texts were told).
bool firstOfItsText(const std::string& text)
{
    const size_t hash = std::hash<std::string>()(text);
    if (s_texts.count(hash)) return false;
    if (s_texts.size() < kMaxTextsTold) s_texts.insert(hash);
    return true;
}

void keepLine(const char* text)
{
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_lines.size() < kMaxLines) {
        const std::string shown = trimmed(line);
        if (candidate(shown)) firstOfItsText(shown);
        s_lines.push_back(std::move(line));
        return;
    }
    s_tail.push_back(std::move(line));
    if (s_tail.size() <= kTailLines) return;
    const std::string dropped = trimmed(s_tail.front());
    s_tail.pop_front();
    if (candidate(dropped) && firstOfItsText(dropped)) ++s_notKept;
}

std::string lowered(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

void StartupLog::start()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.clear();
        s_tail.clear();
        s_texts.clear();
        s_notKept = 0;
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

std::vector<std::string> StartupLog::errorLines(const std::string& failure, size_t* notKept)
{
    std::vector<std::string> lines;
    size_t keptLines = 0;
    std::unordered_set<size_t> told;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        lines = s_lines;
        keptLines = lines.size();
        lines.insert(lines.end(), s_tail.begin(), s_tail.end());
        told = s_texts;
        if (notKept) *notKept = s_notKept;
    }
    const std::string head = trimmed(failure.substr(0, failure.find('\n')));
    std::vector<std::string> out;
    bool inReport = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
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
        // A last line whose text came before among those counted is counted already.
        if (i >= keptLines && told.count(std::hash<std::string>()(text))) continue;
        bool seen = false;
        for (const std::string& kept : out)
            seen = seen || kept == text;
        if (!seen) out.push_back(text);
    }
    return out;
}

} // namespace talp
