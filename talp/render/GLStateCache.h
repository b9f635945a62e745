// Remembers the program, blend function, textures per unit, vertex-array
// object and enabled attribute arrays last handed to GL, and skips calls that
// would not change them. Every engine drawing path goes through these.
#pragma once

#include "talp/platform/GLExtensions.h"

namespace talp {
namespace GL {

// Attribute bits, by the attribute indices the programs bind.
enum
{
    VERTEX_ATTRIB_FLAG_NONE = 0,
    VERTEX_ATTRIB_FLAG_POSITION = 1 << 0,
    VERTEX_ATTRIB_FLAG_COLOR = 1 << 1,
    VERTEX_ATTRIB_FLAG_TEX_COORD = 1 << 2,
    VERTEX_ATTRIB_FLAG_NORMAL = 1 << 6,
    VERTEX_ATTRIB_FLAG_POS_COLOR_TEX =
        VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR | VERTEX_ATTRIB_FLAG_TEX_COORD,
};

// Forgets everything remembered (and resets the driver's matrix stacks), so the
// next request of each kind reaches GL.
void invalidateStateCache();

void useProgram(GLuint program);
void deleteProgram(GLuint program);

void blendFunc(GLenum sfactor, GLenum dfactor);

void bindTexture2D(GLuint textureId);
// unit 0 to 15.
void bindTexture2DN(GLuint textureUnit, GLuint textureId);
void deleteTexture(GLuint textureId);

// Does nothing unless the configuration reports vertex-array objects.
void bindVAO(GLuint vaoId);

// Unbinds any vertex-array object, then switches only the arrays whose bit changed.
void enableVertexAttribs(uint32_t flags);

// The plain GL calls of code that drives GL itself (the script `gl` module): each reaches
// GL and updates what is remembered, so the engine's next draw sends what it needs.
// A depth or stencil test turned on finds the screen's buffers clear (ClearRecord). The engine
// switches its depth, stencil and scissor tests only through these: the clear record keeps
// which are on from them.
void enable(GLenum capability);
void disable(GLenum capability);

// Sets the function alone, as glBlendFunc does; blending stays on or off.
void setBlendFunc(GLenum sfactor, GLenum dfactor);
void blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha);
void activeTexture(GLenum unit);
// Any target; a 2D texture is remembered for the active unit.
void bindTexture(GLenum target, GLuint textureId);
void enableVertexAttrib(GLuint index, bool enabled);

} // namespace GL
} // namespace talp
