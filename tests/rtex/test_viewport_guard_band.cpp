// The window viewport's guard band: a scene with sprites at and across the window's edges,
// clipping nodes, a render texture, points and lines draws the same picture with the band as
// without it, and what a script reads (projection, conversions, viewport) stays as it was.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RtexSupport.h"
#include "talp/platform/GLView.h"
#include "talp/platform/Viewport.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/scene/ClippingNode.h"
#include "talp/scene/ClippingRectangleNode.h"
#include "talp/scene/DrawNode.h"
#include "talp/scene/RenderTexture.h"
#include "talp/scene/Sprite.h"

using namespace talp;

namespace {

// Every texel a different colour, so that a shift of a sample shows.
Texture2D* patternTexture(int size)
{
    std::vector<unsigned char> px(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            unsigned char* p = &px[(size_t(y) * size + x) * 4];
            p[0] = uint8_t(x * 255 / (size - 1));
            p[1] = uint8_t(y * 255 / (size - 1));
            p[2] = uint8_t(((x * 7) ^ (y * 13)) & 0xff);
            p[3] = 255;
        }
    }
    auto* t = new Texture2D();
    t->initWithData(px.data(), ssize_t(px.size()), PixelFormat::RGBA8888, size, size, Size(float(size), float(size)));
    return t;
}

Sprite* spriteAt(Texture2D* t, float x, float y, float rotation = 0.0f, float scale = 1.0f)
{
    Sprite* s = Sprite::createWithTexture(t);
    s->setPosition(x, y);
    s->setRotation(rotation);
    s->setScale(scale);
    return s;
}

struct Case
{
    int width, height;
    Director::Projection projection;
};

