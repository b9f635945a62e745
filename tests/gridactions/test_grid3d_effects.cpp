// The effects on grids of shared points, checked against their formulas at chosen times.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "GridActionsTestSupport.h"
#include "talp/actions/ActionGrid3D.h"
#include "talp/actions/ActionPageTurn3D.h"

using namespace talp;
using test::grid3DOf;
using test::vertexAt;

namespace {

constexpr float kPi = 3.1415927f;

// rest (x, y, z), column, row → the vertex expected.
using Formula = std::function<Vec3(const Vec3&, int, int)>;

} // namespace

// Starts an effect, leaves it at one chosen time, and compares the mesh it wrote with a formula
// applied to the rest mesh.
class Grid3DEffectTest : public test::GridEffectTest
{
protected:
    Grid3D* run(Grid3DAction* action, float t) { return grid3DOf(start(action, t)); }

    // The formula runs exactly once per point, column by column with rows inside. The shaking
    // tests draw random numbers inside the formula, so this order and count are part of the
    // contract. A null grid ends only this helper, not the calling test.
    void expectEveryPoint(Grid3D* grid, const Formula& formula, float tolerance = 1e-3f)
    {
        ASSERT_NE(grid, nullptr);
        const int w = int(grid->getGridSize().width), h = int(grid->getGridSize().height);
        // Both bounds are inclusive because w cells have w + 1 columns of points: a 4 by 3 grid
        // has 5 · 4 = 20.
        for (int i = 0; i <= w; ++i) {
            for (int j = 0; j <= h; ++j) {
                const Vec3 want = formula(grid->restVertexAt(Vec2(float(i), float(j))), i, j);
                const Vec3 got = vertexAt(grid, i, j);
                EXPECT_NEAR(got.x, want.x, tolerance) << "point " << i << "," << j;
                EXPECT_NEAR(got.y, want.y, tolerance) << "point " << i << "," << j;
                EXPECT_NEAR(got.z, want.z, tolerance) << "point " << i << "," << j;
            }
        }
    }
};

TEST_F(Grid3DEffectTest, Waves3DRaisesZAlongTheDiagonal)
{
    // Three waves make the phase 6π·t, so time 1 completes whole turns and repeats time 0, while
    // 0.3 stops inside a turn at 1.8π.
    for (float t : {0.0f, 0.3f, 1.0f}) {
        auto* waves = Waves3D::create(1, Size(4, 3), 3, 12);
        waves->setAmplitudeRate(0.5f);
        Grid3D* grid = run(waves, t);
        expectEveryPoint(grid, [t](const Vec3& v, int, int) {
            return Vec3(v.x, v.y, v.z + std::sin(kPi * t * 3 * 2 + (v.y + v.x) * 0.01f) * 12 * 0.5f);
        });
    }
    // At time 0 the picture is already bent.
    Grid3D* grid = run(Waves3D::create(1, Size(4, 3), 3, 12), 0);
    // The far corner rests at (64, 48), so its phase is 1.12 and z is about 10.8.
    EXPECT_NEAR(vertexAt(grid, 4, 3).z, std::sin((64 + 48) * 0.01f) * 12, 1e-4);
}

TEST_F(Grid3DEffectTest, Ripple3DMovesOnlyPointsInsideTheRadius)
{
    const Vec2 centre(20, 20);
    const float radius = 25, t = 0.4f;
    Grid3D* grid = run(Ripple3D::create(1, Size(4, 4), centre, radius, 2, 9), t);
    int inside = 0;
    // The lambda captures by reference because it also counts the points within the radius.
    expectEveryPoint(grid, [&](const Vec3& v, int, int) {
        const float d = centre.distance(Vec2(v.x, v.y));
        if (d >= radius) return v;
        ++inside;
        const float r = radius - d;
        // The lift fades with the square of the depth inside the circle. For the point at (16,
        // 12), d is about 8.94 and r about 16.06, which scales the 9 by about 0.41 and gives z of
        // about 1.27.
        return Vec3(v.x, v.y, v.z + std::sin(t * kPi * 2 * 2 + r * 0.1f) * 9 * (r / radius) * (r / radius));
    });
    // Without a point inside the circle the comparison would prove only that nothing moves.
    EXPECT_GT(inside, 0);
    EXPECT_FLOAT_EQ(vertexAt(grid, 4, 4).z, 0.0f);
}

