// Resident memory around a big scene: a game on a 960x640 headless view with the program's
// heap settings (talp::MemoryPolicy::keepFrameMemory) runs an empty scene, replaces it with one of
// 200,000 sprites, draws, and replaces that by an empty scene again. Each round is a fresh
// child process. Counters, medians over the rounds: rss_mib_start (the empty scene before),
// rss_mib_big, rss_mib_after (the empty scene after the swap), in_use_mib_start and
// in_use_mib_after (the heap's live bytes: a growth there is memory still held, not free heap
// left mapped), faults_after (page faults of the frames after the swap), and the per-round
// ratio after_vs_start, with the worst round's ratio and live heap and the peak resident size.
// BM_SceneSwapMemoryProgram does the same through the program: a Lua bundle run by
// corvane_halder builds the big scene, replaces it and prints its resident sizes; its counters
// are the same resident figures and ratios, the Lua heap after, and the program's peak.
//   build/bench/bench_scene_swap_memory      (SWAP_ROUNDS=n sets the rounds, 3 by default)
#include "bench/child_pipe.h"
#include "bench/round_timing.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Sprite.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace talp;

namespace {

struct SwapFigures
{
    double rssStart = 0, rssBig = 0, rssAfter = 0, inUseStart = 0, inUseAfter = 0, faultsAfter = 0;
};

double residentMiB()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double inUseMiB()
{
    return double(mallinfo2().uordblks) / (1 << 20);
}

long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

[[noreturn]] void swapInChild(int answers, int sprites)
{
    SwapFigures out;
    talp::MemoryPolicy::keepFrameMemory();
    GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
    GLViewImpl* view = GLViewImpl::createWithRect("bench", Rect(0, 0, 960, 640));
    if (!view) _exit(1);
    Director* director = Director::getInstance();
    director->setOpenGLView(view);
    const auto frames = [director](int n) {
        for (int i = 0; i < n; ++i)
            director->mainLoop();
    };
    director->runWithScene(Scene::create());
    frames(10);
    out.rssStart = residentMiB();
    out.inUseStart = inUseMiB();

    std::vector<unsigned char> pixels(64 * 64 * 4, 200);
    auto* texture = new Texture2D();
    texture->initWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 64, 64, Size(64, 64));
    Scene* big = Scene::create();
    for (int i = 0; i < sprites; ++i) {
        Sprite* s = Sprite::createWithTexture(texture, Rect(float((i % 4) * 16), 0, 16, 16));
        s->setPosition(float((i * 7) % 960), float((i * 13) % 640));
        big->addChild(s);
    }
    texture->release();
    director->replaceScene(big);
    frames(5);
    out.rssBig = residentMiB();

    director->replaceScene(Scene::create());
    frames(2);
    const long faults = minorFaults();
    frames(10);
    out.faultsAfter = double(minorFaults() - faults) / 10;
    out.rssAfter = residentMiB();
    out.inUseAfter = inUseMiB();
    writeAll(answers, &out, sizeof out);
    _exit(0);
}

bool swapRound(int sprites, SwapFigures* out)
{
    int a[2];
    if (pipe(a) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(a[0]);
        swapInChild(a[1], sprites);
    }
    close(a[1]);
    const bool ok = pid > 0 && readAll(a[0], out, sizeof *out);
    close(a[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return ok;
}

void BM_SceneSwapMemory(benchmark::State& state)
{
    const char* text = std::getenv("SWAP_ROUNDS");
    const int rounds = text ? std::max(1, std::atoi(text)) : 3;
    std::vector<double> start, big, after, inUseStart, inUseAfter, faults, ratio;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            SwapFigures f;
            if (!swapRound(int(state.range(0)), &f)) {
                state.SkipWithError("the drawing process failed");
                return;
            }
            start.push_back(f.rssStart);
            big.push_back(f.rssBig);
            after.push_back(f.rssAfter);
            inUseStart.push_back(f.inUseStart);
            inUseAfter.push_back(f.inUseAfter);
            faults.push_back(f.faultsAfter);
            ratio.push_back(f.rssAfter / f.rssStart);
            std::fprintf(stderr, "round %d: start %.1f MiB, big %.1f, after %.1f (%.2fx), live %.1f -> %.1f MiB\n",
                         r + 1, f.rssStart, f.rssBig, f.rssAfter, f.rssAfter / f.rssStart, f.inUseStart, f.inUseAfter);
        }
    }
    reportRounds(state, "rss_mib_start", start);
    reportRounds(state, "rss_mib_big", big);
    reportRounds(state, "rss_mib_after", after);
    reportRounds(state, "in_use_mib_start", inUseStart);
    reportRounds(state, "in_use_mib_after", inUseAfter);
    reportRounds(state, "faults_after", faults);
    reportRounds(state, "after_vs_start", ratio);
    // A round that kept the big scene's memory is the fault, however many others did not.
    state.counters["rss_mib_big_peak"] = *std::max_element(big.begin(), big.end());
}

