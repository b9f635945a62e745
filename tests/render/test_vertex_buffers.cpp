// GPU-resident buffers, vertex streams and primitives, drawn through primitive commands.
#include "RenderTestSupport.h"

#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/IndexBuffer.h"
#include "talp/render/Primitive.h"
#include "talp/render/PrimitiveCommand.h"
#include "talp/render/VertexBuffer.h"
#include "talp/render/VertexData.h"

namespace talp {
namespace test {
namespace {

// Checks that vertex and index buffers, vertex streams and primitives turn into the right GL
// calls. Several cases compare the calls recorded in glCalls, a shared log that resetGLCalls
// empties, and one also reads pixels back. Data flows from a buffer through a stream attribute of
// a VertexData to a Primitive, which draws itself directly or through a command queued on the
// renderer. Cases that draw or use streams switch the attribute arrays off again, as that state
// lives in the GL context.
class VertexBufferTest : public RenderTest
{
};

TEST_F(VertexBufferTest, CreateRefusesEmptyBuffers)
{
    EXPECT_EQ(VertexBuffer::create(0, 10), nullptr);
    EXPECT_EQ(VertexBuffer::create(12, 0), nullptr);
    EXPECT_EQ(IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 0), nullptr);
    IndexBuffer* wide = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_UINT_32, 3);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->getSizePerIndex(), 4);
    EXPECT_EQ(wide->getIndexCount(), 3);
}

