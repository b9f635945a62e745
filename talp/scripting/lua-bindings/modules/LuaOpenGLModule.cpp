/*
 * Exposes OpenGL ES 2 to Lua as a table named gl. An entry checks its argument slots against a
 * string of kind letters, converts the numbers with defined results for out-of-range values, calls
 * GL or the engine's state cache, and pushes the answer if there is one. Entries that take a table
 * also take an element count, and where GL works out by itself how much to read, that count is
 * checked before the table is copied to native memory. Registration needs the target table on top
 * of the Lua stack, and opens sbind before adding the GL node class and the function table.
 */
#include "talp/scripting/lua-bindings/modules/LuaOpenGLModule.h"

#include "talp/platform/Viewport.h"
#include "talp/render/GLStateCache.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbind_aliases.h"
#include "talp/scripting/lua-bindings/modules/GLNode.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Computes how many bytes GL reads or writes for an image with the given row alignment. An empty
// image gives 0, an unknown format or type gives -1, and callers must test for the negative value.
// Example: GL_RGB with GL_UNSIGNED_BYTE, 3 by 2, alignment 4 has rows of 9 bytes at a stride of
// 12, so the result is 12 + 9 = 21.
long long glImageByteCount(unsigned format, unsigned type, int width, int height, int alignment)
{
    if (width <= 0 || height <= 0) return 0;
    int components;
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        components = 1;
        break;
    case GL_LUMINANCE_ALPHA:
        components = 2;
        break;
    case GL_RGB:
        components = 3;
        break;
    case GL_RGBA:
    case GL_BGRA_EXT:
        components = 4;
        break;
    default:
        return -1;
    }
    long long pixel;
    switch (type) {
    case GL_UNSIGNED_BYTE:
        pixel = components;
        break;
    // The packed types hold the whole pixel in one 16-bit value, so the component count does not
    // matter here.
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        pixel = 2;
        break;
    case GL_HALF_FLOAT_OES:
        pixel = 2LL * components;
        break;
    case GL_FLOAT:
        pixel = 4LL * components;
        break;
    default:
        return -1;
    }
    // GL knows just these four alignments; another value falls back to 4, the GL default, which
    // also keeps the division below away from zero.
    if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) alignment = 4;
    const long long row = pixel * width;
    // Rounds the row up to the next multiple of the alignment: (9 + 3) / 4 * 4 = 12. The sum is
    // done in long long because width times pixel size can pass the range of int.
    const long long stride = (row + alignment - 1) / alignment * alignment;
    // The last row counts without its padding, since GL does not touch bytes after the final
    // pixel. Counting full strides would refuse tables that hold exactly enough data.
    return stride * (height - 1) + row;
}

