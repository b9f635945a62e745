// A 2048 x 2048 fast map (every cell a tile) of 16 x 16 tiles and the same of 32 x 32 tiles,
// on the program's 960 x 640 headless view, side by side in one run: each near (scale 1) and
// through the band where a tile covers a pixel to a few (pictures of the tiles' means, or of
// 2 x 2 to 16 x 16 parts of each tile) up to where the tiles draw again; and from 0.02 to 0.5
// turned by 6 and by 45 degrees and tilted back by 50 in the 3D projection (so that its near
// rows are tiles or pictures of parts and its far ones pictures). Each view runs in a process of its
// own, started afresh as a game's is (peak resident memory is a process's): it reads the map
// from its file, loads it, draws the first frame and ten more. Rounds run every view once, in
// an order turned by one each round; the counters are medians over the rounds
// (TILEMAP_FAR_ROUNDS, at least 5).
//
// Per view (named by its tile size, scale and turn or tilt): <view>_load_ms (parse and
// layer), <view>_first_ms (the first frame's wall time, glFinish included), <view>_frame_ms
// (median of the next ten), <view>_peak_MiB (the process's peak resident set), <view>_faults
// (minor page faults of the first frame), <view>_first_to_near and <view>_frame_to_near (its
// first and steady frame over the near view's of its tile size in the same round: the median
// over the rounds, and the worst as <view>_first_to_near_worst, <view>_frame_to_near_worst);
// and what the layer holds after the frames: <view>_geometry_MiB, <view>_pictures_MiB,
// <view>_far_chunks (of 256), <view>_block_pictures, <view>_far_textures and <view>_far_draws
// (the textures the pictures are in and the last frame's draws of them),
// <view>_held_quads (the tiles the chunks hold quads of), <view>_drawn_quads (the tiles the
// last frame drew as quads) and <view>_drawn_small_quads (those of them no larger on screen
// than the far level draws, drawn as tiles because their chunk has larger ones in view).
// Over all far views (scale under 1): straight_frame_to_near_most and
// turned_or_tilted_frame_to_near_most, the largest of their views' median steady ratios, and
// the same of the worst rounds as *_most_worst; load_before and load_after, the machine's
// one-minute load average as the rounds start and end.
// Pin it to a few cores (taskset -c 0-3) and say the load beside its figures.
//
// TILEMAP_FAR_HEAP=program has each child set its heap up as the program sets up its own
// (talp::MemoryPolicy::setUpProgramHeap: freed memory kept, growth on huge pages), so that the
// driver's fresh texture and vertex storage costs what it costs a game; by default the C
// library's heap, as an engine embedded in another host has it.
//
// TILEMAP_FAR_TIMES=1 has each child write its first frame's start and end on the monotonic
// clock to stderr as "first_frame <start>,<end>" (seconds), the window `perf report --time`
// takes from a `perf record -k mono` of the benchmark, to profile that frame and not the load.
// TILEMAP_FAR_FRAMES=<n> draws n steady frames instead of ten, to profile them.
#include "bench/child_pipe.h"
#include "bench/round_timing.h"
#include "talp/effects/FastTMXLayer.h"
#include "talp/effects/FastTMXTiledMap.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Primitive.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "tests/support/EncodedBytes.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace talp;

