// What both layer classes must do alike: maps far past the 16,384 quads one buffer of
// 16-bit indices reaches, drawn whole and edited anywhere, maps whose tile sets are of
// separate images or of rectangles of one, and maps at the reader's cell cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "TileMapTestSupport.h"
#include "TileViewCheck.h"
#include "talp/effects/FastTMXLayer.h"
#include "talp/effects/FastTMXTiledMap.h"
#include "talp/effects/TMXLayer.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/Renderer.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteBatchNode.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;

namespace {

struct Classic
{
    using Map = TMXTiledMap;
    using Layer = TMXLayer;
};

struct Fast
{
    using Map = experimental::FastTMXTiledMap;
    using Layer = experimental::FastTMXLayer;
};

template <class Kind> class BothLayers : public talp::test::TileMapGLTest
{
};

class BothLayersBatch : public talp::test::TileMapGLTest
{
};

using Kinds = ::testing::Types<Classic, Fast>;
TYPED_TEST_SUITE(BothLayers, Kinds);

constexpr int kTile = 32;
constexpr int kViewTiles = 10; // the 320-pixel view

// Every cell but a scattered few holds one of the four tiles.
uint32_t gidAt(int x, int y)
{
    return (x * 7 + y * 13) % 11 == 0 ? 0 : 1 + (x + 2 * y) % 4;
}

// The colour 8 pixels into a tile from its left (tile 3 is blue there), 0 for none.
uint32_t colourOf(uint32_t gid)
{
    static const uint32_t colours[] = {0, 0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu};
    return gid < 5 ? colours[gid] : 0;
}

uint32_t shown(int x, int y)
{
    const talp::test::Pixel p = talp::test::readPixel(x, y);
    return p.a == 0 ? 0 : p.rgba();
}

// Compares the view's cells (cols x rows of them), from column col0 and row row0 of a
// W x H map placed at offset, with the expected GIDs; answers the cells that differ.
std::string differencesIn(int W, int H, int col0, int row0, int cols, int rows, const Vec2& offset,
                          const std::vector<uint32_t>& gids)
{
    std::string wrong;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int x = col0 + c, y = row0 + r;
            const int px = x * kTile + static_cast<int>(offset.x) + 8;
            const int py = (H - 1 - y) * kTile + static_cast<int>(offset.y) + 16;
            const uint32_t want = colourOf(gids[static_cast<size_t>(y) * W + x]);
            const uint32_t got = shown(px, py);
            if (got != want) {
                char line[96];
                std::snprintf(line, sizeof line, " (%d, %d): %08x not %08x;", x, y, got, want);
                wrong += line;
            }
        }
    }
    return wrong;
}

// The same for the view's 10 x 10 cells of an n x n map.
std::string differences(int n, int col0, int row0, const Vec2& offset, const std::vector<uint32_t>& gids)
{
    return differencesIn(n, n, col0, row0, kViewTiles, kViewTiles, offset, gids);
}

size_t lineCount(const std::string& text)
{
    size_t lines = 0;
    for (char ch : text)
        lines += ch == '\n';
    return lines + (!text.empty() && text.back() != '\n');
}

} // namespace

