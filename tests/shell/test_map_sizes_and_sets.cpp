// The program on bundles whose maps stretch the tile-map classes: an 8192 x 8192 map (the
// reader's cell cap) from a small zstd file, in both classes; a layer drawn from a
// collection of rectangles of one image, in both; one drawn from separate images, in the
// fast class. Each runs headless with a screenshot, read back here.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zstd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "talp/platform/Image.h"

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_PROGRAM 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_PROGRAM 1
#endif
#endif
#include "tests/support/EncodedBytes.h"
#include "tests/support/MemoryBound.h"

using namespace shell_test;
using namespace encoded;

namespace {

// The program's default window, which is also its design size: one pixel a point.
constexpr int kViewWidth = 960, kViewHeight = 640;
constexpr int kTile = 16;
constexpr int kCap = 8192; // 8192 x 8192 = 2^26 cells

// Eight opaque colours, none of them the black of an empty screen.
const uint32_t kColours[] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u, 0xFF00FFu, 0x00FFFFu, 0xFF8000u, 0x8000FFu};

// A sheet of 4 x 2 cells of 16 x 16, cell i (row * 4 + column) of colour i.
std::string sheet()
{
    return opaquePng(4 * kTile, 2 * kTile, [](int x, int y) { return kColours[(y / kTile) * 4 + x / kTile]; });
}

uint32_t capGid(int x, int y)
{
    return 1 + uint32_t(x % 4) + 4 * uint32_t(y % 2);
}

// The GIDs of the map at the cap as one zstd frame, compressed as they are made: the
// 256 MiB of them never sit in this process at once.
std::string capFrame()
{
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setPledgedSrcSize(cctx, uint64_t(kCap) * kCap * 4);
    std::string rows; // two rows: the pattern repeats every second row
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < kCap; ++x)
            for (int shift = 0; shift < 32; shift += 8)
                rows += char((capGid(x, y) >> shift) & 0xFF);
    std::string frame;
    std::vector<char> out(ZSTD_CStreamOutSize());
    for (int pair = 0; pair < kCap / 2; ++pair) {
        const bool last = pair == kCap / 2 - 1;
        ZSTD_inBuffer in{rows.data(), rows.size(), 0};
        size_t left = 0;
        do {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            left = ZSTD_compressStream2(cctx, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
            if (ZSTD_isError(left)) {
                ZSTD_freeCCtx(cctx);
                return std::string();
            }
            frame.append(out.data(), o.pos);
        } while (last ? left != 0 : in.pos < in.size);
    }
    ZSTD_freeCCtx(cctx);
    return frame;
}

std::string capMap()
{
    const std::string n = std::to_string(kCap);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" width=\"" + n +
           "\" height=\"" + n +
           "\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\">\n"
           " <tileset firstgid=\"1\" name=\"colours\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"8\" "
           "columns=\"4\">\n  <image source=\"sheet.png\" width=\"64\" height=\"32\"/>\n </tileset>\n"
           " <layer id=\"1\" name=\"ground\" width=\"" +
           n + "\" height=\"" + n + "\">\n  <data encoding=\"base64\" compression=\"zstd\">" + base64(capFrame()) +
           "</data>\n </layer>\n</map>\n";
}

// A zstd <data> element of a W x H layer whose every cell holds gid.
std::string filledData(int W, int H, uint32_t gid)
{
    std::string cells;
    cells.reserve(size_t(W) * H * 4);
    for (long i = 0; i < long(W) * H; ++i)
        for (int shift = 0; shift < 32; shift += 8)
            cells += char((gid >> shift) & 0xFF);
    std::string frame(ZSTD_compressBound(cells.size()), '\0');
    const size_t size = ZSTD_compress(&frame[0], frame.size(), cells.data(), cells.size(), 3);
    frame.resize(ZSTD_isError(size) ? 0 : size);
    return "<data encoding=\"base64\" compression=\"zstd\">" + base64(frame) + "</data>";
}

