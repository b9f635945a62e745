// What both layer classes must do alike: maps far past the 16,384 quads one buffer of
// 16-bit indices reaches, drawn whole and edited anywhere, and maps whose tile sets are
// of separate images.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TileMapTestSupport.h"
#include "talp/effects/FastTMXLayer.h"
#include "talp/effects/FastTMXTiledMap.h"
#include "talp/effects/TMXLayer.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/TextureAtlas.h"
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
    using Map = experimental::TMXTiledMap;
    using Layer = experimental::TMXLayer;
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

// Compares the view's 10 x 10 cells, from column col0 and row row0 of an n x n map
// placed at offset, with the expected GIDs; answers the cells that differ.
std::string differences(int n, int col0, int row0, const Vec2& offset, const std::vector<uint32_t>& gids)
{
    std::string wrong;
    for (int r = 0; r < kViewTiles; ++r) {
        for (int c = 0; c < kViewTiles; ++c) {
            const int x = col0 + c, y = row0 + r;
            const int px = x * kTile + static_cast<int>(offset.x) + 8;
            const int py = (n - 1 - y) * kTile + static_cast<int>(offset.y) + 16;
            const uint32_t want = colourOf(gids[static_cast<size_t>(y) * n + x]);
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
// objects from a tile set of separate images, and a layer drawn from that set.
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
0,0,7,0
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

TYPED_TEST(BothLayers, MapsWithTileSetsOfSeparateImagesLoadAndLeaveOutTheirLayers)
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

    // The ground draws; the layer of separate images is left out with one line naming it
    // and its tile set.
    auto* ground = map->getLayer("ground");
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(map->getLayer("decor"), nullptr);
    EXPECT_EQ(map->getChildren().size(), 1);
    EXPECT_EQ(ground->getTileGIDAt(Vec2(3, 1)), 1u);
    talp::test::renderNode(map);
    EXPECT_EQ(shown(8, 48), 0xFF0000FFu);
    EXPECT_EQ(shown(40, 48), 0x00FF00FFu);
    EXPECT_EQ(shown(8, 16), 0xFFFF00FFu);
    EXPECT_EQ(shown(40, 16), 0u);
    EXPECT_EQ(shown(104, 16), 0xFF0000FFu);
    EXPECT_EQ(lineCount(log.text()), 1u) << log.text();
    EXPECT_NE(log.text().find("layer 'decor'"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("tile set 'props'"), std::string::npos) << log.text();

    // The description holds every layer's GIDs as the file says.
    TMXMapInfo* info = TMXMapInfo::createWithXML(sandboxMap(), talp::test::tileFixtures());
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getLayers().size(), 2);
    const uint32_t* decor = info->getLayers().at(1)->_tiles;
    ASSERT_NE(decor, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(decor, decor + 8), (std::vector<uint32_t>{0, 5, 0, 0, 0, 0, 7, 0}));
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

} // namespace
