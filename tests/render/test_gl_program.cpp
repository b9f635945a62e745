// Shader programs and the built-in program cache on the real driver.
#include "RenderTestSupport.h"

#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/QuadCommand.h"

#include <cmath>
#include <cstdio>
#include <regex>

namespace talp {
namespace test {
namespace {

// Builds built-in and hand-written shaders on the driver and checks what GLProgram keeps about
// them: uniforms, attributes, cached values, logs and reference counts. Built-in programs come
// from the GLProgramCache singleton, which outlives a single test, so a test that needs unbuilt
// programs has to destroy the cache first. The vertex source below uses TP_MVPMatrix without
// declaring it, so it compiles only with the declarations that GLProgram puts in front of it.
const char* kPlainVertex = "attribute vec4 a_position;\n"
                           "void main() { gl_Position = TP_MVPMatrix * a_position; }\n";

class GLProgramTest : public RenderTest
{
};

TEST_F(GLProgramTest, EveryBuiltinProgramCompilesAndLinks)
{
    // Each compiles when first asked for its GL program.
    testing::internal::CaptureStdout();
    GLProgramCache* cache = GLProgramCache::getInstance();
    for (int kind = 0; kind < GLProgramCache::kBuiltinProgramCount; ++kind) {
        const char* key = GLProgramCache::builtinProgramKey(kind);
        GLProgram* program = cache->getGLProgram(key);
        ASSERT_NE(program, nullptr) << key;
        EXPECT_NE(program->getProgram(), 0u) << key << " did not link";
        GLint linked = GL_FALSE;
        // The driver is asked as well, so a nonzero name alone does not count as a successful
        // link.
        glGetProgramiv(program->getProgram(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << key;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Compile and link failures both log a text with "failed" in it, so one search covers all the
    // programs built above.
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    EXPECT_EQ(cache->getGLProgram("NoSuchProgram"), nullptr);
}

TEST_F(GLProgramTest, BuiltinProgramsCompileOnFirstUseAndLeaveTheProgramInUse)
{
    // Earlier tests in the process may have built some programs already, and those would no longer
    // report a deferred build.
    GLProgramCache::destroyInstance();
    GLProgramCache* cache = GLProgramCache::getInstance();
    for (int kind = 0; kind < GLProgramCache::kBuiltinProgramCount; ++kind) {
        GLProgram* program = cache->getGLProgram(GLProgramCache::builtinProgramKey(kind));
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(program->isBuildDeferred()) << GLProgramCache::builtinProgramKey(kind);
    }
    // Drawing with one program while another is first asked for its uniforms: the drawing
    // one stays in use.
    GLProgram* drawing = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    drawing->use();
    EXPECT_FALSE(drawing->isBuildDeferred());
    GLProgram* other = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    // Finding a uniform needs a linked program, so this call builds the second program while the
    // first is in use. Whatever the build binds on the way, GL_CURRENT_PROGRAM must name the first
    // one afterwards, or the next draw would run with the wrong shader.
    EXPECT_NE(other->getUniform("u_color"), nullptr);
    EXPECT_FALSE(other->isBuildDeferred());
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), drawing->getProgram());
    // The loop above fetched this program too; fetching alone must not build it.
    EXPECT_TRUE(cache->getGLProgram(GLProgram::SHADER_3D_POSITION)->isBuildDeferred());

    // A reload after a lost context builds what was never used too.
    cache->reloadDefaultGLPrograms();
    for (int kind = 0; kind < GLProgramCache::kBuiltinProgramCount; ++kind) {
        GLProgram* program = cache->getGLProgram(GLProgramCache::builtinProgramKey(kind));
        // The flag has to be read before getProgram(), which would itself carry out a deferred
        // build and hide a program the reload had missed.
        EXPECT_FALSE(program->isBuildDeferred());
        EXPECT_NE(program->getProgram(), 0u);
    }
}

TEST_F(GLProgramTest, BuiltinProgramsFindTheirBuiltinUniforms)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* noMVP = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    EXPECT_NE(noMVP->getBuiltinUniformLocation(GLProgram::UNIFORM_P_MATRIX), -1);
    // -1 means that the linked program has no such active uniform: this one takes the projection
    // matrix but no combined MVP.
    EXPECT_EQ(noMVP->getBuiltinUniformLocation(GLProgram::UNIFORM_MVP_MATRIX), -1);
    EXPECT_NE(noMVP->getBuiltinUniformLocation(GLProgram::UNIFORM_SAMPLER0), -1);
    EXPECT_TRUE(noMVP->getUniforms().empty()) << "only TP_ uniforms: can batch";

    GLProgram* uColor = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    EXPECT_NE(uColor->getUniform("u_color"), nullptr);
    EXPECT_NE(uColor->getUniform("u_pointSize"), nullptr);

    GLProgram* skin = cache->getGLProgram(GLProgram::SHADER_3D_SKINPOSITION_TEXTURE);
    // GL reports an array uniform with "[0]" after its name, so the lookup works only if that
    // suffix is cut off before storing.
    const Uniform* palette = skin->getUniform("u_matrixPalette");
    ASSERT_NE(palette, nullptr) << "array uniform is stored under its bare name";
    EXPECT_EQ(palette->size, 180);
    EXPECT_NE(skin->getVertexAttrib(GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT), nullptr);

    GLProgram* lit = cache->getGLProgram(GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE);
    EXPECT_NE(lit->getUniform("u_PointLightSourcePosition"), nullptr);
    EXPECT_NE(lit->getBuiltinUniformLocation(GLProgram::UNIFORM_NORMAL_MATRIX), -1);
    const VertexAttrib* normal = lit->getVertexAttrib(GLProgram::ATTRIBUTE_NAME_NORMAL);
    ASSERT_NE(normal, nullptr);
    // The attribute must sit at the fixed index, not at one picked by the linker, since vertex
    // data is supplied by index.
    EXPECT_EQ(normal->index, static_cast<GLuint>(GLProgram::VERTEX_ATTRIB_NORMAL));
}

TEST_F(GLProgramTest, FailingShaderIsRefusedWithItsCompilerMessage)
{
    testing::internal::CaptureStdout();
    GLProgram* bad = GLProgram::createWithByteArrays("void main() { gl_Position = undeclared_thing; }",
                                                     "void main() { gl_FragColor = vec4(1.0); }");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bad, nullptr);
    EXPECT_NE(out.find("vertex shader failed to compile"), std::string::npos) << out;
    EXPECT_NE(out.find("undeclared_thing"), std::string::npos) << "the driver's message is in the log: " << out;

