// The sprite-batch tile map: layers from a description, tile positions per orientation,
// tile edits, vertex z, and the map drawn on a headless surface.
#include <gtest/gtest.h>

#include <cmath>

#include "TileMapTestSupport.h"
#include "talp/effects/TMXLayer.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using talp::test::kD;
using talp::test::kH;
using talp::test::kV;
using talp::test::mapText;
using talp::test::tileFixtures;

namespace {

// Most tests build their map as text through these helpers and then look at the layer named
// ground, at its atlas, or at pixels drawn from it. The helpers hand on null when loading fails,
// so a test asserts the pointer before using it.
class TiledMapTest : public talp::test::TileMapGLTest
{
protected:
    // Row 0 (top): red, green; row 1: blue|white flipped horizontally, yellow.
    const std::vector<uint32_t> kFourTiles = {1, 2, 3 | kH, 4};
    // Reads a 2 x 2 map of 32-pixel tiles drawn at the origin. Pixel y runs upwards, so the top
    // row is sampled at y 48 and the bottom row at y 16. The blue and white tile is read near its
    // edges, at x 4 and 28, because its middle is where the colours meet and a flip would hardly
    // show there.
    void expectFourTiles()
    {
        EXPECT_EQ(talp::test::readPixel(16, 48).rgba(), 0xFF0000FFu);
        EXPECT_EQ(talp::test::readPixel(48, 48).rgba(), 0x00FF00FFu);
        EXPECT_EQ(talp::test::readPixel(48, 16).rgba(), 0xFFFF00FFu);
        // Mirrored: white on the left, blue on the right.
        EXPECT_EQ(talp::test::readPixel(4, 16).rgba(), 0xFFFFFFFFu);
        EXPECT_EQ(talp::test::readPixel(28, 16).rgba(), 0x0000FFFFu);
    }
    // The fixture directory is passed as the resource path, so the image named in the text is
    // found there.
    TMXTiledMap* fromText(const std::string& text) { return TMXTiledMap::createWithXML(text, tileFixtures()); }
    // Null stands for two outcomes, no map or a map without that layer; a test that has to tell
    // them apart uses fromText. The layer is the map's child, so it is only valid as long as the
    // map is.
    TMXLayer* groundOf(const std::string& text)
    {
        TMXTiledMap* map = fromText(text);
        return map ? map->getLayer("ground") : nullptr;
    }
    // A w x h layer with every cell on tile 1.
    TMXLayer* fullLayer(const std::string& orientation, int w, int h, int tw, int th, const std::string& props = "")
    {
        return groundOf(mapText(orientation, w, h, tw, th, std::vector<uint32_t>(w * h, 1), props));
    }
};

TEST_F(TiledMapTest, HiddenLayersGetNoNodeAndVisibleOnesAreNumbered)
{
    TMXTiledMap* map = TMXTiledMap::create(tileFixtures() + "/three_layers.tmx");
    ASSERT_NE(map, nullptr);
    // Three layers in the file but two children: the hidden one is still described by the map's
    // data but gets no node. The z order and tag count created nodes, so layer three gets 1, not
    // 2.
    ASSERT_EQ(map->getChildren().size(), 2);
    TMXLayer* one = map->getLayer("one");
    TMXLayer* three = map->getLayer("three");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(map->getLayer("two"), nullptr);
    EXPECT_EQ(one->getLocalZOrder(), 0);
    EXPECT_EQ(one->getTag(), 0);
    EXPECT_EQ(three->getLocalZOrder(), 1);
    EXPECT_EQ(three->getTag(), 1);
    EXPECT_EQ(map->getContentSize(), Size(128, 96));
    EXPECT_EQ(map->getDescription(), "<TMXTiledMap | Tag = -1, Layers = 2");
    EXPECT_EQ(one->getDescription(), "<TMXLayer | tag = 0, size = 32,32>");
    // One quad per non-empty tile, in tile order.
    EXPECT_EQ(one->getTextureAtlas()->getTotalQuads(), 7);
    // The list holds the cells that have a quad, numbered x + y x 4 and sorted, and a tile's place
    // in it is its quad's place in the atlas. Cell (3, 2) is 11 and has the last of the seven
    // quads.
    EXPECT_EQ(one->getAtlasTileIndices(), (std::vector<int>{0, 1, 3, 5, 6, 8, 11}));
    EXPECT_EQ(map->getPropertiesForGID(2).asValueMap().at("kind").asString(), "moss");
    EXPECT_TRUE(map->getPropertiesForGID(3).isNull());
}

TEST_F(TiledMapTest, MapLookupsOfGroupsAndProperties)
{
    TMXTiledMap* map = TMXTiledMap::create(tileFixtures() + "/ortho_gzip.tmx");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getProperty("title").asString(), "first");
    // A missing property is a null Value, while a missing group, below, is a null pointer.
    EXPECT_TRUE(map->getProperty("none").isNull());
    ASSERT_NE(map->getObjectGroup("things"), nullptr);
    EXPECT_EQ(map->getObjectGroup("nothing"), nullptr);
    EXPECT_EQ(map->getLayer("ground")->getProperty("layerprop").asString(), "7");
    EXPECT_EQ(map->getMapOrientation(), TMXOrientationOrtho);
}

