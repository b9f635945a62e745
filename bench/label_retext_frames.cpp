// Score labels whose text is set on every frame, drawn by the director into a headless surface:
// the main thread's time per frame without a window, so without the X server's round trips.
// The second argument stands for what a window's frame does between two frames to the
// processor's caches (the software rasterizer's clear and present move some megabytes): 1
// reads 16 MiB between frames, untimed, so each frame starts from a cold cache. The third
// argument 1 times the labels' own part alone: texts set and the scene visited into the
// renderer's queue, which is then emptied without drawing.
//   build/bench/bench_label_retext_frames
#include "talp/platform/GLView.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/platform/linux/view/SurfaceView.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"
#include "talp/text/Label.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace talp;

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kWidth = 960;
constexpr int kHeight = 640;

int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::string labelText(int i, long t)
{
    return "Score " + std::to_string(t * 7 + i * 13);
}

void BM_LabelRetextFrames(benchmark::State& state)
{
    static GLViewImpl* view = [] {
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        return GLViewImpl::createWithRect("labels", Rect(0, 0, kWidth, kHeight));
    }();
    if (!view) {
        state.SkipWithError("no headless surface");
        return;
    }
    Director* director = Director::getInstance();
    director->setOpenGLView(view);
    const int count = int(state.range(0));
    const bool coldCaches = state.range(1) != 0;
    const bool visitOnly = state.range(2) != 0;
    Scene* root = Scene::create();
    std::vector<Label*> labels;
    for (int i = 0; i < count; ++i) {
        Label* label = Label::createWithTTF(labelText(i, 0), kFont, 16);
        if (!label) {
            state.SkipWithError("no label");
            return;
        }
        label->setTextColor(Color4B(255, 220, 90, 255));
        label->setAnchorPoint(Vec2(0, 1));
        label->setPosition(float(8 + (i % 10) * 95), float(kHeight - (8 + (i / 10 * 20) % 620)));
        root->addChild(label);
        labels.push_back(label);
    }
    if (director->getRunningScene())
        director->replaceScene(root);
    else
        director->runWithScene(root);
    auto* surface = static_cast<SurfaceView*>(view->getEAGLView());
    std::vector<uint8_t> sweep(coldCaches ? size_t(16) << 20 : 0, 1);
    uint64_t sum = 0;
    long t = 0;
    const auto frame = [&] {
        for (int i = 0; i < count; ++i)
            labels[size_t(i)]->setString(labelText(i, t));
        ++t;
        surface->makeCurrent();
        director->mainLoop();
    };
    for (int warm = 0; warm < 30; ++warm)
        frame();
    Renderer* renderer = director->getRenderer();
    for (auto _ : state) {
        for (size_t i = 0; i < sweep.size(); i += 64)
            sum += sweep[i];
        const int64_t start = threadCpuNs();
        if (visitOnly) {
            for (int i = 0; i < count; ++i)
                labels[size_t(i)]->setString(labelText(i, t));
            ++t;
            root->visit(renderer, Mat4::IDENTITY, 0);
            renderer->clean();
        } else {
            frame();
        }
        state.SetIterationTime(double(threadCpuNs() - start) / 1e9);
    }
    benchmark::DoNotOptimize(sum);
}

} // namespace

BENCHMARK(BM_LabelRetextFrames)
    ->Args({1, 0, 0})
    ->Args({100, 0, 0})
    ->Args({100, 1, 0})
    ->Args({100, 0, 1})
    ->Args({100, 1, 1})
    ->Args({1000, 0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