class GuardBandTest : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        const Case c = GetParam();
        ASSERT_TRUE(test::attachHeadlessView("rtex", c.width, c.height)) << "no headless GL surface";
        director = Director::getInstance();
        director->setProjection(c.projection);
        pattern = patternTexture(32);
        ownProgram = GLProgram::createWithByteArrays("attribute vec4 a_position; uniform mat4 u_projection;\n"
                                                     "void main() { gl_Position = u_projection * a_position; }\n",
                                                     "void main() { gl_FragColor = vec4(0.9, 0.5, 0.1, 1.0); }\n");
        ASSERT_NE(ownProgram, nullptr);
        ownProgram->retain();
        wasAllowed = viewport::isGuardBandAllowed();
    }
    void TearDown() override
    {
        setBand(wasAllowed);
        director->setProjection(Director::Projection::_2D);
        pattern->release();
        if (ownProgram) ownProgram->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    void setBand(bool on)
    {
        DriverWorkarounds w = director->getRenderer()->getDriverWorkarounds();
        w.viewportGuardBand = on;
        director->getRenderer()->setDriverWorkarounds(w);
    }

    // Sprites touching every edge and corner from inside (the 3D projection puts those edges a
    // fraction of a pixel outside its volume) or, with `across`, rotated and scaled across them;
    // under and over clipping nodes and a render texture. Points centred just outside (dropped
    // whole) and lines across the edges go with both.
    Node* scene(int w, int h, bool across)
    {
        Node* root = Node::create();
        const float fw = float(w), fh = float(h);
        auto* big = spriteAt(pattern, fw / 2, fh / 2, across ? 10.0f : 0.0f, across ? 9.0f : 2.0f);
        big->setOpacity(120);
        root->addChild(big);
        struct Placed
        {
            float x, y, rotation, scale;
        };
        std::vector<Placed> touching = {
            {16, 16, 0, 1},     {fw - 16, fh - 16, 0, 1}, {16, fh - 16, 0, 1},   {fw - 16, 16, 0, 1},
            {fw / 2, 16, 0, 1}, {16, fh / 2, 0, 1},       {fw - 8, 30, 0, 0.5f}, {40, fh - 24, 0, 1.5f},
        };
        std::vector<Placed> crossing = {
            {-7.5f, fh / 2, 0, 1}, {fw + 3.25f, 20, 0, 1}, {fw / 2, -11, 0, 1.7f},   {fw / 3, fh + 9.6f, 0, 1},
            {0, 0, 30, 1},         {fw, fh, 45, 1.3f},     {fw - 0.3f, 40.6f, 0, 1}, {0.4f, fh - 40.2f, 12, 1},
            {fw, 0, 0, 0.5f},      {0, fh, 75, 2.1f},
        };
        // Rows of them along the edges at fractional places, as bouncing sprites come to rest.
        for (float x = 16; x + 16 <= fw; x += 37.3f) {
            touching.push_back({x, 16, 0, 1});
            touching.push_back({x, fh - 16, 0, 1});
            crossing.push_back({x, 3.7f, 0, 1});
            crossing.push_back({x, fh - 1, 22, 1});
        }
        for (float y = 16; y + 16 <= fh; y += 41.7f) {
            touching.push_back({16, y, 0, 1});
            touching.push_back({fw - 16, y, 0, 1});
            crossing.push_back({-12.5f, y, 0, 1});
            crossing.push_back({fw + 2, y, 5, 1.2f});
        }
        for (const Placed& p : across ? crossing : touching)
            root->addChild(spriteAt(pattern, p.x, p.y, p.rotation, p.scale));

        // Scissored in window pixels, across the top right corner.
        auto* rectClip = ClippingRectangleNode::create(Rect(fw - 40, fh - 30, 60, 50));
        rectClip->addChild(across ? spriteAt(pattern, fw - 5, fh - 10, 20, 2) : spriteAt(pattern, fw - 16, fh - 16));
        root->addChild(rectClip);

        // Stencilled by a sprite at (or across) the left edge.
        auto* clip = ClippingNode::create(spriteAt(pattern, across ? 6 : 16, fh / 3, across ? 15 : 0, 1));
        clip->setAlphaThreshold(0.5f);
        clip->addChild(spriteAt(pattern, across ? 0 : 32, fh / 3, 0, 2));
        root->addChild(clip);

        // A target of its own viewport, drawn across its edges, then shown at the window's.
        auto* rt = RenderTexture::create(40, 24);
        rt->beginWithClear(0.2f, 0, 0.3f, 1);
        spriteAt(pattern, 2, 20, 33, 1)
            ->visit(director->getRenderer(), director->getMatrix(MATRIX_STACK_MODELVIEW), Node::FLAGS_TRANSFORM_DIRTY);
        rt->end();
        rt->setPosition(across ? fw - 10 : fw - 20, fh / 2);
        if (across) rt->getSprite()->setRotation(8);
        root->addChild(rt);

        auto* draw = DrawNode::create();
        draw->drawPoint(Vec2(-1.5f, fh / 4), 8, Color4F(1, 1, 0, 1));
        draw->drawPoint(Vec2(fw + 0.5f, fh / 5), 8, Color4F(0, 1, 1, 1));
        draw->drawPoint(Vec2(fw / 4, fh + 2), 8, Color4F(1, 0, 1, 1));
        draw->drawLine(Vec2(-20, 5), Vec2(fw / 2, 30), Color4F(1, 1, 1, 1));
        draw->drawSegment(Vec2(fw / 2, fh - 3), Vec2(fw + 30, fh + 4), 3, Color4F(0, 1, 0, 1));
        draw->drawDot(Vec2(0, fh / 2 + 20), 5, Color4F(1, 0, 0, 1));
        root->addChild(draw);

        // Drawn as a script's own GL code draws: its program, the director's projection as
        // its uniform, across the right edge.
        rawQuad.init(1.0f); // after the sprites
        rawQuad.callback = [this, fw, fh] {
            GLuint program = ownProgram->getProgram();
            glUseProgram(program);
            const Mat4& projection = director->getMatrix(MATRIX_STACK_PROJECTION);
            glUniformMatrix4fv(glGetUniformLocation(program, "u_projection"), 1, GL_FALSE, projection.m);
            const GLfloat corners[] = {fw - 20, fh / 2 - 30, fw + 20, fh / 2 - 30,
                                       fw - 20, fh / 2 - 10, fw + 20, fh / 2 - 10};
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION);
            glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, corners);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            GL::useProgram(0);
        };
        director->getRenderer()->addCommand(&rawQuad);
        return root;
    }

    std::vector<unsigned char> render(int w, int h, bool across)
    {
        Node* root = scene(w, h, across);
        test::renderNode(root);
        std::vector<unsigned char> px(size_t(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }

    Director* director = nullptr;
    Texture2D* pattern = nullptr;
    GLProgram* ownProgram = nullptr;
    CustomCommand rawQuad;
    bool wasAllowed = false;
};

// How two pictures differ: the channel values that differ, the largest difference and the
// first differing pixel.
struct Difference
{
    size_t values = 0;
    int largest = 0;
    std::string first = "none";
};

Difference compare(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int w)
{
    Difference d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (d.values++ == 0) {
            const size_t p = i / 4 * 4;
            char text[96];
            std::snprintf(text, sizeof text, "(%d, %d): %02x%02x%02x%02x without, %02x%02x%02x%02x with",
                          int(p / 4 % size_t(w)), int(p / 4 / size_t(w)), a[p], a[p + 1], a[p + 2], a[p + 3], b[p],
                          b[p + 1], b[p + 2], b[p + 3]);
            d.first = text;
        }
        d.largest = std::max(d.largest, std::abs(int(a[i]) - int(b[i])));
    }
    return d;
}

