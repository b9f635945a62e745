// TMX maps through both map classes: every layer built, then read, written and cleared at
// whole, fractional and outside coordinates.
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

std::string s_folder;

const talp::Vec2 kProbes[] = {{0, 0},     {1, 0},   {0.5f, 1.9f},  {1.99f, 1.99f}, {2.5f, 0.5f},
                              {-0.5f, 0}, {NAN, 0}, {0, INFINITY}, {3, 7},         {1e9f, 1e9f}};

template <class Layer> void exercise(Layer* layer)
{
    if (!layer) return;
    for (const talp::Vec2& at : kProbes) {
        uint32_t flags = 0;
        const uint32_t gid = layer->getTileGIDAt(at, &flags);
        layer->getTileAt(at);
        layer->setTileGID(gid + 1, at);
        layer->removeTileAt(at);
    }
}

void put32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

void chunk(std::string& out, const char* kind, const std::string& body)
{
    put32(out, uint32_t(body.size()));
    const std::string tagged = std::string(kind, 4) + body;
    out += tagged;
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(tagged.data()), uInt(tagged.size()))));
}

// An opaque white RGBA image of the size asked.
std::string png(uint32_t width, uint32_t height)
{
    std::string rows;
    for (uint32_t y = 0; y < height; ++y)
        rows += char(0) + std::string(width * 4, char(0xFF));
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
             uLong(rows.size()));
    packed.resize(packedSize);
    std::string header;
    put32(header, width);
    put32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!fuzz::attachHeadlessView()) std::fprintf(stderr, "fuzz: no headless GL view\n");
    const char* tmp = getenv("TMPDIR");
    s_folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/talp-fuzz-tiles-" + std::to_string(getpid());
    mkdir(s_folder.c_str(), 0700);
    // The tile set image the seeds name: four 32 x 32 tiles side by side.
    const std::string image = png(128, 32);
    if (FILE* f = std::fopen((s_folder + "/tiles.png").c_str(), "wb")) {
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (talp::TMXTiledMap* map = talp::TMXTiledMap::createWithXML(text, s_folder)) {
        for (talp::Node* child : map->getChildren())
            exercise(dynamic_cast<talp::TMXLayer*>(child));
    }
    if (auto* map = talp::experimental::TMXTiledMap::createWithXML(text, s_folder)) {
        for (talp::Node* child : map->getChildren())
            exercise(dynamic_cast<talp::experimental::TMXLayer*>(child));
    }
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