TEST_F(TiledMapTest, PositionsPerOrientation)
{
    // Positions are the lower left corners of tiles, with y upwards: row 0 of ten lies at (10 - 1)
    // x 32 = 288 and row 9 at 0.
    TMXLayer* ortho = fullLayer("orthogonal", 10, 10, 32, 32);
    ASSERT_NE(ortho, nullptr);
    EXPECT_EQ(ortho->getPositionAt(Vec2(0, 0)), Vec2(0, 288));
    EXPECT_EQ(ortho->getPositionAt(Vec2(9, 9)), Vec2(288, 0));
    EXPECT_EQ(ortho->getContentSize(), Size(320, 320));

    // Each step in x moves half a tile right and half down, each step in y half left and half
    // down. From (0, 0) to (9, 9) the sideways steps cancel, so x stays 288, and y falls by 18 x
    // 16 = 288 to 0.
    TMXLayer* iso = fullLayer("isometric", 10, 10, 64, 32);
    ASSERT_NE(iso, nullptr);
    EXPECT_EQ(iso->getPositionAt(Vec2(0, 0)), Vec2(288, 288));
    EXPECT_EQ(iso->getPositionAt(Vec2(9, 9)), Vec2(288, 0));

    // Columns are three quarters of a tile apart, 24 of 32 pixels, and an odd column drops by 16:
    // 96 - 16 = 80.
    TMXLayer* hex = fullLayer("hexagonal", 4, 4, 32, 32);
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(hex->getPositionAt(Vec2(0, 0)), Vec2(0, 96));
    EXPECT_EQ(hex->getPositionAt(Vec2(1, 0)), Vec2(24, 80)) << "odd columns sit half a tile lower";

    // Rows overlap by half, so they are 16 pixels apart: row 0 of four lies at 3 x 16 = 48 and row
    // 1 at 32.
    TMXLayer* staggered = fullLayer("staggered", 4, 4, 32, 32);
    ASSERT_NE(staggered, nullptr);
    EXPECT_EQ(staggered->getPositionAt(Vec2(0, 0)), Vec2(0, 48));
    EXPECT_EQ(staggered->getPositionAt(Vec2(0, 1)), Vec2(16, 32)) << "odd rows shift right by half a tile";
}

