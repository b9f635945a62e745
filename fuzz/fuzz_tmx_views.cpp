// Tile-map views through every projection: a small map of any layout, cell and tile size and
// vertex z is built in both map classes, then the input moves, scales, turns, tilts, skews and
// pushes it, switches the director's projection, looks through user cameras (orthographic or
// perspective, moved while the map stays), and edits tiles, fetches them as sprites and
// removes them, drawing frames between steps. After every frame each class must have drawn
// every tile that reaches the view (the fast class's tiles whose sides look no longer than
// its far size may be drawn in their chunk's far picture, each chunk choosing by its own
// part in view); a tile left out aborts with the view that lost it.
//
// Input: [layout] [width] [height] [cells] [tiles] [vertex z] [z value] [pattern]
//        then steps of four bytes: [operation] [a] [b] [c] (see step; operation 12 and up
//        draws a frame)
#include "FuzzImages.h"
#include "FuzzSupport.h"
#include "FuzzView.h"
#include "talp/effects/FastTMXLayer.h"
#include "talp/effects/FastTMXTiledMap.h"
#include "talp/effects/TMXLayer.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Camera.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"
#include "tests/tilemaps/TileViewCheck.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string s_folder;

const char* const kOrientations[] = {"orthogonal", "isometric", "hexagonal", "staggered"};
// Cells smaller than the tiles let tiles reach into view from cells outside it.
const int kCellSizes[][2] = {{32, 32}, {32, 16}, {16, 16}, {64, 32}, {8, 8}, {32, 8}};
const int kTileSizes[][2] = {{32, 32}, {32, 64}, {64, 32}, {16, 16}};
const float kScales[] = {1, 0.5f, 0.25f, 0.05f, 2, 3.5f, -1, -0.5f, 0.01f, 1.25f, 0.8f, 0};

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

uint32_t cellGid(uint32_t pattern, int x, int y)
{
    uint32_t h = pattern * 2654435761u ^ static_cast<uint32_t>(x) * 40503u ^ static_cast<uint32_t>(y) * 9973u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // Mostly full; flips now and then.
    const uint32_t gid = (h % 9 == 0) ? 0 : 1 + (h >> 8) % 4;
    const uint32_t flags = (pattern & 1) ? (h & 0xE0000000u) : 0;
    return gid ? gid | flags : 0;
}

std::string mapText(Input& in, int& W, int& H)
{
    const char* orientation = kOrientations[in.next() % 4];
    W = 1 + in.next() % 40;
    H = 1 + in.next() % 40;
    const int* cell = kCellSizes[in.next() % (sizeof kCellSizes / sizeof kCellSizes[0])];
    const int* tile = kTileSizes[in.next() % (sizeof kTileSizes / sizeof kTileSizes[0])];
    const uint8_t zMode = in.next() % 3;
    const int zValue = static_cast<int8_t>(in.next());
    const uint32_t pattern = in.next();
    std::string properties;
    if (zMode == 1)
        properties = "<properties><property name=\"tp_vertexz\" value=\"automatic\"/></properties>";
    else if (zMode == 2)
        properties =
            "<properties><property name=\"tp_vertexz\" value=\"" + std::to_string(zValue) + "\"/></properties>";
    std::string csv;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            csv += (csv.empty() ? "" : ",") + std::to_string(cellGid(pattern, x, y));
    return std::string("<map orientation=\"") + orientation + "\" width=\"" + std::to_string(W) + "\" height=\"" +
           std::to_string(H) + "\" tilewidth=\"" + std::to_string(cell[0]) + "\" tileheight=\"" +
           std::to_string(cell[1]) + "\"><tileset firstgid=\"1\" name=\"t\" tilewidth=\"" + std::to_string(tile[0]) +
           "\" tileheight=\"" + std::to_string(tile[1]) +
           "\"><image source=\"tiles.png\"/></tileset><layer name=\"ground\" width=\"" + std::to_string(W) +
           "\" height=\"" + std::to_string(H) + "\">" + properties + "<data encoding=\"csv\">" + csv +
           "</data></layer></map>";
}

struct View
{
    talp::Node* root = nullptr;
    talp::Node* holder = nullptr;
    talp::TMXTiledMap* classicMap = nullptr;
    talp::experimental::FastTMXTiledMap* fastMap = nullptr;
    talp::TMXLayer* classic = nullptr;
    talp::experimental::FastTMXLayer* fast = nullptr;
    talp::Camera* camera = nullptr;
    std::string steps; // what was done, for the report
};

