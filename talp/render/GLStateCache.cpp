#include "talp/render/GLStateCache.h"

#include "talp/platform/Configuration.h"
#include "talp/render/ClearRecord.h"
#include "talp/render/RenderHost.h"

namespace talp {
namespace GL {

namespace {
constexpr int kMaxTextureUnits = 16;
constexpr int kMaxAttributes = 16;

GLuint s_currentProgram = static_cast<GLuint>(-1);
GLuint s_boundTextures[kMaxTextureUnits] = {
    GLuint(-1), GLuint(-1), GLuint(-1), GLuint(-1), GLuint(-1), GLuint(-1), GLuint(-1), GLuint(-1),
    GLuint(-1), GLuint(-1), GLuint(-1), GLuint(-1), GLuint(-1), GLuint(-1), GLuint(-1), GLuint(-1),
};
GLenum s_blendSource = static_cast<GLenum>(-1);
GLenum s_blendDestination = static_cast<GLenum>(-1);
// GL_BLEND on (1), off (0) or not known (-1), apart from the function: a script may switch
// one without the other.
int s_blendEnabled = -1;
GLenum s_activeTexture = static_cast<GLenum>(-1);
uint32_t s_attributeFlags = 0;
bool s_attributeFlagsKnown = true;
GLuint s_vao = 0;
} // namespace

void invalidateStateCache()
{
    RenderHost::get()->resetMatrixStack();
    // Unknown, not off: an array left on behind the cache would be read by the next draw,
    // through a pointer whose buffer may be gone.
    s_attributeFlags = 0;
    s_attributeFlagsKnown = false;
    s_currentProgram = static_cast<GLuint>(-1);
    for (GLuint& t : s_boundTextures)
        t = static_cast<GLuint>(-1);
    s_blendSource = static_cast<GLenum>(-1);
    s_blendDestination = static_cast<GLenum>(-1);
    s_blendEnabled = -1;
    s_activeTexture = static_cast<GLenum>(-1);
    s_vao = static_cast<GLuint>(-1);
    ClearRecord::screen().forgetTests();
}

void useProgram(GLuint program)
{
    if (program != s_currentProgram) {
        s_currentProgram = program;
        glUseProgram(program);
    }
}

void deleteProgram(GLuint program)
{
    if (program == s_currentProgram) s_currentProgram = static_cast<GLuint>(-1);
    glDeleteProgram(program);
}

void blendFunc(GLenum sfactor, GLenum dfactor)
{
    // Opaque draws switch blending off and leave the function as it was.
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        if (s_blendEnabled != 0) {
            s_blendEnabled = 0;
            glDisable(GL_BLEND);
        }
        return;
    }
    if (s_blendEnabled != 1) {
        s_blendEnabled = 1;
        glEnable(GL_BLEND);
    }
    if (sfactor == s_blendSource && dfactor == s_blendDestination) return;
    s_blendSource = sfactor;
    s_blendDestination = dfactor;
    glBlendFunc(sfactor, dfactor);
}

void bindTexture2D(GLuint textureId)
{
    bindTexture2DN(0, textureId);
}

void bindTexture2DN(GLuint textureUnit, GLuint textureId)
{
    if (textureUnit >= kMaxTextureUnits) return;
    if (s_boundTextures[textureUnit] == textureId) return;
    s_boundTextures[textureUnit] = textureId;
    const GLenum unit = GL_TEXTURE0 + textureUnit;
    if (s_activeTexture != unit) {
        s_activeTexture = unit;
        glActiveTexture(unit);
    }
    glBindTexture(GL_TEXTURE_2D, textureId);
}

void deleteTexture(GLuint textureId)
{
    for (GLuint& t : s_boundTextures) {
        if (t == textureId) t = static_cast<GLuint>(-1);
    }
    glDeleteTextures(1, &textureId);
}

void bindVAO(GLuint vaoId)
{
    // The entry point is checked too: a driver may list the extension without
    // the platform layer having found its functions.
    if (!Configuration::getInstance()->supportsVertexArrayObject() || !glext::bindVertexArrayOES) {
        s_vao = 0; // the default one is all there is
        return;
    }
    if (s_vao != vaoId) {
        s_vao = vaoId;
        glext::bindVertexArrayOES(vaoId);
    }
}

void enableVertexAttribs(uint32_t flags)
{
    bindVAO(0);
    for (int i = 0; i < kMaxAttributes; ++i) {
        const uint32_t bit = 1u << i;
        const bool enabled = (flags & bit) != 0;
        if (!s_attributeFlagsKnown || enabled != ((s_attributeFlags & bit) != 0)) {
            if (enabled) {
                glEnableVertexAttribArray(i);
            } else {
                glDisableVertexAttribArray(i);
            }
        }
    }
    s_attributeFlags = flags;
    s_attributeFlagsKnown = true;
}

void enable(GLenum capability)
{
    if (capability == GL_BLEND) s_blendEnabled = 1;
    ClearRecord& record = ClearRecord::screen();
    if (capability == GL_DEPTH_TEST || capability == GL_STENCIL_TEST) record.beforeTest();
    record.switched(capability, true);
    glEnable(capability);
}

void disable(GLenum capability)
{
    if (capability == GL_BLEND) s_blendEnabled = 0;
    ClearRecord::screen().switched(capability, false);
    glDisable(capability);
}

void setBlendFunc(GLenum sfactor, GLenum dfactor)
{
    s_blendSource = sfactor;
    s_blendDestination = dfactor;
    glBlendFunc(sfactor, dfactor);
}

void blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha)
{
    // Not one of the pairs remembered: the next blendFunc sends its own.
    s_blendSource = static_cast<GLenum>(-1);
    s_blendDestination = static_cast<GLenum>(-1);
    glBlendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
}

void activeTexture(GLenum unit)
{
    s_activeTexture = unit;
    glActiveTexture(unit);
}

void bindTexture(GLenum target, GLuint textureId)
{
    glBindTexture(target, textureId);
    if (target != GL_TEXTURE_2D) return;
    const GLenum unit = s_activeTexture - GL_TEXTURE0;
    if (s_activeTexture != static_cast<GLenum>(-1) && unit < kMaxTextureUnits) {
        s_boundTextures[unit] = textureId;
    } else {
        for (GLuint& t : s_boundTextures)
            t = static_cast<GLuint>(-1);
    }
}

void enableVertexAttrib(GLuint index, bool enabled)
{
    if (enabled) {
        glEnableVertexAttribArray(index);
    } else {
        glDisableVertexAttribArray(index);
    }
    // A bound vertex-array object keeps the switch for itself.
    if (s_vao != 0 || index >= kMaxAttributes) return;
    const uint32_t bit = 1u << index;
    s_attributeFlags = enabled ? (s_attributeFlags | bit) : (s_attributeFlags & ~bit);
}

} // namespace GL
} // namespace talp
