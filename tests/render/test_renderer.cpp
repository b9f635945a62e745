// The renderer against a headless GL context: draw calls counted at the GL
// entry points, results checked in the pixels read back.
#include "RenderTestSupport.h"

#include "talp/platform/Configuration.h"
#include "talp/platform/Viewport.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/GroupCommand.h"
#include "talp/render/QuadCommand.h"
#include "talp/render/TrianglesCommand.h"

#include <cmath>
#include <deque>
#include <vector>

namespace talp {
namespace test {
namespace {

// Adds commands to a Renderer, calls render() and checks both the GL calls it made and the pixels
// left in the target. Neighbouring quads with the same non-zero material id are gathered into one
// buffer and drawn together with six indices each; another material, a custom command or a group
// ends the run. Commands are added by pointer and used only in render(), so they and their vertex
// data must live until then. The glCalls counters add up until resetGLCalls(), so tests reset them
// before the frame they measure. Tests with a Renderer of their own point host.renderer at it and
// put the fixture's back at the end.
const Color4B kWhite(255, 255, 255, 255);

// Quads use a plain white texture unless a test passes another, so the pixel read back is the
// vertex colour itself and can be compared exactly.
class RendererTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure()) return;
        state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        ASSERT_NE(state, nullptr);
        white = makeTexture(kWhite);
    }
    void TearDown() override
    {
        // The texture is deleted first, while what the base SetUp() made is still in place.
        GL::deleteTexture(white);
        RenderTest::TearDown();
    }

    // A quad command of its own, kept alive until the end of the test.
    QuadCommand* addQuad(float z, float x, float y, float w, float h, Color4B color, GLuint texture = 0,
                         GLProgramState* withState = nullptr, bool transparent = false)
    {
        quads.push_back(makeQuad(x, y, w, h, color));
        commands.emplace_back();
        QuadCommand* cmd = &commands.back();
        // Texture 0 and a null state stand for the fixture's white texture and shared state, so
        // quads added with the defaults all have one material.
        cmd->init(z, texture ? texture : white, withState ? withState : state, BlendFunc::DISABLE, &quads.back(), 1,
                  Mat4::IDENTITY);
        cmd->setTransparent(transparent);
        renderer->addCommand(cmd);
        return cmd;
    }

    // The callback runs inside render(), not here, so whatever it captures by reference must still
    // exist at that time.
    CustomCommand* addCustom(float z, std::function<void()> fn, bool transparent = false)
    {
        customs.emplace_back();
        CustomCommand* cmd = &customs.back();
        cmd->init(z);
        cmd->callback = std::move(fn);
        cmd->setTransparent(transparent);
        renderer->addCommand(cmd);
        return cmd;
    }

    GLProgramState* state = nullptr;
    GLuint white = 0;
    // Deques, because growing one at the end leaves the addresses of its elements valid. A vector
    // could move them and leave the renderer and the commands with dangling pointers.
    std::deque<V3F_C4B_T2F_Quad> quads;
    std::deque<QuadCommand> commands;
    std::deque<CustomCommand> customs;
};

TEST_F(RendererTest, ThreeQuadsOfOneMaterialAreOneDraw)
{
    addQuad(0, 0, 0, 16, 16, kRed);
    addQuad(0, 20, 0, 16, 16, kGreen);
    addQuad(0, 40, 0, 16, 16, kBlue);
    renderer->render();

    // Three quads of two triangles give 3 * 6 = 18 indices in a single draw.
    ASSERT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({18}));
    EXPECT_EQ(renderer->getBatchCount(), 1);
    // The vertex count is counted in indices, so it is 18 and not the 12 corners.
    EXPECT_EQ(renderer->getVertexCount(), 18);
    EXPECT_EQ(pixelAt(8, 8), rgba(kRed));
    EXPECT_EQ(pixelAt(28, 8), rgba(kGreen));
    EXPECT_EQ(pixelAt(48, 8), rgba(kBlue));
    EXPECT_EQ(pixelAt(8, 40), rgba(Color4B(0, 0, 0, 255)));
}