void frame(View& view)
{
    talp::Director* director = talp::Director::getInstance();
    talp::Renderer* renderer = director->getRenderer();
    director->pushMatrix(talp::MATRIX_STACK_PROJECTION);
    if (view.camera) director->loadMatrix(talp::MATRIX_STACK_PROJECTION, view.camera->getViewProjectionMatrix());
    // A visit brings only the flags of what changed: a camera that moves brings none.
    view.root->visit(renderer, director->getMatrix(talp::MATRIX_STACK_MODELVIEW), 0);
    renderer->render();
    std::string missing;
    if (view.classic) {
        const std::string lost =
            talp::tileview::classicTilesMissing(view.classic, talp::tileview::layerToClip(view.classic));
        if (!lost.empty()) missing += "classic layer:" + lost + "\n";
    }
    if (view.fast) {
        const std::string lost = talp::tileview::fastTilesMissing(view.fast, talp::tileview::layerToClip(view.fast));
        if (!lost.empty()) missing += "fast layer:" + lost + "\n";
    }
    director->popMatrix(talp::MATRIX_STACK_PROJECTION);
    if (!missing.empty()) {
        std::fprintf(stderr, "tiles in view not drawn after%s\n%s", view.steps.c_str(), missing.c_str());
        std::abort();
    }
}

float signed16(uint8_t a, uint8_t b)
{
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(a << 8 | b)));
}

