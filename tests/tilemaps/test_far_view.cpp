// A fast layer seen from so far that its tiles cover a pixel or less draws each chunk as a
// picture of its tiles' mean colours, and where they cover a few pixels its blocks as
// pictures of their tiles' parts: the same map as the tiles drawn larger and scaled down,
// every tile in view shown as the scale crosses over, edits shown, and no more memory than
// the view's pixels call for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "TileMapTestSupport.h"
#include "TileViewCheck.h"
#include "talp/effects/FastTMXLayer.h"
#include "talp/effects/FastTMXTiledMap.h"
#include "talp/effects/TMXFarPictures.h"
#include "talp/effects/TMXMapHelpers.h"
#include "talp/effects/TMXTileMeans.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;

// Named: the tile-map cases are compiled together, and their own helpers share names.
namespace far_view {

constexpr int kView = 320;

uint32_t rgba(int r, int g, int b, int a)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

std::string hex(uint32_t texel)
{
    char text[12];
    std::snprintf(text, sizeof text, "%08x", texel);
    return text;
}

// Block means of cells, as the far level's pictures hold them: each texel the mean of the
// cells of its block (a block cut short at the edge by the cells it has), empty cells and
// tiles without a mean counting as clear, flips as the tile; and the smaller levels of a
// picture whose sides are powers of two, down to one texel.
TEST(FarPicture, TexelsAreTheMeansOfTheirBlocksOfCells)
{
    // Means by tile number past the first GID (here 1): opaque red, green, clear, and a
    // premultiplied half-covered blue.
    const std::vector<uint32_t> means = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), 0, rgba(0, 0, 128, 128)};
    const uint32_t H = talp::test::kH, V = talp::test::kV;
    const struct
    {
        const char* what;
        int columns, rows, shiftX, shiftY;
        std::vector<uint32_t> gids;
        std::vector<std::vector<uint32_t>> levels;
    } cases[] = {
        {"a texel a cell",
         2,
         1,
         0,
         0,
         {1, 2},
         {{rgba(255, 0, 0, 255), rgba(0, 255, 0, 255)}, {rgba(128, 128, 0, 255)}}},
        {"a texel for two by two, flips as their tile",
         4,
         2,
         1,
         1,
         {1, 1 | H, 2, 2, 1 | V, 1, 0, 2},
         {{rgba(255, 0, 0, 255), rgba(0, 191, 0, 191)}, {rgba(128, 96, 0, 223)}}},
        // Blocks of columns 0-1 and 2, rows 0-1 and 2: two texels each way, so levels go on.
        {"blocks cut short at the edges weigh only their cells",
         3,
         3,
         1,
         1,
         {1, 1, 2, 1, 1, 2, 4, 4, 0},
         {{rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(0, 0, 128, 128), 0}, {rgba(113, 57, 28, 198)}}},
        {"a side that is no power of two gets no smaller levels",
         3,
         1,
         0,
         0,
         {1, 4, 3},
         {{rgba(255, 0, 0, 255), rgba(0, 0, 128, 128), 0}}},
        {"a texel a cell without smaller levels: empty cells, flips and tiles past the last known",
         6,
         1,
         0,
         0,
         {0, 1 | H, 2, 9, 4, 1 | 0x10000000u},
         {{0, rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), 0, rgba(0, 0, 128, 128), 0}}},
        {"empty cells and tiles past the last known count as clear",
         4,
         1,
         2,
         0,
         {0, 9, 1 | 0x10000000u, 1},
         {{rgba(64, 0, 0, 64)}}},
        // A channel's sum over 256 cells of 255 fits in 16 bits; over 512 it does not.
        {"a texel of 16 x 16 cells of full channels",
         16,
         16,
         4,
         4,
         std::vector<uint32_t>(256, 1),
         {{rgba(255, 0, 0, 255)}}},
        {"a texel of 32 x 16 cells of full channels",
         32,
         16,
         5,
         4,
         std::vector<uint32_t>(512, 1),
         {{rgba(255, 0, 0, 255)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tmx::FarPicture picture;
        tmx::makeFarPicture(c.gids.data(), c.columns, c.columns, c.rows, c.shiftX, c.shiftY, means, 1, picture);
        ASSERT_EQ(picture.levels.size(), c.levels.size());
        for (size_t level = 0; level < c.levels.size(); ++level) {
            ASSERT_EQ(picture.levels[level].size(), c.levels[level].size()) << level;
            for (size_t i = 0; i < c.levels[level].size(); ++i)
                EXPECT_EQ(hex(picture.levels[level][i]), hex(c.levels[level][i]))
                    << "level " << level << " texel " << i;
        }
    }
}

// A picture of k x k parts a cell: each cell the parts of its tile as the tile draws (mirrored
// by its flips, turned by the diagonal one), runs of one tile and empty or unknown cells
// included; made with its border, it is the picture with the border borderedPicture gives it.
TEST(FarPicture, PicturesOfPartsShowEachTilesPartsAsItDrawsAndTheirBorder)
{
    const uint32_t H = talp::test::kH, V = talp::test::kV, D = talp::test::kD;
    // Tiles 1 and 2 past the first GID (5); tile 3 has no parts. Part (ix, iy) of tile t is
    // t * 4096 + iy * 64 + ix.
    const uint32_t first = 5;
    for (const int k : {1, 2, 3, 4, 8, 16}) {
        SCOPED_TRACE("split " + std::to_string(k));
        std::vector<uint32_t> parts(size_t(3) * k * k);
        for (uint32_t t = 0; t < 3; ++t)
            for (int iy = 0; iy < k; ++iy)
                for (int ix = 0; ix < k; ++ix)
                    parts[(t * k + iy) * k + ix] = (t + 1) * 4096 + uint32_t(iy) * 64 + uint32_t(ix);
        // Three rows of six cells in the map; the picture is of the first five of each.
        const long long stride = 6;
        const std::vector<uint32_t> gids = {
            5,         6,     6,     0,     5 | H,     99, //
            6 | V,     5 | D, 5 | D, 3,     6 | H | V, 99, //
            5 | H | D, 4,     8,     6 | D, 6 | V | D, 99,
        };
        const int columns = 5, rows = 3;
        tmx::FarPicture plain, bordered;
        tmx::makeSplitPicture(gids.data(), stride, columns, rows, k, parts, first, plain);
        tmx::makeSplitPicture(gids.data(), stride, columns, rows, k, parts, first, bordered, true);
        ASSERT_EQ(plain.width, k * columns);
        ASSERT_EQ(plain.height, k * rows);
        ASSERT_EQ(plain.levels.size(), 1u);
        ASSERT_EQ(plain.levels[0].size(), size_t(k * columns) * (k * rows));
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                const uint32_t gid = gids[size_t(y * stride + x)];
                const uint32_t id = (gid & 0x1FFFFFFFu) - first;
                for (int sy = 0; sy < k; ++sy) {
                    for (int sx = 0; sx < k; ++sx) {
                        uint32_t expected = 0;
                        if (gid != 0 && id < 3) {
                            int ix = gid & H ? k - 1 - sx : sx, iy = gid & V ? k - 1 - sy : sy;
                            if (gid & D) std::swap(ix, iy);
                            expected = parts[(id * k + iy) * k + ix];
                        }
                        const uint32_t got = plain.levels[0][size_t(k * y + sy) * (k * columns) + (k * x + sx)];
                        ASSERT_EQ(hex(got), hex(expected))
                            << "cell " << x << "," << y << " part " << sx << "," << sy << " gid " << hex(gid);
                    }
                }
            }
        }
        std::vector<uint32_t> expected;
        tmx::borderedPicture(plain, expected);
        EXPECT_EQ(plain.border, 0);
        EXPECT_EQ(bordered.border, 1);
        EXPECT_EQ(bordered.width, plain.width);
        EXPECT_EQ(bordered.height, plain.height);
        ASSERT_EQ(bordered.levels[0].size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(hex(bordered.levels[0][i]), hex(expected[i])) << "texel " << i;
    }
}

// A picture of means asked with its border has it where it is a texel a cell without smaller
// levels (it goes to a shared page as it is), and none otherwise; taken off again, the border
// leaves the picture made without it.
TEST(FarPicture, PicturesOfMeansMadeWithTheirBorderAreTheBorderedPicture)
{
    const std::vector<uint32_t> means = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(0, 0, 128, 128)};
    const long long stride = 7;
    std::vector<uint32_t> gids(size_t(stride) * 5);
    for (size_t i = 0; i < gids.size(); ++i)
        gids[i] = i % 5 == 4 ? 0 : uint32_t(1 + (i * 7 / 3) % 4) | (i % 3 == 0 ? talp::test::kH : 0);
    const struct
    {
        int columns, rows, shiftX, shiftY;
        bool smaller;
        int border;
    } cases[] = {{6, 5, 0, 0, false, 1},
                 {1, 1, 0, 0, false, 1},
                 {4, 4, 0, 0, true, 0},
                 {6, 5, 1, 0, false, 0},
                 {6, 4, 1, 1, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " at " + std::to_string(c.shiftX) +
                     ", " + std::to_string(c.shiftY) + (c.smaller ? " with smaller levels" : ""));
        tmx::FarPicture plain, bordered;
        tmx::makeFarPicture(gids.data(), stride, c.columns, c.rows, c.shiftX, c.shiftY, means, 1, plain, c.smaller);
        tmx::makeFarPicture(gids.data(), stride, c.columns, c.rows, c.shiftX, c.shiftY, means, 1, bordered, c.smaller,
                            true);
        ASSERT_EQ(bordered.border, c.border);
        ASSERT_EQ(bordered.levels.size(), plain.levels.size());
        std::vector<uint32_t> expected = plain.levels[0];
        if (c.border) tmx::borderedPicture(plain, expected);
        ASSERT_EQ(bordered.levels[0].size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(hex(bordered.levels[0][i]), hex(expected[i])) << "texel " << i;
        tmx::withoutBorder(bordered);
        EXPECT_EQ(bordered.border, 0);
        ASSERT_EQ(bordered.levels[0].size(), plain.levels[0].size());
        for (size_t i = 0; i < plain.levels[0].size(); ++i)
            ASSERT_EQ(hex(bordered.levels[0][i]), hex(plain.levels[0][i])) << "unbordered texel " << i;
    }
}

// A page of slots for the pictures a view wants at once: within the largest texture, room
// for all of them where it has it, and fewer than one slot a row left over, so that the
// driver clears no storage that no picture takes.
TEST(FarPicture, APageHoldsTheSlotsAViewWantsAndFewMore)
{
    const struct
    {
        int expected, slotWidth, slotHeight, most;
    } cases[] = {
        {1, 34, 34, 16384},    {10, 34, 34, 16384},  {481, 34, 34, 16384},   {482, 34, 34, 16384}, {988, 34, 34, 16384},
        {1172, 18, 34, 16384}, {40, 130, 130, 2048}, {5000, 130, 130, 2048}, {3, 2100, 40, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.expected) + " slots of " + std::to_string(c.slotWidth) + " x " +
                     std::to_string(c.slotHeight));
        int columns = 0, rows = 0;
        tmx::FarPictures::pageShape(c.expected, c.slotWidth, c.slotHeight, c.most, columns, rows);
        ASSERT_GE(columns, 1);
        ASSERT_GE(rows, 1);
        const int across = std::max(1, c.most / c.slotWidth), down = std::max(1, c.most / c.slotHeight);
        EXPECT_LE(columns, across);
        EXPECT_LE(rows, down);
        if (c.expected <= across * down) {
            EXPECT_GE(columns * rows, c.expected);
            EXPECT_LT(columns * rows, c.expected + rows);
        } else {
            EXPECT_EQ(columns * rows, across * down) << "as many as the largest texture holds";
        }
    }
}

// Straight on, a block of tiles a few pixels large draws as a picture of k x k parts a tile,
// k the least power of two that brings a part to the far size, as far as the tile set has
// parts that fine and only while the tiles look smaller than most of their image: near that
// size a picture would hold about as many texels as the tiles cover pixels.
TEST(FarPicture, TilesOfAFewPixelsTakeTheLeastSplitThatBringsAPartToTheFarSize)
{
    const double far = experimental::FastTMXLayer::kFarTilePixels;
    const struct
    {
        double extent;
        int mostSplit;
        double mostPixels;
        int split; // 0: tiles
    } cases[] = {
        {1.2, 16, 25.6, 0},  {1.3, 16, 25.6, 2},   {2.4, 16, 25.6, 2},  {2.5, 16, 25.6, 4}, {9.6, 16, 25.6, 8},
        {9.7, 16, 25.6, 16}, {19.2, 16, 25.6, 16}, {19.3, 16, 25.6, 0}, {9.7, 8, 25.6, 0},  {12.7, 16, 12.8, 16},
        {12.9, 16, 12.8, 0}, {2.0, 0, 25.6, 0},    {6.0, 4, 25.6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.extent) + " pixels, parts up to " + std::to_string(c.mostSplit) +
                     ", pictured up to " + std::to_string(c.mostPixels));
        tmx::CellsOnScreen seen;
        seen.measured = true;
        seen.extent = seen.alongColumns = seen.alongRows = c.extent;
        seen.wLeast = seen.wMost = 1;
        const tmx::FarLevel chunk = tmx::FarPictures::levelFor(seen, 128, 128, far, c.mostSplit, c.mostPixels, false);
        const tmx::FarLevel block = tmx::FarPictures::levelFor(seen, 16, 16, far, c.mostSplit, c.mostPixels, true);
        EXPECT_EQ(block.split, c.split);
        EXPECT_EQ(block.far, c.split > 0 || c.extent <= far);
        if (c.extent > far) {
            EXPECT_FALSE(chunk.far) << "a chunk draws such tiles by blocks";
            EXPECT_EQ(chunk.small, c.split > 0);
        }
    }
}

