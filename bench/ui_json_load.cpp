// A UI file of 1,001 widgets (a root panel, 250 panels each holding a system-font label,
// an image view and a button) loaded by the reader, against reading the same file and
// parsing it with rapidjson: BM_WidgetFromJsonFile ÷ BM_ReadAndParse is the reader's cost
// over the parse. Each load is dropped before the next.
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/ui/Widget.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <unistd.h>

#include <cstdio>
#include <string>

using namespace talp;

namespace {

constexpr int kPanels = 250;

std::string uiJson()
{
    std::string children;
    for (int i = 0; i < kPanels; ++i) {
        const std::string n = std::to_string(i);
        if (i) children += ",";
        children += "{\"classname\": \"Panel\", \"options\": {\"name\": \"panel" + n +
                    "\", \"width\": 120, \"height\": 30, \"x\": " + std::to_string(i % 4 * 120) +
                    ", \"y\": " + std::to_string(i / 4 * 30) +
                    "}, \"children\": ["
                    "{\"classname\": \"Label\", \"options\": {\"name\": \"label" + n +
                    "\", \"text\": \"Item " + n +
                    "\", \"fontSize\": 14, \"fontName\": \"DejaVu Sans\", \"x\": 40, \"y\": 15}},"
                    "{\"classname\": \"ImageView\", \"options\": {\"name\": \"icon" + n +
                    "\", \"x\": 10, \"y\": 15}},"
                    "{\"classname\": \"Button\", \"options\": {\"name\": \"button" + n +
                    "\", \"x\": 100, \"y\": 15, \"text\": \"\"}}]}";
    }
    return "{\"version\": \"1.6.0.0\", \"designWidth\": 480, \"designHeight\": 2000, \"widgetTree\": "
           "{\"classname\": \"Panel\", \"options\": {\"name\": \"root\", \"width\": 480, \"height\": 2000}, "
           "\"children\": [" +
           children + "]}}";
}

const std::string& fixture()
{
    static const std::string path = [] {
        Director* director = Director::getInstance();
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        director->setOpenGLView(GLViewImpl::createWithRect("bench_ui_json", Rect(0, 0, 480, 320)));
        const std::string p = "/tmp/bench_ui_json_" + std::to_string(getpid()) + ".json";
        const std::string text = uiJson();
        FILE* f = std::fopen(p.c_str(), "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

void BM_WidgetFromJsonFile(benchmark::State& state)
{
    const std::string& path = fixture();
    for (auto _ : state) {
        ui::Widget* root = studio::GUIReader::getInstance()->widgetFromJsonFile(path.c_str());
        if (!root) {
            state.SkipWithError("the UI file did not load");
            break;
        }
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WidgetFromJsonFile)->Unit(benchmark::kMillisecond);

// The load and its first frame: every label is laid out and drawn once.
void BM_WidgetFromJsonFileAndDraw(benchmark::State& state)
{
    const std::string& path = fixture();
    Renderer* renderer = Director::getInstance()->getRenderer();
    for (auto _ : state) {
        ui::Widget* root = studio::GUIReader::getInstance()->widgetFromJsonFile(path.c_str());
        if (!root) {
            state.SkipWithError("the UI file did not load");
            break;
        }
        root->visit(renderer, Mat4::IDENTITY, 0);
        renderer->render();
        state.PauseTiming();
        renderer->clean();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WidgetFromJsonFileAndDraw)->Unit(benchmark::kMillisecond);

void BM_ReadAndParse(benchmark::State& state)
{
    const std::string& path = fixture();
    for (auto _ : state) {
        const std::string content = FileUtils::getInstance()->getStringFromFile(path);
        rapidjson::Document document;
        document.Parse<0>(content.c_str());
        benchmark::DoNotOptimize(document.IsObject());
    }
}
BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMillisecond);

} // namespace
