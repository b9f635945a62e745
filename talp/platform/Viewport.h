// The GL viewport the engine means (the window's or a render target's), and the guard band
// around the window's: a viewport twice the window's size, centred on it, with the projection
// halved in x and y to match. A vertex lands on the same window coordinates (a factor of two
// changes no rounding of the transform), but geometry that reaches past the window's edge, by
// up to half the window, stays inside the clip volume, where the software rasterizer would
// clip it on a slow path. (Its interpolation still rounds a linearly filtered sample the other
// way now and then: one step in a few channel values.) Only the renderer's batched triangles
// draw through the band; everything else (custom commands, a script's own GL, meshes) sees the
// viewport as it was set.
#pragma once

#include <GLES2/gl2.h>

namespace talp {
namespace viewport {

// Sets the viewport with no guard band (render targets, scripts' own calls).
void set(GLint x, GLint y, GLsizei width, GLsizei height);
// Sets the window's viewport; it takes a guard band when allowed and its size is even on that
// axis (the band's origin must be a whole pixel) and twice it fits GL_MAX_VIEWPORT_DIMS.
void setWithGuardBand(GLint x, GLint y, GLsizei width, GLsizei height);
// The viewport as last set (without the band), as glGetIntegerv(GL_VIEWPORT) gave it before.
void get(GLint out[4]);

// Whether the window's viewport may take a guard band (the driver's workarounds choose it; off
// by default). Changing it sets the viewport again.
void setGuardBandAllowed(bool allowed);
bool isGuardBandAllowed();

// Whether the next draws want the band (the renderer's batched triangles) or not (anything else);
// sets the GL viewport only when what is in effect changes.
void useGuardBand(bool use);

// What the projection's x and y rows are multiplied by for the viewport in effect: 0.5 on an
// axis with the band, 1 without.
float clipScaleX();
float clipScaleY();

} // namespace viewport
} // namespace talp
