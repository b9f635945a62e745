// Resident memory around a big scene: a game on a 960x640 headless view with the program's
// heap settings (EngineStartup::keepFrameMemory) runs an empty scene, replaces it with one of
// 200,000 sprites, draws, and replaces that by an empty scene again. Each round is a fresh
// child process. Counters, medians over the rounds: rss_mib_start (the empty scene before),
// rss_mib_big, rss_mib_after (the empty scene after the swap), in_use_mib_start and
// in_use_mib_after (the heap's live bytes: a growth there is memory still held, not free heap
// left mapped), faults_after (page faults of the frames after the swap), and the per-round
// ratio after_vs_start.
//   build/bench/bench_scene_swap_memory      (SWAP_ROUNDS=n sets the rounds, 3 by default)
#include "bench/child_pipe.h"
#include "bench/round_timing.h"
#include "game/Classes/startup/EngineStartup.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Sprite.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
    EngineStartup::keepFrameMemory();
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
        }
    }
    state.counters["rss_mib_start"] = median(start);
    state.counters["rss_mib_big"] = median(big);
    state.counters["rss_mib_after"] = median(after);
    state.counters["in_use_mib_start"] = median(inUseStart);
    state.counters["in_use_mib_after"] = median(inUseAfter);
    state.counters["faults_after"] = median(faults);
    state.counters["after_vs_start"] = median(ratio);
}

} // namespace

BENCHMARK(BM_SceneSwapMemory)->Arg(50000)->Arg(200000)->Iterations(1)->Unit(benchmark::kSecond);
