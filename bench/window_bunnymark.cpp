// The Lua bunnymark in a 960x640 window on a private Xvfb: N bunnies (one 26x37 texture, alpha
// edges) start at seeded random places and speeds, fall, bounce off the window's edges and hop
// off its floor each frame, as the classic bunnymark moves them. The same script runs in the
// program (corvane_halder on a bundle written to a temporary folder: sprites of the scene, moved
// in a scheduled update) and in Debian's LÖVE 11 (a main.lua drawing the image at each bunny;
// the side is left out, with a message, when `love` is not on the path). Both use the same
// random numbers, motion and pacing: no vsync, frames at 60 a second at most, as the program's
// display refreshes run them (a late frame starts the next at once).
// Each run is a fresh process; the rounds alternate engine, LÖVE, engine, ... Each script measures
// itself from the start of frame 30 to the start of frame 150 (120 frames): the processor time
// of the whole process (every thread: the software rasterizer works on threads of its own) and
// of its main thread, the wall time, the page faults; at frame 150 it reads its peak resident
// memory and its page faults since it started.
// Counters: medians over the rounds of each side's figures (*_cpu_ms and *_main_ms a frame,
// *_frame_ms on the clock, *_peak_MiB, *_faults for the whole run, *_faults_frame over the
// measured frames) and of the per-round ratios engine / LÖVE (engine_vs_love_*).
//   build/bench/bench_window_bunnymark --benchmark_filter=/10000    (also /1000 and /50000)
#include "bench/love_game.h"
#include "bench/round_timing.h"
#include "talp/platform/Image.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBunnyW = 26;
constexpr int kBunnyH = 37;
constexpr int kFirstFrame = 30;
constexpr int kLastFrame = 150;
// Only against a run that hangs: 50,000 bunnies on a loaded machine take minutes.
constexpr auto kRunLimit = std::chrono::minutes(20);

// The part both scripts share: the random numbers, a bunny's start and step, and the figures.
// Positions are a bunny's top left corner, y down (LÖVE's way; the engine's side turns it).
// measure(frame, seconds, say) is called at the start of each frame with the side's clock and
// says "bunnymark <frames> <cpu ns> <main thread ns> <wall ns> <faults measured> <faults all>
// <peak KiB>" at the last frame, when it answers true.
const char* const kShared = R"LUA(
local W, H = 960, 640
local BW, BH = 26, 37
local FIRST, LAST = 30, 150
local maxX, maxY = W - BW, H - BH
local gravity = 0.5

-- Park and Miller's generator: the same numbers whatever the engine's math.random does.
local seed = 20261218
local function random()
  seed = seed * 16807 % 2147483647
  return seed / 2147483647
end

local function spawn()
  return { x = random() * maxX, y = random() * maxY, vx = random() * 10, vy = random() * 10 - 5 }
end

local function step(b)
  b.x = b.x + b.vx
  b.y = b.y + b.vy
  b.vy = b.vy + gravity
  if b.x > maxX then
    b.vx = -b.vx
    b.x = maxX
  elseif b.x < 0 then
    b.vx = -b.vx
    b.x = 0
  end
  if b.y > maxY then
    b.vy = b.vy * -0.85
    b.y = maxY
    if random() > 0.5 then b.vy = b.vy - random() * 6 end
  elseif b.y < 0 then
    b.vy = 0
    b.y = 0
  end
end

local function readFile(path)
  local f = io.open(path, 'r')
  if not f then return '' end
  local text = f:read('*a')
  f:close()
  return text
end
local function threadNs()
  return tonumber(readFile('/proc/thread-self/schedstat'):match('^(%d+)')) or 0
end
-- Minor and major faults of the process: fields 10 and 12 of its stat line, counted after the
-- name's closing bracket (the name may hold spaces).
local function faults()
  local rest = readFile('/proc/self/stat'):match('%)%s+(.*)') or ''
  local fields = {}
  for word in rest:gmatch('%S+') do fields[#fields + 1] = word end
  return (tonumber(fields[8]) or 0) + (tonumber(fields[10]) or 0)
end
local function peakKiB()
  return tonumber(readFile('/proc/self/status'):match('VmHWM:%s*(%d+)')) or 0
end

local start
local function measure(frame, seconds, say)
  if frame == FIRST then
    start = { cpu = os.clock(), main = threadNs(), wall = seconds, faults = faults() }
  elseif frame == LAST then
    local all = faults()
    say(string.format('bunnymark %d %.0f %.0f %.0f %d %d %d', LAST - FIRST, (os.clock() - start.cpu) * 1e9,
                      threadNs() - start.main, (seconds - start.wall) * 1e9, all - start.faults, all, peakKiB()))
    return true
  end
  return false
end
)LUA";

