// Program states: shared and own states, uniform values and texture units.
#include "RenderTestSupport.h"

#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"

namespace talp {
namespace test {
namespace {

// Builds a small program with two samplers and one float, then checks how a program state stores
// uniform values and attribute pointers for it. Setters only change the state; apply() sends what
// it holds to GL, and the tests read the result back through the program's name and uniform
// locations. Program, texture and array switches pass through the GL state cache, so a test that
// calls GL directly has to invalidate that cache or set the arrays to a known state.
class GLProgramStateTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so without this
        // check the program would be compiled on top of a failed setup.
        if (HasFatalFailure()) return;
        program = GLProgram::createWithByteArrays(
            "attribute vec4 a_position; attribute vec2 a_texCoord; varying vec2 v_uv;\n"
            "void main() { gl_Position = TP_MVPMatrix * a_position; v_uv = a_texCoord; }",
            "uniform sampler2D u_first; uniform sampler2D u_second; uniform float u_level; varying vec2 v_uv;\n"
            "void main() { gl_FragColor = texture2D(u_first, v_uv) + texture2D(u_second, v_uv) * u_level; }");
        ASSERT_NE(program, nullptr);
    }
    GLProgram* program = nullptr;
};

TEST_F(GLProgramStateTest, SharedStateIsOnePerProgramOwnStatesAreNew)
{
    GLProgramState* a = GLProgramState::getOrCreateWithGLProgram(program);
    GLProgramState* b = GLProgramState::getOrCreateWithGLProgram(program);
    EXPECT_EQ(a, b);
    EXPECT_NE(GLProgramState::create(program), GLProgramState::create(program));
    EXPECT_NE(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR), nullptr);
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName("NoSuchProgram"), nullptr);
}

TEST_F(GLProgramStateTest, EveryUserUniformIsAValue)
{
    GLProgramState* state = GLProgramState::create(program);
    // The three are u_first, u_second and u_level. TP_MVPMatrix is used by the vertex shader too
    // but is not counted as a user uniform.
    EXPECT_EQ(state->getUniformCount(), 3);
    EXPECT_EQ(state->getVertexAttribCount(), 2);
    state->setUniformFloat("u_nothing", 1.0f);
    EXPECT_EQ(state->getUniformCount(), 3);
    EXPECT_EQ(state->getUniformValue("u_nothing"), nullptr);
    EXPECT_NE(state->getUniformValue("u_level"), nullptr);
}

TEST_F(GLProgramStateTest, SamplersGetUnitsInFirstUseOrder)
{
    GLProgramState* state = GLProgramState::create(program);
    const GLuint t1 = makeTexture(Color4B(10, 0, 0, 255));
    const GLuint t2 = makeTexture(Color4B(0, 20, 0, 255));
    // u_second is set first and takes unit 1, u_first then takes unit 2. Setting u_second again
    // keeps unit 1 and only replaces t1 by t2.
    state->setUniformTexture("u_second", t1);
    state->setUniformTexture("u_first", t2);
    state->setUniformTexture("u_second", t2);
    state->apply(Mat4::IDENTITY);
    GLint unit = -1;
    glGetUniformiv(program->getProgram(), program->getUniformLocation("u_second"), &unit);
    EXPECT_EQ(unit, 1);
    glGetUniformiv(program->getProgram(), program->getUniformLocation("u_first"), &unit);
    EXPECT_EQ(unit, 2);
    GLint bound = 0;
    // GL_TEXTURE_BINDING_2D answers for the active unit, so unit 1 must be active to see what
    // u_second samples.
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GL_TEXTURE0);
    GL::invalidateStateCache(); // the raw unit switches above went around the cache
    EXPECT_EQ(static_cast<GLuint>(bound), t2);
    GL::deleteTexture(t1);
    GL::deleteTexture(t2);
}

