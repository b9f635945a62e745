/*
 * Defines GL functions under their own names, so that a call is noted in the global glCalls and
 * then handed on, arguments unchanged, to the function that real() finds. Some wrappers keep a
 * bare count, others also append argument values, which lets a test check the order of calls as
 * well as their number. The record grows until resetGLCalls(), so a test resets, runs the drawing
 * code and then reads glCalls.
 */
#include "GLCallCounter.h"

#include "tests/support/GLInterpose.h"

GLCallCounts glCalls;

// Assigning a fresh struct zeroes the counts and empties the vectors in one step, so a field added
// to GLCallCounts needs no change here.
void resetGLCalls()
{
    glCalls = GLCallCounts();
}

namespace {
// F has to match the named function's signature exactly, since the compiler cannot check a string
// against a type.
template <typename F> F real(const char* name)
{
    return talp::test::realGL<F>(name);
}
} // namespace

extern "C" {

void GL_APIENTRY glUseProgram(GLuint program)
{
    // The static is filled on the first call only; later calls use the stored pointer. The other
    // wrappers do the same.
    static auto f = real<void(GL_APIENTRY*)(GLuint)>("glUseProgram");
    ++glCalls.useProgram;
    f(program);
}

void GL_APIENTRY glBlendFunc(GLenum s, GLenum d)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum, GLenum)>("glBlendFunc");
    ++glCalls.blendFunc;
    f(s, d);
}

void GL_APIENTRY glEnable(GLenum cap)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum)>("glEnable");
    // Other capabilities, such as GL_DEPTH_TEST, are forwarded without leaving a trace in glCalls.
    if (cap == GL_BLEND) ++glCalls.enableBlend;
    f(cap);
}

void GL_APIENTRY glDisable(GLenum cap)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum)>("glDisable");
    if (cap == GL_BLEND) ++glCalls.disableBlend;
    f(cap);
}

void GL_APIENTRY glActiveTexture(GLenum unit)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum)>("glActiveTexture");
    ++glCalls.activeTexture;
    // Kept as an index: GL_TEXTURE2 is recorded as 2.
    glCalls.activeTextureUnits.push_back(unit - GL_TEXTURE0);
    f(unit);
}

void GL_APIENTRY glBindTexture(GLenum target, GLuint texture)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum, GLuint)>("glBindTexture");
    ++glCalls.bindTexture;
    // The target is not recorded, and an unbind shows up as texture 0.
    glCalls.boundTextures.push_back(texture);
    f(target, texture);
}

void GL_APIENTRY glEnableVertexAttribArray(GLuint index)
{
    static auto f = real<void(GL_APIENTRY*)(GLuint)>("glEnableVertexAttribArray");
    ++glCalls.enableAttrib;
    glCalls.enabledAttribs.push_back(index);
    f(index);
}

void GL_APIENTRY glDisableVertexAttribArray(GLuint index)
{
    static auto f = real<void(GL_APIENTRY*)(GLuint)>("glDisableVertexAttribArray");
    ++glCalls.disableAttrib;
    glCalls.disabledAttribs.push_back(index);
    f(index);
}

void GL_APIENTRY glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    static auto f = real<void(GL_APIENTRY*)(GLint, GLsizei, GLboolean, const GLfloat*)>("glUniformMatrix4fv");
    // A matrix upload raises both counts, and by one per call: an array of four matrices is still
    // one upload.
    ++glCalls.uniformUploads;
    ++glCalls.uniformMatrix4;
    f(location, count, transpose, value);
}

void GL_APIENTRY glUniform1i(GLint location, GLint v0)
{
    static auto f = real<void(GL_APIENTRY*)(GLint, GLint)>("glUniform1i");
    ++glCalls.uniformUploads;
    f(location, v0);
}

void GL_APIENTRY glUniform1f(GLint location, GLfloat v0)
{
    static auto f = real<void(GL_APIENTRY*)(GLint, GLfloat)>("glUniform1f");
    ++glCalls.uniformUploads;
    f(location, v0);
}

void GL_APIENTRY glUniform4f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3)
{
    static auto f = real<void(GL_APIENTRY*)(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f");
    ++glCalls.uniformUploads;
    f(location, v0, v1, v2, v3);
}

void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    // There is no separate counter for these draws; the size of this vector is their number.
    glCalls.drawElementsCounts.push_back(count);
    // With an index buffer bound the pointer is a byte offset: 12 with 16-bit indices means the
    // draw starts at index 6.
    glCalls.drawElementsOffsets.push_back(reinterpret_cast<uintptr_t>(indices));
    f(mode, count, type, indices);
}

void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    ++glCalls.drawArrays;
    f(mode, first, count);
}

void GL_APIENTRY glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    static auto f = real<void(GL_APIENTRY*)(GLenum, GLintptr, GLsizeiptr, const void*)>("glBufferSubData");
    ++glCalls.bufferSubData;
    // Offsets and sizes are pushed in pairs, so the same position in both vectors describes one
    // call.
    glCalls.bufferSubDataOffsets.push_back(offset);
    glCalls.bufferSubDataSizes.push_back(size);
    f(target, offset, size, data);
}

void GL_APIENTRY glFlush()
{
    static auto f = real<void(GL_APIENTRY*)()>("glFlush");
    ++glCalls.flush;
    f();
}

} // extern "C"