// The engine's side: sprites in the running scene, moved by a scheduled update whose dt sums to
// the clock. An error ends the run at once (the window would show it and run on).
const char* const kEngineMain = R"LUA(
function __G__TRACKBACK__(message)
  release_print('bunnymark error: ' .. tostring(message) .. debug.traceback('', 2))
  os.exit(3)
end
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
director:runWithScene(scene)
local bunnies = {}
for i = 1, COUNT do
  local b = spawn()
  b.sprite = tp.Sprite:create('res/bunny.png')
  b.sprite:setAnchorPoint({ x = 0, y = 1 })
  b.sprite:setPosition(b.x, H - b.y)
  scene:addChild(b.sprite)
  bunnies[i] = b
end
local frame, clock = 0, 0
scene:scheduleUpdateWithPriorityLua(function(dt)
  frame = frame + 1
  clock = clock + dt
  if measure(frame, clock, release_print) then
    director:endToLua()
    return
  end
  for i = 1, COUNT do
    local b = bunnies[i]
    step(b)
    b.sprite:setPosition(b.x, H - b.y)
  end
end, 0)
)LUA";

// LÖVE's side: the image drawn at each bunny every frame, the frames paced as the program's
// display refreshes pace its own. After its figures it waits for the benchmark's "0".
const char* const kLoveMain = R"LUA(
function love.errorhandler(message)
  io.write('bunnymark error: ' .. tostring(message) .. '\n')
  io.flush()
  os.exit(3)
end
local function say(line)
  io.write(line .. '\n')
  io.flush()
end
function love.run()
  local image = love.graphics.newImage('bunny.png')
  local bunnies = {}
  for i = 1, COUNT do bunnies[i] = spawn() end
  local frame = 0
  local period = 1 / 60
  local nextT = love.timer.getTime()
  return function()
    love.event.pump()
    for name in love.event.poll() do
      if name == 'quit' then return 0 end
    end
    love.timer.step()
    frame = frame + 1
    if measure(frame, love.timer.getTime(), say) then
      io.read('*l')
      return 0
    end
    for i = 1, COUNT do step(bunnies[i]) end
    love.graphics.origin()
    love.graphics.clear(0, 0, 0, 1)
    for i = 1, COUNT do
      local b = bunnies[i]
      love.graphics.draw(image, b.x, b.y)
    end
    love.graphics.present()
    nextT = nextT + period
    local now = love.timer.getTime()
    if nextT < now - period then nextT = now end
    if nextT > now then love.timer.sleep(nextT - now) end
  end
end
)LUA";

std::string script(const char* side, int count)
{
    return "local COUNT = " + std::to_string(count) + "\n" + kShared + side;
}

// A bunny: white body and head, pink inner ears, dark eyes, transparent around.
bool writeBunny(const std::string& path)
{
    std::vector<unsigned char> pixels(size_t(kBunnyW) * kBunnyH * 4, 0);
    const auto inside = [](float x, float y, float cx, float cy, float rx, float ry) {
        const float dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1;
    };
    for (int y = 0; y < kBunnyH; ++y)
        for (int x = 0; x < kBunnyW; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            unsigned char* p = &pixels[(size_t(y) * kBunnyW + x) * 4];
            const bool ear = inside(px, py, 8, 7, 3, 7) || inside(px, py, 18, 7, 3, 7);
            const bool innerEar = inside(px, py, 8, 7, 1.5f, 5) || inside(px, py, 18, 7, 1.5f, 5);
            const bool head = inside(px, py, 13, 17, 7, 6);
            const bool body = inside(px, py, 13, 28, 10, 9);
            const bool eye = inside(px, py, 10, 16, 1.2f, 1.2f) || inside(px, py, 16, 16, 1.2f, 1.2f);
            if (!(ear || head || body)) continue;
            const unsigned char fur[] = {245, 245, 245}, pink[] = {250, 170, 190}, dark[] = {40, 30, 50};
            const unsigned char* colour = eye ? dark : innerEar ? pink : fur;
            std::memcpy(p, colour, 3);
            p[3] = 255;
        }
    auto* image = new talp::Image();
    const bool ok = image->initWithRawPixels(pixels.data(), ssize_t(pixels.size()), kBunnyW, kBunnyH, 8) &&
                    image->saveToFile(path, false);
    image->release();
    return ok;
}

