// The tiled effects: tiles moved, hidden, shrunk and lifted by their rules.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "GridActionsTestSupport.h"
#include "talp/actions/ActionTiledGrid.h"

using namespace talp;
using test::tileAt;
using test::tiledOf;

namespace {

constexpr float kPi = 3.1415927f;

// A hidden tile is one with all four corners at the origin. A tile shrunk to a point elsewhere
// does not count as hidden.
bool isZero(const TileQuad& q)
{
    for (const Vec3* c : {&q.bl, &q.br, &q.tl, &q.tr})
        if (c->x != 0 || c->y != 0 || c->z != 0) return false;
    return true;
}

bool sameQuad(const TileQuad& a, const TileQuad& b)
{
    return a.bl == b.bl && a.br == b.br && a.tl == b.tl && a.tr == b.tr;
}

// Takes the quad by value, so the caller's rest tile stays as it is. All corners get the same
// offset, which keeps the shape of the tile.
TileQuad moved(TileQuad q, float dx, float dy, float dz = 0)
{
    for (Vec3* c : {&q.bl, &q.br, &q.tl, &q.tr}) {
        c->x += dx;
        c->y += dy;
        c->z += dz;
    }
    return q;
}

// The order the shuffling effects draw from the generator as it stands.
std::vector<unsigned int> drawOrder(unsigned int count)
{
    // Begins with the identity order and then swaps each place, from the last to the first, with a
    // random one at or before it. The caller seeds the generator first, and the call uses exactly
    // count draws.
    std::vector<unsigned int> order(count);
    for (unsigned int i = 0; i < count; ++i)
        order[i] = i;
    // The index is signed so that the loop can end below 0; with a count of 0 it starts at -1 and
    // does not run.
    for (int i = int(count) - 1; i >= 0; --i) {
        // At i = 0 the remainder is always 0, but the draw is still taken and moves the generator
        // on.
        const unsigned int j = unsigned(std::rand()) % unsigned(i + 1);
        std::swap(order[size_t(i)], order[j]);
    }
    return order;
}

} // namespace

// Runs a tiled effect to one time and hands back its grid. The tests then compare the tiles with
// the rest tiles of the same grid, which the effects leave unchanged.
class TiledEffectTest : public test::GridEffectTest
{
protected:
    TiledGrid3D* run(TiledGrid3DAction* action, float t) { return tiledOf(start(action, t)); }
};

TEST_F(TiledEffectTest, ShuffleTilesSendsEveryTileToItsPlaceInTheSeededOrder)
{
    const unsigned int seed = 42;
    auto* shuffle = ShuffleTiles::create(1, Size(4, 3), seed);
    TiledGrid3D* grid = run(shuffle, 1);
    ASSERT_NE(grid, nullptr);

    // Seeded only after the run: the effect seeds the generator itself with the same number, so
    // both orders come from the same draws.
    std::srand(seed);
    const std::vector<unsigned int> order = drawOrder(12);
    const Vec2 step = grid->getStep();
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 3; ++y) {
            // Tiles are numbered down each column, three to a column here. A k of 7 means column
            // 2, row 1, so tile (0, 1) would travel two columns and no rows.
            const unsigned int k = order[size_t(x * 3 + y)];
            const int dx = int(k / 3) - x, dy = int(k % 3) - y;
            // The delta counts whole tiles; multiplying it by the grid's step turns it into
            // points.
            const Size delta = shuffle->getDelta(Size(float(x), float(y)));
            EXPECT_EQ(delta.width, dx);
            EXPECT_EQ(delta.height, dy);
            const TileQuad want =
                moved(grid->restTileAt(Vec2(float(x), float(y))), float(int(dx * step.x)), float(int(dy * step.y)));
            EXPECT_TRUE(sameQuad(tileAt(grid, x, y), want)) << "tile " << x << "," << y;
        }
    }

    // Halfway the offsets are truncated to whole points.
    shuffle->update(0.5f);
    // The time goes back from 1 to 0.5, and the expected tile is built from the rest tile. This
    // holds only if each update starts from rest and does not add to the last picture.
    const Size d = shuffle->getDelta(Size(1, 1));
    const TileQuad half =
        moved(grid->restTileAt(Vec2(1, 1)), float(int(d.width * 0.5f * step.x)), float(int(d.height * 0.5f * step.y)));
    EXPECT_TRUE(sameQuad(tileAt(grid, 1, 1), half));

    // The same seed gives the same shuffle.
    auto* again = ShuffleTiles::create(1, Size(4, 3), seed);
    run(again, 1);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(again->getDelta(Size(float(x), float(y))).width,
                      shuffle->getDelta(Size(float(x), float(y))).width);
}

