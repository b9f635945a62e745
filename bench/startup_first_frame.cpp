// Start-up to the first frame and peak memory of the program on the bundled demo
// (--frames 1), in a window on a private Xvfb and headless, beside LÖVE drawing the same
// scene to its first frame in a window on the same server when /usr/bin/love is there. Every round runs each side
// once, in a rotating order; the counters are medians of the per-round ratios to LÖVE
// (*_vs_love) and to BASELINE_PROGRAM (*_vs_baseline), when that names another build of the
// program to compare with. Wall time, processor time (user + system, children included)
// and peak resident memory come from wait4.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/round_timing.h"
#include "tests/support/XvfbServer.h"

extern char** environ;

namespace {

constexpr const char* kLove = "/usr/bin/love";
constexpr int kRunLimitMs = 60000;

// LÖVE's side: the demo's scene (gradient, sprite sheet squares, a DejaVu Sans label, the
// sound loaded) in a window of the same size, quitting once its first frame was drawn. The
// demo's files are read from its bundle, whose folder comes first in arg.
const char* const kLoveConf = R"(
function love.conf(t)
  t.window.width = 960
  t.window.height = 640
end
)";

const char* const kLoveMain = R"(
-- The error screen would wait for a key for ever.
function love.errorhandler(message)
  print('love: ' .. tostring(message))
  os.exit(3)
end
local res = arg[2] .. '/res/'
local function fileData(path)
  local f = assert(io.open(path, 'rb'))
  local bytes = f:read('*a')
  f:close()
  return love.filesystem.newFileData(bytes, path:match('[^/]+$'))
end
local sheet, quads, font, sound, gradient
local drawn = false
function love.load()
  sheet = love.graphics.newImage(fileData(res .. 'demo_sheet.png'))
  sheet:setFilter('nearest', 'nearest')
  local w, h = sheet:getDimensions()
  quads = {}
  for i = 0, 3 do quads[#quads + 1] = love.graphics.newQuad(i * (w / 4), 0, w / 4, h, w, h) end
  font = love.graphics.newFont(fileData('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'), 32)
  sound = love.audio.newSource(fileData(res .. 'blip.wav'), 'static')
  gradient = love.graphics.newMesh({
    { 0, 0, 0, 0, 120 / 255, 40 / 255, 90 / 255, 1 }, { 960, 0, 1, 0, 120 / 255, 40 / 255, 90 / 255, 1 },
    { 960, 640, 1, 1, 24 / 255, 32 / 255, 72 / 255, 1 }, { 0, 640, 0, 1, 24 / 255, 32 / 255, 72 / 255, 1 } }, 'fan')
end
function love.draw()
  love.graphics.draw(gradient)
  for i = 1, 6 do
    love.graphics.draw(sheet, quads[(i - 1) % 3 + 1], 960 * i / 7, 640 * (0.7 - 0.08 * (i % 3)), 0, 2, 2)
  end
  love.graphics.draw(sheet, quads[4], 480, 640 * 0.85, 0, 2, 2)
  love.graphics.setFont(font)
  love.graphics.printf('Score 0', 0, 20, 960, 'center')
  drawn = true
end
function love.update()
  if drawn then love.event.quit() end
end
)";

struct Sample
{
    double wall = 0;
    double cpu = 0;
    double rssMiB = 0;
    bool ok = false;
};

struct Side
{
    std::string name;
    std::vector<std::string> argv;
    bool window = false;
};

double seconds(const timeval& t)
{
    return t.tv_sec + t.tv_usec / 1e6;
}

Sample run(const Side& side, const std::string& display)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0) env.push_back(entry);
    }
    if (side.window) env.push_back("DISPLAY=" + display);
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> argv, envp;
    for (const std::string& a : side.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Sample s;
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return s;
    // A side that does not end within the bound is stopped and counts as failed.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        if (poll(&p, 1, kRunLimitMs) != 1) kill(pid, SIGKILL);
        close(pidfd);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return s;
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    s.rssMiB = usage.ru_maxrss / 1024.0;
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return s;
}

void BM_StartUpToFirstFrame(benchmark::State& state)
{
    XvfbServer server;
    if (server.display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const std::string demo = TALP_DEMO_BUNDLE;
    std::vector<Side> sides = {
        {"ours_window", {TALP_PROGRAM, demo, "--frames", "1"}, true},
        {"ours_headless", {TALP_PROGRAM, demo, "--headless", "--frames", "1"}, false},
    };
    if (const char* baseline = std::getenv("BASELINE_PROGRAM")) {
        sides.push_back({"baseline_window", {baseline, demo, "--frames", "1"}, true});
        sides.push_back({"baseline_headless", {baseline, demo, "--headless", "--frames", "1"}, false});
    }
    const bool love = access(kLove, X_OK) == 0;
    std::string loveGame;
    if (love) {
        char dir[] = "/tmp/startup_love_XXXXXX";
        if (mkdtemp(dir)) {
            loveGame = dir;
            for (const auto& [file, text] : {std::pair{"/main.lua", kLoveMain}, std::pair{"/conf.lua", kLoveConf}}) {
                if (FILE* f = std::fopen((loveGame + file).c_str(), "w")) {
                    std::fputs(text, f);
                    std::fclose(f);
                }
            }
            sides.push_back({"love_window", {kLove, loveGame, demo}, true});
        }
    }

    std::map<std::string, std::vector<Sample>> samples;
    size_t round = 0;
    for (auto _ : state) {
        double roundWall = 0;
        for (size_t i = 0; i < sides.size(); ++i) {
            const Side& side = sides[(i + round) % sides.size()];
            const Sample s = run(side, server.display);
            if (!s.ok) {
                state.SkipWithError((side.name + " did not run to its first frame").c_str());
                break;
            }
            samples[side.name].push_back(s);
            roundWall += s.wall;
        }
        state.SetIterationTime(roundWall);
        ++round;
    }
    if (!loveGame.empty()) {
        unlink((loveGame + "/main.lua").c_str());
        unlink((loveGame + "/conf.lua").c_str());
        rmdir(loveGame.c_str());
    }

    for (const auto& [name, list] : samples) {
        std::vector<double> wall, cpu, rss;
        for (const Sample& s : list) {
            wall.push_back(s.wall * 1000);
            cpu.push_back(s.cpu * 1000);
            rss.push_back(s.rssMiB);
        }
        reportRounds(state, name + "_ms", wall);
        reportRounds(state, name + "_cpu_ms", cpu);
        reportRounds(state, name + "_rss_MiB", rss);
    }
    // Ratios of the same round, then their median.
    const auto ratios = [&](const std::string& a, const std::string& b, const std::string& label) {
        if (!samples.count(a) || !samples.count(b)) return;
        const auto& x = samples[a];
        const auto& y = samples[b];
        std::vector<double> wall, cpu, rss;
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            wall.push_back(x[i].wall / y[i].wall);
            cpu.push_back(x[i].cpu / y[i].cpu);
            rss.push_back(x[i].rssMiB / y[i].rssMiB);
        }
        reportRounds(state, label + "_wall", wall);
        reportRounds(state, label + "_cpu", cpu);
        reportRounds(state, label + "_rss", rss);
    };
    ratios("ours_window", "love_window", "window_vs_love");
    ratios("ours_headless", "love_window", "headless_vs_love");
    ratios("ours_window", "baseline_window", "window_vs_baseline");
    ratios("ours_headless", "baseline_headless", "headless_vs_baseline");
}

BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