// The band leaves every vertex where it was, but the software rasterizer's interpolation still
// rounds now and then the other way (and without the band its clipper rounds at the edges): on
// linearly filtered sprites, one step in a few channel values. (A nearest-filtered texture can
// show the neighbouring texel there.)
void expectSamePicture(const std::vector<unsigned char>& without, const std::vector<unsigned char>& with, int w,
                       const char* what)
{
    ASSERT_EQ(without.size(), with.size());
    const Difference d = compare(without, with, w);
    EXPECT_LE(d.largest, 1) << what << ": first difference at " << d.first;
    EXPECT_LE(d.values, without.size() / 4000) << what << ": first difference at " << d.first;
}

TEST_P(GuardBandTest, SamePictureAndSameReadableValuesAsWithoutTheBand)
{
    const Case c = GetParam();
    setBand(false);
    const std::vector<unsigned char> acrossWithout = render(c.width, c.height, true);
    const std::vector<unsigned char> without = render(c.width, c.height, false);
    const Mat4 projection = director->getMatrix(MATRIX_STACK_PROJECTION);
    const Vec2 ui = director->convertToUI(Vec2(3.5f, 7.25f));
    const Vec2 gl = director->convertToGL(Vec2(c.width - 2.0f, 1.5f));
    const Rect viewRect = director->getOpenGLView()->getViewPortRect();

    setBand(true);
    expectSamePicture(acrossWithout, render(c.width, c.height, true), c.width, "across the edges");
    expectSamePicture(without, render(c.width, c.height, false), c.width, "at the edges");

    // The sprites were drawn through the band where the size allows it: their program's
    // projection is the director's with x and y halved.
    const bool bandX = c.width % 2 == 0, bandY = c.height % 2 == 0;
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    ASSERT_NE(program, nullptr);
    const GLint location = glGetUniformLocation(program->getProgram(), "TP_PMatrix");
    ASSERT_GE(location, 0);
    GLfloat uploaded[16];
    glGetUniformfv(program->getProgram(), location, uploaded);
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(uploaded[column * 4], projection.m[column * 4] * (bandX ? 0.5f : 1.0f)) << column;
        EXPECT_EQ(uploaded[column * 4 + 1], projection.m[column * 4 + 1] * (bandY ? 0.5f : 1.0f)) << column;
        EXPECT_EQ(uploaded[column * 4 + 3], projection.m[column * 4 + 3]) << column;
    }

    // What scripts read is as without the band; after the frame, GL's viewport is the window's.
    EXPECT_TRUE(director->getMatrix(MATRIX_STACK_PROJECTION) == projection);
    EXPECT_EQ(director->convertToUI(Vec2(3.5f, 7.25f)), ui);
    EXPECT_EQ(director->convertToGL(Vec2(c.width - 2.0f, 1.5f)), gl);
    EXPECT_TRUE(director->getOpenGLView()->getViewPortRect() == viewRect);
    const GLint window[4] = {0, 0, c.width, c.height};
    GLint vp[4], logical[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    viewport::get(logical);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vp[i], window[i]) << i;
        EXPECT_EQ(logical[i], vp[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GuardBandTest,
                         ::testing::Values(Case{960, 640, Director::Projection::_3D},
                                           Case{128, 128, Director::Projection::_3D},
                                           Case{130, 96, Director::Projection::_3D},
                                           Case{127, 97, Director::Projection::_3D},
                                           Case{96, 64, Director::Projection::_2D}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                    (info.param.projection == Director::Projection::_3D ? "_3d" : "_2d");
                         });

// A letterboxed window's viewport lies inside the frame: what reaches past the design area
// must stay off the bars, so that viewport takes no band.
TEST(GuardBandViewport, ALetterboxedViewKeepsItsBarsClear)
{
    ASSERT_TRUE(test::attachHeadlessView("rtex", 128, 96)) << "no headless GL surface";
    Director* director = Director::getInstance();
    GLView* view = director->getOpenGLView();
    Renderer* renderer = director->getRenderer();
    const DriverWorkarounds was = renderer->getDriverWorkarounds();
    Texture2D* pattern = patternTexture(32);
    director->setProjection(Director::Projection::_3D);
    view->setDesignResolutionSize(64, 64, ResolutionPolicy::Fit); // 96 x 96 at x = 16
    director->setViewport();
    std::vector<unsigned char> pictures[2];
    for (int band = 0; band < 2; ++band) {
        DriverWorkarounds w = was;
        w.viewportGuardBand = band == 1;
        renderer->setDriverWorkarounds(w);
        Node* root = Node::create();
        root->addChild(spriteAt(pattern, 0, 32, 0, 1.5f));   // across the left bar
        root->addChild(spriteAt(pattern, 64, 40, 20, 1.5f)); // across the right one
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        test::renderNode(root);
        pictures[band].resize(size_t(128) * 96 * 4);
        glReadPixels(0, 0, 128, 96, GL_RGBA, GL_UNSIGNED_BYTE, pictures[band].data());
    }
    size_t lit = 0;
    for (int y = 0; y < 96; ++y)
        for (int x : {0, 8, 15, 112, 120, 127})
            lit += pictures[1][(size_t(y) * 128 + x) * 4] != pictures[0][(size_t(y) * 128 + x) * 4];
    EXPECT_EQ(lit, 0u) << "the band drew into the bars";
    expectSamePicture(pictures[0], pictures[1], 128, "letterboxed");

    renderer->setDriverWorkarounds(was);
    view->setDesignResolutionSize(128, 96, ResolutionPolicy::Unset);
    director->setViewport();
    director->setProjection(Director::Projection::_2D);
    pattern->release();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

// The band is the window's: twice its size, centred, only while the renderer's batches want it
// and only on an axis of even size.
TEST(GuardBandViewport, WidensTheWindowsViewportOnlyWhereAllowedAndWanted)
{
    ASSERT_TRUE(test::attachHeadlessView("rtex", 64, 64)) << "no headless GL surface";
    const bool wasAllowed = viewport::isGuardBandAllowed();
    viewport::setGuardBandAllowed(true);
    const struct
    {
        bool window, use;
        GLint x, y, w, h;
        GLint expect[4];
        float scaleX, scaleY;
    } cases[] = {
        {true, true, 0, 0, 64, 48, {-32, -24, 128, 96}, 0.5f, 0.5f},
        {true, true, 6, 4, 50, 33, {-19, 4, 100, 33}, 0.5f, 1.0f},
        {true, false, 0, 0, 64, 48, {0, 0, 64, 48}, 1.0f, 1.0f},
        {false, true, 0, 0, 64, 48, {0, 0, 64, 48}, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        viewport::useGuardBand(c.use);
        if (c.window)
            viewport::setWithGuardBand(c.x, c.y, c.w, c.h);
        else
            viewport::set(c.x, c.y, c.w, c.h);
        const GLint set[4] = {c.x, c.y, c.w, c.h};
        GLint vp[4], logical[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        viewport::get(logical);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(vp[i], c.expect[i]) << c.w << "x" << c.h << " " << i;
            EXPECT_EQ(logical[i], set[i]) << i;
        }
        EXPECT_EQ(viewport::clipScaleX(), c.scaleX) << c.w;
        EXPECT_EQ(viewport::clipScaleY(), c.scaleY) << c.h;
    }
    // Disallowing it takes it off at once.
    viewport::useGuardBand(true);
    viewport::setWithGuardBand(0, 0, 64, 48);
    viewport::setGuardBandAllowed(false);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 64);
    EXPECT_EQ(viewport::clipScaleX(), 1.0f);

    viewport::useGuardBand(false);
    viewport::setGuardBandAllowed(wasAllowed);
    Director::getInstance()->setViewport();
}

} // namespace