TEST_F(TiledMapTest, VertexZFromTheLayerProperty)
{
    TMXLayer* automatic = fullLayer("orthogonal", 10, 10, 32, 32,
                                    "<properties><property name=\"tp_vertexz\" value=\"automatic\"/>"
                                    "</properties>");
    ASSERT_NE(automatic, nullptr);
    // With the automatic setting z is the row less the map's height: 0 - 10 = -10 at the top and 9
    // - 10 = -1 at the bottom, so lower rows lie in front of higher ones. The column plays no
    // part.
    EXPECT_EQ(automatic->getVertexZForPos(Vec2(3, 0)), -10);
    EXPECT_EQ(automatic->getVertexZForPos(Vec2(3, 9)), -1);
    EXPECT_EQ(automatic->getTextureAtlas()->getQuads()[0].tl.vertices.z, -10.0f);
    TMXLayer* fixed =
        fullLayer("orthogonal", 2, 2, 32, 32, "<properties><property name=\"tp_vertexz\" value=\"-5\"/></properties>");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->getVertexZForPos(Vec2(1, 1)), -5);
    // Quad 3 is the last of the four cells, so the fixed value has reached the quads and isn't
    // only reported by the getter.
    EXPECT_EQ(fixed->getTextureAtlas()->getQuads()[3].br.vertices.z, -5.0f);
}

TEST_F(TiledMapTest, FlagsReadBackAndFlippedQuadsAreMirrored)
{
    TMXLayer* layer = groundOf(mapText("orthogonal", 2, 1, 32, 32, {3, 3 | kH}));
    ASSERT_NE(layer, nullptr);
    // Starts at a value that is no flag result, so a call that leaves it untouched is noticed. The
    // second read has to replace kH with 0, not add to it.
    uint32_t flags = 1;
    EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 0), &flags), 3u);
    EXPECT_EQ(flags, kH);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0), &flags), 3u);
    EXPECT_EQ(flags, 0u);
    const V3F_C4B_T2F_Quad* quads = layer->getTextureAtlas()->getQuads();
    // Mirroring swaps the left and right texture coordinates and leaves the corners in place, so
    // the plain tile's left edge equals the flipped tile's right edge.
    EXPECT_EQ(quads[0].bl.texCoords.u, quads[1].br.texCoords.u);
    EXPECT_EQ(quads[0].br.texCoords.u, quads[1].bl.texCoords.u);
}

TEST_F(TiledMapTest, EditingTilesKeepsAtlasOrderAndSprites)
{
    TMXLayer* layer = groundOf(mapText("orthogonal", 4, 1, 32, 32, {1, 0, 0, 2}));
    ASSERT_NE(layer, nullptr);
    TextureAtlas* atlas = layer->getTextureAtlas();
    ASSERT_EQ(atlas->getTotalQuads(), 2);

    // Asking for a tile as a sprite turns its quad into a child of the layer. It is fetched before
    // the edits so that the steps below can check that its atlas index is kept up to date.
    Sprite* last = layer->getTileAt(Vec2(3, 0));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(layer->getTileAt(Vec2(3, 0)), last) << "the same sprite on each request";
    EXPECT_EQ(last->getAtlasIndex(), 1);
    EXPECT_EQ(layer->getTileAt(Vec2(1, 0)), nullptr);

    // A tile inserted between the two takes the middle slot; the fetched sprite moves up.
    layer->setTileGID(4, Vec2(2, 0));
    // Cell 2 sorts between 0 and 3, so its quad goes in at slot 1 and every later one shifts. A
    // sprite that kept index 1 would from then on write over the new tile's quad.
    EXPECT_EQ(layer->getAtlasTileIndices(), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(atlas->getTotalQuads(), 3);
    EXPECT_EQ(last->getAtlasIndex(), 2);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(2, 0)), 4u);

    // The same GID and flags change nothing; a new GID on a sprite tile changes the sprite.
    layer->setTileGID(4, Vec2(2, 0));
    EXPECT_EQ(atlas->getTotalQuads(), 3);
    layer->setTileGID(1, Vec2(3, 0));
    // Tile 1 begins at the left edge of the image, so the sprite the test already holds now shows
    // it; no new sprite takes its place.
    EXPECT_EQ(last->getTextureRect().origin.x, 0.0f);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(3, 0)), 1u);

    // Replacing a quad-only tile rewrites its quad in place.
    layer->setTileGID(2, Vec2(0, 0));
    // Tile 2's left edge, a 32nd of a texel inside it, of the 128 texels across the image.
    EXPECT_FLOAT_EQ(atlas->getQuads()[0].tl.texCoords.u, (32 + 1.0f / 32) / 128);
    // The right and bottom edges are pulled inwards by the same 32nd of a texel, the image being
    // 128 x 32.
    EXPECT_FLOAT_EQ(atlas->getQuads()[0].br.texCoords.u, (64 - 1.0f / 32) / 128);
    EXPECT_FLOAT_EQ(atlas->getQuads()[0].br.texCoords.v, (32 - 1.0f / 32) / 32);

    // GID 0 removes; removing the sprite with removeChild empties its tile.
    layer->setTileGID(0, Vec2(2, 0));
    EXPECT_EQ(layer->getAtlasTileIndices(), (std::vector<int>{0, 3}));
    // Removal shifts the later indices back down, from 2 to 1.
    EXPECT_EQ(last->getAtlasIndex(), 1);
    // Going through the general child removal has to clear the cell, the quad and the index list
    // together, or the layer would still report a tile that has no quad.
    layer->removeChild(last, true);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(3, 0)), 0u);
    EXPECT_EQ(atlas->getTotalQuads(), 1);
    EXPECT_EQ(layer->getAtlasTileIndices(), (std::vector<int>{0}));
    layer->removeTileAt(Vec2(0, 0));
    EXPECT_EQ(atlas->getTotalQuads(), 0);
    layer->removeTileAt(Vec2(0, 0)); // empty: nothing
}

