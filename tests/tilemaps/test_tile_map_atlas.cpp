// The image-driven tile map: quads from the red bytes of a TGA map, cell edits, and
// maps or sheets that can't be loaded.
#include <gtest/gtest.h>

#include "TileMapTestSupport.h"
#include "talp/effects/TileMapAtlas.h"
#include "talp/render/TextureAtlas.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using talp::test::tileFixtures;

namespace {

class TileMapAtlasTest : public talp::test::TileMapGLTest
{
protected:
    TileMapAtlas* load(const std::string& map, int item = 32)
    {
        return TileMapAtlas::create(tileFixtures() + "/sheet.png", tileFixtures() + "/" + map, item, item);
    }
};

TEST_F(TileMapAtlasTest, OneQuadPerNonEmptyCellColumnByColumn)
{
    TileMapAtlas* atlas = load("map.tga");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getNonEmptyCellCount(), 3);
    TextureAtlas* quads = atlas->getTextureAtlas();
    ASSERT_EQ(quads->getTotalQuads(), 3);
    // Cells (0, 0), (2, 0), (3, 1) in that order; bottom-left corners at cell x 32, y 32.
    const Vec2 corners[] = {{0, 0}, {64, 0}, {96, 32}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(quads->getQuads()[i].bl.vertices, Vec3(corners[i].x, corners[i].y, 0)) << i;
        EXPECT_EQ(quads->getQuads()[i].tr.vertices, Vec3(corners[i].x + 32, corners[i].y + 32, 0)) << i;
    }
    // Item 1 of a 128 x 64 sheet of 32-pixel items: column 1, row 0.
    EXPECT_FLOAT_EQ(quads->getQuads()[0].tl.texCoords.u, 0.25f);
    EXPECT_FLOAT_EQ(quads->getQuads()[0].bl.texCoords.v, 0.5f);
    EXPECT_EQ(atlas->getContentSize(), Size(128, 64));
}

TEST_F(TileMapAtlasTest, ItemsWrapIntoSheetRows)
{
    TileMapAtlas* atlas = load("item5.tga");
    ASSERT_NE(atlas, nullptr);
    const V3F_C4B_T2F_Quad& quad = atlas->getTextureAtlas()->getQuads()[0];
    EXPECT_FLOAT_EQ(quad.tl.texCoords.u, 0.25f);
    EXPECT_FLOAT_EQ(quad.tr.texCoords.u, 0.5f);
    EXPECT_FLOAT_EQ(quad.tl.texCoords.v, 32.0f / 64.0f);
}

TEST_F(TileMapAtlasTest, SetTileRewritesNonEmptyCellsOnly)
{
    TileMapAtlas* atlas = load("map.tga");
    ASSERT_NE(atlas, nullptr);
    Color3B cell = atlas->getTileAt(Vec2(0, 0));
    EXPECT_EQ(cell, Color3B(1, 10, 20));

    atlas->setTile(Color3B(2, 8, 9), Vec2(2, 0));
    EXPECT_EQ(atlas->getTileAt(Vec2(2, 0)), Color3B(2, 8, 9));
    EXPECT_FLOAT_EQ(atlas->getTextureAtlas()->getQuads()[1].tl.texCoords.u, 0.5f);

    atlas->setTile(Color3B(7, 8, 9), Vec2(1, 0));
    EXPECT_EQ(atlas->getTileAt(Vec2(1, 0)), Color3B(0, 0, 0)) << "an empty cell can't receive a tile";

    // A fractional position finds no key and rewrites quad 0.
    atlas->setTile(Color3B(3, 0, 0), Vec2(2.5f, 0));
    EXPECT_FLOAT_EQ(atlas->getTextureAtlas()->getQuads()[0].tl.texCoords.u, 0.75f);

    // Outside the map and after releasing it: refused, no crash.
    EXPECT_EQ(atlas->getTileAt(Vec2(4, 0)), Color3B(0, 0, 0));
    atlas->setTile(Color3B(1, 1, 1), Vec2(-1, 7));
    atlas->releaseMap();
    EXPECT_EQ(atlas->getTileAt(Vec2(0, 0)), Color3B(0, 0, 0));
    atlas->setTile(Color3B(1, 1, 1), Vec2(0, 0));
}

TEST_F(TileMapAtlasTest, ContentSizeIsCellsTimesItemSize)
{
    TileMapAtlas* atlas = load("big.tga", 16);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getContentSize(), Size(160, 128));
    EXPECT_EQ(atlas->getTextureAtlas()->getTotalQuads(), 80);
}

TEST_F(TileMapAtlasTest, DrawsTheItemOfEachCell)
{
    TileMapAtlas* atlas = load("map.tga");
    ASSERT_NE(atlas, nullptr);
    talp::test::renderNode(atlas);
    // sheet.png holds (x, y, 0) at each pixel: cell (0, 0) shows item 1 at sheet x 32..63.
    const talp::test::Pixel p = talp::test::readPixel(10, 10);
    EXPECT_GE(p.r, 32);
    EXPECT_LT(p.r, 64);
    EXPECT_EQ(p.a, 255);
    EXPECT_EQ(talp::test::readPixel(40, 10).a, 0) << "empty cell";
}

TEST_F(TileMapAtlasTest, UnloadableMapsAndSheetsFail)
{
    EXPECT_EQ(load("nothere.tga"), nullptr);
    EXPECT_EQ(load("deep.tga"), nullptr);
    EXPECT_EQ(load("broken.tga"), nullptr);
    EXPECT_EQ(TileMapAtlas::create(tileFixtures() + "/nosheet.png", tileFixtures() + "/map.tga", 32, 32), nullptr);
}

} // namespace
