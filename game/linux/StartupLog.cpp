#include "StartupLog.h"

#include <deque>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "talp/foundation/Log.h"

namespace talp {

namespace {

std::mutex s_mutex;
struct Line
{
    LogLevel level;
    std::string text;
};
std::vector<Line> s_lines;

// A start-up that logs without end (a script printing in a loop) must not take the memory:
// past the first lines only the last few are kept (the failure's own report among them), and
// the error lines between are counted, each text once while there are not too many to tell apart.
constexpr size_t kMaxLines = 2000;
constexpr size_t kTailLines = 64;
constexpr size_t kMaxTextsTold = 65536;
std::deque<Line> s_tail;
std::unordered_set<size_t> s_texts;
size_t s_notKept = 0;

std::string trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// A line that may be shown as an error line: an error's, not empty.
bool candidate(const Line& line, const std::string& shown)
{
    return line.level == LogLevel::Error && !shown.empty();
}

// Whether the text is one not told before (always, once too many texts were told).
bool firstOfItsText(const std::string& text)
{
    const size_t hash = std::hash<std::string>()(text);
    if (s_texts.count(hash)) return false;
    if (s_texts.size() < kMaxTextsTold) s_texts.insert(hash);
    return true;
}

void keepLine(LogLevel level, const char* text)
{
    Line line{level, text};
    while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\r'))
        line.text.pop_back();
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_lines.size() < kMaxLines) {
        const std::string shown = trimmed(line.text);
        if (candidate(line, shown)) firstOfItsText(shown);
        s_lines.push_back(std::move(line));
        return;
    }
    s_tail.push_back(std::move(line));
    if (s_tail.size() <= kTailLines) return;
    const Line dropped = std::move(s_tail.front());
    s_tail.pop_front();
    const std::string shown = trimmed(dropped.text);
    if (candidate(dropped, shown) && firstOfItsText(shown)) ++s_notKept;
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
    addLogTap(keepLine);
}

void StartupLog::stop()
{
    removeLogTap(keepLine);
}

std::vector<std::string> StartupLog::errorLines(const std::string& failure, size_t* notKept)
{
    std::vector<Line> lines;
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
        const std::string& line = lines[i].text;
        const std::string text = trimmed(line);
        // A script error's report runs on over its traceback: all of it is the failure's.
        if (!head.empty() && text.find(head) != std::string::npos) {
            inReport = true;
            continue;
        }
        if (inReport && (line.empty() || line[0] == ' ' || line[0] == '\t' || text == "stack traceback:")) continue;
        inReport = false;
        if (!candidate(lines[i], text) || failure.find(text) != std::string::npos) continue;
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