// A space of a label is a quad of no size; an empty frame one of no width or height. They
// draw nothing and stay out of the buffer and the draw, while a quad thinner than a pixel is
// still drawn, and commands on both sides of one that holds nothing else still share a draw.
TEST_F(RendererTest, QuadsCoveringNoAreaStayOutOfTheDraw)
{
    // Three of these six cover an area: the red one, the green one and the half-pixel white one.
    // With the green quad of the last command that makes the 4 quads of the single draw.
    std::vector<V3F_C4B_T2F_Quad> text = {makeQuad(0, 0, 16, 16, kRed),    makeQuad(20, 0, 0, 0, kBlue),
                                          makeQuad(24, 0, 0, 16, kBlue),   makeQuad(28, 0, 16, 0, kBlue),
                                          makeQuad(40, 0, 16, 16, kGreen), makeQuad(60.25f, 0, 0.5f, 16, kWhite)};
    // Tilted by its model-view, a quad of no width still covers nothing.
    std::vector<V3F_C4B_T2F_Quad> empty = {makeQuad(0, 30, 0, 20, kBlue)};
    std::vector<V3F_C4B_T2F_Quad> after = {makeQuad(0, 40, 8, 8, kGreen)};
    Mat4 tilt;
    Mat4::createRotationZ(0.5f, &tilt);
    // The command without area gets a texture of its own, so if it took part it would split the
    // draw and show up among the bound textures.
    GLuint other = makeTexture(kBlue);
    QuadCommand first, middle, last;
    first.init(0, white, state, BlendFunc::DISABLE, text.data(), ssize_t(text.size()), Mat4::IDENTITY);
    middle.init(0, other, state, BlendFunc::DISABLE, empty.data(), 1, tilt);
    last.init(0, white, state, BlendFunc::DISABLE, after.data(), 1, Mat4::IDENTITY);
    for (QuadCommand* cmd : {&first, &middle, &last})
        renderer->addCommand(cmd);
    resetGLCalls();
    renderer->render();

    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({4 * 6}));
    ASSERT_FALSE(glCalls.bufferSubDataSizes.empty());
    // Four quads in the plane z = 0, held without z.
    EXPECT_EQ(glCalls.bufferSubDataSizes.back(), GLsizeiptr(4 * 4 * sizeof(V2F_C4B_T2F)));
    EXPECT_EQ(glCalls.boundTextures, std::vector<GLuint>({white}));
    // What the commands asked for is what the statistics count.
    EXPECT_EQ(renderer->getVertexCount(), 8 * 6);
    EXPECT_EQ(pixelAt(8, 8), rgba(kRed));
    EXPECT_EQ(pixelAt(48, 8), rgba(kGreen));
    // The quad spans x from 60.25 to 60.75 and so covers the centre of pixel 60 at 60.5, which is
    // what makes it visible.
    EXPECT_EQ(pixelAt(60, 8), rgba(kWhite));
    EXPECT_EQ(pixelAt(4, 44), rgba(kGreen));
    // These columns lie in the places of the three blue quads without area; a blue pixel here
    // would mean one of them was rasterized.
    for (int x : {20, 22, 24, 26, 30, 36})
        EXPECT_EQ(pixelAt(x, 8), rgba(Color4B(0, 0, 0, 255))) << x;
    GL::deleteTexture(other);
}