namespace {

// ---- argument checks: every slot in order, then nothing more ----

// Kinds: n number, s string (nil passes, as the sbind check has it), S string that must
// not be nil, t table, T table or missing, b boolean.
bool checkArgs(lua_State* L, const char* kinds, const char* glName)
{
    // Walks the kind letters and the Lua slots in step, one letter for each slot, and stops at the
    // first mismatch. Callers return at once when this gives false.
    SbindCheckError err;
    int i = 1;
    for (const char* k = kinds; *k; ++k, ++i) {
        bool ok = true;
        switch (*k) {
        case 'n':
            ok = sbind_check_number(L, i, 0, &err) != 0;
            break;
        case 's':
            ok = sbind_check_string(L, i, 0, &err) != 0;
            break;
        case 'S':
            // nil would reach GL as no text at all.
            ok = lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER;
            if (!ok) {
                // This kind is tested without an sbind check, so the error details that
                // sbind_raise_error reads have to be filled in by hand.
                err.index = i;
                err.array = 0;
                err.type = "string";
            }
            break;
        case 't':
            ok = sbind_check_table(L, i, 0, &err) != 0;
            break;
        case 'T':
            ok = sbind_check_table(L, i, 1, &err) != 0;
            break;
        case 'b':
            ok = sbind_check_boolean(L, i, 0, &err) != 0;
            break;
        }
        if (!ok) {
            std::string text = std::string("#ferror in function '") + glName + "'.";
            sbind_raise_error(L, text.c_str(), &err);
            return false;
        }
    }
    // After the loop i is one past the last described slot: with "nn" the slots 1 and 2 were
    // checked and slot 3 must be the end. This is how surplus arguments are refused.
    if (!sbind_check_end(L, i, &err)) {
        std::string text = std::string("#ferror in function '") + glName + "'.";
        sbind_raise_error(L, text.c_str(), &err);
        return false;
    }
    return true;
}

double num(lua_State* L, int i)
{
    return sbind_number_at(L, i, 0);
}

// Truncated toward zero and saturated, so out-of-range values stay defined.
GLuint u32(lua_State* L, int i)
{
    double v = std::trunc(num(L, i));
    // Small negative numbers keep their 32-bit pattern, so a script can pass -1 for a mask of ones
    // and get 0xFFFFFFFF. Below the int32 range the result is 0x80000000, NaN gives 0, and 5e9
    // gives 0xFFFFFFFF.
    if (!(v >= 0)) {
        if (v <= -2147483648.0 || std::isnan(v)) return v <= -2147483648.0 ? 0x80000000u : 0u;
        return GLuint(int32_t(v));
    }
    return v >= 4294967295.0 ? 0xFFFFFFFFu : GLuint(v);
}

// Converts with truncation, so -2.7 becomes -2. NaN has to be tested on its own, because it fails
// both range comparisons and would reach the cast, where the result is undefined.
GLint i32(lua_State* L, int i)
{
    double v = std::trunc(num(L, i));
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return GLint(v);
}

GLfloat f32(lua_State* L, int i)
{
    return GLfloat(num(L, i));
}

// Keeps the low byte of the number, so 1 gives GL_TRUE and 256 gives 0, which is GL_FALSE.
GLboolean boolNum(lua_State* L, int i)
{
    return GLboolean(i32(L, i) & 0xFF);
}

// The copy makes the text independent of the Lua stack. Lua turns a number in the slot into a
// string in place, and a slot that is neither string nor number gives an empty string.
std::string str(lua_State* L, int i)
{
    size_t len = 0;
    const char* s = lua_tolstring(L, i, &len);
    return s ? std::string(s, len) : std::string();
}

// The message is built with snprintf first, because luaL_error's own formatter has no conversion
// for long long.
int sizeError(lua_State* L, const char* glName, long long given, long long needed)
{
    char text[160];
    std::snprintf(text, sizeof(text), "data of %lld elements too small in function '%s': %lld needed", given, glName,
                  needed);
    return luaL_error(L, "%s", text);
}

// The count argument n of the table at t; raises for a negative count.
bool countArg(lua_State* L, int i, const char* glName, long long* n)
{
    double v = num(L, i);
    // The negated comparison refuses NaN along with negative counts. The upper limit is 2^28, so
    // four bytes for each element come to 2^30 at most, and the byte sizes worked out by the
    // callers fit a 32-bit signed size. A fraction is cut off: 2.9 counts as 2.
    if (!(v >= 0) || v > 268435456.0) {
        luaL_error(L, "invalid element count %f in function '%s'", v, glName);
        return false;
    }
    *n = (long long)v;
    return true;
}

// Copies n entries, adding 1 to the index because Lua arrays start at 1. The table's real length
// is not asked for; 0 is the default handed to the field read. The count should come from
// countArg, which keeps k + 1 within int.
template <class T> std::vector<T> readArray(lua_State* L, int t, long long n)
{
    std::vector<T> out(size_t(n > 0 ? n : 0));
    for (long long k = 0; k < n; ++k)
        out[size_t(k)] = T(sbind_field_number_at(L, t, int(k + 1), 0));
    return out;
}

// Like readArray, but with the same truncation and limits as i32 for each entry, since a direct
// cast of an out-of-range double to int is undefined.
std::vector<GLint> readInts(lua_State* L, int t, long long n)
{
    std::vector<GLint> out(size_t(n > 0 ? n : 0));
    for (long long k = 0; k < n; ++k) {
        double v = std::trunc(sbind_field_number_at(L, t, int(k + 1), 0));
        out[size_t(k)] = std::isnan(v) ? 0 : v <= -2147483648.0 ? INT32_MIN : v >= 2147483647.0 ? INT32_MAX : GLint(v);
    }
    return out;
}

// Wraps modulo 256 where the other readers saturate, so signed and unsigned byte values give the
// same bits: -1 becomes 255 and 300 becomes 44. NaN and infinities become 0.
std::vector<uint8_t> readBytes(lua_State* L, int t, long long n)
{
    std::vector<uint8_t> out(size_t(n > 0 ? n : 0));
    for (long long k = 0; k < n; ++k) {
        double v = std::trunc(sbind_field_number_at(L, t, int(k + 1), 0));
        out[size_t(k)] = std::isfinite(v) ? uint8_t(int64_t(std::fmod(v, 256.0)) & 0xFF) : 0;
    }
    return out;
}

// Leaves the new table on top of the stack for the caller to return. The bytes must cover n
// entries, which the callers arrange by sizing their buffers to at least n.
void pushByteTable(lua_State* L, const uint8_t* bytes, long long n)
{
    lua_createtable(L, int(n), 0);
    for (long long k = 0; k < n; ++k) {
        lua_pushnumber(L, bytes[k]);
        lua_rawseti(L, -2, int(k + 1));
    }
}

// Asks GL at the moment of the transfer, because a script can change the alignment through
// pixelStorei. The start value 4 is the GL default and remains if the query writes nothing.
int alignmentOf(GLenum pname)
{
    GLint a = 4;
    glGetIntegerv(pname, &a);
    return a;
}

// ---- plain entries: numbers in, nothing out ----

#define GL_U(i) u32(L, i)
// These shorthands convert the Lua slot i and expect the state to be named L where they are used.
#define GL_I(i) i32(L, i)
#define GL_F(i) f32(L, i)
#define GL_B(i) boolNum(L, i)

// Defines a complete Lua function around one GL call. The call is written out after the check, so
// its slot conversions run on arguments that have passed. It may also be a braced block, as the
// delete entries below use, provided that its commas stand inside parentheses.
#define PLAIN(entry, kinds, glname, call)                                                                              \
    int entry(lua_State* L)                                                                                            \
    {                                                                                                                  \
        if (!checkArgs(L, kinds, glname)) return 0;                                                                    \
        call;                                                                                                          \
        return 0;                                                                                                      \
    }

// The kind string must have one letter for each slot that the call reads. Calls whose state the
// engine tracks go through talp::GL or talp::viewport, so that the tracked state follows what
// scripts do; replacing one with the raw GL call would let the two drift apart. The rest go
// directly to GL.
PLAIN(gl_activeTexture, "n", "glActiveTexture", talp::GL::activeTexture(GL_U(1)))
PLAIN(gl_attachShader, "nn", "glAttachShader", glAttachShader(GL_U(1), GL_U(2)))
PLAIN(gl_bindAttribLocation, "nnS", "glBindAttribLocation", glBindAttribLocation(GL_U(1), GL_U(2), str(L, 3).c_str()))
PLAIN(gl_bindBuffer, "nn", "glBindBuffer", glBindBuffer(GL_U(1), GL_U(2)))
PLAIN(gl_bindFramebuffer, "nn", "glBindFramebuffer", glBindFramebuffer(GL_U(1), GL_U(2)))
PLAIN(gl_bindRenderbuffer, "nn", "glBindRenderbuffer", glBindRenderbuffer(GL_U(1), GL_U(2)))
PLAIN(gl_bindTexture, "nn", "glBindTexture", talp::GL::bindTexture(GL_U(1), GL_U(2)))
PLAIN(gl_blendColor, "nnnn", "glBlendColor", glBlendColor(GL_F(1), GL_F(2), GL_F(3), GL_F(4)))
PLAIN(gl_blendEquation, "n", "glBlendEquation", glBlendEquation(GL_U(1)))
PLAIN(gl_blendEquationSeparate, "nn", "glBlendEquationSeparate", glBlendEquationSeparate(GL_U(1), GL_U(2)))
PLAIN(gl_blendFunc, "nn", "glBlendFunc", talp::GL::setBlendFunc(GL_U(1), GL_U(2)))
PLAIN(gl_blendFuncSeparate, "nnnn", "glBlendFuncSeparate",
      talp::GL::blendFuncSeparate(GL_U(1), GL_U(2), GL_U(3), GL_U(4)))
PLAIN(gl_clear, "n", "glClear", glClear(GL_U(1)))
PLAIN(gl_clearColor, "nnnn", "glClearColor", glClearColor(GL_F(1), GL_F(2), GL_F(3), GL_F(4)))
PLAIN(gl_clearDepthf, "n", "glClearDepthf", glClearDepthf(GL_F(1)))
PLAIN(gl_clearStencil, "n", "glClearStencil", glClearStencil(GLint(GL_U(1))))
PLAIN(gl_colorMask, "nnnn", "glColorMask", glColorMask(GL_B(1), GL_B(2), GL_B(3), GL_B(4)))
PLAIN(gl_compileShader, "n", "glCompileShader", glCompileShader(GL_U(1)))
PLAIN(gl_copyTexImage2D, "nnnnnnnn", "glCopyTexImage2D",
      glCopyTexImage2D(GL_U(1), GL_I(2), GL_U(3), GL_I(4), GL_I(5), GL_I(6), GL_I(7), GL_I(8)))
PLAIN(gl_copyTexSubImage2D, "nnnnnnnn", "glCopyTexSubImage2D",
      glCopyTexSubImage2D(GL_U(1), GL_I(2), GL_I(3), GL_I(4), GL_I(5), GL_I(6), GL_I(7), GL_I(8)))
PLAIN(gl_cullFace, "n", "glCullFace", glCullFace(GL_U(1)))
PLAIN(gl_deleteProgram, "n", "glDeleteProgram", talp::GL::deleteProgram(GL_U(1)))
PLAIN(gl_deleteShader, "n", "glDeleteShader", glDeleteShader(GL_U(1)))
PLAIN(gl_depthFunc, "n", "glDepthFunc", glDepthFunc(GL_U(1)))
PLAIN(gl_depthMask, "n", "glDepthMask", glDepthMask(GL_B(1)))
PLAIN(gl_depthRangef, "nn", "glDepthRangef", glDepthRangef(GL_F(1), GL_F(2)))
PLAIN(gl_detachShader, "nn", "glDetachShader", glDetachShader(GL_U(1), GL_U(2)))
PLAIN(gl_disable, "n", "glDisable", talp::GL::disable(GL_U(1)))
PLAIN(gl_disableVertexAttribArray, "n", "glDisableVertexAttribArray", talp::GL::enableVertexAttrib(GL_U(1), false))
PLAIN(gl_drawArrays, "nnn", "glDrawArrays", glDrawArrays(GL_U(1), GLint(GL_U(2)), GLsizei(GL_U(3))))
PLAIN(gl_enable, "n", "glEnable", talp::GL::enable(GL_U(1)))
PLAIN(gl_enableVertexAttribArray, "n", "glEnableVertexAttribArray", talp::GL::enableVertexAttrib(GL_U(1), true))
PLAIN(gl_finish, "", "glFinish", glFinish())
PLAIN(gl_flush, "", "glFlush", glFlush())
PLAIN(gl_framebufferRenderbuffer, "nnnn", "glFramebufferRenderbuffer",
      glFramebufferRenderbuffer(GL_U(1), GL_U(2), GL_U(3), GL_U(4)))
PLAIN(gl_framebufferTexture2D, "nnnnn", "glFramebufferTexture2D",
      glFramebufferTexture2D(GL_U(1), GL_U(2), GL_U(3), GL_U(4), GL_I(5)))
PLAIN(gl_frontFace, "n", "glFrontFace", glFrontFace(GL_U(1)))
PLAIN(gl_generateMipmap, "n", "glGenerateMipmap", glGenerateMipmap(GL_U(1)))
PLAIN(gl_hint, "nn", "glHint", glHint(GL_U(1), GL_U(2)))
PLAIN(gl_lineWidth, "n", "glLineWidth", glLineWidth(GL_F(1)))
PLAIN(gl_linkProgram, "n", "glLinkProgram", glLinkProgram(GL_U(1)))
PLAIN(gl_pixelStorei, "nn", "glPixelStorei", glPixelStorei(GL_U(1), GL_I(2)))
PLAIN(gl_polygonOffset, "nn", "glPolygonOffset", glPolygonOffset(GL_F(1), GL_F(2)))
PLAIN(gl_releaseShaderCompiler, "", "glReleaseShaderCompiler", glReleaseShaderCompiler())
PLAIN(gl_renderbufferStorage, "nnnn", "glRenderbufferStorage",
      glRenderbufferStorage(GL_U(1), GL_U(2), GL_I(3), GL_I(4)))
PLAIN(gl_sampleCoverage, "nn", "glSampleCoverage", glSampleCoverage(GL_F(1), GL_B(2)))
PLAIN(gl_scissor, "nnnn", "glScissor", glScissor(GL_I(1), GL_I(2), GL_I(3), GL_I(4)))
PLAIN(gl_stencilFunc, "nnn", "glStencilFunc", glStencilFunc(GL_U(1), GL_I(2), GL_U(3)))
PLAIN(gl_stencilFuncSeparate, "nnnn", "glStencilFuncSeparate",
      glStencilFuncSeparate(GL_U(1), GL_U(2), GL_I(3), GL_U(4)))
PLAIN(gl_stencilMask, "n", "glStencilMask", glStencilMask(GL_U(1)))
PLAIN(gl_stencilMaskSeparate, "nn", "glStencilMaskSeparate", glStencilMaskSeparate(GL_U(1), GL_U(2)))
PLAIN(gl_stencilOp, "nnn", "glStencilOp", glStencilOp(GL_U(1), GL_U(2), GL_U(3)))
PLAIN(gl_stencilOpSeparate, "nnnn", "glStencilOpSeparate", glStencilOpSeparate(GL_U(1), GL_U(2), GL_U(3), GL_U(4)))
PLAIN(gl_texParameterf, "nnn", "glTexParameterf", glTexParameterf(GL_U(1), GL_U(2), GL_F(3)))
PLAIN(gl_texParameteri, "nnn", "glTexParameteri", glTexParameteri(GL_U(1), GL_U(2), GL_I(3)))
PLAIN(gl_uniform1f, "nn", "glUniform1f", glUniform1f(GL_I(1), GL_F(2)))
PLAIN(gl_uniform1i, "nn", "glUniform1i", glUniform1i(GL_I(1), GL_I(2)))
PLAIN(gl_uniform2f, "nnn", "glUniform2f", glUniform2f(GL_I(1), GL_F(2), GL_F(3)))
PLAIN(gl_uniform2i, "nnn", "glUniform2i", glUniform2i(GL_I(1), GL_I(2), GL_I(3)))
PLAIN(gl_uniform3f, "nnnn", "glUniform3f", glUniform3f(GL_I(1), GL_F(2), GL_F(3), GL_F(4)))
PLAIN(gl_uniform3i, "nnnn", "glUniform3i", glUniform3i(GL_I(1), GL_I(2), GL_I(3), GL_I(4)))
PLAIN(gl_uniform4f, "nnnnn", "glUniform4f", glUniform4f(GL_I(1), GL_F(2), GL_F(3), GL_F(4), GL_F(5)))
PLAIN(gl_uniform4i, "nnnnn", "glUniform4i", glUniform4i(GL_I(1), GL_I(2), GL_I(3), GL_I(4), GL_I(5)))
PLAIN(gl_useProgram, "n", "glUseProgram", talp::GL::useProgram(GL_U(1)))
PLAIN(gl_validateProgram, "n", "glValidateProgram", glValidateProgram(GL_U(1)))
PLAIN(gl_vertexAttrib1f, "nn", "glVertexAttrib1f", glVertexAttrib1f(GL_U(1), GL_F(2)))
PLAIN(gl_vertexAttrib2f, "nnn", "glVertexAttrib2f", glVertexAttrib2f(GL_U(1), GL_F(2), GL_F(3)))
PLAIN(gl_vertexAttrib3f, "nnnn", "glVertexAttrib3f", glVertexAttrib3f(GL_U(1), GL_F(2), GL_F(3), GL_F(4)))
PLAIN(gl_vertexAttrib4f, "nnnnn", "glVertexAttrib4f", glVertexAttrib4f(GL_U(1), GL_F(2), GL_F(3), GL_F(4), GL_F(5)))
PLAIN(gl_viewport, "nnnn", "glViewport", talp::viewport::set(GL_I(1), GL_I(2), GL_I(3), GL_I(4)))
PLAIN(gl_deleteBuffer, "n", "glDeleteBuffers", {
    GLuint name = GL_U(1);
    glDeleteBuffers(1, &name);
})
PLAIN(gl_deleteFramebuffer, "n", "glDeleteFramebuffers", {
    GLuint name = GL_U(1);
    glDeleteFramebuffers(1, &name);
})
PLAIN(gl_deleteRenderbuffer, "n", "glDeleteRenderbuffers", {
    GLuint name = GL_U(1);
    glDeleteRenderbuffers(1, &name);
})
PLAIN(gl_deleteTexture, "n", "glDeleteTextures", talp::GL::deleteTexture(GL_U(1)))
PLAIN(gl_enableVertexAttribs, "n", "glEnableVertexAttribs", talp::GL::enableVertexAttribs(uint32_t(GL_U(1))))

// The offset is a byte offset into the bound array buffer; without a bound buffer GL
// would take it as an address in this process.
int gl_vertexAttribPointer(lua_State* L)
{
    if (!checkArgs(L, "nnnbnn", "glVertexAttribPointer")) return 0;
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    if (!bound) return luaL_error(L, "no array buffer bound in function 'glVertexAttribPointer'");
    // Slot 4 is a real Lua boolean here, as the letter b in the kind string says, while most flags
    // in this module come as numbers through GL_B. The offset in slot 6 travels in the pointer
    // parameter, as GL expects with a bound buffer.
    glVertexAttribPointer(GL_U(1), GL_I(2), GL_U(3), GLboolean(sbind_boolean_at(L, 4, 0) ? 1 : 0), GL_I(5),
                          reinterpret_cast<const void*>(uintptr_t(GL_U(6))));
    return 0;
}

// ---- answers ----

#define NUMBER_ANSWER(entry, kinds, glname, expr)                                                                      \
    int entry(lua_State* L)                                                                                            \
    {                                                                                                                  \
        if (!checkArgs(L, kinds, glname)) return 0;                                                                    \
        lua_pushnumber(L, lua_Number(expr));                                                                           \
        return 1;                                                                                                      \
    }

// For the queries that take one object name or capability. The result is turned into a Lua
// boolean, because a number 0 would count as true in a script's condition.
#define BOOL_ANSWER(entry, glname, fn)                                                                                 \
    int entry(lua_State* L)                                                                                            \
    {                                                                                                                  \
        if (!checkArgs(L, "n", glname)) return 0;                                                                      \
        lua_pushboolean(L, fn(GL_U(1)) != 0);                                                                          \
        return 1;                                                                                                      \
    }

// A Lua number is a double and holds 32-bit GL values exactly, the signed ones included, so a
// location that was not found reaches the script as -1.
NUMBER_ANSWER(gl_checkFramebufferStatus, "n", "glCheckFramebufferStatus", glCheckFramebufferStatus(GL_U(1)))
NUMBER_ANSWER(gl_createProgram, "", "glCreateProgram", glCreateProgram())
NUMBER_ANSWER(gl_createShader, "n", "glCreateShader", glCreateShader(GL_U(1)))
NUMBER_ANSWER(gl_getAttribLocation, "nS", "glGetAttribLocation", glGetAttribLocation(GL_U(1), str(L, 2).c_str()))
NUMBER_ANSWER(gl_getUniformLocation, "nS", "glGetUniformLocation", glGetUniformLocation(GL_U(1), str(L, 2).c_str()))
NUMBER_ANSWER(gl_getError, "", "glGetError", glGetError())

BOOL_ANSWER(gl_isBuffer, "glIsBuffer", glIsBuffer)
BOOL_ANSWER(gl_isEnabled, "glIsEnabled", glIsEnabled)
BOOL_ANSWER(gl_isFramebuffer, "glIsFramebuffer", glIsFramebuffer)
BOOL_ANSWER(gl_isProgram, "glIsProgram", glIsProgram)
BOOL_ANSWER(gl_isRenderbuffer, "glIsRenderbuffer", glIsRenderbuffer)
BOOL_ANSWER(gl_isShader, "glIsShader", glIsShader)
BOOL_ANSWER(gl_isTexture, "glIsTexture", glIsTexture)

int gl_createBuffer(lua_State* L)
{
    if (!checkArgs(L, "", "glGenBuffers")) return 0;
    // Starts at 0, the name that stands for no object, so that is what the script gets if GL
    // creates nothing.
    GLuint name = 0;
    glGenBuffers(1, &name);
    lua_pushnumber(L, name);
    return 1;
}

int gl_createTexture(lua_State* L)
{
    if (!checkArgs(L, "", "glGenTextures")) return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    lua_pushnumber(L, name);
    return 1;
}

int gl_createFramebuffer(lua_State* L)
{
    if (!checkArgs(L, "n", "glGenFramebuffers")) return 0;
    // The number argument is required by the check and seeds the variable; glGenFramebuffers then
    // writes the new name over it.
    GLuint name = GL_U(1);
    glGenFramebuffers(1, &name);
    lua_pushnumber(L, name);
    return 1;
}

int gl_createRenderbuffer(lua_State* L)
{
    if (!checkArgs(L, "n", "glGenRenderbuffers")) return 0;
    // Same pattern as for framebuffers: the argument is the start value that the generated name
    // replaces.
    GLuint name = GL_U(1);
    glGenRenderbuffers(1, &name);
    lua_pushnumber(L, name);
    return 1;
}

// The answer is a number for status queries too. A failed link therefore gives 0, which Lua treats
// as true, so scripts have to compare the value.
int gl_getProgramParameter(lua_State* L)
{
    if (!checkArgs(L, "nn", "glGetProgramiv")) return 0;
    GLint value = 0;
    glGetProgramiv(GL_U(1), GL_U(2), &value);
    lua_pushnumber(L, value);
    return 1;
}

int gl_getShaderParameter(lua_State* L)
{
    if (!checkArgs(L, "nn", "glGetShaderiv")) return 0;
    GLint value = 0;
    glGetShaderiv(GL_U(1), GL_U(2), &value);
    lua_pushnumber(L, value);
    return 1;
}

// Queried as a float, which fits the filter and wrap settings as well: their enum values are far
// below 2^24, up to where a float holds integers exactly.
int gl_getTexParameter(lua_State* L)
{
    if (!checkArgs(L, "nn", "glGetTexParameterfv")) return 0;
    GLfloat value = 0;
    glGetTexParameterfv(GL_U(1), GL_U(2), &value);
    lua_pushnumber(L, value);
    return 1;
}

// Splits the extension string at spaces and commas into an array. A name is pushed when its
// separator or the end of the text is reached, so the last one needs no separator after it. "A_x
// B_y " gives two entries: the trailing space closes the second name and the loop stops there
// without adding an empty one.
int gl_getSupportedExtensions(lua_State* L)
{
    if (!checkArgs(L, "", "glGetSupportedExtensions")) return 0;
    // GL returns null when it cannot answer, and building a string from null is undefined, hence
    // the replacement by an empty text.
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    std::string text = ext ? ext : "";
    lua_newtable(L);
    int index = 1;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ' || text[i] == ',') {
            lua_pushlstring(L, text.data() + start, i - start);
            lua_rawseti(L, -2, index++);
            start = i + 1;
            // The position after a separator starts the next name; the end is not a new name.
            if (i + 1 == text.size()) break;
            ++i;
            if (i == text.size()) break;
        }
    }
    return 1;
}