// A far chunk seen in perspective gets smaller levels unless its texels stay at least 0.6 of
// a pixel across it, its tiles shrinking over it by no more than that allows, and then keeps a
// picture twice as fine only while that one's texels cover 0.4 of a pixel across it; a block,
// whose picture shares a texture, has none while its texels stay half a pixel across it.
TEST(FarPicture, AChunkInPerspectiveNeedsSmallerLevelsOnlyWhereItsTexelsShrinkUnderPointSixOfAPixel)
{
    const double far = experimental::FastTMXLayer::kFarTilePixels;
    const struct
    {
        double alongColumns, alongRows, shrink;
        bool mipmapped, finer, blockMipmapped;
    } cases[] = {
        {0.8, 0.8, 1.0, false, false, false},   {0.8, 0.8, 1.04, false, false, false},
        {0.8, 0.8, 1.3, false, false, false},   {0.8, 0.8, 1.35, true, false, false},
        {0.8, 0.5, 1.3, false, false, false},   {0.8, 0.35, 1.3, true, false, false},
        {0.4, 0.4, 1.3, false, false, false},   {0.45, 0.45, 1.1, false, true, false},
        {1.1, 1.1, 1.8, false, false, false},   {1.1, 1.1, 1.9, true, false, false},
        {0.55, 0.55, 1.0, false, false, false}, {0.55, 0.55, 1.1, true, false, false},
        {0.3, 0.3, 2.5, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.alongColumns) + " x " + std::to_string(c.alongRows) +
                     " pixels a cell, shrinking " + std::to_string(c.shrink));
        tmx::CellsOnScreen seen;
        seen.measured = true;
        seen.extent = std::max(c.alongColumns, c.alongRows);
        seen.alongColumns = c.alongColumns;
        seen.alongRows = c.alongRows;
        seen.wLeast = 1;
        seen.wMost = c.shrink;
        const tmx::FarLevel chunk = tmx::FarPictures::levelFor(seen, 128, 128, far, 16, 25.6, false);
        EXPECT_TRUE(chunk.far);
        EXPECT_EQ(chunk.mipmapped, c.mipmapped);
        if (!c.mipmapped) {
            EXPECT_EQ(chunk.finerX, c.finer);
            EXPECT_EQ(chunk.finerY, c.finer);
        }
        EXPECT_EQ(tmx::FarPictures::levelFor(seen, 16, 16, far, 16, 25.6, true).mipmapped, c.blockMipmapped);
    }
}

// Every level of a larger picture, each texel against the rounded mean of all the cells it
// stands for, counted one by one: levels whose texels stand for up to 256 cells and those of
// more, blocks of one or two cells a side, whole and cut short at the edges.
TEST(FarPicture, EveryLevelIsTheMeanOfItsCells)
{
    std::vector<uint32_t> means;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 13; ++i) {
        const int a = static_cast<int>(next() % 256);
        // Premultiplied: no channel above alpha.
        means.push_back(rgba(static_cast<int>(next() % (a + 1)), static_cast<int>(next() % (a + 1)),
                             static_cast<int>(next() % (a + 1)), a));
    }
    means.push_back(rgba(255, 255, 255, 255));
    const struct
    {
        int columns, rows, shiftX, shiftY;
    } cases[] = {{32, 32, 0, 0}, {64, 16, 1, 0}, {16, 64, 0, 1}, {128, 128, 0, 0}, {8, 4, 0, 0},   {64, 64, 2, 2},
                 {64, 64, 5, 4}, {31, 32, 0, 0}, {30, 16, 4, 0}, {7, 4, 3, 0},     {48, 32, 4, 4}, {8, 64, 0, 3},
                 {16, 29, 0, 2}, {1, 1, 0, 0},   {20, 29, 2, 3}, {6, 2, 1, 1},     {64, 48, 2, 3}, {2, 2, 0, 0}};
    // First GIDs of 1 (the usual), past it (cells may hold numbers before it) and 0.
    for (const uint32_t first : {1u, 3u, 0u})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " cells, shifts " +
                         std::to_string(c.shiftX) + ", " + std::to_string(c.shiftY) + ", first GID " +
                         std::to_string(first));
            std::vector<uint32_t> gids(static_cast<size_t>(c.columns) * c.rows);
            for (uint32_t& gid : gids) {
                // A corner of full cells, so that sums reach their largest; some cells empty, some
                // of a tile past the known ones, and past a first GID of 1 some before it.
                const size_t at = static_cast<size_t>(&gid - gids.data());
                const uint32_t pick = next() % 16;
                gid = (at % c.columns < 16 && at / c.columns < 16) ? 13 + first
                      : pick == 15                                 ? 0
                      : pick == 12 && first > 1                    ? first - 1
                                                                   : pick + first;
            }
            tmx::FarPicture picture;
            tmx::makeFarPicture(gids.data(), c.columns, c.columns, c.rows, c.shiftX, c.shiftY, means, first, picture);
            int w = std::max(1, (c.columns + (1 << c.shiftX) - 1) >> c.shiftX);
            int h = std::max(1, (c.rows + (1 << c.shiftY) - 1) >> c.shiftY);
            const bool smaller = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
            int bx = c.shiftX, by = c.shiftY;
            size_t level = 0;
            for (;; ++level) {
                ASSERT_LT(level, picture.levels.size());
                ASSERT_EQ(picture.levels[level].size(), static_cast<size_t>(w) * h) << "level " << level;
                for (int j = 0; j < h; ++j)
                    for (int i = 0; i < w; ++i) {
                        uint32_t sums[4] = {0, 0, 0, 0}, cells = 0;
                        for (int y = j << by; y < std::min(c.rows, (j + 1) << by); ++y)
                            for (int x = i << bx; x < std::min(c.columns, (i + 1) << bx); ++x, ++cells) {
                                const uint32_t gid = gids[static_cast<size_t>(y) * c.columns + x];
                                const uint32_t mean = gid && gid - first < means.size() ? means[gid - first] : 0;
                                for (int k = 0; k < 4; ++k)
                                    sums[k] += (mean >> (8 * k)) & 0xFF;
                            }
                        uint32_t expected = 0;
                        for (int k = 0; k < 4; ++k)
                            expected |= ((sums[k] + cells / 2) / cells) << (8 * k);
                        ASSERT_EQ(hex(picture.levels[level][static_cast<size_t>(j) * w + i]), hex(expected))
                            << "level " << level << " texel " << i << ", " << j;
                    }
                if (!smaller || (w == 1 && h == 1)) break;
                bx += w > 1;
                by += h > 1;
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
            }
            EXPECT_EQ(picture.levels.size(), level + 1);
        }
}

class FarView : public talp::test::TileMapGLTest
{
};

// An orthogonal map of n x n tiles of 32 pixels, the tile at (x, y) gidAt(x, y); null when it
// could not be made.
template <class GidAt> experimental::FastTMXTiledMap* squareMap(int n, GidAt gidAt)
{
    std::vector<uint32_t> gids(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            gids[static_cast<size_t>(y) * n + x] = gidAt(x, y);
    return experimental::FastTMXTiledMap::createWithXML(
        talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(gids)),
        talp::test::tileFixtures());
}

struct ViewImage
{
    std::vector<uint8_t> rgba = std::vector<uint8_t>(kView * kView * 4, 0);
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * kView + x) * 4]; }
};

ViewImage readView()
{
    ViewImage image;
    glReadPixels(0, 0, kView, kView, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    return image;
}

struct Placement
{
    Vec2 position;
    float scale = 1;
    float rotation = 0;
};

void place(Node* map, const Placement& p)
{
    map->setPosition(p.position);
    map->setScale(p.scale);
    map->setRotation(p.rotation);
}

// The view's pixels [x0, x0 + w) x [y0, y0 + h) as the map shows when drawn k times larger
// (the tiles then cover k times as many pixels each way), each pixel the mean of its k x k.
ViewImage nearScaledDown(Node* map, const Placement& far, int k, int x0, int y0, int w, int h)
{
    std::vector<uint32_t> sums(static_cast<size_t>(kView) * kView * 4, 0);
    Placement near = far;
    near.scale = far.scale * k;
    for (int oy = y0 * k; oy < (y0 + h) * k; oy += kView) {
        for (int ox = x0 * k; ox < (x0 + w) * k; ox += kView) {
            near.position = far.position * static_cast<float>(k) - Vec2(static_cast<float>(ox), static_cast<float>(oy));
            place(map, near);
            talp::test::renderNode(map);
            const ViewImage part = readView();
            for (int py = 0; py < kView; ++py) {
                for (int px = 0; px < kView; ++px) {
                    const int X = (ox + px) / k, Y = (oy + py) / k;
                    if (X < x0 || X >= x0 + w || Y < y0 || Y >= y0 + h) continue;
                    for (int c = 0; c < 4; ++c)
                        sums[(static_cast<size_t>(Y) * kView + X) * 4 + c] += part.at(px, py)[c];
                }
            }
        }
    }
    ViewImage image;
    for (size_t i = 0; i < sums.size(); ++i)
        image.rgba[i] = static_cast<uint8_t>((sums[i] + k * k / 2) / (k * k));
    return image;
}

// The pixels of [x0, x0 + w) x [y0, y0 + h) where far differs from near by more than
// `inside` in a channel; when `edgesLoose`, by more than 100 where near changes within two
// pixels (the two filters smooth an edge differently), and not at all where near is partly
// covered (a pixel the map's outline or an empty cell's cuts: the far quads are drawn
// without coverage, as the tiles themselves are). " (x, y) far / near" for the first few,
// and their count.
std::string differences(const ViewImage& far, const ViewImage& near, int x0, int y0, int w, int h, int inside,
                        bool edgesLoose, int* count)
{
    std::string wrong;
    *count = 0;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            bool edge = false;
            if (edgesLoose) {
                for (int dy = -2; dy <= 2 && !edge; ++dy)
                    for (int dx = -2; dx <= 2 && !edge; ++dx) {
                        const int nx = std::clamp(x + dx, 0, kView - 1), ny = std::clamp(y + dy, 0, kView - 1);
                        for (int c = 0; c < 4; ++c)
                            edge = edge || std::abs(near.at(nx, ny)[c] - near.at(x, y)[c]) > 8;
                    }
            }
            const uint8_t coverage = near.at(x, y)[3];
            if (edgesLoose && coverage != 0 && coverage != 255) continue;
            const int allowed = edge ? 100 : inside;
            int most = 0;
            for (int c = 0; c < 4; ++c)
                most = std::max(most, std::abs(far.at(x, y)[c] - near.at(x, y)[c]));
            if (most <= allowed) continue;
            if (++*count <= 6) {
                char line[96];
                const uint8_t *f = far.at(x, y), *n = near.at(x, y);
                std::snprintf(line, sizeof line, " (%d, %d) %02x%02x%02x%02x / %02x%02x%02x%02x;", x, y, f[0], f[1],
                              f[2], f[3], n[0], n[1], n[2], n[3]);
                wrong += line;
            }
        }
    }
    return wrong;
}

// Cells of the fixture's four tiles (red, green, half blue and half white, yellow), in
// squares of `square` cells, every fifth square empty; with square 1, a tile a cell.
std::vector<uint32_t> squares(int W, int H, int square)
{
    std::vector<uint32_t> gids(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int n = (x / square) * 3 + (y / square) * 2 + (x / square) * (y / square);
            gids[static_cast<size_t>(y) * W + x] = n % 5 == 4 ? 0 : 1 + n % 5;
        }
    return gids;
}

// An isometric map over diamonds.png: four diamonds of 64 x 32 that fit edge to edge.
std::string diamondMap(int W, int H, const std::vector<uint32_t>& gids)
{
    std::string csv;
    for (size_t i = 0; i < gids.size(); ++i)
        csv += (i ? "," : "") + std::to_string(gids[i]);
    return "<map orientation=\"isometric\" width=\"" + std::to_string(W) + "\" height=\"" + std::to_string(H) +
           "\" tilewidth=\"64\" tileheight=\"32\"><tileset firstgid=\"1\" name=\"d\" tilewidth=\"64\" "
           "tileheight=\"32\"><image source=\"diamonds.png\"/></tileset><layer name=\"ground\" width=\"" +
           std::to_string(W) + "\" height=\"" + std::to_string(H) + "\"><data encoding=\"csv\">" + csv +
           "</data></layer></map>";
}

size_t farChunks(const experimental::FastTMXLayer* layer)
{
    size_t far = 0;
    for (size_t c = 0; c < layer->getChunkCount(); ++c)
        far += layer->isChunkDrawnFar(c);
    return far;
}

