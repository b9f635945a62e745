// A breakout-sized scene (60 bricks, a paddle, a ball, one label) on a 960x640 headless view,
// drawn by the director's frame loop, three ways, each in a child process of its own with
// rounds alternating between them (bench/frame_child.h):
//   clear    the background is the view's clear colour, no layer;
//   opaque   a full-screen LayerColor at full opacity behind everything (drawn unblended);
//   blended  the same layer under a blend function that keeps blending on and gives the same
//            pixels (source alpha, zero): what the opaque layer cost while it blended.
// The figure is the processor time of the whole process per frame (every thread: the software
// rasterizer fills on threads of its own). Counters, medians over the rounds: cpu_ms_*, and
// the per-round ratios opaque_vs_clear, blended_vs_clear, opaque_vs_blended.
//   build/bench/bench_opaque_layer          (FRAME_ROUNDS=n sets the rounds, 5 by default)
#include "bench/frame_child.h"
#include "bench/round_timing.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Sprite.h"
#include "talp/text/Label.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace talp;

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;

enum class Background
{
    Clear,
    Opaque,
    Blended
};

std::function<void()> breakoutScene(Background background)
{
    GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
    GLViewImpl* view = GLViewImpl::createWithRect("bench", Rect(0, 0, kWidth, kHeight));
    if (!view) return {};
    Director* director = Director::getInstance();
    director->setOpenGLView(view);
    std::vector<unsigned char> white(8 * 8 * 4, 255);
    auto* texture = new Texture2D();
    texture->initWithData(white.data(), white.size(), PixelFormat::RGBA8888, 8, 8, Size(8, 8));
    Scene* root = Scene::create();
    if (background == Background::Clear) {
        glClearColor(20 / 255.0f, 24 / 255.0f, 40 / 255.0f, 1);
    } else {
        LayerColor* layer = LayerColor::create(Color4B(20, 24, 40, 255));
        if (background == Background::Blended) layer->setBlendFunc({GL_SRC_ALPHA, GL_ZERO});
        root->addChild(layer, -1);
    }
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 10; ++col) {
            Sprite* brick = Sprite::createWithTexture(texture);
            brick->setScaleX(80 / 8.0f);
            brick->setScaleY(24 / 8.0f);
            brick->setColor(Color3B(uint8_t(80 + 30 * row), uint8_t(200 - 25 * row), uint8_t(60 + 15 * col)));
            brick->setPosition(84 + col * 88.0f, 560 - row * 32.0f);
            root->addChild(brick);
        }
    Sprite* paddle = Sprite::createWithTexture(texture);
    paddle->setScaleX(120 / 8.0f);
    paddle->setScaleY(16 / 8.0f);
    root->addChild(paddle);
    Sprite* ball = Sprite::createWithTexture(texture);
    ball->setScale(2);
    root->addChild(ball);
    Label* label = Label::createWithSystemFont("Score 0", "DejaVu Sans", 32);
    label->setPosition(480, 600);
    root->addChild(label, 2);
    director->runWithScene(root);
    return [=, t = 0L]() mutable {
        const float phase = static_cast<float>(++t) / 60.0f;
        paddle->setPosition(480 + 300 * std::sin(phase), 40);
        ball->setPosition(480 + 400 * std::sin(phase * 1.7f), 320 + 200 * std::cos(phase * 1.3f));
        director->mainLoop();
    };
}

int roundsWanted()
{
    const char* text = std::getenv("FRAME_ROUNDS");
    return text ? std::max(3, std::atoi(text)) : 5;
}

void BM_OpaqueLayer(benchmark::State& state)
{
    constexpr uint32_t kFrames = 60;
    FrameChild clear, opaque, blended;
    if (!clear.start([] { return breakoutScene(Background::Clear); }) ||
        !opaque.start([] { return breakoutScene(Background::Opaque); }) ||
        !blended.start([] { return breakoutScene(Background::Blended); })) {
        state.SkipWithError("no headless surface");
        return;
    }
    FrameChild* sides[] = {&clear, &opaque, &blended};
    std::vector<double> ms[3], opaqueVsClear, blendedVsClear, opaqueVsBlended;
    for (auto _ : state) {
        for (int r = 0; r < roundsWanted(); ++r) {
            FrameRound got[3];
            // A different side goes first in each round.
            for (int i = 0; i < 3; ++i) {
                const int side = (r + i) % 3;
                if (!sides[side]->round(kFrames, &got[side])) {
                    state.SkipWithError("a drawing process ended");
                    return;
                }
            }
            for (int side = 0; side < 3; ++side)
                ms[side].push_back(double(got[side].cpuNs) / kFrames * 1e-6);
            opaqueVsClear.push_back(double(got[1].cpuNs) / double(std::max<int64_t>(1, got[0].cpuNs)));
            blendedVsClear.push_back(double(got[2].cpuNs) / double(std::max<int64_t>(1, got[0].cpuNs)));
            opaqueVsBlended.push_back(double(got[1].cpuNs) / double(std::max<int64_t>(1, got[2].cpuNs)));
        }
        state.SetIterationTime(median(ms[1]) * 1e-3);
    }
    reportRounds(state, "cpu_ms_clear", ms[0]);
    reportRounds(state, "cpu_ms_opaque", ms[1]);
    reportRounds(state, "cpu_ms_blended", ms[2]);
    reportRounds(state, "opaque_vs_clear", opaqueVsClear);
    reportRounds(state, "blended_vs_clear", blendedVsClear);
    reportRounds(state, "opaque_vs_blended", opaqueVsBlended);
}

} // namespace

BENCHMARK(BM_OpaqueLayer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
