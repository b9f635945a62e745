// Grid nodes: drawing a target and children through a grid, and the grid meshes.
#include <gtest/gtest.h>

#include <vector>

#include "ProtectedTestSupport.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/Grid3D.h"
#include "talp/scene/GridBase.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/NodeGrid.h"
#include "talp/scene/TiledGrid3D.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using talp::test::kViewHeight;
using talp::test::kViewWidth;
using talp::test::readFrame;

namespace {

// Red in the top byte, alpha in the lowest, as readFrame packs a pixel.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0x00FF00FFu;

// Two opaque rectangles and a target rectangle, the same picture in every container.
void addContent(Node* container)
{
    auto* red = LayerColor::create(Color4B(255, 0, 0, 255), 20, 20);
    red->setPosition(5, 5);
    container->addChild(red);
    auto* green = LayerColor::create(Color4B(0, 255, 0, 255), 12, 30);
    green->setPosition(40, 12);
    // At -1 green is drawn before the container itself, so content from both sides of z 0 is
    // covered. It spans x 40 to 52 and y 12 to 42, clear of red's square from 5 to 25.
    container->addChild(green, -1);
}

Texture2D* makeTexture(int wide, int high)
{
    std::vector<unsigned char> zeros(size_t(wide) * high * 4, 0);
    auto* texture = new Texture2D();
    EXPECT_TRUE(texture->initWithData(zeros.data(), ssize_t(zeros.size()), PixelFormat::RGBA8888, wide, high,
                                      Size(float(wide), float(high))));
    // The first reference goes to the pool, so the texture lives past TearDown only if something
    // retained it.
    texture->autorelease();
    return texture;
}

} // namespace

class NodeGridTest : public talp::test::ProtectedGLTest
{
protected:
    // Renders the reference picture through an ordinary Node. The blue square is a plain child
    // here, while gridNode hands the same square to setTarget; equal frames therefore mean that
    // both routes drew it in the same place.
    std::vector<uint32_t> plainFrame()
    {
        auto* plain = Node::create();
        addContent(plain);
        auto* target = LayerColor::create(Color4B(0, 0, 255, 255), 8, 8);
        target->setPosition(50, 2);
        plain->addChild(target, 3);
        test::renderNode(plain);
        return readFrame();
    }

    // Builds the same picture in a NodeGrid. The grid may be null, and switching it on is left to
    // the caller, so one builder covers the missing, inactive and active cases.
    NodeGrid* gridNode(GridBase* grid)
    {
        auto* node = NodeGrid::create();
        addContent(node);
        auto* target = LayerColor::create(Color4B(0, 0, 255, 255), 8, 8);
        target->setPosition(50, 2);
        node->setTarget(target);
        node->setGrid(grid);
        return node;
    }
};

TEST_F(NodeGridTest, WithoutActiveGridDrawsLikeAPlainNode)
{
    const std::vector<uint32_t> expected = plainFrame();
    // Guards the comparison below, since two blank frames would be equal too. Pixel (10, 10) is
    // entry 10 * 64 + 10 = 650 and lies inside red.
    ASSERT_EQ(expected[size_t(10) * kViewWidth + 10], kRed);

    test::renderNode(gridNode(nullptr));
    EXPECT_EQ(readFrame(), expected);

    // A grid that is set but not switched on is not used either.
    test::renderNode(gridNode(Grid3D::create(Size(4, 3))));
    EXPECT_EQ(readFrame(), expected);
}

TEST_F(NodeGridTest, UntouchedGridsDrawThePlainPicture)
{
    const std::vector<uint32_t> expected = plainFrame();
    // The sizes include one that does not divide the view: 64 / 5 = 12.8 puts tile edges between
    // pixels, and the picture must still match exactly.
    GridBase* grids[] = {Grid3D::create(Size(4, 3)), TiledGrid3D::create(Size(5, 2)), Grid3D::create(Size(1, 1))};
    for (GridBase* grid : grids) {
        ASSERT_NE(grid, nullptr);
        grid->setActive(true);
        test::renderNode(gridNode(grid));
        EXPECT_EQ(readFrame(), expected);
    }
}