// Quads in the plane z = 0 go to GL without z; one off that plane makes the whole batch carry
// z again, the quads before it too. Either way the same pixels come out: tilted, scaled quads
// at fractional places, their texels and colours, and the batch's upload shows which way it went.
TEST_F(RendererTest, QuadsInThePlaneZeroDrawAsQuadsWithADepthDo)
{
    GLuint checker = makeTexture(kRed, 2, 2);
    const GLubyte texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    // The bind goes through the state cache so that the cache knows which texture is bound when
    // the renderer asks for the next one.
    GL::bindTexture2D(checker);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // Linear filtering makes a pixel's colour depend on its exact texture coordinate, so even a
    // small shift between the two ways of drawing would show.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    Mat4 tilt, scale, place;
    Mat4::createRotationZ(0.3f, &tilt);
    Mat4::createScale(1.7f, 0.8f, 1.0f, &scale);
    Mat4::createTranslation(20.25f, 3.5f, 0, &place);
    // The turn is about the z axis, the scale has 1 for z and the shift 0, so the moved quads stay
    // in the plane z = 0.
    const Mat4 moved = place * tilt * scale;
    std::vector<V3F_C4B_T2F_Quad> before = {makeQuad(0.5f, 0.25f, 12.3f, 9.7f, kWhite),
                                            makeQuad(14.1f, 20.6f, 8.2f, 17.9f, Color4B(200, 120, 40, 255))};
    std::vector<V3F_C4B_T2F_Quad> after = {makeQuad(2.75f, 40.5f, 30.2f, 11.1f, Color4B(90, 220, 255, 255)),
                                           makeQuad(40.2f, 2.3f, 19.6f, 13.4f, kWhite)};
    // Left of the target: it draws nothing there, but lies off the plane.
    std::vector<V3F_C4B_T2F_Quad> deep = {makeQuad(-40, 10, 8, 8, kGreen)};
    deep[0].tl.vertices.z = deep[0].bl.vertices.z = deep[0].tr.vertices.z = deep[0].br.vertices.z = 0.25f;
    const BlendFunc blend{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    // Draws one frame with fresh commands and returns its pixels. The commands may die at the end
    // of the call because render() has used them up by then. The check inside is an EXPECT because
    // a fatal ASSERT cannot return from a lambda that yields a value.
    const auto frame = [&](bool withDeep) {
        clearTarget();
        QuadCommand first, second, last;
        first.init(0, checker, state, blend, before.data(), ssize_t(before.size()), moved);
        second.init(0, checker, state, blend, deep.data(), 1, Mat4::IDENTITY);
        last.init(0, checker, state, blend, after.data(), ssize_t(after.size()), Mat4::IDENTITY);
        renderer->addCommand(&first);
        // The deep quad stands between the other two commands, so the batch already holds quads
        // without z when it arrives and gets more after it.
        if (withDeep) renderer->addCommand(&second);
        renderer->addCommand(&last);
        resetGLCalls();
        renderer->render();
        EXPECT_EQ(glCalls.drawElementsCounts.size(), 1u);
        std::vector<uint32_t> pixels(size_t(kTargetWidth) * kTargetHeight);
        glReadPixels(0, 0, kTargetWidth, kTargetHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    const std::vector<uint32_t> flat = frame(false);
    ASSERT_FALSE(glCalls.bufferSubDataSizes.empty());
    // 2 + 2 = 4 quads with four corners each, in the smaller vertex without z.
    EXPECT_EQ(glCalls.bufferSubDataSizes.back(), GLsizeiptr(4 * 4 * sizeof(V2F_C4B_T2F)));
    const std::vector<uint32_t> deepFrame = frame(true);
    ASSERT_FALSE(glCalls.bufferSubDataSizes.empty());
    // With the deep quad there are 5, and all of them are uploaded with z, including the two that
    // came first.
    EXPECT_EQ(glCalls.bufferSubDataSizes.back(), GLsizeiptr(5 * sizeof(V3F_C4B_T2F_Quad)));
    int drawn = 0, differing = 0;
    for (size_t i = 0; i < flat.size(); ++i) {
        // The first pixel is background in this layout, so drawn counts the covered pixels. The
        // lower limit on it keeps two empty frames from passing as equal.
        drawn += flat[i] != flat[0];
        differing += flat[i] != deepFrame[i];
    }
    EXPECT_GT(drawn, 800);
    EXPECT_EQ(differing, 0);
    GL::deleteTexture(checker);
}

// Label text whose run of one material carries one vertex colour draws with that colour as a
// uniform of another program; a run of two colours keeps it per vertex. Both give the same
// pixels, opaque or translucent, over a sprite and over the cleared target.
TEST_F(RendererTest, ARunOfOneTextColourDrawsAsItsColourPerVertexDoes)
{
    GLProgramState* text = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_LABEL_NORMAL_NO_MVP);
    GLProgram* uniform =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_LABEL_NORMAL_NO_MVP_U_COLOR);
    ASSERT_NE(uniform, nullptr);
    GLuint glyphs = makeTexture(kWhite, 2, 2);
    const GLubyte alphas[] = {255, 255, 255, 255, 255, 255, 255, 140, 255, 255, 255, 60, 255, 255, 255, 0};
    GL::bindTexture2D(glyphs);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, alphas);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::vector<V3F_C4B_T2F_Quad> letters = {makeQuad(1.5f, 2.25f, 20.3f, 18.1f, kWhite),
                                             makeQuad(30.2f, 5.5f, 25.7f, 22.4f, kWhite),
                                             makeQuad(6.1f, 33.7f, 40.9f, 24.6f, kWhite)};
    const BlendFunc blend{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    // One opaque and one translucent colour, so that a difference in how alpha enters the blend
    // would be seen as well.
    const Color4B gold(255, 220, 90, 255), faint(40, 90, 230, 130);
    // Each text colour draws once with another colour in its run (per vertex) and once alone.
    std::vector<std::vector<uint32_t>> frames;
    std::vector<GLuint> programs;
    // The frames come out as 0: gold with green, 1: gold alone, 2: faint with green, 3: faint
    // alone. Frames 0 and 2 are therefore compared with the one right after them.
    for (const Color4B& color : {gold, faint})
        for (const Color4B& other : {Color4B(0, 255, 0, 255), color}) {
            clearTarget();
            QuadCommand a, b, c;
            a.init(0, glyphs, text, blend, &letters[0], 1, Mat4::IDENTITY);
            b.init(0, glyphs, text, blend, &letters[1], 1, Mat4::IDENTITY);
            c.init(0, glyphs, text, blend, &letters[2], 1, Mat4::IDENTITY);
            // The quads themselves are white; the command's vertex colour is what decides whether
            // the run has one colour or two.
            a.setVertexColor(color);
            b.setVertexColor(color);
            c.setVertexColor(other);
            // A sprite under the text, then the text's one run.
            addQuad(0, 20, 10, 30, 30, Color4B(90, 20, 20, 255));
            for (QuadCommand* cmd : {&a, &b, &c})
                renderer->addCommand(cmd);
            resetGLCalls();
            renderer->render();
            // One draw for the sprite and one for all three letters, whichever program the text
            // uses.
            EXPECT_EQ(glCalls.drawElementsCounts.size(), 2u);
            GLint used = 0;
            // The text is drawn last, so the program still current after the frame is the one its
            // run was drawn with.
            glGetIntegerv(GL_CURRENT_PROGRAM, &used);
            programs.push_back(GLuint(used));
            frames.emplace_back(size_t(kTargetWidth) * kTargetHeight);
            glReadPixels(0, 0, kTargetWidth, kTargetHeight, GL_RGBA, GL_UNSIGNED_BYTE, frames.back().data());
        }
    EXPECT_EQ(programs, std::vector<GLuint>({text->getGLProgram()->getProgram(), uniform->getProgram(),
                                             text->getGLProgram()->getProgram(), uniform->getProgram()}));
    for (size_t f : {size_t(0), size_t(2)}) {
        int differing = 0, lit = 0;
        // The third letter differs in colour by design; its box is left out.
        for (int y = 0; y < kTargetHeight; ++y)
            for (int x = 0; x < kTargetWidth; ++x) {
                // The third letter starts at y = 33.7 and the other two end below 28, so rows 0 to
                // 32 hold both complete letters and nothing of the third.
                if (y >= 33) continue;
                const size_t i = size_t(y) * kTargetWidth + x;
                differing += frames[f][i] != frames[f + 1][i];
                lit += frames[f][i] != frames[f][0];
            }
        EXPECT_GT(lit, 400) << f;
        EXPECT_EQ(differing, 0) << f;
    }
    GL::deleteTexture(glyphs);
}

TEST_F(RendererTest, QuadsAreMovedByTheirModelViewOnTheCpu)
{
    Mat4 shift;
    Mat4::createTranslation(30, 30, 0, &shift);
    quads.push_back(makeQuad(0, 0, 10, 10, kGreen));
    QuadCommand cmd;
    // The shift moves the quad from 0..10 to 30..40 on both axes, which is why pixel 35 is green
    // and pixel 5 stays clear.
    cmd.init(0, white, state, BlendFunc::DISABLE, &quads.back(), 1, shift);
    renderer->addCommand(&cmd);
    renderer->render();
    EXPECT_EQ(pixelAt(35, 35), rgba(kGreen));
    EXPECT_EQ(pixelAt(5, 5), rgba(Color4B(0, 0, 0, 255)));
    // The caller's quad is left as it was.
    EXPECT_EQ(quads.back().bl.vertices.x, 0.0f);
}

TEST_F(RendererTest, MoreQuadsThanOneBufferHoldsNeedTwoDraws)
{
    const int n = Renderer::MAX_QUADS_PER_FLUSH + 1;
    std::vector<V3F_C4B_T2F_Quad> many(n, makeQuad(0, 0, 1, 1, kRed));
    // Only the one quad that no longer fits is blue and stands elsewhere, so its pixel proves that
    // the second draw took place and read the right vertices.
    many.back() = makeQuad(50, 50, 8, 8, kBlue);
    std::vector<QuadCommand> cmds(n);
    for (int i = 0; i < n; ++i) {
        cmds[i].init(0, white, state, BlendFunc::DISABLE, &many[i], 1, Mat4::IDENTITY);
        renderer->addCommand(&cmds[i]);
    }
    renderer->render();
    // The first draw is a full buffer, the second the single quad left over with its 6 indices.
    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({Renderer::MAX_QUADS_PER_FLUSH * 6, 6}));
    EXPECT_EQ(renderer->getBatchCount(), 2);
    // The quad of the second draw starts again at the front of the buffer.
    EXPECT_EQ(glCalls.drawElementsOffsets.back(), 0u);
    EXPECT_EQ(pixelAt(54, 54), rgba(kBlue));
}

