// TMX maps through both map classes: every layer built, then read, written and cleared at
// whole, fractional and outside coordinates.
#include "FuzzImages.h"
#include "FuzzSupport.h"
#include "FuzzView.h"
#include "talp/effects/FastTMXLayer.h"
#include "talp/effects/FastTMXTiledMap.h"
#include "talp/effects/TMXLayer.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/ReleasePool.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Set once at start-up and passed to both map classes as the folder that holds tiles.png.
std::string s_folder;

// NAN and INFINITY have no integer value, so they test that a range check comes before any cast;
// 1e9 fits an int but lies far outside a small map.
const talp::Vec2 kProbes[] = {{0, 0},     {1, 0},   {0.5f, 1.9f},  {1.99f, 1.99f}, {2.5f, 0.5f},
                              {-0.5f, 0}, {NAN, 0}, {0, INFINITY}, {3, 7},         {1e9f, 1e9f}};

template <class Layer> void exercise(Layer* layer)
{
    // The casts below give null for a child that is not a layer of the wanted class.
    if (!layer) return;
    for (const talp::Vec2& at : kProbes) {
        uint32_t flags = 0;
        const uint32_t gid = layer->getTileGIDAt(at, &flags);
        layer->getTileAt(at);
        // An empty cell reads as 0 and so gets gid 1; in a four-tile set starting at 1, gid 4
        // becomes 5, past the last tile.
        layer->setTileGID(gid + 1, at);
        layer->removeTileAt(at);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!fuzz::attachHeadlessView()) std::fprintf(stderr, "fuzz: no headless GL view\n");
    const char* tmp = getenv("TMPDIR");
    // The process id keeps parallel fuzzing processes out of each other's folders.
    s_folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/talp-fuzz-tiles-" + std::to_string(getpid());
    mkdir(s_folder.c_str(), 0700);
    // The tile set image the seeds name: four 32 x 32 tiles side by side.
    const std::string image = fuzz::whitePng(128, 32);
    if (FILE* f = std::fopen((s_folder + "/tiles.png").c_str(), "wb")) {
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built with an explicit size, since the input has no terminator and may hold zero bytes.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (talp::TMXTiledMap* map = talp::TMXTiledMap::createWithXML(text, s_folder)) {
        for (talp::Node* child : map->getChildren())
            exercise(dynamic_cast<talp::TMXLayer*>(child));
    }
    if (auto* map = talp::experimental::FastTMXTiledMap::createWithXML(text, s_folder)) {
        for (talp::Node* child : map->getChildren())
            exercise(dynamic_cast<talp::experimental::FastTMXLayer*>(child));
    }
    // No main loop runs here to empty the pool, so without this the maps would pile up from input
    // to input.
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