namespace {

constexpr int kSide = 2048;
constexpr int kWidth = 960, kHeight = 640;

struct View
{
    const char* name;
    int tile; // pixels of a tile in its image and of a cell of the map
    float scale;
    float turn;
    float tilt; // about x, in the 3D projection when not 0
};

// The first view of each tile size is its near one. Turned (6 and 45 degrees) and tilted (-50
// degrees) views at scales 0.02 to 0.5 of each tile size: there the rasterizer reads the
// pictures' texels across their rows.
const View kViews[] = {
    {"near", 16, 1, 0, 0},
    {"far005", 16, 0.05f, 0, 0},
    {"far001", 16, 0.01f, 0, 0},
    {"mid007", 16, 0.07f, 0, 0},
    {"mid010", 16, 0.1f, 0, 0},
    {"mid020", 16, 0.2f, 0, 0},
    {"mid030", 16, 0.3f, 0, 0},
    {"mid050", 16, 0.5f, 0, 0},
    {"mid062", 16, 0.62f, 0, 0},
    {"far002_turned", 16, 0.02f, 6, 0},
    {"far005_turned", 16, 0.05f, 6, 0},
    {"mid010_turned", 16, 0.1f, 6, 0},
    {"mid020_turned", 16, 0.2f, 6, 0},
    {"mid050_turned", 16, 0.5f, 6, 0},
    {"far002_turned45", 16, 0.02f, 45, 0},
    {"far005_turned45", 16, 0.05f, 45, 0},
    {"mid010_turned45", 16, 0.1f, 45, 0},
    {"mid020_turned45", 16, 0.2f, 45, 0},
    {"mid050_turned45", 16, 0.5f, 45, 0},
    {"far002_tilted", 16, 0.02f, 0, -50},
    {"far005_tilted", 16, 0.05f, 0, -50},
    {"mid010_tilted", 16, 0.1f, 0, -50},
    {"mid020_tilted", 16, 0.2f, 0, -50},
    {"mid050_tilted", 16, 0.5f, 0, -50},
    {"near32", 32, 1, 0, 0},
    {"far002_32", 32, 0.02f, 0, 0},
    {"far005_32", 32, 0.05f, 0, 0},
    {"mid010_32", 32, 0.1f, 0, 0},
    {"mid015_32", 32, 0.15f, 0, 0},
    {"mid025_32", 32, 0.25f, 0, 0},
    {"mid031_32", 32, 0.31f, 0, 0},
    {"mid040_32", 32, 0.4f, 0, 0},
    {"mid062_32", 32, 0.62f, 0, 0},
    {"far002_32_turned", 32, 0.02f, 6, 0},
    {"far005_32_turned", 32, 0.05f, 6, 0},
    {"mid010_32_turned", 32, 0.1f, 6, 0},
    {"mid020_32_turned", 32, 0.2f, 6, 0},
    {"mid050_32_turned", 32, 0.5f, 6, 0},
    {"far002_32_turned45", 32, 0.02f, 45, 0},
    {"far005_32_turned45", 32, 0.05f, 45, 0},
    {"mid010_32_turned45", 32, 0.1f, 45, 0},
    {"mid020_32_turned45", 32, 0.2f, 45, 0},
    {"mid050_32_turned45", 32, 0.5f, 45, 0},
    {"far002_32_tilted", 32, 0.02f, 0, -50},
    {"far005_32_tilted", 32, 0.05f, 0, -50},
    {"mid010_32_tilted", 32, 0.1f, 0, -50},
    {"mid020_32_tilted", 32, 0.2f, 0, -50},
    {"mid050_32_tilted", 32, 0.5f, 0, -50},
};
constexpr size_t kViewCount = sizeof kViews / sizeof kViews[0];

struct Figures
{
    double loadMs = 0, firstMs = 0, frameMs = 0, peakMiB = 0, faults = 0;
    // What the layer holds after the frames: chunks' geometry, far pictures, chunks drawn far.
    double geometryMiB = 0, picturesMiB = 0, farChunks = 0;
    // The tiles the last frame drew as quads (and of those, the ones no larger on screen
    // than the far level draws), and the quads their chunks hold.
    double drawnQuads = 0, drawnSmallQuads = 0, heldQuads = 0;
    // The textures the pictures are in, and the draws the last frame made of them.
    double farTextures = 0, farDraws = 0, blockPictures = 0;
    int ok = 0;
};

// The folder of the maps and their sheets: four tiles of grey levels, 16 x 16 in tiles16.png
// and 32 x 32 in tiles32.png.
void writeSheet(const std::string& dir, int tile)
{
    std::string rows;
    for (int y = 0; y < tile; ++y) {
        rows += char(0);
        for (int x = 0; x < 4 * tile; ++x)
            rows += std::string(3, char(60 * (x / tile) + 40 + (y % 4) * 8)) + char(0xFF);
    }
    std::string header;
    encoded::put32(header, 4 * tile);
    encoded::put32(header, tile);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    encoded::pngChunk(png, "IHDR", header);
    encoded::pngChunk(png, "IDAT", encoded::deflated(rows));
    encoded::pngChunk(png, "IEND", "");
    if (FILE* f = std::fopen((dir + "/tiles" + std::to_string(tile) + ".png").c_str(), "wb")) {
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
}

std::string writeResources()
{
    char name[] = "/tmp/bench_farview_XXXXXX";
    const std::string dir = mkdtemp(name) ? name : "/tmp";
    writeSheet(dir, 16);
    writeSheet(dir, 32);
    return dir;
}

std::string mapText(int tile)
{
    std::string gids;
    gids.reserve(static_cast<size_t>(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            for (int shift = 0; shift < 32; shift += 8)
                gids += char(((1 + (x + 2 * y) % 4) >> shift) & 0xFF);
    std::string frame(ZSTD_compressBound(gids.size()), '\0');
    const size_t size = ZSTD_compress(&frame[0], frame.size(), gids.data(), gids.size(), 3);
    frame.resize(ZSTD_isError(size) ? 0 : size);
    const std::string n = std::to_string(kSide), t = std::to_string(tile);
    return "<map orientation=\"orthogonal\" width=\"" + n + "\" height=\"" + n + "\" tilewidth=\"" + t +
           "\" tileheight=\"" + t + "\"><tileset firstgid=\"1\" name=\"t\" tilewidth=\"" + t + "\" tileheight=\"" + t +
           "\"><image source=\"tiles" + t + ".png\"/></tileset><layer name=\"ground\" width=\"" + n + "\" height=\"" +
           n + "\"><data encoding=\"base64\" compression=\"zstd\">" + encoded::base64(frame) + "</data></layer></map>";
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

void frame(Node* root)
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    root->visit(renderer, Director::getInstance()->getMatrix(MATRIX_STACK_MODELVIEW), 0);
    renderer->render();
    glFinish();
}

// In the child: the view's figures, or ok = 0.
Figures runView(const View& view, const std::string& text, const std::string& dir)
{
    Figures figures;
    Director* director = Director::getInstance();
    GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
    GLViewImpl* glView = GLViewImpl::createWithRect("bench", Rect(0, 0, kWidth, kHeight));
    if (!glView) return figures;
    director->setOpenGLView(glView);
    director->setProjection(view.tilt != 0 ? Director::Projection::_3D : Director::Projection::_2D);
    // The map hangs from the middle of the view, so that a turn or a tilt is about it.
    Node* root = Node::create();
    Node* holder = Node::create();
    holder->setPosition(kWidth / 2.0f, kHeight / 2.0f);
    holder->setRotation3D(Vec3(view.tilt, 0, 0));
    root->addChild(holder);
    frame(root);

    const double loadStart = nowMs();
    auto* map = experimental::FastTMXTiledMap::createWithXML(text, dir);
    figures.loadMs = nowMs() - loadStart;
    if (!map) return figures;
    const float half = kSide * view.tile * 0.5f * view.scale;
    map->setScale(view.scale);
    map->setRotation(view.turn);
    map->setPosition(-half, -half);
    holder->addChild(map);

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double windowStart = monotonicSeconds();
    const double firstStart = nowMs();
    frame(root);
    figures.firstMs = nowMs() - firstStart;
    const double windowEnd = monotonicSeconds();
    if (const char* times = getenv("TILEMAP_FAR_TIMES"); times && *times == '1')
        std::fprintf(stderr, "first_frame %.6f,%.6f\n", windowStart, windowEnd);
    getrusage(RUSAGE_SELF, &after);
    figures.faults = static_cast<double>(after.ru_minflt - before.ru_minflt);
    std::vector<double> frames;
    const char* more = getenv("TILEMAP_FAR_FRAMES");
    const int steadyFrames = std::max(10, more ? atoi(more) : 10);
    for (int i = 0; i < steadyFrames; ++i) {
        // A point's move each frame, so that the view is culled again.
        map->setPosition(-half + (i % 2), -half);
        const double start = nowMs();
        frame(root);
        frames.push_back(nowMs() - start);
    }
    std::sort(frames.begin(), frames.end());
    figures.frameMs = frames[frames.size() / 2];
    getrusage(RUSAGE_SELF, &after);
    figures.peakMiB = after.ru_maxrss / 1024.0;
    if (const experimental::FastTMXLayer* layer = map->getLayer("ground")) {
        figures.geometryMiB = layer->getGeometryBytes() / 1048576.0;
        figures.picturesMiB = layer->getFarPictureBytes() / 1048576.0;
        figures.farTextures = static_cast<double>(layer->getFarTextureCount());
        figures.farDraws = static_cast<double>(layer->getFarDrawCount());
        figures.blockPictures = static_cast<double>(layer->getBlockPictureCount());
        const Director* director = Director::getInstance();
        const Mat4 toClip = director->getMatrix(MATRIX_STACK_PROJECTION) * director->getMatrix(MATRIX_STACK_MODELVIEW) *
                            layer->getNodeToWorldTransform();
        auto side = [&](const V3F_C4B_T2F_Quad& q) {
            const Vec3 corners[4] = {q.bl.vertices, q.br.vertices, q.tr.vertices, q.tl.vertices};
            Vec2 points[4];
            for (int i = 0; i < 4; ++i) {
                const Vec4 c = toClip * Vec4(corners[i].x, corners[i].y, corners[i].z, 1);
                if (!(c.w > 0)) return INFINITY;
                points[i] = Vec2(c.x / c.w * kWidth * 0.5f, c.y / c.w * kHeight * 0.5f);
            }
            float most = 0;
            for (int i = 0; i < 4; ++i)
                most = std::max(most, (points[(i + 1) % 4] - points[i]).length());
            return most;
        };
        for (size_t c = 0; c < layer->getChunkCount(); ++c) {
            figures.farChunks += layer->isChunkDrawnFar(c);
            const auto& quads = layer->getQuads(c);
            const auto& indices = layer->getIndices(c);
            figures.heldQuads += static_cast<double>(quads.size());
            for (size_t t = 0; t < layer->getTextureCount(); ++t)
                for (const auto& entry : layer->getPrimitives(c, t)) {
                    const int start = entry.second->getStart(), count = entry.second->getCount();
                    figures.drawnQuads += count / 6;
                    for (int i = start; i < start + count && static_cast<size_t>(i) < indices.size(); i += 6) {
                        const size_t q = indices[static_cast<size_t>(i)] / 4u;
                        if (q < quads.size() && side(quads[q]) <= experimental::FastTMXLayer::kFarTilePixels)
                            ++figures.drawnSmallQuads;
                    }
                }
        }
    }
    figures.ok = 1;
    return figures;
}

// A fresh process for each view, as a game's is: a forked child would inherit the heap of
// this one, whose freed pages it then copies on its first writes (with a flush of every
// rasterizer thread's TLB) where a game's first frame takes fresh ones.
bool runChild(size_t v, const std::string& dir, Figures* out)
{
    int answer[2];
    if (pipe(answer) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(answer[0]);
        setenv("TILEMAP_FAR_CHILD", std::to_string(v).c_str(), 1);
        setenv("TILEMAP_FAR_ANSWER", std::to_string(answer[1]).c_str(), 1);
        setenv("TILEMAP_FAR_DIR", dir.c_str(), 1);
        // Its own benchmark header would mix with this one's figures.
        if (FILE* quiet = freopen("/dev/null", "w", stdout)) (void)quiet;
        execl("/proc/self/exe", "bench_tilemap_far_view", "--benchmark_filter=^BM_FarAndNearViews",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(answer[1]);
    const bool read = pid > 0 && readAll(answer[0], out, sizeof *out);
    close(answer[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return read && out->ok;
}

std::string mapFile(const std::string& dir, int tile)
{
    return dir + "/map" + std::to_string(tile) + ".tmx";
}

// In the process made for a view: reads its map as a game reads one, runs the view and
// answers its figures.
void runAsChild(const char* index)
{
    const size_t v = static_cast<size_t>(atoi(index));
    const char* answerFd = getenv("TILEMAP_FAR_ANSWER");
    const char* dir = getenv("TILEMAP_FAR_DIR");
    if (v >= kViewCount || !answerFd || !dir) _exit(2);
    if (const char* heap = getenv("TILEMAP_FAR_HEAP"); heap && std::string(heap) == "program")
        MemoryPolicy::setUpProgramHeap();
    const std::string text = FileUtils::getInstance()->getStringFromFile(mapFile(dir, kViews[v].tile));
    const Figures figures = text.empty() ? Figures() : runView(kViews[v], text, dir);
    writeAll(atoi(answerFd), &figures, sizeof figures);
    _exit(0);
}

// The near view of the view's tile size.
size_t nearOf(size_t v)
{
    size_t n = 0;
    for (size_t i = 0; i < kViewCount; ++i)
        if (kViews[i].tile == kViews[v].tile) {
            n = i;
            break;
        }
    return n;
}

void BM_FarAndNearViews(benchmark::State& state)
{
    if (const char* child = getenv("TILEMAP_FAR_CHILD")) runAsChild(child);
    signal(SIGPIPE, SIG_IGN);
    const std::string dir = writeResources();
    for (int tile : {16, 32})
        if (FILE* f = std::fopen(mapFile(dir, tile).c_str(), "wb")) {
            const std::string text = mapText(tile);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    const char* given = getenv("TILEMAP_FAR_ROUNDS");
    const int rounds = std::max(5, given ? atoi(given) : 5);
    // Per round, per view; ok = 0 where it didn't run.
    std::vector<std::vector<Figures>> byRound(static_cast<size_t>(rounds), std::vector<Figures>(kViewCount));
    // TILEMAP_FAR_VIEW=<name> runs that view alone, with the near view of its tile size (to
    // profile it).
    const char* only = getenv("TILEMAP_FAR_VIEW");
    auto wanted = [&](size_t v) {
        if (!only || !*only) return true;
        for (size_t i = 0; i < kViewCount; ++i)
            if (std::string(only) == kViews[i].name) return v == i || v == nearOf(i);
        return false;
    };
    int failed = 0;
    // The machine's load beside the figures: ratios of rounds interleaved hold under load, but
    // say how much.
    double loadBefore[1] = {0}, loadAfter[1] = {0};
    if (getloadavg(loadBefore, 1) != 1) loadBefore[0] = -1;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < kViewCount; ++i) {
                const size_t v = (i + static_cast<size_t>(round)) % kViewCount;
                if (!wanted(v)) continue;
                Figures f;
                if (runChild(v, dir, &f))
                    byRound[static_cast<size_t>(round)][v] = f;
                else
                    ++failed;
            }
        }
    }
    if (getloadavg(loadAfter, 1) != 1) loadAfter[0] = -1;
    state.counters["failed_runs"] = failed;
    state.counters["load_before"] = loadBefore[0];
    state.counters["load_after"] = loadAfter[0];
    // The most of the far views' steady ratios (median and worst round), straight on and
    // turned or tilted apart.
    double straightMost = 0, straightWorst = 0, skewedMost = 0, skewedWorst = 0;
    if (dir != "/tmp") {
        unlink((dir + "/tiles16.png").c_str());
        unlink((dir + "/tiles32.png").c_str());
        unlink(mapFile(dir, 16).c_str());
        unlink(mapFile(dir, 32).c_str());
        rmdir(dir.c_str());
    }
    for (size_t v = 0; v < kViewCount; ++v) {
        std::vector<double> load, first, steady, peak, faults, geometry, pictures, far, drawn, small, held, textures,
            draws, blocks, firstRatio, frameRatio;
        for (const std::vector<Figures>& round : byRound) {
            const Figures& f = round[v];
            if (!f.ok) continue;
            drawn.push_back(f.drawnQuads);
            small.push_back(f.drawnSmallQuads);
            held.push_back(f.heldQuads);
            textures.push_back(f.farTextures);
            draws.push_back(f.farDraws);
            blocks.push_back(f.blockPictures);
            geometry.push_back(f.geometryMiB);
            pictures.push_back(f.picturesMiB);
            far.push_back(f.farChunks);
            load.push_back(f.loadMs);
            first.push_back(f.firstMs);
            steady.push_back(f.frameMs);
            peak.push_back(f.peakMiB);
            faults.push_back(f.faults);
            // Against the near view of the same round: a loaded machine slows both alike.
            const Figures& near = round[nearOf(v)];
            if (near.ok && near.firstMs > 0 && near.frameMs > 0) {
                firstRatio.push_back(f.firstMs / near.firstMs);
                frameRatio.push_back(f.frameMs / near.frameMs);
            }
        }
        if (first.empty()) continue;
        const std::string name = kViews[v].name;
        state.counters[name + "_load_ms"] = median(load);
        state.counters[name + "_first_ms"] = median(first);
        state.counters[name + "_frame_ms"] = median(steady);
        state.counters[name + "_peak_MiB"] = median(peak);
        state.counters[name + "_faults"] = median(faults);
        state.counters[name + "_geometry_MiB"] = median(geometry);
        state.counters[name + "_pictures_MiB"] = median(pictures);
        state.counters[name + "_far_chunks"] = median(far);
        state.counters[name + "_block_pictures"] = median(blocks);
        state.counters[name + "_drawn_quads"] = median(drawn);
        state.counters[name + "_drawn_small_quads"] = median(small);
        state.counters[name + "_held_quads"] = median(held);
        state.counters[name + "_far_textures"] = median(textures);
        state.counters[name + "_far_draws"] = median(draws);
        if (!firstRatio.empty()) {
            state.counters[name + "_first_to_near"] = median(firstRatio);
            state.counters[name + "_first_to_near_worst"] = *std::max_element(firstRatio.begin(), firstRatio.end());
            state.counters[name + "_frame_to_near"] = median(frameRatio);
            state.counters[name + "_frame_to_near_worst"] = *std::max_element(frameRatio.begin(), frameRatio.end());
            if (kViews[v].scale < 1) {
                const bool skewed = kViews[v].turn != 0 || kViews[v].tilt != 0;
                double& most = skewed ? skewedMost : straightMost;
                double& worst = skewed ? skewedWorst : straightWorst;
                most = std::max(most, median(frameRatio));
                worst = std::max(worst, *std::max_element(frameRatio.begin(), frameRatio.end()));
            }
        }
    }
    state.counters["straight_frame_to_near_most"] = straightMost;
    state.counters["straight_frame_to_near_most_worst"] = straightWorst;
    state.counters["turned_or_tilted_frame_to_near_most"] = skewedMost;
    state.counters["turned_or_tilted_frame_to_near_most_worst"] = skewedWorst;
}

} // namespace

BENCHMARK(BM_FarAndNearViews)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
