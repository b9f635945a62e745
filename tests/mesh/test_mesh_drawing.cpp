// Meshes drawn from their buffers: material, face culling, depth test and the
// skinning palette, with and without vertex-array objects.
#include "MeshTestSupport.h"

#include "talp/platform/Configuration.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/GLStateCache.h"

namespace talp {
namespace test {
namespace {

const Vec4 kRed(1, 0, 0, 1);
const Vec4 kBlue(0, 0, 1, 1);

// The parameter hides vertex-array objects from the configuration.
class MeshDrawTest : public MeshTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the code would go on to call GL with no surface.
        if (HasFatalFailure()) return;
        if (GetParam()) hideVertexArrays(true);
    }
    void TearDown() override
    {
        // The hiding flag is global, so it is put back before the next test, also when this one
        // failed.
        if (GetParam()) hideVertexArrays(false);
        MeshTest::TearDown();
    }
    static void hideVertexArrays(bool hide)
    {
        // The current array is unbound before the switch; otherwise it would stay bound and record
        // buffer setup that is meant to run without one.
        GL::bindVAO(0);
        glHideVertexArrayObjects = hide;
        Configuration::getInstance()->gatherGPUInfo();
    }
    bool usesVertexArrays() const
    {
        // Hiding changes what the configuration reports but not what glext reports, so both have
        // to agree before a recorded array can be expected.
        return Configuration::getInstance()->supportsVertexArrayObject() && glext::hasVertexArrayObject();
    }
};

TEST_P(MeshDrawTest, DrawsWithItsProgramStateAndDisplayColour)
{
    ASSERT_EQ(Configuration::getInstance()->supportsVertexArrayObject(), !GetParam() && glext::hasVertexArrayObject());
    TestQuad quad(GLProgram::SHADER_3D_POSITION, 8, 8, 40, 40);
    MeshCommand cmd;
    quad.fill(cmd, kRed);
    renderCommands({&cmd});

    EXPECT_TRUE(nearColor(readPixel(20, 20), 255, 0, 0));
    // The clear colour has zero alpha, so an untouched pixel is 0 in all four channels.
    EXPECT_EQ(readPixel(50, 50).rgba(), 0u);
    // The quad spans 8..40 on both axes, 32 x 32 = 1024 pixels. The exact count catches a wrong
    // scale or a quad drawn twice in different places.
    EXPECT_EQ(countPixels(0, 0, kViewSize, kViewSize, [](const Pixel& p) { return p.r > 200; }), 32 * 32);
    EXPECT_EQ(renderer->getBatchCount(), 1);
    EXPECT_EQ(renderer->getVertexCount(), 6);
    EXPECT_EQ(glLog.drawCounts, (std::vector<GLsizei>{6}));
    // The vertex array is recorded only where the driver has them.
    EXPECT_EQ(cmd.getVertexArray() != 0, usesVertexArrays());

    // Drawn again from the recorded state.
    cmd.setDisplayColor(kBlue);
    renderCommands({&cmd});
    EXPECT_TRUE(nearColor(readPixel(20, 20), 0, 0, 255));
}

TEST_P(MeshDrawTest, TextureIsModulatedByTheDisplayColour)
{
    const GLuint green = makeTexture(Color4B(0, 255, 0, 255));
    TestQuad quad(GLProgram::SHADER_3D_POSITION_TEXTURE, 0, 0, 32, 32);
    MeshCommand cmd;
    // Channels are multiplied: red is 0.5 x 0 and green 1 x 1, so the half red and blue leave no
    // trace.
    quad.fill(cmd, Vec4(0.5f, 1, 0.5f, 1), green);
    renderCommands({&cmd});
    EXPECT_TRUE(nearColor(readPixel(10, 10), 0, 255, 0));

    quad.fill(cmd, Vec4(0.5f, 0.5f, 0.5f, 1), green);
    renderCommands({&cmd});
    // 0.5 x 255 is 127.5, so the result may round either way within the tolerance.
    EXPECT_TRUE(nearColor(readPixel(10, 10), 0, 128, 0));
    GL::deleteTexture(green);
}

TEST_P(MeshDrawTest, NewBuffersAreDrawnAfterTheFirstFrame)
{
    // Re-initialised with other buffers: the old recording must not be reused.
    TestQuad left(GLProgram::SHADER_3D_POSITION, 0, 0, 16, 16);
    TestQuad right(GLProgram::SHADER_3D_POSITION, 40, 40, 60, 60);
    MeshCommand cmd;
    left.fill(cmd, kRed);
    renderCommands({&cmd});
    EXPECT_TRUE(nearColor(readPixel(8, 8), 255, 0, 0));

    right.fill(cmd, kRed);
    renderCommands({&cmd});
    // The frame starts with a clear, so red here could only come from drawing the old buffers
    // again.
    EXPECT_EQ(readPixel(8, 8).rgba(), 0u);
    EXPECT_TRUE(nearColor(readPixel(50, 50), 255, 0, 0));
}

// One combination of culling state, culled face and quad winding, with whether the quad should be
// visible. Counter-clockwise is GL's default front, so a clockwise quad disappears with GL_BACK
// and survives with GL_FRONT. The case without culling shows that the clockwise quad is otherwise
// visible.
struct CullCase
{
    bool enabled;
    GLenum face;
    bool clockwise;
    bool drawn;
};

TEST_P(MeshDrawTest, FaceCullingFollowsTheCommandAndIsSwitchedOffAfterwards)
{
    const CullCase cases[] = {
        {false, GL_BACK, true, true},   {true, GL_BACK, true, false}, {true, GL_BACK, false, true},
        {true, GL_FRONT, false, false}, {true, GL_FRONT, true, true},
    };
    for (const CullCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " face " << c.face << " cw " << c.clockwise);
        TestQuad quad(GLProgram::SHADER_3D_POSITION, 0, 0, 32, 32, 0, c.clockwise);
        MeshCommand cmd;
        quad.fill(cmd, kRed);
        cmd.setCullFaceEnabled(c.enabled);
        cmd.setCullFace(c.face);
        renderCommands({&cmd});
        EXPECT_EQ(nearColor(readPixel(16, 16), 255, 0, 0), c.drawn);
        // A culled quad still issues its draw call, so there is one entry even when no pixel
        // changes.
        EXPECT_EQ(glLog.cullAtDraw, (std::vector<bool>{c.enabled}));
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);
        EXPECT_EQ(glLog.enableCull, c.enabled ? 1 : 0);
        EXPECT_EQ(glLog.disableCull, c.enabled ? 1 : 0);
    }
}