// Logs and sources: the length GL reports includes the terminator; no text gives "".
template <class LengthQuery, class TextQuery>
int pushQueriedText(lua_State* L, GLuint object, GLenum lengthName, LengthQuery length, TextQuery fill)
{
    GLint n = 0;
    // The length query and the text query come from the caller as a matching pair, so that
    // programs and shaders can share this code.
    length(object, lengthName, &n);
    if (n <= 0) {
        lua_pushstring(L, "");
        return 1;
    }
    // One zero byte more than the reported length keeps the text terminated even if GL fills the
    // length completely. lua_pushstring then copies up to the terminator, so the count including
    // it does no harm.
    std::vector<char> buffer(size_t(n) + 1, 0);
    fill(object, n, nullptr, buffer.data());
    lua_pushstring(L, buffer.data());
    return 1;
}

int gl_getProgramInfoLog(lua_State* L)
{
    if (!checkArgs(L, "n", "glGetProgramInfoLog")) return 0;
    return pushQueriedText(L, GL_U(1), GL_INFO_LOG_LENGTH, glGetProgramiv, glGetProgramInfoLog);
}

int gl_getShaderInfoLog(lua_State* L)
{
    if (!checkArgs(L, "n", "glGetShaderInfoLog")) return 0;
    return pushQueriedText(L, GL_U(1), GL_INFO_LOG_LENGTH, glGetShaderiv, glGetShaderInfoLog);
}