// The chunks, " c" each, that hold geometry though they neither draw as tiles nor lie beside
// one that does.
std::string idleGeometry(const experimental::FastTMXLayer* layer)
{
    const int W = static_cast<int>(layer->getLayerSize().width), H = static_cast<int>(layer->getLayerSize().height);
    const int cw = layer->getChunkWidth(), ch = layer->getChunkHeight();
    const int columns = (W + cw - 1) / cw, rows = (H + ch - 1) / ch;
    auto tiles = [layer](size_t c) {
        for (size_t t = 0; t < layer->getTextureCount(); ++t)
            for (const auto& entry : layer->getPrimitives(c, t))
                if (entry.second->getCount() > 0) return true;
        return false;
    };
    std::string idle;
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < columns; ++cx) {
            if (layer->getQuads(static_cast<size_t>(cy) * columns + cx).empty()) continue;
            bool used = false;
            for (int ny = std::max(0, cy - 1); ny <= std::min(rows - 1, cy + 1); ++ny)
                for (int nx = std::max(0, cx - 1); nx <= std::min(columns - 1, cx + 1); ++nx)
                    used = used || tiles(static_cast<size_t>(ny) * columns + nx);
            if (!used) idle += " " + std::to_string(cy * columns + cx);
        }
    return idle;
}

// The blocks, " (x, y)" by their first cell each, that draw tiles though they draw as
// pictures, or though more than a quarter of their cells lie in the view (their middles
// through the layer's view): of a square map of n x n cells of 32 points, drawn as pictures
// of parts, only the blocks mostly outside the view draw their tiles.
std::string tilesHeldInsideTheView(const experimental::FastTMXLayer* layer, int n)
{
    const int side = experimental::FastTMXLayer::kBlockCells;
    const Mat4 toClip = talp::tileview::layerToClip(layer);
    auto inView = [&](int x, int y) {
        const Vec4 c = toClip * Vec4((x + 0.5f) * 32, (n - y - 0.5f) * 32, 0, 1);
        return c.w > 0 && std::fabs(c.x) < c.w && std::fabs(c.y) < c.w;
    };
    std::vector<char> seen(static_cast<size_t>(n / side) * (n / side), 0);
    std::string wrong;
    for (size_t c = 0; c < layer->getChunkCount(); ++c) {
        const auto& quads = layer->getQuads(c);
        const auto& indices = layer->getIndices(c);
        std::vector<size_t> drawn;
        for (size_t t = 0; t < layer->getTextureCount(); ++t)
            for (const auto& entry : layer->getPrimitives(c, t))
                for (int i = entry.second->getStart(); i < entry.second->getStart() + entry.second->getCount(); i += 6)
                    drawn.push_back(indices[static_cast<size_t>(i)] / 4u);
        for (const size_t q : drawn) {
            const V3F_C4B_T2F_Quad& quad = quads[q];
            const int x = static_cast<int>(std::floor((quad.bl.vertices.x + quad.tr.vertices.x) / 64));
            const int y = n - 1 - static_cast<int>(std::floor((quad.bl.vertices.y + quad.tr.vertices.y) / 64));
            const int bx = x / side * side, by = y / side * side;
            char& checked = seen[static_cast<size_t>(by / side) * (n / side) + bx / side];
            if (checked) continue;
            checked = 1;
            int cellsInView = 0;
            for (int cy = by; cy < by + side; ++cy)
                for (int cx = bx; cx < bx + side; ++cx)
                    cellsInView += inView(cx, cy);
            if (layer->isBlockOfTileDrawnFar(Vec2(static_cast<float>(bx), static_cast<float>(by))) ||
                4 * cellsInView > side * side)
                wrong += " (" + std::to_string(bx) + ", " + std::to_string(by) + ")";
        }
    }
    return wrong;
}

// A tile's mean is its picture's colour weighted by its alpha, as the layer blends it, over
// the area of its cell: half clear over one cell is half covered, over half a cell whole.
TEST_F(FarView, TileMeansAreWhatEachTileShowsOverItsCell)
{
    Texture2D* sheet = Director::getInstance()->getTextureCache()->addImage(talp::test::tileFixtures() + "/tiles.png");
    ASSERT_NE(sheet, nullptr);
    std::vector<tmx::TilePicture> tiles;
    for (uint32_t id = 0; id < 4; ++id) {
        tmx::TilePicture tile;
        tile.id = id;
        tile.rect = Rect(32.0f * id, 0, 32, 32);
        tiles.push_back(tile);
    }
    std::vector<uint32_t> means;
    ASSERT_TRUE(tmx::readTileMeans(sheet, tiles, means));
    ASSERT_EQ(means.size(), 4u);
    EXPECT_EQ(hex(means[0]), hex(rgba(255, 0, 0, 255)));
    EXPECT_EQ(hex(means[1]), hex(rgba(0, 255, 0, 255)));
    EXPECT_EQ(hex(means[2]), hex(rgba(128, 128, 255, 255)));
    EXPECT_EQ(hex(means[3]), hex(rgba(255, 255, 0, 255)));

    // Two tiles of 2 x 2: red over clear; an even (200, 100, 50) at half alpha.
    const uint8_t pixels[] = {255, 0, 0, 255, 255, 0, 0, 255, 200, 100, 50, 128, 200, 100, 50, 128,
                              0,   0, 0, 0,   0,   0, 0, 0,   200, 100, 50, 128, 200, 100, 50, 128};
    Texture2D* clear = new Texture2D();
    ASSERT_TRUE(clear->initWithData(pixels, sizeof pixels, PixelFormat::RGBA8888, 4, 2, Size(4, 2)));
    std::vector<tmx::TilePicture> parts(3);
    parts[0].id = 0;
    parts[0].rect = Rect(0, 0, 2, 2);
    parts[1].id = 1;
    parts[1].rect = Rect(0, 0, 2, 2);
    parts[1].areaOverCell = 2;
    parts[2].id = 5;
    parts[2].rect = Rect(2, 0, 2, 2);
    std::vector<uint32_t> partMeans;
    ASSERT_TRUE(tmx::readTileMeans(clear, parts, partMeans));
    clear->release();
    ASSERT_EQ(partMeans.size(), 6u);
    EXPECT_EQ(hex(partMeans[0]), hex(rgba(128, 0, 0, 128)));
    EXPECT_EQ(hex(partMeans[1]), hex(rgba(255, 0, 0, 255))) << "twice its cell, it covers all of it";
    EXPECT_EQ(hex(partMeans[5]), hex(rgba(100, 50, 25, 128)));
    EXPECT_EQ(partMeans[3], 0u) << "no tile";

    // Each quarter of a tile on its own, as the image lies: top left, top right, bottom left,
    // bottom right.
    Texture2D* quartered =
        Director::getInstance()->getTextureCache()->addImage(talp::test::tileFixtures() + "/quarters.png");
    ASSERT_NE(quartered, nullptr);
    std::vector<tmx::TilePicture> two(2);
    two[0].rect = Rect(0, 0, 32, 32);
    two[1].id = 1;
    two[1].rect = Rect(32, 0, 32, 32);
    std::vector<uint32_t> wholes;
    tmx::TileParts tileParts;
    tileParts.finest = 16;
    ASSERT_TRUE(tmx::readTileMeans(quartered, two, wholes, &tileParts));
    ASSERT_NE(tileParts.of(2), nullptr);
    const std::vector<uint32_t>& quarters = *tileParts.of(2);
    ASSERT_EQ(quarters.size(), 8u);
    const uint32_t want[8] = {rgba(255, 0, 0, 255),     rgba(0, 255, 0, 255),   rgba(0, 0, 255, 255),
                              rgba(255, 255, 255, 255), rgba(255, 255, 0, 255), rgba(255, 0, 255, 255),
                              rgba(0, 255, 255, 255),   rgba(0, 0, 0, 255)};
    for (size_t q = 0; q < 8; ++q)
        EXPECT_EQ(hex(quarters[q]), hex(want[q])) << q;
    EXPECT_EQ(hex(wholes[0]), hex(rgba(128, 128, 128, 255)));
    // Split finer, each part lies in one quarter and is its colour, row by row from the top left.
    for (const int k : {4, 8, 16}) {
        SCOPED_TRACE(std::to_string(k) + " x " + std::to_string(k));
        ASSERT_NE(tileParts.of(k), nullptr);
        const std::vector<uint32_t>& split = *tileParts.of(k);
        ASSERT_EQ(split.size(), size_t(2 * k * k));
        for (int id = 0; id < 2; ++id)
            for (int j = 0; j < k; ++j)
                for (int i = 0; i < k; ++i)
                    EXPECT_EQ(hex(split[size_t(id * k * k + j * k + i)]),
                              hex(want[id * 4 + (2 * j / k) * 2 + 2 * i / k]))
                        << id << ": " << i << ", " << j;
    }
    tileParts.finest = 2;
    EXPECT_EQ(tileParts.of(4), nullptr) << "finer than asked";
}

// The far drawing is the near one scaled down: against the same map drawn eight times larger
// and averaged over each 8 x 8 pixels. With a tile on exactly one pixel or two tiles to a
// pixel each way, both are the exact means, so every pixel matches to rounding (2 of 255: the
// mean of a pixel's tiles, then of the eight-times larger drawing, each rounded). At other
// scales, turned, and for isometric diamonds, the texture filter and the mean of whole
// pixels smooth an edge differently, so there the pixels within two of a change in the near
// drawing may differ by 100; everywhere else by 6 (the filters' rounding over mipmaps).
TEST_F(FarView, FarDrawingMatchesTheNearDrawingScaledDown)
{
    const struct
    {
        const char* what;
        bool isometric;
        int W, H, square;
        Placement far;
        int x0, y0, w, h;
        bool edgesLoose;
    } cases[] = {
        {"a tile a pixel", false, 128, 128, 1, {Vec2(40, 30), 1.0f / 32}, 40, 30, 128, 128, false},
        {"two tiles a pixel each way", false, 256, 256, 1, {Vec2(20, 50), 1.0f / 64}, 20, 50, 128, 128, false},
        {"squares at 0.8 pixels a tile", false, 160, 160, 16, {Vec2(30.5f, 20.25f), 0.8f / 32}, 28, 18, 132, 132, true},
        {"squares turned", false, 160, 160, 16, {Vec2(100, 100), 0.6f / 32, 35}, 90, 35, 155, 155, true},
        {"isometric diamonds", true, 96, 96, 12, {Vec2(20, 20), 1.0f / 64}, 16, 16, 104, 56, true},
        // Past a pixel a tile, a texel each, magnified.
        {"squares at 1.2 pixels a tile", false, 160, 160, 16, {Vec2(30.25f, 20.5f), 1.2f / 32}, 28, 18, 196, 196, true},
        {"squares at 1.2 pixels a tile, elsewhere",
         false,
         192,
         192,
         16,
         {Vec2(10.5f, 12), 1.2f / 32},
         8,
         10,
         236,
         236,
         true},
        {"small squares at 1.12 pixels a tile", false, 200, 200, 3, {Vec2(40, 30), 1.12f / 32}, 38, 28, 228, 228, true},
        {"squares at 1.2 pixels turned", false, 128, 128, 16, {Vec2(150, 10), 1.2f / 32, 20}, 70, 5, 200, 200, true},
        {"squares at 1.2 pixels turned halfway",
         false,
         128,
         128,
         16,
         {Vec2(50, 160), 1.2f / 32, 45},
         45,
         45,
         230,
         230,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> gids = squares(c.W, c.H, c.square);
        auto* map = experimental::FastTMXTiledMap::createWithXML(
            c.isometric ? diamondMap(c.W, c.H, gids)
                        : talp::test::mapTextWithData("orthogonal", c.W, c.H, 32, 32, talp::test::zstdData(gids)),
            talp::test::tileFixtures());
        ASSERT_NE(map, nullptr);
        experimental::FastTMXLayer* layer = map->getLayer("ground");
        ASSERT_NE(layer, nullptr);
        place(map, c.far);
        talp::test::renderNode(map);
        const ViewImage far = readView();
        EXPECT_EQ(farChunks(layer), layer->getChunkCount());
        EXPECT_EQ(layer->getBuiltChunkCount(), 0u) << "far chunks hold no geometry";
        const ViewImage near = nearScaledDown(map, c.far, 8, c.x0, c.y0, c.w, c.h);
        EXPECT_EQ(farChunks(layer), 0u) << "eight times larger is near";
        int count = 0;
        EXPECT_EQ(differences(far, near, c.x0, c.y0, c.w, c.h, c.edgesLoose ? 6 : 2, c.edgesLoose, &count), "");
        EXPECT_EQ(count, 0);
        // The map's whole picture is there: as many pixels covered.
        int farCovered = 0, nearCovered = 0;
        for (int y = c.y0; y < c.y0 + c.h; ++y)
            for (int x = c.x0; x < c.x0 + c.w; ++x) {
                farCovered += far.at(x, y)[3] > 127;
                nearCovered += near.at(x, y)[3] > 127;
            }
        EXPECT_NEAR(farCovered, nearCovered, c.w + c.h);
        EXPECT_GT(nearCovered, c.w * c.h / 8);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
}

// The pictures of a far view seen straight on share a texture, drawn at once, and have no
// smaller levels; each lies within a border of copies of its edge texels, so that a picture
// beside another in the texture filters at its edges as one of its own would and shows none
// of its neighbour's colour. In perspective the pictures have smaller levels, and chunks of
// one level beside each other share a texture of their own.
TEST_F(FarView, PicturesShareATextureAndKeepToTheirOwnTexels)
{
    constexpr int n = 256; // 2 x 2 chunks of 128 x 128
    // A colour a chunk: red, green, yellow, green, one after another in the shared texture;
    // in the map the second is right of the first, the third below the first.
    const uint32_t chunkGids[4] = {1, 2, 4, 2};
    const int colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 255, 0}};
    std::vector<uint32_t> gids(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            gids[static_cast<size_t>(y) * n + x] = chunkGids[(y / 128) * 2 + x / 128];
    talp::test::LogCapture log;
    auto* map = experimental::FastTMXTiledMap::createWithXML(
        talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(gids)),
        talp::test::tileFixtures());
    ASSERT_NE(map, nullptr);
    experimental::FastTMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    // 0.85 pixels a tile, from 0.2 pixels into a column and a row of pixels to 0.2 pixels short
    // of one: the outer pixels' middles lie within half a texel of their picture's edge.
    const float pixelsPerTile = 0.85f, left = 30.2f, bottom = 20.2f, top = bottom + n * pixelsPerTile;
    place(map, {Vec2(left, bottom), pixelsPerTile / 32});
    talp::test::renderNode(map);
    ASSERT_EQ(layer->getChunkCount(), 4u);
    EXPECT_EQ(farChunks(layer), 4u);
    EXPECT_EQ(layer->getFarTextureCount(), 1u);
    EXPECT_EQ(layer->getFarDrawCount(), 1u);
    for (size_t c = 0; c < 4; ++c)
        EXPECT_FALSE(layer->isFarPictureMipmapped(c)) << c;
    const ViewImage image = readView();
    std::string wrong;
    int checked = 0;
    for (int py = 0; py < kView; ++py) {
        for (int px = 0; px < kView; ++px) {
            const float column = (px + 0.5f - left) / pixelsPerTile, row = (top - (py + 0.5f)) / pixelsPerTile;
            if (!(column >= 0 && column < n && row >= 0 && row < n)) continue;
            // Across the chunks' own edges the filter blends them, as the tiles drawn smaller do.
            if (std::fabs(column - 128) < 3 || std::fabs(row - 128) < 3) continue;
            const int c = (static_cast<int>(row) / 128) * 2 + static_cast<int>(column) / 128;
            const uint8_t* shown = image.at(px, py);
            ++checked;
            bool same = shown[3] == 255;
            for (int k = 0; k < 3; ++k)
                same = same && std::abs(shown[k] - colours[c][k]) <= 2;
            if (!same && wrong.size() < 300)
                wrong += " (" + std::to_string(px) + ", " + std::to_string(py) + ") " +
                         hex(talp::test::readPixel(px, py).rgba()) + " in " + std::to_string(c);
        }
    }
    EXPECT_EQ(wrong, "");
    EXPECT_GT(checked, 200 * 200);

    // Tilted back in perspective, their texels a pixel or more where nearest and over 0.6 of a
    // pixel across them, the pictures need no smaller levels and share textures still.
    Node* holder = Node::create();
    holder->setPosition(160, 160);
    map->retain();
    map->removeFromParent();
    holder->addChild(map);
    map->release();
    Director* director = Director::getInstance();
    director->setProjection(Director::Projection::_3D);
    const float scale = 0.6f / 32;
    map->setScale(scale);
    map->setPosition(Vec2(-n * 16.0f * scale, -n * 16.0f * scale));
    holder->setRotation3D(Vec3(-55, 0, 0));
    talp::test::renderNode(holder);
    size_t far = 0, mipmapped = 0;
    for (size_t c = 0; c < 4; ++c) {
        far += layer->isChunkDrawnFar(c);
        mipmapped += layer->isChunkDrawnFar(c) && layer->isFarPictureMipmapped(c);
    }
    EXPECT_EQ(far, 4u);
    EXPECT_EQ(mipmapped, 0u);
    EXPECT_GT(layer->getFarTextureCount(), 0u);
    EXPECT_LT(layer->getFarTextureCount(), layer->getFarPictureCount());
    holder->setRotation3D(Vec3::ZERO);
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log.text(), "");
}

