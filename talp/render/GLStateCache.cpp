#include "talp/render/GLStateCache.h"

#include "talp/platform/Configuration.h"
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
GLenum s_activeTexture = static_cast<GLenum>(-1);
uint32_t s_attributeFlags = 0;
GLuint s_vao = 0;
} // namespace

void invalidateStateCache()
{
    RenderHost::get()->resetMatrixStack();
    s_attributeFlags = 0;
    s_currentProgram = static_cast<GLuint>(-1);
    for (GLuint& t : s_boundTextures)
        t = static_cast<GLuint>(-1);
    s_blendSource = static_cast<GLenum>(-1);
    s_blendDestination = static_cast<GLenum>(-1);
    s_vao = 0;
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
    if (sfactor == s_blendSource && dfactor == s_blendDestination) return;
    s_blendSource = sfactor;
    s_blendDestination = dfactor;
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(sfactor, dfactor);
    }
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
    if (!Configuration::getInstance()->supportsVertexArrayObject() || !glext::bindVertexArrayOES) return;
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
        if (enabled != ((s_attributeFlags & bit) != 0)) {
            if (enabled) {
                glEnableVertexAttribArray(i);
            } else {
                glDisableVertexAttribArray(i);
            }
        }
    }
    s_attributeFlags = flags;
}

} // namespace GL
} // namespace talp