// The source length is a shader parameter like the log length, so the same shader query serves
// both and just the name of the length changes.
int gl_getShaderSource(lua_State* L)
{
    if (!checkArgs(L, "n", "glGetShaderSource")) return 0;
    return pushQueriedText(L, GL_U(1), GL_SHADER_SOURCE_LENGTH, glGetShaderiv, glGetShaderSource);
}

// The null length array tells GL to read up to the terminator, so source text after an embedded
// NUL is not seen. GL copies the text during the call, which is why a local string is enough.
int gl_shaderSource(lua_State* L)
{
    if (!checkArgs(L, "nS", "glShaderSource")) return 0;
    std::string source = str(L, 2);
    const GLchar* text = source.c_str();
    glShaderSource(GL_U(1), 1, &text, nullptr);
    return 0;
}

// Returns three values: size, type and name. Slots 1 and 2 are the program and the index, already
// checked by the caller. If GL refuses the index, the start values remain and the script sees size
// -1, type 4294967295 and an empty name.
template <class Query> int pushActive(lua_State* L, GLenum maxLengthName, Query query)
{
    const GLuint program = GL_U(1);
    GLint maxLength = 0;
    glGetProgramiv(program, maxLengthName, &maxLength);
    // The extra byte means that the buffer has at least one element, even for a program that
    // reports no names, so data() can be read as an empty string.
    std::vector<char> name(size_t(maxLength > 0 ? maxLength : 0) + 1, 0);
    GLint size = -1;
    GLenum type = GLenum(-1);
    query(program, GL_U(2), GLsizei(name.size()), nullptr, &size, &type, name.data());
    lua_pushnumber(L, size);
    lua_pushnumber(L, lua_Number(uint32_t(type)));
    lua_pushstring(L, name.data());
    return 3;
}

