// Runs of mesh commands with one material share their setup; anything else
// between them, another material, or the transparent pass ends the run.
#include "MeshTestSupport.h"

#include "talp/platform/Configuration.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/QuadCommand.h"

#include <xxhash.h>

#include <cstring>

namespace talp {
namespace test {
namespace {

const Vec4 kRed(1, 0, 0, 1);
const Vec4 kGreen(0, 1, 0, 1);

// Writes the translation column of a column-major matrix; the other elements keep what the default
// constructor gave them, which has to be the identity.
Mat4 translation(float x, float y, float z = 0)
{
    Mat4 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Packs the inputs without padding: texture at 0, the state pointer at 4, four words at 12, 28
// bytes in all. The pointer's address is hashed, not the state's contents, and its 8 bytes assume
// a 64-bit build.
uint32_t expectedMaterialId(GLuint texture, const void* state, GLuint vbo, GLuint ibo, BlendFunc blend)
{
    unsigned char key[28];
    const uint32_t words[4] = {vbo, ibo, blend.src, blend.dst};
    std::memcpy(key, &texture, 4);
    std::memcpy(key + 4, &state, 8);
    std::memcpy(key + 12, words, 16);
    return XXH32(key, sizeof(key), 0);
}

using MeshBatchTest = MeshTest;

TEST_F(MeshBatchTest, MaterialIdHashesTextureStateBuffersAndBlend)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION, 0, 0, 8, 8);
    auto* state = quad.state;
    MeshCommand cmd;
    // The names 7, 11 and 12 need no GL objects behind them, because they are only hashed and
    // nothing is drawn.
    cmd.computeMaterialId(7, state, 11, 12, BlendFunc::ALPHA_PREMULTIPLIED);
    const uint32_t id = cmd.getMaterialID();
    EXPECT_EQ(id, expectedMaterialId(7, state, 11, 12, BlendFunc::ALPHA_PREMULTIPLIED));

    // init leaves the id alone.
    cmd.init(3, 99, nullptr, BlendFunc::DISABLE, 1, 2, GL_TRIANGLES, GL_UNSIGNED_SHORT, 6, Mat4::IDENTITY);
    EXPECT_EQ(cmd.getMaterialID(), id);

    // Each row differs from the first call in exactly one input, such as texture 8 for 7 or vertex
    // buffer 10 for 11, so an input left out of the hash shows up as an equal id.
    struct Change
    {
        GLuint texture;
        GLProgramState* state;
        GLuint vbo, ibo;
        BlendFunc blend;
    } changes[] = {
        {8, state, 11, 12, BlendFunc::ALPHA_PREMULTIPLIED},     {7, nullptr, 11, 12, BlendFunc::ALPHA_PREMULTIPLIED},
        {7, state, 10, 12, BlendFunc::ALPHA_PREMULTIPLIED},     {7, state, 11, 13, BlendFunc::ALPHA_PREMULTIPLIED},
        {7, state, 11, 12, BlendFunc::ALPHA_NON_PREMULTIPLIED},
    };
    for (const Change& c : changes) {
        MeshCommand other;
        other.computeMaterialId(c.texture, c.state, c.vbo, c.ibo, c.blend);
        EXPECT_NE(other.getMaterialID(), id);
        EXPECT_EQ(other.getMaterialID(), expectedMaterialId(c.texture, c.state, c.vbo, c.ibo, c.blend));
    }
}

TEST_F(MeshBatchTest, ConstructionDefaults)
{
    MeshCommand cmd;
    // Compared as a number, so renumbering the command types fails here.
    EXPECT_EQ(static_cast<int>(cmd.getType()), 5);
    EXPECT_EQ(cmd.getBlendType(), BlendFunc::DISABLE);
    EXPECT_EQ(cmd.getCullFace(), static_cast<GLenum>(GL_BACK));
    EXPECT_FALSE(cmd.isCullFaceEnabled());
    EXPECT_FALSE(cmd.isDepthTestEnabled());
    EXPECT_EQ(cmd.getLightMask(), 0xFFFFFFFFu);
    EXPECT_EQ(cmd.getDisplayColor(), Vec4(1, 1, 1, 1));
    EXPECT_EQ(cmd.getVertexArray(), 0u);
}

TEST_F(MeshBatchTest, EqualMaterialsShareOneRun)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION, 0, 0, 16, 16);
    MeshCommand a, b;
    quad.fill(a, kRed);
    // Same quad and texture, so the id matches although colour and matrix differ. The square 0..16
    // moves to 32..48, which puts pixel (40, 40) inside it.
    quad.fill(b, kGreen, 0, translation(32, 32));
    a.setCullFaceEnabled(true);
    b.setCullFaceEnabled(true);
    ASSERT_EQ(a.getMaterialID(), b.getMaterialID());
    renderCommands({&a, &b});

