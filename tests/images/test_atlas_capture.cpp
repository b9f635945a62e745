// The texture atlas (quad bookkeeping and drawing) and captureScreen.
#include "GLTestContext.h"
#include "ToolFixtures.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/Utils.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/Image.h"
#include "talp/render/CaptureScreen.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/RenderHost.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace talp;
using namespace talp::test;

namespace {

// Spans (x0, y0) at the lower left to (x1, y1) at the upper right. Texture v runs downwards, 0 at
// the top edge.
V3F_C4B_T2F_Quad quad(float x0, float y0, float x1, float y1, Color4B c)
{
    V3F_C4B_T2F_Quad q;
    memset((void*)&q, 0, sizeof(q));
    q.tl.vertices = Vec3(x0, y1, 0), q.bl.vertices = Vec3(x0, y0, 0);
    q.tr.vertices = Vec3(x1, y1, 0), q.br.vertices = Vec3(x1, y0, 0);
    q.tl.colors = q.bl.colors = q.tr.colors = q.br.colors = c;
    q.tl.texCoords = Tex2F(0, 0), q.bl.texCoords = Tex2F(0, 1);
    q.tr.texCoords = Tex2F(1, 0), q.br.texCoords = Tex2F(1, 1);
    return q;
}

// Gives each test a current, bound context and a 1 x 1 white texture, so that the pixels drawn can
// be compared with the vertex colours themselves.
class AtlasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(glContext(), nullptr);
        // glContext() binds only when it creates the context, so the binding and the gathered
        // capabilities are renewed for each test.
        glContext()->makeCurrent();
        glContext()->bindDrawTarget();
        Configuration::getInstance()->gatherGPUInfo();
        const uint8_t white[4] = {255, 255, 255, 255};
        texture = new Texture2D();
        ASSERT_TRUE(texture->initWithData(white, 4, PixelFormat::RGBA8888, 1, 1, Size(1, 1)));
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion in SetUp has failed, so the texture may
        // still be null here.
        if (texture) texture->release();
    }
    Texture2D* texture = nullptr;
};

TEST_F(AtlasTest, QuadBookkeeping)
{
    TextureAtlas* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(texture, 4));
    V3F_C4B_T2F_Quad q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = quad((float)i, 0, 1, 1, Color4B::WHITE);
    atlas->updateQuad(&q[0], 0);
    atlas->updateQuad(&q[2], 2);
    // The total is the highest written index plus one, not the number of writes: indices 0 and 2
    // give 3, with the gap at 1 counted.
    EXPECT_EQ(atlas->getTotalQuads(), 3);
    atlas->insertQuadAt(&q[1], 1); // 0 1 0(empty) 2
    EXPECT_EQ(atlas->getTotalQuads(), 4);
    EXPECT_EQ(atlas->getQuads()[3].tl.vertices.x, 2.0f);
    atlas->removeQuadAtIndex(2); // 0 1 2
    EXPECT_EQ(atlas->getQuads()[2].tl.vertices.x, 2.0f);
    atlas->moveQuadBlock(0, 1, 2); // 1 2 0
    EXPECT_EQ(atlas->getQuads()[0].tl.vertices.x, 1.0f);
    EXPECT_EQ(atlas->getQuads()[2].tl.vertices.x, 0.0f);
    atlas->removeQuadRange(0, 2);
    EXPECT_EQ(atlas->getTotalQuads(), 1);
    EXPECT_EQ(atlas->getQuads()[0].tl.vertices.x, 0.0f);
    // Out of range requests are refused, not written past the array.
    atlas->updateQuad(&q[0], 4);
    EXPECT_EQ(atlas->getTotalQuads(), 1);
    ASSERT_TRUE(atlas->resizeCapacity(8));
    EXPECT_EQ(atlas->getCapacity(), 8);
    EXPECT_EQ(atlas->getQuads()[7].tl.vertices.x, 0.0f);
    ASSERT_TRUE(atlas->resizeCapacity(0));
    EXPECT_EQ(atlas->getTotalQuads(), 0);
    EXPECT_EQ(atlas->getDescription(), "<TextureAtlas | totalQuads = 0>");
    atlas->release();
}

