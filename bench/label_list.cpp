// A chat or log of N TrueType labels, one line each, added to a ScrollView (whose inner
// container cascades colour and opacity to its children on every addChild) and to a plain
// Node. The figure is the processor time of making and adding the N labels. A round makes at
// least 40,000 labels a side, in fills of N that alternate between the sides (a fill of 1,000
// takes a few milliseconds, which one stall of a loaded machine doubles); one untimed fill of
// each side comes first, since the first list of the process grows the heap and which side
// that lands on says nothing about either. Counters, medians over the rounds and beside each
// its worst round (_worst): scroll_view_ms and node_ms per fill, the per-round ratio
// scroll_view_vs_node; load_1min is the machine's load when the case started.
//   build-rel/bench/bench_label_list
#include "bench/round_timing.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"
#include "talp/text/Label.h"
#include "talp/ui/ScrollView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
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
    double load = 0;
    getloadavg(&load, 1);
    // Seconds of one fill of a fresh list of that kind (0 ScrollView, 1 Node).
    const auto timedFill = [count](int which) {
        Node* list = which == 0 ? static_cast<Node*>(ui::ScrollView::create()) : Node::create();
        list->retain();
        const double seconds = fill(list, count);
        list->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        return seconds;
    };
    timedFill(0);
    timedFill(1);
    const int fillsPerRound = std::max(1, 40000 / std::max(1, count));
    std::vector<double> seconds[2], ratios;
    long turn = 0;
    for (auto _ : state) {
        double sum[2] = {0, 0};
        for (int fills = 0; fills < fillsPerRound; ++fills, ++turn) {
            for (int step = 0; step < 2; ++step) {
                const int which = int((turn + step) % 2);
                sum[which] += timedFill(which);
            }
        }
        for (int which = 0; which < 2; ++which)
            seconds[which].push_back(sum[which] / fillsPerRound);
        ratios.push_back(sum[0] / sum[1]);
    }
    reportRounds(state, "scroll_view_ms", seconds[0], 1e3);
    reportRounds(state, "node_ms", seconds[1], 1e3);
    reportRounds(state, "scroll_view_vs_node", ratios);
    state.counters["load_1min"] = load;
}
BENCHMARK(BM_LabelsIntoScrollViewAgainstNode)->Arg(1000)->Arg(10000)->Iterations(9)->Unit(benchmark::kSecond);

} // namespace