// The view's pixels [x0, x0 + w) x [y0, y0 + h) as `scene` shows through the director's
// projection drawn k times finer (the projection zoomed on each of k x k parts of the view,
// each then spanning all of it), each pixel the mean of its k x k.
ViewImage finerScaledDown(Node* scene, int k, int x0, int y0, int w, int h)
{
    Director* director = Director::getInstance();
    const Mat4 projection = director->getMatrix(MATRIX_STACK_PROJECTION);
    std::vector<uint32_t> sums(static_cast<size_t>(kView) * kView * 4, 0);
    for (int j = y0 * k / kView; j * kView < (y0 + h) * k; ++j) {
        for (int i = x0 * k / kView; i * kView < (x0 + w) * k; ++i) {
            // Clip x' = k x + (k - 1 - 2i) w: the part [-1 + 2i / k, -1 + 2(i + 1) / k] fills the view.
            Mat4 zoom = Mat4::IDENTITY;
            zoom.m[0] = static_cast<float>(k);
            zoom.m[5] = static_cast<float>(k);
            zoom.m[12] = static_cast<float>(k - 1 - 2 * i);
            zoom.m[13] = static_cast<float>(k - 1 - 2 * j);
            director->loadMatrix(MATRIX_STACK_PROJECTION, zoom * projection);
            talp::test::renderNode(scene);
            const ViewImage part = readView();
            for (int py = 0; py < kView; ++py) {
                for (int px = 0; px < kView; ++px) {
                    const int X = (i * kView + px) / k, Y = (j * kView + py) / k;
                    if (X < x0 || X >= x0 + w || Y < y0 || Y >= y0 + h) continue;
                    for (int c = 0; c < 4; ++c)
                        sums[(static_cast<size_t>(Y) * kView + X) * 4 + c] += part.at(px, py)[c];
                }
            }
        }
    }
    director->loadMatrix(MATRIX_STACK_PROJECTION, projection);
    ViewImage image;
    for (size_t i = 0; i < sums.size(); ++i)
        image.rgba[i] = static_cast<uint8_t>((sums[i] + k * k / 2) / (k * k));
    return image;
}

// Squares of 16 x 16 tiles of one colour each over n x n cells, every chunk's and block's edge
// inside them (the tiles drawn as quads do not blend a tile of two colours as the finer
// drawing does): a chunk's or block's picture ends at its edge as sharply as its tiles would.
std::vector<uint32_t> squaresAcrossEdges(int n)
{
    const std::vector<uint32_t> squareGids = squares(n + 8, n + 8, 16);
    std::vector<uint32_t> gids(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint32_t gid = squareGids[static_cast<size_t>(y + 8) * (n + 8) + x + 8];
            gids[static_cast<size_t>(y) * n + x] = gid == 3 ? 1 : gid;
        }
    return gids;
}

// The map of `mapText` in a holder at the view's middle, the director's projection in 3D:
// its layer "ground", or null (the holder then too).
experimental::FastTMXLayer* inHolderFor3D(const std::string& mapText, Node** holder)
{
    *holder = nullptr;
    auto* map = experimental::FastTMXTiledMap::createWithXML(mapText, talp::test::tileFixtures());
    experimental::FastTMXLayer* layer = map ? map->getLayer("ground") : nullptr;
    if (!layer) return nullptr;
    *holder = Node::create();
    (*holder)->setPosition(160, 160);
    (*holder)->addChild(map);
    Director::getInstance()->setProjection(Director::Projection::_3D);
    return layer;
}

// The n x n map of `layer`, in `holder`, at `tilePixels` a tile with its middle in the middle of
// the view, the holder tilted back by `tilt`, drawn.
void showTilted(experimental::FastTMXLayer* layer, Node* holder, int n, float tilePixels, float tilt)
{
    auto* map = layer->getParent();
    const float scale = tilePixels / 32;
    map->setScale(scale);
    map->setPosition(Vec2(-n * 16.0f * scale, -n * 16.0f * scale));
    holder->setRotation3D(Vec3(tilt, 0, 0));
    talp::test::renderNode(holder);
}

// The lowest pixel row the cells [x0, x1) x [y0, y1) of the layer reach through toClip, taller
// by a row: a tile of row y reaches up to row y - 1.
int topOfCells(const experimental::FastTMXLayer* layer, const Mat4& toClip, int x0, int y0, int x1, int y1)
{
    int top = 0;
    for (const int y : {y0 - 1, y1 - 1})
        for (const int x : {x0, x1}) {
            const Vec2 p = layer->getPositionAt(Vec2(static_cast<float>(x), static_cast<float>(y)));
            const Vec4 clip = toClip * Vec4(p.x, p.y, 0, 1);
            EXPECT_GT(clip.w, 0);
            top = std::max(top, static_cast<int>(std::ceil((clip.y / clip.w + 1) * kView / 2)));
        }
    return top;
}

// The rows from y0 up of `far` against the same view drawn eight times finer and averaged (to 6
// of 255, and 100 within two pixels of a change), and both covering as much; the far plane
// cuts the farthest rows off.
void expectTheFinerDrawingFrom(const ViewImage& far, Node* holder, int y0)
{
    ASSERT_GT(kView - y0, 60) << "rows of pictures to compare";
    const ViewImage near = finerScaledDown(holder, 8, 0, y0, kView, kView - y0);
    int count = 0;
    EXPECT_EQ(differences(far, near, 0, y0, kView, kView - y0, 6, true, &count), "");
    EXPECT_EQ(count, 0);
    int farCovered = 0, nearCovered = 0;
    for (int y = y0; y < kView; ++y)
        for (int x = 0; x < kView; ++x) {
            farCovered += far.at(x, y)[3] > 127;
            nearCovered += near.at(x, y)[3] > 127;
        }
    EXPECT_NEAR(farCovered, nearCovered, 2 * kView);
    EXPECT_GT(nearCovered, kView * 40);
}

// Tilted back in the 3D projection, each chunk goes by its own size on screen: those far
// from the eye draw as pictures and those near it as tiles, and the pictures show what the
// tiles do, against the same view drawn eight times finer and averaged over each 8 x 8
// pixels (to 6 of 255, and 100 within two pixels of a change), over the rows above every
// chunk drawn as tiles.
TEST_F(FarView, TiltedFarChunksMatchTheNearDrawingScaledDown)
{
    constexpr int n = 640; // 5 x 5 chunks
    talp::test::LogCapture log;
    Node* holder = nullptr;
    experimental::FastTMXLayer* layer = inHolderFor3D(
        talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(squaresAcrossEdges(n))), &holder);
    ASSERT_NE(layer, nullptr);
    Director* director = Director::getInstance();
    // A pixel and a quarter a tile before the tilt; the tiles too large for the far level
    // draw as tiles, not as pictures of their parts.
    layer->setPartPicturesAllowed(false);
    showTilted(layer, holder, n, 1.25f, -55);
    const ViewImage far = readView();
    const Mat4 toClip = talp::tileview::layerToClip(layer);
    EXPECT_EQ(talp::tileview::fastTilesMissing(layer, toClip), "");
    EXPECT_GT(farChunks(layer), 0u);
    EXPECT_GT(layer->getBuiltChunkCount(), 0u) << "the near rows are tiles";
    // The top of the chunks drawn as tiles, in pixels: a tile of row y reaches up to row y - 1.
    int tiledTop = 0;
    const int cw = layer->getChunkWidth(), ch = layer->getChunkHeight();
    const size_t columns = static_cast<size_t>((n + cw - 1) / cw);
    for (size_t c = 0; c < layer->getChunkCount(); ++c) {
        bool tiles = false;
        for (const auto& entry : layer->getPrimitives(c, 0))
            tiles = tiles || entry.second->getCount() > 0;
        if (!tiles) continue;
        EXPECT_FALSE(layer->isChunkDrawnFar(c));
        const int x0 = static_cast<int>(c % columns) * cw, y0 = static_cast<int>(c / columns) * ch;
        tiledTop = std::max(tiledTop, topOfCells(layer, toClip, x0, y0, std::min(n, x0 + cw), std::min(n, y0 + ch)));
    }
    // The texture filter blends a picture's edge with the pixels beside it.
    expectTheFinerDrawingFrom(far, holder, std::min(kView, tiledTop + 3));
    holder->setRotation3D(Vec3::ZERO);
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log.text(), "");
}

// Tilted back a little, a far chunk whose texels stay at least 0.6 of a pixel across it needs
// no smaller levels: it takes a slot in a shared texture, as a chunk seen straight on does (in
// perspective its texels span a pixel or more where it is nearest, so at these tilts every far
// chunk does); and the view still shows what the tiles do, against the same view drawn eight
// times finer.
TEST_F(FarView, MildlyTiltedFarChunksShareATextureAndMatchTheFinerDrawing)
{
    constexpr int n = 640; // 5 x 5 chunks
    talp::test::LogCapture log;
    const std::string text =
        talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(squaresAcrossEdges(n)));
    for (const float tilt : {-20.0f, -35.0f}) {
        SCOPED_TRACE("tilted " + std::to_string(tilt));
        Node* holder = nullptr;
        experimental::FastTMXLayer* layer = inHolderFor3D(text, &holder);
        ASSERT_NE(layer, nullptr);
        showTilted(layer, holder, n, 0.75f, tilt);
        const ViewImage far = readView();
        size_t shared = 0, mipmapped = 0;
        for (size_t c = 0; c < layer->getChunkCount(); ++c) {
            if (!layer->isChunkDrawnFar(c)) continue;
            ++(layer->isFarPictureMipmapped(c) ? mipmapped : shared);
        }
        EXPECT_GT(shared, 0u);
        EXPECT_EQ(mipmapped, 0u);
        EXPECT_LT(layer->getFarTextureCount(), layer->getFarPictureCount());
        expectTheFinerDrawingFrom(far, holder, 0);
    }
    Director::getInstance()->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log.text(), "");
}