TEST_P(MeshDrawTest, CullFaceIsIssuedAgainInTheNextRun)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION, 0, 0, 32, 32);
    MeshCommand cmd;
    quad.fill(cmd, kRed);
    cmd.setCullFaceEnabled(true);
    cmd.setCullFace(GL_BACK);
    for (int frame = 0; frame < 2; ++frame) {
        renderCommands({&cmd});
        // The log is emptied at the start of each frame, so a face remembered from the previous
        // run and skipped would leave the second list empty.
        EXPECT_EQ(glLog.cullFaces, (std::vector<GLenum>{GL_BACK})) << "frame " << frame;
    }
}

TEST_P(MeshDrawTest, DepthTestKeepsTheNearerMeshAndIsSwitchedOffAfterwards)
{
    // Drawn first, nearer the viewer: the 2D projection looks down -z.
    TestQuad nearQuad(GLProgram::SHADER_3D_POSITION, 0, 0, 40, 40, 100);
    TestQuad farQuad(GLProgram::SHADER_3D_POSITION, 20, 20, 60, 60, -100);
    for (bool depth : {true, false}) {
        SCOPED_TRACE(depth ? "depth test" : "no depth test");
        MeshCommand a, b;
        nearQuad.fill(a, kRed);
        farQuad.fill(b, kBlue);
        a.setDepthTestEnabled(depth);
        b.setDepthTestEnabled(depth);
        renderCommands({&a, &b});
        EXPECT_TRUE(nearColor(readPixel(10, 10), 255, 0, 0));
        EXPECT_TRUE(nearColor(readPixel(50, 50), 0, 0, 255));
        // The quads overlap in 20..40. The blue one is drawn second and would win by order alone,
        // so red at (30, 30) proves that the depth test decided.
        if (depth) {
            EXPECT_TRUE(nearColor(readPixel(30, 30), 255, 0, 0));
        } else {
            EXPECT_TRUE(nearColor(readPixel(30, 30), 0, 0, 255));
        }
        EXPECT_EQ(glLog.depthAtDraw, (std::vector<bool>{depth, depth}));
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
    }
}

