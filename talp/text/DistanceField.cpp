/*
 * Turns a grid of pixel coverage into distances to the nearest edge, with sub-pixel accuracy taken
 * from partly covered pixels. The unit gradients from computeGradient() are an input to edtaa3(),
 * so they must be computed first. edtaa3() gives each pixel a starting distance, then sweeps the
 * grid repeatedly, letting pixels adopt the edge pixel their neighbour found. Each candidate is
 * measured by distaa3(), which adds the whole-pixel displacement to the correction from
 * edgeDistance().
 */
#include "talp/text/DistanceField.h"

#include <cmath>

namespace talp {
namespace distancefield {

namespace {

constexpr double kSqrt2 = 1.4142136;

// Distance to the edge within one pixel, from its coverage and gradient.
double edgeDistance(double gx, double gy, double a)
{
    // The result is positive below half coverage and negative above it. With an axis-aligned or
    // zero gradient it is linear: coverage 0.25 gives 0.25 and 0.75 gives -0.25.
    double df;
    if (gx == 0 || gy == 0) {
        df = 0.5 - a;
    } else {
        double glength = std::sqrt(gx * gx + gy * gy);
        if (glength > 0) {
            gx /= glength;
            gy /= glength;
        }
        // By symmetry, direction signs and axis order don't affect the distance, so the vector is
        // folded to gx >= gy > 0 and one set of formulas is enough.
        gx = std::fabs(gx);
        gy = std::fabs(gy);
        if (gx < gy) {
            double t = gx;
            gx = gy;
            gy = t;
        }
        // a1 is the area of the corner triangle cut off when the edge passes through a pixel
        // corner. It separates three cases: a covered corner, a slanted strip, and all but a
        // corner. For a diagonal gradient a1 is 0.5, and coverage 0.125 gives 0.707 - 0.354 =
        // 0.354.
        double a1 = 0.5 * gy / gx;
        if (a < a1) {
            df = 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
        } else if (a < (1.0 - a1)) {
            df = (0.5 - a) * gx;
        } else {
            df = -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
        }
    }
    return df;
}

double distaa3(const double* img, const double* gximg, const double* gyimg, int w, int c, int xc, int yc, int xi,
               int yi)
{
    // Offsets run from the edge pixel to the pixel that stores them, so subtracting them from c
    // leads back to the edge pixel. With w = 10, c = 34 and offset (2, 1) that is 34 - 2 - 10 =
    // 22.
    int closest = c - xc - yc * w;
    double a = img[closest];
    double gx = gximg[closest];
    double gy = gyimg[closest];
    if (a > 1.0) a = 1.0;
    if (a < 0.0) a = 0.0;
    // A neighbour that still points at background has found no edge; this value equals the
    // starting distance, so it can't win.
    if (a == 0.0) return 1000000.0;
    double dx = xi;
    double dy = yi;
    double di = std::sqrt(dx * dx + dy * dy);
    double df;
    // A zero displacement means the candidate edge pixel is the pixel itself, so only its gradient
    // gives a direction. Otherwise the displacement serves as the edge normal.
    if (di == 0) {
        df = edgeDistance(gx, gy, a);
    } else {
        df = edgeDistance(dx, dy, a);
    }
    return di + df;
}

} // namespace

void computeGradient(const double* img, int w, int h, double* gx, double* gy)
{
    for (int i = 0; i < w * h; ++i)
        gx[i] = gy[i] = 0;
    for (int i = 1; i < h - 1; ++i) {
        for (int j = 1; j < w - 1; ++j) {
            int k = i * w + j;
            // Only partly covered pixels get a gradient; full, empty and border pixels keep the
            // zero set above, and the border is left out because the 3x3 window would leave the
            // grid.
            if (img[k] > 0.0 && img[k] < 1.0) {
                gx[k] = -img[k - w - 1] - kSqrt2 * img[k - 1] - img[k + w - 1] + img[k - w + 1] + kSqrt2 * img[k + 1] +
                        img[k + w + 1];
                gy[k] = -img[k - w - 1] - kSqrt2 * img[k - w] - img[k - w + 1] + img[k + w - 1] + kSqrt2 * img[k + w] +
                        img[k + w + 1];
                double glength = gx[k] * gx[k] + gy[k] * gy[k];
                if (glength > 0.0) {
                    glength = std::sqrt(glength);
                    gx[k] /= glength;
                    gy[k] /= glength;
                }
            }
        }
    }
}

void edtaa3(const double* img, const double* gx, const double* gy, int w, int h, short* distx, short* disty,
            double* dist)
{
    const double epsilon = 1e-3;
    int offset_u = -w, offset_ur = -w + 1, offset_r = 1, offset_rd = w + 1, offset_d = w, offset_dl = w - 1,
        offset_l = -1, offset_lu = -w - 1;

    for (int i = 0; i < w * h; ++i) {
        distx[i] = 0;
        disty[i] = 0;
        // Offsets of zero make each pixel its own edge candidate at first. Background starts at
        // the "not found" distance, and covered pixels start at zero or at their own sub-pixel
        // estimate.
        if (img[i] <= 0.0) {
            dist[i] = 1000000.0;
        } else if (img[i] < 1.0) {
            dist[i] = edgeDistance(gx[i], gy[i], img[i]);
        } else {
            dist[i] = 0.0;
        }
    }

    // One candidate step: take the neighbour's nearest edge point when it is closer.
    auto relax = [&](int i, int x, int y, int offset, int addx, int addy) {
        int c = i + offset;
        int cdistx = distx[c];
        int cdisty = disty[c];
        int newdistx = cdistx + addx;
        int newdisty = cdisty + addy;
        double newdist = distaa3(img, gx, gy, w, c, cdistx, cdisty, newdistx, newdisty);
        (void)x;
        (void)y;
        // The margin keeps ties and rounding noise from swapping candidates back and forth and
        // prolonging the passes.
        if (newdist < dist[i] - epsilon) {
            distx[i] = short(newdistx);
            disty[i] = short(newdisty);
            dist[i] = newdist;
        }
    };

    bool changed;
    int passes = 0;
    do {
        changed = false;
        auto sweep = [&](int i, int x, int y, int offset, int addx, int addy) {
            double old = dist[i];
            // Pixels at or below zero are already on or inside the edge and are left alone. A
            // background pixel right of a full one gets 1 + (0.5 - 1) = 0.5, and the next one 1.5.
            if (old > 0) {
                relax(i, x, y, offset, addx, addy);
                if (dist[i] < old - epsilon) changed = true;
            }
        };
        // Scan rows top to bottom.
        for (int y = 1; y < h; ++y) {
            int i = y * w;
            // The added step is the pixel's position minus the neighbour's, so the row above gives
            // (0, 1). Edge columns are handled apart because a sideways offset there would wrap
            // into another row.
            sweep(i, 0, y, offset_u, 0, 1);
            sweep(i, 0, y, offset_ur, -1, 1);
            ++i;
            for (int x = 1; x < w - 1; ++x, ++i) {
                sweep(i, x, y, offset_l, 1, 0);
                sweep(i, x, y, offset_lu, 1, 1);
                sweep(i, x, y, offset_u, 0, 1);
                sweep(i, x, y, offset_ur, -1, 1);
            }
            sweep(i, w - 1, y, offset_l, 1, 0);
            sweep(i, w - 1, y, offset_lu, 1, 1);
            sweep(i, w - 1, y, offset_u, 0, 1);
            // Right to left along the same row.
            i = y * w + w - 2;
            for (int x = w - 2; x >= 0; --x, --i)
                sweep(i, x, y, offset_r, -1, 0);
        }
        // Scan rows bottom to top.
        for (int y = h - 2; y >= 0; --y) {
            int i = y * w + w - 1;
            sweep(i, w - 1, y, offset_d, 0, -1);
            sweep(i, w - 1, y, offset_dl, 1, -1);
            --i;
            for (int x = w - 2; x > 0; --x, --i) {
                sweep(i, x, y, offset_r, -1, 0);
                sweep(i, x, y, offset_rd, -1, -1);
                sweep(i, x, y, offset_d, 0, -1);
                sweep(i, x, y, offset_dl, 1, -1);
            }
            sweep(i, 0, y, offset_r, -1, 0);
            sweep(i, 0, y, offset_rd, -1, -1);
            sweep(i, 0, y, offset_d, 0, -1);
            i = y * w + 1;
            for (int x = 1; x < w; ++x, ++i)
                sweep(i, x, y, offset_l, 1, 0);
        }
        ++passes;
        // Each pass propagates across the whole grid; a bound keeps odd input from looping.
    } while (changed && passes < 64);
}

} // namespace distancefield
} // namespace talp