// The least texels of a chunk's picture (its first level) one pixel spans where the chunk lies
// in view, by the largest of the four derivatives of its texture coordinates along the view's
// rows and columns (what every GL takes at least), at the corners of its cells:
// its first level is sampled where that is under 2, and none finer is needed where it is 1 or
// more. INFINITY when no part of it is in view.
double leastTexelsAPixel(const experimental::FastTMXLayer* layer, const Mat4& toClip, size_t chunk)
{
    const int W = static_cast<int>(layer->getLayerSize().width), H = static_cast<int>(layer->getLayerSize().height);
    const int cw = layer->getChunkWidth(), ch = layer->getChunkHeight();
    const int columns = (W + cw - 1) / cw;
    const int x0 = static_cast<int>(chunk % columns) * cw, y0 = static_cast<int>(chunk / columns) * ch;
    const int x1 = std::min(W, x0 + cw), y1 = std::min(H, y0 + ch);
    const Size picture = layer->getFarPictureSize(chunk);
    const double perColumn = picture.width / (x1 - x0), perRow = picture.height / (y1 - y0);
    auto pixel = [&](double u, double v, bool& inside) {
        const Vec2 p = layer->getPositionAt(Vec2(static_cast<float>(u), static_cast<float>(v)));
        const Vec4 c = toClip * Vec4(p.x, p.y, 0, 1);
        inside = c.w > 0 && std::fabs(c.x) <= c.w && std::fabs(c.y) <= c.w && std::fabs(c.z) <= c.w;
        return Vec2(c.x / c.w * kView / 2, c.y / c.w * kView / 2);
    };
    double least = INFINITY;
    constexpr double d = 1.0 / 64;
    for (double v = y0; v <= y1; v += 1)
        for (double u = x0; u <= x1; u += 1) {
            bool inside = false, right = false, below = false;
            const Vec2 p = pixel(u, v, inside);
            if (!inside) continue;
            const Vec2 du = (pixel(u + d, v, right) - p) * static_cast<float>(1 / d);
            const Vec2 dv = (pixel(u, v + d, below) - p) * static_cast<float>(1 / d);
            const double det = static_cast<double>(du.x) * dv.y - static_cast<double>(dv.x) * du.y;
            // Cells per pixel along the view's x and y, in texels.
            const double ux = dv.y / det * perColumn, uy = -dv.x / det * perColumn;
            const double vx = -du.y / det * perRow, vy = du.x / det * perRow;
            least = std::min(least, std::max({std::fabs(ux), std::fabs(uy), std::fabs(vx), std::fabs(vy)}));
        }
    return least;
}

// Tilted back, a chunk's picture starts at the first of its levels the view samples: a pixel
// spans at least a texel of it wherever the chunk lies in view (so every level sampled is
// there), and under about two somewhere (so its first level is sampled), upright and turned.
// Each view on a map of its own: a picture made finer for an earlier view may stay.
TEST_F(FarView, TiltedPicturesStartAtTheFirstLevelTheViewSamples)
{
    constexpr int n = 640; // 5 x 5 chunks
    const struct
    {
        float tilePixels, tilt, turn;
    } views[] = {{0.75f, -83, 0}, {0.6f, -85, 0}, {0.6f, -87, 0}};
    const std::string text =
        talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(squaresAcrossEdges(n)));
    talp::test::LogCapture log;
    for (const auto& view : views) {
        SCOPED_TRACE(std::to_string(view.tilePixels) + " pixels a tile, tilted " + std::to_string(view.tilt) +
                     ", turned " + std::to_string(view.turn));
        Node* holder = nullptr;
        experimental::FastTMXLayer* layer = inHolderFor3D(text, &holder);
        ASSERT_NE(layer, nullptr);
        auto* map = layer->getParent();
        const float scale = view.tilePixels / 32;
        map->setScale(scale);
        map->setRotation(view.turn);
        map->setPosition(Vec2(-n * 16.0f * scale, -n * 16.0f * scale));
        holder->setRotation3D(Vec3(view.tilt, 0, 0));
        talp::test::renderNode(holder);
        const Mat4 toClip = talp::tileview::layerToClip(layer);
        size_t mipmapped = 0;
        for (size_t c = 0; c < layer->getChunkCount(); ++c) {
            if (!layer->isChunkDrawnFar(c) || !layer->isFarPictureMipmapped(c)) continue;
            const double least = leastTexelsAPixel(layer, toClip, c);
            if (least == INFINITY) continue;
            ++mipmapped;
            const Size picture = layer->getFarPictureSize(c);
            EXPECT_GE(least, 1.0) << "chunk " << c << ", " << picture.width << " x " << picture.height;
            EXPECT_LT(least, 2.5) << "chunk " << c << ", " << picture.width << " x " << picture.height;
        }
        EXPECT_GT(mipmapped, 0u);
    }
    Director::getInstance()->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log.text(), "");
}

// Tilted back, a chunk drawn as tiles has a far part whose tiles look as small as the far
// level draws: its blocks of 16 x 16 cells there draw as pictures, the rest of it as tiles, and
// the pictures show what the tiles do, against the same view drawn eight times finer and
// averaged over each 8 x 8 pixels (to 6 of 255, and 100 within two pixels of a change), over
// the rows above every block drawn as tiles.
TEST_F(FarView, TiltedChunksDrawTheirFarBlocksAsPictures)
{
    constexpr int n = 640; // 5 x 5 chunks
    talp::test::LogCapture log;
    Node* holder = nullptr;
    experimental::FastTMXLayer* layer = inHolderFor3D(
        talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(squaresAcrossEdges(n))), &holder);
    ASSERT_NE(layer, nullptr);
    Director* director = Director::getInstance();
    auto* map = layer->getParent();
    // 1.6 pixels a tile before the tilt: the view's middle rows are tiles of a pixel or two,
    // and those too large for the far level tiles, not pictures of their parts.
    layer->setPartPicturesAllowed(false);
    const float scale = 1.6f / 32;
    map->setScale(scale);
    map->setPosition(Vec2(-n * 16.0f * scale, -n * 16.0f * scale));
    holder->setRotation3D(Vec3(-40, 0, 0));
    talp::test::renderNode(holder);
    const ViewImage far = readView();
    const Mat4 toClip = talp::tileview::layerToClip(layer);
    EXPECT_EQ(talp::tileview::fastTilesMissing(layer, toClip), "");
    EXPECT_GT(layer->getBlockPictureCount(), 0u);
    // Some chunk draws both ways; and the top of the blocks drawn as tiles, in pixels (a tile
    // of row y reaches up to row y - 1).
    const int cw = layer->getChunkWidth(), ch = layer->getChunkHeight();
    const int block = experimental::FastTMXLayer::kBlockCells;
    const size_t columns = static_cast<size_t>((n + cw - 1) / cw);
    int tiledTop = 0;
    size_t mixed = 0;
    for (size_t c = 0; c < layer->getChunkCount(); ++c) {
        bool tiles = false;
        for (const auto& entry : layer->getPrimitives(c, 0))
            tiles = tiles || entry.second->getCount() > 0;
        if (!tiles) continue;
        const int x0 = static_cast<int>(c % columns) * cw, y0 = static_cast<int>(c / columns) * ch;
        bool farBlocks = false;
        for (int by = y0; by < std::min(n, y0 + ch); by += block) {
            for (int bx = x0; bx < std::min(n, x0 + cw); bx += block) {
                const Vec2 first(static_cast<float>(bx), static_cast<float>(by));
                if (layer->isBlockOfTileDrawnFar(first)) {
                    farBlocks = true;
                    continue;
                }
                if (layer->getQuadOfTile(first) < 0) continue;
                tiledTop = std::max(
                    tiledTop, topOfCells(layer, toClip, bx, by, std::min(n, bx + block), std::min(n, by + block)));
            }
        }
        mixed += farBlocks;
    }
    EXPECT_GT(mixed, 0u) << "a chunk drawn as tiles and as pictures";
    expectTheFinerDrawingFrom(far, holder, std::min(kView, tiledTop + 3));

    // A block drawn as a picture, its tiles all set to another: its picture shows them.
    talp::test::renderNode(holder);
    int editX = -1, editY = -1;
    for (int y = 0; y < n && editX < 0; y += block)
        for (int x = 0; x < n && editX < 0; x += block) {
            const Vec2 p = layer->getPositionAt(Vec2(x + block / 2.0f, y + block / 2.0f));
            const Vec4 clip = toClip * Vec4(p.x, p.y, 0, 1);
            const float px = (clip.x / clip.w + 1) * kView / 2, py = (clip.y / clip.w + 1) * kView / 2;
            if (layer->isBlockOfTileDrawnFar(Vec2(static_cast<float>(x), static_cast<float>(y))) && px > 10 &&
                px < kView - 10 && py > 10 && py < kView - 10) {
                editX = x;
                editY = y;
            }
        }
    ASSERT_GE(editX, 0) << "a block picture in the middle of the view";
    const uint32_t was = layer->getTileGIDAt(Vec2(static_cast<float>(editX), static_cast<float>(editY)));
    const uint32_t now = was == 2 ? 4 : 2;
    for (int y = editY; y < editY + block; ++y)
        for (int x = editX; x < editX + block; ++x)
            layer->setTileGID(now, Vec2(static_cast<float>(x), static_cast<float>(y)));
    talp::test::renderNode(holder);
    EXPECT_TRUE(layer->isBlockOfTileDrawnFar(Vec2(static_cast<float>(editX), static_cast<float>(editY))));
    const Vec2 middle = layer->getPositionAt(Vec2(editX + block / 2.0f, editY + block / 2.0f));
    const Vec4 clip = toClip * Vec4(middle.x, middle.y, 0, 1);
    const int px = static_cast<int>((clip.x / clip.w + 1) * kView / 2),
              py = static_cast<int>((clip.y / clip.w + 1) * kView / 2);
    EXPECT_EQ(hex(talp::test::readPixel(px, py).rgba()), now == 2 ? "00ff00ff" : "ffff00ff");
    holder->setRotation3D(Vec3::ZERO);
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log.text(), "");
}

// The mean difference, per channel of each pixel, between two views over their rows
// [y0, y1).
double meanDifference(const ViewImage& a, const ViewImage& b, int y0, int y1)
{
    long long total = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < kView; ++x)
            for (int c = 0; c < 4; ++c)
                total += std::abs(a.at(x, y)[c] - b.at(x, y)[c]);
    return static_cast<double>(total) / (4.0 * kView * std::max(1, y1 - y0));
}