    // Each keeps its own colour and matrix.
    EXPECT_TRUE(nearColor(readPixel(8, 8), 255, 0, 0));
    EXPECT_TRUE(nearColor(readPixel(40, 40), 0, 255, 0));
    EXPECT_EQ(glLog.drawElements, 2);
    // One set-up and one tear-down for the run.
    EXPECT_EQ(glLog.enableCull, 1);
    EXPECT_EQ(glLog.disableCull, 1);
    EXPECT_EQ(glLog.cullFaces.size(), 1u);
    // Sharing the setup does not merge the draws: each mesh still counts as a batch, with 6
    // indices each making 12.
    EXPECT_EQ(renderer->getBatchCount(), 2);
    EXPECT_EQ(renderer->getVertexCount(), 12);
}

TEST_F(MeshBatchTest, RunSharesTheBufferSetupWithoutVertexArrays)
{
    // Unbound while vertex arrays are still reported. An array left bound would go on capturing
    // the index buffer and attribute setup of the draws below.
    GL::bindVAO(0);
    glHideVertexArrayObjects = true;
    // The flag takes effect through the extension string, so the configuration has to gather it
    // again after each change.
    Configuration::getInstance()->gatherGPUInfo();
    {
        // The inner block destroys quads and commands before vertex arrays are made visible again.
        TestQuad quad(GLProgram::SHADER_3D_POSITION, 0, 0, 16, 16);
        TestQuad other(GLProgram::SHADER_3D_POSITION, 40, 40, 56, 56);
        const GLuint vbo = quad.vertices->getBufferName();
        MeshCommand a, b, c;
        quad.fill(a, kRed);
        quad.fill(b, kGreen, 0, translation(20, 0));
        other.fill(c, kGreen);
        renderCommands({&a, &b, &c});
        // Meshes a and b draw from this buffer with one bind between them; c has another material
        // and binds its own.
        EXPECT_EQ(glLog.bindsOf(GL_ARRAY_BUFFER, vbo), 1);
        EXPECT_EQ(glLog.bindsOf(GL_ARRAY_BUFFER, other.vertices->getBufferName()), 1);
        EXPECT_EQ(glLog.drawElements, 3);
        EXPECT_TRUE(nearColor(readPixel(8, 8), 255, 0, 0));
        EXPECT_TRUE(nearColor(readPixel(28, 8), 0, 255, 0));
        EXPECT_TRUE(nearColor(readPixel(48, 48), 0, 255, 0));
    }
    // The flag is global and later tests would inherit it. The checks above are non-fatal, so a
    // failed one still reaches this line.
    glHideVertexArrayObjects = false;
    Configuration::getInstance()->gatherGPUInfo();
}

