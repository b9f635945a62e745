// The culling both layer classes share: for layouts of every kind (tiles larger than their
// cells, cells off the grid, one depth or a depth per row), seen through the 2D and the 3D
// projection, user cameras, moves, scales, turns, tilts, skews and depth, the cells it keeps
// hold every tile whose quad reaches the view, checked tile by tile; views that see the
// layer edge on, from behind or from past the end of numbers keep nothing or give bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "TileViewCheck.h"
#include "talp/effects/TMXMapHelpers.h"
#include "talp/foundation/Mat4.h"

using namespace talp;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kWidth = 960, kHeight = 640;
const float kZEye = kHeight / 1.1566f;

Mat4 projection2D()
{
    Mat4 m;
    Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &m);
    return m;
}

Mat4 projection3D(float farPlane = kZEye + kHeight / 2)
{
    Mat4 perspective, lookAt;
    Mat4::createPerspective(60, kWidth / kHeight, 10, farPlane, &perspective);
    Mat4::createLookAt(Vec3(kWidth / 2, kHeight / 2, kZEye), Vec3(kWidth / 2, kHeight / 2, 0), Vec3(0, 1, 0), &lookAt);
    return perspective * lookAt;
}

Mat4 translation(float x, float y, float z = 0)
{
    Mat4 m;
    Mat4::createTranslation(x, y, z, &m);
    return m;
}

// Turned by degrees about the x axis through the middle of the view.
Mat4 tilt(float degrees)
{
    Mat4 turn;
    Mat4::createRotationX(degrees * kPi / 180, &turn);
    return translation(kWidth / 2, kHeight / 2) * turn * translation(-kWidth / 2, -kHeight / 2);
}

Mat4 turn(float degrees)
{
    Mat4 m;
    Mat4::createRotationZ(degrees * kPi / 180, &m);
    return m;
}

Mat4 scale(float s)
{
    Mat4 m;
    Mat4::createScale(s, s, 1, &m);
    return m;
}

Mat4 skew(float x, float y)
{
    Mat4 m;
    m.m[4] = x; // x grows with y
    m.m[1] = y;
    return m;
}

// A camera at eye looking at target: its projection times the inverse of where it stands.
Mat4 camera(const Mat4& projection, const Vec3& eye, const Vec3& target)
{
    Mat4 view;
    Mat4::createLookAt(eye, target, Vec3(0, 1, 0), &view);
    return projection * view;
}

Mat4 orthographicCamera(float x, float y)
{
    Mat4 p;
    Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &p);
    return p * translation(-x, -y);
}

struct Layout
{
    const char* name;
    tmx::TileFootprint footprint;
    // How far off the grid cell (column, row) sits, within the footprint's pad.
    std::function<Vec2(int, int)> offGrid;
};

tmx::TileFootprint footprint(const Vec2& origin, const Vec2& column, const Vec2& row, double reach, double pad, int W,
                             int H)
{
    tmx::TileFootprint f;
    f.origin = origin;
    f.columnStep = column;
    f.rowStep = row;
    f.reach = reach;
    f.pad = pad;
    f.width = W;
    f.height = H;
    return f;
}

constexpr int kSide = 80;

std::vector<Layout> layouts()
{
    const int n = kSide;
    auto onGrid = [](int, int) { return Vec2::ZERO; };
    return {
        {"orthogonal", footprint(Vec2(0, (n - 1) * 32.f), Vec2(32, 0), Vec2(0, -32), 32, 0, n, n), onGrid},
        {"orthogonal of tiles three cells tall",
         footprint(Vec2(0, (n - 1) * 16.f), Vec2(16, 0), Vec2(0, -16), 48, 0, n, n), onGrid},
        {"isometric", footprint(Vec2((n - 1) * 32.f, (n - 1) * 32.f), Vec2(32, -16), Vec2(-32, -16), 64, 0, n, n),
         onGrid},
        // The fast class's staggered layer: one point a cell, tiles of 32.
        {"staggered, a point a cell", footprint(Vec2::ZERO, Vec2(1, 0), Vec2(0, 1), 32, 0, 6, 50), onGrid},
        // Odd columns half a cell down, as the hexagonal layout puts them.
        {"hexagonal", footprint(Vec2(0, (n - 1) * 32.f), Vec2(24, 0), Vec2(0, -32), 32, 32, n, n),
         [](int column, int) { return Vec2(0, column % 2 ? -16.f : 0.f); }},
        // Odd rows half a cell right, rows half a cell apart.
        {"staggered by rows", footprint(Vec2(0, (n - 1) * 16.f), Vec2(64, 0), Vec2(0, -16), 64, 64, n, n),
         [](int, int row) { return Vec2(row % 2 ? 32.f : 0.f, 0); }},
    };
}