TEST_F(Grid3DEffectTest, LiquidKeepsTheBorderInPlace)
{
    const float t = 0.35f;
    Grid3D* grid = run(Liquid::create(1, Size(4, 3), 2, 6), t);
    expectEveryPoint(grid, [t](const Vec3& v, int i, int j) {
        // On a 4 by 3 grid this leaves six inner points that move, columns 1 to 3 of rows 1 and 2.
        if (i == 0 || j == 0 || i == 4 || j == 3) return v;
        return Vec3(v.x + std::sin(t * kPi * 2 * 2 + v.x * 0.01f) * 6,
                    v.y + std::sin(t * kPi * 2 * 2 + v.y * 0.01f) * 6, v.z);
    });
}

TEST_F(Grid3DEffectTest, WavesMovesYFromTheAlreadyMovedX)
{
    const float t = 0.6f;
    struct Case
    {
        bool horizontal, vertical;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        Grid3D* grid = run(Waves::create(1, Size(3, 3), 1, 7, c.horizontal, c.vertical), t);
        expectEveryPoint(grid, [&](const Vec3& v, int, int) {
            Vec3 out = v;
            // The vertical flag moves x and the horizontal flag moves y. The y line reads out.x,
            // so the order matters: at rest point (0, 0), x becomes about -4.11 and y then about
            // -3.88, where the rest x would give -4.11 again.
            if (c.vertical) out.x = v.x + std::sin(t * kPi * 2 + v.y * 0.01f) * 7;
            if (c.horizontal) out.y = v.y + std::sin(t * kPi * 2 + out.x * 0.01f) * 7;
            return out;
        });
    }
}

TEST_F(Grid3DEffectTest, TwirlTurnsAboutItsPosition)
{
    const Vec2 c(30, 20);
    const float t = 0.2f;
    Grid3D* grid = run(Twirl::create(1, Size(4, 4), c, 2, 3), t);
    expectEveryPoint(grid, [&](const Vec3& v, int i, int j) {
        // The distance is counted in grid cells from the middle of the 4 by 4 grid, not from c.
        // The corner has r of about 2.83, and the middle point has angle 0 wherever c lies.
        const float r = Vec2(i - 2.0f, j - 2.0f).length();
        const float a = r * std::cos(1.5707964f + t * kPi * 2 * 2) * (3 * 0.1f);
        const float dx = std::sin(a) * (v.y - c.y) + std::cos(a) * (v.x - c.x);
        const float dy = std::cos(a) * (v.y - c.y) - std::sin(a) * (v.x - c.x);
        return Vec3(c.x + dx, c.y + dy, v.z);
    });
}

