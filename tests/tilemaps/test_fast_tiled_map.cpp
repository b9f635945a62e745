// The buffer-drawn tile map: quads of the vertex buffer, culling into vertex-z groups,
// tiles turned into sprites, and the map drawn on a headless surface.
#include <gtest/gtest.h>

#include <cmath>

#include "TileMapTestSupport.h"
#include "talp/effects/FastTMXLayer.h"
#include "talp/effects/FastTMXTiledMap.h"
#include "talp/render/Primitive.h"
#include "talp/scene/Sprite.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using talp::test::kD;
using talp::test::kH;
using talp::test::kV;
using talp::test::mapText;
using talp::test::tileFixtures;

namespace {

// Builds tile maps from TMX text or fixture files, renders them headlessly, then checks the result
// from two sides: the layer's own data (quads, indices, primitives per vertex z, chunks) and the
// pixels read back. The tests look at quads and primitives only after a render, since drawing is
// what brings them up to date with the tiles, the layer's position and its size. Edits therefore
// come in pairs, a change to the layer and then another render before the next check of drawn
// output.
class FastTiledMapTest : public talp::test::TileMapGLTest
{
protected:
    experimental::FastTMXTiledMap* fromText(const std::string& text)
    {
        return experimental::FastTMXTiledMap::createWithXML(text, tileFixtures());
    }
    // Null when the map fails to load or has no layer called "ground", so callers assert on the
    // result before using it. The map stays reachable as the layer's parent, which is what gets
    // rendered.
    experimental::FastTMXLayer* groundOf(const std::string& text)
    {
        experimental::FastTMXTiledMap* map = fromText(text);
        return map ? map->getLayer("ground") : nullptr;
    }
};

TEST_F(FastTiledMapTest, QuadsOfAnOrthogonalLayer)
{
    // GID 0 marks an empty cell, so only the three cells set below should yield quads.
    std::vector<uint32_t> tiles(100, 0);
    tiles[0] = 1;
    // Flip flags travel in the same 32-bit value as the GID, hence the bitwise or.
    tiles[1] = 2 | kH;
    tiles[2] = 2 | kV;
    experimental::FastTMXLayer* layer = groundOf(mapText("orthogonal", 10, 10, 32, 32, tiles));
    ASSERT_NE(layer, nullptr);
    // Rows count down from the top while y grows upwards: row 0 of 10 sits at (10 - 1) * 32 = 288.
    EXPECT_EQ(layer->getPositionAt(Vec2(0, 0)), Vec2(0, 288));
    EXPECT_EQ(layer->getPositionAt(Vec2(9, 0)), Vec2(288, 288));
    talp::test::renderNode(layer->getParent());

    // One quad per non-empty tile, in cell order.
    ASSERT_EQ(layer->getChunkCount(), 1u);
    const auto& quads = layer->getQuads();
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[0].tl.vertices, Vec3(0, 288, 0));
    EXPECT_EQ(quads[0].br.vertices, Vec3(32, 320, 0));
    // Cell (1, 0) spans x 32 to 64. A flip moves the vertices, so the corner named left lies at
    // 64, while the texture coordinates checked below stay with their corner names.
    EXPECT_EQ(quads[1].tl.vertices.x, 64.0f) << "horizontal flag swaps left and right";
    EXPECT_EQ(quads[1].tr.vertices.x, 32.0f);
    EXPECT_EQ(quads[2].tl.vertices.y, 320.0f) << "vertical flag swaps top and bottom";
    EXPECT_EQ(quads[2].bl.vertices.y, 288.0f);
    // Tile 2's left edge, a 32nd of a texel inside it, of the 128 texels across the image.
    EXPECT_FLOAT_EQ(quads[1].bl.texCoords.u, (32 + 1.0f / 32) / 128);
    EXPECT_FLOAT_EQ(quads[1].tr.texCoords.u, (64 - 1.0f / 32) / 128);
    EXPECT_FLOAT_EQ(quads[1].tr.texCoords.v, (32 - 1.0f / 32) / 32);
    // The third non-empty cell owns quad 2; the empty cell beside it has none and reports -1.
    EXPECT_EQ(layer->getQuadOfTile(Vec2(2, 0)), 2);
    EXPECT_EQ(layer->getQuadOfTile(Vec2(3, 0)), -1);
    // Two triangles for each quad, sharing the edge between vertices 1 and 2.
    EXPECT_EQ(std::vector<uint16_t>(layer->getIndices().begin(), layer->getIndices().begin() + 6),
              (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
    ASSERT_EQ(layer->getPrimitives().size(), 1u);
    // Three quads of six indices each.
    EXPECT_EQ(layer->getPrimitives().begin()->second->getCount(), 18);
    EXPECT_EQ(layer->getDescription(), "<FastTMXLayer | tag = 0, size = 32,32>");
    EXPECT_EQ(static_cast<Node*>(layer->getParent())->getDescription(), "<FastTMXTiledMap | Tag = -1, Layers = 1");
}

TEST_F(FastTiledMapTest, IsometricOriginAndAutomaticVertexZGroups)
{
    experimental::FastTMXLayer* iso = groundOf(mapText("isometric", 10, 10, 64, 32, std::vector<uint32_t>(100, 1)));
    ASSERT_NE(iso, nullptr);
    // With 64 x 32 tiles, x is nine half widths of 32 and y is nine full heights of 32, both 288.
    EXPECT_EQ(iso->getPositionAt(Vec2(0, 0)), Vec2(9 * 32, 9 * 32));

    experimental::FastTMXLayer* rows =
        groundOf(mapText("orthogonal", 4, 3, 32, 32, std::vector<uint32_t>(12, 1),
                         "<properties><property name=\"tp_vertexz\" value=\"automatic\"/></properties>"));
    ASSERT_NE(rows, nullptr);
    talp::test::renderNode(rows->getParent());
    // One primitive per row, each drawing its four tiles.
    ASSERT_EQ(rows->getPrimitives().size(), 3u);
    // The three rows take vertex z -3 to -1 from top to bottom, and 4 tiles * 6 indices gives 24
    // in each group.
    for (int z : {-3, -2, -1}) {
        ASSERT_EQ(rows->getPrimitives().count(z), 1u) << z;
        EXPECT_EQ(rows->getPrimitives().at(z)->getCount(), 24);
    }
    EXPECT_EQ(rows->getPrimitives().at(-3)->getStart(), 0) << "the top row has the lowest vertex z";
    // Starts count indices, not quads: the two rows above the bottom one take 2 * 24 = 48.
    EXPECT_EQ(rows->getPrimitives().at(-1)->getStart(), 48);
}

TEST_F(FastTiledMapTest, CullingKeepsOnlyTilesOnScreen)
{
    // 20 x 20 tiles of 32 reach past the 320 x 320 view.
    experimental::FastTMXLayer* layer = groundOf(mapText("orthogonal", 20, 20, 32, 32, std::vector<uint32_t>(400, 1)));
    ASSERT_NE(layer, nullptr);
    talp::test::renderNode(layer->getParent());
    ASSERT_EQ(layer->getPrimitives().size(), 1u);
    const int drawn = layer->getPrimitives().begin()->second->getCount() / 6;
    // The view holds 320 / 32 = 10 tiles each way, so at least 100 must be drawn. The upper bound
    // is loose to allow a margin around the view, but drawing all 400 would mean no culling.
    EXPECT_GE(drawn, 100);
    EXPECT_LT(drawn, 400);

    // Moved away from the view, nothing is drawn, not the old range: the chunk, far from
    // the view, lets its geometry go.
    layer->setPosition(Vec2(5000, 5000));
    talp::test::renderNode(layer->getParent());
    EXPECT_TRUE(layer->getPrimitives().empty());
    EXPECT_EQ(layer->getBuiltChunkCount(), 0u);
    EXPECT_EQ(layer->getQuadOfTile(Vec2(0, 0)), -1);
    // Back in view, it is built again.
    layer->setPosition(Vec2::ZERO);
    talp::test::renderNode(layer->getParent());
    ASSERT_EQ(layer->getPrimitives().size(), 1u);
    EXPECT_EQ(layer->getPrimitives().begin()->second->getCount() / 6, drawn);
}

TEST_F(FastTiledMapTest, TilesTurnedIntoSpritesLoseTheirQuadAndFlags)
{
    experimental::FastTMXLayer* layer = groundOf(mapText("orthogonal", 2, 1, 32, 32, {3 | kH, 1}));
    ASSERT_NE(layer, nullptr);
    Sprite* sprite = layer->getTileAt(Vec2(0, 0));
    ASSERT_NE(sprite, nullptr);
    // A second request must return the existing sprite, not make another for the same cell.
    EXPECT_EQ(layer->getTileAt(Vec2(0, 0)), sprite);
    EXPECT_FALSE(sprite->isFlippedX()) << "the sprite shows the tile unflipped";
    // Starts non-zero so that the 0 expected below proves the call wrote to it.
    uint32_t flags = 1;
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0), &flags), 3u);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(sprite->getTag(), 0);
    EXPECT_EQ(sprite->getPosition(), Vec2(0, 0));

    talp::test::renderNode(layer->getParent());
    EXPECT_EQ(layer->getQuadOfTile(Vec2(0, 0)), -1) << "the cell's quad is gone";

    // Changing the tile changes the sprite's rectangle instead of the quads.
    layer->setTileGID(2, Vec2(0, 0));
    // Tiles are 32 wide in the image, so GID 2 begins at (2 - 1) * 32.
    EXPECT_EQ(sprite->getTextureRect().origin.x, 32.0f);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0)), 2u);

    // Removing the tile clears the cell and takes its sprite out of the children. The cell can
    // then hold a tile with flags again, as the kV check shows.
    layer->removeTileAt(Vec2(0, 0));
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0)), 0u);
    EXPECT_EQ(layer->getChildren().size(), 0);
    layer->setTileGID(4, Vec2(0, 0), kV);
    uint32_t newFlags = 0;
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0), &newFlags), 4u);
    EXPECT_EQ(newFlags, kV);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(5, 0)), 0u) << "outside the layer";
}

