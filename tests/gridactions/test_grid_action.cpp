// Grid actions on node grids: making, switching and reusing the grid.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "GridActionsTestSupport.h"
#include "talp/actions/ActionGrid.h"
#include "talp/actions/ActionGrid3D.h"
#include "talp/actions/ActionManager.h"
#include "talp/actions/ActionPageTurn3D.h"
#include "talp/actions/ActionTiledGrid.h"
#include "tests/support/MemoryBound.h"

using namespace talp;
using test::grid3DOf;
using test::tiledOf;
using test::vertexAt;

// Adds nothing to the shared fixture. The tests start actions on nodes and then look at which grid
// the node holds, whether it is active and how many reuses it has left.
class GridActionTest : public test::GridGLTest
{
};

TEST_F(GridActionTest, StartGivesTheNodeGridAnActiveGridOfTheActionsKindAndSize)
{
    auto* node = NodeGrid::create();
    auto* waves = Waves3D::create(1, Size(4, 3), 2, 5);
    ASSERT_NE(waves, nullptr);
    // Starting alone makes the grid; no update has run when the checks below read it.
    waves->startWithTarget(node);
    Grid3D* grid = grid3DOf(node);
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->isActive());
    EXPECT_EQ(grid->getGridSize().width, 4);
    EXPECT_EQ(grid->getGridSize().height, 3);
    EXPECT_FALSE(grid->getNeedDepthTestForBlit());

    auto* tiles = ShakyTiles3D::create(1, Size(2, 2), 3, false);
    // The same node is used again: with no reuse asked for, each start replaces the grid, even by
    // one of another kind.
    tiles->startWithTarget(node);
    TiledGrid3D* tiled = tiledOf(node);
    ASSERT_NE(tiled, nullptr);
    EXPECT_TRUE(tiled->isActive());

    auto* page = PageTurn3D::create(1, Size(3, 3));
    page->startWithTarget(node);
    ASSERT_NE(grid3DOf(node), nullptr);
    EXPECT_TRUE(grid3DOf(node)->getNeedDepthTestForBlit());
}

TEST_F(GridActionTest, ANewEffectSwitchesTheOldGridOffAndReplacesIt)
{
    auto* node = NodeGrid::create();
    Waves3D::create(1, Size(2, 2), 1, 4)->startWithTarget(node);
    GridBase* first = node->getGrid();
    // The node lets go of its old grid when it is replaced. The extra reference keeps the object
    // alive for the isActive check, and keeps its address from being given to the new grid, which
    // the inequality below relies on.
    first->retain();
    Waves3D::create(1, Size(2, 2), 1, 4)->startWithTarget(node);
    EXPECT_NE(node->getGrid(), first);
    EXPECT_FALSE(first->isActive());
    EXPECT_TRUE(node->getGrid()->isActive());
    first->release();
}

TEST_F(GridActionTest, StopGridSwitchesTheGridOffAndLeavesItOnTheNode)
{
    auto* node = NodeGrid::create();
    auto* manager = new ActionManager();
    manager->addAction(Waves3D::create(0.5f, Size(2, 2), 1, 4), node, false);
    // The first step applies time 0 whatever its length, so a second one is needed to get past the
    // duration of 0.5 and finish the effect.
    manager->update(0);
    manager->update(1);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    // The finished effect leaves its grid switched on.
    ASSERT_NE(node->getGrid(), nullptr);
    EXPECT_TRUE(node->getGrid()->isActive());

    // StopGrid is an instant, so one step of any length completes it.
    manager->addAction(StopGrid::create(), node, false);
    manager->update(0.1f);
    ASSERT_NE(node->getGrid(), nullptr);
    EXPECT_FALSE(node->getGrid()->isActive());
    // Made with new, so the test holds the reference and has to give it back.
    manager->release();

    // Instants without a grid or without a node grid change nothing.
    StopGrid::create()->startWithTarget(NodeGrid::create());
    StopGrid::create()->startWithTarget(Node::create());
    ReuseGrid::create(1)->startWithTarget(Node::create());
}