TEST_F(Grid3DEffectTest, Lens3DComputesOnceAndAgainOnlyAfterAMove)
{
    const float radius = 30;
    auto lensZ = [&](const Vec2& centre, const Vec3& v, float effect, bool concave) {
        const float d = Vec2(centre.x - v.x, centre.y - v.y).length();
        // At d = 0 the formula would give p = 1 and lift the centre by 30 · 0.7 = 21, so the
        // centre has to be excluded explicitly.
        if (d >= radius || d == 0) return v.z;
        float p = (radius - d) / radius;
        // This is p raised to the power effect. Halfway out, p = 0.5 with effect 0.7 gives l of
        // about 18.5 and a lift of about 12.9.
        const float l = std::exp(std::log(p) * effect) * radius;
        return concave ? v.z - l * effect : v.z + l * effect;
    };

    auto* lens = Lens3D::create(1, Size(4, 4), Vec2(16, 12), radius);
    Grid3D* grid = run(lens, 0.1f);
    expectEveryPoint(grid,
                     [&](const Vec3& v, int, int) { return Vec3(v.x, v.y, lensZ(Vec2(16, 12), v, 0.7f, false)); });
    // The centre point stays flat.
    EXPECT_FLOAT_EQ(vertexAt(grid, 1, 1).z, 0.0f);

    // A new lens effect alone shows nothing; later steps leave the grid alone.
    lens->setLensEffect(0.3f);
    lens->setConcave(true);
    // A marker no lens would write: if a later step recomputed the grid, this point would lose it.
    grid->setVertexAt(Vec2(2, 2), Vec3(1, 1, 1));
    lens->update(0.5f);
    EXPECT_EQ(vertexAt(grid, 2, 2), Vec3(1, 1, 1));

    lens->setPosition(Vec2(16, 12)); // the same place: still nothing
    lens->update(0.6f);
    EXPECT_EQ(vertexAt(grid, 2, 2), Vec3(1, 1, 1));

    // A real move makes the next step recompute from the rest mesh, and only now do the effect 0.3
    // and the concave setting from above show. Point (2, 2) is the new centre, so its marker gives
    // way to the flat rest position.
    lens->setPosition(Vec2(32, 24));
    lens->update(0.7f);
    expectEveryPoint(grid, [&](const Vec3& v, int, int) { return Vec3(v.x, v.y, lensZ(Vec2(32, 24), v, 0.3f, true)); });
}

TEST_F(Grid3DEffectTest, Shaky3DDrawsXYZPerPointFromTheSharedGenerator)
{
    // The flag changes the number of draws per point from two to three, so a z draw taken while
    // the flag is off would shift the numbers of the points after it.
    for (bool shakeZ : {false, true}) {
        std::srand(1234);
        Grid3D* grid = run(Shaky3D::create(1, Size(2, 2), 5, shakeZ), 0.5f);
        // Reseeding replays the effect's draws, which works because expectEveryPoint visits the
        // points in the order the effect does.
        std::srand(1234);
        expectEveryPoint(grid, [&](const Vec3& v, int, int) {
            Vec3 out = v;
            // With range 5 the offset runs from -5 to 4; +5 is not reached.
            out.x += std::rand() % 10 - 5;
            out.y += std::rand() % 10 - 5;
            if (shakeZ) out.z += std::rand() % 10 - 5;
            return out;
        });
    }
    // A range of 0 shakes nothing (and does not divide by zero).
    Grid3D* grid = run(Shaky3D::create(1, Size(2, 2), 0, true), 0.5f);
    expectEveryPoint(
        grid, [](const Vec3& v, int, int) { return v; }, 0);
}

// A draw of (rand() mod 2·range) − range is taken as the integers it names: twice a range past
// half the int range does not fit an int.
TEST_F(Grid3DEffectTest, Shaky3DDrawsEveryRangeAsTheIntegersOfItsFormula)
{
    // Doubled, the first range still fits an int, the second is one past its end at 2147483648,
    // and the last is the largest there is.
    for (int range : {INT_MAX / 2, INT_MAX / 2 + 1, INT_MAX}) {
        SCOPED_TRACE(range);
        std::srand(99);
        Grid3D* grid = run(Shaky3D::create(1, Size(2, 2), range, true), 0.5f);
        std::srand(99);
        // The long long factor keeps the product and the subtraction in 64 bits; only the finished
        // integer is turned into a float.
        const auto draw = [range] { return static_cast<float>(std::rand() % (2LL * range) - range); };
        expectEveryPoint(
            grid,
            [&](const Vec3& v, int, int) {
                Vec3 out = v;
                out.x += draw();
                out.y += draw();
                out.z += draw();
                return out;
            },
            0);
    }
}