// Attributes and uniforms have separate limits for their longest name, so the caller passes the
// limit that belongs to its query; the wrong one could cut names short.
int gl_getActiveAttrib(lua_State* L)
{
    if (!checkArgs(L, "nn", "glGetActiveAttrib")) return 0;
    return pushActive(L, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, glGetActiveAttrib);
}

int gl_getActiveUniform(lua_State* L)
{
    if (!checkArgs(L, "nn", "glGetActiveUniform")) return 0;
    return pushActive(L, GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform);
}

int gl_getAttachedShaders(lua_State* L)
{
    if (!checkArgs(L, "n", "glGetAttachedShaders")) return 0;
    GLint count = 0;
    glGetProgramiv(GL_U(1), GL_ATTACHED_SHADERS, &count);
    // Sized from the count that GL just reported. A program without shaders gives an empty table
    // and skips the second query.
    std::vector<GLuint> names(size_t(count > 0 ? count : 0), 0);
    if (count > 0) glGetAttachedShaders(GL_U(1), count, nullptr, names.data());
    lua_createtable(L, int(names.size()), 0);
    for (size_t k = 0; k < names.size(); ++k) {
        lua_pushnumber(L, names[k]);
        lua_rawseti(L, -2, int(k + 1));
    }
    return 1;
}

// Used when the arguments were of the right kind but no value can be read, so there is no slot to
// blame: index 0 and a null type say so to sbind_raise_error.
int uniformError(lua_State* L)
{
    SbindCheckError err;
    err.index = 0;
    err.type = nullptr;
    sbind_raise_error(L, "#ferror in function 'glGetUniformfv'.", &err);
    return 0;
}

// The uniform is found by its location (an active-uniform index is another number), and
// every component is returned from a buffer large enough for any type.
int gl_getUniform(lua_State* L)
{
    if (!checkArgs(L, "nn", "glGetUniformfv")) return 0;
    const GLuint program = GL_U(1);
    const GLint location = GL_I(2);
    GLint active = 0, maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &active);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    std::vector<char> name(size_t(maxLength > 0 ? maxLength : 0) + 1, 0);
    GLenum type = 0;
    bool found = false;
    // A negative location must not enter the search: GL answers -1 for active uniforms that have
    // no location, such as built-in ones, and such an entry would be taken for a match.
    for (GLint i = 0; i < active && !found && location >= 0; ++i) {
        GLint size = 0;
        GLenum t = 0;
        // Cleared before each query, so that a short name does not keep the tail of a longer one
        // before it.
        name.assign(name.size(), 0);
        glGetActiveUniform(program, GLuint(i), GLsizei(name.size()), nullptr, &size, &t, name.data());
        if (glGetUniformLocation(program, name.data()) == location) {
            type = t;
            found = true;
        }
    }
    if (!found) return uniformError(L);
    int components = 0;
    bool isFloat = true;
    // The type decides both the number of components and which GL query is used. Types that are
    // not listed, such as samplers and booleans, end in the same error as a location that was not
    // found.
    switch (type) {
    case GL_FLOAT:
        components = 1;
        break;
    case GL_FLOAT_VEC2:
        components = 2;
        break;
    case GL_FLOAT_VEC3:
        components = 3;
        break;
    case GL_FLOAT_VEC4:
        components = 4;
        break;
    // Matrices come back as one flat list in GL's column order, so a 3 by 3 matrix gives 9 numbers
    // with the first column in entries 1 to 3.
    case GL_FLOAT_MAT2:
        components = 4;
        break;
    case GL_FLOAT_MAT3:
        components = 9;
        break;
    case GL_FLOAT_MAT4:
        components = 16;
        break;
    case GL_INT:
        components = 1;
        isFloat = false;
        break;
    case GL_INT_VEC2:
        components = 2;
        isFloat = false;
        break;
    case GL_INT_VEC3:
        components = 3;
        isFloat = false;
        break;
    case GL_INT_VEC4:
        components = 4;
        isFloat = false;
        break;
    default:
        return uniformError(L);
    }
    lua_createtable(L, components, 0);
    if (isFloat) {
        GLfloat values[16] = {0};
        glGetUniformfv(program, location, values);
        for (int k = 0; k < components; ++k) {
            lua_pushnumber(L, values[k]);
            lua_rawseti(L, -2, k + 1);
        }
    } else {
        // The integer uniforms go through their own query, because the float one would convert the
        // values.
        GLint values[16] = {0};
        glGetUniformiv(program, location, values);
        for (int k = 0; k < components; ++k) {
            lua_pushnumber(L, values[k]);
            lua_rawseti(L, -2, k + 1);
        }
    }
    return 1;
}

// ---- table data, each size checked against what GL will read ----

int gl_bufferData(lua_State* L)
{
    // Slot 2 counts floats, not bytes: 6 entries become 24 bytes. The table in slot 3 is stored as
    // 32-bit floats whatever the script means by the numbers. With a count of 0 GL gets a size of
    // 0 and a null pointer.
    if (!checkArgs(L, "nntn", "glBufferData")) return 0;
    long long n = 0;
    if (!countArg(L, 2, "glBufferData", &n)) return 0;
    std::vector<GLfloat> data = readArray<GLfloat>(L, 3, n);
    glBufferData(GL_U(1), GLsizeiptr(n * 4), data.empty() ? nullptr : data.data(), GL_U(4));
    return 0;
}

int gl_bufferSubData(lua_State* L)
{
    if (!checkArgs(L, "nnnt", "glBufferSubData")) return 0;
    long long n = 0;
    if (!countArg(L, 3, "glBufferSubData", &n)) return 0;
    std::vector<GLfloat> data = readArray<GLfloat>(L, 4, n);
    // The offset in slot 2 counts floats as well, so 3 starts at byte 12. It is widened to 64 bits
    // before the multiplication, which could overflow in 32.
    glBufferSubData(GL_U(1), GLintptr(int64_t(GL_I(2)) * 4), GLsizeiptr(n * 4), data.empty() ? nullptr : data.data());
    return 0;
}

