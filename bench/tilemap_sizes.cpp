// TMX maps of 64 x 64 to 1024 x 1024 tiles (every cell a tile, base64-zlib data) in both
// layer classes on a 320 x 320 headless view: BM_LoadAndFirstFrame parses the map, builds
// its layer and draws one frame; BM_ScrollingFrame draws a frame of a map moved by one
// point, so the fast layer culls again. Each frame ends with glFinish, so the driver's
// work counts. ns_per_tile is printed in seconds-style units: "254s" reads 254 ns.
//
// BM_ClassicFrameAt1024AgainstAt64 interleaves the classic map's scrolling frames at both
// ends of that range and reports the ratio of their median main-thread CPU.
//
// BM_MapAtTheCapThroughTheProgram runs the program itself (build/game/linux/corvane_halder,
// or $TILEMAP_PROGRAM) headless on a bundle whose map is 8192 x 8192 tiles (2^26 cells)
// from a zstd file of a few tens of KB, scrolling it for 30 frames, in each class; it
// reports the CPU seconds of the load, the median CPU milliseconds of a frame (both read
// by the script with os.clock) and the child's peak resident MiB (wait4). With
// $TILEMAP_PROGRAM_BEFORE set, every iteration runs that program too, interleaved, and the
// counters get its figures and the ratios beside them.
#include "bench/round_timing.h"
#include "talp/effects/FastTMXTiledMap.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "tests/support/EncodedBytes.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace talp;

using namespace encoded;

namespace {

// The folder of the tile-set image: four 32 x 32 tiles of grey levels.
const std::string& resources()
{
    static const std::string dir = [] {
        char name[] = "/tmp/bench_tilemap_XXXXXX";
        std::string made = mkdtemp(name) ? name : "/tmp";
        // Removed at the end of the run, by the process that made it (not by its children).
        static const struct RemovedAtExit
        {
            std::string path;
            pid_t owner;
            ~RemovedAtExit()
            {
                std::error_code ec;
                if (getpid() == owner && path != "/tmp") std::filesystem::remove_all(path, ec);
            }
        } removed{made, getpid()};
        std::string rows;
        for (int y = 0; y < 32; ++y) {
            rows += char(0);
            for (int x = 0; x < 128; ++x)
                rows += std::string(3, char(60 * (x / 32) + 40)) + char(0xFF);
        }
        std::string header;
        put32(header, 128);
        put32(header, 32);
        header += std::string("\x08\x06\x00\x00\x00", 5);
        std::string png = "\x89PNG\r\n\x1a\n";
        pngChunk(png, "IHDR", header);
        pngChunk(png, "IDAT", deflated(rows));
        pngChunk(png, "IEND", "");
        if (FILE* f = std::fopen((made + "/tiles.png").c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
        Director* director = Director::getInstance();
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        director->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, 320, 320)));
        director->setProjection(Director::Projection::_2D);
        return made;
    }();
    return dir;
}

const std::string& mapText(int n)
{
    static std::map<int, std::string> texts;
    std::string& text = texts[n];
    if (!text.empty()) return text;
    std::string gids;
    for (int i = 0; i < n * n; ++i)
        for (int shift = 0; shift < 32; shift += 8)
            gids += char(((1 + i % 4) >> shift) & 0xFF);
    const std::string size = std::to_string(n);
    text = "<map orientation=\"orthogonal\" width=\"" + size + "\" height=\"" + size +
           "\" tilewidth=\"32\" tileheight=\"32\"><tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" "
           "tileheight=\"32\"><image source=\"tiles.png\"/></tileset><layer name=\"ground\" width=\"" +
           size + "\" height=\"" + size + "\"><data encoding=\"base64\" compression=\"zlib\">" +
           base64(deflated(gids)) + "</data></layer></map>";
    return text;
}

void frame(Node* map)
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    glClear(GL_COLOR_BUFFER_BIT);
    map->visit(renderer, Mat4::IDENTITY, 0);
    renderer->render();
    glFinish();
}

