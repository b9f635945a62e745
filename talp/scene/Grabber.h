// Redirects drawing into a texture: a framebuffer with the texture as its
// colour attachment, bound while capturing and unbound afterwards.
#pragma once

#include "talp/foundation/Macros.h"
#include "talp/foundation/Ref.h"
#include "talp/platform/GLExtensions.h"

namespace talp {

class Texture2D;

class Grabber : public Ref
{
public:
    Grabber();
    ~Grabber() override;

    void attachTexture(Texture2D* texture);
    void beginCapture(Texture2D* texture);
    void endCapture(Texture2D* texture);

protected:
    GLuint _FBO = 0;
    GLint _oldFBO = 0;
    GLfloat _oldClearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    TP_DISALLOW_COPY_AND_ASSIGN(Grabber);
};

} // namespace talp