TEST_F(GridActionTest, ReuseGridCarriesTheDeformationIntoTheNextEffects)
{
    auto* node = NodeGrid::create();
    auto* first = Waves3D::create(1, Size(3, 3), 1, 10);
    first->startWithTarget(node);
    first->update(0.25f);
    Grid3D* grid = grid3DOf(node);
    // Kept by value, because the second effect overwrites this vertex.
    const Vec3 afterFirst = vertexAt(grid, 1, 1);
    // A z of 0 here would let the checks below pass even if nothing were carried over.
    ASSERT_NE(afterFirst.z, 0.0f);

    // Adds 2 to a count of 0. Each following effect that takes over the grid uses up one.
    ReuseGrid::create(2)->startWithTarget(node);
    EXPECT_EQ(grid->getReuseGrid(), 2);

    auto* second = Waves3D::create(1, Size(3, 3), 1, 10);
    // Taking over the grid makes its current vertices the new rest mesh and lowers the count from
    // 2 to 1.
    second->startWithTarget(node);
    EXPECT_EQ(node->getGrid(), grid);
    EXPECT_EQ(grid->getReuseGrid(), 1);
    // The second effect starts from the first one's picture.
    EXPECT_EQ(grid->restVertexAt(Vec2(1, 1)).z, afterFirst.z);
    second->update(0.25f);
    const float x = afterFirst.x, y = afterFirst.y;
    // The waves change only z, so the phase is the same as in the first effect and the lift of
    // about 9.31 is added a second time, giving about 18.6.
    const float expected = afterFirst.z + std::sin(3.1415927f * 0.25f * 1 * 2 + (y + x) * 0.01f) * 10;
    EXPECT_NEAR(vertexAt(grid, 1, 1).z, expected, 1e-4);

    Waves3D::create(1, Size(3, 3), 1, 10)->startWithTarget(node);
    EXPECT_EQ(node->getGrid(), grid);
    EXPECT_EQ(grid->getReuseGrid(), 0);

    // Count used up: the next effect gets a fresh grid.
    Waves3D::create(1, Size(3, 3), 1, 10)->startWithTarget(node);
    EXPECT_NE(node->getGrid(), grid);
}

// A script may set the reuse count to anything: what ReuseGrid adds stays within the int range.
TEST_F(GridActionTest, ReuseGridHoldsTheCountAtTheEndsOfTheIntRange)
{
    auto* node = NodeGrid::create();
    Waves3D::create(1, Size(3, 3), 1, 10)->startWithTarget(node);
    // One pointer serves all cases, since ReuseGrid changes the count of the grid and does not
    // replace it.
    GridBase* grid = node->getGrid();
    ASSERT_NE(grid, nullptr);
    const struct
    {
        int count, times, want;
    } cases[] = {
        {3, 4, 7},
        {INT_MAX - 1, 5, INT_MAX},
        {INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN + 1, -5, INT_MIN},
        {INT_MAX, INT_MIN, -1},
    };
    // Sums past either end stop there: INT_MAX - 1 plus 5 stays INT_MAX. The last case adds the
    // two extremes, which do not overflow together, and must give the plain sum of -1.
    for (const auto& c : cases) {
        grid->setReuseGrid(c.count);
        ReuseGrid::create(c.times)->startWithTarget(node);
        EXPECT_EQ(grid->getReuseGrid(), c.want) << c.count << " + " << c.times;
    }
}

TEST_F(GridActionTest, AReusedGridOfAnotherSizeIsKeptAndLeftAlone)
{
    auto* node = NodeGrid::create();
    Waves3D::create(1, Size(2, 2), 1, 10)->startWithTarget(node);
    Grid3D* grid = grid3DOf(node);
    ReuseGrid::create(1)->startWithTarget(node);
    // A copy, so the later comparisons are not between the grid's array and itself.
    const std::vector<float> before = grid->getVertices();

    // A bigger effect would write outside the kept grid's arrays.
    auto* bigger = Waves3D::create(1, Size(5, 5), 1, 10);
    // The kept 2 by 2 grid has 9 points, while a 5 by 5 effect would write 36.
    bigger->startWithTarget(node);
    EXPECT_EQ(node->getGrid(), grid);
    // A start that cannot use the grid does not spend the count. That leaves it at 1, so the tiled
    // effect below meets the same situation.
    EXPECT_EQ(grid->getReuseGrid(), 1);
    bigger->update(0.5f);
    EXPECT_EQ(grid->getVertices(), before);

    // So does an effect of the other grid kind of the same size.
    auto* tiled = ShakyTiles3D::create(1, Size(2, 2), 4, true);
    tiled->startWithTarget(node);
    EXPECT_EQ(node->getGrid(), grid);
    tiled->update(0.5f);
    EXPECT_EQ(grid->getVertices(), before);
}