// Tilted back, the blocks of a chunk drawn as tiles whose tiles look up to twice the far
// size draw as pictures of 2 x 2 texels a tile, each quarter of a tile its own mean with the
// tile's flips: tiles of four coloured quarters, flipped every way, against the same view
// drawn eight times finer and averaged over each 8 x 8 pixels, over the rows whose blocks all
// draw so, differ no more than the same view drawn as tiles does (whose quads of one or two
// pixels each sample a texel or two of their tile); where the quarters are a pixel or more,
// clearly less than a picture ignoring the flips.
TEST_F(FarView, TiltedBlocksOfTilesOfTwoPixelsShowTheirQuarters)
{
    constexpr int n = 640; // 5 x 5 chunks
    // Squares of 16 x 16 of one tile and flip each, every flip of both tiles.
    const uint32_t flips[8] = {0,
                               talp::test::kH,
                               talp::test::kV,
                               talp::test::kH | talp::test::kV,
                               talp::test::kD,
                               talp::test::kD | talp::test::kH,
                               talp::test::kD | talp::test::kV,
                               talp::test::kD | talp::test::kH | talp::test::kV};
    std::vector<uint32_t> gids(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int k = (x / 16) * 7 + (y / 16) * 3;
            gids[static_cast<size_t>(y) * n + x] = (1 + k % 2) | flips[(k / 2) % 8];
        }
    std::string text = talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(gids));
    text.replace(text.find("tiles.png"), 9, "quarters.png");
    talp::test::LogCapture log;
    Node* holder = nullptr;
    experimental::FastTMXLayer* layer = inHolderFor3D(text, &holder);
    ASSERT_NE(layer, nullptr);
    Director* director = Director::getInstance();
    auto* map = layer->getParent();
    holder->setRotation3D(Vec3(-40, 0, 0));
    const int block = experimental::FastTMXLayer::kBlockCells;
    const size_t chunkColumns = static_cast<size_t>((n + layer->getChunkWidth() - 1) / layer->getChunkWidth());
    for (const float size : {1.4f, 2.0f}) {
        SCOPED_TRACE(std::to_string(size) + " pixels a tile before the tilt");
        const float scale = size / 32;
        map->setScale(scale);
        map->setPosition(Vec2(-n * 16.0f * scale, -n * 16.0f * scale));
        layer->setPartPicturesAllowed(true);
        talp::test::renderNode(holder);
        const ViewImage quartered = readView();
        const Mat4 toClip = talp::tileview::layerToClip(layer);
        EXPECT_EQ(talp::tileview::fastTilesMissing(layer, toClip), "");
        // The rows whose blocks are all pictures of quarters: above the top of those drawn
        // as tiles, below the bottom of the other pictures (a tile of row y reaches up to
        // row y - 1).
        int tiledTop = 0, othersBottom = kView;
        size_t blocksInQuarters = 0;
        for (int by = 0; by < n; by += block)
            for (int bx = 0; bx < n; bx += block) {
                const Vec2 first(static_cast<float>(bx), static_cast<float>(by));
                const bool quarters = layer->isBlockOfTileDrawnInQuarters(first);
                // Nearer, tiles or pictures of finer parts of tiles.
                const bool tiles = (!layer->isBlockOfTileDrawnFar(first) && layer->getQuadOfTile(first) >= 0) ||
                                   layer->getBlockOfTileSplit(first) > 2;
                const size_t chunk = static_cast<size_t>(by / layer->getChunkHeight()) * chunkColumns +
                                     static_cast<size_t>(bx / layer->getChunkWidth());
                const bool other = (layer->isBlockOfTileDrawnFar(first) && layer->getBlockOfTileSplit(first) == 0) ||
                                   layer->isChunkDrawnFar(chunk);
                blocksInQuarters += quarters;
                if (!tiles && !other) continue;
                for (const int y : {by - 1, by + block})
                    for (const int x : {bx, bx + block}) {
                        const Vec2 p = layer->getPositionAt(Vec2(static_cast<float>(x), static_cast<float>(y)));
                        const Vec4 clip = toClip * Vec4(p.x, p.y, 0, 1);
                        if (!(clip.w > 0)) continue;
                        const float py = (clip.y / clip.w + 1) * kView / 2;
                        if (tiles) tiledTop = std::max(tiledTop, static_cast<int>(std::ceil(py)));
                        if (other) othersBottom = std::min(othersBottom, static_cast<int>(std::floor(py)));
                    }
            }
        EXPECT_GT(blocksInQuarters, 20u);
        const int y0 = std::min(kView, tiledTop + 3), y1 = std::max(y0, othersBottom - 3);
        ASSERT_GT(y1 - y0, 30) << "rows of quartered pictures to compare";
        const ViewImage finer = finerScaledDown(holder, 8, 0, y0, kView, y1 - y0);

        // The same view with those blocks drawn as tiles.
        layer->setPartPicturesAllowed(false);
        talp::test::renderNode(holder);
        const ViewImage tiled = readView();
        EXPECT_EQ(talp::tileview::fastTilesMissing(layer, toClip), "");
        for (int by = 0; by < n; by += block)
            for (int bx = 0; bx < n; bx += block)
                ASSERT_FALSE(layer->isBlockOfTileDrawnInQuarters(Vec2(static_cast<float>(bx), static_cast<float>(by))));

        const double quarterMean = meanDifference(quartered, finer, y0, y1);
        const double tileMean = meanDifference(tiled, finer, y0, y1);
        EXPECT_LE(quarterMean, tileMean) << "rows " << y0 << " to " << y1;
        EXPECT_LE(quarterMean, size < 1.7f ? 23.0 : 30.0) << "rows " << y0 << " to " << y1;
    }
    layer->setPartPicturesAllowed(true);
    holder->setRotation3D(Vec3::ZERO);
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log.text(), "");
}

// Tiles set, removed or fetched as sprites while the map is seen from far show at once, in
// the chunk's picture and through the tiles' own pixels.
TEST_F(FarView, EditsReachTheFarPicture)
{
    constexpr int n = 200; // chunks of 128 x 128 and the partial ones beside them
    std::vector<uint32_t> gids = squares(n, n, 1);
    auto* map = experimental::FastTMXTiledMap::createWithXML(
        talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(gids)),
        talp::test::tileFixtures());
    ASSERT_NE(map, nullptr);
    experimental::FastTMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    // A tile a pixel: cell (x, y) on pixel (60 + x, 60 + n - 1 - y).
    place(map, {Vec2(60, 60), 1.0f / 32});
    talp::test::renderNode(map);
    ASSERT_EQ(farChunks(layer), 4u);
    auto pixelOf = [](int x, int y) { return talp::test::readPixel(60 + x, 60 + n - 1 - y).rgba(); };
    const uint32_t red = 0xFF0000FFu, yellow = 0xFFFF00FFu;
    const struct
    {
        int x, y;
    } cells[] = {{3, 4}, {130, 2}, {5, 150}, {199, 199}};
    for (const auto& cell : cells) {
        layer->setTileGID(1, Vec2(cell.x, cell.y));
        if (cell.x + 1 < n) layer->setTileGID(4, Vec2(cell.x + 1, cell.y));
        layer->removeTileAt(Vec2(cell.x, cell.y - 1));
    }
    const size_t picturesBefore = layer->getFarPictureCount();
    talp::test::renderNode(map);
    EXPECT_EQ(layer->getFarPictureCount(), picturesBefore);
    EXPECT_EQ(layer->getBuiltChunkCount(), 0u) << "edits far away build no geometry";
    for (const auto& cell : cells) {
        SCOPED_TRACE(std::to_string(cell.x) + ", " + std::to_string(cell.y));
        if (cell.x + 1 < n) {
            EXPECT_EQ(pixelOf(cell.x, cell.y), red);
            EXPECT_EQ(pixelOf(cell.x + 1, cell.y), yellow);
        }
        EXPECT_EQ(pixelOf(cell.x, cell.y - 1) & 0xFF, 0u) << "removed";
    }
    // A tile fetched as a sprite leaves the picture and draws as its sprite.
    layer->setTileGID(3, Vec2(40, 40));
    Sprite* sprite = layer->getTileAt(Vec2(40, 40));
    ASSERT_NE(sprite, nullptr);
    sprite->setVisible(false);
    talp::test::renderNode(map);
    EXPECT_EQ(pixelOf(40, 40) & 0xFF, 0u);
    sprite->setVisible(true);
    talp::test::renderNode(map);
    EXPECT_NE(pixelOf(40, 40) & 0xFF, 0u);
}

// Tilted back, chunks of one level beside each other share a picture, whose smaller levels
// blend each chunk's cells into its neighbour's along their edge: an edit of one of them makes
// all of them again, and the view is the one a layer made with the edit shows.
TEST_F(FarView, AnEditRemakesThePicturesThatShareTheEditedChunksTexture)
{
    constexpr int n = 256; // 2 x 2 chunks of 128 x 128
    std::vector<uint32_t> gids = squares(n, n, 16);
    talp::test::LogCapture log;
    Director* director = Director::getInstance();
    auto view = [&](const std::vector<uint32_t>& cells, const std::function<void(experimental::FastTMXLayer*)>& edit) {
        Node* holder = nullptr;
        experimental::FastTMXLayer* layer = inHolderFor3D(
            talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(cells)), &holder);
        EXPECT_NE(layer, nullptr);
        if (!layer) return ViewImage();
        showTilted(layer, holder, n, 0.6f, -55);
        EXPECT_LT(layer->getFarTextureCount(), layer->getFarPictureCount()) << "chunks share a picture";
        if (edit) {
            edit(layer);
            talp::test::renderNode(holder);
        }
        return readView();
    };
    // A band of yellow along the right edge of the first chunk, in every row of it.
    auto band = [](int x, int y) { return x >= 120 && x < 128 && y < 128; };
    std::vector<uint32_t> edited = gids;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (band(x, y)) edited[static_cast<size_t>(y) * n + x] = 4;
    const ViewImage made = view(edited, nullptr);
    const ViewImage editedView = view(gids, [&](experimental::FastTMXLayer* layer) {
        for (int y = 0; y < 128; ++y)
            for (int x = 120; x < 128; ++x)
                layer->setTileGID(4, Vec2(static_cast<float>(x), static_cast<float>(y)));
    });
    int count = 0;
    EXPECT_EQ(differences(editedView, made, 0, 0, kView, kView, 2, false, &count), "");
    EXPECT_EQ(count, 0);
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log.text(), "");
}

// As the scale crosses the far size (a tile of 1.2 pixels), chunks switch between their
// tiles and their pictures, and in every frame every tile that reaches the view is drawn (as
// its own quad, or in its chunk's picture when it covers the far size or less) and no pixel
// is left empty: in
// 2D, turned, and tilted back in the 3D projection, where the near rows stay tiles and the
// far ones become pictures.
TEST_F(FarView, EveryTileShowsAsTheScaleCrossesAPixelATile)
{
    constexpr int n = 640; // 5 x 5 chunks
    talp::test::LogCapture log;
    auto* map = squareMap(n, [](int x, int y) { return uint32_t(1 + (x + 2 * y) % 4); });
    ASSERT_NE(map, nullptr);
    experimental::FastTMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    Node* holder = Node::create();
    holder->setPosition(160, 160);
    holder->addChild(map);
    Director* director = Director::getInstance();

    // Pixels a tile, down past the far size and back up; turned, down past the far size of a
    // turned view (a tile's shorter side under two texels of a pixel).
    const float straightFar = experimental::FastTMXLayer::kFarTilePixels;
    const float skewedFar = 2 * static_cast<float>(tmx::FarPictures::kSkewedTexelPixels);
    for (const float turn : {0.0f, 6.0f}) {
        const float farSize = turn == 0 ? straightFar : skewedFar;
        std::vector<float> sizes;
        for (float size = 1.6f * farSize; size > 0.6f * farSize; size *= 0.86f)
            sizes.push_back(size);
        if (turn == 0) sizes.insert(sizes.end(), sizes.rbegin(), sizes.rend());
        for (const float size : sizes) {
            SCOPED_TRACE("turned " + std::to_string(turn) + ", " + std::to_string(size) + " pixels a tile");
            const float scale = size / 32;
            // The middle of the map in the middle of the view: it covers the view at every scale.
            map->setScale(scale);
            map->setRotation(turn);
            map->setPosition(Vec2(-n * 16.0f * scale, -n * 16.0f * scale));
            talp::test::renderNode(holder);
            EXPECT_EQ(talp::tileview::fastTilesMissing(layer, talp::tileview::layerToClip(layer)), "");
            EXPECT_EQ(talp::test::countPixels(0, 0, kView, kView, [](const talp::test::Pixel& p) { return p.a == 0; }),
                      0);
            EXPECT_EQ(idleGeometry(layer), "");
            // Turned, a tile looks as large as it is, and its texel spans a pixel or more.
            if (size <= 0.99f * farSize) {
                EXPECT_GT(farChunks(layer), 0u);
                EXPECT_EQ(layer->getBuiltChunkCount(), 0u);
            } else if (size > 1.01f * farSize) {
                EXPECT_EQ(farChunks(layer), 0u);
            }
        }
    }

    // Tilted back, seen in perspective: the rows near the eye stay tiles, those far from it
    // become pictures.
    director->setProjection(Director::Projection::_3D);
    map->setRotation(0);
    for (const float size : {1.0f * skewedFar, 0.8f * skewedFar, 0.6f * skewedFar}) {
        SCOPED_TRACE(std::to_string(size) + " pixels a tile before the tilt");
        const float scale = size / 32;
        map->setScale(scale);
        map->setPosition(Vec2(-n * 16.0f * scale, -n * 16.0f * scale));
        holder->setRotation3D(Vec3(-55, 0, 0));
        talp::test::renderNode(holder);
        EXPECT_EQ(talp::tileview::fastTilesMissing(layer, talp::tileview::layerToClip(layer)), "");
        EXPECT_EQ(talp::test::countPixels(0, 0, kView, kView / 2, [](const talp::test::Pixel& p) { return p.a == 0; }),
                  0);
        EXPECT_GT(farChunks(layer), 0u);
        // Or, where their tiles look up to twice the far size, pictures of their quarters.
        size_t blocksInQuarters = 0;
        for (int by = 0; by < n; by += experimental::FastTMXLayer::kBlockCells)
            for (int bx = 0; bx < n; bx += experimental::FastTMXLayer::kBlockCells)
                blocksInQuarters +=
                    layer->isBlockOfTileDrawnInQuarters(Vec2(static_cast<float>(bx), static_cast<float>(by)));
        EXPECT_GT(layer->getBuiltChunkCount() + blocksInQuarters, 0u) << "the near rows are tiles";
        EXPECT_EQ(idleGeometry(layer), "");
    }
    holder->setRotation3D(Vec3::ZERO);
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log.text(), "");
}