TEST_F(RendererTest, CustomCommandSplitsABatch)
{
    // 99 is a start value that cannot be mistaken for the expected 1 if the callback is never
    // called.
    size_t drawsBeforeCallback = 99;
    uint32_t pixelSeenByCallback = 0;
    addQuad(0, 0, 0, 16, 16, kRed);
    addCustom(0, [&] {
        drawsBeforeCallback = glCalls.drawElementsCounts.size();
        pixelSeenByCallback = pixelAt(8, 8);
    });
    addQuad(0, 20, 0, 16, 16, kGreen);
    renderer->render();

    // The red quad must already be drawn when the callback runs, otherwise GL calls made by the
    // callback would land beneath earlier content. The quads share a material, so only the custom
    // command keeps them apart.
    EXPECT_EQ(drawsBeforeCallback, 1u);
    EXPECT_EQ(pixelSeenByCallback, rgba(kRed));
    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({6, 6}));
}

TEST_F(RendererTest, GlobalZOrderSortsNegativeZeroPositive)
{
    std::vector<float> order;
    addCustom(1, [&] { order.push_back(1); });
    addCustom(0, [&] { order.push_back(0); });
    addCustom(-1, [&] { order.push_back(-1); });
    addCustom(-5, [&] { order.push_back(-5); });
    // NaN is neither below nor above 0, so both comparisons fail and it lands between the sorted
    // lists. The callback records 100 because NaN would not compare equal to itself in the check.
    addCustom(NAN, [&] { order.push_back(100); }); // NaN joins the zero list
    addCustom(3, [&] { order.push_back(3); });
    renderer->render();
    // Negative orders come first in rising order, then the zero list as it arrived, 0 before the
    // NaN command, then the positive ones.
    EXPECT_EQ(order, std::vector<float>({-5, -1, 0, 100, 1, 3}));
}

TEST_F(RendererTest, LaterDrawnQuadCoversEarlierOneByZOrder)
{
    // Added back to front of the expected order: the +1 quad must end on top.
    addQuad(1, 10, 10, 20, 20, kBlue);
    addQuad(0, 10, 10, 20, 20, kGreen);
    addQuad(-1, 10, 10, 20, 20, kRed);
    renderer->render();
    EXPECT_EQ(pixelAt(20, 20), rgba(kBlue));
}

TEST_F(RendererTest, ZeroListKeepsArrivalOrderAcrossTextures)
{
    // A second texture with the same look, so only the texture name separates the materials.
    const GLuint other = makeTexture(kWhite);
    addQuad(0, 10, 10, 20, 20, kRed, other);
    addQuad(0, 10, 10, 20, 20, kGreen);
    addQuad(0, 10, 10, 20, 20, kBlue, other);
    renderer->render();
    // The textures alternate, so grouping by texture would need just two draws but change what
    // lies on top. Order wins: three draws, and the last added quad stays visible.
    EXPECT_EQ(glCalls.drawElementsCounts.size(), 3u);
    EXPECT_EQ(pixelAt(20, 20), rgba(kBlue));
    GL::deleteTexture(other);
}

TEST_F(RendererTest, TransparentCommandsDrawLastBackToFrontWithDepthTest)
{
    std::vector<std::pair<float, bool>> seen; // z, depth test on
    // The inner lambda copies z, since the parameter is gone once record() returns, but refers to
    // seen, which lives until the end of the test.
    auto record = [&](float z) { return [&seen, z] { seen.push_back({z, glIsEnabled(GL_DEPTH_TEST) == GL_TRUE}); }; };
    addCustom(-100, record(-100), true);
    addCustom(5, record(5));
    addCustom(10, record(10), true);
    addCustom(-3, record(-3));
    renderer->render();

    ASSERT_EQ(seen.size(), 4u);
    // Opaque commands go first by rising order with the depth test off. The transparent ones
    // follow from the larger value to the smaller, 10 before -100, with the depth test on, and it
    // is off again after the frame.
    EXPECT_EQ(seen[0], std::make_pair(-3.0f, false));
    EXPECT_EQ(seen[1], std::make_pair(5.0f, false));
    EXPECT_EQ(seen[2], std::make_pair(10.0f, true));
    EXPECT_EQ(seen[3], std::make_pair(-100.0f, true));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(RendererTest, TransparentQuadIsDrawnAfterOpaqueOnes)
{
    // By order alone -50 would be drawn first and be covered by the green quad. The transparent
    // flag moves it behind the opaque ones, and the equal material does not join the two draws.
    addQuad(-50, 10, 10, 20, 20, kRed, 0, nullptr, true);
    addQuad(10, 10, 10, 20, 20, kGreen);
    renderer->render();
    EXPECT_EQ(glCalls.drawElementsCounts.size(), 2u);
    EXPECT_EQ(pixelAt(20, 20), rgba(kRed));
}

TEST_F(RendererTest, StateWithUniformValuesIsNeverMerged)
{
    GLProgram* program =
        GLProgram::createWithByteArrays("attribute vec4 a_position; attribute vec4 a_color; varying vec4 v_color;\n"
                                        "void main() { gl_Position = TP_PMatrix * a_position; v_color = a_color; }",
                                        "uniform vec4 u_tint; varying vec4 v_color;\n"
                                        "void main() { gl_FragColor = v_color * u_tint; }");
    ASSERT_NE(program, nullptr);
    GLProgramState* tinted = GLProgramState::create(program);
    tinted->setUniformVec4("u_tint", Vec4(1, 1, 1, 1));
    // TP_PMatrix does not count, so u_tint is the one value, and it is enough to make the material
    // id 0.
    ASSERT_EQ(tinted->getUniformCount(), 1);

    for (int i = 0; i < 3; ++i) {
        QuadCommand* cmd = addQuad(0, 20.0f * i, 0, 16, 16, kGreen, 0, tinted);
        EXPECT_EQ(cmd->getMaterialID(), 0u);
    }
    renderer->render();
    // All three ids are equal, but an id of 0 never counts as a match, so each quad gets a draw of
    // its own.
    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({6, 6, 6}));
    EXPECT_EQ(pixelAt(48, 8), rgba(kGreen));
}

TEST_F(RendererTest, TrianglesAreFlushedBeforeAFollowingQuad)
{
    V3F_C4B_T2F verts[3] = {{Vec3(0, 30, 0), kBlue, Tex2F(0, 0)},
                            {Vec3(30, 30, 0), kBlue, Tex2F(0, 0)},
                            {Vec3(0, 60, 0), kBlue, Tex2F(0, 0)}};
    unsigned short indices[3] = {0, 1, 2};
    TrianglesCommand tri;
    TrianglesCommand::Triangles t;
    t.verts = verts;
    t.indices = indices;
    t.vertCount = 3;
    t.indexCount = 3;
    tri.init(0, white, state, BlendFunc::DISABLE, t, Mat4::IDENTITY);
    renderer->addCommand(&tri);
    addQuad(0, 40, 0, 16, 16, kRed);
    renderer->render();

    // Both commands have the same texture, state and blend function, yet triangles and quads do
    // not share a draw: 3 indices first, then 6.
    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({3, 6}));
    EXPECT_EQ(pixelAt(5, 35), rgba(kBlue));
    EXPECT_EQ(pixelAt(48, 8), rgba(kRed));
}