TEST_F(VertexBufferTest, UpdatesAreClampedToTheBuffer)
{
    VertexBuffer* vb = VertexBuffer::create(8, 100);
    ASSERT_NE(vb, nullptr);
    std::vector<float> data(20 * 2, 1.0f);
    resetGLCalls();
    // Only this case's calls count: an error an earlier case left in the shared context goes.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Of 10 vertices starting at 95, just 5 fit in 100, so the upload is 40 bytes at byte offset
    // 760 and still counts as success.
    EXPECT_TRUE(vb->updateVertices(data.data(), 10, 95));
    // A negative start becomes 0 and the count stays whole: 3 vertices, 24 bytes at offset 0.
    EXPECT_TRUE(vb->updateVertices(data.data(), 3, -4));
    EXPECT_FALSE(vb->updateVertices(nullptr, 3, 0));
    EXPECT_FALSE(vb->updateVertices(data.data(), 0, 0));
    EXPECT_EQ(glCalls.bufferSubDataOffsets, std::vector<GLintptr>({95 * 8, 0}));
    EXPECT_EQ(glCalls.bufferSubDataSizes, std::vector<GLsizeiptr>({5 * 8, 3 * 8}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(VertexBufferTest, SecondStreamOfASemanticReplacesAndReleasesTheFirst)
{
    VertexData* data = VertexData::create();
    VertexBuffer* first = VertexBuffer::create(12, 4);
    VertexBuffer* second = VertexBuffer::create(12, 4);
    StreamAttribute attr;
    attr.semantic = GLProgram::VERTEX_ATTRIB_POSITION;
    attr.type = GL_FLOAT;
    attr.size = 3;
    // A baseline taken here makes the check independent of the references the buffer already has
    // from its creation.
    const unsigned before = first->getReferenceCount();
    EXPECT_TRUE(data->setStream(first, attr));
    EXPECT_EQ(first->getReferenceCount(), before + 1);
    EXPECT_TRUE(data->setStream(second, attr));
    EXPECT_EQ(first->getReferenceCount(), before);
    EXPECT_EQ(data->getVertexStreamCount(), 1u);
    EXPECT_EQ(data->getStreamBuffer(GLProgram::VERTEX_ATTRIB_POSITION), second);
    EXPECT_FALSE(data->setStream(nullptr, attr));
}

TEST_F(VertexBufferTest, UseEnablesExactlyTheStreamsArrays)
{
    VertexData* data = VertexData::create();
    VertexBuffer* vb = VertexBuffer::create(24, 4);
    // Both attributes share one 24-byte vertex: position fills bytes 0 to 11, and the two uv
    // floats start at 16 and end at 24.
    StreamAttribute position{false, 0, 0, GL_FLOAT, 3};
    StreamAttribute uv{false, 16, 2, GL_FLOAT, 2};
    data->setStream(vb, position);
    data->setStream(vb, uv);
    // With the arrays off and the log emptied, the enables recorded below come from use() alone.
    GL::enableVertexAttribs(0);
    resetGLCalls();
    data->use();
    EXPECT_EQ(glCalls.enabledAttribs, std::vector<GLuint>({0, 2}));
    GL::enableVertexAttribs(0);
}

// A coloured square as a primitive of 16-bit indices; the range chooses its second triangle pair.
TEST_F(VertexBufferTest, PrimitiveCommandDrawsIndexedRangeAndCountsIt)
{
    struct Vertex
    {
        float x, y;
        uint8_t r, g, b, a;
    };
    const Vertex verts[4] = {
        {10, 10, 0, 255, 0, 255}, {40, 10, 0, 255, 0, 255}, {10, 40, 0, 255, 0, 255}, {40, 40, 0, 255, 0, 255}};
    // Six unused indices first, then the square.
    const uint16_t indices[18] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 1, 3, 0, 0, 0, 0, 0, 0};
    VertexBuffer* vb = VertexBuffer::create(sizeof(Vertex), 4);
    ASSERT_TRUE(vb->updateVertices(verts, 4, 0));
    IndexBuffer* ib = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 18);
    ASSERT_TRUE(ib->updateIndices(indices, 18, 0));
    VertexData* data = VertexData::create();
    data->setStream(vb, StreamAttribute{false, 0, GLProgram::VERTEX_ATTRIB_POSITION, GL_FLOAT, 2});
    // Colour starts after the two position floats, at byte 8, and is normalised so that 255
    // reaches the shader as 1.0.
    data->setStream(vb, StreamAttribute{true, 8, GLProgram::VERTEX_ATTRIB_COLOR, GL_UNSIGNED_BYTE, 4});
    Primitive* primitive = Primitive::create(data, ib, GL_TRIANGLES);
    ASSERT_NE(primitive, nullptr);
    // Start counts indices, not bytes: skipping 6 indices of 2 bytes gives the offset of 12
    // expected below.
    primitive->setStart(6);
    primitive->setCount(6);

    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR);
    PrimitiveCommand cmd;
    cmd.init(0, 0, state, BlendFunc::DISABLE, primitive, Mat4::IDENTITY);
    // The renderer gets the command by address, so cmd has to outlive the render() call.
    renderer->addCommand(&cmd);
    renderer->render();
    GL::enableVertexAttribs(0);

    EXPECT_EQ(glCalls.drawElementsOffsets, std::vector<uintptr_t>({12}));
    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({6}));
    EXPECT_EQ(renderer->getBatchCount(), 1);
    EXPECT_EQ(renderer->getVertexCount(), 6);
    EXPECT_EQ(pixelAt(25, 25), 0x00FF00FFu);
    EXPECT_EQ(pixelAt(5, 5), 0x000000FFu);
}

TEST_F(VertexBufferTest, PrimitiveWithoutIndicesDrawsArrays)
{
    VertexData* data = VertexData::create();
    EXPECT_EQ(Primitive::create(nullptr, nullptr, GL_TRIANGLES), nullptr);
    VertexBuffer* vb = VertexBuffer::create(8, 3);
    data->setStream(vb, StreamAttribute{false, 0, 0, GL_FLOAT, 2});
    // Vertex data is required, but a null index buffer is accepted and makes draw() take the
    // glDrawArrays path.
    Primitive* primitive = Primitive::create(data, nullptr, GL_TRIANGLES);
    primitive->setCount(3);
    primitive->draw();
    GL::enableVertexAttribs(0);
    EXPECT_EQ(glCalls.drawArrays, 1);
    EXPECT_TRUE(glCalls.drawElementsCounts.empty());
}

} // namespace
} // namespace test
} // namespace talp
