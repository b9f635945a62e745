// The first load of a UI file of 10,001 widgets in a process against a repeat load of the same
// file in that process: what a game pays for the first screen it opens over what the repeat
// loads of bench_ui_json_load report.
//
// Each round is a child process of its own, forked from this one before it has loaded any UI
// file (it ran the engine start-up only, as the program has when it opens its first screen).
// The child keeps freed memory as the program does (talp::MemoryPolicy::keepFrameMemory), makes its
// view, loads the file once (the first load), drops it and loads it three more times (the
// repeats), then reads the file and parses it whole into one document, in place, three times.
// Each round runs four children one after the other, in turns: two with the C library's heap as
// it comes, two with the heap the program sets up (talp::MemoryPolicy::useHugePageHeap, in steps
// of the program's size); of each pair one has the heap grown at once for a big file's load, as
// the reader has it (talp::MemoryPolicy::expectLoad), the other not (counters prefixed "cold_").
// The counters are medians over the rounds of each child's figures, the program's heap's
// prefixed "huge_": the first load's ratio to the median repeat in wall time and in the loading
// thread's CPU time, both loads' minor page faults in that thread, the time that thread waited
// for a processor during each (on a loaded machine the most of what a first load takes beyond
// its CPU time), the heap the allocator holds
// after the first, the resident memory the first added, the resident memory the heap's set-up
// added, the child's peak resident memory, the repeat against the parse, and the heap bytes the
// tree the first load made holds, per widget. Beside the median of the first load's ratio, its
// 90th percentile and its worst over the rounds ("_p90", "_worst"): on a loaded machine a
// single first load is what a player waits for, and the median hides the rounds where the first
// load waited long for a processor.
//
// Every load, the first and each repeat, does the same work: the textures it loaded and the
// file paths it looked up are dropped after it, so that no repeat finds what the first cached.
//
// A child's first write to a page it shares with this process costs a copy of it: this
// process writes the UI files from a child too, so that its heap holds no freed pieces of
// them for the loads to reuse.
//
// The argument is the file's form, as in bench_ui_json_load: 0 few keys and no images, 1 an
// editor's export with images beside the file.
#include "bench/child_pipe.h"
#include "bench/round_timing.h"
#include "bench/ui_json_files.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/ui/Widget.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace talp;

namespace {

constexpr int kPanels = 2500;
constexpr int kWidgets = 4 * kPanels + 1;
constexpr int kRepeats = 3;
// Enough single first loads of each kind for a 90th percentile that is not the worst.
constexpr int kRounds = 20;

// What one child measured; the repeat figures are medians of its repeats.
struct ChildFigures
{
    double status = -1; // 0 when every load made its tree
    double firstWall = 0, firstCpu = 0, firstFaults = 0, firstWait = 0, firstHeapMiB = 0, firstResidentMiB = 0,
           firstTreeBytes = 0;
    double repeatWall = 0, repeatCpu = 0, repeatFaults = 0, repeatWait = 0, repeatHeapMiB = 0;
    double parseWall = 0;
    double setupResidentMiB = 0, peakMiB = 0;
};

// The loading thread's: what the load waited for.
long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// Seconds the loading thread has waited for a processor, ready to run; 0 where the system does
// not tell.
double runQueueWait()
{
    unsigned long long running = 0, waiting = 0;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        if (std::fscanf(f, "%llu %llu", &running, &waiting) != 2) waiting = 0;
        std::fclose(f);
    }
    return 1e-9 * double(waiting);
}

// Resident memory of this process: with freed memory kept, what a load left resident is what
// it held at its peak.
double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / double(1 << 20);
}

// Bytes the allocator holds from the system: its heap and its mapped blocks.
double heapMiB()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.arena + m.hblkhd) / double(1 << 20);
}

std::string fixtureDirectory()
{
    static const std::string directory = "/tmp/bench_ui_json_first_" + std::to_string(getpid()) + "/";
    return directory;
}

std::string fileOfForm(int form)
{
    return fixtureDirectory() + (form == 1 ? "editor.json" : "sparse.json");
}

