// A chat or log of N TrueType labels, one line each, added to a ScrollView (whose inner
// container cascades colour and opacity to its children on every addChild) and to a plain
// Node, in rounds that alternate between the two. The figure is the processor time of making
// and adding the N labels. Counters, medians over the rounds: scroll_view_ms, node_ms and the
// per-round ratio scroll_view_vs_node.
//   build/bench/bench_label_list
#include "bench/round_timing.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"
#include "talp/text/Label.h"
#include "talp/ui/ScrollView.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace talp;

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void ensureGL()
{
    static const bool ready = [] {
        Director* director = Director::getInstance();
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        director->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, 960, 640)));
        director->setProjection(Director::Projection::_2D);
        return true;
    }();
    (void)ready;
}

// Seconds of processor time to make `count` labels and add them to `list`.
double fill(Node* list, int count)
{
    const double start = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < count; ++i) {
        Label* line =
            Label::createWithTTF("player" + std::to_string(i % 97) + ": line " + std::to_string(i), kFont, 18);
        line->setPosition(10, 20.0f * float(i));
        list->addChild(line);
    }
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
}

void BM_LabelsIntoScrollViewAgainstNode(benchmark::State& state)
{
    ensureGL();
    const int count = int(state.range(0));
    if (!Label::createWithTTF("warm", kFont, 18)) {
        state.SkipWithError("font not available");
        return;
    }
    std::vector<double> seconds[2], ratios;
    long round = 0;
    for (auto _ : state) {
        for (int step = 0; step < 2; ++step) {
            const int which = int((round + step) % 2);
            Node* list = which == 0 ? static_cast<Node*>(ui::ScrollView::create()) : Node::create();
            list->retain();
            seconds[which].push_back(fill(list, count));
            list->release();
            ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        }
        ratios.push_back(seconds[0].back() / seconds[1].back());
        ++round;
    }
    reportRounds(state, "scroll_view_ms", seconds[0], 1e3);
    reportRounds(state, "node_ms", seconds[1], 1e3);
    reportRounds(state, "scroll_view_vs_node", ratios);
}
BENCHMARK(BM_LabelsIntoScrollViewAgainstNode)->Arg(1000)->Arg(5000)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace
