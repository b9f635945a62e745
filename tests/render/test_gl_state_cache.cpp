// The state cache skips GL calls that would not change anything; counted at
// the GL entry points.
#include "RenderTestSupport.h"

#include "talp/render/GLStateCache.h"

namespace talp {
namespace test {
namespace {

class GLStateCacheTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure()) return;
        GL::enableVertexAttribs(0);
        GL::invalidateStateCache();
        resetGLCalls();
    }
};

TEST_F(GLStateCacheTest, BlendFuncIsSentOnceAndDisableOnlyDisables)
{
    GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(glCalls.enableBlend, 1);
    EXPECT_EQ(glCalls.blendFunc, 1);
    EXPECT_EQ(glCalls.disableBlend, 0);

    GL::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_EQ(glCalls.disableBlend, 1);
    EXPECT_EQ(glCalls.blendFunc, 1);
    EXPECT_EQ(glCalls.enableBlend, 1);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(GLStateCacheTest, TexturePerUnitAndActiveUnit)
{
    const GLuint t = makeTexture(Color4B(1, 2, 3, 4)); // bound on unit 0 through the cache
    GL::bindTexture2DN(1, t);
    resetGLCalls();

    GL::bindTexture2D(t); // already remembered for unit 0
    EXPECT_EQ(glCalls.bindTexture, 0);
    EXPECT_EQ(glCalls.activeTexture, 0);

    GL::bindTexture2DN(1, t);
    EXPECT_EQ(glCalls.bindTexture, 0) << "remembered for unit 1 too: not even the unit is switched";

    const GLuint u = makeTexture(Color4B(5, 6, 7, 8));
    resetGLCalls();
    GL::bindTexture2DN(1, u);
    GL::bindTexture2D(t);
    GL::bindTexture2D(u);
    EXPECT_EQ(glCalls.activeTextureUnits, std::vector<GLuint>({1, 0}));
    EXPECT_EQ(glCalls.boundTextures, std::vector<GLuint>({u, t, u}));
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    GL::deleteTexture(t);
    GL::deleteTexture(u);
}

TEST_F(GLStateCacheTest, DeletingATextureForgetsItOnEveryUnit)
{
    const GLuint t = makeTexture(Color4B(1, 2, 3, 4));
    GL::bindTexture2DN(3, t);
    GL::deleteTexture(t);
    // GL hands the freed name out again; binding it must reach GL on both units.
    const GLuint again = makeTexture(Color4B(9, 9, 9, 9));
    resetGLCalls();
    GL::bindTexture2DN(3, again);
    GL::bindTexture2D(again);
    if (again == t) {
        EXPECT_EQ(glCalls.bindTexture, 1) << "unit 0 got it from makeTexture, unit 3 forgot it";
    }
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(static_cast<GLuint>(bound), again);
    GL::deleteTexture(again);
}

TEST_F(GLStateCacheTest, EnableVertexAttribsSwitchesOnlyChangedArrays)
{
    GL::enableVertexAttribs(3);
    resetGLCalls();
    GL::enableVertexAttribs(7);
    EXPECT_EQ(glCalls.enabledAttribs, std::vector<GLuint>({2}));
    EXPECT_TRUE(glCalls.disabledAttribs.empty());

    resetGLCalls();
    GL::enableVertexAttribs(1);
    EXPECT_TRUE(glCalls.enabledAttribs.empty());
    EXPECT_EQ(glCalls.disabledAttribs, std::vector<GLuint>({1, 2}));

    resetGLCalls();
    GL::enableVertexAttribs(1);
    EXPECT_EQ(glCalls.enableAttrib + glCalls.disableAttrib, 0);
    GL::enableVertexAttribs(0);
}

TEST_F(GLStateCacheTest, UseProgramOnceAndAgainAfterDelete)
{
    const GLuint p = glCreateProgram();
    GL::useProgram(p);
    GL::useProgram(p);
    EXPECT_EQ(glCalls.useProgram, 1);
    GL::deleteProgram(p);
    const GLuint q = glCreateProgram();
    GL::useProgram(q);
    EXPECT_EQ(glCalls.useProgram, 2) << "a new program (perhaps of the same name) reaches GL";
    GL::useProgram(0);
    GL::deleteProgram(q);
}

// What code driving GL itself (the script gl module) sends through the cache is remembered:
// the engine's next request sends what differs and nothing else.
TEST_F(GLStateCacheTest, PlainCallsKeepTheCacheTrue)
{
    GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    GL::disable(GL_BLEND);
    resetGLCalls();
    GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(glCalls.enableBlend, 1) << "switched off behind the cache";
    EXPECT_EQ(glCalls.blendFunc, 0) << "the function was kept";

    GL::blendFunc(GL_ONE, GL_ZERO);
    GL::setBlendFunc(GL_SRC_ALPHA, GL_ONE);
    GL::enable(GL_BLEND);
    resetGLCalls();
    GL::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_EQ(glCalls.disableBlend, 1) << "switched on behind the cache";
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
    EXPECT_EQ(glCalls.blendFunc, 0) << "the function set alone is remembered";
    GL::blendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
    EXPECT_EQ(glCalls.blendFunc, 1) << "a separate function is not the pair remembered";
    GL::blendFunc(GL_ONE, GL_ZERO);

    GL::enableVertexAttribs(7);
    GL::enableVertexAttrib(1, false);
    resetGLCalls();
    GL::enableVertexAttribs(7);
    EXPECT_EQ(glCalls.enabledAttribs, std::vector<GLuint>({1}));
    GL::enableVertexAttribs(0);

    const GLuint t = makeTexture(Color4B(1, 2, 3, 4));
    const GLuint u = makeTexture(Color4B(5, 6, 7, 8));
    GL::bindTexture2DN(2, t);
    GL::activeTexture(GL_TEXTURE2);
    GL::bindTexture(GL_TEXTURE_2D, u);
    resetGLCalls();
    GL::bindTexture2DN(2, t);
    EXPECT_EQ(glCalls.boundTextures, std::vector<GLuint>({t})) << "unit 2 held u";
    GL::activeTexture(GL_TEXTURE0);
    resetGLCalls();
    GL::bindTexture2D(t);
    EXPECT_TRUE(glCalls.activeTextureUnits.empty()) << "the unit was switched through the cache";
    GL::deleteTexture(t);
    GL::deleteTexture(u);
}

// Code that switched the texture unit behind the cache, then had it forget everything: the
// next bind switches back to the unit it means.
TEST_F(GLStateCacheTest, InvalidateForgetsTheActiveUnit)
{
    const GLuint t = makeTexture(Color4B(1, 2, 3, 4));
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE3);
    GL::invalidateStateCache();
    GL::bindTexture2D(t);
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), t);
    GL::invalidateStateCache();
    GL::deleteTexture(t);
}

TEST_F(GLStateCacheTest, InvalidateMakesEveryRequestReachGL)
{
    const GLuint t = makeTexture(Color4B(1, 2, 3, 4));
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
    GL::useProgram(0);
    GL::invalidateStateCache();
    resetGLCalls();
    GL::bindTexture2D(t);
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
    GL::useProgram(0);
    EXPECT_EQ(glCalls.bindTexture, 1);
    EXPECT_EQ(glCalls.blendFunc, 1);
    EXPECT_EQ(glCalls.useProgram, 1);
    GL::blendFunc(GL_ONE, GL_ZERO);
    GL::deleteTexture(t);
}

// Arrays switched on behind the cache, which then forgets: the next request turns off every
// array it does not name, or a draw would read one through a pointer whose buffer is gone.
TEST_F(GLStateCacheTest, InvalidateLeavesNoArrayOnThatTheNextRequestOmits)
{
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(5);
    GL::invalidateStateCache();
    GL::enableVertexAttribs(1u << 0);
    for (GLuint i = 0; i < 8; ++i) {
        GLint on = 0;
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
        EXPECT_EQ(on != 0, i == 0) << "array " << i;
    }
    GL::enableVertexAttribs(0);
}

} // namespace
} // namespace test
} // namespace talp