struct View
{
    const char* name;
    Mat4 toClip;
};

std::vector<View> views()
{
    const Mat4 p2 = projection2D(), p3 = projection3D();
    return {
        {"2D", p2},
        {"2D moved 1500 right", p2 * translation(-1500, 0)},
        {"2D moved far", p2 * translation(-3000, 2000)},
        {"2D scaled a quarter", p2 * scale(0.25f)},
        {"2D scaled up and turned", p2 * translation(-2000, -1000) * scale(2.5f) * turn(30)},
        {"2D skewed", p2 * translation(-500, -300) * skew(0.6f, -0.3f)},
        {"2D pushed past the near plane", p2 * translation(0, 0, 2000)},
        {"user orthographic camera 1500 along", orthographicCamera(1500, 0)},
        {"3D", p3},
        {"3D pushed back 300", p3 * translation(-1000, -1000, -300)},
        {"3D pushed past the far plane", p3 * translation(0, 0, -900)},
        {"3D behind the eye", p3 * translation(0, 0, 700)},
        {"3D tilted 45", p3 * tilt(45) * translation(480 - 2048, 320 - 2048)},
        {"3D tilted -60", p3 * tilt(-60) * translation(-1000, -1500)},
        {"3D tilted 80 and turned", p3 * tilt(80) * turn(25) * translation(-800, -800)},
        {"3D tilted 90: edge on", p3 * tilt(90) * translation(-800, -800)},
        {"3D turned about y", p3 * translation(480, 0) *
                                  [] {
                                      Mat4 m;
                                      Mat4::createRotationY(50 * kPi / 180, &m);
                                      return m;
                                  }() *
                                  translation(-480, -200)},
        {"perspective camera low over the map, seeing the horizon",
         camera(projection3D(20000), Vec3(1500, -300, 60), Vec3(1500, 2000, 0))},
        {"perspective camera looking down from far",
         camera(projection3D(50000), Vec3(2000, 2000, 9000), Vec3(2000, 2000, 0))},
        {"moved past what floats hold", p2 * translation(-1e11f, 3e10f)},
    };
}

} // namespace

TEST(CellsInView, KeepEveryCellWhoseTileReachesTheView)
{
    for (const Layout& layout : layouts()) {
        for (const bool depthPerRow : {false, true}) {
            tmx::TileFootprint f = layout.footprint;
            const int W = f.width, H = f.height;
            // One depth for the layer, or the automatic one: -(H - row).
            auto depth = [&](int, int row) { return depthPerRow ? -(H - row) : -40; };
            f.zOrigin = depthPerRow ? -H : -40;
            f.zPerRow = depthPerRow ? 1 : 0;
            for (const View& view : views()) {
                SCOPED_TRACE(std::string(layout.name) + (depthPerRow ? ", a depth per row, " : ", ") + view.name);
                const tmx::CellRange range = tmx::cellsInView(view.toClip, f);
                std::string missing;
                int reaching = 0, c0 = W, c1 = -1, r0 = H, r1 = -1;
                for (int row = 0; row < H; ++row) {
                    for (int column = 0; column < W; ++column) {
                        const Vec2 p = f.origin + f.columnStep * float(column) + f.rowStep * float(row) +
                                       layout.offGrid(column, row);
                        const float r = static_cast<float>(f.reach), z = static_cast<float>(depth(column, row));
                        const Vec3 corners[4] = {Vec3(p.x, p.y, z), Vec3(p.x + r, p.y, z), Vec3(p.x + r, p.y + r, z),
                                                 Vec3(p.x, p.y + r, z)};
                        if (!tileview::reachesView(corners, view.toClip)) continue;
                        ++reaching;
                        c0 = std::min(c0, column);
                        c1 = std::max(c1, column);
                        r0 = std::min(r0, row);
                        r1 = std::max(r1, row);
                        const bool kept = column >= range.columnStart && column < range.columnEnd &&
                                          row >= range.rowStart && row < range.rowEnd;
                        if (!kept && missing.size() < 200)
                            missing += " (" + std::to_string(column) + ", " + std::to_string(row) + ")";
                    }
                }
                EXPECT_EQ(missing, "") << "tiles in view left out of columns " << range.columnStart << ".."
                                       << range.columnEnd << ", rows " << range.rowStart << ".." << range.rowEnd;
                if (reaching == 0) {
                    // Tiles of many depths are bounded as a slab as thick as one tile's
                    // rise, which may just reach the view.
                    const long kept = range.empty()
                                          ? 0L
                                          : long(range.columnEnd - range.columnStart) * (range.rowEnd - range.rowStart);
                    EXPECT_LE(kept, depthPerRow ? long(W) * H / 4 : 0L)
                        << range.columnStart << ".." << range.columnEnd << ", " << range.rowStart << ".."
                        << range.rowEnd;
                    continue;
                }
                // Few cells past those in view: their bounds and a ring around them, wider by
                // the cells a tile reaches over and for cells off the grid.
                const double step = std::min(f.columnStep.length(), f.rowStep.length());
                const int ring = 3 + static_cast<int>(std::ceil((f.reach + 2 * f.pad) / step));
                EXPECT_LE(range.columnEnd - range.columnStart, c1 - c0 + 1 + 2 * ring);
                EXPECT_LE(range.rowEnd - range.rowStart, r1 - r0 + 1 + 2 * ring);
            }
        }
    }
}