TEST_F(TiledMapTest, OutOfRangeAndReleasedTilesAreRefused)
{
    TMXLayer* layer = groundOf(mapText("orthogonal", 2, 2, 32, 32, {1, 1, 1, 1}));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(2, 0)), 0u);
    EXPECT_EQ(layer->getTileAt(Vec2(-1, 0)), nullptr);
    // Neither call returns anything to check; they must leave the layer alone and return.
    layer->setTileGID(2, Vec2(0, 5));
    layer->removeTileAt(Vec2(9, 9));
    // Comes last because it gives up the tile array, after which even valid cells read as 0 and
    // have no sprite.
    layer->releaseMap();
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0)), 0u);
    EXPECT_EQ(layer->getTileAt(Vec2(0, 0)), nullptr);
}

TEST_F(TiledMapTest, LayersWithoutImageOrTilesAreSkipped)
{
    // A missing image, undecodable data or only empty cells each cost the layer, not the map. Just
    // the files that can't be read or parsed, at the end, give no map.
    TMXTiledMap* missing = TMXTiledMap::create(tileFixtures() + "/missing_image.tmx");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getChildren().size(), 0);
    TMXTiledMap* broken = TMXTiledMap::create(tileFixtures() + "/bad_zlib.tmx");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->getLayer("ground"), nullptr);
    TMXTiledMap* empty = fromText(mapText("orthogonal", 2, 1, 32, 32, {0, 0}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getChildren().size(), 0);
    EXPECT_EQ(TMXTiledMap::create(tileFixtures() + "/truncated.tmx"), nullptr);
    EXPECT_EQ(TMXTiledMap::create(tileFixtures() + "/nothere.tmx"), nullptr);
}

TEST_F(TiledMapTest, DrawsTilesWhereTheMapPutsThem)
{
    TMXTiledMap* map = fromText(mapText("orthogonal", 2, 2, 32, 32, kFourTiles));
    ASSERT_NE(map, nullptr);
    talp::test::renderNode(map);
    expectFourTiles();
    EXPECT_EQ(talp::test::readPixel(80, 16).a, 0) << "nothing beyond the map";

    // A fetched tile sprite draws the tile: moving it moves the tile.
    TMXLayer* layer = map->getLayer("ground");
    Sprite* red = layer->getTileAt(Vec2(0, 0));
    ASSERT_NE(red, nullptr);
    // The sprite's corner goes to (100, 100), so the tile covers 100 to 132 and its middle is at
    // 116. The old place must turn transparent, which shows that the quad itself moved and wasn't
    // drawn twice.
    red->setPosition(Vec2(100, 100));
    talp::test::renderNode(map);
    EXPECT_EQ(talp::test::readPixel(16, 48).a, 0);
    EXPECT_EQ(talp::test::readPixel(116, 116).rgba(), 0xFF0000FFu);
}