TEST_F(FastTiledMapTest, DrawsTilesAndEditsOnTheNextFrame)
{
    experimental::FastTMXTiledMap* map = fromText(mapText("orthogonal", 2, 2, 32, 32, {1, 2, 3 | kH, 0}));
    ASSERT_NE(map, nullptr);
    talp::test::renderNode(map);
    // Pixel y counts from the bottom, so y 48 falls in the top row of this 64-high map and y 16 in
    // the bottom row.
    EXPECT_EQ(talp::test::readPixel(16, 48).rgba(), 0xFF0000FFu);
    EXPECT_EQ(talp::test::readPixel(48, 48).rgba(), 0x00FF00FFu);
    // Tile 3 has two colours side by side, so sampling near both edges shows that the horizontal
    // flip reached the screen.
    EXPECT_EQ(talp::test::readPixel(4, 16).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(talp::test::readPixel(28, 16).rgba(), 0x0000FFFFu);
    // The empty cell leaves the background transparent, which makes the edit below visible.
    EXPECT_EQ(talp::test::readPixel(48, 16).a, 0);

    map->getLayer("ground")->setTileGID(4, Vec2(1, 1));
    talp::test::renderNode(map);
    EXPECT_EQ(talp::test::readPixel(48, 16).rgba(), 0xFFFF00FFu);
}

// A script may give a layer another shape of as many cells: its chunks are cut again.
TEST_F(FastTiledMapTest, ALayerGivenAnotherShapeDrawsInIt)
{
    experimental::FastTMXTiledMap* map = fromText(mapText("orthogonal", 4, 2, 32, 32, {1, 2, 3, 4, 4, 3, 2, 1}));
    ASSERT_NE(map, nullptr);
    experimental::FastTMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    talp::test::renderNode(map);
    // The eight GIDs keep their order and are only re-cut into rows: 1 2, 3 4, 4 3, 2 1.
    layer->setLayerSize(Size(2, 4));
    talp::test::renderNode(map);
    EXPECT_EQ(layer->getChunkWidth(), 2);
    // Every cell is filled, so the quad index equals the cell index, 3 * 2 + 1 = 7.
    EXPECT_EQ(layer->getQuadOfTile(Vec2(1, 3)), 7);
    // Row 3, the bottom one now, holds the last two GIDs: 2 (green) and 1 (red).
    EXPECT_EQ(talp::test::readPixel(16, 16).rgba(), 0x00FF00FFu);
    EXPECT_EQ(talp::test::readPixel(48, 16).rgba(), 0xFF0000FFu);
}

TEST_F(FastTiledMapTest, BrokenMapsFailOrSkipTheirLayers)
{
    EXPECT_EQ(experimental::FastTMXTiledMap::create(tileFixtures() + "/malformed.tmx"), nullptr);
    // A missing image costs only the layer that needs it; the map itself still loads, unlike the
    // malformed file above.
    experimental::FastTMXTiledMap* missing =
        experimental::FastTMXTiledMap::create(tileFixtures() + "/missing_image.tmx");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getLayer("ground"), nullptr);
    experimental::FastTMXTiledMap* map = experimental::FastTMXTiledMap::create(tileFixtures() + "/ortho_xml.tmx");
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map->getLayer("ground"), nullptr);
    EXPECT_NE(map->getObjectGroup("things"), nullptr);
}

TEST_F(FastTiledMapTest, FractionalLayerSizesAreRefused)
{
    // A whole size loads through the same helper, so the refusals below come from the sizes and
    // not from the map text.
    ASSERT_NE(groundOf(talp::test::mapWithLayerSize("2", "2")), nullptr);
    for (size_t i = 0; i < talp::test::kUnusableLayerSizeCount; ++i) {
        const char* const* size = talp::test::kUnusableLayerSizes[i];
        experimental::FastTMXTiledMap* map = fromText(talp::test::mapWithLayerSize(size[0], size[1]));
        // Refusing the whole map or just leaving out the layer are both accepted.
        if (map) {
            EXPECT_EQ(map->getLayer("ground"), nullptr) << size[0] << " x " << size[1];
        }
    }
}

TEST_F(FastTiledMapTest, FractionalCoordinatesReadAndWriteTheCellTheyLieIn)
{
    // Four different GIDs, so reading the wrong cell gives a wrong value.
    experimental::FastTMXLayer* layer = groundOf(mapText("orthogonal", 2, 2, 32, 32, {1, 2, 3, 4}));
    ASSERT_NE(layer, nullptr);
    talp::test::expectCellsOfFractionalCoordinates(layer);
}

} // namespace