// The questions asked of a block of cells: whether any of its tiles can reach the view, and
// how large they look where they are largest. Over blocks of 16 x 16 cells (and a strip and a
// single cell) of every layout through every view, checked tile by tile: a block said out of
// view has no tile that reaches it, and every tile of a measured block that reaches the view
// and lies wholly in it looks no larger than measured, nor steps further to its neighbours.
TEST(CellsInView, BlocksOutOfViewHaveNoTileInItAndMeasuredOnesNoLargerTile)
{
    const Size viewport(kWidth, kHeight);
    struct Block
    {
        int x0, y0, x1, y1;
    };
    std::vector<Block> blocks;
    for (int y = 0; y < kSide; y += 16)
        for (int x = 0; x < kSide; x += 16)
            blocks.push_back({x, y, std::min(kSide, x + 16), std::min(kSide, y + 16)});
    blocks.push_back({3, 40, 77, 41});
    blocks.push_back({47, 2, 48, 3});
    size_t checked = 0, outOfView = 0;
    for (const Layout& layout : layouts()) {
        for (const bool depthPerRow : {false, true}) {
            tmx::TileFootprint f = layout.footprint;
            const int W = f.width, H = f.height;
            auto depth = [&](int, int row) { return depthPerRow ? -(H - row) : -40; };
            f.zOrigin = depthPerRow ? -H : -40;
            f.zPerRow = depthPerRow ? 1 : 0;
            for (const View& view : views()) {
                SCOPED_TRACE(std::string(layout.name) + (depthPerRow ? ", a depth per row, " : ", ") + view.name);
                // Per cell its tile's corners, whether it reaches the view, and its longest side in pixels.
                // Where a point shows, when it lies in the view.
                auto pixel = [&](const Vec3& p, Vec2& out) {
                    const Vec4 c = view.toClip * Vec4(p.x, p.y, p.z, 1);
                    if (!(c.w > 0) || std::fabs(c.x) > c.w || std::fabs(c.y) > c.w || std::fabs(c.z) > c.w)
                        return false;
                    out = Vec2(c.x / c.w * kWidth / 2, c.y / c.w * kHeight / 2);
                    return true;
                };
                auto cornerOf = [&](int column, int row) {
                    const Vec2 p =
                        f.origin + f.columnStep * float(column) + f.rowStep * float(row) + layout.offGrid(column, row);
                    return Vec3(p.x, p.y, static_cast<float>(depth(column, row)));
                };
                std::string wrong;
                for (const Block& b : blocks) {
                    if (b.x1 > W || b.y1 > H) continue;
                    const bool reaches = tmx::cellsReachView(view.toClip, f, b.x0, b.y0, b.x1, b.y1);
                    const tmx::CellsOnScreen seen =
                        tmx::measureCells(view.toClip, f, b.x0, b.y0, b.x1, b.y1, viewport, 4.8);
                    outOfView += !reaches;
                    for (int row = b.y0; row < b.y1 && wrong.size() < 300; ++row) {
                        for (int column = b.x0; column < b.x1; ++column) {
                            const Vec3 p = cornerOf(column, row);
                            const float r = static_cast<float>(f.reach);
                            const Vec3 corners[4] = {p, Vec3(p.x + r, p.y, p.z), Vec3(p.x + r, p.y + r, p.z),
                                                     Vec3(p.x, p.y + r, p.z)};
                            if (!tileview::reachesView(corners, view.toClip)) continue;
                            const std::string at = " (" + std::to_string(column) + ", " + std::to_string(row) + ")";
                            if (!reaches) wrong += " said out of view:" + at;
                            if (!seen.inView) wrong += " measured out of view:" + at;
                            if (!seen.measured) continue;
                            Vec2 q[4];
                            bool seenAll = true;
                            for (int i = 0; i < 4; ++i)
                                seenAll = seenAll && pixel(corners[i], q[i]);
                            // Measured over the part in view: tiles wholly in it.
                            if (!seenAll) continue;
                            ++checked;
                            double side = 0;
                            for (int i = 0; i < 4; ++i)
                                side = std::max(side, double((q[(i + 1) % 4] - q[i]).length()));
                            if (side > seen.extent * 1.001 + 1e-3)
                                wrong += " larger (" + std::to_string(side) + " > " + std::to_string(seen.extent) +
                                         "):" + at;
                            // The step to the next column and row within the tile's box, where
                            // the layout keeps to its grid and one depth: the next corner then
                            // lies over the part measured.
                            if (layout.footprint.pad > 0 || depthPerRow) continue;
                            const bool across = (f.columnStep.length() <= r * 1.001f),
                                       down = (f.rowStep.length() <= r * 1.001f);
                            Vec2 next;
                            if (across && column + 1 < W && pixel(cornerOf(column + 1, row), next) &&
                                (next - q[0]).length() > seen.alongColumns * 1.001 + 1e-3)
                                wrong += " a longer step along its row:" + at;
                            if (down && row + 1 < H && pixel(cornerOf(column, row + 1), next) &&
                                (next - q[0]).length() > seen.alongRows * 1.001 + 1e-3)
                                wrong += " a longer step along its column:" + at;
                        }
                    }
                }
                EXPECT_EQ(wrong.substr(0, 300), "");
            }
        }
    }
    EXPECT_GT(checked, 50000u) << "tiles measured";
    EXPECT_GT(outOfView, 1000u) << "blocks out of view";
}