// Seen straight on or turned, tiles of a few pixels draw as pictures of their parts, k x k
// texels a tile with k the least power of two that makes a texel no larger than the far size
// (turned, the most that keeps a texel a pixel or more), up to 16 x 16 (parts of 2 x 2 pixels
// of these tiles' images); larger ones as tiles, turned or not. The
// pictures are those of the blocks in view, so they
// hold about as many texels as the view has pixels however large the map, and no chunk holds
// geometry but for the blocks mostly outside the view, while every tile in view shows.
TEST_F(FarView, TilesOfAFewPixelsDrawAsPicturesOfTheirParts)
{
    constexpr int n = 640; // 5 x 5 chunks
    talp::test::LogCapture log;
    auto* map = squareMap(n, [](int x, int y) { return uint32_t(1 + (x + 2 * y) % 4); });
    ASSERT_NE(map, nullptr);
    experimental::FastTMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    Node* holder = Node::create();
    holder->setPosition(160, 160);
    holder->addChild(map);
    struct Split
    {
        float pixels;
        int split; // 0: tiles
    };
    const std::vector<Split> straight = {{1.3f, 2}, {2.4f, 2},  {2.5f, 4},   {4.8f, 4},  {5, 8},
                                         {9.6f, 8}, {9.7f, 16}, {19.1f, 16}, {19.3f, 0}, {25, 0}};
    const std::vector<Split> turned = {{2.0f, 2},  {3.9f, 2}, {4.0f, 4},   {7.9f, 4},  {8, 8},
                                       {15.9f, 8}, {16, 16},  {19.1f, 16}, {19.3f, 0}, {25, 0}};
    for (const float turn : {0.0f, 6.0f}) {
        for (const auto& size : turn == 0 ? straight : turned) {
            SCOPED_TRACE("turned " + std::to_string(turn) + ", " + std::to_string(size.pixels) + " pixels a tile");
            const float scale = size.pixels / 32;
            map->setScale(scale);
            map->setRotation(turn);
            map->setPosition(Vec2(-n * 16.0f * scale, -n * 16.0f * scale));
            talp::test::renderNode(holder);
            EXPECT_EQ(talp::tileview::fastTilesMissing(layer, talp::tileview::layerToClip(layer)), "");
            EXPECT_EQ(talp::test::countPixels(0, 0, kView, kView, [](const talp::test::Pixel& p) { return p.a == 0; }),
                      0);
            // The cell in the middle of the view.
            const Vec2 middle = layer->convertToNodeSpace(Vec2(kView / 2.0f, kView / 2.0f));
            const Vec2 cell(std::floor(middle.x / 32), std::floor(n - middle.y / 32));
            EXPECT_EQ(layer->getBlockOfTileSplit(cell), size.split);
            EXPECT_EQ(farChunks(layer), 0u);
            if (size.split > 0) {
                // Tiles only of the blocks mostly outside the view, whose pictures would
                // cost more than their few tiles in view.
                EXPECT_EQ(tilesHeldInsideTheView(layer, n), "");
                if (size.split < experimental::FastTMXLayer::kEdgeTilesSplit) {
                    EXPECT_EQ(layer->getBuiltChunkCount(), 0u);
                    EXPECT_EQ(layer->getGeometryBytes(), 0u);
                }
                // The pictures of the blocks that reach the view, with their borders, in pages
                // made for as many as a view needed (and kept while one of their slots is
                // used): a few texels a pixel of the view (of 16 x 16 parts, blocks of 155
                // pixels, 16 for this small view), where the map's would take 100 MiB.
                EXPECT_LE(layer->getFarPictureBytes(), size_t(48) * kView * kView);
            } else {
                EXPECT_GT(layer->getBuiltChunkCount(), 0u);
                EXPECT_EQ(layer->getBlockPictureCount(), 0u);
            }
        }
    }
    // Not allowed, they draw as tiles.
    layer->setPartPicturesAllowed(false);
    map->setScale(2.0f / 32);
    map->setPosition(Vec2(-n, -n));
    talp::test::renderNode(holder);
    EXPECT_EQ(layer->getBlockOfTileSplit(Vec2(n / 2, n / 2)), 0);
    EXPECT_GT(layer->getBuiltChunkCount(), 0u);
    EXPECT_EQ(log.text(), "");
}

// A block of tiles of a few pixels with at most a quarter of it in view draws its few tiles
// there, not a picture of all its parts (one of 16 x 16 parts holds 65,536 texels for the
// few dozen tiles of a sliver); one more in view draws as its picture, and keeps it as the
// view moves it back out. Blocks of pictures below the rule's split draw even a sliver as
// their picture. Either way each tile shows its colour where it lies.
TEST_F(FarView, ABlockMostlyOutsideTheViewDrawsItsTilesUntilItHoldsItsPicture)
{
    constexpr int n = 640;
    // Red, green and yellow tiles of one colour each (the set's third is of two).
    static const uint32_t colours[] = {0, 0xFF0000FFu, 0x00FF00FFu, 0, 0xFFFF00FFu};
    static const uint32_t kinds[] = {1, 2, 4};
    talp::test::LogCapture log;
    const struct
    {
        float pixels; // a tile's side on screen
        int split;    // of the blocks' pictures
        float edge;   // how far the blocks at the right and top sides reach into the view
    } sizes[] = {
        {9.7f, 16, 11.75f},                                     // parts of 16 x 16: blocks of 155 pixels
        {5.0f, experimental::FastTMXLayer::kEdgeTilesSplit, 6}, // the rule's own split: blocks of 80 pixels
        {4.8f, 4, 6},                                           // below it: blocks of 77 pixels
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.pixels) + " pixels a tile");
        auto* map = squareMap(n, [](int x, int y) { return kinds[(x + 2 * y) % 3]; });
        ASSERT_NE(map, nullptr);
        experimental::FastTMXLayer* layer = map->getLayer("ground");
        ASSERT_NE(layer, nullptr);
        const float pixels = size.pixels, scale = pixels / 32;
        const bool slivers = size.split >= experimental::FastTMXLayer::kEdgeTilesSplit;
        // A block's first column and row start `edge` pixels from the view's right and top sides.
        const float blockSide = experimental::FastTMXLayer::kBlockCells * pixels, far = kView - size.edge;
        const float start = far - blockSide * std::ceil(far / blockSide);
        const Vec2 corner(start, start);
        const float sliver = kView - size.edge / 2;
        map->setScale(scale);
        auto cellAt = [&](float x, float y) {
            const Vec2 at = layer->convertToNodeSpace(Vec2(x, y));
            return Vec2(std::floor(at.x / 32), std::floor(n - at.y / 32));
        };
        // Every pixel whose middle lies more than a pixel inside a tile shows its colour: where
        // tiles meet pictures too.
        auto show = [&](const Vec2& position) {
            map->setPosition(position);
            talp::test::renderNode(map);
            EXPECT_EQ(talp::tileview::fastTilesMissing(layer, talp::tileview::layerToClip(layer)), "");
            EXPECT_EQ(tilesHeldInsideTheView(layer, n), "");
            const ViewImage image = readView();
            std::string wrong;
            for (int y = 0; y < kView && wrong.size() < 300; ++y) {
                for (int x = 0; x < kView && wrong.size() < 300; ++x) {
                    const float u = (x + 0.5f - position.x) / pixels, v = (y + 0.5f - position.y) / pixels;
                    const float inU = u - std::floor(u), inV = v - std::floor(v);
                    if (std::min(inU, 1 - inU) * pixels < 1 || std::min(inV, 1 - inV) * pixels < 1) continue;
                    const int cx = static_cast<int>(std::floor(u)), cy = n - 1 - static_cast<int>(std::floor(v));
                    const uint32_t want = colours[kinds[(cx + 2 * cy) % 3]];
                    for (int k = 0; k < 4; ++k)
                        if (std::abs(image.at(x, y)[k] - static_cast<int>((want >> (24 - 8 * k)) & 255)) > 8) {
                            wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                            break;
                        }
                }
            }
            EXPECT_EQ(wrong, "");
        };
        {
            SCOPED_TRACE("slivers along the right and top sides");
            show(corner);
            EXPECT_EQ(layer->getBlockOfTileSplit(cellAt(150, 150)), size.split);
            for (const Vec2& at : {Vec2(sliver, 150), Vec2(150, sliver), Vec2(sliver, sliver)}) {
                EXPECT_EQ(layer->getBlockOfTileSplit(cellAt(at.x, at.y)), slivers ? 0 : size.split)
                    << at.x << ", " << at.y;
                EXPECT_EQ(layer->isBlockOfTileDrawnFar(cellAt(at.x, at.y)), !slivers) << at.x << ", " << at.y;
            }
            if (size.pixels == 9.7f) {
                EXPECT_EQ(layer->getBlockPictureCount(), 4u);
            }
            if (slivers) {
                EXPECT_GT(layer->getBuiltChunkCount(), 0u);
            }
        }
        if (!slivers) continue;
        {
            SCOPED_TRACE("the right column's blocks moved 80 pixels further into the view");
            show(corner - Vec2(80, 0));
            EXPECT_EQ(layer->getBlockOfTileSplit(cellAt(sliver - 80, 150)), size.split);
            EXPECT_EQ(layer->getBlockOfTileSplit(cellAt(150, sliver)), 0);
        }
        {
            SCOPED_TRACE("and back, a sliver again");
            show(corner);
            EXPECT_EQ(layer->getBlockOfTileSplit(cellAt(sliver, 150)), size.split) << "it keeps its picture";
            EXPECT_TRUE(layer->isBlockOfTileDrawnFar(cellAt(sliver, 150)));
            EXPECT_EQ(layer->getBlockOfTileSplit(cellAt(sliver, sliver)), 0) << "it never had one";
        }
    }
    EXPECT_EQ(log.text(), "");
}

// A tilted or turned view reaches only some of a chunk's blocks, and only those hold quads;
// as the view moves, the blocks it reaches are added to the chunks, and every tile in view
// draws in its colour where it lies.
TEST_F(FarView, TilesMadeBlockByBlockDrawWhereTheyLie)
{
    constexpr int n = 640; // 5 x 5 chunks
    // Red, green and yellow: the third tile of the set is of two colours.
    static const uint32_t colours[] = {0, 0xFF0000FFu, 0x00FF00FFu, 0, 0xFFFF00FFu};
    const uint32_t kinds[] = {1, 2, 4};
    std::vector<uint32_t> gids(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            gids[static_cast<size_t>(y) * n + x] = kinds[(x + 2 * y) % 3];
    talp::test::LogCapture log;
    auto* map = experimental::FastTMXTiledMap::createWithXML(
        talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(gids)),
        talp::test::tileFixtures());
    ASSERT_NE(map, nullptr);
    experimental::FastTMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    // Tiles, not pictures of their parts, where they are too large for the far level.
    layer->setPartPicturesAllowed(false);
    // Tilted about the middle of the view, and turned about it.
    Node* holder = Node::create();
    holder->setPosition(160, 160);
    Node* turner = Node::create();
    holder->addChild(turner);
    turner->addChild(map);
    Director* director = Director::getInstance();
    director->setProjection(Director::Projection::_3D);
    // Chunks of 128 x 128 cells, all of them tiles.
    const size_t chunkCells = experimental::FastTMXLayer::kChunkCells;
    struct View
    {
        float tilt, turn;
    };
    bool partial = false, grew = false;
    for (const View view : {View{-50, 0}, View{0, 30}, View{-40, 20}}) {
        // Eight pixels a tile before the tilt: tiles throughout, far only where the tilt shrinks them.
        const float scale = 8.0f / 32;
        map->setScale(scale);
        turner->setRotation(view.turn);
        holder->setRotation3D(Vec3(view.tilt, 0, 0));
        std::vector<size_t> quads(layer->getChunkCount(), 0);
        for (int step = 0; step < 5; ++step) {
            SCOPED_TRACE("tilt " + std::to_string(view.tilt) + ", turn " + std::to_string(view.turn) + ", step " +
                         std::to_string(step));
            const Vec2 centre(200.0f + 37 * step, 210.0f + 23 * step);
            map->setPosition(Vec2(-centre.x * 32 * scale, -(n - centre.y) * 32 * scale));
            talp::test::renderNode(holder);
            const ViewImage image = readView();
            const Mat4 toClip = talp::tileview::layerToClip(layer);
            EXPECT_EQ(talp::tileview::fastTilesMissing(layer, toClip), "");
            for (size_t c = 0; c < quads.size(); ++c) {
                const size_t now = layer->getQuads(c).size();
                partial = partial || (now > 0 && now < chunkCells);
                grew = grew || (quads[c] > 0 && now > quads[c]);
                quads[c] = now;
            }
            // Each tile of at least four pixels a side shows its colour at its middle.
            std::string wrong;
            int checked = 0;
            for (int y = 0; y < n && wrong.size() < 300; ++y) {
                for (int x = 0; x < n && wrong.size() < 300; ++x) {
                    const Vec2 p = layer->getPositionAt(Vec2(static_cast<float>(x), static_cast<float>(y)));
                    Vec2 corner[4];
                    bool behind = false;
                    const Vec2 offsets[4] = {Vec2(0, 0), Vec2(32, 0), Vec2(32, 32), Vec2(0, 32)};
                    for (int i = 0; i < 4; ++i) {
                        const Vec4 c = toClip * Vec4(p.x + offsets[i].x, p.y + offsets[i].y, 0, 1);
                        // Behind the eye or past the far plane, it is not drawn.
                        behind = behind || !(c.w > 0) || !(std::fabs(c.z) < c.w);
                        corner[i] = Vec2((c.x / c.w + 1) * kView / 2, (c.y / c.w + 1) * kView / 2);
                    }
                    if (behind) continue;
                    float side = INFINITY;
                    for (int i = 0; i < 4; ++i)
                        side = std::min(side, (corner[(i + 1) % 4] - corner[i]).length());
                    const Vec2 middle = (corner[0] + corner[2]) * 0.5f;
                    const int px = static_cast<int>(middle.x), py = static_cast<int>(middle.y);
                    if (side < 4 || px < 2 || py < 2 || px >= kView - 2 || py >= kView - 2) continue;
                    ++checked;
                    const uint8_t* shown = image.at(px, py);
                    const uint32_t want = colours[gids[static_cast<size_t>(y) * n + x]];
                    bool same = true;
                    for (int k = 0; k < 4; ++k)
                        same = same && std::abs(static_cast<int>(shown[k]) -
                                                static_cast<int>((want >> (24 - 8 * k)) & 255)) <= 8;
                    if (!same)
                        wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ") at (" + std::to_string(px) +
                                 ", " + std::to_string(py) + ") " + hex(talp::test::readPixel(px, py).rgba()) + "/" +
                                 hex(want);
                }
            }
            EXPECT_EQ(wrong, "");
            EXPECT_GT(checked, 300);
        }
    }
    EXPECT_TRUE(partial) << "some chunk holds only the blocks in view";
    EXPECT_TRUE(grew) << "the view moving adds blocks to a chunk";
    holder->setRotation3D(Vec3::ZERO);
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log.text(), "");
}

} // namespace far_view