TYPED_TEST(BothLayers, BigMapsDrawEveryTileAndEditAnywhere)
{
    using Map = typename TypeParam::Map;
    const struct
    {
        int n;
        bool csv;
    } cases[] = {{128, true}, {128, false}, {200, true},  {200, false},
                 {512, true}, {512, false}, {1024, true}, {1024, false}};
    for (const auto& c : cases) {
        const int n = c.n;
        SCOPED_TRACE(std::to_string(n) + (c.csv ? " csv" : " base64 zlib"));
        std::vector<uint32_t> gids(static_cast<size_t>(n) * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                gids[static_cast<size_t>(y) * n + x] = gidAt(x, y);
        const std::string text =
            c.csv ? talp::test::mapText("orthogonal", n, n, kTile, kTile, gids)
                  : talp::test::mapTextWithData("orthogonal", n, n, kTile, kTile, talp::test::zlibData(gids));

        talp::test::LogCapture log;
        Map* map = Map::createWithXML(text, talp::test::tileFixtures());
        ASSERT_NE(map, nullptr);
        auto* layer = map->getLayer("ground");
        ASSERT_NE(layer, nullptr);

        // At the origin the view shows the map's bottom rows.
        talp::test::renderNode(map);
        EXPECT_EQ(differences(n, 0, n - kViewTiles, Vec2::ZERO, gids), "");

        // The last cell of the map, past the 16,384th for all but 128 x 128.
        const Vec2 last(kViewTiles - 1, n - 1);
        const uint32_t lastGid = gidAt(kViewTiles - 1, n - 1) % 4 + 1;
        layer->setTileGID(lastGid, last);
        gids[static_cast<size_t>(n - 1) * n + kViewTiles - 1] = lastGid;
        layer->removeTileAt(Vec2(0, n - 1));
        gids[static_cast<size_t>(n - 1) * n] = 0;
        talp::test::renderNode(map);
        EXPECT_EQ(differences(n, 0, n - kViewTiles, Vec2::ZERO, gids), "");
        EXPECT_EQ(layer->getTileGIDAt(last), lastGid);

        // Moved down, it shows the top rows.
        const Vec2 top(0, -static_cast<float>((n - kViewTiles) * kTile));
        map->setPosition(top);
        talp::test::renderNode(map);
        EXPECT_EQ(differences(n, 0, 0, top, gids), "");

        // The middle of the map, edited there: a tile changed, one removed, one fetched as a sprite.
        const int col0 = n / 2, row0 = n / 2;
        const Vec2 middle(-static_cast<float>(col0 * kTile), -static_cast<float>((n - kViewTiles - row0) * kTile));
        map->setPosition(middle);
        const Vec2 changed(col0 + 3, row0 + 4), removed(col0 + 5, row0 + 6), fetched(col0 + 7, row0 + 1);
        const uint32_t changedGid = gidAt(col0 + 3, row0 + 4) % 4 + 1;
        layer->setTileGID(changedGid, changed);
        gids[static_cast<size_t>(row0 + 4) * n + col0 + 3] = changedGid;
        layer->setTileGID(2, removed);
        layer->removeTileAt(removed);
        gids[static_cast<size_t>(row0 + 6) * n + col0 + 5] = 0;
        layer->setTileGID(4, fetched);
        gids[static_cast<size_t>(row0 + 1) * n + col0 + 7] = 4;
        Sprite* sprite = layer->getTileAt(fetched);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(layer->getTileAt(fetched), sprite);
        talp::test::renderNode(map);
        EXPECT_EQ(differences(n, col0, row0, middle, gids), "");
        EXPECT_EQ(layer->getTileGIDAt(changed), changedGid);
        EXPECT_EQ(layer->getTileGIDAt(removed), 0u);
        EXPECT_EQ(layer->getTileGIDAt(fetched), 4u);

        // A layer that draws all it has says nothing, let alone a line per tile.
        EXPECT_EQ(lineCount(log.text()), 0u) << log.text().substr(0, 400);
        // Big maps go before the next one is made.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
}

namespace {

// Like the map editor's own sandbox example: a ground layer over a grid image, tile
// objects from a tile set whose tiles have images of their own (all of one image, whole
// or a rectangle of it), and a layer drawn from that set.
std::string sandboxMap()
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" tiledversion="1.10.2" orientation="orthogonal" renderorder="right-down" width="4" height="2" tilewidth="32" tileheight="32" infinite="0" nextlayerid="5" nextobjectid="3">
 <properties>
  <property name="title" value="sandbox"/>
 </properties>
 <tileset firstgid="1" name="ground" tilewidth="32" tileheight="32" tilecount="4" columns="4">
  <image source="tiles.png" width="128" height="32"/>
 </tileset>
 <tileset firstgid="5" name="props" tilewidth="64" tileheight="48" tilecount="3" columns="0">
  <grid orientation="orthogonal" width="1" height="1"/>
  <tile id="0">
   <image width="32" height="32" source="tiles.png"/>
  </tile>
  <tile id="2" x="32" y="0" width="32" height="32">
   <properties>
    <property name="kind" value="crate"/>
   </properties>
   <image width="128" height="32" source="tiles.png"/>
  </tile>
 </tileset>
 <layer id="1" name="ground" width="4" height="2">
  <data encoding="csv">
1,2,3,4,
4,0,2,1
</data>
 </layer>
 <layer id="2" name="decor" width="4" height="2">
  <properties>
   <property name="depth" value="2"/>
  </properties>
  <data encoding="csv">
0,5,0,0,
0,7,0,0
</data>
 </layer>
 <imagelayer id="4" name="sky">
  <image source="tiles.png" width="128" height="32"/>
 </imagelayer>
 <objectgroup id="3" name="things">
  <object id="1" name="crate" gid="7" x="10" y="60" width="32" height="32"/>
  <object id="2" name="flipped" gid="2147483653" x="40" y="64" width="64" height="48">
   <properties>
    <property name="hp" value="3"/>
   </properties>
  </object>
 </objectgroup>
</map>
)";
}

TYPED_TEST(BothLayers, MapsWithTileSetsOfImagesOfTheirOwnLoadAndDrawThem)
{
    using Map = typename TypeParam::Map;
    talp::test::LogCapture log;
    Map* map = Map::createWithXML(sandboxMap(), talp::test::tileFixtures());
    ASSERT_NE(map, nullptr);

    EXPECT_EQ(map->getProperty("title").asString(), "sandbox");
    EXPECT_EQ(map->getPropertiesForGID(7).asValueMap().at("kind").asString(), "crate");
    TMXObjectGroup* things = map->getObjectGroup("things");
    ASSERT_NE(things, nullptr);
    ASSERT_EQ(things->getObjects().size(), 2u);
    EXPECT_EQ(things->getObject("crate").at("gid").asString(), "7");
    EXPECT_EQ(things->getObject("flipped").at("gid").asString(), "2147483653");
    EXPECT_EQ(things->getObject("flipped").at("hp").asString(), "3");
    EXPECT_FLOAT_EQ(things->getObject("crate").at("y").asFloat(), 64 - 60 - 32);

    // Every tile of the set lies in one image, so both layers draw: tile 0 the whole
    // image (128 x 32 from cell (1, 0) on, over the ground), tile 2 its green rectangle.
    auto* ground = map->getLayer("ground");
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(map->getLayer("decor"), nullptr);
    EXPECT_EQ(map->getChildren().size(), 2);
    EXPECT_EQ(ground->getTileGIDAt(Vec2(3, 1)), 1u);
    talp::test::renderNode(map);
    EXPECT_EQ(shown(8, 48), 0xFF0000FFu) << "ground";
    EXPECT_EQ(shown(40, 48), 0xFF0000FFu) << "the whole image's red tile over the green ground";
    EXPECT_EQ(shown(72, 48), 0x00FF00FFu);
    EXPECT_EQ(shown(104, 48), 0x0000FFFFu);
    EXPECT_EQ(shown(136, 48), 0xFFFF00FFu) << "past the map, as wide as the image";
    EXPECT_EQ(shown(168, 48), 0u);
    EXPECT_EQ(shown(8, 16), 0xFFFF00FFu);
    EXPECT_EQ(shown(40, 16), 0x00FF00FFu) << "the rectangle where the ground has none";
    EXPECT_EQ(shown(104, 16), 0xFF0000FFu);
    EXPECT_EQ(log.text(), "");

    // The description holds every layer's GIDs as the file says.
    TMXMapInfo* info = TMXMapInfo::createWithXML(sandboxMap(), talp::test::tileFixtures());
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getLayers().size(), 2);
    const uint32_t* decor = info->getLayers().at(1)->_tiles;
    ASSERT_NE(decor, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(decor, decor + 8), (std::vector<uint32_t>{0, 5, 0, 0, 0, 7, 0, 0}));
    EXPECT_EQ(info->getLayers().at(1)->getProperties().at("depth").asString(), "2");
}

// The batch under the classic layer, filled through addChild: sprites past the 16,384th
// quad draw too.
TEST_F(BothLayersBatch, SpritesPastTheFirstPieceOfQuadsDraw)
{
    SpriteBatchNode* batch = SpriteBatchNode::create(talp::test::tileFixtures() + "/tiles.png");
    ASSERT_NE(batch, nullptr);
    constexpr int kSprites = 20000, kRow = 200;
    for (int i = 0; i < kSprites; ++i) {
        // One pixel of the green tile, or of the yellow one for the last row.
        const bool last = i >= kSprites - kRow;
        Sprite* sprite = Sprite::createWithTexture(batch->getTexture(), Rect(last ? 100 : 40, 8, 1, 1));
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setPosition(Vec2(i % kRow, i / kRow));
        batch->addChild(sprite);
    }
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), kSprites);
    talp::test::renderNode(batch);
    EXPECT_EQ(shown(0, 0), 0x00FF00FFu);
    EXPECT_EQ(shown(kRow - 1, 81), 0x00FF00FFu) << "quad 16,399";
    EXPECT_EQ(shown(5, kSprites / kRow - 1), 0xFFFF00FFu) << "the last row";
    EXPECT_EQ(shown(0, kSprites / kRow), 0u);
}