TEST_F(GLProgramStateTest, PlainValueReplacesCallback)
{
    GLProgramState* state = GLProgramState::create(program);
    int calls = 0;
    state->setUniformCallback("u_level", [&](GLProgram*, Uniform* u) {
        ++calls;
        EXPECT_EQ(u->name, "u_level");
    });
    state->apply(Mat4::IDENTITY);
    EXPECT_EQ(calls, 1);
    // The float takes the place of the callback, so the second apply() leaves calls at 1. 0.25 is
    // exact in binary, which allows the plain comparison below.
    state->setUniformFloat("u_level", 0.25f);
    EXPECT_FALSE(state->getUniformValue("u_level")->usesCallback());
    state->apply(Mat4::IDENTITY);
    EXPECT_EQ(calls, 1);
    GLfloat level = 0;
    glGetUniformfv(program->getProgram(), program->getUniformLocation("u_level"), &level);
    EXPECT_EQ(level, 0.25f);
}

TEST_F(GLProgramStateTest, AttributesWithoutPointersTouchNoArrays)
{
    GLProgramState* state = GLProgramState::create(program);
    // A case before may have left arrays on; the cache would then skip the enable looked for.
    GL::enableVertexAttribs(0);
    // Counting starts after the arrays are switched off, so disables made by that call are not
    // taken for work of apply().
    resetGLCalls();
    state->apply(Mat4::IDENTITY);
    EXPECT_EQ(glCalls.enableAttrib + glCalls.disableAttrib, 0);
    EXPECT_EQ(state->getVertexAttribsFlags(), 0u);

    static const float positions[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    EXPECT_EQ(state->setVertexAttribPointer("a_missing", 2, GL_FLOAT, GL_FALSE, 0, nullptr), nullptr);
    ASSERT_NE(state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 2, GL_FLOAT, GL_FALSE, 0,
                                            const_cast<float*>(positions)),
              nullptr);
    // The flags hold one bit per attribute location: a_position at location 0 gives 1 << 0 = 1.
    EXPECT_EQ(state->getVertexAttribsFlags(), 1u);
    state->apply(Mat4::IDENTITY);
    EXPECT_EQ(glCalls.enabledAttribs, std::vector<GLuint>({0}));
    GL::enableVertexAttribs(0);
}

TEST_F(GLProgramStateTest, SwitchingProgramsResetsValuesSameProgramKeepsThem)
{
    GLProgramState* state = GLProgramState::create(program);
    state->setUniformFloat("u_level", 3.0f);
    state->setGLProgram(program);
    EXPECT_EQ(state->getUniformCount(), 3);

    GLProgram* other = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    state->setGLProgram(other);
    EXPECT_EQ(state->getGLProgram(), other);
    // The count going from 3 to 2 shows that the table is built again from the new program.
    EXPECT_EQ(state->getUniformCount(), 2);
    EXPECT_EQ(state->getUniformValue("u_level"), nullptr) << "names of the old program are gone";
    EXPECT_NE(state->getUniformValue("u_color"), nullptr);
}

TEST_F(GLProgramStateTest, ValuesSurviveARebuildOfTheirProgram)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* uColor = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    GLProgramState* state = GLProgramState::create(uColor);
    state->setUniformVec4("u_color", Vec4(0.25f, 0.5f, 0.75f, 1.0f));
    state->apply(Mat4::IDENTITY);

    // After the reload getProgram() gives the name of the rebuilt program, so the old name is kept
    // here to be deleted.
    const GLuint oldName = uColor->getProgram();
    cache->reloadDefaultGLPrograms();
    glDeleteProgram(oldName);
    GL::invalidateStateCache();

    // Nothing sets u_color again. A freshly linked program starts with its uniforms at 0, so 0.25
    // and 0.75 can only come from the value the state kept.
    state->apply(Mat4::IDENTITY);
    GLfloat got[4] = {0, 0, 0, 0};
    glGetUniformfv(uColor->getProgram(), uColor->getUniformLocation("u_color"), got);
    EXPECT_EQ(got[0], 0.25f);
    EXPECT_EQ(got[2], 0.75f);
    // The value must point at the uniform record of the rebuilt program, not at the one it was
    // created with.
    EXPECT_EQ(state->getUniformValue("u_color")->getUniform(), uColor->getUniform("u_color"));
}

} // namespace
} // namespace test
} // namespace talp