// Global because the log forwarder is a lambda without captures, which cannot reach a member of
// the fixture.
std::vector<std::string> g_atlasLog;

// An atlas of capacity quads, the first used of them in use, quad i marked by its x = i + 1.
TextureAtlas* markedAtlas(Texture2D* texture, int capacity, int used)
{
    TextureAtlas* atlas = new TextureAtlas();
    if (!atlas->initWithTexture(texture, capacity)) return atlas;
    for (int i = 0; i < used; ++i) {
        V3F_C4B_T2F_Quad q = quad((float)(i + 1), 0, 1, 1, Color4B::WHITE);
        atlas->updateQuad(&q, i);
    }
    // Cleared so that a set flag afterwards comes from the call under test, not from filling the
    // atlas.
    atlas->setDirty(false);
    return atlas;
}

// The marks of the whole capacity, in order; zeroed quads read 0.
std::vector<int> marks(TextureAtlas* atlas)
{
    // Going through getQuads() marks the atlas dirty, so isDirty() has to be asked before this is
    // called. Slots past the total are read too, which shows what a shift leaves there.
    std::vector<int> out;
    const V3F_C4B_T2F_Quad* q = atlas->getQuads();
    for (ssize_t i = 0; i < atlas->getCapacity(); ++i)
        out.push_back((int)q[i].tl.vertices.x);
    return out;
}

class AtlasIndexTest : public AtlasTest
{
protected:
    void SetUp() override
    {
        AtlasTest::SetUp();
        g_atlasLog.clear();
        setLogForwarder([](const char* text) { g_atlasLog.emplace_back(text); });
    }
    void TearDown() override
    {
        // Removed first, so that nothing logged while the base fixture cleans up, or by later
        // tests, lands in the list.
        setLogForwarder(nullptr);
        AtlasTest::TearDown();
    }
    static bool logged(const char* method)
    {
        for (const std::string& line : g_atlasLog)
            if (line.find(method) != std::string::npos) return true;
        return false;
    }
};

// The block of amount quads at oldIndex is lifted out and put back so that it starts at newIndex.
// For {1, 1, 3}, lifting 2 leaves 1 3 4 5, and index 3 gives 1 3 4 2 5. Neither oldIndex + amount
// nor newIndex + amount may pass the total of 5: {0, 2, 3} ends at 5 and is accepted, {1, 2, 4}
// would end at 6.
TEST_F(AtlasIndexTest, MovingABlockTakesOnlyIndicesInsideTheQuadsInUse)
{
    struct Row
    {
        ssize_t oldIndex, amount, newIndex;
        std::vector<int> after; // empty: refused, nothing changes
    };
    const Row rows[] = {
        {3, 1, 1, {1, 4, 2, 3, 5}},
        {1, 1, 3, {1, 3, 4, 2, 5}},
        {0, 2, 3, {3, 4, 5, 1, 2}},
        {3, 2, 0, {4, 5, 1, 2, 3}},
        {0, 5, 0, {1, 2, 3, 4, 5}},
        {4, 1, 0, {5, 1, 2, 3, 4}},
        {4, 5, 0, {}},
        {4, 2, 0, {}},
        {-1, 1, 0, {}},
        {0, 1, -1, {}},
        {0, 1, 5, {}},
        {1, 2, 4, {}},
        {0, 6, 1, {}},
        {5, 1, 0, {}},
    };
    for (const Row& row : rows) {
        TextureAtlas* atlas = markedAtlas(texture, 5, 5);
        g_atlasLog.clear();
        atlas->moveQuadsFromIndex(row.oldIndex, row.amount, row.newIndex);
        const bool dirty = atlas->isDirty(); // before reading the quads, which marks it
        const std::string name =
            std::to_string(row.oldIndex) + " " + std::to_string(row.amount) + " " + std::to_string(row.newIndex);
        if (row.after.empty()) {
            EXPECT_EQ(marks(atlas), (std::vector<int>{1, 2, 3, 4, 5})) << name;
            EXPECT_TRUE(logged("moveQuadsFromIndex")) << name;
            EXPECT_FALSE(dirty) << name;
        } else {
            EXPECT_EQ(marks(atlas), row.after) << name;
            EXPECT_FALSE(logged("moveQuadsFromIndex")) << name;
        }
        EXPECT_EQ(atlas->getTotalQuads(), 5) << name;
        atlas->release();
    }
}

