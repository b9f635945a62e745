/*
 * Owns one framebuffer and swaps it in around a capture. Call attachTexture first to give it a
 * colour target, then beginCapture and endCapture as a pair. The previous binding and clear colour
 * are saved in members, so captures on one Grabber cannot nest: a second begin would overwrite
 * them.
 */
#include "talp/scene/Grabber.h"

#include "talp/render/Texture2D.h"

namespace talp {

Grabber::Grabber()
{
    glGenFramebuffers(1, &_FBO);
}

Grabber::~Grabber()
{
    if (_FBO) glDeleteFramebuffers(1, &_FBO);
}

void Grabber::attachTexture(Texture2D* texture)
{
    // The previous binding is queried because the screen's framebuffer is not 0 on some platforms,
    // such as iOS.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    // A null texture gives name 0, which detaches the colour attachment.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture ? texture->getName() : 0, 0);
    // An incomplete framebuffer is not fatal: the capture then draws into whatever it holds.
    (void)glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));
}

void Grabber::beginCapture(Texture2D* /*texture*/)
{
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, _oldClearColor);
    // Clears to full transparency, so parts that the capture does not draw stay see-through.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Grabber::endCapture(Texture2D* /*texture*/)
{
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));
    glClearColor(_oldClearColor[0], _oldClearColor[1], _oldClearColor[2], _oldClearColor[3]);
}

} // namespace talp