TEST_P(MeshDrawTest, SkinPaletteMovesTheVertices)
{
    TestQuad quad(GLProgram::SHADER_3D_SKINPOSITION_TEXTURE, 0, 0, 16, 16);
    MeshCommand cmd;
    quad.fill(cmd, Vec4(0, 1, 0, 1), white);
    // One joint: the identity with a translation of (30, 20).
    const Vec4 palette[3] = {Vec4(1, 0, 0, 30), Vec4(0, 1, 0, 20), Vec4(0, 0, 1, 0)};
    // Each row is multiplied with (x, y, z, 1), giving x + 30 and y + 20: the point (8, 8) lands
    // on (38, 28). The size counts Vec4 rows, so one joint is 3.
    cmd.setMatrixPalette(palette);
    cmd.setMatrixPaletteSize(3);
    renderCommands({&cmd});

    EXPECT_EQ(readPixel(8, 8).rgba(), 0u);
    EXPECT_TRUE(nearColor(readPixel(38, 28), 0, 255, 0));
    // The area is still 16 x 16, so the quad was moved without being stretched.
    EXPECT_EQ(countPixels(0, 0, kViewSize, kViewSize, [](const Pixel& p) { return p.g > 200; }), 16 * 16);
    // Sent whole, straight to GL.
    EXPECT_EQ(glLog.uniform4fvCounts, (std::vector<GLsizei>{3}));
    float row[4];
    // Index 1 is the second row, whose last component holds the y translation.
    readUniform(quad.state, "u_matrixPalette[1]", row);
    EXPECT_EQ(row[3], 20.0f);
}

TEST_P(MeshDrawTest, WithoutAPaletteNothingIsSentForIt)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION, 0, 0, 16, 16);
    MeshCommand cmd;
    quad.fill(cmd, kRed);
    const Vec4 palette[3];
    // A valid pointer with size 0 shows that the size alone is enough to stop the upload.
    cmd.setMatrixPalette(palette);
    cmd.setMatrixPaletteSize(0);
    renderCommands({&cmd});
    // The log takes in every glUniform4fv of the frame, so the display colour must not arrive
    // through that call either.
    EXPECT_TRUE(glLog.uniform4fvCounts.empty());
    EXPECT_TRUE(nearColor(readPixel(8, 8), 255, 0, 0));
}

TEST_P(MeshDrawTest, WithoutAProgramStateNothingIsDrawn)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION, 0, 0, 16, 16);
    MeshCommand cmd;
    // Initialised by hand because fill would pass the quad's own state.
    cmd.init(0, 0, nullptr, BlendFunc::DISABLE, quad.vertices->getBufferName(), quad.indices->getBufferName(),
             GL_TRIANGLES, GL_UNSIGNED_SHORT, 6, Mat4::IDENTITY);
    cmd.setCullFaceEnabled(true);
    renderCommands({&cmd});
    EXPECT_EQ(glLog.drawElements, 0);
    EXPECT_EQ(renderer->getBatchCount(), 0);
    // Skipping the draw must not leave behind the culling that the command asked for.
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);
}

// On a driver without vertex arrays both variants run without them; the expectations hold because
// they ask glext as well as the parameter.
INSTANTIATE_TEST_SUITE_P(VertexArrays, MeshDrawTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithoutVertexArrays" : "WithVertexArrays";
                         });

} // namespace
} // namespace test
} // namespace talp
