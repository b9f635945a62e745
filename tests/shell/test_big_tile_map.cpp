// The program on a bundle whose map has far more tiles than one buffer of 16-bit indices
// reaches: run headless with a screenshot, both map classes show the map's bottom rows
// where it puts them, with no line per tile in the log.
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "ProgramRun.h"
#include "talp/platform/Image.h"
#include "tests/support/EncodedBytes.h"

using namespace shell_test;

using namespace encoded;

namespace {

constexpr int kMapTiles = 256; // 65,536 tiles
constexpr int kTile = 32;
// The program's default window, which is also its design size: one pixel a point.
constexpr int kViewWidth = 960, kViewHeight = 640;

uint32_t gidAt(int x, int y)
{
    return 1 + (x + 2 * y) % 4;
}

// Red, green, blue, yellow.
const uint32_t kColours[] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u};

// Four 32 x 32 tiles side by side, one colour each, opaque.
std::string tileSheet()
{
    return opaquePng(4 * kTile, kTile, [](int x, int) { return kColours[x / kTile]; });
}

std::string bigMap()
{
    std::string gids;
    for (int y = 0; y < kMapTiles; ++y)
        for (int x = 0; x < kMapTiles; ++x)
            for (int shift = 0; shift < 32; shift += 8)
                gids += char((gidAt(x, y) >> shift) & 0xFF);
    const std::string n = std::to_string(kMapTiles);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" width=\"" + n +
           "\" height=\"" + n +
           "\" tilewidth=\"32\" tileheight=\"32\" infinite=\"0\">\n"
           " <tileset firstgid=\"1\" name=\"colours\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"4\" "
           "columns=\"4\">\n"
           "  <image source=\"tiles.png\" width=\"128\" height=\"32\"/>\n </tileset>\n"
           " <layer id=\"1\" name=\"ground\" width=\"" +
           n + "\" height=\"" + n + "\">\n  <data encoding=\"base64\" compression=\"zlib\">" + base64(deflated(gids)) +
           "</data>\n </layer>\n</map>\n";
}

} // namespace

TEST(BigTileMap, TheProgramShowsEveryClassOfMapWhereTheMapPutsIt)
{
    const struct
    {
        const char* name;
        const char* module;
    } kinds[] = {{"classic", "tp"}, {"fast", "tpexp"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string mainLua = std::string("local map = ") + kind.module +
                                    ".TMXTiledMap:create('res/big.tmx')\n"
                                    "local scene = tp.Scene:create()\n"
                                    "if map then scene:addChild(map) release_print('map loaded') end\n"
                                    "tp.Director:getInstance():runWithScene(scene)\n";
        const std::string bundle = writeBundle(std::string("big_tile_map_") + kind.name, mainLua);
        ASSERT_FALSE(bundle.empty());
        ASSERT_TRUE(writeFile(bundle + "/res/tiles.png", tileSheet()));
        ASSERT_TRUE(writeFile(bundle + "/res/big.tmx", bigMap()));
        const std::string shot = bundle + "/shot.png";
        unlink(shot.c_str());

        ProgramRun run({bundle, "--headless", "--frames", "5", "--screenshot", shot});
        ASSERT_TRUE(run.started());
        ASSERT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
        EXPECT_NE(run.output().find("map loaded"), std::string::npos) << run.output();
        for (const std::string& line : run.lines()) {
            EXPECT_EQ(line.find("TMX"), std::string::npos) << line;
            EXPECT_EQ(line.find("SpriteBatchNode"), std::string::npos) << line;
            EXPECT_EQ(line.find("TextureAtlas"), std::string::npos) << line;
        }

        talp::Image* image = new talp::Image();
        ASSERT_TRUE(image->initWithImageFile(shot)) << run.output();
        ASSERT_EQ(image->getWidth(), kViewWidth);
        ASSERT_EQ(image->getHeight(), kViewHeight);
        const ssize_t bpp = image->getDataLen() / (kViewWidth * kViewHeight);
        ASSERT_GE(bpp, 3);
        // At the origin the view shows the map's bottom twenty rows, tiles 60,416 on.
        std::string wrong;
        for (int row = kMapTiles - kViewHeight / kTile; row < kMapTiles; ++row) {
            for (int column = 0; column < kViewWidth / kTile; ++column) {
                const int x = column * kTile + kTile / 2;
                const int yUp = (kMapTiles - 1 - row) * kTile + kTile / 2;
                const unsigned char* p = image->getData() + ((kViewHeight - 1 - yUp) * kViewWidth + x) * bpp;
                const uint32_t got = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                const uint32_t want = kColours[gidAt(column, row) - 1];
                if (got != want) wrong += " (" + std::to_string(column) + ", " + std::to_string(row) + ")";
            }
        }
        EXPECT_EQ(wrong, "") << "cells drawn wrong";
        image->release();
    }
}
