// Laying out a TrueType label of a few hundred characters: letter placement with
// kerning, line breaking at a maximum width, centre alignment and the quad fill.
// The glyphs are rasterised once before timing, so this is the layout cost alone.
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"
#include "talp/text/Label.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace talp;

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void ensureGL()
{
    static const bool ready = [] {
        Director* director = Director::getInstance();
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        director->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, 32, 32)));
        director->setProjection(Director::Projection::_2D);
        return true;
    }();
    (void)ready;
}

std::string paragraph(int characters)
{
    const std::string words = "The quick brown fox jumps over the lazy dog while seven wizards quietly judge boxing. ";
    std::string text;
    while (static_cast<int>(text.size()) < characters)
        text += words;
    text.resize(static_cast<size_t>(characters));
    return text;
}

void layout(benchmark::State& state, unsigned int maxWidth, TextHAlignment alignment)
{
    ensureGL();
    Label* label = Label::createWithTTF(paragraph(static_cast<int>(state.range(0))), kFont, 18);
    if (!label) {
        state.SkipWithError("font not available");
        return;
    }
    label->retain();
    label->setMaxLineWidth(maxWidth);
    label->setAlignment(alignment);
    label->updateContent();
    for (auto _ : state) {
        label->updateContent();
        benchmark::DoNotOptimize(label->getShownLetterCount());
    }
    state.counters["lines"] = label->getStringNumLines();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    label->release();
}

void BM_LabelOneLine(benchmark::State& state)
{
    layout(state, 0, TextHAlignment::LEFT);
}

void BM_LabelWrappedCentred(benchmark::State& state)
{
    layout(state, 300, TextHAlignment::CENTER);
}

} // namespace

BENCHMARK(BM_LabelOneLine)->Arg(100)->Arg(400);
BENCHMARK(BM_LabelWrappedCentred)->Arg(100)->Arg(400);