    testing::internal::CaptureStdout();
    // The semicolon after vec4(1.0) is left out on purpose. The vertex source is good here, so the
    // log must name the fragment stage.
    bad = GLProgram::createWithByteArrays(kPlainVertex, "void main() { gl_FragColor = vec4(1.0) }");
    const std::string fragOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bad, nullptr);
    EXPECT_NE(fragOut.find("fragment shader failed to compile"), std::string::npos) << fragOut;

    // With the two-step form the object outlives the failure, so its shader log can still be read;
    // createWithByteArrays returns only null.
    GLProgram direct;
    EXPECT_FALSE(direct.initWithByteArrays("not glsl", "void main() {}"));
    EXPECT_FALSE(direct.getVertexShaderLog().empty());
}

TEST_F(GLProgramTest, ProgramThatDoesNotLinkIsRefused)
{
    // Compiles on its own; the varying the fragment shader reads is never written.
    testing::internal::CaptureStdout();
    GLProgram* bad = GLProgram::createWithByteArrays(
        kPlainVertex, "varying vec4 v_missing; void main() { gl_FragColor = v_missing; }");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bad, nullptr);
    EXPECT_NE(out.find("failed to link"), std::string::npos) << out;
}

TEST_F(GLProgramTest, HeaderDeclaresBuiltinsForTheSources)
{
    // Neither source declares a TP_ name. Multiplying by TP_Time keeps that uniform active; the
    // linker could drop an unused one, and its location would be -1.
    GLProgram* p = GLProgram::createWithByteArrays(
        kPlainVertex, "void main() { gl_FragColor = texture2D(TP_Texture0, vec2(0.5)) * TP_Time; }");
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->getBuiltinUniformLocation(GLProgram::UNIFORM_TIME), -1);
}

TEST_F(GLProgramTest, OnlyUserUniformsAreRecorded)
{
    // TP_alpha_value is declared in the source and takes part in the comparison, so it is active
    // after linking. Only its TP_ prefix can keep it out of the recorded uniforms.
    GLProgram* p = GLProgram::createWithByteArrays(
        kPlainVertex, "uniform vec4 u_color; uniform float TP_alpha_value;\n"
                      "void main() { if (u_color.a <= TP_alpha_value) discard; gl_FragColor = u_color; }");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getUniforms().size(), 1u);
    EXPECT_NE(p->getUniform("u_color"), nullptr);
    EXPECT_EQ(p->getUniform("TP_alpha_value"), nullptr);
}

