#include "talp/render/ClearRecord.h"

namespace talp {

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
    const bool depthStencil = glIsEnabled(GL_DEPTH_TEST) || glIsEnabled(GL_STENCIL_TEST);
    glClear(GL_COLOR_BUFFER_BIT | (depthStencil ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
    _color.when = When::FRAME_START;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, _color.value);
    if (depthStencil)
        clearedDepthStencil(When::FRAME_START);
    else
        _depthStencilWaiting = true;
}

void ClearRecord::clearedColorAtPassStart(const GLfloat color[4])
{
    _color.when = When::PASS_START;
    _color.pass = _passes;
    for (int i = 0; i < 4; ++i)
        _color.value[i] = color[i];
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
