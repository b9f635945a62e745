// A UI file of 1,001 widgets (a root panel, 250 panels each holding a system-font label,
// an image view and a button) loaded by the reader, against reading the same file and
// parsing it with rapidjson: BM_WidgetFromJsonFile ÷ BM_ReadAndParse is the reader's cost
// over the parse. BM_SameTreeInCode builds the same widgets without a file: what a load costs
// at the least. Each load is dropped before the next.
//
// BM_LoadAgainstParse runs the three interleaved in one loop and prints the ratios.
//
// Two forms of the file (the benchmark argument): 0 names only a few keys and no images; 1
// carries, as an editor's export does, every key its widget's reader reads, each with its
// value, and the image views and buttons draw images kept beside the file.
#include "bench/round_timing.h"
#include "bench/ui_json_files.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Image.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/ui/Button.h"
#include "talp/ui/ImageView.h"
#include "talp/ui/Layout.h"
#include "talp/ui/Text.h"
#include "talp/ui/Widget.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace talp;

namespace {

constexpr int kPanels = 250;

struct Fixture
{
    std::string directory;
    std::string files[2];
};

void removeFixture();

const Fixture& fixture()
{
    static const Fixture made = [] {
        Director* director = Director::getInstance();
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        director->setOpenGLView(GLViewImpl::createWithRect("bench_ui_json", Rect(0, 0, 480, 320)));
        Fixture f;
        f.directory = "/tmp/bench_ui_json_" + std::to_string(getpid()) + "/";
        FileUtils::getInstance()->createDirectory(f.directory);
        f.files[0] = f.directory + "sparse.json";
        f.files[1] = f.directory + "editor.json";
        uibench::writeFile(f.files[0], uibench::sparseJson(kPanels));
        uibench::writeFile(f.files[1], uibench::editorJson(kPanels));
        uibench::writeUiImages(f.directory);
        std::atexit(removeFixture);
        return f;
    }();
    return made;
}

void removeFixture()
{
    FileUtils::getInstance()->removeDirectory(fixture().directory);
}

void dropLoaded()
{
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

ui::Widget* sameTreeInCode(bool images)
{
    const std::string& directory = fixture().directory;
    ui::Layout* root = ui::Layout::create();
    root->setContentSize(Size(480, 2000));
    for (int i = 0; i < kPanels; ++i) {
        ui::Layout* panel = ui::Layout::create();
        panel->setContentSize(Size(120, 30));
        panel->setPosition(Vec2(float(i % 4 * 120), float(i / 4 * 30)));
        ui::Text* label = ui::Text::create("Item " + std::to_string(i), "DejaVu Sans", 14);
        label->setPosition(Vec2(40, 15));
        panel->addChild(label);
        ui::ImageView* icon = images ? ui::ImageView::create(directory + "icon.png") : ui::ImageView::create();
        icon->setPosition(Vec2(10, 15));
        panel->addChild(icon);
        ui::Button* button = images ? ui::Button::create(directory + "button.png", directory + "button_pressed.png",
                                                         directory + "button_disabled.png")
                                    : ui::Button::create();
        button->setPosition(Vec2(100, 15));
        panel->addChild(button);
        root->addChild(panel);
    }
    return root;
}

bool readAndParse(const std::string& path)
{
    const std::string content = FileUtils::getInstance()->getStringFromFile(path);
    rapidjson::Document document;
    document.Parse<0>(content.c_str());
    return document.IsObject();
}

void BM_WidgetFromJsonFile(benchmark::State& state)
{
    const std::string& path = fixture().files[state.range(0)];
    for (auto _ : state) {
        ui::Widget* root = studio::GUIReader::getInstance()->widgetFromJsonFile(path.c_str());
        if (!root) {
            state.SkipWithError("the UI file did not load");
            break;
        }
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        dropLoaded();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WidgetFromJsonFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The load and its first frame: every label is laid out and drawn once.
void BM_WidgetFromJsonFileAndDraw(benchmark::State& state)
{
    const std::string& path = fixture().files[state.range(0)];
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
BENCHMARK(BM_WidgetFromJsonFileAndDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor under any reader: the same 1,001 widgets made in code, with the file's images and
// texts, and no file at all.
void BM_SameTreeInCode(benchmark::State& state)
{
    const bool images = state.range(0) == 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sameTreeInCode(images));
        state.PauseTiming();
        dropLoaded();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SameTreeInCode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadAndParse(benchmark::State& state)
{
    const std::string& path = fixture().files[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(readAndParse(path));
}
BENCHMARK(BM_ReadAndParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One round is a load, a read and parse of the same file, and the same tree built in code, in
// an order that turns each round so none always runs on a warm cache. The counters are medians
// over the rounds: milliseconds of each and the load's ratios to the other two in the round, in
// wall time and in this thread's CPU time (all three run on it alone), which a loaded machine
// disturbs less.
void BM_LoadAgainstParse(benchmark::State& state)
{
    const std::string& path = fixture().files[state.range(0)];
    const bool images = state.range(0) == 1;
    std::vector<double> took[3], perParse, perCode, cpuPerParse, cpuPerCode;
    long rounds = 0;
    for (auto _ : state) {
        double wall[3] = {0, 0, 0}, cpu[3] = {0, 0, 0};
        for (int step = 0; step < 3; ++step) {
            const int which = int((rounds + step) % 3);
            const double start = clockSeconds(CLOCK_MONOTONIC), cpuStart = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
            bool made = true;
            if (which == 0)
                made = studio::GUIReader::getInstance()->widgetFromJsonFile(path.c_str()) != nullptr;
            else if (which == 1)
                made = readAndParse(path);
            else
                benchmark::DoNotOptimize(sameTreeInCode(images));
            wall[which] = clockSeconds(CLOCK_MONOTONIC) - start;
            cpu[which] = clockSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
            took[which].push_back(wall[which]);
            dropLoaded();
            if (!made) {
                state.SkipWithError("the UI file did not load or parse");
                return;
            }
        }
        perParse.push_back(wall[0] / wall[1]);
        perCode.push_back(wall[0] / wall[2]);
        cpuPerParse.push_back(cpu[0] / cpu[1]);
        cpuPerCode.push_back(cpu[0] / cpu[2]);
        ++rounds;
    }
    reportRounds(state, "load_ms", took[0], 1e3);
    reportRounds(state, "parse_ms", took[1], 1e3);
    reportRounds(state, "code_ms", took[2], 1e3);
    reportRounds(state, "load_per_parse", perParse);
    reportRounds(state, "load_per_code", perCode);
    reportRounds(state, "cpu_load_per_parse", cpuPerParse);
    reportRounds(state, "cpu_load_per_code", cpuPerCode);
}
BENCHMARK(BM_LoadAgainstParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The file parsed whole into one document in place, bounded in nesting, as the reader parses a
// file that names its version or sprite sheets after its tree (it builds other files' widgets
// as it reads them).
void BM_ReadAndParseAsTheReader(benchmark::State& state)
{
    const std::string& path = fixture().files[state.range(0)];
    for (auto _ : state) {
        std::string content = FileUtils::getInstance()->getStringFromFile(path);
        rapidjson::Document document;
        benchmark::DoNotOptimize(json::parseInsituOnePass(document, &content[0]));
    }
}
BENCHMARK(BM_ReadAndParseAsTheReader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