// A W x H map over sheet.png, one filled layer per (name, gid), drawn in that order.
std::string filledMap(int W, int H, const std::vector<std::pair<std::string, uint32_t>>& layers)
{
    const std::string w = std::to_string(W), h = std::to_string(H);
    std::string text = "<map orientation=\"orthogonal\" width=\"" + w + "\" height=\"" + h +
                       "\" tilewidth=\"16\" tileheight=\"16\">\n <tileset firstgid=\"1\" name=\"colours\" "
                       "tilewidth=\"16\" tileheight=\"16\" tilecount=\"8\" columns=\"4\">\n  <image "
                       "source=\"sheet.png\" width=\"64\" height=\"32\"/>\n </tileset>\n";
    for (const auto& layer : layers)
        text += " <layer name=\"" + layer.first + "\" width=\"" + w + "\" height=\"" + h + "\">" +
                filledData(W, H, layer.second) + "</layer>\n";
    return text + "</map>\n";
}

// Platforms from a collection of 16 x 16 rectangles of sheet.png, ids in another order
// than the sheet's: id -> sheet cell index.
const int kForestCells[][2] = {{0, 6}, {1, 0}, {3, 3}, {4, 5}, {7, 7}};
const int kForestWidth = 6, kForestHeight = 3;
const uint32_t kForestGids[kForestHeight][kForestWidth] = {
    {1, 2, 0, 4, 5, 8}, {0, 0, 2, 2, 0, 0}, {5, 8, 4, 1, 2, 0x80000002u}};

std::string forestMap()
{
    std::string tiles, csv;
    for (const auto& c : kForestCells)
        tiles += "  <tile id=\"" + std::to_string(c[0]) + "\" x=\"" + std::to_string(c[1] % 4 * kTile) + "\" y=\"" +
                 std::to_string(c[1] / 4 * kTile) +
                 "\" width=\"16\" height=\"16\">\n   <image width=\"64\" height=\"32\" source=\"sheet.png\"/>\n"
                 "  </tile>\n";
    for (const auto& row : kForestGids)
        for (uint32_t gid : row)
            csv += (csv.empty() ? "" : ",") + std::to_string(gid);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" width=\"6\" "
           "height=\"3\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\">\n"
           " <tileset firstgid=\"1\" name=\"forest\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"5\" "
           "columns=\"0\">\n  <grid orientation=\"orthogonal\" width=\"1\" height=\"1\"/>\n" +
           tiles +
           " </tileset>\n <layer id=\"1\" name=\"platforms\" width=\"6\" height=\"3\">\n  <data encoding=\"csv\">" +
           csv + "</data>\n </layer>\n</map>\n";
}

uint32_t forestColour(int x, int y)
{
    const uint32_t id = (kForestGids[y][x] & 0x1FFFFFFFu) - 1;
    for (const auto& c : kForestCells)
        if (kForestGids[y][x] != 0 && uint32_t(c[0]) == id) return kColours[c[1]];
    return 0;
}

// Tiles with images of their own: a 16 x 16 grey stone, a 32 x 16 teal bush (wider than a
// cell) and the green rectangle of sheet.png.
std::string separateMap()
{
    return "<map orientation=\"orthogonal\" width=\"6\" height=\"1\" tilewidth=\"16\" tileheight=\"16\">\n"
           " <tileset firstgid=\"1\" name=\"props\" tilewidth=\"32\" tileheight=\"16\" columns=\"0\">\n"
           "  <tile id=\"0\"><image width=\"16\" height=\"16\" source=\"stone.png\"/></tile>\n"
           "  <tile id=\"1\"><image width=\"32\" height=\"16\" source=\"bush.png\"/></tile>\n"
           "  <tile id=\"2\" x=\"16\" y=\"0\" width=\"16\" height=\"16\"><image width=\"64\" height=\"32\" "
           "source=\"sheet.png\"/></tile>\n"
           " </tileset>\n"
           " <layer name=\"props\" width=\"6\" height=\"1\"><data encoding=\"csv\">1,0,2,0,3,1</data></layer>\n"
           "</map>\n";
}