TEST_F(TiledEffectTest, TheKeepSeedContinuesTheProgramsRandomSequence)
{
    // This seed value tells the effect not to seed, so it goes on from the state set here. Had it
    // reseeded, its order would not match the one drawn after the second srand(77).
    std::srand(77);
    auto* shuffle = ShuffleTiles::create(1, Size(3, 3), 0xFFFFFFFFu);
    // Time 0 is enough, because the order is drawn when the effect starts and the deltas do not
    // depend on time.
    run(shuffle, 0);
    std::srand(77);
    const std::vector<unsigned int> order = drawOrder(9);
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) {
            const unsigned int k = order[size_t(x * 3 + y)];
            EXPECT_EQ(shuffle->getDelta(Size(float(x), float(y))).width, int(k / 3) - x);
            EXPECT_EQ(shuffle->getDelta(Size(float(x), float(y))).height, int(k % 3) - y);
        }
    }
}

TEST_F(TiledEffectTest, ShuffleTilesOnOneTileStaysPut)
{
    // The smallest grid: the single draw is taken modulo 1, so the tile can only be sent to its
    // own place.
    auto* shuffle = ShuffleTiles::create(1, Size(1, 1), 5);
    TiledGrid3D* grid = run(shuffle, 1);
    EXPECT_EQ(shuffle->getDelta(Size(0, 0)).width, 0);
    EXPECT_EQ(shuffle->getDelta(Size(0, 0)).height, 0);
    EXPECT_TRUE(sameQuad(tileAt(grid, 0, 0), grid->restTileAt(Vec2(0, 0))));
}

TEST_F(TiledEffectTest, FadeOutTRTilesHidesShrinksAndShowsBySweep)
{
    auto* fade = FadeOutTRTiles::create(1, Size(4, 4));
    TiledGrid3D* grid = run(fade, 0);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_TRUE(sameQuad(tileAt(grid, x, y), grid->restTileAt(Vec2(float(x), float(y)))));

    // t = 0.5: n = (2, 2), so sums below 4 but above 0 shrink, 4 and more show whole.
    fade->update(0.5f);
    // Tile (0, 0) has sum 0, the lowest there is, and is already gone, while tiles (2, 2) and (1,
    // 3) both have the limiting sum 4 and are whole.
    EXPECT_TRUE(isZero(tileAt(grid, 0, 0)));
    EXPECT_TRUE(sameQuad(tileAt(grid, 2, 2), grid->restTileAt(Vec2(2, 2))));
    EXPECT_TRUE(sameQuad(tileAt(grid, 1, 3), grid->restTileAt(Vec2(1, 3))));
    const Vec2 step = grid->getStep();
    // Tile (1, 2) has sum 3 out of 4, so f is about 0.82. With steps of 16 by 12 points its sides
    // move in by about 6.6 and its top and bottom by about 4.9.
    const float f = 1 - std::pow(3.0f / 4.0f, 6.0f);
    const TileQuad rest = grid->restTileAt(Vec2(1, 2));
    const TileQuad got = tileAt(grid, 1, 2);
    EXPECT_NEAR(got.bl.x, rest.bl.x + step.x / 2 * f, 1e-4);
    EXPECT_NEAR(got.bl.y, rest.bl.y + step.y / 2 * f, 1e-4);
    EXPECT_NEAR(got.tr.x, rest.tr.x - step.x / 2 * f, 1e-4);
    EXPECT_NEAR(got.br.y, rest.br.y + step.y / 2 * f, 1e-4);
    EXPECT_NEAR(got.tl.y, rest.tl.y - step.y / 2 * f, 1e-4);
}