TEST_F(MeshBatchTest, OtherCommandsAndMaterialsEndTheRun)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION, 0, 0, 16, 16);
    // The same geometry, but with its own buffers and program state, which is enough for a
    // different material id.
    TestQuad second(GLProgram::SHADER_3D_POSITION, 0, 0, 16, 16);
    V3F_C4B_T2F_Quad q;
    q.bl = {Vec3(40, 0, 0), Color4B(0, 0, 255, 255), Tex2F(0, 1)};
    q.br = {Vec3(56, 0, 0), Color4B(0, 0, 255, 255), Tex2F(1, 1)};
    q.tl = {Vec3(40, 16, 0), Color4B(0, 0, 255, 255), Tex2F(0, 0)};
    q.tr = {Vec3(56, 16, 0), Color4B(0, 0, 255, 255), Tex2F(1, 0)};
    QuadCommand quadCmd;
    quadCmd.init(0, white,
                 GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP),
                 BlendFunc::DISABLE, &q, 1, Mat4::IDENTITY);
    CustomCommand custom;
    // The meshes, the quad and this command all have global z 0, and the test relies on equal z
    // keeping the order in which they were added.
    custom.init(0);
    int called = 0;
    custom.callback = [&called] { ++called; };

    struct Case
    {
        const char* name;
        bool otherMaterial;
        RenderCommand* between;
        int runs;
    } cases[] = {
        {"same material", false, nullptr, 1},
        {"other material", true, nullptr, 2},
        {"quad between", false, &quadCmd, 2},
        {"custom between", false, &custom, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshCommand a, b;
        quad.fill(a, kRed);
        (c.otherMaterial ? second : quad).fill(b, kGreen, 0, translation(20, 0));
        a.setCullFaceEnabled(true);
        b.setCullFaceEnabled(true);
        if (c.between) {
            renderCommands({&a, c.between, &b});
        } else {
            renderCommands({&a, &b});
        }
        // Both meshes ask for culling, so the number of enables equals the number of runs: 1 when
        // they share, 2 when something splits them.
        EXPECT_EQ(glLog.enableCull, c.runs);
        EXPECT_EQ(glLog.disableCull, c.runs);
        EXPECT_TRUE(nearColor(readPixel(8, 8), 255, 0, 0));
        EXPECT_TRUE(nearColor(readPixel(28, 8), 0, 255, 0));
        if (c.between == &quadCmd) {
            // The quad is drawn between the meshes, with culling off again.
            EXPECT_TRUE(nearColor(readPixel(48, 8), 0, 0, 255));
            EXPECT_EQ(glLog.cullAtDraw, (std::vector<bool>{true, false, true}));
        }
    }
    // The counter spans all four cases, and the custom command is queued in one of them.
    EXPECT_EQ(called, 1);
}

TEST_F(MeshBatchTest, MaterialIdZeroIsNeverBatched)
{
    // Ids never computed: sharing the first mesh's buffers would draw it twice.
    TestQuad left(GLProgram::SHADER_3D_POSITION, 0, 0, 16, 16);
    TestQuad right(GLProgram::SHADER_3D_POSITION, 40, 40, 56, 56);
    MeshCommand a, b;
    a.init(0, 0, left.state, BlendFunc::DISABLE, left.vertices->getBufferName(), left.indices->getBufferName(),
           GL_TRIANGLES, GL_UNSIGNED_SHORT, 6, Mat4::IDENTITY);
    b.init(0, 0, right.state, BlendFunc::DISABLE, right.vertices->getBufferName(), right.indices->getBufferName(),
           GL_TRIANGLES, GL_UNSIGNED_SHORT, 6, Mat4::IDENTITY);
    // Equal ids would normally join the two meshes, so this makes sure that both really are 0
    // before the frame is judged.
    ASSERT_EQ(a.getMaterialID(), 0u);
    ASSERT_EQ(b.getMaterialID(), 0u);
    b.setDisplayColor(kGreen);
    // Culling on the first mesh alone makes a shared run visible: the second would then be drawn
    // with culling on too.
    a.setCullFaceEnabled(true);
    renderCommands({&a, &b});
    // White is the default display colour, as none was set on a.
    EXPECT_TRUE(nearColor(readPixel(8, 8), 255, 255, 255));
    EXPECT_TRUE(nearColor(readPixel(48, 48), 0, 255, 0));
    EXPECT_EQ(glLog.disableCull, 1);
    EXPECT_EQ(glLog.cullAtDraw, (std::vector<bool>{true, false}));
}

