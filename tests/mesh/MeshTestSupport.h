// Shared set-up of the mesh tests: the director on a 64 x 64 headless view with a
// running scene, small quads in GPU buffers with a program state of their own,
// and one frame rendered from a list of commands.
#pragma once

#include "GLCallLog.h"

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Types.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/IndexBuffer.h"
#include "talp/render/MeshCommand.h"
#include "talp/render/Renderer.h"
#include "talp/render/VertexBuffer.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"
#include "tests/support/HeadlessScene.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace talp {
namespace test {

constexpr int kViewSize = 64;

struct MeshVertex
{
    float position[3];
    float normal[3];
    float texCoord[2];
    float blendWeight[4];
    float blendIndex[4];
};

// A flat quad from (x0, y0) to (x1, y1) at depth z facing +z, in buffers of its
// own, with a fresh program state of the named built-in program.
class TestQuad
{
public:
    TestQuad(const char* programKey, float x0, float y0, float x1, float y1, float z = 0.0f, bool clockwise = false);
    ~TestQuad();
    TestQuad(const TestQuad&) = delete;
    TestQuad& operator=(const TestQuad&) = delete;

    // Initialises the command for this quad and gives it its material id.
    void fill(MeshCommand& cmd, const Vec4& color, GLuint texture = 0, const Mat4& mv = Mat4::IDENTITY,
              float globalZ = 0.0f) const;

    GLProgramState* state = nullptr;
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
};

// A 1 x 1 texture of one colour.
GLuint makeTexture(Color4B color);

bool nearColor(const Pixel& p, int r, int g, int b, int tolerance = 3);

class MeshTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Clears colour and depth, resets statistics and the GL log, adds the
    // commands and renders them.
    void renderCommands(std::initializer_list<RenderCommand*> commands);

    // A uniform of the state's program as GL holds it.
    void readUniform(GLProgramState* state, const char* name, float* out) const;

    Director* director = nullptr;
    Renderer* renderer = nullptr;
    Scene* scene = nullptr;
    GLuint white = 0;
};

} // namespace test
} // namespace talp
