// N score labels whose text changes every frame (TrueType, DejaVu Sans 16, one text colour) at
// 60 frames a second in a 960x640 window on a private Xvfb, drawn by the engine's director and
// by Debian's LÖVE 11.4 printing the same texts with the same font (`love` on the path; without
// it the benchmark is skipped). Each side draws in a process of its own, in turns, the other
// idle. Figures per frame, each the median over the rounds: the processor time of the side's
// main thread (*_main_ms) and of the whole process (*_cpu_ms, every thread: the software
// rasterizer works on threads of its own), the draw calls of a frame (*_draws), and the
// per-round ratios engine / LÖVE (engine_vs_love_main, engine_vs_love_cpu).
//   build/bench/bench_window_labels          (LABELS_FRAMES=n sets the frames per round)
#include "bench/child_pipe.h"
#include "bench/love_game.h"
#include "bench/round_timing.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/GLView.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/platform/linux/view/SurfaceView.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"
#include "talp/text/Label.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace talp;

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Answer
{
    int64_t cpuNs = 0;  // whole process
    int64_t mainNs = 0; // the drawing thread
    int64_t wallNs = 0;
    int64_t draws = 0; // of the round's last frame
};

int64_t processCpuNs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (int64_t(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000000 +
           (int64_t(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000;
}

int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Where label i stands and what it shows at frame t; both sides use these.
float labelX(int i)
{
    return float(8 + (i % 10) * 95);
}
float labelTop(int i)
{
    return float(8 + (i / 10 * 20) % 620);
}
std::string labelText(int i, long t)
{
    return "Score " + std::to_string(t * 7 + i * 13);
}

// ---------------------------------------------------------------- the engine's side

[[noreturn]] void engineSide(int count, int commands, int answers)
{
    const auto fail = [answers] {
        const int64_t status = -1;
        writeAll(answers, &status, sizeof status);
        _exit(0);
    };
    GLContextAttrs attrs = {8, 8, 8, 8, 24, 8};
    GLView::setGLContextAttrs(attrs);
    GLViewImpl::setSurfaceMode(SurfaceView::Mode::Window);
    GLViewImpl* view = GLViewImpl::createWithRect("labels", Rect(0, 0, kWidth, kHeight));
    if (!view) fail();
    Director* director = Director::getInstance();
    director->setOpenGLView(view);
    Scene* root = Scene::create();
    std::vector<Label*> labels;
    for (int i = 0; i < count; ++i) {
        Label* label = Label::createWithTTF(labelText(i, 0), kFont, 16);
        if (!label) fail();
        label->setTextColor(Color4B(255, 220, 90, 255));
        label->setAnchorPoint(Vec2(0, 1));
        label->setPosition(labelX(i), kHeight - labelTop(i));
        root->addChild(label);
        labels.push_back(label);
    }
    director->runWithScene(root);
    auto* surface = static_cast<SurfaceView*>(view->getEAGLView());
    long t = 0;
    const auto frame = [&] {
        for (int i = 0; i < count; ++i)
            labels[size_t(i)]->setString(labelText(i, t));
        ++t;
        surface->makeCurrent();
        director->mainLoop();
    };
    // The first frames compile the shaders, fill the glyph atlas and fault in fresh pages.
    for (int warm = 0; warm < 30; ++warm)
        frame();
    int64_t status = 0;
    writeAll(answers, &status, sizeof status);
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
    uint32_t frames = 0;
    while (readAll(commands, &frames, sizeof frames) && frames > 0) {
        const int64_t cpu0 = processCpuNs(), main0 = threadCpuNs();
        const auto start = Clock::now();
        auto next = start;
        for (uint32_t i = 0; i < frames; ++i) {
            frame();
            next += period;
            std::this_thread::sleep_until(next);
        }
        Answer a;
        a.cpuNs = processCpuNs() - cpu0;
        a.mainNs = threadCpuNs() - main0;
        a.wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        a.draws = director->getRenderer()->getBatchCount();
        if (!writeAll(answers, &a, sizeof a)) break;
    }
    _exit(0);
}

// ---------------------------------------------------------------- the same in LÖVE

// The count comes first on standard input, then frame counts; each round is answered as a line
// "round <process cpu ns> <main thread cpu ns> <wall ns> <draw calls>".
const char* kLoveMain = R"LUA(
local count = tonumber(io.read("*l") or "1") or 1
local font = love.graphics.newFont("font.ttf", 16)
local t = 0
local draws = 0
local function threadNs()
  local f = io.open("/proc/thread-self/schedstat", "r")
  if not f then return 0 end
  local ns = f:read("*n") or 0
  f:close()
  return ns
end
local function frame()
  love.event.pump()
  for name in love.event.poll() do
    if name == "quit" then return false end
  end
  love.timer.step()
  love.graphics.origin()
  love.graphics.clear(0, 0, 0, 1)
  love.graphics.setColor(1, 220 / 255, 90 / 255, 1)
  for i = 0, count - 1 do
    love.graphics.print("Score " .. (t * 7 + i * 13), font, 8 + (i % 10) * 95, 8 + (math.floor(i / 10) * 20) % 620)
  end
  draws = love.graphics.getStats().drawcalls
  love.graphics.present()
  t = t + 1
  return true
end
function love.run()
  for _ = 1, 30 do frame() end
  io.write("ready\n")
  io.flush()
  return function()
    local n = tonumber(io.read("*l") or "0") or 0
    if n <= 0 then return 0 end
    local c0, m0, w0 = os.clock(), threadNs(), love.timer.getTime()
    local nextT = w0
    for _ = 1, n do
      if not frame() then return 0 end
      nextT = nextT + 1 / 60
      local d = nextT - love.timer.getTime()
      if d > 0 then love.timer.sleep(d) end
    end
    io.write(string.format("round %.0f %.0f %.0f %d\n", (os.clock() - c0) * 1e9, threadNs() - m0,
                           (love.timer.getTime() - w0) * 1e9, draws))
    io.flush()
  end
end
)LUA";

// Drives `love` on the program above; this process only waits, so it adds nothing to the figure.
[[noreturn]] void loveSide(int count, int commands, int answers)
{
    const auto fail = [answers] {
        const int64_t status = -1;
        writeAll(answers, &status, sizeof status);
        _exit(0);
    };
    LoveGame game;
    const auto finish = [&] {
        game.finish();
        _exit(0);
    };
    if (!game.start("labels", loveWindowConf("labels", 960).c_str(), kLoveMain, {{"font.ttf", kFont}}) ||
        dprintf(game.input(), "%d\n", count) < 0 || !game.lineOf("ready")) {
        game.kill();
        game.finish();
        fail();
    }
    int64_t status = 0;
    writeAll(answers, &status, sizeof status);
    uint32_t frames = 0;
    while (readAll(commands, &frames, sizeof frames) && frames > 0) {
        long long cpu = 0, mainNs = 0, wall = 0, draws = 0;
        if (dprintf(game.input(), "%u\n", frames) < 0 || !game.lineOf("round ") ||
            std::sscanf(game.line(), "round %lld %lld %lld %lld", &cpu, &mainNs, &wall, &draws) != 4)
            break;
        Answer a{cpu, mainNs, wall, draws};
        if (!writeAll(answers, &a, sizeof a)) break;
    }
    finish();
    _exit(0);
}

// ---------------------------------------------------------------- the parent

struct Side
{
    const char* name;
    int count;
    void (*run)(int, int, int);
    pid_t pid = -1;
    int commands = -1, answers = -1;
    std::vector<double> cpuMs, mainMs;
    int64_t draws = 0;

    Side(const char* n, int c, void (*r)(int, int, int)) : name(n), count(c), run(r) {}
    bool start()
    {
        int c[2], a[2];
        if (pipe(c) != 0 || pipe(a) != 0) return false;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(c[1]);
            close(a[0]);
            run(count, c[0], a[1]);
        }
        close(c[0]);
        close(a[1]);
        commands = c[1];
        answers = a[0];
        int64_t status = -1;
        return pid > 0 && readAll(answers, &status, sizeof status) && status == 0;
    }
    void stop()
    {
        const uint32_t zero = 0;
        if (commands >= 0) {
            writeAll(commands, &zero, sizeof zero);
            close(commands);
        }
        if (answers >= 0) close(answers);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

void BM_WindowLabels(benchmark::State& state)
{
    signal(SIGPIPE, SIG_IGN);
    if (!loveInstalled()) {
        state.SkipWithError("love is not installed");
        return;
    }
    XvfbServer server("1920x640x24");
    if (server.display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    setenv("DISPLAY", server.display.c_str(), 1);
    uint32_t frames = 240;
    if (const char* env = std::getenv("LABELS_FRAMES")) frames = static_cast<uint32_t>(std::max(1, std::atoi(env)));
    const int count = int(state.range(0));
    Side sides[2] = {{"engine", count, engineSide}, {"love", count, loveSide}};
    bool ok = true;
    for (Side& s : sides)
        if (ok && !s.start()) {
            state.SkipWithError((std::string(s.name) + " could not draw in a window").c_str());
            ok = false;
        }
    size_t round = 0;
    if (ok)
        for (auto _ : state) {
            double wall = 0;
            for (size_t i = 0; i < 2 && ok; ++i) {
                Side& s = sides[(i + round) % 2];
                Answer a;
                if (!writeAll(s.commands, &frames, sizeof frames) || !readAll(s.answers, &a, sizeof a)) {
                    state.SkipWithError((std::string(s.name) + "'s process ended").c_str());
                    ok = false;
                    break;
                }
                s.cpuMs.push_back(a.cpuNs / 1e6 / frames);
                s.mainMs.push_back(a.mainNs / 1e6 / frames);
                s.draws = a.draws;
                wall += a.wallNs / 1e9;
            }
            state.SetIterationTime(wall);
            ++round;
        }
    for (Side& s : sides)
        s.stop();
    if (!ok) return;
    std::vector<double> cpu, main;
    for (size_t i = 0; i < std::min(sides[0].cpuMs.size(), sides[1].cpuMs.size()); ++i) {
        cpu.push_back(sides[0].cpuMs[i] / sides[1].cpuMs[i]);
        if (sides[1].mainMs[i] > 0) main.push_back(sides[0].mainMs[i] / sides[1].mainMs[i]);
    }
    for (const Side& s : sides) {
        reportRounds(state, std::string(s.name) + "_cpu_ms", s.cpuMs);
        reportRounds(state, std::string(s.name) + "_main_ms", s.mainMs);
        state.counters[std::string(s.name) + "_draws"] = double(s.draws);
    }
    reportRounds(state, "engine_vs_love_cpu", cpu);
    reportRounds(state, "engine_vs_love_main", main);
}

} // namespace

BENCHMARK(BM_WindowLabels)->Arg(1)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