TEST_F(MeshBatchTest, StateSwitchedOnInARunStaysOnForTheRun)
{
    // The second mesh asks for no culling, but shares the run the first switched it on in.
    TestQuad ccw(GLProgram::SHADER_3D_POSITION, 0, 0, 16, 16);
    MeshCommand a, b;
    ccw.fill(a, kRed);
    ccw.fill(b, kGreen, 0, translation(40, 0));
    a.setCullFaceEnabled(true);
    a.setDepthTestEnabled(true);
    renderCommands({&a, &b});
    EXPECT_EQ(glLog.cullAtDraw, (std::vector<bool>{true, true}));
    EXPECT_EQ(glLog.depthAtDraw, (std::vector<bool>{true, true}));
    // The end of the run has to switch off what any of its meshes switched on, or the state would
    // leak into later drawing.
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);

    // Each in a run of its own: only the first culls.
    MeshCommand c;
    // Its own buffers and state give c another material id, so the run of a closes, culling
    // included, before c is drawn.
    TestQuad other(GLProgram::SHADER_3D_POSITION, 40, 0, 56, 16);
    other.fill(c, kGreen);
    renderCommands({&a, &c});
    EXPECT_EQ(glLog.cullAtDraw, (std::vector<bool>{true, false}));
}

TEST_F(MeshBatchTest, TransparentMeshesAreDrawnAloneBackToFrontWithDepth)
{
    TestQuad nearQuad(GLProgram::SHADER_3D_POSITION, 0, 0, 32, 32, 100);
    MeshCommand opaque, glass;
    nearQuad.fill(opaque, kRed);
    // Moves the 32-unit square to 16..48 and leaves its depth at 100, so it overlaps both the
    // opaque mesh and the blue quad.
    nearQuad.fill(glass, kGreen, 0, translation(16, 16), -5);
    // With equal ids, nothing but the transparent flag keeps these two out of a shared run.
    ASSERT_EQ(opaque.getMaterialID(), glass.getMaterialID());
    glass.setTransparent(true);
    glass.setDepthTestEnabled(true);

    // A transparent quad behind the glass mesh, drawn after it (lower global z).
    V3F_C4B_T2F_Quad q;
    const Color4B blue(0, 0, 255, 255);
    q.bl = {Vec3(30, 30, -100), blue, Tex2F(0, 1)};
    q.br = {Vec3(60, 30, -100), blue, Tex2F(1, 1)};
    q.tl = {Vec3(30, 60, -100), blue, Tex2F(0, 0)};
    q.tr = {Vec3(60, 60, -100), blue, Tex2F(1, 0)};
    QuadCommand behind;
    behind.init(-10, white,
                GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP),
                BlendFunc::DISABLE, &q, 1, Mat4::IDENTITY);
    behind.setTransparent(true);

    // Queued in reverse of the expected drawing order, so the result has to come from sorting:
    // opaque, then glass at -5, then the quad at -10.
    renderCommands({&behind, &glass, &opaque});
    EXPECT_EQ(glLog.drawElements, 3);
    // The opaque mesh did not ask for depth testing. The last entry belongs to the quad, which is
    // tested although nothing here requests it for that command.
    EXPECT_EQ(glLog.depthAtDraw, (std::vector<bool>{false, true, true}));
    // Opaque first, then the glass mesh over it; the quad stays hidden behind the glass.
    EXPECT_TRUE(nearColor(readPixel(8, 8), 255, 0, 0));
    // Glass (16..48) and quad (30..60) overlap here. The quad is drawn later but lies at -100
    // against 100, so the depth test rejects it; at (55, 55) there is no glass and blue shows.
    EXPECT_TRUE(nearColor(readPixel(40, 40), 0, 255, 0));
    EXPECT_TRUE(nearColor(readPixel(55, 55), 0, 0, 255));
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
    // The glass mesh draws without a recorded vertex array.
    EXPECT_EQ(glass.getVertexArray(), 0u);
}

} // namespace
} // namespace test
} // namespace talp