#if defined(TALP_PROGRAM)
// Builds the big scene from a script on frame 10, replaces it on frame 15 and reports 60
// frames later; the frames between run the game's idle updates only.
const char* const kSwapBundle = R"lua(
local director = tp.Director:getInstance()
local function resident()
  local f = io.open('/proc/self/statm')
  local _, pages = f:read('*n', '*n')
  f:close()
  return pages * 4096 / 1048576
end
local sprites = tonumber(os.getenv('SWAP_SPRITES'))
director:runWithScene(tp.Scene:create())
local frames, startMiB, bigMiB = 0, 0, 0
local big
director:getScheduler():scheduleScriptFunc(function()
  frames = frames + 1
  if frames == 10 then
    startMiB = resident()
    big = tp.Scene:create()
    for i = 1, sprites do
      local s = tp.Sprite:create()
      s:setTextureRect({ x = 0, y = 0, width = 16, height = 16 })
      s:setPosition((i * 7) % 960, (i * 13) % 640)
      big:addChild(s)
    end
    director:replaceScene(big)
  elseif frames == 15 then
    bigMiB = resident()
    director:replaceScene(tp.Scene:create())
    big = nil
  elseif frames == 75 then
    release_print(string.format('swap: %.2f %.2f %.2f %.2f', startMiB, bigMiB, resident(),
      collectgarbage('count') / 1024))
  end
end, 0, false)
)lua";

struct ProgramFigures
{
    double rssStart = 0, rssBig = 0, rssAfter = 0, luaAfter = 0, peak = 0;
};

bool programRound(const std::string& bundle, int sprites, ProgramFigures* out)
{
    const std::string command = "SWAP_SPRITES=" + std::to_string(sprites) + " '" TALP_PROGRAM "' '" + bundle +
                                "' --headless --frames 80 2>/dev/null";
    FILE* run = popen(command.c_str(), "r");
    if (!run) return false;
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, run)) {
        const char* at = std::strstr(line, "swap: ");
        if (at &&
            std::sscanf(at, "swap: %lf %lf %lf %lf", &out->rssStart, &out->rssBig, &out->rssAfter, &out->luaAfter) == 4)
            found = true;
    }
    const bool exited = pclose(run) == 0;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    // The largest child so far: the rounds run the same bundle.
    out->peak = double(children.ru_maxrss) / 1024;
    return found && exited;
}

void BM_SceneSwapMemoryProgram(benchmark::State& state)
{
    const char* text = std::getenv("SWAP_ROUNDS");
    const int rounds = text ? std::max(1, std::atoi(text)) : 3;
    char folder[] = "/tmp/scene_swap_bundle_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no folder for the bundle");
        return;
    }
    const std::string bundle = folder;
    const std::string src = bundle + "/src";
    mkdir(src.c_str(), 0777);
    FILE* main = std::fopen((src + "/main.lua").c_str(), "w");
    if (!main || std::fputs(kSwapBundle, main) < 0) {
        if (main) std::fclose(main);
        state.SkipWithError("the bundle could not be written");
        return;
    }
    std::fclose(main);
    std::vector<double> start, big, after, lua, ratio;
    double peak = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            ProgramFigures f;
            if (!programRound(bundle, int(state.range(0)), &f)) {
                state.SkipWithError("the program run failed");
                break;
            }
            start.push_back(f.rssStart);
            big.push_back(f.rssBig);
            after.push_back(f.rssAfter);
            lua.push_back(f.luaAfter);
            ratio.push_back(f.rssAfter / f.rssStart);
            peak = std::max(peak, f.peak);
            std::fprintf(stderr, "program round %d: start %.1f MiB, big %.1f, after %.1f (%.2fx), Lua %.1f MiB\n",
                         r + 1, f.rssStart, f.rssBig, f.rssAfter, f.rssAfter / f.rssStart, f.luaAfter);
        }
    }
    unlink((src + "/main.lua").c_str());
    rmdir(src.c_str());
    rmdir(folder);
    if (ratio.empty()) return;
    reportRounds(state, "rss_mib_start", start);
    reportRounds(state, "rss_mib_big", big);
    reportRounds(state, "rss_mib_after", after);
    reportRounds(state, "lua_mib_after", lua);
    reportRounds(state, "after_vs_start", ratio);
    state.counters["rss_mib_peak"] = peak;
}
#endif

} // namespace

BENCHMARK(BM_SceneSwapMemory)->Arg(50000)->Arg(200000)->Iterations(1)->Unit(benchmark::kSecond);
#if defined(TALP_PROGRAM)
BENCHMARK(BM_SceneSwapMemoryProgram)->Arg(200000)->Iterations(1)->Unit(benchmark::kSecond);
#endif