// main.lua: loads res/<file> with the class's module and places the map at (x, y) once the
// first frame has drawn it at the origin.
std::string mainLua(const char* module, const std::string& file, double x, double y)
{
    return std::string("local map = ") + module + ".TMXTiledMap:create('res/" + file +
           "')\n"
           "local scene = tp.Scene:create()\n"
           "if map then scene:addChild(map) release_print('map loaded') end\n"
           "local frames = 0\n"
           "tp.Director:getInstance():getScheduler():scheduleScriptFunc(function()\n"
           "  frames = frames + 1\n"
           "  if frames == 2 and map then map:setPosition(" +
           std::to_string(x) + ", " + std::to_string(y) +
           ") release_print('map moved') end\n"
           "end, 0, false)\n"
           "tp.Director:getInstance():runWithScene(scene)\n";
}

struct Shot
{
    int exit = -1;
    std::string output;
    long peakKiB = 0;
    talp::Image* image = nullptr;
    ssize_t bpp = 0;

    ~Shot()
    {
        if (image) image->release();
    }
    // The colour at (x, y), y measured upward from the bottom of the view.
    uint32_t at(int x, int y) const
    {
        const unsigned char* p = image->getData() + ((kViewHeight - 1 - y) * kViewWidth + x) * bpp;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

// Runs the bundle (with the given res/ files) for some frames and reads its screenshot. The
// program's time bound grows with the frames asked for. With no frames, the script takes the
// picture itself a few frames in and ends the run: no time bound, for a scene whose load and
// frames take longer than the program allows on a loaded machine.
void runBundle(const std::string& name, const std::string& lua,
               const std::vector<std::pair<std::string, std::string>>& files, Shot& shot, int frames = 6)
{
    const std::string path = std::string(TALP_TEST_BINARY_DIR) + "/bundles/" + name + "-shot.png";
    const std::string capture = "local frames = 0\n"
                                "tp.Director:getInstance():getScheduler():scheduleScriptFunc(function()\n"
                                "  frames = frames + 1\n"
                                "  if frames == 3 then tp.utils:captureScreen(function(ok)\n"
                                "    release_print('captured: ' .. tostring(ok)) tp.Director:getInstance():endToLua()\n"
                                "  end, '" +
                                path +
                                "') end\n"
                                "end, 0, false)\n";
    const std::string bundle = writeBundle(name, frames > 0 ? lua : lua + capture);
    ASSERT_FALSE(bundle.empty());
    for (const auto& file : files)
        ASSERT_TRUE(writeFile(bundle + "/res/" + file.first, file.second));
    unlink(path.c_str());
    std::vector<std::string> args = {bundle, "--headless", "--frames", frames > 0 ? std::to_string(frames) : "100000"};
    if (frames > 0) {
        args.push_back("--screenshot");
        args.push_back(path);
    }
    ProgramRun run(args);
    ASSERT_TRUE(run.started());
    // A map at the cell cap drawn by a class that took it past its budget would take gigabytes.
    const talp::test::ChildMemoryBound bound(run.pid(), "the program", size_t(2) << 30);
    shot.exit = run.waitForExit(std::chrono::seconds(180));
    shot.output = run.output();
    shot.peakKiB = run.peakKiB();
    ASSERT_EQ(shot.exit, 0) << shot.output;
    shot.image = new talp::Image();
    ASSERT_TRUE(shot.image->initWithImageFile(path)) << shot.output;
    ASSERT_EQ(shot.image->getWidth(), kViewWidth);
    ASSERT_EQ(shot.image->getHeight(), kViewHeight);
    shot.bpp = shot.image->getDataLen() / (kViewWidth * kViewHeight);
    ASSERT_GE(shot.bpp, 3);
}

// Compares the corners (a pixel in) and middle of each 16-pixel cell of a W x H layer
// whose top-left cell starts at (left, top) in the view (y upward), with colour(x, y);
// cells off the view are skipped.
std::string cellDifferences(const Shot& shot, int W, int H, int left, int top,
                            const std::function<uint32_t(int, int)>& colour, int fromX = 0, int fromY = 0)
{
    std::string wrong;
    for (int y = fromY; y < H; ++y) {
        for (int x = fromX; x < W; ++x) {
            const int cellLeft = left + (x - fromX) * kTile, cellBottom = top - (y - fromY + 1) * kTile;
            if (cellLeft < 0 || cellBottom < 0 || cellLeft + kTile > kViewWidth || cellBottom + kTile > kViewHeight)
                continue;
            for (const auto& d : {std::make_pair(1, 1), std::make_pair(14, 1), std::make_pair(1, 14),
                                  std::make_pair(14, 14), std::make_pair(8, 8)}) {
                const uint32_t got = shot.at(cellLeft + d.first, cellBottom + d.second);
                if (got != colour(x, y)) {
                    char line[96];
                    std::snprintf(line, sizeof line, " (%d, %d)+(%d, %d): %06x not %06x;", x, y, d.first, d.second, got,
                                  colour(x, y));
                    wrong += line;
                }
            }
        }
    }
    return wrong;
}

const struct
{
    const char* name;
    const char* module;
} kClasses[] = {{"classic", "tp"}, {"fast", "tpexp"}};

} // namespace

TEST(MapSizesAndSets, AMapAtTheCellCapDrawsInTheFastClassAndIsRefusedInOneLineByTheClassic)
{
#ifdef SANITIZED_PROGRAM
    // The sanitized program reads and converts 2^26 cells several times slower, past what its
    // --frames time bound allows, and its shadow memory alone breaks the peak bound: the plain
    // build's run of this case is the one that tells.
    GTEST_SKIP() << "an 8192x8192 map outruns the sanitized program's time and memory bounds";
#endif
    const std::string sheetFile = sheet();
    const std::string map = capMap();
    ASSERT_LT(map.size(), 100u * 1024) << "a small file";
    // The map's top-right corner 32 points in from the view's: two cells of nothing beside it.
    const double x = kViewWidth - 2 * kTile - double(kCap) * kTile;
    const double y = kViewHeight - 2 * kTile - double(kCap) * kTile;
    for (const auto& kind : kClasses) {
        SCOPED_TRACE(kind.name);
        Shot shot;
        // The program gives a run 10 s to start and its frames twice their time at 60 a
        // second, but a frame on a loaded machine takes longer than its share: more frames
        // leave the start (and the read of 2^26 cells in it, under a CPU second) less room,
        // not more. The few frames that move and show the map leave it the most.
        runBundle(std::string("map_at_cap_") + kind.name, mainLua(kind.module, "cap.tmx", x, y),
                  {{"sheet.png", sheetFile}, {"cap.tmx", map}}, shot);
        if (HasFatalFailure()) return;
        EXPECT_NE(shot.output.find("map loaded"), std::string::npos) << shot.output;
        EXPECT_NE(shot.output.find("map moved"), std::string::npos) << shot.output;
        // Its 2^26 GIDs take 256 MiB; geometry of a few chunks comes on top, not of the map.
        EXPECT_LT(shot.peakKiB, 1024L * 1024) << "peak resident KiB";
        if (std::string(kind.name) == "classic") {
            EXPECT_NE(shot.output.find("TMXLayer: layer 'ground' of 67108864 cells has 67108864 tiles"),
                      std::string::npos)
                << shot.output;
            EXPECT_NE(shot.output.find("past the budget of 512 MiB; left out"), std::string::npos) << shot.output;
            EXPECT_EQ(shot.at(kViewWidth / 2, kViewHeight / 2), 0u) << "nothing drawn";
            continue;
        }
        EXPECT_EQ(shot.output.find("TMX"), std::string::npos) << shot.output;
        // The view shows the top-right cells (columns 8134 on, rows 0 to 37), and nothing past.
        const int columns = (kViewWidth - 2 * kTile) / kTile, rows = (kViewHeight - 2 * kTile) / kTile;
        EXPECT_EQ(cellDifferences(
                      shot, kCap, rows, 0, kViewHeight - 2 * kTile,
                      [](int cx, int cy) { return kColours[capGid(cx, cy) - 1]; }, kCap - columns, 0),
                  "");
        EXPECT_EQ(shot.at(kViewWidth - 2 * kTile + 4, kViewHeight / 2), 0u) << "right of the map";
        EXPECT_EQ(shot.at(kViewWidth / 2, kViewHeight - 2 * kTile + 4), 0u) << "above the map";
        EXPECT_EQ(shot.at(kViewWidth - 2, kViewHeight - 2), 0u);
    }
}

TEST(MapSizesAndSets, ACollectionOfRectanglesOfOneImageDrawsCellExactInBothClasses)
{
    const std::string sheetFile = sheet();
    for (const auto& kind : kClasses) {
        SCOPED_TRACE(kind.name);
        Shot shot;
        // Placed 100 points in from the left and 200 up from the bottom.
        runBundle(std::string("forest_collection_") + kind.name, mainLua(kind.module, "forest.tmx", 100, 200),
                  {{"sheet.png", sheetFile}, {"forest.tmx", forestMap()}}, shot);
        if (HasFatalFailure()) return;
        EXPECT_NE(shot.output.find("map moved"), std::string::npos) << shot.output;
        EXPECT_EQ(shot.output.find("TMX"), std::string::npos) << shot.output;
        EXPECT_EQ(cellDifferences(shot, kForestWidth, kForestHeight, 100, 200 + kForestHeight * kTile, forestColour),
                  "");
        // Nothing around it.
        EXPECT_EQ(shot.at(98, 210), 0u);
        EXPECT_EQ(shot.at(100 + kForestWidth * kTile + 1, 210), 0u);
        EXPECT_EQ(shot.at(110, 200 + kForestHeight * kTile + 1), 0u);
        EXPECT_EQ(shot.at(110, 198), 0u);
    }
}

TEST(MapSizesAndSets, SeparateImagesDrawInTheFastClass)
{
    Shot shot;
    runBundle("separate_images_fast", mainLua("tpexp", "props.tmx", 100, 200),
              {{"sheet.png", sheet()},
               {"stone.png", opaquePng(16, 16, [](int, int) { return 0x808080u; })},
               {"bush.png", opaquePng(32, 16, [](int, int) { return 0x008080u; })},
               {"props.tmx", separateMap()}},
              shot);
    if (HasFatalFailure()) return;
    EXPECT_EQ(shot.output.find("TMX"), std::string::npos) << shot.output;
    const uint32_t want[] = {0x808080u, 0, 0x008080u, 0x008080u, kColours[1], 0x808080u};
    EXPECT_EQ(cellDifferences(shot, 6, 1, 100, 200 + kTile, [&](int x, int) { return want[x]; }), "");
}

// The classic class weighs a whole map against one quad budget of 512 MiB: two layers of
// 1120 x 1120 tiles need 264 MiB each, so the second is left out with one line and the
// first draws; a single layer of 1600 x 1600 needs 538 MiB, past the budget but within
// twice it, and is refused.
TEST(MapSizesAndSets, TheClassicClassWeighsAllTheLayersOfAMapAgainstOneBudget)
{
    const std::string lua = "local pair = tp.TMXTiledMap:create('res/pair.tmx')\n"
                            "local scene = tp.Scene:create()\n"
                            "if pair then scene:addChild(pair) release_print('pair loaded') end\n"
                            "if pair and pair:getLayer('below') then release_print('below kept') end\n"
                            "if pair and not pair:getLayer('above') then release_print('above left out') end\n"
                            "local edge = tp.TMXTiledMap:create('res/edge.tmx')\n"
                            "if edge and not edge:getLayer('edge') then release_print('edge left out') end\n"
                            "tp.Director:getInstance():runWithScene(scene)\n";
    Shot shot;
    // Reading three maps of millions of cells takes more than the program's start allowance
    // on a loaded machine under the sanitizer: the script ends the run.
    runBundle("classic_map_budget", lua,
              {{"sheet.png", sheet()},
               {"pair.tmx", filledMap(1120, 1120, {{"below", 1}, {"above", 2}})},
               {"edge.tmx", filledMap(1600, 1600, {{"edge", 3}})}},
              shot, 0);
    if (HasFatalFailure()) return;
    EXPECT_NE(shot.output.find("captured: true"), std::string::npos) << shot.output;
    for (const char* said : {"pair loaded", "below kept", "above left out", "edge left out"})
        EXPECT_NE(shot.output.find(said), std::string::npos) << said << "\n" << shot.output;
    EXPECT_NE(shot.output.find("TMXLayer: layer 'above' of 1254400 cells has 1254400 tiles, whose quads need 264 "
                               "MiB, past the budget of 512 MiB (the map's other layers take 264 MiB of it); left out"),
              std::string::npos)
        << shot.output;
    EXPECT_NE(shot.output.find("TMXLayer: layer 'edge' of 2560000 cells has 2560000 tiles, whose quads need 538 MiB, "
                               "past the budget of 512 MiB; left out"),
              std::string::npos)
        << shot.output;
    size_t lines = 0;
    for (size_t at = shot.output.find("TMXLayer: "); at != std::string::npos;
         at = shot.output.find("TMXLayer: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << shot.output;
    // The kept layer fills the view in red; the green one left out shows nowhere.
    EXPECT_EQ(cellDifferences(shot, kViewWidth / kTile, kViewHeight / kTile, 0, kViewHeight,
                              [](int, int) { return kColours[0]; }),
              "");
}

// A fast map of 1152 x 1152 tiles of one colour seen from far away (scale 0.032: a
// 589-pixel square from the view's bottom-left corner, 81 chunks of 128 x 128 cells): every
// part of it draws, the bottom rows of chunks as the top ones.
TEST(MapSizesAndSets, AFastMapSeenFromFarAwayDrawsEveryChunkInView)
{
    const std::string lua = "local map = tpexp.TMXTiledMap:create('res/wide.tmx')\n"
                            "local scene = tp.Scene:create()\n"
                            "if map then map:setScale(0.032) scene:addChild(map) release_print('map loaded') end\n"
                            "tp.Director:getInstance():runWithScene(scene)\n";
    Shot shot;
    // Its load and frames take seconds of a loaded machine: the script ends the run.
    runBundle("fast_map_far_away", lua, {{"sheet.png", sheet()}, {"wide.tmx", filledMap(1152, 1152, {{"wide", 3}})}},
              shot, 0);
    if (HasFatalFailure()) return;
    EXPECT_NE(shot.output.find("map loaded"), std::string::npos) << shot.output;
    EXPECT_NE(shot.output.find("captured: true"), std::string::npos) << shot.output;
    EXPECT_EQ(shot.output.find("TMX"), std::string::npos) << shot.output;
    const int side = static_cast<int>(1152 * kTile * 0.032); // 589
    std::string wrong;
    for (int y = 2; y < kViewHeight; y += 12) {
        for (int x = 2; x < kViewWidth; x += 12) {
            // The square's edge may fall either way.
            if ((x >= side - 1 && x <= side + 1) || (y >= side - 1 && y <= side + 1)) continue;
            const uint32_t want = x < side && y < side ? kColours[2] : 0;
            if (shot.at(x, y) != want) wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    EXPECT_EQ(wrong, "") << "pixels wrong (y upward)";
#ifndef SANITIZED_PROGRAM
    // The sanitizer's shadow memory and quarantine come on top (up to 1.05 GiB seen): the plain
    // build's peak is the one that tells.
    EXPECT_LT(shot.peakKiB, 1024L * 1024) << "peak resident KiB";
#endif
}