TEST_F(NodeGridTest, ContentReallyGoesThroughTheGrid)
{
    // A plain grid captures the content but draws no mesh.
    GridBase* plain = GridBase::create(Size(2, 2));
    ASSERT_NE(plain, nullptr);
    plain->setActive(true);
    test::renderNode(gridNode(plain));
    // No pixel has any alpha, so the content went into the grid's capture and was not also drawn
    // straight to the view.
    EXPECT_EQ(test::countPixels(0, 0, kViewWidth, kViewHeight, [](const test::Pixel& p) { return p.a != 0; }), 0);

    // Moving the bottom-left tile moves the red rectangle drawn in it.
    TiledGrid3D* tiled = TiledGrid3D::create(Size(2, 2));
    ASSERT_NE(tiled, nullptr);
    tiled->setActive(true);
    // Tiles are 32 by 24 here, so tile (0, 0) holds red up to y 24. Starting from the rest
    // position keeps the tile's shape while it is shifted.
    TileQuad quad = tiled->restTileAt(Vec2(0, 0));
    for (Vec3* corner : {&quad.bl, &quad.br, &quad.tl, &quad.tr})
        corner->x += 32;
    tiled->setTileAt(Vec2(0, 0), quad);
    test::renderNode(gridNode(tiled));
    // The old place must be empty, as the tile is moved and not copied. Red's pixel (10, 10) turns
    // up at 10 + 32 = 42, and green at (45, 30) lies in tile (1, 1), which stayed put.
    EXPECT_EQ(test::readPixel(10, 10).rgba(), 0u);
    EXPECT_EQ(test::readPixel(42, 10).rgba(), kRed);
    EXPECT_EQ(test::readPixel(45, 30).rgba(), kGreen);
}

TEST_F(NodeGridTest, DrawingAfterTheGridIsUnharmed)
{
    Grid3D* grid = Grid3D::create(Size(3, 3));
    grid->setActive(true);
    auto* root = Node::create();
    root->addChild(gridNode(grid));
    auto* after = LayerColor::create(Color4B(255, 255, 0, 255), 10, 8);
    after->setPosition(20, 36);
    root->addChild(after);
    test::renderNode(root);
    // Yellow is drawn after the grid node. A capture that left its own render target or projection
    // in force would lose or misplace it.
    EXPECT_EQ(test::readPixel(25, 40).rgba(), 0xFFFF00FFu);
    EXPECT_EQ(test::readPixel(10, 10).rgba(), kRed);
    EXPECT_EQ(test::readPixel(53, 5).rgba(), 0x0000FFFFu);
}

TEST_F(NodeGridTest, VisitRestoresTheDirectorProjection)
{
    Director* director = Director::getInstance();
    // A copy, not a reference: a reference could follow the live top of the stack and compare the
    // matrix with itself.
    const Mat4 projection = director->getMatrix(MATRIX_STACK_PROJECTION);
    Grid3D* grid = Grid3D::create(Size(2, 2));
    grid->setActive(true);
    test::renderNode(gridNode(grid));
    EXPECT_EQ(director->getProjection(), Director::Projection::_2D);
    const Mat4& after = director->getMatrix(MATRIX_STACK_PROJECTION);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(after.m[i], projection.m[i]) << i;
}

TEST_F(NodeGridTest, ContentIsDrawnAsOneGroupAtTheNodesOrder)
{
    // Red asks to be drawn late, but only inside the grid node's group.
    auto build = [](Node* container) {
        auto* root = Node::create();
        auto* red = LayerColor::create(Color4B(255, 0, 0, 255), 20, 20);
        red->setGlobalZOrder(10);
        container->addChild(red);
        root->addChild(container);
        auto* green = LayerColor::create(Color4B(0, 255, 0, 255), 20, 20);
        green->setGlobalZOrder(5);
        root->addChild(green);
        return root;
    };
    // In a plain Node red's global order 10 beats green's 5. In a NodeGrid the 10 counts only
    // among the group's own content; the group stands at the node's order, 0, so green at 5 covers
    // it. This holds even with no grid set.
    test::renderNode(build(Node::create()));
    EXPECT_EQ(test::readPixel(10, 10).rgba(), kRed);
    test::renderNode(build(NodeGrid::create()));
    EXPECT_EQ(test::readPixel(10, 10).rgba(), kGreen);
}