TEST_F(Grid3DEffectTest, FlipX3DMirrorsThePictureByTheEnd)
{
    auto* flip = FlipX3D::create(1);
    Grid3D* grid = run(flip, 0);
    expectEveryPoint(grid, [](const Vec3& v, int, int) { return v; });

    flip->update(1);
    // The whole window is one tile: X = 64.
    EXPECT_NEAR(vertexAt(grid, 0, 0).x, 64, 1e-3);
    // With one cell the mesh has just four points, so the mirror is an exchange of columns 0 and 1
    // while y stays.
    EXPECT_NEAR(vertexAt(grid, 0, 1).x, 64, 1e-3);
    EXPECT_NEAR(vertexAt(grid, 1, 0).x, 0, 1e-3);
    EXPECT_NEAR(vertexAt(grid, 1, 1).x, 0, 1e-3);
    EXPECT_FLOAT_EQ(vertexAt(grid, 0, 1).y, 48);

    flip->update(0.5f);
    const float mx = std::cos(kPi * 0.5f / 2), mz = std::sin(kPi * 0.5f);
    // Halfway, mx is about 0.707 and mz is 1, so dx is about 18.75 and dz is 16. The floor makes
    // the depth a whole number.
    const float dx = 64 - 64 * mx, dz = std::fabs(std::floor(64 * mz / 4));
    EXPECT_NEAR(vertexAt(grid, 0, 0).x, dx, 1e-3);
    EXPECT_NEAR(vertexAt(grid, 0, 0).z, dz, 1e-3);
    // The opposite column moves inward by the same dx and takes the opposite depth.
    EXPECT_NEAR(vertexAt(grid, 1, 1).x, 64 - dx, 1e-3);
    EXPECT_NEAR(vertexAt(grid, 1, 1).z, -dz, 1e-3);
}

TEST_F(Grid3DEffectTest, FlipY3DMirrorsVertically)
{
    auto* flip = FlipY3D::create(1);
    Grid3D* grid = run(flip, 0);
    expectEveryPoint(grid, [](const Vec3& v, int, int) { return v; });
    flip->update(1);
    EXPECT_NEAR(vertexAt(grid, 0, 0).y, 48, 1e-3);
    EXPECT_NEAR(vertexAt(grid, 1, 0).y, 48, 1e-3);
    EXPECT_NEAR(vertexAt(grid, 0, 1).y, 0, 1e-3);
    EXPECT_NEAR(vertexAt(grid, 1, 1).y, 0, 1e-3);
    EXPECT_FLOAT_EQ(vertexAt(grid, 1, 1).x, 64);
}

TEST_F(Grid3DEffectTest, PageTurn3DStartsFlatAtHalfDepthAndCurlsLater)
{
    auto* page = PageTurn3D::create(1, Size(4, 4));
    Grid3D* grid = run(page, 0);
    // At time 0 the formula below has θ = π/2, which gives x and y back unchanged and a z near 0
    // that the lower limit raises to 0.5.
    expectEveryPoint(grid, [](const Vec3& v, int, int) { return Vec3(v.x, v.y, 0.5f); });

    const float t = 0.6f;
    page->update(t);
    expectEveryPoint(grid, [t](const Vec3& v, int, int) {
        const float theta = 1.5707964f - 1.5707964f * std::sqrt(t);
        const float s = std::sin(theta), c = std::cos(theta);
        // The apex ay stays at -100 until time 0.25 and then drops with the square of the time
        // past it: at 0.6 it is -161.25.
        const float tt = std::max(t - 0.25f, 0.0f);
        const float ay = -100 - 500 * tt * tt;
        const float R = std::sqrt(v.x * v.x + (v.y - ay) * (v.y - ay));
        const float r = R * s;
        // Dividing by sin θ needs a time below 1, where θ is still above 0. R cannot be 0, since
        // ay is at most -100 and rest y is not negative.
        const float beta = std::asin(v.x / R) / s;
        Vec3 out;
        out.x = beta <= 3.141592653589793 ? r * std::sin(beta) : 0;
        out.y = R + ay - r * (1 - std::cos(beta)) * s;
        out.z = std::max(r * (1 - std::cos(beta)) * c / 7, 0.5f);
        return out;
    });
    // The far corner has curled away from its rest place.
    EXPECT_LT(vertexAt(grid, 4, 4).x, 64 - 1);
}