TEST_F(GridActionTest, AnInactiveReusedGridIsKeptAndNotReused)
{
    auto* node = NodeGrid::create();
    Waves3D::create(1, Size(2, 2), 1, 10)->startWithTarget(node);
    GridBase* grid = node->getGrid();
    // Reuse needs both a count above 0 and an active grid. Here the count alone holds: it is
    // enough to protect the grid from replacement, but not to hand it over, so the grid stays off
    // and the count stays 1.
    grid->setReuseGrid(1);
    grid->setActive(false);
    Waves3D::create(1, Size(2, 2), 1, 10)->startWithTarget(node);
    EXPECT_EQ(node->getGrid(), grid);
    EXPECT_FALSE(grid->isActive());
    EXPECT_EQ(grid->getReuseGrid(), 1);
}

TEST_F(GridActionTest, AnEffectOnAPlainNodeHasNoGridAndDoesNothing)
{
    auto* node = Node::create();
    auto* waves = Waves3D::create(1, Size(2, 2), 1, 10);
    waves->startWithTarget(node);
    waves->update(0.5f);
    // Without a grid, reading gives a zero vertex and writing is ignored. The rest of the test has
    // no expectations: it passes if the calls return.
    EXPECT_EQ(waves->restVertexAt(Vec2(0, 0)).x, 0.0f);
    waves->setVertexAt(Vec2(0, 0), Vec3(1, 2, 3));

    auto* tiles = TurnOffTiles::create(1, Size(2, 2));
    tiles->startWithTarget(node);
    tiles->update(0.5f);
    auto* split = SplitCols::create(1, 3);
    split->startWithTarget(node);
    split->update(0.5f);
}

TEST_F(GridActionTest, ReverseRunsACloneBackwards)
{
    auto* node = NodeGrid::create();
    auto* waves = Waves3D::create(2, Size(2, 2), 1, 10);
    auto* reversed = waves->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_FLOAT_EQ(reversed->getDuration(), 2);
    reversed->startWithTarget(node);
    reversed->step(0); // first step applies time 0, that is the effect at 1
    Grid3D* grid = grid3DOf(node);
    ASSERT_NE(grid, nullptr);
    // The middle point of a 2 by 2 grid on the 64 by 48 window. At effect time 1 the wave has made
    // a whole turn, so z is about 10 · sin(0.56), or 5.3.
    const float x = 32, y = 24;
    EXPECT_NEAR(vertexAt(grid, 1, 1).z, std::sin(3.1415927f * 1 * 1 * 2 + (x + y) * 0.01f) * 10, 1e-4);
    EXPECT_EQ(waves->getTarget(), nullptr); // the caller's action is not run

    // Reversing the reverse gives the effect back, unwrapped.
    auto* again = dynamic_cast<Waves3D*>(reversed->reverse());
    // The cast succeeds only if the result is the effect itself and not another wrapper around it.
    ASSERT_NE(again, nullptr);
    EXPECT_FLOAT_EQ(again->getAmplitude(), 10);
}

TEST_F(GridActionTest, ClonesKeepTheCreatorsParameters)
{
    auto* lens = Lens3D::create(1.5f, Size(3, 2), Vec2(10, 20), 30);
    // Set after creation, so it is not among the creator's parameters: the copy reports 0.7, as a
    // newly made lens does.
    lens->setLensEffect(0.2f);
    lens->setConcave(true);
    Lens3D* copy = lens->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->getDuration(), 1.5f);
    EXPECT_EQ(copy->getGridSize().width, 3);
    EXPECT_EQ(copy->getGridSize().height, 2);
    EXPECT_EQ(copy->getPosition(), Vec2(10, 20));
    EXPECT_FLOAT_EQ(copy->getLensEffect(), 0.7f);

    auto* waves = Waves3D::create(1, Size(2, 2), 3, 8);
    // The rate is also set later, so the clone starts again at 1, while the amplitude 8 was given
    // to the creator and is kept.
    waves->setAmplitudeRate(0.5f);
    EXPECT_FLOAT_EQ(waves->clone()->getAmplitudeRate(), 1.0f);
    EXPECT_FLOAT_EQ(waves->clone()->getAmplitude(), 8);

    auto* flip = FlipY3D::create(2);
    ASSERT_NE(flip, nullptr);
    // The cast checks the real class of the clone; a copy made as some base class would fail it.
    EXPECT_NE(dynamic_cast<FlipY3D*>(flip->clone()), nullptr);
    EXPECT_EQ(flip->getGridSize().width, 1);
    EXPECT_NE(dynamic_cast<ReuseGrid*>(ReuseGrid::create(3)->reverse()), nullptr);
    EXPECT_NE(dynamic_cast<StopGrid*>(StopGrid::create()->clone()), nullptr);
    EXPECT_NE(dynamic_cast<SplitRows*>(SplitRows::create(1, 4)->clone()), nullptr);
    EXPECT_EQ(SplitRows::create(1, 4)->clone()->getGridSize().height, 4);
}