void perTile(benchmark::State& state, int n)
{
    state.counters["ns_per_tile"] = benchmark::Counter(static_cast<double>(state.iterations()) * n * n,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Map> void BM_LoadAndFirstFrame(benchmark::State& state)
{
    const std::string& dir = resources();
    const int n = static_cast<int>(state.range(0));
    const std::string& text = mapText(n);
    for (auto _ : state) {
        Map* map = Map::createWithXML(text, dir);
        if (!map) {
            state.SkipWithError("no map");
            return;
        }
        frame(map);
        state.PauseTiming();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    perTile(state, n);
}

template <class Map> void BM_ScrollingFrame(benchmark::State& state)
{
    const std::string& dir = resources();
    const int n = static_cast<int>(state.range(0));
    Map* map = Map::createWithXML(mapText(n), dir);
    if (!map) {
        state.SkipWithError("no map");
        return;
    }
    map->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    // The middle of the map, as a game scrolled into it would show.
    const Vec2 middle(-16.0f * n, -16.0f * n);
    map->setPosition(middle);
    for (int warm = 0; warm < 3; ++warm)
        frame(map);
    float step = 0;
    for (auto _ : state) {
        step = step == 0 ? 1.0f : 0.0f;
        map->setPosition(middle + Vec2(step, 0));
        frame(map);
    }
    map->release();
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The classic map's scrolling frame at 64 x 64 and at 1024 x 1024 tiles, interleaved frame
// by frame in one run: the median main-thread CPU of each and their ratio (the frame should
// grow with the view, not the map).
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_ClassicFrameAt1024AgainstAt64(benchmark::State& state)
{
    const std::string& dir = resources();
    TMXTiledMap* small = TMXTiledMap::createWithXML(mapText(64), dir);
    TMXTiledMap* large = TMXTiledMap::createWithXML(mapText(1024), dir);
    if (!small || !large) {
        state.SkipWithError("no map");
        return;
    }
    small->retain();
    large->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    const Vec2 smallMiddle(-16.0f * 64, -16.0f * 64), largeMiddle(-16.0f * 1024, -16.0f * 1024);
    small->setPosition(smallMiddle);
    large->setPosition(largeMiddle);
    for (int warm = 0; warm < 3; ++warm) {
        frame(small);
        frame(large);
    }
    std::vector<double> smallMs, largeMs;
    float step = 0;
    for (auto _ : state) {
        step = step == 0 ? 1.0f : 0.0f;
        small->setPosition(smallMiddle + Vec2(step, 0));
        double before = threadCpuMs();
        frame(small);
        smallMs.push_back(threadCpuMs() - before);
        large->setPosition(largeMiddle + Vec2(step, 0));
        before = threadCpuMs();
        frame(large);
        largeMs.push_back(threadCpuMs() - before);
    }
    small->release();
    large->release();
    reportRounds(state, "frame_64_ms", smallMs);
    reportRounds(state, "frame_1024_ms", largeMs);
    if (median(smallMs) > 0) state.counters["ratio_1024_to_64"] = median(largeMs) / median(smallMs);
}

// ---- the map at the cap, through the program

constexpr int kCap = 8192;

// The cap map's GIDs (eight tiles in a 4 x 2 pattern) as one zstd frame, made a pair of
// rows at a time.
std::string capFrame()
{
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
    std::string rows;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < kCap; ++x)
            for (int shift = 0; shift < 32; shift += 8)
                rows += char(((1 + x % 4 + 4 * (y % 2)) >> shift) & 0xFF);
    std::string frame;
    std::vector<char> out(ZSTD_CStreamOutSize());
    for (int pair = 0; pair < kCap / 2; ++pair) {
        const bool last = pair == kCap / 2 - 1;
        ZSTD_inBuffer in{rows.data(), rows.size(), 0};
        size_t left = 0;
        do {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            left = ZSTD_compressStream2(cctx, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
            if (ZSTD_isError(left)) break;
            frame.append(out.data(), o.pos);
        } while (last ? left != 0 : in.pos < in.size);
    }
    ZSTD_freeCCtx(cctx);
    return frame;
}

bool writeText(const std::string& path, const std::string& text)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0777);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool whole = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && whole;
}

// A bundle per class that loads res/cap.tmx and scrolls it, printing the load's and each
// frame's CPU seconds.
std::string capBundle(const char* module)
{
    const std::string dir = resources() + "/cap_" + module;
    static std::string map;
    if (map.empty()) {
        const std::string n = std::to_string(kCap);
        map = "<map orientation=\"orthogonal\" width=\"" + n + "\" height=\"" + n +
              "\" tilewidth=\"16\" tileheight=\"16\"><tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" "
              "tileheight=\"16\"><image source=\"tiles.png\"/></tileset><layer name=\"ground\" width=\"" +
              n + "\" height=\"" + n + "\"><data encoding=\"base64\" compression=\"zstd\">" +
              encoded::base64(capFrame()) + "</data></layer></map>";
    }
    const std::string lua = std::string("local c0 = os.clock()\n"
                                        "local map = ") +
                            module +
                            ".TMXTiledMap:create('res/cap.tmx')\n"
                            "release_print(string.format('bench load %.6f', os.clock() - c0))\n"
                            "local scene = tp.Scene:create()\n"
                            "if map then scene:addChild(map) end\n"
                            "local last, n = os.clock(), 0\n"
                            "tp.Director:getInstance():getScheduler():scheduleScriptFunc(function()\n"
                            "  local now = os.clock()\n"
                            "  n = n + 1\n"
                            "  release_print(string.format('bench frame %d %.6f', n, now - last))\n"
                            "  last = now\n"
                            "  if map then map:setPosition(-n * 37, -n * 23) end\n"
                            "end, 0, false)\n"
                            "tp.Director:getInstance():runWithScene(scene)\n";
    std::ifstream sheet(resources() + "/tiles.png", std::ios::binary);
    std::stringstream png;
    png << sheet.rdbuf();
    if (!writeText(dir + "/src/main.lua", lua) || !writeText(dir + "/res/cap.tmx", map) ||
        !writeText(dir + "/res/tiles.png", png.str()))
        return std::string();
    return dir;
}

struct ProgramFigures
{
    bool ok = false;
    double loadSeconds = 0;
    double frameMs = 0; // median CPU per frame past the first two
    double peakMiB = 0;
};

ProgramFigures runProgram(const std::string& program, const std::string& bundle)
{
    ProgramFigures figures;
    int out[2];
    if (pipe(out) != 0) return figures;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        execl(program.c_str(), program.c_str(), bundle.c_str(), "--headless", "--frames", "30", nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return figures;
    figures.peakMiB = usage.ru_maxrss / 1024.0;
    std::vector<double> frames;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        double seconds = 0;
        int n = 0;
        const size_t at = line.find("bench ");
        if (at == std::string::npos) continue;
        if (std::sscanf(line.c_str() + at, "bench load %lf", &seconds) == 1) figures.loadSeconds = seconds;
        if (std::sscanf(line.c_str() + at, "bench frame %d %lf", &n, &seconds) == 2 && n > 2)
            frames.push_back(seconds * 1000);
    }
    figures.frameMs = median(frames);
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !frames.empty();
    return figures;
}

std::string programNextToThis()
{
    if (const char* given = getenv("TILEMAP_PROGRAM")) return given;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    std::string path(self, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/')); // build/bench
    return path.substr(0, path.rfind('/')) + "/game/linux/corvane_halder";
}

void BM_MapAtTheCapThroughTheProgram(benchmark::State& state, const char* module)
{
    const std::string bundle = capBundle(module);
    const std::string after = programNextToThis();
    const char* before = getenv("TILEMAP_PROGRAM_BEFORE");
    if (bundle.empty() || access(after.c_str(), X_OK) != 0) {
        state.SkipWithError("no bundle or no program");
        return;
    }
    std::vector<double> load, frame, peak, loadBefore, frameBefore, peakBefore;
    int failed = 0, failedBefore = 0;
    for (auto _ : state) {
        // Interleaved: each iteration runs both programs, the earlier one first.
        if (before) {
            const ProgramFigures b = runProgram(before, bundle);
            // A run stopped before its frames (by the program's own time bound) counts as
            // failed; its load and peak still say what it cost.
            failedBefore += !b.ok;
            loadBefore.push_back(b.loadSeconds);
            if (b.ok) frameBefore.push_back(b.frameMs);
            peakBefore.push_back(b.peakMiB);
        }
        const ProgramFigures a = runProgram(after, bundle);
        if (!a.ok) {
            ++failed;
            continue;
        }
        load.push_back(a.loadSeconds);
        frame.push_back(a.frameMs);
        peak.push_back(a.peakMiB);
    }
    if (load.empty()) {
        state.SkipWithError("the program failed on the map every time");
        return;
    }
    state.counters["failed_runs"] = failed;
    reportRounds(state, "load_cpu_s", load);
    reportRounds(state, "frame_cpu_ms", frame);
    reportRounds(state, "peak_MiB", peak);
    if (before) {
        state.counters["before_failed_runs"] = failedBefore;
        reportRounds(state, "before_load_cpu_s", loadBefore);
        reportRounds(state, "before_frame_cpu_ms", frameBefore);
        reportRounds(state, "before_peak_MiB", peakBefore);
        if (median(peak) > 0) state.counters["peak_ratio_before_to_after"] = median(peakBefore) / median(peak);
    }
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {64, 128, 256, 512, 1024})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_TEMPLATE(BM_LoadAndFirstFrame, TMXTiledMap)->Apply(sizes)->Iterations(3);
BENCHMARK_TEMPLATE(BM_LoadAndFirstFrame, experimental::FastTMXTiledMap)->Apply(sizes)->Iterations(3);
BENCHMARK_TEMPLATE(BM_ScrollingFrame, TMXTiledMap)->Apply(sizes)->Iterations(20);
BENCHMARK_TEMPLATE(BM_ScrollingFrame, experimental::FastTMXTiledMap)->Apply(sizes)->Iterations(20);
BENCHMARK(BM_ClassicFrameAt1024AgainstAt64)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MapAtTheCapThroughTheProgram, classic, "tp")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MapAtTheCapThroughTheProgram, fast, "tpexp")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