TEST_F(TiledEffectTest, FadeOutBLTilesSweepsTheOtherWay)
{
    auto* fade = FadeOutBLTiles::create(1, Size(4, 4));
    TiledGrid3D* grid = run(fade, 0.75f);
    // n = (1, 1): sums above 2 hide entirely only at the end; here they shrink.
    EXPECT_TRUE(sameQuad(tileAt(grid, 0, 0), grid->restTileAt(Vec2(0, 0))));
    EXPECT_TRUE(sameQuad(tileAt(grid, 1, 1), grid->restTileAt(Vec2(1, 1))));
    // Neither at rest nor zero: together the two checks show a tile caught while shrinking.
    EXPECT_FALSE(sameQuad(tileAt(grid, 3, 3), grid->restTileAt(Vec2(3, 3))));
    EXPECT_FALSE(isZero(tileAt(grid, 3, 3)));
    fade->update(1);
    EXPECT_TRUE(isZero(tileAt(grid, 3, 3)));
    // The tile in the bottom left corner stays whole even at the end.
    EXPECT_TRUE(sameQuad(tileAt(grid, 0, 0), grid->restTileAt(Vec2(0, 0))));
}

TEST_F(TiledEffectTest, FadeOutUpAndDownWorkOnWholeRows)
{
    auto* up = FadeOutUpTiles::create(1, Size(3, 4));
    TiledGrid3D* grid = run(up, 0.5f); // n.y = 2
    const Vec2 step = grid->getStep();
    for (int x = 0; x < 3; ++x) {
        EXPECT_TRUE(isZero(tileAt(grid, x, 0)));
        const TileQuad rest = grid->restTileAt(Vec2(float(x), 1));
        const TileQuad got = tileAt(grid, x, 1);
        // Row 1 is halfway to the limit of 2, so f is 63/64, and with a step of 12 points the top
        // and bottom each move in by about 5.9.
        const float f = 1 - std::pow(0.5f, 6.0f);
        EXPECT_FLOAT_EQ(got.bl.x, rest.bl.x); // only vertically
        EXPECT_NEAR(got.bl.y, rest.bl.y + step.y / 2 * f, 1e-4);
        EXPECT_NEAR(got.tr.y, rest.tr.y - step.y / 2 * f, 1e-4);
        EXPECT_TRUE(sameQuad(tileAt(grid, x, 2), grid->restTileAt(Vec2(float(x), 2))));
        EXPECT_TRUE(sameQuad(tileAt(grid, x, 3), grid->restTileAt(Vec2(float(x), 3))));
    }

    auto* down = FadeOutDownTiles::create(1, Size(3, 4));
    // The grid variable now points to the grid of the second effect; the step taken above belongs
    // to the first.
    grid = run(down, 0.5f); // n.y = 2: rows 3 and up shrink, row 0 stays
    for (int x = 0; x < 3; ++x) {
        EXPECT_TRUE(sameQuad(tileAt(grid, x, 0), grid->restTileAt(Vec2(float(x), 0))));
        EXPECT_TRUE(sameQuad(tileAt(grid, x, 2), grid->restTileAt(Vec2(float(x), 2))));
        EXPECT_FALSE(sameQuad(tileAt(grid, x, 3), grid->restTileAt(Vec2(float(x), 3))));
    }
    // At the end the top row is gone, but row 0 remains, as the corner tile does in the diagonal
    // sweep.
    down->update(1);
    EXPECT_TRUE(isZero(tileAt(grid, 1, 3)));
    EXPECT_TRUE(sameQuad(tileAt(grid, 1, 0), grid->restTileAt(Vec2(1, 0))));
}