bool writeText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The program's bundle (src/main.lua, res/bunny.png) in a folder of its own, removed at the end.
struct Bundle
{
    std::string dir;
    explicit Bundle(int count)
    {
        std::string path = "/tmp/bunnymark-XXXXXX";
        if (!mkdtemp(&path[0])) return;
        dir = path;
        if (mkdir((dir + "/src").c_str(), 0700) != 0 || mkdir((dir + "/res").c_str(), 0700) != 0 ||
            !writeText(dir + "/src/main.lua", script(kEngineMain, count)) || !writeBunny(png()))
            clear();
    }
    ~Bundle() { clear(); }
    std::string png() const { return dir + "/res/bunny.png"; }
    void clear()
    {
        if (dir.empty()) return;
        unlink((dir + "/src/main.lua").c_str());
        unlink(png().c_str());
        rmdir((dir + "/src").c_str());
        rmdir((dir + "/res").c_str());
        rmdir(dir.c_str());
        dir.clear();
    }
};

// Calls `stop` unless disarmed within the limit.
class Watchdog
{
public:
    explicit Watchdog(std::function<void()> onTimeOut)
        : _thread([this, stop = std::move(onTimeOut)] {
              std::unique_lock<std::mutex> lock(_mutex);
              if (!_done.wait_for(lock, kRunLimit, [this] { return _disarmed; })) stop();
          })
    {
    }
    ~Watchdog() { disarm(); }
    void disarm()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _disarmed = true;
        }
        _done.notify_all();
        if (_thread.joinable()) _thread.join();
    }

private:
    std::mutex _mutex;
    std::condition_variable _done;
    bool _disarmed = false;
    std::thread _thread;
};

struct Figures
{
    double cpuMs = 0, mainMs = 0, frameMs = 0; // a frame
    double faultsFrame = 0, faults = 0, peakMiB = 0;
    bool ok = false;
    std::string error;
};

// Reads a figures line ("... bunnymark <frames> ..." as measure says it) into f.
void parse(const char* line, Figures* f)
{
    const char* at = std::strstr(line, "bunnymark ");
    long long frames = 0, cpu = 0, thread = 0, wall = 0, measured = 0, all = 0, peak = 0;
    if (at &&
        std::sscanf(at, "bunnymark %lld %lld %lld %lld %lld %lld %lld", &frames, &cpu, &thread, &wall, &measured, &all,
                    &peak) == 7 &&
        frames > 0) {
        f->cpuMs = cpu / 1e6 / frames;
        f->mainMs = thread / 1e6 / frames;
        f->frameMs = wall / 1e6 / frames;
        f->faultsFrame = double(measured) / frames;
        f->faults = double(all);
        f->peakMiB = peak / 1024.0;
        f->ok = true;
    } else {
        f->error = at ? at : line;
    }
}

Figures runEngine(const Bundle& bundle)
{
    Figures f;
    int out[2];
    if (pipe(out) != 0) return f;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        execl(TALP_PROGRAM, TALP_PROGRAM, bundle.dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return f;
    }
    Watchdog dog([pid] { kill(pid, SIGKILL); });
    FILE* from = fdopen(out[0], "r");
    char line[512];
    std::string last;
    while (from && std::fgets(line, sizeof line, from)) {
        if (std::strstr(line, "bunnymark ")) parse(line, &f);
        last = line;
    }
    if (from) std::fclose(from);
    int status = 0;
    waitpid(pid, &status, 0);
    dog.disarm();
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        f.ok = false;
        if (f.error.empty()) f.error = "the program ended with status " + std::to_string(status) + ": " + last;
    } else if (!f.ok && f.error.empty()) {
        f.error = "the program said no figures: " + last;
    }
    return f;
}

