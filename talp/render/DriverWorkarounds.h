// What the renderer does differently for a GL driver it knows to need it, chosen once from the
// driver's GL_RENDERER text when the renderer starts.
#pragma once

namespace talp {

struct DriverWorkarounds
{
    // The software rasterizer keeps a finished frame's storage (and the textures it names)
    // until it reuses that slot, and reuses the first free slot first: one huge frame leaves
    // the later slots full for the life of the context. The renderer walks those slots when
    // the game drops much at once (Renderer::releaseDriverFrameStorage).
    bool releaseFinishedFrames = false;

    // The software rasterizer clips every triangle that reaches past the viewport on a slow
    // path, and sprites at the window's edges do (the 3D projection's eye distance puts the
    // edges a fraction of a pixel outside its volume). The window's viewport takes a guard
    // band instead (talp/platform/Viewport.h): the vertices land where they did.
    bool viewportGuardBand = false;

    // The workarounds of the driver that calls itself `renderer` (GL_RENDERER; null or empty
    // for none known): none for a driver the table does not name.
    static DriverWorkarounds forRenderer(const char* renderer);
};

} // namespace talp