TEST_F(TiledEffectTest, TurnOffTilesHidesTilesInTheSameOrderEveryTime)
{
    // Holds one list of hidden flags for each run, in the same tile order, so that the two runs
    // can be compared directly.
    std::vector<std::vector<bool>> runs;
    for (int r = 0; r < 2; ++r) {
        std::rand(); // disturb the generator between runs: seed 0 reseeds it
        auto* off = TurnOffTiles::create(1, Size(3, 4));
        TiledGrid3D* grid = run(off, 0.5f);
        std::vector<bool> hidden;
        int count = 0;
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 4; ++y) {
                hidden.push_back(isZero(tileAt(grid, x, y)));
                count += hidden.back();
            }
        // At time 0.5, half of the 12 tiles are off.
        EXPECT_EQ(count, 6);
        runs.push_back(hidden);

        off->update(1);
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 4; ++y)
                EXPECT_TRUE(isZero(tileAt(grid, x, y)));
        // Going back to time 0 brings the tiles back, so an update must also restore tiles and not
        // only hide them.
        off->update(0);
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 4; ++y)
                EXPECT_TRUE(sameQuad(tileAt(grid, x, y), grid->restTileAt(Vec2(float(x), float(y)))));
    }
    EXPECT_EQ(runs[0], runs[1]);

    // The first tiles of the seeded order go first.
    std::srand(9);
    // Drawn before the effect runs, which does no harm, since the effect seeds the generator with
    // 9 again on its own.
    const std::vector<unsigned int> order = drawOrder(12);
    TiledGrid3D* grid = run(TurnOffTiles::create(1, Size(3, 4), 9), 0.25f);
    for (unsigned int i = 0; i < 12; ++i) {
        const unsigned int k = order[i];
        // A quarter of 12 tiles is 3, so exactly the first three numbers of the order are hidden.
        // With four rows, number 7 is column 1, row 3.
        EXPECT_EQ(isZero(tileAt(grid, int(k / 4), int(k % 4))), i < 3) << "tile number " << k;
    }
}

TEST_F(TiledEffectTest, SplitRowsAndColsSlideAlternatelyByTheWindow)
{
    auto* cols = SplitCols::create(1, 3);
    TiledGrid3D* grid = run(cols, 0.25f);
    ASSERT_EQ(grid->getGridSize().width, 3);
    ASSERT_EQ(grid->getGridSize().height, 1);
    // The slide is a share of the window height, not of the tile: 12 points at a quarter of the
    // time. Even columns go down and odd ones go up.
    const float dy = 48 * 0.25f;
    EXPECT_TRUE(sameQuad(tileAt(grid, 0, 0), moved(grid->restTileAt(Vec2(0, 0)), 0, -dy)));
    EXPECT_TRUE(sameQuad(tileAt(grid, 1, 0), moved(grid->restTileAt(Vec2(1, 0)), 0, dy)));
    EXPECT_TRUE(sameQuad(tileAt(grid, 2, 0), moved(grid->restTileAt(Vec2(2, 0)), 0, -dy)));

    auto* rows = SplitRows::create(1, 2);
    grid = run(rows, 0.5f);
    ASSERT_EQ(grid->getGridSize().height, 2);
    // Rows slide by the window width, 64 · 0.5 = 32 points, even ones to the left and odd ones to
    // the right.
    EXPECT_TRUE(sameQuad(tileAt(grid, 0, 0), moved(grid->restTileAt(Vec2(0, 0)), -32, 0)));
    EXPECT_TRUE(sameQuad(tileAt(grid, 0, 1), moved(grid->restTileAt(Vec2(0, 1)), 32, 0)));
}

TEST_F(TiledEffectTest, ShatteredTilesChangeOnlyAtTheFirstStep)
{
    std::srand(3);
    auto* shatter = ShatteredTiles3D::create(1, Size(2, 2), 4, true);
    TiledGrid3D* grid = run(shatter, 0);
    std::srand(3);
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 2; ++y) {
            // The effect draws x for all four corners, then y, then z, with the corners in the
            // order bl, br, tl, tr. The three separate loops repeat that; merging them would give
            // the numbers to other coordinates. Range 4 gives offsets from -4 to 3.
            TileQuad want = grid->restTileAt(Vec2(float(x), float(y)));
            for (Vec3* c : {&want.bl, &want.br, &want.tl, &want.tr})
                c->x += std::rand() % 8 - 4;
            for (Vec3* c : {&want.bl, &want.br, &want.tl, &want.tr})
                c->y += std::rand() % 8 - 4;
            for (Vec3* c : {&want.bl, &want.br, &want.tl, &want.tr})
                c->z += std::rand() % 8 - 4;
            EXPECT_TRUE(sameQuad(tileAt(grid, x, y), want)) << "tile " << x << "," << y;
        }
    }
    // A copy of the vertices after the first step; the two later updates must leave every value as
    // it is.
    const std::vector<float> first = grid->getVertices();
    shatter->update(0.5f);
    shatter->update(1);
    EXPECT_EQ(grid->getVertices(), first);

    // ShakyTiles3D shakes anew every step.
    auto* shaky = ShakyTiles3D::create(1, Size(2, 2), 20, false);
    grid = run(shaky, 0);
    // The wide range of 20 and the 32 draws per step make it practically impossible for two steps
    // to give the same picture by chance.
    const std::vector<float> one = grid->getVertices();
    shaky->update(0.1f);
    EXPECT_NE(grid->getVertices(), one);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_FLOAT_EQ(tileAt(grid, x, y).tl.z, 0.0f);
}