int gl_compressedTexImage2D(lua_State* L)
{
    if (!checkArgs(L, "nnnnnnnnt", "glCompressedTexImage2D")) return 0;
    long long n = 0;
    if (!countArg(L, 8, "glCompressedTexImage2D", &n)) return 0;
    const GLint imageSize = GL_I(7);
    // Slot 7 gives the size in bytes and slot 8 the number of floats in the table. The copy holds
    // n * 4 bytes and GL reads imageSize of them, so 4 entries cover up to 16 bytes and a size of
    // 17 raises. This check stands before the copy is made.
    if (imageSize < 0 || imageSize > n * 4) return sizeError(L, "glCompressedTexImage2D", n * 4, imageSize);
    std::vector<GLfloat> data = readArray<GLfloat>(L, 9, n);
    glCompressedTexImage2D(GL_U(1), GL_I(2), GL_U(3), GL_I(4), GL_I(5), GL_I(6), imageSize,
                           data.empty() ? nullptr : data.data());
    return 0;
}

int gl_compressedTexSubImage2D(lua_State* L)
{
    if (!checkArgs(L, "nnnnnnnnnt", "glCompressedTexSubImage2D")) return 0;
    long long n = 0;
    if (!countArg(L, 9, "glCompressedTexSubImage2D", &n)) return 0;
    const GLint imageSize = GL_I(8);
    // Same rule as for the full image; the slots are shifted by one because this call has two
    // offsets and no border.
    if (imageSize < 0 || imageSize > n * 4) return sizeError(L, "glCompressedTexSubImage2D", n * 4, imageSize);
    std::vector<GLfloat> data = readArray<GLfloat>(L, 10, n);
    glCompressedTexSubImage2D(GL_U(1), GL_I(2), GL_I(3), GL_I(4), GL_I(5), GL_I(6), GL_U(7), imageSize,
                              data.empty() ? nullptr : data.data());
    return 0;
}

// Bytes an upload of width x height reads, checked against the n given.
bool uploadFits(lua_State* L, const char* glName, unsigned format, unsigned type, int w, int h, long long n)
{
    // Uses the unpack alignment in force now, since it changes the need: GL_RGB bytes at 3 by 2
    // take 21 with alignment 4 and 18 with alignment 1.
    long long needed = glImageByteCount(format, type, w, h, alignmentOf(GL_UNPACK_ALIGNMENT));
    if (needed < 0) {
        luaL_error(L, "unsupported format 0x%x and type 0x%x in function '%s'", format, type, glName);
        return false;
    }
    // Surplus data is accepted, and GL ignores it. With too little, GL would read beyond the end
    // of the copied table.
    if (n < needed) {
        sizeError(L, glName, n, needed);
        return false;
    }
    return true;
}

int gl_texImage2D(lua_State* L)
{
    if (!checkArgs(L, "nnnnnnnnnt", "glTexImage2D")) return 0;
    long long n = 0;
    if (!countArg(L, 9, "glTexImage2D", &n)) return 0;
    const GLint w = GL_I(4), h = GL_I(5);
    // A count of 0 asks for storage without data.
    if (n > 0 && !uploadFits(L, "glTexImage2D", GL_U(7), GL_U(8), w, h, n)) return 0;
    std::vector<uint8_t> pixels = readBytes(L, 10, n);
    // The null pointer for a count of 0 makes GL reserve the image and leave its contents
    // undefined.
    glTexImage2D(GL_U(1), GL_I(2), GLint(GL_U(3)), w, h, GL_I(6), GL_U(7), GL_U(8),
                 pixels.empty() ? nullptr : pixels.data());
    return 0;
}

// With a data table it uploads those bytes; without one, as before, n zero bytes.
int gl_texSubImage2D(lua_State* L)
{
    // The number of arguments picks the form, and with it the kind string, so that the form
    // without data does not fail for a missing table.
    const bool withData = lua_gettop(L) >= 10;
    if (!checkArgs(L, withData ? "nnnnnnnnnt" : "nnnnnnnnn", "glTexSubImage2D")) return 0;
    long long n = 0;
    if (!countArg(L, 9, "glTexSubImage2D", &n)) return 0;
    const GLint w = GL_I(5), h = GL_I(6);
    // Applies to both forms, because GL reads the region from the buffer whether the bytes came
    // from the table or are zeros.
    if (!uploadFits(L, "glTexSubImage2D", GL_U(7), GL_U(8), w, h, n)) return 0;
    std::vector<uint8_t> pixels = withData ? readBytes(L, 10, n) : std::vector<uint8_t>(size_t(n), 0);
    glTexSubImage2D(GL_U(1), GL_I(2), GL_I(3), GL_I(4), w, h, GL_U(7), GL_U(8),
                    pixels.empty() ? nullptr : pixels.data());
    // The two forms answer differently: with data nothing is returned, and without it the script
    // gets the zero bytes that were uploaded as a table.
    if (withData) return 0;
    pushByteTable(L, pixels.data(), n);
    return 1;
}

// The buffer is sized for what GL writes, whatever n says; the script gets n bytes.
int gl_readPixels(lua_State* L)
{
    if (!checkArgs(L, "nnnnnnn", "glReadPixels")) return 0;
    long long n = 0;
    if (!countArg(L, 7, "glReadPixels", &n)) return 0;
    const GLint w = GL_I(3), h = GL_I(4);
    // Reading back follows the pack alignment, which is a setting separate from the unpack one
    // used for uploads.
    long long needed = glImageByteCount(GL_U(5), GL_U(6), w, h, alignmentOf(GL_PACK_ALIGNMENT));
    // For a format or type that the byte count does not know, the estimate takes 16 bytes for each
    // pixel, which is room for four 32-bit components.
    if (needed < 0) needed = (w > 0 && h > 0) ? (long long)w * h * 16 + 8 : 0;
    if (needed > (1LL << 30)) return luaL_error(L, "image too large in function 'glReadPixels'");
    // Takes the larger of the two sizes, so that GL has room to write and pushByteTable has n
    // bytes to read. For GL_RGBA bytes at 2 by 2 GL needs 16: with n = 4 the script gets the first
    // 4, and with n = 20 the last 4 are zeros.
    std::vector<uint8_t> pixels(size_t(needed > n ? needed : n), 0);
    glReadPixels(GL_I(1), GL_I(2), w, h, GL_U(5), GL_U(6), pixels.data());
    pushByteTable(L, pixels.data(), n);
    return 1;
}

int gl_drawElements(lua_State* L)
{
    if (!checkArgs(L, "nnnnT", "glDrawElements")) return 0;
    const GLenum mode = GL_U(1);
    const GLsizei count = GL_I(2);
    const GLenum type = GL_U(3);
    long long n = 0;
    if (!countArg(L, 4, "glDrawElements", &n)) return 0;
    int elementSize = type == GL_UNSIGNED_INT ? 4 : type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_BYTE ? 1 : 0;
    // An index type outside the three known ones draws nothing and returns quietly, without a
    // script error.
    if (!elementSize) return 0;
    if (n == 0) {
        // Indices from the bound element buffer; without one GL would read address 0.
        GLint bound = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
        if (!bound) return luaL_error(L, "no element array buffer bound in function 'glDrawElements'");
        glDrawElements(mode, count, type, nullptr);
        return 0;
    }
    // The kind letter T lets the table be missing, which is right for a bound buffer, so its
    // presence is checked here, once it is needed.
    if (!lua_istable(L, 5)) return luaL_error(L, "missing index table in function 'glDrawElements'");
    // GL reads count indices from the copy, which holds n, so a count above n would run past its
    // end.
    if (count > n) return sizeError(L, "glDrawElements", n, count);
    std::vector<uint8_t> bytes(size_t(n) * size_t(elementSize));
    for (long long k = 0; k < n; ++k) {
        double v = std::trunc(sbind_field_number_at(L, 5, int(k + 1), 0));
        // Negative, NaN and infinite entries become index 0. The value is then narrowed by keeping
        // the low bits: 65537 stored as a 16-bit index becomes 1.
        uint32_t x = std::isfinite(v) && v >= 0 ? (v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v)) : 0;
        if (elementSize == 4)
            std::memcpy(&bytes[size_t(k) * 4], &x, 4);
        else if (elementSize == 2) {
            uint16_t s = uint16_t(x);
            std::memcpy(&bytes[size_t(k) * 2], &s, 2);
        } else
            bytes[size_t(k)] = uint8_t(x);
    }
    // An index buffer bound would turn the pointer into an offset: unbind it for the call.
    GLint bound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    if (bound) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDrawElements(mode, count, type, bytes.data());
    // Restores the binding found before the call, so that a later draw from the buffer works as
    // the script set it up.
    if (bound) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(bound));
    return 0;
}