// The quads from index to the total are copied to newIndex, and slots not overwritten keep their
// contents. For {2, 4}, 3 4 5 land on slots 4 to 6 while slots 2 and 3 still hold 3 4. The limit
// is newIndex + (5 - index) <= 8, so {2, 5} just fits and {2, 6} is refused.
TEST_F(AtlasIndexTest, ShiftingTheTailStaysInsideTheCapacity)
{
    struct Row
    {
        ssize_t index, newIndex;
        std::vector<int> after; // empty: refused, nothing changes
    };
    // Eight quads of room, five in use (1 to 5) and three zeroed (0).
    const Row rows[] = {
        {2, 4, {1, 2, 3, 4, 3, 4, 5, 0}},
        {2, 5, {1, 2, 3, 4, 5, 3, 4, 5}},
        {3, 1, {1, 4, 5, 4, 5, 0, 0, 0}},
        {0, 3, {1, 2, 3, 1, 2, 3, 4, 5}},
        {5, 8, {1, 2, 3, 4, 5, 0, 0, 0}}, // nothing after the last
        {-1, 0, {}},
        {0, -1, {}},
        {6, 6, {}},
        {2, 6, {}},
        {0, 4, {}},
        {5, 9, {}},
    };
    for (const Row& row : rows) {
        TextureAtlas* atlas = markedAtlas(texture, 8, 5);
        g_atlasLog.clear();
        atlas->shiftQuadsFrom(row.index, row.newIndex);
        EXPECT_FALSE(atlas->isDirty()) << row.index; // an overlapping move is not marked
        const std::string name = std::to_string(row.index) + " " + std::to_string(row.newIndex);
        if (row.after.empty()) {
            EXPECT_EQ(marks(atlas), (std::vector<int>{1, 2, 3, 4, 5, 0, 0, 0})) << name;
            EXPECT_TRUE(logged("shiftQuadsFrom")) << name;
        } else {
            EXPECT_EQ(marks(atlas), row.after) << name;
            EXPECT_FALSE(logged("shiftQuadsFrom")) << name;
        }
        EXPECT_EQ(atlas->getTotalQuads(), 5) << name;
        atlas->release();
    }
}

TEST_F(AtlasIndexTest, TheTotalStaysWithinTheCapacity)
{
    TextureAtlas* atlas = markedAtlas(texture, 8, 5);
    // From a total of 5 in a capacity of 8, adding 4 would give 9 and adding -6 would give -1,
    // each just past a limit. The other two go far beyond.
    for (ssize_t refused : {4, 100, -6, -100}) {
        g_atlasLog.clear();
        atlas->addToTotalQuads(refused);
        EXPECT_EQ(atlas->getTotalQuads(), 5) << refused;
        EXPECT_TRUE(logged("addToTotalQuads")) << refused;
    }
    atlas->addToTotalQuads(3);
    EXPECT_EQ(atlas->getTotalQuads(), 8);
    atlas->addToTotalQuads(-8);
    EXPECT_EQ(atlas->getTotalQuads(), 0);
    atlas->release();
}

