// Material ids, command records and queue ids of group commands.
#include "RenderTestSupport.h"

#include "talp/render/CustomCommand.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GroupCommand.h"
#include "talp/render/PrimitiveCommand.h"
#include "talp/render/QuadCommand.h"
#include "talp/render/TrianglesCommand.h"

#include <xxhash.h>

#include <memory>
#include <set>
#include <vector>

namespace talp {
namespace test {
namespace {

// Checks the records that are handed to the renderer, without rendering a frame. A command's
// init() derives a material id from program, texture and blend function; equal ids let commands
// share a draw, and 0 marks a command that must not be merged. The fixture's state is the shared
// one of a built-in program, which yields a usable id. Group commands hold a render queue id from
// construction to destruction, after which the id may be given out again.
class RenderCommandTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure()) return;
        state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        ASSERT_NE(state, nullptr);
        quad = makeQuad(0, 0, 1, 1, Color4B(255, 255, 255, 255));
    }
    GLProgramState* state = nullptr;
    V3F_C4B_T2F_Quad quad;
};

TEST_F(RenderCommandTest, MaterialIdHashesProgramTextureAndBlend)
{
    QuadCommand a, b;
    // The orders 0 and 3 differ while the ids must match, so the global order is no part of the
    // material.
    a.init(0, 7, state, BlendFunc::ALPHA_PREMULTIPLIED, &quad, 1, Mat4::IDENTITY);
    b.init(3, 7, state, BlendFunc::ALPHA_PREMULTIPLIED, &quad, 1, Mat4::IDENTITY);
    EXPECT_EQ(a.getMaterialID(), b.getMaterialID());
    // The hashed key is four 32-bit integers, 16 bytes without padding, in the order program name,
    // texture, source factor, destination factor. Another order or seed would give another id.
    const int32_t key[4] = {static_cast<int32_t>(state->getGLProgram()->getProgram()), 7, GL_ONE,
                            GL_ONE_MINUS_SRC_ALPHA};
    EXPECT_EQ(a.getMaterialID(), XXH32(key, sizeof(key), 0));

    // One part of the key changes at a time: first texture 7 becomes 8, then the texture is 7
    // again and only the blend function differs.
    b.init(0, 8, state, BlendFunc::ALPHA_PREMULTIPLIED, &quad, 1, Mat4::IDENTITY);
    EXPECT_NE(a.getMaterialID(), b.getMaterialID());
    b.init(0, 7, state, BlendFunc::ADDITIVE, &quad, 1, Mat4::IDENTITY);
    EXPECT_NE(a.getMaterialID(), b.getMaterialID());
}

TEST_F(RenderCommandTest, UniformValuesOrNoStateMeanNoBatching)
{
    GLProgram* uColor = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    QuadCommand cmd;
    // This state carries a value for u_color that the key does not cover, so merging by id could
    // draw with the wrong colour; the id is therefore 0.
    cmd.init(0, 1, GLProgramState::create(uColor), BlendFunc::DISABLE, &quad, 1, Mat4::IDENTITY);
    EXPECT_EQ(cmd.getMaterialID(), 0u);
    QuadCommand none;
    none.init(0, 1, nullptr, BlendFunc::DISABLE, &quad, 1, Mat4::IDENTITY);
    EXPECT_EQ(none.getMaterialID(), 0u);
    none.useMaterial(); // must not touch the missing state
}

