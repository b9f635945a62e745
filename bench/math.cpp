// Mat4 multiply and Vec2 helpers against plain loops over the same data.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Vec2.h"

using namespace talp;

namespace {

// Loops that pair each element with its neighbour handle one item fewer, 1023.
constexpr size_t kCount = 1024;

// The fill is deterministic, so each benchmark that calls this gets the same matrices. The
// sequence runs on from one matrix to the next: 0.5, then 0.795 - 1 = -0.205, and so on. fmod
// keeps the sign of its argument, so later entries stay between -4 and 2 and the products cannot
// overflow.
std::vector<Mat4> makeMatrices()
{
    std::vector<Mat4> v(kCount);
    float f = 0.5f;
    for (Mat4& m : v) {
        for (float& e : m.m) {
            e = f;
            f = std::fmod(f * 1.37f + 0.11f, 3.0f) - 1.0f;
        }
    }
    return v;
}

// x runs from -40 to 56 and y from 1 to 53; index 100 gives (-37, 48). Because y is positive, the
// sum of two neighbours is at least 3 long, so normalizing it never meets a zero length.
std::vector<Vec2> makePoints()
{
    std::vector<Vec2> v(kCount);
    for (size_t i = 0; i < kCount; ++i)
        v[i] = Vec2(static_cast<float>(i % 97) - 40.0f, static_cast<float>(i % 53) + 1.0f);
    return v;
}

// Reference: the textbook triple loop on column-major arrays.
void plainMultiply(const float* a, const float* b, float* out)
{
    // Row r of column c is at 4 * c + r, and the result is a times b with a on the left. For c =
    // 1, r = 2, out[6] = a[2]*b[4] + a[6]*b[5] + a[10]*b[6] + a[14]*b[7]. out must not overlap a
    // or b, since it is written while they are still being read.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * k + r] * b[4 * c + k];
            out[4 * c + r] = sum;
        }
    }
}

void BM_Mat4Multiply(benchmark::State& state)
{
    const std::vector<Mat4> a = makeMatrices();
    std::vector<Mat4> out(kCount);
    for (auto _ : state) {
        // The bound keeps a[i + 1] inside the vector; the last element of out is never written.
        for (size_t i = 0; i + 1 < kCount; ++i)
            Mat4::multiply(a[i], a[i + 1], &out[i]);
        // Exposing the buffer and then clobbering memory makes the compiler treat the stored
        // products as used; otherwise it could drop the work.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_Mat4Multiply);

// Multiplies the same pairs as BM_Mat4Multiply, but assigns the operator's result instead of
// passing a destination, so the two can be compared directly.
void BM_Mat4MultiplyOperator(benchmark::State& state)
{
    const std::vector<Mat4> a = makeMatrices();
    std::vector<Mat4> out(kCount);
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < kCount; ++i)
            out[i] = a[i] * a[i + 1];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_Mat4MultiplyOperator);

void BM_PlainMultiply(benchmark::State& state)
{
    const std::vector<Mat4> a = makeMatrices();
    std::vector<Mat4> out(kCount);
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < kCount; ++i)
            plainMultiply(a[i].m, a[i + 1].m, out[i].m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_PlainMultiply);

void BM_Mat4TransformPoint(benchmark::State& state)
{
    // Copies one matrix out of the temporary vector, so m stays valid after that vector is gone.
    const Mat4 m = makeMatrices()[3];
    const std::vector<Vec2> pts = makePoints();
    std::vector<Vec3> out(kCount);
    for (auto _ : state) {
        // Each point stands alone here, so all 1024 are processed and the item count has no minus
        // one.
        for (size_t i = 0; i < kCount; ++i)
            m.transformVector(pts[i].x, pts[i].y, 0.0f, 1.0f, &out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Mat4TransformPoint);

void BM_Vec2Helpers(benchmark::State& state)
{
    const std::vector<Vec2> pts = makePoints();
    std::vector<Vec2> out(kCount);
    const Vec2 pivot(3.0f, -2.0f);
    for (auto _ : state) {
        float total = 0.0f;
        for (size_t i = 0; i + 1 < kCount; ++i) {
            Vec2 v = pts[i] + pts[i + 1];
            v.normalize();
            // Summing the dot product and the distance keeps both results in use through total.
            total += v.dot(pts[i]) + pts[i].getDistance(pts[i + 1]);
            out[i] = v.rotateAround(pivot, 0.25f);
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_Vec2Helpers);

// The arithmetic is written out on separate x and y arrays, with the pivot and angle of
// BM_Vec2Helpers; the split is done before timing starts.
void BM_PlainVec2Loop(benchmark::State& state)
{
    const std::vector<Vec2> pts = makePoints();
    std::vector<float> xs(kCount), ys(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        xs[i] = pts[i].x;
        ys[i] = pts[i].y;
    }
    std::vector<float> ox(kCount), oy(kCount);
    const float px = 3.0f, py = -2.0f;
    for (auto _ : state) {
        float total = 0.0f;
        for (size_t i = 0; i + 1 < kCount; ++i) {
            float x = xs[i] + xs[i + 1];
            float y = ys[i] + ys[i + 1];
            const float len = std::sqrt(x * x + y * y);
            // A shorter vector stays as it is, which avoids dividing by zero. The first pair,
            // (-40, 1) and (-39, 2), sums to (-79, 3) with length about 79.06.
            if (len >= 2e-37f) {
                x /= len;
                y /= len;
            }
            const float dx = xs[i + 1] - xs[i];
            const float dy = ys[i + 1] - ys[i];
            total += x * xs[i] + y * ys[i] + std::sqrt(dx * dx + dy * dy);
            const float s = std::sin(0.25f), c = std::cos(0.25f);
            // Turns (x, y) by 0.25 radians about the pivot. (4, -2), one unit to its right, would
            // go to about (3.969, -1.753). x and y must stay unchanged until both outputs are
            // computed.
            ox[i] = px + (x - px) * c - (y - py) * s;
            oy[i] = py + (x - px) * s + (y - py) * c;
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(ox.data());
        benchmark::DoNotOptimize(oy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_PlainVec2Loop);

} // namespace