// Shared body of the float vector uniforms. Slots are location, number of vectors, number of table
// entries and table; Width is the number of components in a vector. With Width 3 and 2 vectors the
// table needs 6 entries, and 5 raise an error. The product is computed in long long so that a
// large count cannot overflow and slip through.
template <int Width, class Fn> int uniformFloats(lua_State* L, const char* glName, Fn fn)
{
    if (!checkArgs(L, "nnnt", glName)) return 0;
    long long n = 0;
    if (!countArg(L, 3, glName, &n)) return 0;
    const GLsizei count = GL_I(2);
    if (count < 0 || (long long)count * Width > n) return sizeError(L, glName, n, (long long)count * Width);
    std::vector<GLfloat> data = readArray<GLfloat>(L, 4, n);
    fn(GL_I(1), count, data.empty() ? nullptr : data.data());
    return 0;
}

// Integer twin of uniformFloats with the same slots and size rule. It reads through readInts so
// that out-of-range entries are limited before the conversion to GLint.
template <int Width, class Fn> int uniformInts(lua_State* L, const char* glName, Fn fn)
{
    if (!checkArgs(L, "nnnt", glName)) return 0;
    long long n = 0;
    if (!countArg(L, 3, glName, &n)) return 0;
    const GLsizei count = GL_I(2);
    if (count < 0 || (long long)count * Width > n) return sizeError(L, glName, n, (long long)count * Width);
    std::vector<GLint> data = readInts(L, 4, n);
    fn(GL_I(1), count, data.empty() ? nullptr : data.data());
    return 0;
}

// In these wrappers the template number must match the digit in the GL function's name. A smaller
// one would let the size check pass tables that are shorter than what GL reads.
int gl_uniform1fv(lua_State* L)
{
    return uniformFloats<1>(L, "glUniform1fv", glUniform1fv);
}
int gl_uniform2fv(lua_State* L)
{
    return uniformFloats<2>(L, "glUniform2fv", glUniform2fv);
}
int gl_uniform3fv(lua_State* L)
{
    return uniformFloats<3>(L, "glUniform3fv", glUniform3fv);
}
int gl_uniform4fv(lua_State* L)
{
    return uniformFloats<4>(L, "glUniform4fv", glUniform4fv);
}
int gl_uniform1iv(lua_State* L)
{
    return uniformInts<1>(L, "glUniform1iv", glUniform1iv);
}
int gl_uniform2iv(lua_State* L)
{
    return uniformInts<2>(L, "glUniform2iv", glUniform2iv);
}
int gl_uniform3iv(lua_State* L)
{
    return uniformInts<3>(L, "glUniform3iv", glUniform3iv);
}
int gl_uniform4iv(lua_State* L)
{
    return uniformInts<4>(L, "glUniform4iv", glUniform4iv);
}

// Uploads one matrix, so the table needs Elements entries and further ones are ignored. Slot 2 is
// the transpose flag, and its form follows the kind string: a Lua boolean where the second letter
// is b, a number otherwise. OpenGL ES 2 accepts just false for it and reports an error for true.
template <int Elements, class Fn> int uniformMatrix(lua_State* L, const char* glName, const char* kinds, Fn fn)
{
    if (!checkArgs(L, kinds, glName)) return 0;
    long long n = 0;
    if (!countArg(L, 3, glName, &n)) return 0;
    if (n < Elements) return sizeError(L, glName, n, Elements);
    GLboolean transpose = kinds[1] == 'b' ? GLboolean(sbind_boolean_at(L, 2, 0) ? 1 : 0) : GL_B(2);
    std::vector<GLfloat> data = readArray<GLfloat>(L, 4, n);
    fn(GL_I(1), 1, transpose, data.data());
    return 0;
}

int gl_uniformMatrix2fv(lua_State* L)
{
    return uniformMatrix<4>(L, "glUniformMatrix2fv", "nnnt", glUniformMatrix2fv);
}
int gl_uniformMatrix3fv(lua_State* L)
{
    return uniformMatrix<9>(L, "glUniformMatrix3fv", "nnnt", glUniformMatrix3fv);
}
// Takes the transpose flag as a boolean, unlike the two smaller matrices, so scripts have to pass
// a different type here.
int gl_uniformMatrix4fv(lua_State* L)
{
    return uniformMatrix<16>(L, "glUniformMatrix4fv", "nbnt", glUniformMatrix4fv);
}

// Slots are attribute index, number of entries and table. The size check guarantees at least Width
// entries, which is why the data pointer is passed without the empty test used elsewhere.
template <int Width, class Fn> int vertexAttribV(lua_State* L, const char* glName, Fn fn)
{
    if (!checkArgs(L, "nnt", glName)) return 0;
    long long n = 0;
    if (!countArg(L, 2, glName, &n)) return 0;
    if (n < Width) return sizeError(L, glName, n, Width);
    std::vector<GLfloat> data = readArray<GLfloat>(L, 3, n);
    fn(GL_U(1), data.data());
    return 0;
}

int gl_vertexAttrib1fv(lua_State* L)
{
    return vertexAttribV<1>(L, "glVertexAttrib1fv", glVertexAttrib1fv);
}
int gl_vertexAttrib2fv(lua_State* L)
{
    return vertexAttribV<2>(L, "glVertexAttrib2fv", glVertexAttrib2fv);
}
int gl_vertexAttrib3fv(lua_State* L)
{
    return vertexAttribV<3>(L, "glVertexAttrib3fv", glVertexAttrib3fv);
}
int gl_vertexAttrib4fv(lua_State* L)
{
    return vertexAttribV<4>(L, "glVertexAttrib4fv", glVertexAttrib4fv);
}

// One row of the registration table: the name that scripts use and the C function behind it.
struct Entry
{
    const char* name;
    lua_CFunction function;
};

