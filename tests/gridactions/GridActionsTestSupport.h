// Shared by the grid effect tests: a headless view (grids need GL textures)
// and readers of the vertices a grid will draw.
#pragma once

#include <gtest/gtest.h>

#include "talp/actions/ActionGrid.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/scene/Grid3D.h"
#include "talp/scene/NodeGrid.h"
#include "talp/scene/TiledGrid3D.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

constexpr int kViewWidth = 64;
constexpr int kViewHeight = 48;

class GridGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(attachHeadlessView("gridactions", kViewWidth, kViewHeight)) << "no headless GL surface";
        Director::getInstance()->setContentScaleFactor(1.0f);
        Director::getInstance()->setProjection(Director::Projection::_2D);
    }
    void TearDown() override { ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }
};

// Runs one effect at a time on a fresh node grid.
class GridEffectTest : public GridGLTest
{
protected:
    // Starts the effect on a new node grid and applies it at time t.
    NodeGrid* start(GridAction* action, float t)
    {
        EXPECT_NE(action, nullptr);
        node = NodeGrid::create();
        action->startWithTarget(node);
        action->update(t);
        return node;
    }

    NodeGrid* node = nullptr;
};

inline Vec3 vertexAt(const Grid3D* grid, int i, int j)
{
    const int rows = int(grid->getGridSize().height);
    const size_t k = size_t(i * (rows + 1) + j) * 3;
    const auto& v = grid->getVertices();
    return Vec3(v[k], v[k + 1], v[k + 2]);
}

inline TileQuad tileAt(const TiledGrid3D* grid, int i, int j)
{
    const int rows = int(grid->getGridSize().height);
    const size_t k = size_t(rows * i + j) * 12;
    const auto& v = grid->getVertices();
    TileQuad q;
    q.bl = Vec3(v[k], v[k + 1], v[k + 2]);
    q.br = Vec3(v[k + 3], v[k + 4], v[k + 5]);
    q.tl = Vec3(v[k + 6], v[k + 7], v[k + 8]);
    q.tr = Vec3(v[k + 9], v[k + 10], v[k + 11]);
    return q;
}

inline Grid3D* grid3DOf(NodeGrid* node)
{
    return dynamic_cast<Grid3D*>(node->getGrid());
}

inline TiledGrid3D* tiledOf(NodeGrid* node)
{
    return dynamic_cast<TiledGrid3D*>(node->getGrid());
}

} // namespace test
} // namespace talp