Figures runLove(const Bundle& bundle, int count)
{
    Figures f;
    LoveGame game;
    const std::string text = script(kLoveMain, count);
    if (!game.start("bunnymark", loveWindowConf("bunnymark", 0).c_str(), text.c_str(), {{"bunny.png", bundle.png()}})) {
        game.kill();
        game.finish();
        f.error = "love did not start";
        return f;
    }
    Watchdog dog([&game] { game.kill(); });
    if (game.lineOf("bunnymark "))
        parse(game.line(), &f);
    else
        f.error = "love ended before its figures";
    dog.disarm();
    game.finish();
    return f;
}

void BM_WindowBunnymark(benchmark::State& state)
{
    signal(SIGPIPE, SIG_IGN);
    const int count = int(state.range(0));
    const bool love = loveInstalled();
    if (!love) std::fprintf(stderr, "bench_window_bunnymark: love is not installed: the LÖVE side is left out\n");
    XvfbServer server("960x640x24");
    if (server.display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    setenv("DISPLAY", server.display.c_str(), 1);
    Bundle bundle(count);
    if (bundle.dir.empty()) {
        state.SkipWithError("the bundle could not be written");
        return;
    }
    std::vector<Figures> engine, loves;
    // Each run's figures, for the spread the medians hide.
    const auto say = [count](const char* side, size_t round, const Figures& f) {
        std::fprintf(stderr,
                     "bench_window_bunnymark: %d bunnies, round %zu, %s: %.2f ms processor a frame (main thread "
                     "%.2f), %.2f ms a frame, peak %.1f MiB, %.0f page faults (%.2f a measured frame)\n",
                     count, round, side, f.cpuMs, f.mainMs, f.frameMs, f.peakMiB, f.faults, f.faultsFrame);
    };
    for (auto _ : state) {
        double wall = 0;
        engine.push_back(runEngine(bundle));
        if (!engine.back().ok) {
            state.SkipWithError(("engine: " + engine.back().error).c_str());
            return;
        }
        say("engine", engine.size(), engine.back());
        wall += engine.back().frameMs * (kLastFrame - kFirstFrame) / 1e3;
        if (love) {
            loves.push_back(runLove(bundle, count));
            if (!loves.back().ok) {
                state.SkipWithError(("love: " + loves.back().error).c_str());
                return;
            }
            say("love", loves.size(), loves.back());
            wall += loves.back().frameMs * (kLastFrame - kFirstFrame) / 1e3;
        }
        state.SetIterationTime(wall);
    }
    const auto report = [&](const std::string& name, const std::vector<Figures>& runs) {
        const auto of = [&](double Figures::*field) {
            std::vector<double> v;
            for (const Figures& f : runs)
                v.push_back(f.*field);
            return median(v);
        };
        state.counters[name + "_cpu_ms"] = of(&Figures::cpuMs);
        state.counters[name + "_main_ms"] = of(&Figures::mainMs);
        state.counters[name + "_frame_ms"] = of(&Figures::frameMs);
        state.counters[name + "_peak_MiB"] = of(&Figures::peakMiB);
        state.counters[name + "_faults"] = of(&Figures::faults);
        state.counters[name + "_faults_frame"] = of(&Figures::faultsFrame);
    };
    report("engine", engine);
    if (!love) {
        state.SetLabel("love is not installed: engine only");
        return;
    }
    report("love", loves);
    // Ratios of the same round, then their median.
    const auto ratio = [&](const std::string& label, double Figures::*field) {
        std::vector<double> v;
        for (size_t i = 0; i < std::min(engine.size(), loves.size()); ++i)
            if (loves[i].*field > 0) v.push_back(engine[i].*field / (loves[i].*field));
        reportRounds(state, "engine_vs_love_" + label, v);
    };
    ratio("cpu", &Figures::cpuMs);
    ratio("main", &Figures::mainMs);
    ratio("peak", &Figures::peakMiB);
    ratio("faults", &Figures::faults);
}

} // namespace

BENCHMARK(BM_WindowBunnymark)
    ->Arg(10000)
    ->Arg(1000)
    ->Arg(50000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
