/*
 * Finds the relay key in a small text file of the bundle and passes it to a start function
 * supplied by the caller. startRelay drives the rest: loadSdkKey picks and reads the file,
 * parseSdkKey takes the value out of its text, and the start then runs on a thread of its own. Its
 * status comes back through a future, which the calling thread polls until an answer, a stop
 * request or the deadline.
 */
#include "game/Classes/startup/VelorixConfig.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

namespace VelorixConfig {

namespace {
// Strips blanks and tabs only; line ends are already gone when parseSdkKey calls it.
std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}
} // namespace

std::string parseSdkKey(const std::string& text)
{
    size_t pos = 0;
    // With pos equal to the size, substr still gives an empty line, so a text ending in a line
    // break takes one harmless extra turn.
    while (pos <= text.size()) {
        // Either character ends a line, so "\r\n" yields an extra empty line, which is skipped
        // below.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        if (trim(line.substr(0, eq)) != "sdk_key") continue;
        // The split is at the first '=', so "sdk_key = a=b" gives "a=b". An empty value does not
        // end the search; a later line may still supply one.
        std::string value = trim(line.substr(eq + 1));
        if (!value.empty()) return value;
    }
    return std::string();
}

std::string loadSdkKey(const std::string& bundleRoot)
{
    std::string root = bundleRoot;
    if (!root.empty() && root.back() != '/') root += '/';
    std::string text;
    // The second path is tried only when the first file cannot be opened. A first file that opens
    // but holds no key still wins, and the result is empty.
    if (!readFile(root + "config/velorix.config", text) && !readFile(root + "velorix.config", text))
        return std::string();
    return parseSdkKey(text);
}

bool startRelay(const std::string& bundleRoot, const std::function<int32_t(const char*)>& start, int timeoutMs,
                const std::function<bool()>& stopRequested)
{
    std::string key = loadSdkKey(bundleRoot);
    if (key.empty() || !start) return false;
    // The start runs on its own thread so that a relay that never answers cannot hold
    // the main thread; the thread owns copies of everything it uses.
    auto task = std::make_shared<std::packaged_task<int32_t()>>([start, key] { return start(key.c_str()); });
    // The future is taken before the task is handed to the thread. An exception thrown by start is
    // kept in the task and comes out of answer.get() below.
    std::future<int32_t> answer = task->get_future();
    std::string why;
    std::thread starter = talp::tryStartThread(&why, [task] { (*task)(); });
    if (!starter.joinable()) {
        return talp::refuse("velorix start has no thread to run on (%s); going on without it", why.c_str());
    }
    // Destroying a joinable std::thread ends the program, so it is detached before the early
    // returns below. Those returns leave the start running; the lambda's shared pointer keeps the
    // task alive, and a packaged_task's future does not block when destroyed.
    starter.detach();
    // In short steps: a quit signal during the wait ends the run at once, as at any other moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The wait comes before the checks, so even a timeoutMs of 0 allows about 10 ms for an answer.
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (stopRequested && stopRequested()) {
            return talp::refuse("velorix start: the run is to end; not waiting for the start's answer");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return talp::refuse("velorix start gave no answer within %d ms; going on without it", timeoutMs);
        }
    }
    int32_t status = answer.get();
    bool started = isStartedStatus(status);
    // The key itself is never logged.
    talp::log("velorix start status %d (%s)", static_cast<int>(status), started ? "started" : "not started");
    return started;
}

} // namespace VelorixConfig