TEST_F(RendererTest, TrianglesOfOneMaterialShareADrawWithRebasedIndices)
{
    V3F_C4B_T2F a[3] = {
        {Vec3(0, 0, 0), kRed, Tex2F()}, {Vec3(20, 0, 0), kRed, Tex2F()}, {Vec3(0, 20, 0), kRed, Tex2F()}};
    V3F_C4B_T2F b[3] = {
        {Vec3(40, 40, 0), kGreen, Tex2F()}, {Vec3(60, 40, 0), kGreen, Tex2F()}, {Vec3(40, 60, 0), kGreen, Tex2F()}};
    unsigned short indices[3] = {0, 1, 2};
    TrianglesCommand ta, tb;
    TrianglesCommand::Triangles t;
    t.indices = indices;
    t.vertCount = 3;
    t.indexCount = 3;
    t.verts = a;
    ta.init(0, white, state, BlendFunc::DISABLE, t, Mat4::IDENTITY);
    // The same description is used for both commands with only verts changed, so init() must have
    // copied its fields; had it kept a reference, both would draw b.
    t.verts = b;
    tb.init(0, white, state, BlendFunc::DISABLE, t, Mat4::IDENTITY);
    renderer->addCommand(&ta);
    renderer->addCommand(&tb);
    renderer->render();
    // Both commands bring indices 0, 1, 2. In the shared buffer those of the second must become 3,
    // 4, 5, or the first triangle would be drawn twice and pixel (44, 44) would stay clear.
    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({6}));
    EXPECT_EQ(pixelAt(4, 4), rgba(kRed));
    EXPECT_EQ(pixelAt(44, 44), rgba(kGreen));
}

TEST_F(RendererTest, GroupCommandDrawsItsQueueWhereItStands)
{
    GroupCommand group;
    group.init(0);
    EXPECT_GT(group.getRenderQueueId(), 0);

    addQuad(0, 10, 10, 20, 20, kRed);
    renderer->addCommand(&group);
    // Until popGroup(), commands added without a queue id go to the group's queue. The group
    // command itself was added before this and stands in queue 0.
    renderer->pushGroup(group.getRenderQueueId());
    addQuad(5, 10, 10, 20, 20, kGreen); // z only orders inside the group
    renderer->popGroup();
    addQuad(0, 40, 40, 10, 10, kBlue);
    renderer->render();

    // The quad before the group is flushed on its own; group and later quad share a draw.
    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({6, 12}));
    EXPECT_EQ(pixelAt(20, 20), rgba(kGreen));
    EXPECT_EQ(pixelAt(45, 45), rgba(kBlue));
}

TEST_F(RendererTest, GroupThatNamesItselfDoesNotRecurse)
{
    GroupCommand group;
    group.init(0);
    renderer->pushGroup(group.getRenderQueueId());
    // The group's own queue now holds the group itself and then the quad. Descending into that
    // entry again would never end, so render() has to pass over it and still reach the quad.
    renderer->addCommand(&group);
    addQuad(0, 10, 10, 20, 20, kGreen);
    renderer->popGroup();
    GroupCommand outer;
    outer.init(0);
    renderer->addCommand(&outer, 0);
    // outer's queue is empty; the self-referencing group is never reached from queue 0.
    renderer->addCommand(&group, 0);
    renderer->render();
    EXPECT_EQ(pixelAt(20, 20), rgba(kGreen));
}

TEST_F(RendererTest, WithoutGLViewNothingIsDrawnAndQueuesEmpty)
{
    Renderer fresh;
    // host.renderer must not keep pointing at fresh once the test is over, because fresh is
    // destroyed with it.
    host.renderer = &fresh;
    bool called = false;
    CustomCommand cmd;
    cmd.init(0);
    cmd.callback = [&] { called = true; };
    fresh.addCommand(&cmd);
    fresh.render();
    EXPECT_FALSE(called);

    // The second frame has a view, so a command still waiting from the first one would be run now.
    fresh.onGLViewReady();
    fresh.render();
    EXPECT_FALSE(called) << "commands of the frame without a view must have been dropped";
    host.renderer = renderer.get();
}