// The script names are not always those of GL: _createBuffer generates a single buffer name, and
// _getProgramParameter wraps glGetProgramiv. The last row keeps its gl prefix and passes a number
// to the engine's state cache. Functions are added by name, so scripts depend on the spelling here
// and not on the order.
const Entry kEntries[] = {
    {"getSupportedExtensions", gl_getSupportedExtensions},
    {"activeTexture", gl_activeTexture},
    {"_attachShader", gl_attachShader},
    {"_bindAttribLocation", gl_bindAttribLocation},
    {"_bindBuffer", gl_bindBuffer},
    {"_bindFramebuffer", gl_bindFramebuffer},
    {"_bindRenderbuffer", gl_bindRenderbuffer},
    {"_bindTexture", gl_bindTexture},
    {"blendColor", gl_blendColor},
    {"blendEquation", gl_blendEquation},
    {"blendEquationSeparate", gl_blendEquationSeparate},
    {"blendFunc", gl_blendFunc},
    {"blendFuncSeparate", gl_blendFuncSeparate},
    {"bufferData", gl_bufferData},
    {"bufferSubData", gl_bufferSubData},
    {"checkFramebufferStatus", gl_checkFramebufferStatus},
    {"clear", gl_clear},
    {"clearColor", gl_clearColor},
    {"clearDepthf", gl_clearDepthf},
    {"clearStencil", gl_clearStencil},
    {"colorMask", gl_colorMask},
    {"_compileShader", gl_compileShader},
    {"compressedTexImage2D", gl_compressedTexImage2D},
    {"compressedTexSubImage2D", gl_compressedTexSubImage2D},
    {"copyTexImage2D", gl_copyTexImage2D},
    {"copyTexSubImage2D", gl_copyTexSubImage2D},
    {"_createProgram", gl_createProgram},
    {"_createShader", gl_createShader},
    {"cullFace", gl_cullFace},
    {"_deleteBuffer", gl_deleteBuffer},
    {"_deleteFramebuffer", gl_deleteFramebuffer},
    {"_deleteProgram", gl_deleteProgram},
    {"_deleteRenderbuffer", gl_deleteRenderbuffer},
    {"_deleteShader", gl_deleteShader},
    {"_deleteTexture", gl_deleteTexture},
    {"depthFunc", gl_depthFunc},
    {"depthMask", gl_depthMask},
    {"depthRangef", gl_depthRangef},
    {"detachShader", gl_detachShader},
    {"disable", gl_disable},
    {"disableVertexAttribArray", gl_disableVertexAttribArray},
    {"drawArrays", gl_drawArrays},
    {"drawElements", gl_drawElements},
    {"enable", gl_enable},
    {"enableVertexAttribArray", gl_enableVertexAttribArray},
    {"finish", gl_finish},
    {"flush", gl_flush},
    {"framebufferRenderbuffer", gl_framebufferRenderbuffer},
    {"framebufferTexture2D", gl_framebufferTexture2D},
    {"frontFace", gl_frontFace},
    {"_createBuffer", gl_createBuffer},
    {"_createFramebuffer", gl_createFramebuffer},
    {"_createRenderbuffer", gl_createRenderbuffer},
    {"_createTexture", gl_createTexture},
    {"generateMipmap", gl_generateMipmap},
    {"_getActiveAttrib", gl_getActiveAttrib},
    {"_getActiveUniform", gl_getActiveUniform},
    {"_getAttachedShaders", gl_getAttachedShaders},
    {"_getAttribLocation", gl_getAttribLocation},
    {"getError", gl_getError},
    {"_getProgramInfoLog", gl_getProgramInfoLog},
    {"_getProgramParameter", gl_getProgramParameter},
    {"_getShaderInfoLog", gl_getShaderInfoLog},
    {"_getShaderSource", gl_getShaderSource},
    {"_getShaderParameter", gl_getShaderParameter},
    {"getTexParameter", gl_getTexParameter},
    {"_getUniformLocation", gl_getUniformLocation},
    {"_getUniform", gl_getUniform},
    {"hint", gl_hint},
    {"isBuffer", gl_isBuffer},
    {"isEnabled", gl_isEnabled},
    {"isFramebuffer", gl_isFramebuffer},
    {"isProgram", gl_isProgram},
    {"isRenderbuffer", gl_isRenderbuffer},
    {"isShader", gl_isShader},
    {"isTexture", gl_isTexture},
    {"lineWidth", gl_lineWidth},
    {"_linkProgram", gl_linkProgram},
    {"pixelStorei", gl_pixelStorei},
    {"polygonOffset", gl_polygonOffset},
    {"readPixels", gl_readPixels},
    {"releaseShaderCompiler", gl_releaseShaderCompiler},
    {"renderbufferStorage", gl_renderbufferStorage},
    {"sampleCoverage", gl_sampleCoverage},
    {"scissor", gl_scissor},
    {"_shaderSource", gl_shaderSource},
    {"stencilFunc", gl_stencilFunc},
    {"stencilFuncSeparate", gl_stencilFuncSeparate},
    {"stencilMask", gl_stencilMask},
    {"stencilMaskSeparate", gl_stencilMaskSeparate},
    {"stencilOp", gl_stencilOp},
    {"stencilOpSeparate", gl_stencilOpSeparate},
    {"_texImage2D", gl_texImage2D},
    {"texParameterf", gl_texParameterf},
    {"texParameteri", gl_texParameteri},
    {"_texSubImage2D", gl_texSubImage2D},
    {"uniform1f", gl_uniform1f},
    {"uniform1fv", gl_uniform1fv},
    {"uniform1i", gl_uniform1i},
    {"uniform1iv", gl_uniform1iv},
    {"uniform2f", gl_uniform2f},
    {"uniform2fv", gl_uniform2fv},
    {"uniform2i", gl_uniform2i},
    {"uniform2iv", gl_uniform2iv},
    {"uniform3f", gl_uniform3f},
    {"uniform3fv", gl_uniform3fv},
    {"uniform3i", gl_uniform3i},
    {"uniform3iv", gl_uniform3iv},
    {"uniform4f", gl_uniform4f},
    {"uniform4fv", gl_uniform4fv},
    {"uniform4i", gl_uniform4i},
    {"uniform4iv", gl_uniform4iv},
    {"uniformMatrix2fv", gl_uniformMatrix2fv},
    {"uniformMatrix3fv", gl_uniformMatrix3fv},
    {"uniformMatrix4fv", gl_uniformMatrix4fv},
    {"_useProgram", gl_useProgram},
    {"_validateProgram", gl_validateProgram},
    {"vertexAttrib1f", gl_vertexAttrib1f},
    {"vertexAttrib1fv", gl_vertexAttrib1fv},
    {"vertexAttrib2f", gl_vertexAttrib2f},
    {"vertexAttrib2fv", gl_vertexAttrib2fv},
    {"vertexAttrib3f", gl_vertexAttrib3f},
    {"vertexAttrib3fv", gl_vertexAttrib3fv},
    {"vertexAttrib4f", gl_vertexAttrib4f},
    {"vertexAttrib4fv", gl_vertexAttrib4fv},
    {"vertexAttribPointer", gl_vertexAttribPointer},
    {"viewport", gl_viewport},
    {"glEnableVertexAttribs", gl_enableVertexAttribs},
};

// Stops the build if a row is lost or added by accident, so a deliberate change to the table has
// to update the number too.
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == 128, "the gl module has 128 entries");

} // namespace

// Creates the gl table inside the table on top of the stack and fills it. The module must be
// declared before it is begun, and the end call makes the outer table current again.
void registerGLFunctionTable(lua_State* L)
{
    sbind_declare_module(L, "gl");
    sbind_begin_module(L, "gl");
    for (const Entry& e : kEntries)
        sbind_add_function(L, e.name, e.function);
    sbind_end_module(L);
}

// sbind has to be opened before the registrations use it. The result 1 fits a Lua module opener
// whose table is on top of the stack.
int openOpenGLBindings(lua_State* L)
{
    sbind_open(L);
    registerGLNodeClassAndPrimitives(L);
    registerGLFunctionTable(L);
    return 1;
}

// The script stack's start-up step: the global table is the current table.
int registerOpenGLBindings(lua_State* L)
{
    // The registration functions write into the table on top of the stack, so the globals are
    // pushed through the Lua 5.1 pseudo-index and popped again afterwards. The 0 says that nothing
    // is left for the caller.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    openOpenGLBindings(L);
    lua_pop(L, 1);
    return 0;
}
