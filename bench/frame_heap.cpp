// Page faults of a steady frame: 10,000 (and 50,000, 200,000) moving sprites drawn on a
// 960x640 headless view, in one child process with the C library's default heap and in one
// that keeps freed memory (talp::MemoryPolicy::keepFrameMemory, as the program starts). By default
// the library hands the driver's per-frame buffers back to the kernel when they are freed and
// the next frame faults them in again.
// Rounds alternate between the two children (bench/frame_child.h). Counters, medians over the
// rounds: faults_per_frame_*, cpu_ms_per_frame_* (the whole process, rasterizer threads
// included), rss_mib_* (resident after a round), and the per-round ratios kept / default.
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
#include <vector>

using namespace talp;

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;

// Runs in the child: the heap as asked, then the scene; returns one frame's drawing.
std::function<void()> spriteScene(bool keepMemory, int sprites)
{
    if (keepMemory) talp::MemoryPolicy::keepFrameMemory();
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
    FrameChild plain, kept;
    if (!plain.start([=] { return spriteScene(false, sprites); }) ||
        !kept.start([=] { return spriteScene(true, sprites); })) {
        state.SkipWithError("no headless surface");
        return;
    }
    std::vector<double> faultsPlain, faultsKept, cpuPlain, cpuKept, rssPlain, rssKept, cpuRatio, rssRatio;
    for (auto _ : state) {
        for (int r = 0; r < roundsWanted(); ++r) {
            FrameRound p, k;
            // Alternate which side goes first, so that neither always follows the other.
            const bool ok = (r % 2 == 0) ? plain.round(frames, &p) && kept.round(frames, &k)
                                         : kept.round(frames, &k) && plain.round(frames, &p);
            if (!ok) {
                state.SkipWithError("a drawing process ended");
                return;
            }
            faultsPlain.push_back(double(p.faults) / frames);
            faultsKept.push_back(double(k.faults) / frames);
            cpuPlain.push_back(double(p.cpuNs) / frames * 1e-6);
            cpuKept.push_back(double(k.cpuNs) / frames * 1e-6);
            rssPlain.push_back(double(p.rssBytes) / (1 << 20));
            rssKept.push_back(double(k.rssBytes) / (1 << 20));
            cpuRatio.push_back(p.cpuNs > 0 ? double(k.cpuNs) / double(p.cpuNs) : 0);
            rssRatio.push_back(p.rssBytes > 0 ? double(k.rssBytes) / double(p.rssBytes) : 0);
        }
        state.SetIterationTime(median(cpuKept) * 1e-3);
    }
    reportRounds(state, "faults_per_frame_default", faultsPlain);
    reportRounds(state, "faults_per_frame_kept", faultsKept);
    reportRounds(state, "cpu_ms_per_frame_default", cpuPlain);
    reportRounds(state, "cpu_ms_per_frame_kept", cpuKept);
    reportRounds(state, "cpu_kept_vs_default", cpuRatio);
    reportRounds(state, "rss_mib_default", rssPlain);
    reportRounds(state, "rss_mib_kept", rssKept);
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