TEST_F(TiledMapTest, ZstdLayerDrawsLikeACsvOne)
{
    TMXTiledMap* map =
        fromText(talp::test::mapTextWithData("orthogonal", 2, 2, 32, 32, talp::test::zstdData(kFourTiles)));
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->getLayer("ground"), nullptr);
    talp::test::renderNode(map);
    // The list includes a flipped tile, so the flag bits have to survive the compressed route as
    // well.
    expectFourTiles();
}

TEST_F(TiledMapTest, MapsWithUndrawableDataGiveNoMap)
{
    talp::test::LogCapture log;
    // The refusal of an unknown compression by the map's description has to reach the caller here
    // as null, not as a map lacking a layer.
    EXPECT_EQ(fromText(talp::test::mapTextWithData("orthogonal", 2, 1, 32, 32,
                                                   "<data encoding=\"base64\" compression=\"brotli\">AAAA</data>")),
              nullptr);
    EXPECT_NE(log.text().find("'brotli'"), std::string::npos) << log.text();
}

TEST_F(TiledMapTest, DiagonalFlagRotatesTheTileSprite)
{
    TMXLayer* layer = groundOf(mapText("orthogonal", 1, 1, 32, 32, {3 | kD | kH}));
    ASSERT_NE(layer, nullptr);
    Sprite* tile = layer->getTileAt(Vec2(0, 0));
    ASSERT_NE(tile, nullptr);
    // A diagonal flip can't be done with mirroring alone, so it is expressed as a rotation: with
    // the horizontal flag it is a plain quarter turn, and by itself, further down, 270 degrees
    // plus a horizontal flip.
    EXPECT_EQ(tile->getRotation(), 90.0f);
    // The anchor moves to the middle so that the rotation keeps the tile within its cell, and the
    // position has to move with it, to (16, 16), half a tile from the corner.
    EXPECT_EQ(tile->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(tile->getPosition(), Vec2(16, 16));
    EXPECT_FALSE(tile->isFlippedX());
    TMXLayer* alone = groundOf(mapText("orthogonal", 1, 1, 32, 32, {3 | kD}));
    Sprite* mirrored = alone->getTileAt(Vec2(0, 0));
    EXPECT_EQ(mirrored->getRotation(), 270.0f);
    EXPECT_TRUE(mirrored->isFlippedX());
}

TEST_F(TiledMapTest, FractionalLayerSizesAreRefused)
{
    // A usable size goes through the same helper first, so the refusals below come from the sizes
    // and not from the rest of the text.
    ASSERT_NE(groundOf(talp::test::mapWithLayerSize("2", "2")), nullptr);
    for (size_t i = 0; i < talp::test::kUnusableLayerSizeCount; ++i) {
        const char* const* size = talp::test::kUnusableLayerSizes[i];
        TMXTiledMap* map = fromText(talp::test::mapWithLayerSize(size[0], size[1]));
        // Either answer is accepted, no map or a map without the layer; what is ruled out is a
        // layer with an unusable size.
        if (map) {
            EXPECT_EQ(map->getLayer("ground"), nullptr) << size[0] << " x " << size[1];
        }
    }
}

TEST_F(TiledMapTest, FractionalCoordinatesReadAndWriteTheCellTheyLieIn)
{
    // Four different GIDs, so reading or writing a neighbouring cell by mistake shows in the
    // value.
    TMXLayer* layer = groundOf(mapText("orthogonal", 2, 2, 32, 32, {1, 2, 3, 4}));
    ASSERT_NE(layer, nullptr);
    talp::test::expectCellsOfFractionalCoordinates(layer);
}

} // namespace
