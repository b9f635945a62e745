// The atlas-drawing command inside the renderer's order: it must break the
// quad batching around it and draw its atlas with its own transform.
#include "RenderTestSupport.h"

#include "talp/render/BatchCommand.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/QuadCommand.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"

#include <deque>
#include <vector>

namespace talp {
namespace test {
namespace {

// Draws textured quads through QuadCommand and a TextureAtlas through BatchCommand, then checks
// both the recorded draw calls and the resulting pixels. Either path samples a 1 × 1 white texture
// with blending disabled, so the vertex colour alone decides what a pixel shows. A test fills the
// atlas, inits its commands, adds them to the renderer in the order they should be drawn, and
// calls render() before reading anything back.
const Color4B kYellow(255, 255, 0, 255);
const Color4B kBlack(0, 0, 0, 255);

class BatchCommandTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // A fatal assertion only leaves the function it stands in, so a failed base set-up has to
        // be noticed here before GL objects are made.
        if (HasFatalFailure()) return;
        quadState = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        GLProgramState* atlasState =
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
        ASSERT_NE(quadState, nullptr);
        ASSERT_NE(atlasState, nullptr);
        atlasProgram = atlasState->getGLProgram();
        ASSERT_NE(atlasProgram, nullptr);
        white = makeTexture(Color4B(255, 255, 255, 255));

        const unsigned char pixel[4] = {255, 255, 255, 255};
        texture = new Texture2D();
        ASSERT_TRUE(texture->initWithData(pixel, sizeof(pixel), PixelFormat::RGBA8888, 1, 1, Size(1, 1)));
        atlas = new TextureAtlas();
        // Room for four quads; the tests here insert at most two.
        ASSERT_TRUE(atlas->initWithTexture(texture, 4));
    }
    void TearDown() override
    {
        // TearDown runs even after a fatal failure in SetUp, when the atlas or the texture may not
        // have been made yet.
        if (atlas) atlas->release();
        if (texture) texture->release();
        GL::deleteTexture(white);
        RenderTest::TearDown();
    }

    // Queues the quad at once, so the order of these calls against other addCommand calls is the
    // drawing order under test.
    void addQuad(float x, float y, float w, float h, Color4B color)
    {
        quads.push_back(makeQuad(x, y, w, h, color));
        commands.emplace_back();
        commands.back().init(0, white, quadState, BlendFunc::DISABLE, &quads.back(), 1, Mat4::IDENTITY);
        renderer->addCommand(&commands.back());
    }

    // Appends to the atlas only; nothing reaches the renderer until a BatchCommand for that atlas
    // is added.
    void addAtlasQuad(float x, float y, float w, float h, Color4B color)
    {
        V3F_C4B_T2F_Quad quad = makeQuad(x, y, w, h, color);
        atlas->insertQuad(&quad, atlas->getTotalQuads());
    }

    GLProgramState* quadState = nullptr;
    GLProgram* atlasProgram = nullptr;
    GLuint white = 0;
    Texture2D* texture = nullptr;
    TextureAtlas* atlas = nullptr;
    // Commands get the address of a stored quad, and the renderer the address of a stored command.
    // A deque leaves its elements in place when it grows at the end, so these addresses still hold
    // at render(); a vector could move them.
    std::deque<V3F_C4B_T2F_Quad> quads;
    std::deque<QuadCommand> commands;
};

TEST_F(BatchCommandTest, DrawsItsAtlasBetweenTheQuadsAroundIt)
{
    addQuad(0, 0, 30, 30, kRed);
    addAtlasQuad(10, 10, 30, 30, kGreen);
    addAtlasQuad(30, 30, 20, 20, kBlue);
    BatchCommand batch;
    batch.init(0, atlasProgram, BlendFunc::DISABLE, atlas, Mat4::IDENTITY);
    EXPECT_EQ(batch.getType(), RenderCommand::Type::BATCH_COMMAND);
    EXPECT_EQ(batch.getTextureID(), texture->getName());
    renderer->addCommand(&batch);
    // Yellow covers 20 to 26 both ways, inside red (0 to 30) and green (10 to 40), so it shows
    // only if drawn last. It shares texture and state with the red quad, so only the atlas command
    // between them keeps the two in separate draws.
    addQuad(20, 20, 6, 6, kYellow);
    renderer->render();

    // One draw for the first quad, one for the whole atlas, one for the last quad.
    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({6, 12, 6}));
    EXPECT_EQ(renderer->getBatchCount(), 3);
    // 1 + 2 + 1 quads of four corners each: 4 × 4 = 24.
    EXPECT_EQ(renderer->getVertexCount(), 24);

    struct Probe
    {
        int x, y;
        Color4B expected;
    };
    const Probe probes[] = {
        {5, 5, kRed},      // first quad only
        {15, 15, kGreen},  // atlas drawn over the first quad
        {23, 23, kYellow}, // last quad drawn over the atlas
        {35, 35, kBlue},   // second atlas quad over the first
        {45, 45, kBlue},   // second atlas quad only
        {60, 5, kBlack},   // nothing
    };
    for (const Probe& p : probes)
        EXPECT_EQ(pixelAt(p.x, p.y), rgba(p.expected)) << "at " << p.x << "," << p.y;
}

TEST_F(BatchCommandTest, AtlasIsPlacedByTheCommandsModelView)
{
    addAtlasQuad(0, 0, 10, 10, kGreen);
    Mat4 moved;
    Mat4::createTranslation(40, 20, 0, &moved);
    BatchCommand batch;
    batch.init(0, atlasProgram, BlendFunc::DISABLE, atlas, moved);
    renderer->addCommand(&batch);
    renderer->render();

    // The translation moves the quad from 0..10 to x 40..50 and y 20..30. Black at (5, 5) shows
    // that it was not drawn at its untransformed place.
    EXPECT_EQ(pixelAt(5, 5), rgba(kBlack));
    EXPECT_EQ(pixelAt(45, 25), rgba(kGreen));
    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({6}));
}

TEST_F(BatchCommandTest, WithoutProgramOrAtlasNothingIsDrawn)
{
    addAtlasQuad(0, 0, 10, 10, kGreen);
    // Each command lacks just one of the two, so either absence alone must be enough to suppress
    // the draw.
    BatchCommand noProgram;
    noProgram.init(0, nullptr, BlendFunc::DISABLE, atlas, Mat4::IDENTITY);
    BatchCommand noAtlas;
    noAtlas.init(0, atlasProgram, BlendFunc::DISABLE, nullptr, Mat4::IDENTITY);
    EXPECT_EQ(noAtlas.getTextureID(), 0u);
    renderer->addCommand(&noProgram);
    renderer->addCommand(&noAtlas);
    renderer->render();

    EXPECT_TRUE(glCalls.drawElementsCounts.empty());
    EXPECT_EQ(pixelAt(5, 5), rgba(kBlack));
}

} // namespace
} // namespace test
} // namespace talp