TEST_F(RendererTest, ReleasingDriverFrameStorageChangesNoPixelAndNoState)
{
    addQuad(0, 8, 8, 16, 16, kRed);
    renderer->render();
    GLint target = 0;
    // The target's framebuffer is noted because the release must leave the same one bound,
    // whatever it binds while it works.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
    GLuint boundRenderbuffer = 0;
    glGenRenderbuffers(1, &boundRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, boundRenderbuffer);
    // Scissor, colour mask and clear colour are set to values unlike GL's defaults, so a release
    // that resets them instead of restoring them is noticed.
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 30, 40);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    // Errors left from earlier calls are drained, so that the check after the release reports only
    // its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    resetGLCalls();

    renderer->releaseDriverFrameStorage();

    EXPECT_GT(glCalls.flush, 1) << "the driver was not asked to start and finish its spare frames";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint framebuffer = -1, renderbuffer = -1, box[4] = {};
    GLboolean mask[4] = {};
    GLfloat clear[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(framebuffer, target);
    EXPECT_EQ(renderbuffer, GLint(boundRenderbuffer));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(std::vector<GLint>(box, box + 4), std::vector<GLint>({1, 2, 30, 40}));
    EXPECT_EQ(std::vector<GLboolean>(mask, mask + 4), std::vector<GLboolean>({GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE}));
    EXPECT_EQ(std::vector<GLfloat>(clear, clear + 4), std::vector<GLfloat>({0.25f, 0.5f, 0.75f, 1.0f}));

    // The GL context is shared with later tests, so scissor test, colour mask and renderbuffer
    // binding are put back by hand.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &boundRenderbuffer);
    EXPECT_EQ(pixelAt(16, 16), rgba(kRed));
    EXPECT_EQ(pixelAt(40, 40), rgba(Color4B(0, 0, 0, 255)));
}

TEST_F(RendererTest, ReleasingDriverFrameStorageWaitsForTheViewAndTheFrameEnd)
{
    Renderer fresh;
    // No onGLViewReady() was called on this renderer, so the request must not reach GL at all.
    fresh.releaseDriverFrameStorage();
    EXPECT_EQ(glCalls.flush, 0) << "released before the renderer had a view";

    // The callback asks for the release while render() is still running its commands, where
    // storage of the current frame is in use; no flush may be sent.
    addCustom(0, [this] { renderer->releaseDriverFrameStorage(); });
    renderer->render();
    EXPECT_EQ(glCalls.flush, 0) << "released in the middle of a frame";
}

// Only the software rasterizers keep a finished frame's storage for the renderer to walk
// through; for any other driver the release sends nothing.
TEST_F(RendererTest, OnlyASoftwareRasterizerHasItsFrameStorageReleased)
{
    struct Driver
    {
        const char* renderer;
        bool released;
    };
    // The AMD text names LLVM just as the llvmpipe one does, so a match on LLVM alone would be too
    // wide. An empty or null text must count as any other driver.
    const Driver drivers[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"", false},
        {nullptr, false},
    };
    for (const Driver& d : drivers) {
        // A null pointer is replaced because the trace message needs a readable text.
        SCOPED_TRACE(d.renderer ? d.renderer : "no renderer text");
        const DriverWorkarounds workarounds = DriverWorkarounds::forRenderer(d.renderer);
        EXPECT_EQ(workarounds.releaseFinishedFrames, d.released);
        // Overrides what the renderer found for this context, so each row can be tried on whatever
        // driver the tests run on.
        renderer->setDriverWorkarounds(workarounds);
        resetGLCalls();
        renderer->releaseDriverFrameStorage();
        EXPECT_EQ(glCalls.flush > 0, d.released);
    }
    // What the renderer read at its start is what the table says of this context's driver.
    Renderer fresh;
    fresh.onGLViewReady();
    EXPECT_EQ(
        fresh.getDriverWorkarounds().releaseFinishedFrames,
        DriverWorkarounds::forRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER))).releaseFinishedFrames);
}

// The window viewport's guard band is for the driver it was measured and checked on; the
// renderer hands the choice to the viewport.
TEST_F(RendererTest, OnlyLlvmpipeTakesTheViewportGuardBand)
{
    // The switch belongs to the viewport and not to the renderer, so it outlives the test; its
    // value is kept and put back at the end.
    const bool before = viewport::isGuardBandAllowed();
    const struct
    {
        const char* renderer;
        bool band;
    } drivers[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& d : drivers) {
        SCOPED_TRACE(d.renderer ? d.renderer : "no renderer text");
        const DriverWorkarounds workarounds = DriverWorkarounds::forRenderer(d.renderer);
        EXPECT_EQ(workarounds.viewportGuardBand, d.band);
        renderer->setDriverWorkarounds(workarounds);
        // Nothing but setDriverWorkarounds() was called, so the viewport must have been told by
        // the renderer.
        EXPECT_EQ(viewport::isGuardBandAllowed(), d.band);
    }
    viewport::setGuardBandAllowed(before);
}