TEST_F(TiledEffectTest, WavesAndJumpsLiftWholeTiles)
{
    const float t = 0.3f;
    auto* waves = WavesTiles3D::create(1, Size(3, 3), 2, 10);
    waves->setAmplitudeRate(0.5f);
    TiledGrid3D* grid = run(waves, t);
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) {
            const TileQuad rest = grid->restTileAt(Vec2(float(x), float(y)));
            // The phase comes from the bottom left corner at rest and serves the whole tile, so
            // the tile rises without tilting. Tile (0, 0) has phase 1.2π and ends at about -2.9.
            const float z = std::sin(t * kPi * 2 * 2 + (rest.bl.y + rest.bl.x) * 0.01f) * 10 * 0.5f;
            const TileQuad got = tileAt(grid, x, y);
            for (const Vec3* c : {&got.bl, &got.br, &got.tl, &got.tr})
                EXPECT_FLOAT_EQ(c->z, z);
        }
    }

    grid = run(JumpTiles3D::create(1, Size(3, 2), 3, 8), t);
    const float s1 = std::sin(kPi * t * 3 * 2) * 8;
    // The added 1 is half a wave, so the two groups move in opposite directions: here s1 is about
    // -4.7 and s2 about 4.7. Tiles with an even x + y take s1, which makes a chessboard.
    const float s2 = std::sin(kPi * (t * 3 * 2 + 1)) * 8;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_TRUE(sameQuad(tileAt(grid, x, y),
                                 moved(grid->restTileAt(Vec2(float(x), float(y))), 0, 0, (x + y) % 2 ? s2 : s1)));
}

// The tiles shake by the same draw as the points of Shaky3D, for every range.
TEST_F(TiledEffectTest, ShakingTilesDrawEveryRangeAsTheIntegersOfItsFormula)
{
    // An ordinary range, the first whose double no longer fits an int, and the largest.
    for (int range : {3, INT_MAX / 2 + 1, INT_MAX}) {
        for (bool shattered : {false, true}) {
            SCOPED_TRACE(std::to_string(range) + (shattered ? " shattered" : " shaky"));
            std::srand(5);
            // The cast gives both branches of the conditional a common type, as pointers to two
            // different effect classes have none of their own.
            TiledGrid3DAction* action =
                shattered ? static_cast<TiledGrid3DAction*>(ShatteredTiles3D::create(1, Size(2, 2), range, true))
                          : ShakyTiles3D::create(1, Size(2, 2), range, true);
            TiledGrid3D* grid = run(action, 0.5f);
            ASSERT_NE(grid, nullptr);
            std::srand(5);
            // The factor 2LL makes the arithmetic 64 bits wide, so doubling INT_MAX does not
            // overflow.
            const auto draw = [range] { return static_cast<float>(std::rand() % (2LL * range) - range); };
            for (int x = 0; x < 2; ++x) {
                for (int y = 0; y < 2; ++y) {
                    TileQuad want = grid->restTileAt(Vec2(float(x), float(y)));
                    // Twelve draws per tile, grouped by coordinate. One expected order serves both
                    // effects, so they have to draw alike.
                    for (Vec3* c : {&want.bl, &want.br, &want.tl, &want.tr})
                        c->x += draw();
                    for (Vec3* c : {&want.bl, &want.br, &want.tl, &want.tr})
                        c->y += draw();
                    for (Vec3* c : {&want.bl, &want.br, &want.tl, &want.tr})
                        c->z += draw();
                    EXPECT_TRUE(sameQuad(tileAt(grid, x, y), want)) << "tile " << x << "," << y;
                }
            }
        }
    }
}
