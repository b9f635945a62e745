// What the frame being drawn into the screen clears, to what and when. Three places clear, and
// each decides from this one record and writes in it what it did:
// - the frame loop, at the frame's start: colour, and depth and stencil with it while a test is
//   left on for the whole game;
// - the renderer, at a camera pass's start: colour again, to the colour of a first layer that
//   fills the view (the layer's quad is then not drawn), when the record allows it;
// - the GL state cache, at the frame's first depth or stencil test: depth and stencil, when the
//   frame's start left them, so that a 2D frame that tests neither does not pay their clear.
// The record knows which depth, stencil and scissor tests are on: the GL state cache tells it of
// each switch, and a frame's start asks GL afresh (code that drives GL itself may have switched
// a test behind the cache between frames).
// Main thread only, like the GL state cache.
#pragma once

#include "talp/platform/GLExtensions.h"

namespace talp {

class ClearRecord
{
public:
    enum class When
    {
        NOT_CLEARED,
        FRAME_START,
        PASS_START,
        FIRST_TEST,
    };
    struct Clear
    {
        When when = When::NOT_CLEARED;
        // The camera pass it was made in, counted from 1; 0 before the frame's first pass.
        int pass = 0;
        // Colour: red, green, blue, alpha; depth and stencil: the first value.
        GLfloat value[4] = {0, 0, 0, 0};
    };

    // The record of the frame being drawn into the screen, or of the last one drawn.
    static ClearRecord& screen();

    // A new frame into the framebuffer bound now: clears colour, and depth and stencil too when
    // a depth or stencil test is on; else those wait for the first test.
    void clearAtFrameStart();
    // A camera pass starts.
    void beginPass() { ++_passes; }
    // The pass's first layer fills the view with `color`: clears the view's colour to it, in
    // place of the layer's quad, unless a depth, stencil or scissor test is on (a clear passes
    // no test and writes no depth, and a scissor of the game's own is left to the quad).
    // True when it cleared: the layer is then not drawn.
    bool clearColorAtPassStart(const GLfloat color[4]);
    // A depth or stencil test is about to be turned on: when depth and stencil wait and the
    // screen is bound (inside a render target the clears are the target's own), both are
    // cleared now, whole, whatever masks and scissor the drawing has set.
    void beforeTest();
    // The GL state cache switched a capability on or off (only the three tests are kept).
    void switched(GLenum capability, bool on);
    // GL's state was lost or reset behind the cache: the tests are asked of GL again.
    void forgetTests();

    const Clear& color() const { return _color; }
    const Clear& depth() const { return _depth; }
    const Clear& stencil() const { return _stencil; }
    int passes() const { return _passes; }
    // Whether depth and stencil still wait for the frame's first test.
    bool depthStencilWaiting() const { return _depthStencilWaiting; }

private:
    enum Test
    {
        DEPTH_TEST,
        STENCIL_TEST,
        SCISSOR_TEST,
        TEST_COUNT,
    };
    // On (1), off (0) or not known (-1); asked of GL only when not known.
    bool testOn(Test test);
    void clearedDepthStencil(When when);

    GLint _framebuffer = 0;
    // False outside a frame: nothing to clear lazily.
    bool _depthStencilWaiting = false;
    int _passes = 0;
    Clear _color, _depth, _stencil;
    int _tests[TEST_COUNT] = {-1, -1, -1};
};

} // namespace talp
