// The map node: its top-render list, the order in which a visit queues and renders
// children, the see-through second drawing of top-render nodes, and drawing a map
// read from a map file as tiles that follow the map node when the view moves.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "GameMapTestSupport.h"
#include "game/Classes/kestmap.h"
#include "game/Classes/zqKsSprite.h"
#include "game/Classes/zqMap.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"
#include "tests/game/GameTestSupport.h"

using namespace talp;
using gamemaptest::near;
using gamemaptest::solidTexture;

namespace {

using Log = std::vector<std::string>;

// Logs when it is queued (with its opacity) and when its command is executed.
class LogNode : public Node
{
public:
    static LogNode* create(const std::string& name, Log* log)
    {
        auto* n = new LogNode();
        n->init();
        n->autorelease();
        n->_label = name;
        n->_log = log;
        return n;
    }
    void draw(Renderer* renderer, const Mat4&, uint32_t) override
    {
        _log->push_back("draw " + _label + "@" + std::to_string(getDisplayedOpacity()));
        _commands.emplace_back();
        CustomCommand& cmd = _commands.back();
        cmd.init(_globalZOrder);
        std::string label = _label;
        Log* log = _log;
        cmd.callback = [label, log] { log->push_back("exec " + label); };
        renderer->addCommand(&cmd);
    }

private:
    std::string _label;
    Log* _log = nullptr;
    std::list<CustomCommand> _commands;
};

class MapNode : public gamemaptest::GLTest
{
protected:
    // One frame: visit the map from the director's model-view and render what is left.
    void frame(Node* node)
    {
        Director* d = Director::getInstance();
        node->visit(d->getRenderer(), d->getMatrix(MATRIX_STACK_MODELVIEW), Node::FLAGS_TRANSFORM_DIRTY);
        d->getRenderer()->render();
    }
    Log log;
};

TEST_F(MapNode, TopRenderListKeepsEachNodeOnceAndRetainsIt)
{
    zqMap* map = zqMap::create();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isTopRender());
    Node* a = Node::create();
    Node* b = Node::create();
    uint32_t before = a->getReferenceCount();
    EXPECT_EQ(map->addTopRenderNode(a), 0);
    EXPECT_EQ(map->addTopRenderNode(a), 0);
    EXPECT_EQ(map->addTopRenderNode(b), 0);
    EXPECT_EQ(map->getTopRenderNodes().size(), 2);
    EXPECT_EQ(a->getReferenceCount(), before + 1);
    EXPECT_EQ(map->removeTopRenderNode(b), 1);
    EXPECT_EQ(map->removeTopRenderNode(b), -1);
    EXPECT_EQ(map->removeTopRenderNode(a), 0);
    EXPECT_EQ(map->removeTopRenderNode(a), -1);
    EXPECT_EQ(a->getReferenceCount(), before);
    EXPECT_EQ(map->removeTopRenderNode(nullptr), -1);
}

TEST_F(MapNode, ReleasingTheMapReleasesItsTopRenderNodes)
{
    zqMap* map = zqMap::create();
    map->retain();
    Node* n = Node::create();
    n->retain();
    map->addTopRenderNode(n);
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(n->getReferenceCount(), 2u);
    map->release();
    EXPECT_EQ(n->getReferenceCount(), 1u);
    n->release();
}