// Written once, by a child: the parent's heap stays as the start-up left it, without the
// freed pieces of the texts made here, and it has not used the image code the loads use.
bool writeFixture()
{
    static const bool written = [] {
        const std::string& directory = fixtureDirectory();
        if (mkdir(directory.c_str(), 0700) != 0) return false;
        pid_t writer = fork();
        if (writer == 0) {
            uibench::writeFile(fileOfForm(0), uibench::sparseJson(kPanels));
            uibench::writeFile(fileOfForm(1), uibench::editorJson(kPanels));
            uibench::writeUiImages(directory);
            _exit(0);
        }
        int status = 0;
        return writer > 0 && waitpid(writer, &status, 0) == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return written;
}

struct RemoveFixture
{
    ~RemoveFixture()
    {
        const std::string& directory = fixtureDirectory();
        for (const char* name :
             {"sparse.json", "editor.json", "icon.png", "button.png", "button_pressed.png", "button_disabled.png"})
            unlink((directory + name).c_str());
        rmdir(directory.c_str());
    }
};

struct LoadFigures
{
    bool made = false;
    double wall = 0, cpu = 0, faults = 0, wait = 0, heapMiB = 0, residentMiB = 0, treeBytes = 0;
};

// Bytes handed out by the allocator and not yet freed.
double heapInUse()
{
    return double(mallinfo2().uordblks);
}

LoadFigures timedLoad(const std::string& path)
{
    LoadFigures f;
    const long faults = minorFaults();
    const double waited = runQueueWait();
    const double resident = residentMiB();
    const double inUse = heapInUse();
    const double wall = clockSeconds(CLOCK_MONOTONIC), cpu = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    f.made = studio::GUIReader::getInstance()->widgetFromJsonFile(path.c_str()) != nullptr;
    f.wall = clockSeconds(CLOCK_MONOTONIC) - wall;
    f.cpu = clockSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
    f.faults = double(minorFaults() - faults);
    f.wait = runQueueWait() - waited;
    f.heapMiB = heapMiB();
    f.residentMiB = residentMiB() - resident;
    // The document is gone by now: what is left is the tree, held by the release pool.
    f.treeBytes = heapInUse() - inUse;
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    Director::getInstance()->getTextureCache()->removeUnusedTextures();
    FileUtils::getInstance()->purgeCachedEntries();
    return f;
}

[[noreturn]] void measureInChild(int form, bool hugePageHeap, bool grow, int answers)
{
    ChildFigures out;
    talp::MemoryPolicy::setLoadGrowthEnabled(grow);
    // The program keeps freed memory from its start; the child's loads run as they would there.
    talp::MemoryPolicy::keepFrameMemory();
    const double beforeSetup = residentMiB();
    if (hugePageHeap && !talp::MemoryPolicy::useHugePageHeap(talp::MemoryPolicy::kHugePageHeapStep)) {
        writeAll(answers, &out, sizeof out);
        _exit(0);
    }
    out.setupResidentMiB = residentMiB() - beforeSetup;
    GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
    if (GLView* view = GLViewImpl::createWithRect("bench_ui_json_first", Rect(0, 0, 480, 320))) {
        Director::getInstance()->setOpenGLView(view);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        Director::getInstance()->getTextureCache()->removeUnusedTextures();
        FileUtils::getInstance()->purgeCachedEntries();
        const std::string path = fileOfForm(form);
        const LoadFigures first = timedLoad(path);
        bool made = first.made;
        std::vector<double> wall, cpu, faults, waits, heap, parse;
        for (int i = 0; i < kRepeats; ++i) {
            const LoadFigures again = timedLoad(path);
            made = made && again.made;
            wall.push_back(again.wall);
            cpu.push_back(again.cpu);
            faults.push_back(again.faults);
            waits.push_back(again.wait);
            heap.push_back(again.heapMiB);
        }
        for (int i = 0; i < kRepeats; ++i) {
            const double start = clockSeconds(CLOCK_MONOTONIC);
            std::string content = FileUtils::getInstance()->getStringFromFile(path);
            rapidjson::Document document;
            made = made && json::parseInsituOnePass(document, &content[0]);
            parse.push_back(clockSeconds(CLOCK_MONOTONIC) - start);
        }
        out.status = made ? 0 : -1;
        out.firstWall = first.wall;
        out.firstCpu = first.cpu;
        out.firstFaults = first.faults;
        out.firstWait = first.wait;
        out.firstHeapMiB = first.heapMiB;
        out.firstResidentMiB = first.residentMiB;
        out.firstTreeBytes = first.treeBytes;
        out.repeatWall = median(wall);
        out.repeatCpu = median(cpu);
        out.repeatFaults = median(faults);
        out.repeatWait = median(waits);
        out.repeatHeapMiB = median(heap);
        out.parseWall = median(parse);
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        out.peakMiB = double(u.ru_maxrss) / 1024.0;
    }
    writeAll(answers, &out, sizeof out);
    _exit(0);
}

// One fresh process's figures; status stays -1 when it failed.
ChildFigures runChild(int form, bool hugePageHeap, bool grow)
{
    ChildFigures figures;
    int answers[2];
    if (pipe(answers) != 0) return figures;
    pid_t child = fork();
    if (child == 0) {
        close(answers[0]);
        measureInChild(form, hugePageHeap, grow, answers[1]);
    }
    close(answers[1]);
    if (child < 0 || !readAll(answers[0], &figures, sizeof figures)) figures.status = -1;
    close(answers[0]);
    int status = 0;
    if (child > 0 && (waitpid(child, &status, 0) != child || !WIFEXITED(status))) figures.status = -1;
    return figures;
}

void BM_FirstLoadAgainstRepeat(benchmark::State& state)
{
    // The directory's name first: statics go in the reverse order of their making, and the
    // removal needs the name.
    fixtureDirectory();
    static RemoveFixture removeAtExit;
    // A child that dies must end the case with an error, not the whole program by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    if (!writeFixture()) {
        state.SkipWithError("the UI files could not be written");
        return;
    }
    const int form = int(state.range(0));
    struct Series
    {
        std::vector<double> first, repeat, parse, wallRatio, cpuRatio, parseRatio, firstFaults, repeatFaults, firstWait,
            repeatWait, firstHeap, firstResident, setupResident, peak, widgetBytes;
    } series[4];
    int round = 0;
    for (auto _ : state) {
        // In turns, so that a change in the machine's load falls on every kind alike: kind bit 0
        // the program's heap, bit 1 no growth for the load.
        const int start = round++ % 4;
        for (int k = 0; k < 4; ++k) {
            const int kind = (start + k) % 4;
            const bool huge = kind & 1, grow = !(kind & 2);
            const ChildFigures f = runChild(form, huge, grow);
            if (f.status != 0) {
                state.SkipWithError("a loading process failed, a load made no tree or the heap was not set up");
                return;
            }
            if (huge && grow) state.SetIterationTime(f.firstWall);
            Series& s = series[kind];
            s.first.push_back(f.firstWall);
            s.repeat.push_back(f.repeatWall);
            s.parse.push_back(f.parseWall);
            s.wallRatio.push_back(f.firstWall / f.repeatWall);
            s.cpuRatio.push_back(f.firstCpu / f.repeatCpu);
            s.parseRatio.push_back(f.repeatWall / f.parseWall);
            s.firstFaults.push_back(f.firstFaults);
            s.repeatFaults.push_back(f.repeatFaults);
            s.firstWait.push_back(f.firstWait);
            s.repeatWait.push_back(f.repeatWait);
            s.firstHeap.push_back(f.firstHeapMiB);
            s.firstResident.push_back(f.firstResidentMiB);
            s.setupResident.push_back(f.setupResidentMiB);
            s.peak.push_back(f.peakMiB);
            s.widgetBytes.push_back(f.firstTreeBytes / kWidgets);
        }
    }
    for (int kind = 0; kind < 4; ++kind) {
        const Series& s = series[kind];
        const std::string p = std::string(kind & 2 ? "cold_" : "") + (kind & 1 ? "huge_" : "");
        reportRounds(state, p + "first_ms", s.first, 1e3);
        reportRounds(state, p + "repeat_ms", s.repeat, 1e3);
        reportRounds(state, p + "parse_ms", s.parse, 1e3);
        reportRounds(state, p + "first_per_repeat", s.wallRatio);
        state.counters[p + "first_per_repeat_p90"] = percentile(s.wallRatio, 0.9);
        reportRounds(state, p + "cpu_first_per_repeat", s.cpuRatio);
        reportRounds(state, p + "repeat_per_parse", s.parseRatio);
        reportRounds(state, p + "first_faults", s.firstFaults);
        reportRounds(state, p + "repeat_faults", s.repeatFaults);
        reportRounds(state, p + "first_wait_ms", s.firstWait, 1e3);
        reportRounds(state, p + "repeat_wait_ms", s.repeatWait, 1e3);
        reportRounds(state, p + "first_heap_MiB", s.firstHeap);
        reportRounds(state, p + "first_resident_MiB", s.firstResident);
        reportRounds(state, p + "setup_resident_MiB", s.setupResident);
        reportRounds(state, p + "peak_MiB", s.peak);
        reportRounds(state, p + "widget_bytes", s.widgetBytes);
    }
}
BENCHMARK(BM_FirstLoadAgainstRepeat)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
