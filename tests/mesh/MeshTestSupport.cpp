/*
 * Builds the GL objects the tests draw and runs one frame with them. A quad uploads its vertices
 * and indices and binds its attributes to a program state, fill turns these into a command with a
 * material id, and renderCommands clears, queues and renders. SetUp has to succeed first, since
 * quads and textures need its GL surface.
 */
#include "MeshTestSupport.h"

#include "talp/foundation/ReleasePool.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLStateCache.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace talp {
namespace test {

namespace {

// The offset travels as a pointer because GL reads that argument as a byte offset while a vertex
// buffer is bound. With 4-byte floats the stride is 64, and texCoord, for example, starts at 24.
void setPointer(GLProgramState* state, const char* name, GLint size, size_t offset)
{
    state->setVertexAttribPointer(name, size, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                                  reinterpret_cast<GLvoid*>(offset));
}

} // namespace

TestQuad::TestQuad(const char* programKey, float x0, float y0, float x1, float y1, float z, bool clockwise)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(programKey);
    // A fatal assertion cannot be used in a constructor, so a failed lookup is reported and the
    // constructor returns. All three pointers then stay null, which the destructor accepts but
    // fill does not.
    EXPECT_NE(program, nullptr) << programKey;
    if (!program) return;
    state = GLProgramState::create(program);
    state->retain();
    setPointer(state, GLProgram::ATTRIBUTE_NAME_POSITION, 3, offsetof(MeshVertex, position));
    setPointer(state, GLProgram::ATTRIBUTE_NAME_NORMAL, 3, offsetof(MeshVertex, normal));
    setPointer(state, GLProgram::ATTRIBUTE_NAME_TEX_COORD, 2, offsetof(MeshVertex, texCoord));
    setPointer(state, GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT, 4, offsetof(MeshVertex, blendWeight));
    setPointer(state, GLProgram::ATTRIBUTE_NAME_BLEND_INDEX, 4, offsetof(MeshVertex, blendIndex));

    // Every vertex gives joint 0 the full weight, so a palette of one joint moves the whole quad
    // rigidly.
    const MeshVertex v[4] = {
        {{x0, y0, z}, {0, 0, 1}, {0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {{x1, y0, z}, {0, 0, 1}, {1, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {{x1, y1, z}, {0, 0, 1}, {1, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {{x0, y1, z}, {0, 0, 1}, {0, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}},
    };
    // Seen from +z with x0 < x1 and y0 < y1, 0-1-2 runs counter-clockwise. The other table swaps
    // the last two corners of each triangle, which flips the facing but covers the same area.
    const GLushort ccw[6] = {0, 1, 2, 0, 2, 3};
    const GLushort cw[6] = {0, 2, 1, 0, 3, 2};
    vertices = VertexBuffer::create(sizeof(MeshVertex), 4);
    vertices->retain();
    vertices->updateVertices(v, 4, 0);
    indices = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 6);
    indices->retain();
    indices->updateIndices(clockwise ? cw : ccw, 6, 0);
}

TestQuad::~TestQuad()
{
    if (state) state->release();
    if (vertices) vertices->release();
    if (indices) indices->release();
}

void TestQuad::fill(MeshCommand& cmd, const Vec4& color, GLuint texture, const Mat4& mv, float globalZ) const
{
    cmd.init(globalZ, texture, state, BlendFunc::DISABLE, vertices->getBufferName(), indices->getBufferName(),
             GL_TRIANGLES, GL_UNSIGNED_SHORT, 6, mv);
    // init does not set the id, so it is computed separately. Colour, matrix and global z are not
    // among its inputs, so two commands filled from one quad with the same texture get equal ids.
    cmd.computeMaterialId(texture, state, vertices->getBufferName(), indices->getBufferName(), BlendFunc::DISABLE);
    cmd.setDisplayColor(color);
}

GLuint makeTexture(Color4B color)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    GL::bindTexture2D(name);
    // GL's default minifying filter needs mipmaps; with a single level the texture would be
    // incomplete and would not sample its colour.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &color);
    return name;
}

bool nearColor(const Pixel& p, int r, int g, int b, int tolerance)
{
    // The tolerance is inclusive and alpha is not compared.
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

void MeshTest::SetUp()
{
    ASSERT_TRUE(attachHeadlessView("test_mesh", kViewSize, kViewSize)) << "no headless GL surface";
    director = Director::getInstance();
    renderer = director->getRenderer();
    scene = Scene::create();
    // The director is shared between tests, so a later test finds an earlier scene running and
    // replaces it instead of stacking another on top.
    if (director->getRunningScene()) {
        director->replaceScene(scene);
    } else {
        director->pushScene(scene);
    }
    director->switchToNextScene();
    ASSERT_EQ(director->getRunningScene(), scene);
    white = makeTexture(Color4B(255, 255, 255, 255));
}

void MeshTest::TearDown()
{
    // TearDown also runs after a fatal failure in SetUp, when the texture may not have been made.
    if (white) GL::deleteTexture(white);
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void MeshTest::renderCommands(std::initializer_list<RenderCommand*> commands)
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer->resetCounts();
    // Reset after the quads were built, so buffer binds made while uploading them do not count
    // towards the frame.
    resetGLLog();
    for (RenderCommand* cmd : commands)
        renderer->addCommand(cmd);
    renderer->render();
    glFinish();
}

void MeshTest::readUniform(GLProgramState* state, const char* name, float* out) const
{
    const GLuint program = state->getGLProgram()->getProgram();
    const GLint location = glGetUniformLocation(program, name);
    // A missing uniform has location -1. The assertion leaves this function only, with out
    // unwritten; otherwise GL writes as many floats as the uniform has, four for a vec4.
    ASSERT_GE(location, 0) << name;
    glGetUniformfv(program, location, out);
}

} // namespace test
} // namespace talp