TEST_F(MapNode, VisitOrderAroundTheMidFrameRender)
{
    zqMap* map = zqMap::create();
    map->addChild(LogNode::create("tagged", &log), 0, zqMap::TAG_DRAW_LAST);
    map->addChild(LogNode::create("front", &log), 1);
    map->addChild(LogNode::create("back", &log), -1);
    LogNode* top = LogNode::create("top", &log);
    map->addTopRenderNode(top);
    frame(map);
    // The map itself queues nothing; the tagged child comes after the silhouettes.
    const Log expected = {"draw back@255", "draw front@255",  "exec back", "exec front",
                          "draw top@128",  "draw tagged@255", "exec top",  "exec tagged"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(top->getOpacity(), 128);

    // Off: no mid-frame render and no silhouettes, the tagged child still last, the
    // top-render node back at full opacity.
    log.clear();
    map->setTopRender(false);
    frame(map);
    const Log off = {"draw back@255", "draw front@255", "draw tagged@255", "exec back", "exec front", "exec tagged"};
    EXPECT_EQ(log, off);
    EXPECT_EQ(top->getOpacity(), 255);
}

TEST_F(MapNode, TopRenderChildIsDrawnTwice)
{
    zqMap* map = zqMap::create();
    LogNode* unit = LogNode::create("unit", &log);
    map->addChild(unit, 2);
    map->addTopRenderNode(unit);
    frame(map);
    const Log expected = {"draw unit@255", "exec unit", "draw unit@128", "exec unit"};
    EXPECT_EQ(log, expected);
}

TEST_F(MapNode, InvisibleOrChildlessMapLeavesTopRenderNodesAlone)
{
    zqMap* map = zqMap::create();
    LogNode* top = LogNode::create("top", &log);
    top->setOpacity(77);
    map->addTopRenderNode(top);
    frame(map);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(top->getOpacity(), 77);

    map->addChild(LogNode::create("child", &log));
    map->setVisible(false);
    frame(map);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(top->getOpacity(), 77);
}

TEST_F(MapNode, SilhouetteShowsThroughWhatCoversIt)
{
    zqMap* map = zqMap::create();
    // A red unit under a blue roof that covers its left half.
    zqKsSprite* unit = zqKsSprite::create(solidTexture(0xFF0000FF, 20, 20), false, false);
    unit->setPosition(40, 40);
    zqKsSprite* roof = zqKsSprite::create(solidTexture(0x0000FFFF, 20, 40), false, false);
    roof->setPosition(30, 40);
    map->addChild(unit, 1);
    map->addChild(roof, 2);
    map->addTopRenderNode(unit);

    talp::test::renderNode(map);
    // Uncovered: the opaque unit with its silhouette on top, still red.
    EXPECT_TRUE(near(talp::test::readPixel(45, 40).rgba(), 0xFF0000FF));
    // Covered: half the red silhouette over the roof's blue.
    EXPECT_TRUE(near(talp::test::readPixel(35, 40).rgba(), 0x80007FFF));
    // Roof alone.
    EXPECT_TRUE(near(talp::test::readPixel(25, 40).rgba(), 0x0000FFFF));

    map->setTopRender(false);
    talp::test::renderNode(map);
    EXPECT_TRUE(near(talp::test::readPixel(35, 40).rgba(), 0x0000FFFF));
    EXPECT_TRUE(near(talp::test::readPixel(45, 40).rgba(), 0xFF0000FF));
}

namespace {

// Builds the map node's tiles the way the scripts do: one sprite per cell, its texture
// chosen by the cell's background index, anchored top-left on a grid of cell x cell.
constexpr int kCell = 16;

struct TileGrid
{
    zqMap* map = nullptr;
    std::vector<zqKsSprite*> tiles;
};

TileGrid buildTiles(kestmap& file, const std::vector<Texture2D*>& textures)
{
    TileGrid grid;
    grid.map = zqMap::create();
    for (int x = 0; x < file.getw(); ++x) {
        for (int y = 0; y < file.geth(); ++y) {
            kestmaptile* t = file.gettile(x, y);
            if (!t || t->bgidx >= textures.size()) continue;
            zqKsSprite* s = zqKsSprite::create(textures[t->bgidx], true, false);
            // Map rows run downward from the top of the view.
            s->setPosition(float(x * kCell), float(gamemaptest::kViewHeight - y * kCell));
            grid.map->addChild(s, -1);
            grid.tiles.push_back(s);
        }
    }
    return grid;
}

} // namespace

TEST_F(MapNode, DrawsTilesOfAMapFileAndFollowsTheView)
{
    gametest::ScratchDir dir;
    gametest::MapWriter w(4, 3, 2);
    // Background index per cell, blocked bit set on one cell (index stays readable).
    const uint16_t idx[4][3] = {{1, 2, 1}, {2, 1, 2}, {0, 0, 1}, {1, 0x8002, 1}};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y)
            w.setU16(x, y, 0, idx[x][y]);
    w.write(dir.file("world.map"));
    kestmap file(dir.file("world.map"));
    ASSERT_TRUE(file.isValid());
    EXPECT_TRUE(file.getBlock(3, 1));

    std::vector<Texture2D*> textures = {solidTexture(0x000000FF, kCell, kCell), solidTexture(0x00FF00FF, kCell, kCell),
                                        solidTexture(0xFFFF00FF, kCell, kCell)};
    TileGrid grid = buildTiles(file, textures);
    ASSERT_EQ(grid.tiles.size(), 12u);

    auto cellColour = [](int x, int y, float dx, float dy) {
        int px = int(x * kCell + kCell / 2 + dx);
        int py = int(gamemaptest::kViewHeight - y * kCell - kCell / 2 + dy);
        return talp::test::readPixel(px, py).rgba();
    };
    const uint32_t colours[3] = {0x000000FF, 0x00FF00FF, 0xFFFF00FF};

    talp::test::renderNode(grid.map);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_TRUE(near(cellColour(x, y, 0, 0), colours[idx[x][y] & 0x7FFF])) << x << "," << y;
    for (zqKsSprite* s : grid.tiles)
        EXPECT_TRUE(s->getIsInsideBounds());

    // The view moves right by two cells: the map node moves left and every tile with it.
    grid.map->setPosition(-2 * kCell, 0);
    talp::test::renderNode(grid.map);
    for (int x = 2; x < 4; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_TRUE(near(cellColour(x - 2, y, 0, 0), colours[idx[x][y] & 0x7FFF])) << x << "," << y;
    // Nothing is drawn where the map has no cells any more.
    EXPECT_EQ(talp::test::readPixel(2 * kCell + kCell / 2, gamemaptest::kViewHeight - kCell / 2).a, 0);

    // Far away: every tile lies outside the screen and is culled by its last draw.
    grid.map->setPosition(-1000, 0);
    talp::test::renderNode(grid.map);
    for (zqKsSprite* s : grid.tiles)
        EXPECT_FALSE(s->getIsInsideBounds());
    EXPECT_EQ(talp::test::countPixels(0, 0, gamemaptest::kViewWidth, gamemaptest::kViewHeight,
                                      [](const talp::test::Pixel& p) { return p.a != 0; }),
              0);
}

} // namespace
