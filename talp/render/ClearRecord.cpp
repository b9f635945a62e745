#include "talp/render/ClearRecord.h"

#include "talp/platform/Viewport.h"

namespace talp {

namespace {
constexpr GLenum kTestCapabilities[] = {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST};
} // namespace

ClearRecord& ClearRecord::screen()
{
    static ClearRecord record;
    return record;
}

void ClearRecord::clearAtFrameStart()
{
    *this = ClearRecord();
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_framebuffer);
    // Stencil with depth: on a packed depth-stencil surface a clear of depth alone must keep
    // the stencil bits, a read and a masked write of every pixel in a software rasterizer.
    // A test left on for the whole game (setDepthTest) has them cleared here.
    const bool depthStencil = testOn(DEPTH_TEST) || testOn(STENCIL_TEST);
    glClear(GL_COLOR_BUFFER_BIT | (depthStencil ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
    _color.when = When::FRAME_START;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, _color.value);
    if (depthStencil)
        clearedDepthStencil(When::FRAME_START);
    else
        _depthStencilWaiting = true;
}

bool ClearRecord::clearColorAtPassStart(const GLfloat color[4])
{
    if (testOn(DEPTH_TEST) || testOn(STENCIL_TEST) || testOn(SCISSOR_TEST)) return false;
    GLfloat clearColor[4];
    GLint viewport[4], scissor[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    viewport::get(viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    // A clear ignores the viewport; scissored to it, it covers the quad's pixels and no more
    // (a viewport over the whole target stays a plain clear of it).
    glEnable(GL_SCISSOR_TEST);
    glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
    glClearColor(color[0], color[1], color[2], color[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    glDisable(GL_SCISSOR_TEST);
    _color.when = When::PASS_START;
    _color.pass = _passes;
    for (int i = 0; i < 4; ++i)
        _color.value[i] = color[i];
    return true;
}

void ClearRecord::beforeTest()
{
    if (!_depthStencilWaiting) return;
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    if (framebuffer != _framebuffer) return;
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLboolean depthMask = GL_TRUE;
    GLint stencilFront = 0, stencilBack = 0;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilFront);
    glGetIntegerv(GL_STENCIL_BACK_WRITEMASK, &stencilBack);
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDepthMask(depthMask);
    glStencilMaskSeparate(GL_FRONT, GLuint(stencilFront));
    glStencilMaskSeparate(GL_BACK, GLuint(stencilBack));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    clearedDepthStencil(When::FIRST_TEST);
}

void ClearRecord::switched(GLenum capability, bool on)
{
    for (int test = 0; test < TEST_COUNT; ++test)
        if (kTestCapabilities[test] == capability) _tests[test] = on ? 1 : 0;
}

void ClearRecord::forgetTests()
{
    for (int& state : _tests)
        state = -1;
}

bool ClearRecord::testOn(Test test)
{
    if (_tests[test] < 0) _tests[test] = glIsEnabled(kTestCapabilities[test]) ? 1 : 0;
    return _tests[test] == 1;
}

void ClearRecord::clearedDepthStencil(When when)
{
    _depthStencilWaiting = false;
    _depth.when = _stencil.when = when;
    _depth.pass = _stencil.pass = _passes;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, _depth.value);
    GLint stencil = 0;
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencil);
    _stencil.value[0] = GLfloat(stencil);
}

} // namespace talp