namespace {
// Exposes the size check of the flips.
class FlipProbe : public FlipX3D
{
public:
    // Each call uses a new probe, so a refused size cannot influence the next answer.
    static bool accepts(const Size& size)
    {
        FlipProbe probe;
        return probe.initWithSize(size, 1);
    }
};
} // namespace

TEST_F(GridActionTest, FlipsAcceptOnlyAOneByOneGrid)
{
    EXPECT_TRUE(FlipProbe::accepts(Size(1, 1)));
    EXPECT_FALSE(FlipProbe::accepts(Size(2, 1)));
    EXPECT_FALSE(FlipProbe::accepts(Size(1, 3)));
}

// A grid is bounded where it is made: a size no mesh of 16-bit indices can hold, or no count at
// all, is refused by the action's creator and by the grid, and no position reaches a cast.
TEST_F(GridActionTest, AGridIsBoundedWhereItIsMade)
{
    // Bounded: a grid of 2^32 rows made would take the machine.
    talp::test::MemoryBound bound("grids past the bound", size_t(512) << 20);
    // A float cannot hold 4294967295; the value is rounded to 2^32.
    const float huge = 4294967295.0f;
    EXPECT_EQ(SplitRows::create(1, 4294967295u), nullptr);
    EXPECT_EQ(SplitCols::create(1, 70000), nullptr);
    // Tiles share no corners, so each needs four vertices: 128 · 129 tiles make 66048, past the
    // 65536 that 16-bit indices can name, while 128 · 128 make exactly 65536.
    EXPECT_EQ(ShakyTiles3D::create(1, Size(128, 129), 1, false), nullptr);
    EXPECT_NE(ShakyTiles3D::create(1, Size(128, 128), 1, false), nullptr);
    // Shared points are counted per line, one more than the cells: 256 · 257 = 65792 is too many,
    // and 256 · 256 = 65536 just fits.
    EXPECT_EQ(Waves3D::create(1, Size(255, 256), 1, 1), nullptr);
    EXPECT_NE(Waves3D::create(1, Size(255, 255), 1, 1), nullptr);
    // Not a number, negative, past the int range and infinite: each must be refused before it is
    // converted to an integer.
    for (const Size& size : {Size(NAN, 2), Size(-1, 2), Size(1e10f, 2), Size(2, INFINITY)}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        EXPECT_EQ(Waves3D::create(1, size, 1, 1), nullptr);
        EXPECT_EQ(JumpTiles3D::create(1, size, 1, 1), nullptr);
        EXPECT_EQ(Grid3D::create(size), nullptr);
        EXPECT_EQ(TiledGrid3D::create(size), nullptr);
    }

    // The largest split there is runs.
    auto* node = NodeGrid::create();
    auto* split = SplitRows::create(1, 16384);
    ASSERT_NE(split, nullptr);
    split->startWithTarget(node);
    split->update(0.5f);
    ASSERT_NE(tiledOf(node), nullptr);
    // Six indices for each tile, that is two triangles.
    EXPECT_EQ(tiledOf(node)->getIndices().size(), 16384u * 6);

    Grid3D* grid = Grid3D::create(Size(2, 2));
    // A refused size leaves the grid as it was instead of emptying it.
    grid->setGridSize(Size(huge, 1));
    EXPECT_EQ(grid->getGridSize(), Size(2, 2));
    EXPECT_EQ(grid->restVertexAt(Vec2(1e20f, 0)), Vec3(0, 0, 0));
    EXPECT_EQ(grid->restVertexAt(Vec2(NAN, 0)), Vec3(0, 0, 0));
    TiledGrid3D* tiled = TiledGrid3D::create(Size(2, 2));
    // The top right corner is checked because no real tile of this grid has it at zero, so zero
    // can only mean that the position was refused.
    EXPECT_EQ(tiled->restTileAt(Vec2(-1e20f, 1)).tr, Vec3(0, 0, 0));
}