TEST_F(RendererTest, OversizedQuadCommandIsRefusedNotWrittenPastTheBuffer)
{
    // One command alone asks for more than the buffer holds, unlike the many small commands that
    // are spread over two draws. It is refused as a whole and not split.
    std::vector<V3F_C4B_T2F_Quad> many(Renderer::MAX_QUADS_PER_FLUSH + 1, makeQuad(0, 0, 1, 1, kRed));
    QuadCommand cmd;
    cmd.init(0, white, state, BlendFunc::DISABLE, many.data(), static_cast<ssize_t>(many.size()), Mat4::IDENTITY);
    renderer->addCommand(&cmd);
    addQuad(0, 40, 40, 10, 10, kBlue);
    testing::internal::CaptureStdout();
    renderer->render();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("exceeds"), std::string::npos);
    // Only the 6 indices of the blue quad are drawn, so a refused command does not stop those
    // behind it.
    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({6}));
    EXPECT_EQ(pixelAt(45, 45), rgba(kBlue));
}

TEST_F(RendererTest, SecondFrameOfSameContentSendsNoStateAgain)
{
    addQuad(0, 0, 0, 16, 16, kRed);
    renderer->render();
    // The first frame leaves program, texture, uniforms and blending set. From here on a call that
    // repeats any of them is counted, while the one draw is still expected.
    resetGLCalls();
    addQuad(0, 0, 0, 16, 16, kRed);
    renderer->render();
    EXPECT_EQ(glCalls.useProgram, 0);
    EXPECT_EQ(glCalls.bindTexture, 0);
    EXPECT_EQ(glCalls.uniformUploads, 0);
    EXPECT_EQ(glCalls.blendFunc + glCalls.enableBlend + glCalls.disableBlend, 0);
    EXPECT_EQ(glCalls.drawElementsCounts.size(), 1u);
}

TEST_F(RendererTest, CommandForAMissingQueueIsDroppedAndQueueZeroStays)
{
    bool missingCalled = false, rootCalled = false;
    CustomCommand missing;
    missing.init(0);
    missing.callback = [&] { missingCalled = true; };
    testing::internal::CaptureStdout();
    // Queue 999 was never made. The command is reported and dropped at once, and must not end up
    // in queue 0 instead.
    renderer->addCommand(&missing, 999);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("does not exist"), std::string::npos);

    renderer->popGroup(); // more pops than pushes leave queue 0 on the stack
    renderer->popGroup();
    addCustom(0, [&] { rootCalled = true; });
    renderer->render();
    EXPECT_FALSE(missingCalled);
    EXPECT_TRUE(rootCalled);
}

TEST_F(RendererTest, IsInsideScreen)
{
    Mat4 centre;
    // Half the target minus half of 100 puts the centre of the 100 by 100 box on the centre of the
    // target.
    Mat4::createTranslation(kTargetWidth / 2.0f - 50, kTargetHeight / 2.0f - 50, 0, &centre);
    EXPECT_TRUE(renderer->isInsideScreen(centre, Size(100, 100)));

    Mat4 far;
    Mat4::createTranslation(10000, 0, 0, &far);
    EXPECT_FALSE(renderer->isInsideScreen(far, Size(100, 100)));

    // When the visiting camera is not the one used for culling, nothing is culled, so even the far
    // box counts as inside.
    host.cullingCamera = false;
    EXPECT_TRUE(renderer->isInsideScreen(far, Size(100, 100)));
}

// The same drawing on a driver that lacks vertex-array objects: attribute
// pointers are set per flush through the state cache.
TEST_F(RendererTest, DrawsWithoutVertexArrayObjects)
{
    glHideVertexArrayObjects = true;
    // The capability is read in gatherGPUInfo() and then kept, so the instance has to be made anew
    // for the hidden entry points to be noticed.
    Configuration::destroyInstance();
    Configuration::getInstance()->gatherGPUInfo();
    ASSERT_FALSE(Configuration::getInstance()->supportsVertexArrayObject());

    Renderer plain;
    host.renderer = &plain;
    // This must come after the configuration was rebuilt, as the renderer sets up its buffers for
    // the view here.
    plain.onGLViewReady();
    std::vector<V3F_C4B_T2F_Quad> qs = {makeQuad(0, 0, 16, 16, kRed), makeQuad(20, 0, 16, 16, kGreen)};
    QuadCommand a, b;
    a.init(0, white, state, BlendFunc::DISABLE, &qs[0], 1, Mat4::IDENTITY);
    b.init(0, white, state, BlendFunc::DISABLE, &qs[1], 1, Mat4::IDENTITY);
    plain.addCommand(&a);
    plain.addCommand(&b);
    plain.render();

    // The flag and the configuration outlive this test, so both are put back for the tests that
    // follow.
    glHideVertexArrayObjects = false;
    Configuration::destroyInstance();
    Configuration::getInstance()->gatherGPUInfo();
    host.renderer = renderer.get();

    // Two quads still make one draw of 2 * 6 = 12 indices, so batching does not depend on
    // vertex-array objects.
    EXPECT_EQ(glCalls.drawElementsCounts, std::vector<GLsizei>({12}));
    EXPECT_EQ(pixelAt(8, 8), rgba(kRed));
    EXPECT_EQ(pixelAt(28, 8), rgba(kGreen));
}

} // namespace
} // namespace test
} // namespace talp
