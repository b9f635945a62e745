// Runs the program on a bundle as a child process and keeps its output (stdout and
// stderr) line by line; the test waits on lines and on the exit, each with a limit.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/MemoryBound.h"

namespace shell_test {

// Writes text to path, making the missing folders; false when it could not.
inline bool writeFile(const std::string& path, const std::string& text)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0777);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return written;
}

// Lua defining report(when), which prints "maps <when>: <name>=loaded|absent ..." for each
// watched file name, read from the program's own memory map.
inline std::string mapsReporter(const std::vector<std::string>& watched)
{
    std::string list;
    for (const std::string& name : watched)
        list += (list.empty() ? "'" : ", '") + name + "'";
    return "local watched = { " + list + " }\n" + R"(function report(when)
  local f = io.open('/proc/self/maps')
  local maps = f:read('*a')
  f:close()
  local parts = {}
  for _, name in ipairs(watched) do
    parts[#parts + 1] = name .. '=' .. (maps:find(name, 1, true) and 'loaded' or 'absent')
  end
  release_print('maps ' .. when .. ': ' .. table.concat(parts, ' '))
end
)";
}

// A bundle folder under the test's binary folder whose src/main.lua is the given script.
inline std::string writeBundle(const std::string& name, const std::string& mainLua)
{
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/bundles/" + name;
    return writeFile(dir + "/src/main.lua", mainLua) ? dir : std::string();
}

// A folder of this process under the test's binary folder.
inline std::string folderOf(const std::string& name)
{
    return std::string(TALP_TEST_BINARY_DIR) + "/" + name + "-" + std::to_string(getpid());
}

// A folder (or file) removed with what it holds when the test's scope ends, however it ends.
struct RemovedAtEnd
{
    std::string path;
    ~RemovedAtEnd()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// main.lua of a game that makes its calls frame by frame: `prelude` (helpers) and then `body`
// fill `steps`, a frame number to a call, each made in a protected call ("step N raised ..."
// when it fails); with `collect` every frame collects garbage; `tail` frames after the last
// step the script says "every step made" and ends the run.
inline std::string frameSteps(const std::string& body, int tail, bool collect, const std::string& prelude = "")
{
    return R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
director:runWithScene(scene)
local steps = {}
)lua" + prelude +
           body + R"lua(
local last = 0
for frame in pairs(steps) do last = math.max(last, frame) end
local frame = 0
director:getScheduler():scheduleScriptFunc(function()
  frame = frame + 1
  if steps[frame] then
    local ok, message = pcall(steps[frame])
    if not ok then release_print('step ' .. frame .. ' raised ' .. tostring(message)) end
  end
)lua" + (collect ? "  collectgarbage()\n" : "") +
           "  if frame == last + " + std::to_string(tail) + R"lua( then
    release_print('every step made')
    director:endToLua()
  end
end, 0, false)
)lua";
}

// env with the leak check of a sanitized run turned off, for a run whose end leaves memory to
// the process by design (a thread still at work, an object scripts never destroy, a start
// through the loader, whose own blocks the check counts); the other checks stay.
inline std::vector<std::string> withoutLeakCheck(std::vector<std::string> env)
{
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
    return env;
}

class ProgramRun
{
public:
    using Clock = std::chrono::steady_clock;

    // Runs TALP_PROGRAM (or `program`) with args; env entries (NAME=VALUE) are added to the
    // test's own.
    ProgramRun(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               const std::string& program = TALP_PROGRAM)
    {
        int out[2];
        if (pipe(out) != 0) return;
        _pid = fork();
        if (_pid == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            close(out[1]);
            for (const std::string& entry : env)
                putenv(const_cast<char*>(entry.c_str()));
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        _fd = out[0];
        fcntl(_fd, F_SETFL, fcntl(_fd, F_GETFL) | O_NONBLOCK);
    }
    ~ProgramRun()
    {
        if (_pid > 0 && _status < 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        if (_fd >= 0) close(_fd);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return _pid > 0; }
    pid_t pid() const { return _pid; }

    // Waits for the next line (after the ones already waited for) that contains text;
    // false when the limit passed or the program ended first.
    bool waitForLine(const std::string& text, std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        for (;;) {
            for (; _cursor < _lines.size(); ++_cursor) {
                if (_lines[_cursor].find(text) != std::string::npos) {
                    ++_cursor;
                    return true;
                }
            }
            if (_fd < 0 || !readSome(end)) return false;
        }
    }

    // The exit status (128 + the signal for a signalled end), -1 when the limit passed
    // before the program closed its output.
    int waitForExit(std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (_fd >= 0 && readSome(end)) {
        }
        if (_fd >= 0 || _status >= 0) return _status;
        // The output closes only when the process ends.
        int status = 0;
        if (wait4(_pid, &status, 0, &_usage) == _pid)
            _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return _status;
    }

    const std::vector<std::string>& lines() const { return _lines; }
    // The program's peak resident memory in KiB, once waitForExit has seen it end.
    long peakKiB() const { return _usage.ru_maxrss; }
    std::string output() const
    {
        std::string all;
        for (const std::string& line : _lines)
            all += line + "\n";
        return all + _partial;
    }

private:
    // Reads what is there or waits for it until end; false at the end of the output or
    // when the time is up.
    bool readSome(Clock::time_point end)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{_fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(_fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            close(_fd);
            _fd = -1;
            if (!_partial.empty()) _lines.push_back(_partial);
            _partial.clear();
            return false;
        }
        if (n < 0) return true;
        _partial.append(buf, size_t(n));
        for (size_t nl = _partial.find('\n'); nl != std::string::npos; nl = _partial.find('\n')) {
            _lines.push_back(_partial.substr(0, nl));
            _partial.erase(0, nl + 1);
        }
        return true;
    }

    pid_t _pid = -1;
    int _fd = -1;
    int _status = -1;
    rusage _usage{};
    size_t _cursor = 0;
    std::vector<std::string> _lines;
    std::string _partial;
};

// Runs a bundle of frameSteps, which ends the run itself (the frame count only bounds a run that
// hangs): it exits cleanly having made every step, none raised, and printed each of `said`. A
// dataHome given is the program's XDG_DATA_HOME; `output`, when given, gets what it printed.
inline void expectEveryStepMade(const std::string& bundle, const std::vector<const char*>& said,
                                const std::string& dataHome = "", std::string* output = nullptr)
{
    ASSERT_FALSE(bundle.empty());
    std::vector<std::string> env{"DISPLAY="};
    if (!dataHome.empty()) env.push_back("XDG_DATA_HOME=" + dataHome);
    ProgramRun run({bundle, "--headless", "--frames", "100000"}, env);
    ASSERT_TRUE(run.started());
    // Some of these scripts build what a fault would grow without end (an action tree that
    // would be copied past its bound).
    const talp::test::ChildMemoryBound bound(run.pid(), "the program", size_t(2) << 30);
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("every step made"), std::string::npos) << out;
    EXPECT_EQ(out.find(" raised "), std::string::npos) << out;
    for (const char* line : said)
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    if (output) *output = out;
}

} // namespace shell_test
