// Page faults of a steady frame: 10,000 (and 50,000, 200,000) moving sprites drawn on a
// 960x640 headless view, in one child process with the C library's default heap, in one that
// keeps freed memory on the C library's heap (talp::MemoryPolicy::keepFrameMemory) and in one
// on the program's heap (talp::MemoryPolicy::setUpProgramHeap, as the program starts: freed
// memory kept, the heap on huge pages). By default the library hands the driver's per-frame
// buffers back to the kernel when they are freed and the next frame faults them in again; a
// heap that keeps them maps and unmaps nothing in a steady frame. The driver's buffers in flight
// still reach a new high now and then in the first frames; the kept heap has made the pages past
// its top resident at the frame's end before, where a heap without that faults them in a page
// (or a huge page) at a time.
// Rounds turn between the three children (bench/frame_child.h), the order turning each round.
// Counters, medians and worst rounds: faults_per_frame_*, cpu_ms_per_frame_* (the whole
// process, rasterizer threads included), rss_mib_* (resident after a round), and the per-round
// ratios kept / default.
//   build/bench/bench_frame_heap            (FRAME_ROUNDS=n sets the rounds, 5 by default)
#include "bench/frame_child.h"
#include "bench/round_timing.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace talp;

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;

enum class Heap
{
    Default,
    Kept,
    Program,
};

// Runs in the child: the heap as asked, then the scene; returns one frame's drawing.
std::function<void()> spriteScene(Heap heap, int sprites)
{
    if (heap == Heap::Kept) talp::MemoryPolicy::keepFrameMemory();
    if (heap == Heap::Program) talp::MemoryPolicy::setUpProgramHeap();
    GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
    GLViewImpl* view = GLViewImpl::createWithRect("bench", Rect(0, 0, kWidth, kHeight));
    if (!view) return {};
    Director* director = Director::getInstance();
    director->setOpenGLView(view);
    director->setProjection(Director::Projection::_2D);
    std::vector<unsigned char> pixels(64 * 64 * 4, 200);
    auto* texture = new Texture2D();
    texture->initWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 64, 64, Size(64, 64));
    Node* root = Node::create();
    auto* all = new std::vector<Sprite*>();
    for (int i = 0; i < sprites; ++i) {
        Sprite* s = Sprite::createWithTexture(texture, Rect(static_cast<float>((i % 4) * 16), 0, 16, 16));
        root->addChild(s);
        all->push_back(s);
    }
    root->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    Renderer* renderer = director->getRenderer();
    return [=, t = size_t(0)]() mutable {
        ++t;
        for (size_t i = 0; i < all->size(); ++i)
            (*all)[i]->setPosition(static_cast<float>((i * 7 + t) % kWidth), static_cast<float>((i * 13) % kHeight));
        renderer->resetCounts();
        root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
        view->swapBuffers();
        // What the program does at the end of each frame: on its heap, the growth goes on huge pages.
        talp::MemoryPolicy::frameEnded();
    };
}

int roundsWanted()
{
    const char* text = std::getenv("FRAME_ROUNDS");
    return text ? std::max(3, std::atoi(text)) : 5;
}

void BM_FrameHeap(benchmark::State& state)
{
    const int sprites = static_cast<int>(state.range(0));
    const uint32_t frames = sprites > 50000 ? 10 : 20;
    const int kSides = 3;
    const Heap heaps[kSides] = {Heap::Default, Heap::Kept, Heap::Program};
    const char* const names[kSides] = {"default", "kept", "program"};
    FrameChild children[kSides];
    for (int side = 0; side < kSides; ++side) {
        const Heap heap = heaps[side];
        if (!children[side].start([=] { return spriteScene(heap, sprites); })) {
            state.SkipWithError("no headless surface");
            return;
        }
    }
    std::vector<double> faults[kSides], cpu[kSides], rss[kSides], cpuRatio, rssRatio;
    for (auto _ : state) {
        for (int r = 0; r < roundsWanted(); ++r) {
            FrameRound got[kSides];
            // The order turns, so that no side always follows the same one.
            for (int step = 0; step < kSides; ++step) {
                const int side = (r + step) % kSides;
                if (!children[side].round(frames, &got[side])) {
                    state.SkipWithError("a drawing process ended");
                    return;
                }
            }
            for (int side = 0; side < kSides; ++side) {
                faults[side].push_back(double(got[side].faults) / frames);
                cpu[side].push_back(double(got[side].cpuNs) / frames * 1e-6);
                rss[side].push_back(double(got[side].rssBytes) / (1 << 20));
            }
            const FrameRound &p = got[0], &k = got[1];
            cpuRatio.push_back(p.cpuNs > 0 ? double(k.cpuNs) / double(p.cpuNs) : 0);
            rssRatio.push_back(p.rssBytes > 0 ? double(k.rssBytes) / double(p.rssBytes) : 0);
        }
        state.SetIterationTime(median(cpu[1]) * 1e-3);
    }
    for (int side = 0; side < kSides; ++side) {
        const std::string name = names[side];
        reportRounds(state, "faults_per_frame_" + name, faults[side]);
        reportRounds(state, "cpu_ms_per_frame_" + name, cpu[side]);
        reportRounds(state, "rss_mib_" + name, rss[side]);
    }
    reportRounds(state, "cpu_kept_vs_default", cpuRatio);
    reportRounds(state, "rss_kept_vs_default", rssRatio);
}

} // namespace

BENCHMARK(BM_FrameHeap)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(200000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
