#include "talp/platform/Viewport.h"

namespace talp {
namespace viewport {

namespace {

struct State
{
    GLint rect[4] = {0, 0, 0, 0};
    bool known = false;   // rect was set through here (else GL's own viewport is the answer)
    bool allowed = false; // the driver wants the band
    bool wanted = false;  // rect is the window's, set with setWithGuardBand
    bool inUse = false;   // the draws want the band (useGuardBand)
    bool bandX = false;   // the band is in effect on that axis
    bool bandY = false;
    GLint maxDims[2] = {0, 0};
};

State& state()
{
    static State s;
    return s;
}

bool fits(GLsizei size, GLint maxSize)
{
    return size > 0 && size % 2 == 0 && size <= maxSize / 2;
}

// Sets GL's viewport to what is in effect now.
void apply()
{
    State& s = state();
    const bool band = s.allowed && s.wanted && s.inUse;
    if (band && s.maxDims[0] == 0) glGetIntegerv(GL_MAX_VIEWPORT_DIMS, s.maxDims);
    s.bandX = band && fits(s.rect[2], s.maxDims[0]);
    s.bandY = band && fits(s.rect[3], s.maxDims[1]);
    // Twice the size, centred on the window: x + w/2 stays the viewport's centre.
    const GLint padX = s.bandX ? s.rect[2] / 2 : 0;
    const GLint padY = s.bandY ? s.rect[3] / 2 : 0;
    glViewport(s.rect[0] - padX, s.rect[1] - padY, s.rect[2] + 2 * padX, s.rect[3] + 2 * padY);
}

void store(GLint x, GLint y, GLsizei width, GLsizei height, bool wanted)
{
    State& s = state();
    s.rect[0] = x;
    s.rect[1] = y;
    s.rect[2] = width;
    s.rect[3] = height;
    s.known = true;
    s.wanted = wanted;
    apply();
}

} // namespace

void set(GLint x, GLint y, GLsizei width, GLsizei height)
{
    store(x, y, width, height, false);
}

void setWithGuardBand(GLint x, GLint y, GLsizei width, GLsizei height)
{
    store(x, y, width, height, true);
}

void get(GLint out[4])
{
    State& s = state();
    if (!s.known) {
        glGetIntegerv(GL_VIEWPORT, out);
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = s.rect[i];
}

void setGuardBandAllowed(bool allowed)
{
    State& s = state();
    if (s.allowed == allowed) return;
    s.allowed = allowed;
    if (s.known && s.wanted) apply();
}

bool isGuardBandAllowed()
{
    return state().allowed;
}

void useGuardBand(bool use)
{
    State& s = state();
    if (s.inUse == use) return;
    s.inUse = use;
    // Only the window's viewport changes with it; and only where the band can be.
    if (s.known && s.wanted && s.allowed) apply();
}

float clipScaleX()
{
    return state().bandX ? 0.5f : 1.0f;
}

float clipScaleY()
{
    return state().bandY ? 0.5f : 1.0f;
}

} // namespace viewport
} // namespace talp