TEST_F(NodeGridTest, TargetAndGridAreRetained)
{
    auto* node = NodeGrid::create();
    auto* target = Node::create();
    Grid3D* grid = Grid3D::create(Size(1, 1));
    const unsigned int targetRefs = target->getReferenceCount();
    const unsigned int gridRefs = grid->getReferenceCount();
    node->setTarget(target);
    node->setGrid(grid);
    // Setting the same objects again must leave one reference to each, not two.
    node->setTarget(target);
    node->setGrid(grid);
    EXPECT_EQ(target->getReferenceCount(), targetRefs + 1);
    EXPECT_EQ(grid->getReferenceCount(), gridRefs + 1);
    EXPECT_EQ(node->getGrid(), grid);
    // Null drops the held object and gives back exactly the one reference taken.
    node->setTarget(nullptr);
    node->setGrid(nullptr);
    EXPECT_EQ(target->getReferenceCount(), targetRefs);
    EXPECT_EQ(grid->getReferenceCount(), gridRefs);
    EXPECT_EQ(node->getGrid(), nullptr);
}

// Looks at the vertex, texture coordinate and index arrays directly. The rendering helpers are
// inherited for the bad-input test, which also draws.
class GridMeshTest : public NodeGridTest
{
};

TEST_F(GridMeshTest, WindowTextureIsRaisedToPowersOfTwo)
{
    Grid3D* grid = Grid3D::create(Size(2, 2));
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(grid->isActive());
    EXPECT_EQ(grid->getReuseGrid(), 0);
    // The view is 64 by 48: the width is a power of two already, the height goes up to 64.
    Texture2D* texture = grid->getTexture();
    EXPECT_EQ(texture->getPixelsWide(), 64);
    EXPECT_EQ(texture->getPixelsHigh(), 64);
    // Steps divide the picture and not the raised texture: 64 / 2 = 32 and 48 / 2 = 24.
    EXPECT_FLOAT_EQ(grid->getStep().x, 32.0f);
    EXPECT_FLOAT_EQ(grid->getStep().y, 24.0f);

    // The far corner, grid point (2, 2), is the last one.
    const std::vector<float>& uv = grid->getTexCoordinates();
    // Two cells a side make 3 by 3 points, each with a u and a v.
    ASSERT_EQ(uv.size(), 9u * 2);
    EXPECT_FLOAT_EQ(uv[8 * 2], 1.0f);
    // The picture ends at row 48 of 64, so v stops at 48 / 64 = 0.75.
    EXPECT_FLOAT_EQ(uv[8 * 2 + 1], 0.75f);
}

TEST_F(GridMeshTest, MeshLayoutOfBothKinds)
{
    // A texture of one's own is divided whole.
    Texture2D* texture = makeTexture(64, 32);
    Grid3D* single = Grid3D::create(Size(1, 1), texture, false);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getTexture(), texture);
    EXPECT_FLOAT_EQ(single->getStep().x, 64.0f);
    EXPECT_FLOAT_EQ(single->getStep().y, 32.0f);
    // Points run up each column: 0 bottom left, 1 top left, 2 bottom right, 3 top right. The two
    // triangles share the diagonal from 1 to 2.
    EXPECT_EQ(single->getIndices(), (std::vector<GLushort>{0, 2, 1, 2, 3, 1}));
    EXPECT_EQ(single->getVertices().size(), 4u * 3);

    TiledGrid3D* tiled = TiledGrid3D::create(Size(2, 2));
    ASSERT_NE(tiled, nullptr);
    const std::vector<GLushort>& indices = tiled->getIndices();
    ASSERT_EQ(indices.size(), 4u * 6);
    // Tiles share no vertices, so tile number 2 owns vertices 8 to 11 and index entries 12 to 17.
    EXPECT_EQ(std::vector<GLushort>(indices.begin() + 12, indices.begin() + 18),
              (std::vector<GLushort>{8, 9, 10, 9, 10, 11}));
    // Tile (1, 0) is stored third: its corners start at float 24.
    const TileQuad quad = tiled->restTileAt(Vec2(1, 0));
    // Tiles also run up each column, so (1, 0) is number 1 * 2 + 0 = 2. At four corners of three
    // floats it starts at 2 * 12 = 24.
    EXPECT_FLOAT_EQ(tiled->getVertices()[24], 32.0f);
    EXPECT_FLOAT_EQ(quad.bl.x, 32.0f);
    EXPECT_FLOAT_EQ(quad.bl.y, 0.0f);
    EXPECT_FLOAT_EQ(quad.tr.x, 64.0f);
    EXPECT_FLOAT_EQ(quad.tr.y, 24.0f);
}