TEST_F(RenderCommandTest, UnchangedMaterialKeepsItsIdEvenAfterRelink)
{
    GLProgram* p = GLProgram::createWithByteArrays(
        "attribute vec4 a_position; void main() { gl_Position = TP_PMatrix * a_position; }",
        "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(p, nullptr);
    GLProgramState* s = GLProgramState::create(p);
    QuadCommand cmd;
    cmd.init(0, 5, s, BlendFunc::DISABLE, &quad, 1, Mat4::IDENTITY);
    const uint32_t id = cmd.getMaterialID();
    p->reset();
    ASSERT_TRUE(p->initWithByteArrays("attribute vec4 a_position; void main() { gl_Position = a_position; }",
                                      "void main() { gl_FragColor = vec4(0.5); }"));
    ASSERT_TRUE(p->link());
    // State, texture and blend function are the same as in the first init(), so the earlier id
    // must come back although the program was built anew in between.
    cmd.init(0, 5, s, BlendFunc::DISABLE, &quad, 1, Mat4::IDENTITY);
    EXPECT_EQ(cmd.getMaterialID(), id);
}

TEST_F(RenderCommandTest, TrianglesIndexCountIsCutToWholeTriangles)
{
    V3F_C4B_T2F verts[3] = {};
    unsigned short indices[7] = {0, 1, 2, 0, 1, 2, 0};
    TrianglesCommand::Triangles t;
    t.verts = verts;
    t.indices = indices;
    t.vertCount = 3;
    t.indexCount = 7;
    TrianglesCommand cmd;
    cmd.init(0, 1, state, BlendFunc::DISABLE, t, Mat4::IDENTITY);
    // 7 indices hold two whole triangles, 7 - 7 % 3 = 6, and the seventh index is dropped.
    EXPECT_EQ(cmd.getIndexCount(), 6);
    EXPECT_EQ(cmd.getType(), RenderCommand::Type::TRIANGLES_COMMAND);
}

TEST_F(RenderCommandTest, Defaults)
{
    QuadCommand q;
    EXPECT_EQ(q.getType(), RenderCommand::Type::QUAD_COMMAND);
    EXPECT_EQ(q.getGlobalOrder(), 0.0f);
    EXPECT_FALSE(q.isTransparent());
    EXPECT_EQ(q.getBlendType(), BlendFunc::DISABLE);
    CustomCommand c;
    EXPECT_EQ(c.getType(), RenderCommand::Type::CUSTOM_COMMAND);
    c.execute(); // no callback: nothing
    PrimitiveCommand p;
    EXPECT_EQ(p.getType(), RenderCommand::Type::PRIMITIVE_COMMAND);
    EXPECT_EQ(p.getMaterialID(), 0u);
}

TEST_F(RenderCommandTest, GroupQueueIdsAreReusedNeverShared)
{
    // Declared outside the block because g gives its id back when the block ends, and the id is
    // compared after that.
    int first;
    {
        GroupCommand g;
        first = g.getRenderQueueId();
        // Ids start above 0 because queue 0 is the renderer's own root queue.
        EXPECT_GT(first, 0);
        EXPECT_EQ(g.getType(), RenderCommand::Type::GROUP_COMMAND);
    }
    GroupCommand again;
    EXPECT_EQ(again.getRenderQueueId(), first);
    GroupCommand other;
    EXPECT_NE(other.getRenderQueueId(), again.getRenderQueueId());
    other.init(2);
    EXPECT_NE(other.getRenderQueueId(), again.getRenderQueueId());
    EXPECT_EQ(other.getGlobalOrder(), 2.0f);

    // A screenful alive at once, half of it dropped and made again: the freed ids come back,
    // each to one command, and no live id is handed out twice.
    std::vector<std::unique_ptr<GroupCommand>> many;
    for (int i = 0; i < 64; ++i)
        many.push_back(std::make_unique<GroupCommand>());
    std::set<int> live;
    // insert() reports false in second when the id is already in the set, which would mean two
    // live commands share a queue.
    for (const auto& g : many)
        EXPECT_TRUE(live.insert(g->getRenderQueueId()).second);
    std::set<int> freed;
    for (size_t i = 0; i < many.size(); i += 2) {
        // The id has to be read before reset() destroys the command. Dropping the even places
        // leaves 32 ids in live and 32 in freed.
        freed.insert(many[i]->getRenderQueueId());
        live.erase(many[i]->getRenderQueueId());
        many[i].reset();
    }
    std::set<int> reused;
    for (size_t i = 0; i < many.size(); i += 2) {
        many[i] = std::make_unique<GroupCommand>();
        reused.insert(many[i]->getRenderQueueId());
        EXPECT_EQ(live.count(many[i]->getRenderQueueId()), 0u);
    }
    // Equal sets prove two things: the 32 new commands took only freed ids, and no two took the
    // same one, since reused would then hold fewer than 32.
    EXPECT_EQ(reused, freed);
}

} // namespace
} // namespace test
} // namespace talp