TEST(CellsInView, ViewsThatAreNotNumbersKeepNothingAndLayoutsWithoutExtentKeepAll)
{
    tmx::TileFootprint f = footprint(Vec2(0, 0), Vec2(32, 0), Vec2(0, -32), 32, 0, 50, 40);
    Mat4 broken = projection2D();
    broken.m[0] = NAN;
    EXPECT_TRUE(tmx::cellsInView(broken, f).empty());
    broken = projection2D();
    broken.m[12] = INFINITY;
    EXPECT_TRUE(tmx::cellsInView(broken, f).empty());

    // Tiles of no size all lie on one point or line: no cell can be told from another.
    for (const Vec2& column : {Vec2(0, 0), Vec2(32, -32)}) {
        tmx::TileFootprint flat = f;
        flat.columnStep = column;
        flat.rowStep = Vec2(-32, 32) * (column.x != 0 ? 1.f : 0.f);
        const tmx::CellRange range = tmx::cellsInView(projection2D(), flat);
        EXPECT_EQ(range.columnStart, 0);
        EXPECT_EQ(range.columnEnd, 50);
        EXPECT_EQ(range.rowStart, 0);
        EXPECT_EQ(range.rowEnd, 40);
    }

    // Tiles that reach further than an int counts cells: the bounds are clamped to the layer
    // before they become cell numbers.
    tmx::TileFootprint huge = f;
    huge.reach = 1e12;
    const tmx::CellRange reaching = tmx::cellsInView(projection2D(), huge);
    EXPECT_EQ(reaching.columnStart, 0);
    EXPECT_GE(reaching.columnEnd, 30) << "the view's 960 points";
    EXPECT_LE(reaching.columnEnd, 34) << "and a ring";
    EXPECT_EQ(reaching.rowStart, 0);
    EXPECT_EQ(reaching.rowEnd, 40);

    // An empty layer has no cells.
    tmx::TileFootprint none = f;
    none.width = 0;
    EXPECT_TRUE(tmx::cellsInView(projection2D(), none).empty());
}