TEST_F(GLProgramTest, UniformCacheSkipsUnchangedValues)
{
    GLProgram* p = GLProgram::createWithByteArrays("attribute vec4 a_position; uniform mat4 u_m;\n"
                                                   "void main() { gl_Position = u_m * a_position; }",
                                                   "uniform vec4 u_c; void main() { gl_FragColor = u_c; }");
    ASSERT_NE(p, nullptr);
    p->use();
    const GLint m = p->getUniformLocation("u_m");
    Mat4 a;
    Mat4::createTranslation(1, 2, 3, &a);
    resetGLCalls();
    p->setUniformLocationWithMatrix4fv(m, a.m, 1);
    // The first call sends the matrix and remembers it; this one finds the same values and must
    // not reach GL.
    p->setUniformLocationWithMatrix4fv(m, a.m, 1);
    EXPECT_EQ(glCalls.uniformMatrix4, 1);
    // -1 is the location of an absent uniform, and such a call must not be sent.
    p->setUniformLocationWithMatrix4fv(-1, a.m, 1);
    EXPECT_EQ(glCalls.uniformMatrix4, 1);
    Mat4 b;
    p->setUniformLocationWithMatrix4fv(m, b.m, 1);
    EXPECT_EQ(glCalls.uniformMatrix4, 2);

    // A longer value at the same location is sent, not compared past the stored block.
    const GLint c = p->getUniformLocation("u_c");
    const float one[4] = {1, 1, 1, 1};
    const float two[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    p->setUniformLocationWith1fv(c, one, 1);
    resetGLCalls();
    // One float is remembered for this location and four are now passed, all of them 1. Comparing
    // only the first float would find them equal and skip the upload, leaving the fourth component
    // at 0, which is why got[3] is the value checked.
    p->setUniformLocationWith4fv(c, two, 1);
    p->setUniformLocationWith4fv(c, two, 1);
    GLfloat got[4] = {0, 0, 0, 0};
    glGetUniformfv(p->getProgram(), c, got);
    EXPECT_EQ(got[3], 1.0f);
}

TEST_F(GLProgramTest, BuiltinsFollowTheHostAndOnlyWhatIsUsed)
{
    GLProgram* p =
        GLProgram::createWithByteArrays(kPlainVertex, "void main() { gl_FragColor = TP_Time + TP_SinTime; }");
    ASSERT_NE(p, nullptr);
    host.elapsedTime = 10.0; // 600 frames at 60 per second
    p->use();
    p->setUniformsForBuiltins(Mat4::IDENTITY);
    GLfloat time[4];
    glGetUniformfv(p->getProgram(), p->getBuiltinUniformLocation(GLProgram::UNIFORM_TIME), time);
    // The four components are t/10, t, 2t and 4t, so t = 10 gives 1, 10, 20 and 40.
    EXPECT_FLOAT_EQ(time[0], 1.0f);
    EXPECT_FLOAT_EQ(time[1], 10.0f);
    EXPECT_FLOAT_EQ(time[2], 20.0f);
    EXPECT_FLOAT_EQ(time[3], 40.0f);
    GLfloat sinTime[4];
    glGetUniformfv(p->getProgram(), p->getBuiltinUniformLocation(GLProgram::UNIFORM_SIN_TIME), sinTime);
    // The last component is the sine of the unscaled time.
    EXPECT_NEAR(sinTime[3], std::sin(10.0f), 1e-5);

    GLfloat mvp[16];
    Mat4 proj;
    Mat4::createTranslation(5, 0, 0, &proj);
    host.projection = proj;
    Mat4 mv;
    Mat4::createScale(2, 2, 2, &mv);
    // The projection was changed after the first call, so this one must read it from the host
    // again.
    p->setUniformsForBuiltins(mv);
    glGetUniformfv(p->getProgram(), p->getBuiltinUniformLocation(GLProgram::UNIFORM_MVP_MATRIX), mvp);
    // The projection stands on the left, so a point is scaled first and moved afterwards: x = 1
    // becomes 2 × 1 + 5 = 7. The reverse order would give (1 + 5) × 2 = 12.
    const Mat4 expected = proj * mv;
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(mvp[i], expected.m[i]) << i;
}

TEST_F(GLProgramTest, DescriptionShowsAddressAndNames)
{
    GLProgram* p = GLProgram::createWithByteArrays(kPlainVertex, "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(p, nullptr);
    char expected[128];
    // The width of 8 is a minimum and a 64-bit address may print more digits, hence {8,} in the
    // pattern below. Both shader names are expected to be 0 once the program is linked.
    snprintf(expected, sizeof(expected), "<GLProgram = %08zX | Program = %u, VertexShader = 0, FragmentShader = 0>",
             reinterpret_cast<size_t>(p), p->getProgram());
    EXPECT_EQ(p->getDescription(), expected);
    EXPECT_TRUE(std::regex_match(p->getDescription(), std::regex("<GLProgram = [0-9A-F]{8,} \\| .*")));
}

TEST_F(GLProgramTest, CacheAddKeepsCountsAndReloadKeepsObjects)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* builtin = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    const unsigned before = builtin->getReferenceCount();
    // Adding a program again under its own key must balance out: the reference taken for the new
    // entry is matched by the one given back for the old entry.
    cache->addGLProgram(builtin, GLProgram::SHADER_NAME_POSITION_COLOR);
    EXPECT_EQ(builtin->getReferenceCount(), before);

    GLProgram* mine = GLProgram::createWithByteArrays(kPlainVertex, "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(mine, nullptr);
    cache->addGLProgram(mine, "MyProgram");
    // One reference dates from creation, the other is the cache's.
    EXPECT_EQ(mine->getReferenceCount(), 2u);
    // Adding null under a key drops the entry and gives the cache's reference back.
    cache->addGLProgram(nullptr, "MyProgram");
    EXPECT_EQ(mine->getReferenceCount(), 1u);
    EXPECT_EQ(cache->getGLProgram("MyProgram"), nullptr);

    std::vector<GLProgram*> objects;
    std::vector<GLuint> names;
    for (int kind = 0; kind < GLProgramCache::kBuiltinProgramCount; ++kind) {
        GLProgram* p = cache->getGLProgram(GLProgramCache::builtinProgramKey(kind));
        objects.push_back(p);
        // getProgram() builds what is still deferred, so each built-in has a real GL name to
        // compare with after the reload.
        names.push_back(p->getProgram());
    }
    cache->reloadDefaultGLPrograms();
    for (int kind = 0; kind < GLProgramCache::kBuiltinProgramCount; ++kind) {
        GLProgram* p = cache->getGLProgram(GLProgramCache::builtinProgramKey(kind));
        EXPECT_EQ(p, objects[kind]);
        EXPECT_NE(p->getProgram(), 0u);
        // The old programs still exist in GL, so their names cannot be handed out again; a
        // different name proves that the program was built anew.
        EXPECT_NE(p->getProgram(), names[kind]);
    }
    // The old objects were only forgotten (as after a lost context); free them here.
    for (GLuint name : names)
        glDeleteProgram(name);
    // glDeleteProgram went past the state cache, which may still remember one of these names as
    // the program in use. If GL gave that name to a new program, useProgram would skip the call.
    GL::invalidateStateCache();
}

TEST_F(GLProgramTest, LightMacroHeaderCarriesTheConfiguredCounts)
{
    // The text is compared whole, newlines included, because a #define must stand on a line of its
    // own.
    EXPECT_EQ(
        GLProgramCache::getInstance()->lightMacroHeader(),
        "\n#define MAX_DIRECTIONAL_LIGHT_NUM 1 \n\n#define MAX_POINT_LIGHT_NUM 1 \n\n#define MAX_SPOT_LIGHT_NUM 1 \n");
}

TEST_F(GLProgramTest, AlphaTestDiscardsTransparentTexels)
{
    GLProgram* alpha =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV);
    ASSERT_NE(alpha, nullptr);
    // glUniform calls write to the program in use, so use() has to come before the threshold is
    // set. The value then stays with the program until render().
    alpha->use();
    alpha->setUniformLocationWith1f(alpha->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE), 0.5f);

    // Alpha 100 is 100 / 255, about 0.39, which is below the threshold of 0.5; the solid texture's
    // 1.0 is above it. The quads' own alpha is 255 and so does not shift either value.
    const GLuint faint = makeTexture(Color4B(255, 255, 255, 100));
    const GLuint solid = makeTexture(Color4B(255, 255, 255, 255));
    V3F_C4B_T2F_Quad q[2] = {makeQuad(0, 0, 20, 20, Color4B(255, 0, 0, 255)),
                             makeQuad(30, 0, 20, 20, Color4B(0, 255, 0, 255))};
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgram(alpha);
    QuadCommand a, b;
    a.init(0, faint, state, BlendFunc::DISABLE, &q[0], 1, Mat4::IDENTITY);
    b.init(0, solid, state, BlendFunc::DISABLE, &q[1], 1, Mat4::IDENTITY);
    renderer->addCommand(&a);
    renderer->addCommand(&b);
    renderer->render();
    // Blending is disabled, so a faint texel that was not discarded would overwrite the cleared
    // black.
    EXPECT_EQ(pixelAt(10, 10), 0x000000FFu) << "discarded";
    EXPECT_EQ(pixelAt(40, 10), 0x00FF00FFu);
    GL::deleteTexture(faint);
    GL::deleteTexture(solid);
}

} // namespace
} // namespace test
} // namespace talp
