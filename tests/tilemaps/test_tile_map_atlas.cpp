// The image-driven tile map: quads from the red bytes of a TGA map, cell edits, maps or
// sheets that can't be loaded, and the pixels along items' edges.
#include <gtest/gtest.h>

#include "TileMapTestSupport.h"
#include "talp/effects/TileMapAtlas.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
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
    // Item 1 of a 128 x 64 sheet of 32-pixel items: column 1, row 0, a 32nd of a texel inside.
    EXPECT_FLOAT_EQ(quads->getQuads()[0].tl.texCoords.u, (32 + 1.0f / 32) / 128);
    EXPECT_FLOAT_EQ(quads->getQuads()[0].bl.texCoords.v, (32 - 1.0f / 32) / 64);
    EXPECT_EQ(atlas->getContentSize(), Size(128, 64));
}

TEST_F(TileMapAtlasTest, ItemsWrapIntoSheetRows)
{
    TileMapAtlas* atlas = load("item5.tga");
    ASSERT_NE(atlas, nullptr);
    const V3F_C4B_T2F_Quad& quad = atlas->getTextureAtlas()->getQuads()[0];
    // Texels 32..64 both ways, a 32nd of a texel inside.
    EXPECT_FLOAT_EQ(quad.tl.texCoords.u, (32 + 1.0f / 32) / 128);
    EXPECT_FLOAT_EQ(quad.tr.texCoords.u, (64 - 1.0f / 32) / 128);
    EXPECT_FLOAT_EQ(quad.tl.texCoords.v, (32 + 1.0f / 32) / 64);
    EXPECT_FLOAT_EQ(quad.bl.texCoords.v, (64 - 1.0f / 32) / 64);
}

TEST_F(TileMapAtlasTest, SetTileRewritesNonEmptyCellsOnly)
{
    TileMapAtlas* atlas = load("map.tga");
    ASSERT_NE(atlas, nullptr);
    Color3B cell = atlas->getTileAt(Vec2(0, 0));
    EXPECT_EQ(cell, Color3B(1, 10, 20));

    atlas->setTile(Color3B(2, 8, 9), Vec2(2, 0));
    EXPECT_EQ(atlas->getTileAt(Vec2(2, 0)), Color3B(2, 8, 9));
    EXPECT_FLOAT_EQ(atlas->getTextureAtlas()->getQuads()[1].tl.texCoords.u, (64 + 1.0f / 32) / 128);

    atlas->setTile(Color3B(7, 8, 9), Vec2(1, 0));
    EXPECT_EQ(atlas->getTileAt(Vec2(1, 0)), Color3B(0, 0, 0)) << "an empty cell can't receive a tile";

    // A fractional position finds no key and rewrites quad 0.
    atlas->setTile(Color3B(3, 0, 0), Vec2(2.5f, 0));
    EXPECT_FLOAT_EQ(atlas->getTextureAtlas()->getQuads()[0].tl.texCoords.u, (96 + 1.0f / 32) / 128);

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

// A map of one item throughout shows that item's colour and no other, its sheet drawn with
// nearest filtering: a fifth to a third of the item's size, where the items' edges meet the
// middles of pixels (a whole pixel or half of one from the view's corner) and between them,
// and tilted back in perspective. A pixel on an item's edge sampled at the edge of its
// rectangle in the sheet shows the next item there, a line of it along edges on pixel
// middles. Magnified 16 times at a whole pixel, every texel of a sheet of texels of their own
// colours shows 16 pixels wide, its edge's as the others.
TEST_F(TileMapAtlasTest, ItemsShowNoneOfTheirNeighboursInTheSheet)
{
    for (const int item : {1, 6}) {
        TileMapAtlas* atlas = TileMapAtlas::create(tileFixtures() + "/forest.png",
                                                   tileFixtures() + "/forest" + std::to_string(item) + ".tga", 16, 16);
        ASSERT_NE(atlas, nullptr);
        atlas->getTexture()->setAliasTexParameters();
        Node* holder = Node::create();
        holder->addChild(atlas);
        talp::test::expectOnlyItsColourAtEverySize(holder, atlas, talp::test::kForest[item], 128, {2.6f, 3.3f, 4.3f},
                                                   "item " + std::to_string(item));
    }

    // sheet.png: texel (x, y) of colour (x, y, 0), y down from the top; item 5 lies at texels
    // 32..63 both ways, its bottom left 20 x 20 texels in view.
    TileMapAtlas* atlas = load("item5.tga");
    ASSERT_NE(atlas, nullptr);
    atlas->getTexture()->setAliasTexParameters();
    atlas->setScale(16);
    talp::test::renderNode(atlas);
    talp::test::expectMagnifiedTexels(32, 63);
}

TEST_F(TileMapAtlasTest, UnloadableMapsAndSheetsFail)
{
    EXPECT_EQ(load("nothere.tga"), nullptr);
    EXPECT_EQ(load("deep.tga"), nullptr);
    EXPECT_EQ(load("broken.tga"), nullptr);
    EXPECT_EQ(TileMapAtlas::create(tileFixtures() + "/nosheet.png", tileFixtures() + "/map.tga", 32, 32), nullptr);
}

} // namespace
