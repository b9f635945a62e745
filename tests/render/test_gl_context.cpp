// The headless context with either drawing target; pixels written by GL are read back.
#include "RenderTestSupport.h"

#include "talp/platform/GLExtensions.h"

namespace talp {
namespace test {
namespace {

// Clears a small context and reads it back for both kinds of drawing target, and checks that an
// empty size is refused. The GL calls follow create() directly, so they rely on the new context
// being current. That context dies with the test body, which is why TearDown has to make the
// shared one current again.
class GLContextTargets : public ::testing::TestWithParam<GLContextEGL::Target>
{
protected:
    void TearDown() override
    {
        // Hand the process's shared context back to the other tests.
        if (GLContextEGL* shared = sharedContext()) shared->makeCurrent();
    }
};

TEST_P(GLContextTargets, ClearsAndReadsBackWithoutADisplay)
{
    ASSERT_NE(sharedContext(), nullptr);
    auto context = GLContextEGL::create(8, 4, GetParam());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->getTarget(), GetParam());
    // Name 0 is GL's default framebuffer, so only the framebuffer target may report a nonzero
    // name.
    EXPECT_EQ(context->getFramebuffer() != 0, GetParam() == GLContextEGL::Target::Framebuffer);

    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // glClear obeys the scissor box, so the second clear reddens only x and y 0 to 1; (7, 3), the
    // far corner, stays green.
    glScissor(0, 0, 2, 2);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    EXPECT_EQ(context->readPixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(context->readPixel(7, 3), 0x00FF00FFu);
    const std::vector<uint8_t> row = context->readPixels(0, 0, 8, 1);
    ASSERT_EQ(row.size(), 32u);
    EXPECT_EQ(row[0], 255);
    // Pixel 7 starts at byte 28, so 32 - 3 = 29 is its green byte.
    EXPECT_EQ(row[8 * 4 - 3], 255) << "last pixel green";
    EXPECT_TRUE(glext::hasVertexArrayObject());
    EXPECT_TRUE(glext::hasMapBuffer());
}

INSTANTIATE_TEST_SUITE_P(Targets, GLContextTargets,
                         ::testing::Values(GLContextEGL::Target::Pbuffer, GLContextEGL::Target::Framebuffer));

TEST(GLContextEGLTest, RefusesAnEmptySize)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(GLContextEGL::create(0, 10), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("invalid size"), std::string::npos);
}

} // namespace
} // namespace test
} // namespace talp
