/*
 * Gives render tests one GL context for the whole process and a new Renderer for each test. SetUp
 * wires the renderer into the host and clears the target; the test draws with makeTexture() and
 * makeQuad() and checks the result through pixelAt().
 */
#include "RenderTestSupport.h"

#include "talp/foundation/ReleasePool.h"
#include "talp/platform/Configuration.h"
#include "talp/render/GLStateCache.h"

#include <vector>

namespace talp {
namespace test {

// The lambda runs once, so a failed creation is remembered as null and not retried. The released
// context is never deleted and lasts until the process ends.
GLContextEGL* sharedContext()
{
    static GLContextEGL* context = []() -> GLContextEGL* {
        auto made = GLContextEGL::create(kTargetWidth, kTargetHeight);
        if (!made) return nullptr;
        Configuration::getInstance()->gatherGPUInfo();
        return made.release();
    }();
    return context;
}

GLuint makeTexture(Color4B color, int w, int h)
{
    std::vector<Color4B> pixels(static_cast<size_t>(w) * h, color);
    GLuint name = 0;
    glGenTextures(1, &name);
    GL::bindTexture2D(name);
    // Without mipmaps, the default minifying filter would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return name;
}

// Texture v runs downwards while y runs up: makeQuad(10, 20, 30, 40, c) puts tl at (10, 60) with v
// 0 and br at (40, 20) with v 1.
V3F_C4B_T2F_Quad makeQuad(float x, float y, float w, float h, Color4B color)
{
    V3F_C4B_T2F_Quad q;
    q.tl = {Vec3(x, y + h, 0), color, Tex2F(0, 0)};
    q.bl = {Vec3(x, y, 0), color, Tex2F(0, 1)};
    q.tr = {Vec3(x + w, y + h, 0), color, Tex2F(1, 0)};
    q.br = {Vec3(x + w, y, 0), color, Tex2F(1, 1)};
    return q;
}

uint32_t pixelAt(int x, int y)
{
    return sharedContext()->readPixel(x, y);
}

void RenderTest::SetUp()
{
    context = sharedContext();
    ASSERT_NE(context, nullptr) << "no headless GL context";
    Mat4::createOrthographicOffCenter(0, kTargetWidth, 0, kTargetHeight, -1024, 1024, &host.projection);
    host.winSize = Size(kTargetWidth, kTargetHeight);
    renderer.reset(new Renderer());
    host.renderer = renderer.get();
    RenderHost::set(&host);
    renderer->onGLViewReady();
    clearTarget();
    // Comes last so that the GL calls made by the setup itself are not counted.
    resetGLCalls();
}

void RenderTest::TearDown()
{
    // Emptied while the renderer and host are still in place, for destructors that may reach them.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    renderer.reset();
    RenderHost::set(nullptr);
}

void RenderTest::clearTarget()
{
    context->bindDrawTarget();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

} // namespace test
} // namespace talp
