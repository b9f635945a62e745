// Anti-aliased Euclidean distance transform used to turn glyph coverage into a
// distance field that scales without blurring.
#pragma once

namespace talp {
namespace distancefield {

// Gradient estimate of a coverage grid (values 0..1), w x h doubles.
void computeGradient(const double* img, int w, int h, double* gx, double* gy);
// Distances from each point to the edge of the background (value 0) region.
void edtaa3(const double* img, const double* gx, const double* gy, int w, int h, short* distx, short* disty,
            double* dist);

} // namespace distancefield
} // namespace talp