namespace {

// The map editor's forest-style example in small: 16-pixel cells drawn from a tile set
// that is a collection of 16 x 16 rectangles of one sheet (forest.png, 4 x 2 cells of one
// colour each), the ids in another order than the sheet's.
std::string forestMap()
{
    std::string tiles;
    // id -> sheet cell (column, row)
    const int cells[][3] = {{0, 2, 1}, {1, 0, 0}, {3, 3, 0}, {4, 1, 1}, {7, 3, 1}};
    for (const auto& c : cells)
        tiles += "  <tile id=\"" + std::to_string(c[0]) + "\" x=\"" + std::to_string(c[1] * 16) + "\" y=\"" +
                 std::to_string(c[2] * 16) +
                 "\" width=\"16\" height=\"16\">\n   <image width=\"64\" height=\"32\" source=\"forest.png\"/>\n"
                 "  </tile>\n";
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="4" height="2" tilewidth="16" tileheight="16" infinite="0">
 <tileset firstgid="1" name="forest" tilewidth="16" tileheight="16" tilecount="5" columns="0">
  <grid orientation="orthogonal" width="1" height="1"/>
)" + tiles +
           R"( </tileset>
 <layer id="1" name="platforms" width="4" height="2">
  <data encoding="csv">
1,2,0,4,
5,8,3,2147483650
</data>
 </layer>
</map>
)";
}

// Colours of the forest sheet by cell index (row * 4 + column).
const uint32_t kForest[] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu,
                            0xFF00FFFFu, 0x00FFFFFFu, 0xFF8000FFu, 0x8000FFFFu};

// What differs from the expected colour at the corners (1 pixel in) and the middle of each
// 16-pixel cell of a W x H map at the origin; want(x, y) gives the colour, 0 for none.
template <class Want> std::string cellDifferences(int W, int H, Want want)
{
    std::string wrong;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int left = x * 16, bottom = (H - 1 - y) * 16;
            for (const auto& d : {std::make_pair(1, 1), std::make_pair(14, 1), std::make_pair(1, 14),
                                  std::make_pair(14, 14), std::make_pair(8, 8)}) {
                const uint32_t got = shown(left + d.first, bottom + d.second);
                if (got != want(x, y)) {
                    char line[96];
                    std::snprintf(line, sizeof line, " (%d, %d)+(%d, %d): %08x not %08x;", x, y, d.first, d.second, got,
                                  want(x, y));
                    wrong += line;
                }
            }
        }
    }
    return wrong;
}

} // namespace

TYPED_TEST(BothLayers, ACollectionOfRectanglesOfOneImageDrawsEachTileInItsCell)
{
    using Map = typename TypeParam::Map;
    talp::test::LogCapture log;
    Map* map = Map::createWithXML(forestMap(), talp::test::tileFixtures());
    ASSERT_NE(map, nullptr);
    auto* layer = map->getLayer("platforms");
    ASSERT_NE(layer, nullptr) << log.text();
    talp::test::renderNode(map);
    // gid 3 is id 2, which the set lacks: nothing. The last tile is flipped, one colour still.
    const uint32_t want[2][4] = {{kForest[6], kForest[0], 0, kForest[3]}, {kForest[5], kForest[7], 0, kForest[0]}};
    EXPECT_EQ(cellDifferences(4, 2, [&](int x, int y) { return want[y][x]; }), "");
    EXPECT_EQ(shown(70, 8), 0u) << "right of the map";
    EXPECT_EQ(shown(8, 40), 0u) << "above the map";
    EXPECT_EQ(log.text(), "");

    // A tile fetched as a sprite and one changed show their own rectangles too.
    Sprite* sprite = layer->getTileAt(Vec2(1, 0));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getTextureRect(), Rect(0, 0, 16, 16));
    layer->setTileGID(8, Vec2(2, 1));
    talp::test::renderNode(map);
    EXPECT_EQ(cellDifferences(4, 2, [&](int x, int y) { return x == 2 && y == 1 ? kForest[7] : want[y][x]; }), "");
}

namespace {

// Tiles with images of their own: stone.png (16 x 16 grey), bush.png (32 x 16 teal, wider
// than a cell) and a rectangle of forest.png (its green cell).
const char* const kSeparateImages =
    R"(<map orientation="orthogonal" width="6" height="1" tilewidth="16" tileheight="16">
 <tileset firstgid="1" name="props" tilewidth="32" tileheight="16" columns="0">
  <tile id="0"><image width="16" height="16" source="stone.png"/></tile>
  <tile id="1"><image width="32" height="16" source="bush.png"/></tile>
  <tile id="2" x="16" y="0" width="16" height="16"><image width="64" height="32" source="forest.png"/></tile>
 </tileset>
 <layer name="props" width="6" height="1"><data encoding="csv">1,0,2,0,3,1</data></layer>
</map>)";

} // namespace

TEST_F(BothLayersBatch, SeparateImagesDrawInTheFastClassABatchPerImage)
{
    talp::test::LogCapture log;
    auto* map = experimental::FastTMXTiledMap::createWithXML(kSeparateImages, talp::test::tileFixtures());
    ASSERT_NE(map, nullptr);
    experimental::FastTMXLayer* layer = map->getLayer("props");
    ASSERT_NE(layer, nullptr) << log.text();
    EXPECT_EQ(layer->getTextureCount(), 3u);
    talp::test::renderNode(map);
    const uint32_t grey = 0x808080FFu, teal = 0x008080FFu;
    const uint32_t want[] = {grey, 0, teal, teal, kForest[1], grey};
    EXPECT_EQ(cellDifferences(6, 1, [&](int x, int) { return want[x]; }), "");
    EXPECT_EQ(log.text(), "");

    // The sprite of a tile shows its own image.
    Sprite* bush = layer->getTileAt(Vec2(2, 0));
    ASSERT_NE(bush, nullptr);
    EXPECT_EQ(bush->getContentSize(), Size(32, 16));
    layer->setTileGID(1, Vec2(2, 0));
    EXPECT_EQ(bush->getContentSize(), Size(16, 16)) << "changed to the stone";

    // The classic class draws from one texture: the layer is left out with one line.
    talp::test::LogCapture classicLog;
    TMXTiledMap* classic = TMXTiledMap::createWithXML(kSeparateImages, talp::test::tileFixtures());
    ASSERT_NE(classic, nullptr);
    EXPECT_EQ(classic->getLayer("props"), nullptr);
    EXPECT_EQ(lineCount(classicLog.text()), 1u) << classicLog.text();
    EXPECT_NE(classicLog.text().find("layer 'props' draws from the tile set 'props' of separate images"),
              std::string::npos)
        << classicLog.text();
}

