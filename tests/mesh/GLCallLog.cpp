/*
 * Each wrapper writes into the shared glLog first and then forwards its arguments unchanged
 * through a pointer that is looked up by name on the first call and kept in a static. Records pile
 * up until resetGLLog replaces the log with a fresh one, so counts cover everything since the last
 * reset.
 */
#include "GLCallLog.h"

#include "tests/support/GLInterpose.h"

GLCallLog glLog;

void resetGLLog()
{
    glLog = GLCallLog();
}

namespace {
template <typename F> F real(const char* name)
{
    return talp::test::realGL<F>(name);
}
} // namespace

extern "C" {

void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    // The lookup goes through real because calling the function by its own name would enter this
    // wrapper again.
    static auto f = real<void(GL_APIENTRY*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    static auto isEnabled = real<GLboolean(GL_APIENTRY*)(GLenum)>("glIsEnabled");
    ++glLog.drawElements;
    glLog.drawCounts.push_back(count);
    // Asked of GL just before the draw. One entry is pushed per call, so index i of drawCounts,
    // depthAtDraw and cullAtDraw describes the same draw.
    glLog.depthAtDraw.push_back(isEnabled(GL_DEPTH_TEST) == GL_TRUE);
    glLog.cullAtDraw.push_back(isEnabled(GL_CULL_FACE) == GL_TRUE);
    f(mode, count, type, indices);
}

void GL_APIENTRY glEnable(GLenum cap)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum)>("glEnable");
    // Counts calls, not changes of state: enabling twice in a row adds two.
    if (cap == GL_CULL_FACE) ++glLog.enableCull;
    if (cap == GL_DEPTH_TEST) ++glLog.enableDepth;
    f(cap);
}

void GL_APIENTRY glDisable(GLenum cap)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum)>("glDisable");
    if (cap == GL_CULL_FACE) ++glLog.disableCull;
    if (cap == GL_DEPTH_TEST) ++glLog.disableDepth;
    f(cap);
}

void GL_APIENTRY glCullFace(GLenum mode)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum)>("glCullFace");
    glLog.cullFaces.push_back(mode);
    f(mode);
}

void GL_APIENTRY glBindBuffer(GLenum target, GLuint buffer)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum, GLuint)>("glBindBuffer");
    glLog.bufferBinds.emplace_back(target, buffer);
    f(target, buffer);
}

void GL_APIENTRY glUniform4fv(GLint location, GLsizei count, const GLfloat* value)
{
    static auto f = real<void(GL_APIENTRY*)(GLint, GLsizei, const GLfloat*)>("glUniform4fv");
    glLog.uniform4fvCounts.push_back(count);
    f(location, count, value);
}

} // extern "C"