void step(View& view, Input& in, int W, int H)
{
    const uint8_t op = in.next() % 13, a = in.next(), b = in.next(), c = in.next();
    char said[96];
    talp::Node* maps[] = {view.classicMap, view.fastMap};
    switch (op) {
    case 0:
    case 1: {
        const float v = signed16(a, b) * (1 + c % 8);
        for (talp::Node* map : maps)
            if (map) op == 0 ? map->setPositionX(v) : map->setPositionY(v);
        std::snprintf(said, sizeof said, " position %s %g;", op == 0 ? "x" : "y", v);
        break;
    }
    case 2: {
        const float sx = kScales[a % (sizeof kScales / sizeof kScales[0])];
        const float sy = b & 1 ? sx : kScales[c % (sizeof kScales / sizeof kScales[0])];
        for (talp::Node* map : maps)
            if (map) {
                map->setScaleX(sx);
                map->setScaleY(sy);
            }
        std::snprintf(said, sizeof said, " scale %g, %g;", sx, sy);
        break;
    }
    case 3: {
        const float degrees = (a - 128) * 360.0f / 256 + b / 256.0f;
        for (talp::Node* map : maps)
            if (map) map->setRotation(degrees);
        std::snprintf(said, sizeof said, " turn %g;", degrees);
        break;
    }
    case 4: {
        // A tilt about the middle of the view, back or forward, and a turn about y.
        const talp::Vec3 turn((a - 128) * 90.0f / 128, (b - 128) * 90.0f / 128, (c - 128) * 180.0f / 128);
        view.holder->setRotation3D(turn);
        std::snprintf(said, sizeof said, " holder turned %g, %g, %g;", turn.x, turn.y, turn.z);
        break;
    }
    case 5: {
        const float z = signed16(a, b) / 16;
        for (talp::Node* map : maps)
            if (map) map->setPositionZ(z);
        std::snprintf(said, sizeof said, " z %g;", z);
        break;
    }
    case 6: {
        const float x = (a - 128) * 0.5f, y = (b - 128) * 0.5f;
        for (talp::Node* map : maps)
            if (map) {
                map->setSkewX(x);
                map->setSkewY(y);
            }
        std::snprintf(said, sizeof said, " skew %g, %g;", x, y);
        break;
    }
    case 7: {
        const bool threeD = a & 1;
        talp::Director::getInstance()->setProjection(threeD ? talp::Director::Projection::_3D
                                                            : talp::Director::Projection::_2D);
        std::snprintf(said, sizeof said, " projection %s;", threeD ? "3D" : "2D");
        break;
    }
    case 8: {
        // A user camera made, moved or dropped; moving it changes nothing of the map's.
        // a: kind in its low two bits (none, orthographic, perspective looking down,
        // perspective looking ahead), height above; b, c: where it stands.
        if (view.camera) view.camera->release();
        view.camera = nullptr;
        const int kind = a & 3;
        const talp::Vec3 eye((b - 128) * 16.0f, (c - 128) * 16.0f, 40 + (a >> 2) * 60.0f);
        if (kind == 1) {
            view.camera = talp::Camera::createOrthographic(64 * (1 + (b & 3)), 64 * (1 + (c & 3)), -4096, 4096);
            if (view.camera) view.camera->setPosition3D(talp::Vec3(eye.x, eye.y, 0));
        } else if (kind >= 2) {
            view.camera = talp::Camera::createPerspective(30 + (a & 0x3C), 1, 1, 20000);
            if (view.camera) {
                view.camera->setPosition3D(eye);
                const float ahead = kind == 3 ? 2 * eye.z : 0;
                view.camera->lookAt(talp::Vec3(eye.x + 1, eye.y + ahead, 0), talp::Vec3(0, 1, 0));
            }
        }
        if (view.camera) view.camera->retain();
        std::snprintf(said, sizeof said, " camera %d at %g, %g, %g;", kind, eye.x, eye.y, eye.z);
        break;
    }
    case 9:
    case 10:
    case 11: {
        const talp::Vec2 at(static_cast<float>(b % W), static_cast<float>(c % H));
        const uint32_t gid = a % 5, flags = (a & 0xE0u) << 24;
        if (op == 9) {
            if (view.classic) view.classic->setTileGID(gid, at, flags);
            if (view.fast) view.fast->setTileGID(gid, at, flags);
        } else if (op == 10) {
            if (view.classic) view.classic->removeTileAt(at);
            if (view.fast) view.fast->removeTileAt(at);
        } else {
            // Fetched as sprites, which leave the layers' own quads (and may be moved anywhere).
            if (view.classic)
                if (talp::Sprite* sprite = view.classic->getTileAt(at))
                    sprite->setPositionX(sprite->getPositionX() + a);
            if (view.fast) view.fast->getTileAt(at);
        }
        std::snprintf(said, sizeof said, " %s %u at %g, %g;",
                      op == 9    ? "set"
                      : op == 10 ? "remove"
                                 : "fetch",
                      gid, at.x, at.y);
        break;
    }
    default:
        frame(view);
        std::snprintf(said, sizeof said, " frame;");
        break;
    }
    view.steps += said;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!fuzz::attachHeadlessView()) std::fprintf(stderr, "fuzz: no headless GL view\n");
    const char* tmp = getenv("TMPDIR");
    s_folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/talp-fuzz-views-" + std::to_string(getpid());
    mkdir(s_folder.c_str(), 0700);
    // Room for four tiles of every tile size the input picks.
    const std::string image = fuzz::whitePng(256, 128);
    if (FILE* f = std::fopen((s_folder + "/tiles.png").c_str(), "wb")) {
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > 4096) return 0;
    Input in{data, size};
    int W = 0, H = 0;
    const std::string text = mapText(in, W, H);
    talp::Director* director = talp::Director::getInstance();
    director->setProjection(talp::Director::Projection::_2D);

    View view;
    view.root = talp::Node::create();
    view.holder = talp::Node::create();
    // The holder turns about the middle of the 64 x 64 view.
    view.holder->setPosition(32, 32);
    view.root->addChild(view.holder);
    view.classicMap = talp::TMXTiledMap::createWithXML(text, s_folder);
    view.fastMap = talp::experimental::FastTMXTiledMap::createWithXML(text, s_folder);
    if (view.classicMap) {
        view.classicMap->setPosition(-32, -32);
        view.holder->addChild(view.classicMap);
        view.classic = view.classicMap->getLayer("ground");
    }
    if (view.fastMap) {
        view.fastMap->setPosition(-32, -32);
        view.holder->addChild(view.fastMap);
        view.fast = view.fastMap->getLayer("ground");
    }
    view.steps = " " + text.substr(0, text.find("<data")) + ";";
    frame(view);
    for (int steps = 0; steps < 64 && !in.done(); ++steps)
        step(view, in, W, H);
    frame(view);

    if (view.camera) view.camera->release();
    director->setProjection(talp::Director::Projection::_2D);
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