TEST_F(GridMeshTest, FlippedTextureTurnsVUpsideDown)
{
    // The picture fills 48 of the texture's 64 rows.
    Grid3D* grid = Grid3D::create(Size(1, 1));
    ASSERT_NE(grid, nullptr);
    // Point 0 is the bottom left corner, point 1 the top left.
    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[1], 0.0f);
    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[3], 0.75f);
    grid->setTextureFlipped(true);
    EXPECT_TRUE(grid->isTextureFlipped());
    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[1], 0.75f);
    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[3], 0.0f);

    TiledGrid3D* tiled = TiledGrid3D::create(Size(1, 1), makeTexture(64, 32), true);
    ASSERT_NE(tiled, nullptr);
    // The given texture is used whole, so v reaches 1 and not 0.75. Tile corners run bl, br, tl,
    // tr, which makes float 5 the v of the top left corner.
    EXPECT_FLOAT_EQ(tiled->getTexCoordinates()[1], 1.0f);
    EXPECT_FLOAT_EQ(tiled->getTexCoordinates()[5], 0.0f);
}

TEST_F(GridMeshTest, ReuseTakesDeformedVerticesOnlyWhileCounted)
{
    Grid3D* grid = Grid3D::create(Size(2, 2));
    grid->setVertexAt(Vec2(1, 1), Vec3(1, 2, 3));
    grid->reuse();
    // With a count of 0 the call changes nothing: the rest point keeps x 32 although the live one
    // was moved to 1.
    EXPECT_FLOAT_EQ(grid->restVertexAt(Vec2(1, 1)).x, 32.0f);

    // One count pays for one call, which turns the deformed vertices into the rest position and
    // leaves the count at 0.
    grid->setReuseGrid(1);
    grid->reuse();
    EXPECT_EQ(grid->getReuseGrid(), 0);
    const Vec3 rest = grid->restVertexAt(Vec2(1, 1));
    EXPECT_FLOAT_EQ(rest.x, 1.0f);
    EXPECT_FLOAT_EQ(rest.z, 3.0f);

    TiledGrid3D* tiled = TiledGrid3D::create(Size(2, 2));
    TileQuad quad{};
    quad.tr = Vec3(7, 8, 9);
    tiled->setTileAt(Vec2(1, 1), quad);
    tiled->reuse();
    EXPECT_FLOAT_EQ(tiled->restTileAt(Vec2(1, 1)).tr.x, 64.0f);
    tiled->setReuseGrid(2);
    tiled->reuse();
    EXPECT_EQ(tiled->getReuseGrid(), 1);
    EXPECT_FLOAT_EQ(tiled->restTileAt(Vec2(1, 1)).tr.x, 7.0f);
}

TEST_F(GridMeshTest, BadInputIsRefusedWithoutHarm)
{
    // A texture passed explicitly must not be null; the form that takes just a size makes its own.
    EXPECT_EQ(Grid3D::create(Size(2, 2), nullptr, false), nullptr);
    EXPECT_EQ(TiledGrid3D::create(Size(2, 2), nullptr, false), nullptr);

    Grid3D* grid = Grid3D::create(Size(2, 2));
    const std::vector<float> before = grid->getVertices();
    // Points run from 0 to 2 on each axis, so x 3 and x -1 are the nearest ones outside.
    grid->setVertexAt(Vec2(3, 0), Vec3(1, 1, 1));
    grid->setVertexAt(Vec2(-1, 0), Vec3(1, 1, 1));
    EXPECT_EQ(grid->getVertices(), before);
    EXPECT_FLOAT_EQ(grid->restVertexAt(Vec2(0, 5)).x, 0.0f);

    TiledGrid3D* tiled = TiledGrid3D::create(Size(2, 2));
    const std::vector<float> tiles = tiled->getVertices();
    // Tiles run from 0 to 1, one less than points, so (2, 0) names a valid point but no tile.
    tiled->setTileAt(Vec2(2, 0), TileQuad{});
    EXPECT_EQ(tiled->getVertices(), tiles);

    // A grid never initialised has nothing to capture into: the content is drawn plainly.
    const std::vector<uint32_t> expected = plainFrame();
    auto* bare = new Grid3D();
    bare->autorelease();
    bare->setActive(true);
    test::renderNode(gridNode(bare));
    EXPECT_EQ(readFrame(), expected);
}