TEST_F(AtlasIndexTest, DrawingARangePastTheArrayDrawsNothing)
{
    BasicRenderHost host;
    Renderer renderer;
    host.renderer = &renderer;
    // The host set below is a local object, so the earlier one is put back at the end, before the
    // local is destroyed.
    RenderHost* previous = RenderHost::get();
    RenderHost::set(&host);
    TextureAtlas* atlas = markedAtlas(texture, 4, 4);
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    ASSERT_NE(program, nullptr);
    program->use();
    program->setUniformsForBuiltins();
    // Each pair is a count and a first index, against four quads: a negative start, a range ending
    // at 2 + 3 = 5, and a count of five from the start.
    for (auto range : {std::make_pair(1, -1), std::make_pair(2, 3), std::make_pair(5, 0)}) {
        g_atlasLog.clear();
        atlas->drawQuadRange(range.first, range.second);
        EXPECT_EQ(renderer.getVertexCount(), 0) << range.first << " from " << range.second;
        EXPECT_TRUE(logged("drawNumberOfQuads")) << range.first << " from " << range.second;
    }
    atlas->drawQuadRange(2, 2);
    // Each quad is two triangles, so 2 x 6 = 12 vertices; the refused draws added nothing.
    EXPECT_EQ(renderer.getVertexCount(), 12);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    atlas->release();
    RenderHost::set(previous);
}

// Every quad of the atlas, unblended with the texture-colour program, over a cleared view.
void drawOverTransparent(TextureAtlas* atlas)
{
    // With blending off, a covered pixel takes the drawn colour as it is, and one that still reads
    // 0 received no visible colour.
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    ASSERT_NE(program, nullptr);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    program->use();
    program->setUniformsForBuiltins();
    atlas->drawAllQuads();
}

TEST_F(AtlasTest, DrawsItsQuadsInTheirColours)
{
    BasicRenderHost host;
    Renderer renderer;
    host.renderer = &renderer;
    // The director installs its own host once, for the process: it is put back afterwards.
    RenderHost* previous = RenderHost::get();
    RenderHost::set(&host);
    TextureAtlas* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(texture, 2));
    V3F_C4B_T2F_Quad left = quad(-1, -1, 0, 1, Color4B(255, 0, 0, 255));
    V3F_C4B_T2F_Quad right = quad(0, -1, 1, 1, Color4B(0, 0, 255, 255));
    atlas->updateQuad(&left, 0);
    atlas->updateQuad(&right, 1);
    ASSERT_NO_FATAL_FAILURE(drawOverTransparent(atlas));
    EXPECT_FALSE(atlas->isDirty());
    // readPixel answers red in the highest byte and alpha in the lowest, so 0xFF0000FF is opaque
    // red. Columns 4 and 28 lie well inside each half, away from the shared edge.
    EXPECT_EQ(glContext()->readPixel(4, kViewSize / 2), 0xFF0000FFu);
    EXPECT_EQ(glContext()->readPixel(kViewSize - 4, kViewSize / 2), 0x0000FFFFu);
    EXPECT_EQ(renderer.getVertexCount(), 12);
    // Only the second quad, after changing it.
    right = quad(0, -1, 1, 1, Color4B(0, 255, 0, 255));
    atlas->updateQuad(&right, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    atlas->drawQuadRange(1, 1);
    EXPECT_EQ(glContext()->readPixel(4, kViewSize / 2), 0u);
    EXPECT_EQ(glContext()->readPixel(kViewSize - 4, kViewSize / 2), 0x00FF00FFu);
    atlas->release();
    RenderHost::set(previous);
}

