// TMX maps of 64 x 64 to 1024 x 1024 tiles (every cell a tile, base64-zlib data) in both
// layer classes on a 320 x 320 headless view: BM_LoadAndFirstFrame parses the map, builds
// its layer and draws one frame; BM_ScrollingFrame draws a frame of a map moved by one
// point, so the fast layer culls again. Each frame ends with glFinish, so the driver's
// work counts. ns_per_tile is printed in seconds-style units: "254s" reads 254 ns.
#include "talp/effects/FastTMXTiledMap.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "tests/support/EncodedBytes.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

using namespace talp;

using namespace encoded;

namespace {

// The folder of the tile-set image: four 32 x 32 tiles of grey levels.
const std::string& resources()
{
    static const std::string dir = [] {
        char name[] = "/tmp/bench_tilemap_XXXXXX";
        std::string made = mkdtemp(name) ? name : "/tmp";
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

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {64, 128, 256, 512, 1024})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_TEMPLATE(BM_LoadAndFirstFrame, TMXTiledMap)->Apply(sizes)->Iterations(3);
BENCHMARK_TEMPLATE(BM_LoadAndFirstFrame, experimental::TMXTiledMap)->Apply(sizes)->Iterations(3);
BENCHMARK_TEMPLATE(BM_ScrollingFrame, TMXTiledMap)->Apply(sizes)->Iterations(20);
BENCHMARK_TEMPLATE(BM_ScrollingFrame, experimental::TMXTiledMap)->Apply(sizes)->Iterations(20);