// Completely filled layers whose views cover a chunk boundary: every cell on both sides
// draws its own tile, the last of a full chunk (quad 16,383) and the first of the next.
TEST_F(BothLayersBatch, FilledFastLayersDrawAcrossChunkBoundaries)
{
    const struct
    {
        int width, height, col0, row0;
    } cases[] = {
        // 5 columns: a chunk of 3,276 rows holds 16,380 cells; rows 3,271 to 3,280 in view.
        {5, 3300, 0, 3271},
        // 113 columns (a divisor of 16,385): 144 rows a chunk; rows 139 to 148 in view.
        {113, 300, 103, 139},
        // Square chunks of 128 x 128: the corner where four meet.
        {200, 200, 123, 123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<uint32_t> gids(static_cast<size_t>(c.width) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                gids[static_cast<size_t>(y) * c.width + x] = 1 + (x + 2 * y) % 4;
        auto* map = experimental::FastTMXTiledMap::createWithXML(
            talp::test::mapTextWithData("orthogonal", c.width, c.height, kTile, kTile, talp::test::zstdData(gids)),
            talp::test::tileFixtures());
        ASSERT_NE(map, nullptr);
        experimental::FastTMXLayer* layer = map->getLayer("ground");
        ASSERT_NE(layer, nullptr);
        const Vec2 offset(-static_cast<float>(c.col0 * kTile),
                          -static_cast<float>((c.height - kViewTiles - c.row0) * kTile));
        map->setPosition(offset);
        talp::test::renderNode(map);
        const int cols = std::min(kViewTiles, c.width - c.col0);
        EXPECT_EQ(differencesIn(c.width, c.height, c.col0, c.row0, cols, kViewTiles, offset, gids), "");
        EXPECT_LE(layer->getChunkWidth() * layer->getChunkHeight(), experimental::FastTMXLayer::kChunkCells);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
}

// A fast layer holds geometry only for the chunks in view and the ring around them: moved
// to the far corner it drops the ones it left, and zoomed out until its tiles are smaller
// than pixels it holds none, drawing each chunk as a picture no finer than the view.
TEST_F(BothLayersBatch, FastLayersBuildOnlyTheChunksNearTheView)
{
    constexpr int n = 2048; // 256 chunks of 128 x 128
    std::vector<uint32_t> gids(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            gids[static_cast<size_t>(y) * n + x] = 1 + (x + 2 * y) % 4;
    talp::test::LogCapture log;
    auto* map = experimental::FastTMXTiledMap::createWithXML(
        talp::test::mapTextWithData("orthogonal", n, n, kTile, kTile, talp::test::zstdData(gids)),
        talp::test::tileFixtures());
    ASSERT_NE(map, nullptr);
    experimental::FastTMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    talp::test::renderNode(map);
    ASSERT_EQ(layer->getChunkCount(), 256u);
    EXPECT_EQ(layer->getBuiltChunkCount(), 1u);
    EXPECT_EQ(differences(n, 0, n - kViewTiles, Vec2::ZERO, gids), "");

    // Step by step to the right: the chunks passed stay while they are next to the view.
    for (int step = 1; step <= 4; ++step) {
        const Vec2 offset(-static_cast<float>(step * 64 * kTile), 0);
        map->setPosition(offset);
        talp::test::renderNode(map);
        EXPECT_LE(layer->getBuiltChunkCount(), 3u) << step;
        EXPECT_EQ(differences(n, step * 64, n - kViewTiles, offset, gids), "") << step;
    }

    // The far corner: the top-right cells, and nothing else built.
    const Vec2 corner(-static_cast<float>((n - kViewTiles) * kTile), -static_cast<float>((n - kViewTiles) * kTile));
    map->setPosition(corner);
    talp::test::renderNode(map);
    EXPECT_EQ(layer->getBuiltChunkCount(), 1u);
    EXPECT_EQ(differences(n, n - kViewTiles, 0, corner, gids), "");
    EXPECT_GE(layer->getQuadOfTile(Vec2(n - 1, 0)), 0);
    EXPECT_EQ(layer->getQuadOfTile(Vec2(0, n - 1)), -1) << "the first chunk holds no geometry now";

    // Zoomed out until the whole map is in view: every chunk draws (each a 20-pixel square
    // of the view, its tiles a sixth of a pixel) as its picture, of at most four texels a
    // pixel and a third more for their smaller levels; and nothing is said.
    map->setPosition(Vec2::ZERO);
    map->setScale(320.0f / (n * kTile));
    talp::test::renderNode(map);
    EXPECT_EQ(layer->getBuiltChunkCount(), 0u);
    size_t far = 0;
    for (size_t c = 0; c < layer->getChunkCount(); ++c)
        far += layer->isChunkDrawnFar(c);
    EXPECT_EQ(far, 256u);
    EXPECT_LE(layer->getFarPictureBytes(), size_t(320) * 320 * 4 * 4 * 4 / 3);
    std::string dark;
    for (int cy = 0; cy < 16; ++cy)
        for (int cx = 0; cx < 16; ++cx)
            if (shown(cx * 20 + 10, cy * 20 + 10) == 0)
                dark += " (" + std::to_string(cx) + ", " + std::to_string(cy) + ")";
    EXPECT_EQ(dark, "") << "chunks left undrawn";
    EXPECT_EQ(lineCount(log.text()), 0u) << log.text();
}

// A classic layer whose batch would pass its budget is refused before anything is
// allocated, with one line; the map keeps its other layers.
TEST_F(BothLayersBatch, ClassicLayersPastTheirQuadBudgetAreLeftOutWithOneLine)
{
    const size_t budget = TMXLayer::getQuadMemoryBudget();
    TMXLayer::setQuadMemoryBudget(size_t(1) << 20);
    std::string big, small;
    for (int i = 0; i < 100 * 100; ++i)
        big += (i ? ",1" : "1");
    const std::string text = "<map orientation=\"orthogonal\" width=\"100\" height=\"100\" tilewidth=\"32\" "
                             "tileheight=\"32\"><tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" tileheight=\"32\">"
                             "<image source=\"tiles.png\"/></tileset>"
                             "<layer name=\"wide\" width=\"100\" height=\"100\"><data encoding=\"csv\">" +
                             big +
                             "</data></layer><layer name=\"small\" width=\"2\" height=\"1\"><data "
                             "encoding=\"csv\">2,3</data></layer></map>";
    talp::test::LogCapture log;
    TMXTiledMap* map = TMXTiledMap::createWithXML(text, talp::test::tileFixtures());
    TMXLayer::setQuadMemoryBudget(budget);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getLayer("wide"), nullptr);
    ASSERT_NE(map->getLayer("small"), nullptr);
    EXPECT_EQ(map->getLayer("small")->getTextureAtlas()->getTotalQuads(), 2);
    EXPECT_EQ(lineCount(log.text()), 1u) << log.text();
    EXPECT_NE(log.text().find("layer 'wide' of 10000 cells has 10000 tiles"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("past the budget of 1 MiB"), std::string::npos) << log.text();

    // Within the budget the same layer draws.
    TMXTiledMap* again = TMXTiledMap::createWithXML(text, talp::test::tileFixtures());
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->getLayer("wide"), nullptr);
    EXPECT_EQ(again->getLayer("wide")->getTextureAtlas()->getTotalQuads(), 10000);
}

// A classic map's sparse first layer takes spare room only from what the map's tiles leave of
// the budget: its 40,000 cells would want room for 14,000 quads, more than the whole budget
// of 4,766, yet the full layer after it, whose 3,600 tiles fit, draws.
TEST_F(BothLayersBatch, ClassicLayersSpareRoomLeavesTheLaterLayersTilesTheirShare)
{
    const size_t budget = TMXLayer::getQuadMemoryBudget();
    TMXLayer::setQuadMemoryBudget(size_t(1) << 20);
    const size_t budgetQuads = (size_t(1) << 20) / TMXLayer::kBytesPerQuad;
    ASSERT_EQ(budgetQuads, 4766u);
    std::string sparse, full;
    for (int i = 0; i < 200 * 200; ++i)
        sparse += i == 0 ? "1" : (i == 200 * 199 + 7 ? ",2" : ",0");
    for (int i = 0; i < 60 * 60; ++i)
        full += i ? ",3" : "3";
    const std::string text = "<map orientation=\"orthogonal\" width=\"200\" height=\"200\" tilewidth=\"32\" "
                             "tileheight=\"32\"><tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" "
                             "tileheight=\"32\"><image source=\"tiles.png\"/></tileset>"
                             "<layer name=\"sparse\" width=\"200\" height=\"200\"><data encoding=\"csv\">" +
                             sparse +
                             "</data></layer><layer name=\"full\" width=\"60\" height=\"60\"><data "
                             "encoding=\"csv\">" +
                             full + "</data></layer></map>";
    talp::test::LogCapture log;
    TMXTiledMap* map = TMXTiledMap::createWithXML(text, talp::test::tileFixtures());
    TMXLayer::setQuadMemoryBudget(budget);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(log.text(), "");
    TMXLayer* first = map->getLayer("sparse");
    TMXLayer* second = map->getLayer("full");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr) << "the later layer was crowded out";
    EXPECT_EQ(first->getTextureAtlas()->getTotalQuads(), 2);
    EXPECT_EQ(second->getTextureAtlas()->getTotalQuads(), 3600);
    // The sparse layer has room for more tiles, as much as the budget leaves past all of them.
    EXPECT_EQ(first->getTextureAtlas()->getCapacity(), static_cast<ssize_t>(budgetQuads - 3600));
    EXPECT_EQ(second->getTextureAtlas()->getCapacity(), 3600);
    // Tiles set later in the sparse layer go into that room.
    first->setTileGID(4, Vec2(5, 5));
    first->setTileGID(4, Vec2(6, 5));
    EXPECT_EQ(first->getTextureAtlas()->getTotalQuads(), 4);
    talp::test::renderNode(map);
    EXPECT_EQ(shown(8, 16), colourOf(3)) << "the full layer draws over the sparse one";
}

// A 512 x 512 fast map of 4 x 4 chunks of 128 x 128, its four tiles in diagonal stripes.
constexpr int kChunkedMapSide = 512;

std::vector<uint32_t> chunkedMapGids()
{
    const int n = kChunkedMapSide;
    std::vector<uint32_t> gids(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            gids[static_cast<size_t>(y) * n + x] = 1 + (x + 2 * y) % 4;
    return gids;
}

experimental::FastTMXTiledMap* chunkedFastMap(const std::vector<uint32_t>& gids)
{
    const int n = kChunkedMapSide;
    return experimental::FastTMXTiledMap::createWithXML(
        talp::test::mapTextWithData("orthogonal", n, n, kTile, kTile, talp::test::zstdData(gids)),
        talp::test::tileFixtures());
}

// A fast layer keeps the chunks next to the view: a view going back and forth over the
// boundary of two chunks builds each once; one that goes two chunks away drops what it
// left, and builds it again on its return; an edit builds only its own chunk again.
TEST_F(BothLayersBatch, FastLayersBuildAChunkOnceWhileTheViewStaysNextToIt)
{
    constexpr int n = kChunkedMapSide;
    std::vector<uint32_t> gids = chunkedMapGids();
    auto* map = chunkedFastMap(gids);
    ASSERT_NE(map, nullptr);
    experimental::FastTMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    // Rows 10 to 19 (all in the first row of chunks); columns 110 to 119 or 130 to 139.
    auto show = [&](int col0) {
        const Vec2 offset(-static_cast<float>(col0 * kTile), -static_cast<float>((n - kViewTiles - 10) * kTile));
        map->setPosition(offset);
        talp::test::renderNode(map);
        return differences(n, col0, 10, offset, gids);
    };
    EXPECT_EQ(show(110), "");
    EXPECT_EQ(layer->getChunkBuildCount(), 1u);
    for (int crossing = 0; crossing < 5; ++crossing) {
        SCOPED_TRACE(crossing);
        EXPECT_EQ(show(130), "");
        EXPECT_EQ(show(110), "");
        EXPECT_EQ(layer->getChunkBuildCount(), 2u) << "the chunk beside the view is kept";
    }
    // Columns 390 to 399 lie in the fourth chunk, two past the second.
    EXPECT_EQ(show(390), "");
    EXPECT_EQ(layer->getChunkBuildCount(), 3u);
    EXPECT_EQ(layer->getBuiltChunkCount(), 1u);
    EXPECT_EQ(show(110), "");
    EXPECT_EQ(layer->getChunkBuildCount(), 4u);
    EXPECT_EQ(layer->getBuiltChunkCount(), 1u);
    EXPECT_EQ(show(130), "");
    EXPECT_EQ(layer->getChunkBuildCount(), 5u);
    // An edit in the second chunk builds it again, and only it.
    layer->setTileGID(1, Vec2(133, 12));
    gids[static_cast<size_t>(12) * n + 133] = 1;
    EXPECT_EQ(show(130), "");
    EXPECT_EQ(layer->getChunkBuildCount(), 6u);
    EXPECT_EQ(show(110), "");
    EXPECT_EQ(layer->getChunkBuildCount(), 6u);
}

// A fast layer's chunks hold no more geometry than the budget: the chunks beside the view
// give theirs up first, and a view of more chunks than fit draws those that do, with one line.
TEST_F(BothLayersBatch, FastLayersKeepTheirGeometryWithinTheBudget)
{
    constexpr int n = kChunkedMapSide;
    std::vector<uint32_t> gids = chunkedMapGids();
    auto* map = chunkedFastMap(gids);
    ASSERT_NE(map, nullptr);
    experimental::FastTMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    const size_t budget = experimental::FastTMXLayer::getGeometryBudget();
    // Room for four full chunks, not five.
    const size_t chunkBytes =
        128 * 128 *
        (experimental::FastTMXLayer::kGeometryBytesPerTile + experimental::FastTMXLayer::kGeometryBytesPerCell);
    experimental::FastTMXLayer::setGeometryBudget(4 * chunkBytes + chunkBytes / 2);
    // Tiles of a few pixels draw as tiles here, not as pictures of their parts, which the
    // budget of geometry does not weigh.
    layer->setPartPicturesAllowed(false);
    talp::test::LogCapture log;

    // The bottom row of chunks: the first two, each beside the other.
    talp::test::renderNode(map);
    map->setPosition(Vec2(-128.0f * kTile, 0));
    talp::test::renderNode(map);
    EXPECT_EQ(layer->getBuiltChunkCount(), 2u);

    // The four chunks above them in view (cells 8 to 190 across, 193 to 375 down, tiles
    // larger than the far level draws): the two beside the view make room for them.
    const float scale = 1.75f / kTile;
    map->setScale(scale);
    map->setPosition(Vec2(-8.0f * kTile * scale, -static_cast<float>((n - 1 - 375) * kTile) * scale));
    talp::test::renderNode(map);
    EXPECT_EQ(layer->getBuiltChunkCount(), 4u);
    EXPECT_LE(layer->getGeometryBytes(), experimental::FastTMXLayer::getGeometryBudget());
    EXPECT_EQ(talp::test::countPixels(0, 0, 320, 320, [](const talp::test::Pixel& p) { return p.a == 0; }), 0)
        << "all of the view shows tiles";
    EXPECT_EQ(lineCount(log.text()), 0u) << log.text();

    // Cells 100 to 282 each way, their tiles still larger than the far level draws: four
    // of the nine chunks fit, and one line says so.
    const float wider = 1.75f / kTile;
    map->setScale(wider);
    map->setPosition(Vec2(-100.0f * kTile * wider, -static_cast<float>((n - 1 - 282) * kTile) * wider));
    talp::test::renderNode(map);
    EXPECT_EQ(layer->getBuiltChunkCount(), 4u);
    EXPECT_LE(layer->getGeometryBytes(), experimental::FastTMXLayer::getGeometryBudget());
    EXPECT_EQ(lineCount(log.text()), 1u) << log.text();
    EXPECT_NE(log.text().find("the view of layer 'ground' covers 9 chunks of tiles, whose geometry would pass the "
                              "budget of 16 MiB; 4 of them are drawn"),
              std::string::npos)
        << log.text();
    talp::test::renderNode(map);
    EXPECT_EQ(lineCount(log.text()), 1u) << "one line, not one a frame";

    // Allowed, the same view draws its tiles of 1.75 pixels as pictures of their quarters,
    // which hold no geometry: every chunk in view draws, and no further line.
    layer->setPartPicturesAllowed(true);
    talp::test::renderNode(map);
    EXPECT_EQ(layer->getBuiltChunkCount(), 0u);
    EXPECT_GT(layer->getBlockPictureCount(), 100u);
    EXPECT_EQ(talp::test::countPixels(0, 0, 320, 320, [](const talp::test::Pixel& p) { return p.a == 0; }), 0);
    EXPECT_EQ(lineCount(log.text()), 1u) << log.text();

    // The whole map, its tiles smaller than pixels: every chunk draws as its picture, which
    // the budget of geometry does not weigh.
    map->setScale(320.0f / (n * kTile));
    map->setPosition(Vec2::ZERO);
    talp::test::renderNode(map);
    EXPECT_EQ(layer->getBuiltChunkCount(), 0u);
    EXPECT_EQ(talp::test::countPixels(0, 0, 320, 320, [](const talp::test::Pixel& p) { return p.a == 0; }), 0);
    experimental::FastTMXLayer::setGeometryBudget(budget);
}

std::vector<uint32_t> viewPixels()
{
    std::vector<uint32_t> pixels(320 * 320);
    glReadPixels(0, 0, 320, 320, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// A classic layer draws the quads that reach the view, and few others: in every layout,
// moved, scaled and turned. A tile sprite moved into view from far away draws too.
TEST_F(BothLayersBatch, ClassicLayersDrawEveryQuadThatReachesTheViewAndFewOthers)
{
    constexpr int W = 300, H = 200;
    std::vector<uint32_t> gids(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            gids[static_cast<size_t>(y) * W + x] = gidAt(x, y);
    // The last two tilt the map back about its x axis, seen through the director's
    // perspective projection.
    const struct
    {
        float x, y, scale, rotation, tilt;
    } views[] = {
        {0, 0, 1, 0, 0},          {-3000, -2000, 1, 0, 0}, {-4000, -1000, 0.5f, 0, 0}, {-2000, -3000, 1.5f, 30, 0},
        {100, 50, 0.25f, -45, 0}, {-6000, 200, 2, 90, 0},  {-3000, -2500, 1, 0, 40},   {-2000, -3000, 0.5f, 20, 55}};
    for (const char* orientation : {"orthogonal", "isometric", "hexagonal", "staggered"}) {
        SCOPED_TRACE(orientation);
        auto* map = TMXTiledMap::createWithXML(
            talp::test::mapTextWithData(orientation, W, H, kTile, kTile, talp::test::zlibData(gids)),
            talp::test::tileFixtures());
        ASSERT_NE(map, nullptr);
        TMXLayer* layer = map->getLayer("ground");
        ASSERT_NE(layer, nullptr);
        TextureAtlas* atlas = layer->getTextureAtlas();
        const ssize_t total = atlas->getTotalQuads();
        Node* holder = Node::create();
        holder->setPosition(Vec2(160, 160));
        holder->addChild(map);
        for (const auto& view : views) {
            SCOPED_TRACE(std::to_string(view.x) + ", " + std::to_string(view.y) + " x" + std::to_string(view.scale) +
                         " turned " + std::to_string(view.rotation) + " tilted " + std::to_string(view.tilt));
            // Tilted about the middle of the view.
            holder->setRotation3D(Vec3(view.tilt, 0, 0));
            map->setPosition(Vec2(view.x - 160, view.y - 160));
            map->setScale(view.scale);
            map->setRotation(view.rotation);
            Director::getInstance()->setProjection(view.tilt != 0 ? Director::Projection::_3D
                                                                  : Director::Projection::_2D);
            talp::test::renderNode(holder);
            const Director* director = Director::getInstance();
            const Mat4 toClip = director->getMatrix(MATRIX_STACK_PROJECTION) *
                                director->getMatrix(MATRIX_STACK_MODELVIEW) * layer->getNodeToWorldTransform();
            std::vector<bool> drawn(static_cast<size_t>(total), false);
            ssize_t drawnCount = 0;
            for (const auto& range : layer->getDrawnRanges()) {
                for (ssize_t i = range.first; i < range.first + range.second && i < total; ++i)
                    drawn[static_cast<size_t>(i)] = true;
                drawnCount += range.second;
            }
            std::string missing;
            const V3F_C4B_T2F_Quad* quads = atlas->getQuads();
            for (ssize_t i = 0; i < total; ++i)
                if (!drawn[static_cast<size_t>(i)] && talp::tileview::reachesView(quads[i], toClip))
                    missing += " " + std::to_string(i);
            EXPECT_EQ(missing.substr(0, 300), "") << "quads in view not drawn";
            // A tilted view sees far more of the map, foreshortened.
            EXPECT_LT(drawnCount, view.tilt != 0 ? total / 3 : total / 10);
        }
        Director::getInstance()->setProjection(Director::Projection::_2D);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // A tile of the far corner, fetched as a sprite and moved into the view.
    auto* map = TMXTiledMap::createWithXML(
        talp::test::mapTextWithData("orthogonal", W, H, kTile, kTile, talp::test::zlibData(gids)),
        talp::test::tileFixtures());
    ASSERT_NE(map, nullptr);
    TMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    Sprite* far = layer->getTileAt(Vec2(W - 1, 0));
    ASSERT_NE(far, nullptr);
    // Where it goes, the map itself shows nothing.
    layer->removeTileAt(Vec2(5, H - 1 - 7));
    far->setPosition(Vec2(5 * kTile, 7 * kTile));
    talp::test::renderNode(map);
    EXPECT_EQ(shown(5 * kTile + 8, 7 * kTile + 16), colourOf(gidAt(W - 1, 0)));
}

// What a classic layer shows at a place is the same before and after the view scrolls
// away and back, and a tile changed or removed while it was out of view shows changed.
TEST_F(BothLayersBatch, ClassicLayersShowTheSameAfterScrollingAndShowEditsMadeOutOfView)
{
    constexpr int n = 600;
    std::vector<uint32_t> gids(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            gids[static_cast<size_t>(y) * n + x] = gidAt(x, y);
    auto* map = TMXTiledMap::createWithXML(
        talp::test::mapTextWithData("orthogonal", n, n, kTile, kTile, talp::test::zlibData(gids)),
        talp::test::tileFixtures());
    ASSERT_NE(map, nullptr);
    TMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    const int col0 = 300, row0 = 250;
    const Vec2 place(-static_cast<float>(col0 * kTile) - 5, -static_cast<float>((n - kViewTiles - row0) * kTile) - 7);
    map->setPosition(place);
    talp::test::renderNode(map);
    const std::vector<uint32_t> before = viewPixels();
    EXPECT_NE(std::count(before.begin(), before.end(), 0u), static_cast<long>(before.size())) << "something shows";
    for (const Vec2& away : {Vec2(0, 0), Vec2(-1000, -15000), Vec2(-18000, -500)}) {
        map->setPosition(away);
        talp::test::renderNode(map);
    }
    map->setPosition(place);
    talp::test::renderNode(map);
    EXPECT_TRUE(viewPixels() == before) << "the same place shows otherwise after scrolling";

    // Edited while the view is elsewhere, near the start of the atlas: a changed tile, a
    // removed one, one set in a cell made empty.
    map->setPosition(Vec2::ZERO);
    talp::test::renderNode(map);
    const Vec2 changed(col0 + 2, row0 + 3), removed(col0 + 4, row0 + 5), refilled(col0 + 6, row0 + 1);
    const uint32_t changedGid = gidAt(col0 + 2, row0 + 3) % 4 + 1;
    layer->setTileGID(changedGid, changed);
    gids[static_cast<size_t>(row0 + 3) * n + col0 + 2] = changedGid;
    layer->removeTileAt(removed);
    gids[static_cast<size_t>(row0 + 5) * n + col0 + 4] = 0;
    layer->removeTileAt(refilled);
    talp::test::renderNode(map);
    layer->setTileGID(3, refilled);
    gids[static_cast<size_t>(row0 + 1) * n + col0 + 6] = 3;
    talp::test::renderNode(map);
    const Vec2 aligned(-static_cast<float>(col0 * kTile), -static_cast<float>((n - kViewTiles - row0) * kTile));
    map->setPosition(aligned);
    talp::test::renderNode(map);
    EXPECT_EQ(differences(n, col0, row0, aligned, gids), "");
}

// Both classes draw every tile that reaches the view, culled through the projection as well
// as the layer's transform: in every layout, with tiles as large as their cells or twice as
// tall, at one depth or a depth per row; moved, scaled, turned, skewed, pushed back or
// forward, tilted in the 3D projection, and seen by a camera that moves while the map stays.
TEST_F(BothLayersBatch, BothClassesDrawEveryTileThatReachesTheViewThroughEveryProjection)
{
    constexpr int W = 128, H = 96;
    std::vector<uint32_t> gids(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            gids[static_cast<size_t>(y) * W + x] = gidAt(x, y);
    const struct
    {
        float x, y, z, scale, rotation, skew, tilt;
        bool perspective;
    } views[] = {
        {0, 0, 0, 1, 0, 0, 0, false},
        {-1500, -300, 0, 1, 0, 0, 0, false},
        {-2000, -1500, 0, 0.5f, 30, 0, 0, false},
        {-800, -600, 0, 1.5f, 0, 25, 0, false},
        {0, 0, 0, 1, 0, 0, 0, true},
        {-1000, -1000, -120, 1, 0, 0, 0, true},
        {-500, -700, 150, 1, 0, 0, 0, true},
        {-2000, -2000, 0, 1, 0, 0, 45, true},
        {-1200, -900, -100, 0.75f, 20, 10, -60, true},
        {-1500, -1500, 0, 1, 0, 0, 80, true},
    };
    const struct
    {
        const char* orientation;
        int cellHeight;
        const char* properties;
    } layouts[] = {
        {"orthogonal", 32, ""},
        {"orthogonal", 16, ""},
        {"orthogonal", 32, "<properties><property name=\"tp_vertexz\" value=\"automatic\"/></properties>"},
        {"orthogonal", 32, "<properties><property name=\"tp_vertexz\" value=\"-40\"/></properties>"},
        {"isometric", 32, ""},
        {"isometric", 16, "<properties><property name=\"tp_vertexz\" value=\"automatic\"/></properties>"},
        {"hexagonal", 32, ""},
        {"staggered", 16, ""},
    };
    Director* director = Director::getInstance();
    for (const auto& layout : layouts) {
        SCOPED_TRACE(std::string(layout.orientation) + " cells 32 x " + std::to_string(layout.cellHeight) + " " +
                     layout.properties);
        const std::string text = talp::test::mapTextWithData(layout.orientation, W, H, kTile, layout.cellHeight,
                                                             talp::test::zlibData(gids), layout.properties);
        auto* classicMap = TMXTiledMap::createWithXML(text, talp::test::tileFixtures());
        auto* fastMap = experimental::FastTMXTiledMap::createWithXML(text, talp::test::tileFixtures());
        ASSERT_NE(classicMap, nullptr);
        ASSERT_NE(fastMap, nullptr);
        TMXLayer* classic = classicMap->getLayer("ground");
        experimental::FastTMXLayer* fast = fastMap->getLayer("ground");
        ASSERT_NE(classic, nullptr);
        ASSERT_NE(fast, nullptr);
        Node* holder = Node::create();
        holder->setPosition(Vec2(160, 160));
        for (Node* map : {static_cast<Node*>(classicMap), static_cast<Node*>(fastMap)}) {
            holder->addChild(map);
            for (const auto& view : views) {
                SCOPED_TRACE(std::string(map == classicMap ? "classic " : "fast ") + std::to_string(view.x) + ", " +
                             std::to_string(view.y) + ", " + std::to_string(view.z) + " x" +
                             std::to_string(view.scale) + " turned " + std::to_string(view.rotation) + " skewed " +
                             std::to_string(view.skew) + " tilted " + std::to_string(view.tilt) +
                             (view.perspective ? " in 3D" : " in 2D"));
                holder->setRotation3D(Vec3(view.tilt, 0, 0));
                map->setPosition(Vec2(view.x - 160, view.y - 160));
                map->setPositionZ(view.z);
                map->setScale(view.scale);
                map->setRotation(view.rotation);
                map->setSkewX(view.skew);
                director->setProjection(view.perspective ? Director::Projection::_3D : Director::Projection::_2D);
                talp::test::renderNode(holder);
                if (map == classicMap) {
                    EXPECT_EQ(talp::tileview::classicTilesMissing(classic, talp::tileview::layerToClip(classic)), "");
                } else {
                    EXPECT_EQ(talp::tileview::fastTilesMissing(fast, talp::tileview::layerToClip(fast)), "");
                }
            }

            // A camera that moves while the map stays: the visit brings no changed transform.
            director->setProjection(Director::Projection::_2D);
            holder->setRotation3D(Vec3::ZERO);
            map->setPosition(Vec2(-160, -160));
            map->setPositionZ(0);
            map->setScale(1);
            map->setRotation(0);
            map->setSkewX(0);
            talp::test::renderNode(holder);
            for (const float along : {1500.0f, 3000.0f}) {
                SCOPED_TRACE(std::string(map == classicMap ? "classic" : "fast") + ", camera moved " +
                             std::to_string(along));
                const Mat4 projection = director->getMatrix(MATRIX_STACK_PROJECTION);
                Mat4 moved;
                Mat4::createTranslation(-along, -along / 3, 0, &moved);
                director->loadMatrix(MATRIX_STACK_PROJECTION, projection * moved);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                holder->visit(director->getRenderer(), director->getMatrix(MATRIX_STACK_MODELVIEW), 0);
                director->getRenderer()->render();
                if (map == classicMap) {
                    EXPECT_EQ(talp::tileview::classicTilesMissing(classic, talp::tileview::layerToClip(classic)), "");
                } else {
                    EXPECT_EQ(talp::tileview::fastTilesMissing(fast, talp::tileview::layerToClip(fast)), "");
                }
                // An orthogonal map fills the view but for its scattered empty cells.
                if (std::string(layout.orientation) == "orthogonal") {
                    EXPECT_GT(
                        talp::test::countPixels(0, 0, 320, 320, [](const talp::test::Pixel& p) { return p.a != 0; }),
                        320 * 320 * 8 / 10);
                }
                director->loadMatrix(MATRIX_STACK_PROJECTION, projection);
            }
            holder->removeChild(map, false);
        }
        director->setProjection(Director::Projection::_2D);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
}

} // namespace

// Named: the tile-map cases are compiled together, and their own helpers share names.
namespace tile_edges {

// An n x n map over `image` with tiles of `tile` pixels.
std::string mapOver(const char* image, int tile, int n, const std::vector<uint32_t>& gids)
{
    const std::string size = "width=\"" + std::to_string(n) + "\" height=\"" + std::to_string(n) + "\"";
    const std::string tiles = "tilewidth=\"" + std::to_string(tile) + "\" tileheight=\"" + std::to_string(tile) + "\"";
    return "<map orientation=\"orthogonal\" " + size + " " + tiles + "><tileset firstgid=\"1\" name=\"f\" " + tiles +
           "><image source=\"" + image + "\"/></tileset><layer name=\"ground\" " + size + ">" +
           talp::test::zlibData(gids) + "</layer></map>";
}

} // namespace tile_edges

// A map of one tile throughout, turned and flipped cell by cell, shows that tile's colour and
// no other: drawn a sixth and a fifth of its image's size, where a tile's edges meet the
// middles of pixels (a whole pixel or half of one from the view's corner) and between them,
// and tilted back in perspective. A pixel on a tile's edge sampled at the edge of its
// rectangle in the image shows the next tile there, a line of it along edges on pixel
// middles. Magnified 16 times at a whole pixel, every texel of an image of texels of their own
// colours shows 16 pixels wide, its edge's as the others.
TYPED_TEST(BothLayers, TilesShowNoneOfTheirNeighboursInTheImage)
{
    using Map = typename TypeParam::Map;
    constexpr int n = 128;
    const uint32_t flips[4] = {0, talp::test::kH, talp::test::kV, talp::test::kD | talp::test::kH};
    // Tiles 1 and 6 of the forest: between others in their row, below and above one.
    for (const int tile : {1, 6}) {
        std::vector<uint32_t> gids(static_cast<size_t>(n) * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                gids[static_cast<size_t>(y) * n + x] = (1 + tile) | flips[(x * 3 + y) % 4];
        Map* map = Map::createWithXML(tile_edges::mapOver("forest.png", 16, n, gids), talp::test::tileFixtures());
        ASSERT_NE(map, nullptr);
        Node* holder = Node::create();
        holder->addChild(map);
        talp::test::expectOnlyItsColourAtEverySize(holder, map, talp::test::kForest[tile], n, {2.6f, 3.3f},
                                                   "tile " + std::to_string(tile));
    }

    // sheet.png: texel (x, y) of colour (x, y, 0); the bottom left 20 x 20 texels of tile 1.
    Map* map = Map::createWithXML(tile_edges::mapOver("sheet.png", 32, 1, {1}), talp::test::tileFixtures());
    ASSERT_NE(map, nullptr);
    map->setScale(16);
    talp::test::renderNode(map);
    talp::test::expectMagnifiedTexels(0, 31);
}