// Quads a resize adds are zero wherever they are first reached: a write past the quads in use
// draws the gap as nothing, and the array handed out reads zero. The atlas is shrunk and grown
// again in place, so the memory it gets back still holds full-screen red quads.
TEST_F(AtlasTest, QuadsAddedByAResizeAreZeroWhereverReached)
{
    BasicRenderHost host;
    Renderer renderer;
    host.renderer = &renderer;
    RenderHost* previous = RenderHost::get();
    RenderHost::set(&host);
    constexpr int kQuads = 1000;
    TextureAtlas* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(texture, kQuads));
    V3F_C4B_T2F_Quad red = quad(-1, -1, 1, 1, Color4B(255, 0, 0, 255));
    for (int i = 0; i < kQuads; ++i)
        atlas->updateQuad(&red, i);
    ASSERT_TRUE(atlas->resizeCapacity(1));
    // The edge at -0.9 falls at (-0.9 + 1) / 2 x 32 = 1.6 pixels, so blue covers the corner pixel
    // (0, 0) but not the centre. Green mirrors it in the opposite corner.
    V3F_C4B_T2F_Quad blue = quad(-1, -1, -0.9f, -0.9f, Color4B(0, 0, 255, 255));
    atlas->updateQuad(&blue, 0);
    ASSERT_TRUE(atlas->resizeCapacity(kQuads));
    V3F_C4B_T2F_Quad green = quad(0.9f, 0.9f, 1, 1, Color4B(0, 255, 0, 255));
    // Index 5 is written while only quad 0 is in use. The total jumps to 6, so quads 1 to 4 are
    // drawn without having been written, and red left in any of them would fill the centre.
    atlas->updateQuad(&green, 5);
    EXPECT_EQ(atlas->getTotalQuads(), 6);

    ASSERT_NO_FATAL_FAILURE(drawOverTransparent(atlas));
    EXPECT_EQ(glContext()->readPixel(kViewSize / 2, kViewSize / 2), 0u);
    EXPECT_EQ(glContext()->readPixel(0, 0), 0x0000FFFFu);
    EXPECT_EQ(glContext()->readPixel(kViewSize - 1, kViewSize - 1), 0x00FF00FFu);

    // Shrunk and grown again: every added quad reads zero through the array.
    ASSERT_TRUE(atlas->resizeCapacity(6));
    ASSERT_TRUE(atlas->resizeCapacity(kQuads));
    const V3F_C4B_T2F_Quad* quads = atlas->getQuads();
    // Counts the quads that are not zero. Both fields tested are non-zero in a red quad: colour
    // 255 and right edge 1.
    int set = 0;
    for (int i = 6; i < kQuads; ++i)
        set += quads[i].tl.colors.r != 0 || quads[i].br.vertices.x != 0;
    EXPECT_EQ(set, 0);
    atlas->release();
    RenderHost::set(previous);
}

// The capture is requested first and carried out by the next renderer.render(), which calls back
// with the result. The two colours check the row order: GL counts rows from the bottom, a PNG from
// the top.
TEST_F(AtlasTest, CaptureScreenWritesAPngOfWhatWasDrawn)
{
    BasicRenderHost host;
    Renderer renderer;
    host.renderer = &renderer;
    // The director installs its own host once, for the process: it is put back afterwards.
    RenderHost* previous = RenderHost::get();
    RenderHost::set(&host);
    renderer.onGLViewReady();
    // Top half green, bottom half red.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kViewSize, kViewSize / 2);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, kViewSize / 2, kViewSize, kViewSize / 2);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    const std::string path = scratchDir() + "/capture.png";
    bool called = false, succeeded = false;
    std::string reported;
    // The lambda holds references to the locals above, so they must outlive the render call that
    // runs it.
    utils::captureScreen(
        [&](bool ok, const std::string& file) {
            called = true;
            succeeded = ok;
            reported = file;
        },
        path);
    EXPECT_FALSE(called);
    renderer.render();
    ASSERT_TRUE(called);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(reported, path);
    EXPECT_TRUE(run("/usr/bin/pngcheck -q " + path));

    std::vector<uint8_t> bytes = readFile(path);
    Image* image = new Image();
    ASSERT_TRUE(image->initWithImageData(bytes.data(), (ssize_t)bytes.size()));
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGB888); // alpha dropped
    const uint8_t* top = image->getData();
    // The last row starts after 31 rows of 32 pixels at 3 bytes each, at byte 2976.
    const uint8_t* bottom = image->getData() + (size_t)(kViewSize - 1) * kViewSize * 3;
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[1], 255);
    EXPECT_EQ(bottom[0], 255);
    EXPECT_EQ(bottom[1], 0);
    image->release();

    // A folder that does not exist: the callback hears of the failure.
    utils::captureScreen([&](bool ok, const std::string&) { succeeded = ok; }, scratchDir() + "/none/x.png");
    // The flag still holds true from the first capture, so reading false below shows that the
    // callback ran.
    renderer.render();
    EXPECT_FALSE(succeeded);
    RenderHost::set(previous);
}

} // namespace