namespace far_view {

// Turned or tilted, the rasterizer reads a far picture's texels across its rows at a cost that
// follows how dense they are: there a texel (or a part of a tile) spans a pixel or more along a
// tile's shorter side on screen, where straight on it spans half a pixel or more along the
// longer. The level, by the measure of the cells, then through the layer for the chunk and the
// block in the middle of the view (the map's middle cell there).
TEST(FarPicture, TurnedOrTiltedViewsTakeTheCoarserLevelWhoseTexelsSpanAPixel)
{
    const double far = experimental::FastTMXLayer::kFarTilePixels;
    const struct
    {
        double alongColumns, alongRows;
        bool skewed;
        bool chunkFar;
        int shiftX, shiftY; // of a far chunk
        int split;          // of a block, 0 for a texel a tile or coarser
    } levels[] = {
        {0.8, 0.8, false, true, 0, 0, 0},   {0.8, 0.8, true, true, 1, 1, 0},    {0.4, 0.4, false, true, 1, 1, 0},
        {0.4, 0.4, true, true, 2, 2, 0},    {1.6, 1.6, false, false, 0, 0, 2},  {1.6, 1.6, true, true, 0, 0, 0},
        {1.6, 0.9, true, true, 0, 1, 0},    {3.0, 3.0, false, false, 0, 0, 4},  {3.0, 3.0, true, false, 0, 0, 2},
        {3.0, 1.9, true, true, 0, 0, 0},    {9.7, 9.7, false, false, 0, 0, 16}, {9.7, 9.7, true, false, 0, 0, 8},
        {19.3, 19.3, true, false, 0, 0, 0},
    };
    for (const auto& c : levels) {
        SCOPED_TRACE(std::to_string(c.alongColumns) + " x " + std::to_string(c.alongRows) +
                     (c.skewed ? " pixels, skewed" : " pixels"));
        tmx::CellsOnScreen seen;
        seen.measured = true;
        seen.extent = std::max(c.alongColumns, c.alongRows);
        seen.alongColumns = c.alongColumns;
        seen.alongRows = c.alongRows;
        seen.least = std::min(c.alongColumns, c.alongRows);
        seen.skewed = c.skewed;
        seen.wLeast = seen.wMost = 1;
        const tmx::FarLevel chunk = tmx::FarPictures::levelFor(seen, 128, 128, far, 16, 25.6, false);
        const tmx::FarLevel block = tmx::FarPictures::levelFor(seen, 16, 16, far, 16, 25.6, true);
        EXPECT_EQ(chunk.far, c.chunkFar);
        if (c.chunkFar) {
            EXPECT_EQ(chunk.shiftX, c.shiftX);
            EXPECT_EQ(chunk.shiftY, c.shiftY);
        }
        EXPECT_EQ(block.split, c.split);
        EXPECT_EQ(block.far, c.chunkFar || c.split > 0);
    }
}

// Through the layer: the chunk and the block in the middle of the view, straight on, turned and
// tilted, at the same scales.
TEST_F(FarView, TheLevelInViewFollowsTheTurnAndTheTilt)
{
    constexpr int n = 640; // 5 x 5 chunks
    const double far = experimental::FastTMXLayer::kFarTilePixels;
    talp::test::LogCapture log;
    Director* director = Director::getInstance();
    // The measure says which views are skewed: turned, or tilted in perspective; not straight
    // on, a quarter turn, or in the 3D projection untilted.
    const struct
    {
        const char* what;
        float turn, tilt;
        bool skewed;
    } skews[] = {
        {"straight", 0, 0, false},    {"quarter turn", 90, 0, false}, {"turned 1 degree", 1, 0, true},
        {"turned 45", 45, 0, true},   {"tilted", 0, -30, true},       {"tilted and turned", 20, -50, true},
        {"3D untilted", 0, 0, false},
    };
    tmx::TileFootprint f;
    f.columnStep = Vec2(32, 0);
    f.rowStep = Vec2(0, -32);
    f.origin = Vec2(-320 * 32, 320 * 32);
    f.width = f.height = 640;
    for (const auto& v : skews) {
        SCOPED_TRACE(v.what);
        director->setProjection(v.tilt != 0 || std::string(v.what) == "3D untilted" ? Director::Projection::_3D
                                                                                    : Director::Projection::_2D);
        Mat4 model;
        Mat4::createTranslation(160, 160, 0, &model);
        Mat4 tilt, turn, scale;
        Mat4::createRotationX(v.tilt * static_cast<float>(M_PI) / 180, &tilt);
        Mat4::createRotationZ(-v.turn * static_cast<float>(M_PI) / 180, &turn);
        Mat4::createScale(0.8f / 32, 0.8f / 32, 1, &scale);
        const Mat4 toClip = director->getMatrix(MATRIX_STACK_PROJECTION) * model * tilt * turn * scale;
        const tmx::CellsOnScreen seen = tmx::measureCells(toClip, f, 300, 300, 340, 340, Size(kView, kView), 4 * far);
        ASSERT_TRUE(seen.measured);
        EXPECT_EQ(seen.skewed, v.skewed);
        EXPECT_NEAR(seen.least, v.tilt != 0 ? seen.alongRows : 0.8, v.tilt != 0 ? 1e-9 : 0.02);
    }

    const std::string text =
        talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(squares(n, n, 16)));
    const struct
    {
        float tilePixels, turn, tilt;
        bool chunkFar;
        float pictureSide; // of the far chunk, in texels
        int split;         // of the middle block, when its chunk draws as tiles (-1: drawn far, a
                           // texel a tile or coarser)
    } views[] = {
        {0.8f, 0, 0, true, 128, 0}, {0.8f, 6, 0, true, 64, 0}, {0.8f, 45, 0, true, 64, 0}, {1.6f, 0, 0, false, 0, 2},
        {1.6f, 6, 0, true, 128, 0}, {3.0f, 0, 0, false, 0, 4}, {3.0f, 30, 0, false, 0, 2}, {1.6f, 0, -50, false, 0, -1},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(std::to_string(v.tilePixels) + " pixels a tile, turned " + std::to_string(v.turn) + ", tilted " +
                     std::to_string(v.tilt));
        // A layer of its own: one holding a finer picture keeps it while that is fine enough.
        Node* holder = nullptr;
        experimental::FastTMXLayer* layer = inHolderFor3D(text, &holder);
        ASSERT_NE(layer, nullptr);
        director->setProjection(v.tilt != 0 ? Director::Projection::_3D : Director::Projection::_2D);
        layer->getParent()->setRotation(v.turn);
        showTilted(layer, holder, n, v.tilePixels, v.tilt);
        EXPECT_EQ(talp::tileview::fastTilesMissing(layer, talp::tileview::layerToClip(layer)), "");
        // The cell in the middle of the view (the map's middle, tilted about it) and its chunk.
        const Vec2 at = layer->convertToNodeSpace(Vec2(kView / 2.0f, kView / 2.0f));
        const Vec2 middle = v.tilt != 0 ? Vec2(n / 2, n / 2) : Vec2(std::floor(at.x / 32), std::floor(n - at.y / 32));
        const size_t chunk = static_cast<size_t>(middle.y) / 128 * 5 + static_cast<size_t>(middle.x) / 128;
        EXPECT_EQ(layer->isChunkDrawnFar(chunk), v.chunkFar);
        if (v.chunkFar) {
            EXPECT_EQ(layer->getFarPictureSize(chunk).width, v.pictureSide);
        } else if (v.split < 0) {
            EXPECT_TRUE(layer->isBlockOfTileDrawnFar(middle));
            EXPECT_EQ(layer->getBlockOfTileSplit(middle), 0);
        } else {
            EXPECT_EQ(layer->getBlockOfTileSplit(middle), v.split);
        }
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log.text(), "");
}

// Turned and tilted far views show each tile's colour: over squares of 32 x 32 tiles of one
// colour each (red, green, yellow), every pixel whose middle lies two pixels or more inside
// a square, through the view's own transform, is that square's colour to 4 of 255.
TEST_F(FarView, TurnedAndTiltedFarViewsShowTheTilesColours)
{
    constexpr int n = 640, square = 32;
    static const uint32_t colours[] = {0, 0xFF0000FFu, 0x00FF00FFu, 0, 0xFFFF00FFu};
    auto kindOf = [](int x, int y) {
        static const uint32_t kinds[] = {1, 2, 4};
        return kinds[(x / square + 2 * (y / square)) % 3];
    };
    std::vector<uint32_t> gids(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            gids[static_cast<size_t>(y) * n + x] = kindOf(x, y);
    talp::test::LogCapture log;
    Node* holder = nullptr;
    experimental::FastTMXLayer* layer =
        inHolderFor3D(talp::test::mapTextWithData("orthogonal", n, n, 32, 32, talp::test::zstdData(gids)), &holder);
    ASSERT_NE(layer, nullptr);
    Director* director = Director::getInstance();
    auto* map = layer->getParent();
    const struct
    {
        float tilePixels, turn, tilt;
    } views[] = {{0.8f, 6, 0}, {1.6f, 45, 0}, {0.5f, 30, 0}, {1.6f, 0, -50}, {0.8f, 20, -50}, {1.2f, 0, -65}};
    for (const auto& v : views) {
        SCOPED_TRACE(std::to_string(v.tilePixels) + " pixels a tile, turned " + std::to_string(v.turn) + ", tilted " +
                     std::to_string(v.tilt));
        director->setProjection(v.tilt != 0 ? Director::Projection::_3D : Director::Projection::_2D);
        map->setRotation(v.turn);
        showTilted(layer, holder, n, v.tilePixels, v.tilt);
        const ViewImage image = readView();
        const Mat4 toClip = talp::tileview::layerToClip(layer);
        size_t far = 0;
        for (size_t c = 0; c < layer->getChunkCount(); ++c)
            far += layer->isChunkDrawnFar(c);
        EXPECT_GT(far + layer->getBlockPictureCount(), 0u) << "drawn far";
        // Where a point of the layer (in cells) lies on screen, in pixels; false behind the eye.
        auto onScreen = [&](float x, float y, Vec2& out) {
            const Vec2 p = layer->getPositionAt(Vec2(x, y)) + Vec2(0, 32);
            const Vec4 c = toClip * Vec4(p.x, p.y, 0, 1);
            if (!(c.w > 0) || !(std::fabs(c.z) < c.w)) return false;
            out = Vec2((c.x / c.w + 1) * kView / 2, (c.y / c.w + 1) * kView / 2);
            return true;
        };
        std::string wrong;
        int checked = 0;
        for (int y = 0; y < n && wrong.size() < 300; ++y) {
            for (int x = 0; x < n && wrong.size() < 300; ++x) {
                Vec2 p;
                if (!onScreen(x + 0.5f, y + 0.5f, p) || p.x < 0 || p.y < 0 || p.x >= kView || p.y >= kView) continue;
                // The pixel whose middle is nearest, two pixels or more from the square's sides.
                const Vec2 pixel(std::floor(p.x) + 0.5f, std::floor(p.y) + 0.5f);
                const float x0 = static_cast<float>(x / square * square), y0 = static_cast<float>(y / square * square);
                Vec2 corners[4];
                if (!onScreen(x0, y0, corners[0]) || !onScreen(x0 + square, y0, corners[1]) ||
                    !onScreen(x0 + square, y0 + square, corners[2]) || !onScreen(x0, y0 + square, corners[3]))
                    continue;
                bool inside = true;
                for (int i = 0; i < 4 && inside; ++i) {
                    const Vec2 a = corners[i], b = corners[(i + 1) % 4];
                    const Vec2 along = b - a;
                    const float cross = along.x * (pixel.y - a.y) - along.y * (pixel.x - a.x);
                    const float inward =
                        along.x * (corners[(i + 2) % 4].y - a.y) - along.y * (corners[(i + 2) % 4].x - a.x);
                    inside = cross * inward > 0 && std::fabs(cross) / along.length() >= 2;
                }
                if (!inside) continue;
                ++checked;
                const uint8_t* shown = image.at(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
                const uint32_t want = colours[kindOf(x, y)];
                bool same = true;
                for (int k = 0; k < 4; ++k)
                    same = same &&
                           std::abs(static_cast<int>(shown[k]) - static_cast<int>((want >> (24 - 8 * k)) & 255)) <= 4;
                if (!same)
                    wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ") at (" +
                             std::to_string(static_cast<int>(pixel.x)) + ", " +
                             std::to_string(static_cast<int>(pixel.y)) + ") " +
                             hex(talp::test::readPixel(static_cast<int>(pixel.x), static_cast<int>(pixel.y)).rgba()) +
                             "/" + hex(want);
            }
        }
        EXPECT_EQ(wrong, "");
        EXPECT_GT(checked, 5000);
    }
    map->setRotation(0);
    holder->setRotation3D(Vec3::ZERO);
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log.text(), "");
}

} // namespace far_view
