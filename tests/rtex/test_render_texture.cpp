// Render textures: sizes, clearing, drawing into the target, reading it back,
// showing it, auto draw, the projection, depth and stencil, and saving files.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "RtexSupport.h"
#include "talp/foundation/Log.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Image.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/Renderer.h"
#include "talp/scene/RenderTexture.h"
#include "talp/scene/Sprite.h"
#include "tests/support/MemoryBound.h"

using namespace talp;
using talp::test::readPixel;
using talp::test::renderNode;

namespace {

// Hands out a reference so that a test can switch the flag. The configuration is shared, so
// whoever changes the flag must put it back.
struct ConfigPeek : Configuration
{
    static bool& npot(Configuration* c) { return c->*(&ConfigPeek::_supportsNPOT); }
};

// Reads the GL name of the depth buffer; 0 means that the target has none.
struct TargetPeek : RenderTexture
{
    static GLuint depthBuffer(const RenderTexture* r) { return r->*(&TargetPeek::_depthRenderBufffer); }
};

uint32_t imagePixel(Image* image, int x, int row)
{
    // Expects four bytes per pixel and coordinates inside the image. Rows are counted from the
    // start of the data, so whether row 0 is the top or the bottom depends on how the image was
    // read. In a 64-wide image, (12, 12) starts at byte (12 * 64 + 12) * 4 = 3120.
    const unsigned char* p = image->getData() + (size_t(row) * image->getWidth() + x) * 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A folder that cannot be opened gives an empty set, just like one without entries. The set is
// sorted, so two listings compare equal whatever order readdir returns.
std::set<std::string> listDir(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// True for folders as well as files.
bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Red is in the highest byte and alpha in the lowest, the order imagePixel packs and Pixel::rgba()
// is compared in.
constexpr uint32_t BLUE = 0x0000ffff, RED = 0xff0000ff, GREEN = 0x00ff00ff;

class RenderTextureTest : public rtex::GLTest
{
protected:
    void SetUp() override
    {
        rtex::GLTest::SetUp();
        blueTex = rtex::solidTexture(16, 16, BLUE);
        greenTex = rtex::solidTexture(8, 8, GREEN);
    }
    void TearDown() override
    {
        rtex::GLTest::TearDown();
        blueTex->release();
        greenTex->release();
    }
    // With the anchor at zero, x and y are the sprite's bottom-left corner, so a 16 x 16 sprite at
    // (8, 8) covers pixels 8 to 23 on both axes.
    Sprite* spriteAt(Texture2D* t, float x, float y)
    {
        Sprite* s = Sprite::createWithTexture(t);
        s->setAnchorPoint(Vec2::ZERO);
        s->setPosition(x, y);
        return s;
    }
    // Visits the node into the target between begin and end.
    void visitInto(Node* node)
    {
        // This queues the drawing, and pixels appear at the next render(). The model-view matrix
        // is read at the time of the call, so the visit has to come between begin and end.
        node->visit(renderer(), Director::getInstance()->getMatrix(MATRIX_STACK_MODELVIEW),
                    Node::FLAGS_TRANSFORM_DIRTY);
    }
    // A command queued now that runs GL code at render time.
    void queueGL(CustomCommand& cmd, std::function<void()> fn)
    {
        // The renderer is given the command's address and runs the callback later, so the command
        // must outlive the next render() and must not be queued again before it.
        cmd.init(0);
        cmd.callback = std::move(fn);
        renderer()->addCommand(&cmd);
    }

    Texture2D* blueTex = nullptr;
    Texture2D* greenTex = nullptr;
};

TEST_F(RenderTextureTest, SizesFollowScaleAndPowerOfTwoSupport)
{
    RenderTexture* rt = RenderTexture::create(64, 32);
    ASSERT_NE(rt, nullptr);
    Texture2D* t = rt->getSprite()->getTexture();
    EXPECT_EQ(t->getPixelsWide(), 64);
    EXPECT_EQ(t->getPixelFormat(), PixelFormat::RGBA8888);
    // GL fills the target from the bottom row up, so the sprite that shows it is flipped.
    EXPECT_TRUE(rt->getSprite()->isFlippedY());
    EXPECT_EQ(rt->getSprite()->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_EQ(rt->getSprite()->getParent(), rt);
    EXPECT_FALSE(rt->isAutoDraw());

    Director* director = Director::getInstance();
    director->setContentScaleFactor(2);
    RenderTexture* scaled = RenderTexture::create(100, 50);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->getSprite()->getTexture()->getContentSizeInPixels(), Size(200, 100));
    EXPECT_EQ(scaled->getSprite()->getTexture()->getPixelsWide(), 200);

    // The content scale factor is still 2 here, so 100 x 50 asks for 200 x 100 pixels. Without
    // support for other sizes each side goes up to the next power of two, 256 and 128. The flag
    // and the factor are put back before the ASSERT on the result, which would leave the test on
    // failure.
    bool& npot = ConfigPeek::npot(Configuration::getInstance());
    const bool saved = npot;
    npot = false;
    RenderTexture* pot = RenderTexture::create(100, 50);
    npot = saved;
    director->setContentScaleFactor(1);
    ASSERT_NE(pot, nullptr);
    Texture2D* pt = pot->getSprite()->getTexture();
    EXPECT_EQ(pt->getPixelsWide(), 256);
    EXPECT_EQ(pt->getPixelsHigh(), 128);
    // A texture's content size is its pixel size, padding included.
    EXPECT_EQ(pt->getContentSizeInPixels(), Size(256, 128));

    // Zero and negative sides give null rather than an empty target.
    EXPECT_EQ(RenderTexture::create(0, 10), nullptr);
    EXPECT_EQ(RenderTexture::create(10, -1), nullptr);
}

// A side past the largest texture is refused before the target's zeroed copy is made: a
// 2147483647 x 4 target asked the allocator for 32 GiB first.
TEST_F(RenderTextureTest, ASizePastTheLargestTextureIsRefusedBeforeItsMemory)
{
    // Bounded: a size taken would zero 32 GiB.
    talp::test::MemoryBound bound("targets past the largest texture", size_t(1024) << 20);
    // The limit is read at run time, so the sizes fit whatever driver runs the test. A side equal
    // to the limit is still accepted; one more is refused, for width and height separately.
    const int largest = Configuration::getInstance()->getMaxTextureSize();
    ASSERT_GT(largest, 0);
    EXPECT_NE(RenderTexture::create(largest, 4), nullptr);
    const int sizes[][2] = {{largest + 1, 4}, {4, largest + 1}, {2147483647, 4}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        // A null result alone would not tell a refused size from a failed allocation, so the
        // logged text decides. The capture is ended before the checks so that each pass starts a
        // new one.
        testing::internal::CaptureStdout();
        EXPECT_EQ(RenderTexture::create(size[0], size[1]), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("target is bigger than the largest texture"), std::string::npos) << out;
        EXPECT_EQ(out.find("no memory"), std::string::npos) << out;
    }
}

TEST_F(RenderTextureTest, ClearAndDrawIntoTheTargetThenReadBack)
{
    RenderTexture* rt = RenderTexture::create(64, 32);
    ASSERT_NE(rt, nullptr);
    // Clearing is queued like any drawing; without the render() below, newImage would read the
    // target before the clear had run.
    rt->clear(1, 0, 0, 1);
    renderer()->render();
    Image* image = rt->newImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 64);
    EXPECT_EQ(image->getHeight(), 32);
    EXPECT_EQ(imagePixel(image, 0, 0), RED);
    EXPECT_EQ(imagePixel(image, 63, 31), RED);
    image->release();

    rt->beginWithClear(0, 0, 0, 0);
    visitInto(spriteAt(blueTex, 8, 8));
    rt->end();
    // Only colour values were passed to beginWithClear, so the depth and stencil bits stay unset.
    EXPECT_EQ(rt->getClearFlags(), GLbitfield(GL_COLOR_BUFFER_BIT));
    renderer()->render();

    // The screen's viewport is back once the target is done with.
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], rtex::kView);
    EXPECT_EQ(vp[3], rtex::kView);

    // The caller owns the image that newImage returns and has to release it.
    Image* raw = rt->newImage(false);
    ASSERT_NE(raw, nullptr);
    // GL rows bottom up: the 16 x 16 square at (8, 8).
    EXPECT_EQ(imagePixel(raw, 8, 8), BLUE);
    // The square ends at 8 + 16 = 24, so 23 is the last pixel inside and 24 the first outside.
    EXPECT_EQ(imagePixel(raw, 23, 23), BLUE);
    EXPECT_EQ(imagePixel(raw, 24, 8), 0u);
    EXPECT_EQ(imagePixel(raw, 8, 24), 0u);
    EXPECT_EQ(imagePixel(raw, 7, 7), 0u);
    raw->release();
    Image* flipped = rt->newImage(true);
    // The target is 32 rows high, so GL row 8 ends up in image row 31 - 8 = 23, and row 24, just
    // above the square, in row 7.
    EXPECT_EQ(imagePixel(flipped, 8, 31 - 8), BLUE);
    EXPECT_EQ(imagePixel(flipped, 8, 31 - 24), 0u);
    flipped->release();
}

TEST_F(RenderTextureTest, FlippedImageEndsWithTheBottomRow)
{
    RenderTexture* rt = RenderTexture::create(32, 16);
    // A strip one pixel high at the bottom: a flip that is off by a single row would miss it or
    // show green in its place.
    Texture2D* row = rtex::solidTexture(32, 1, BLUE);
    rt->beginWithClear(0, 1, 0, 1);
    visitInto(spriteAt(row, 0, 0));
    rt->end();
    renderer()->render();
    // The test gives up its reference to the strip's texture after the queued draw has run.
    row->release();
    Image* flipped = rt->newImage(true);
    Image* raw = rt->newImage(false);
    EXPECT_EQ(imagePixel(flipped, 5, 15), BLUE);
    EXPECT_EQ(imagePixel(flipped, 5, 0), GREEN);
    EXPECT_EQ(imagePixel(raw, 5, 0), BLUE);
    EXPECT_EQ(imagePixel(raw, 5, 15), GREEN);
    flipped->release();
    raw->release();
}

TEST_F(RenderTextureTest, VisitShowsTheTextureUprightAndOnlyAutoDrawVisitsChildren)
{
    RenderTexture* rt = RenderTexture::create(64, 32);
    rt->beginWithClear(1, 0, 0, 1);
    visitInto(spriteAt(blueTex, 8, 8));
    rt->end();
    renderer()->render();

    // The sprite is centred on the node: at (32, 16) it covers (0, 0) ... (64, 32).
    rt->setPosition(32, 16);
    // The position is relative to the node: 32 - 24 = 8 and 16 - 8 = 8, so the child covers (8, 8)
    // ... (16, 16) on screen.
    Sprite* child = spriteAt(greenTex, -24, -8);
    rt->addChild(child);
    renderNode(rt);
    // The points lie inside the blue square, to its right, above it, and past the target's 64
    // pixels of width.
    EXPECT_EQ(readPixel(12, 12).rgba(), BLUE);
    EXPECT_EQ(readPixel(40, 20).rgba(), RED);
    EXPECT_EQ(readPixel(12, 28).rgba(), RED);
    EXPECT_EQ(readPixel(70, 20).a, 0);
    EXPECT_EQ(count(0, 0, rtex::kView, rtex::kView, [](const talp::test::Pixel& p) { return p.rgba() == GREEN; }), 0);

    // Auto draw clears with the stored values and draws the other children into the target.
    rt->setAutoDraw(true);
    rt->setClearFlags(GL_COLOR_BUFFER_BIT);
    rt->setClearColor(Color4F(0, 0, 0, 1));
    // The texture is shown before this visit's auto draw runs: its result appears a frame later.
    renderNode(rt);
    renderNode(rt);
    EXPECT_EQ(readPixel(10, 10).rgba(), GREEN);
    // This point was blue before, so black shows that the stored clear ran ahead of the children.
    EXPECT_EQ(readPixel(12, 20).rgba(), 0x000000ffu);
    EXPECT_EQ(count(0, 0, rtex::kView, rtex::kView, [](const talp::test::Pixel& p) { return p.rgba() == GREEN; }), 64);
}

TEST_F(RenderTextureTest, BeginSetsTheTargetProjectionUnlessKeepMatrix)
{
    Director* director = Director::getInstance();
    RenderTexture* rt = RenderTexture::create(64, 32);
    const Mat4 before = director->getMatrix(MATRIX_STACK_PROJECTION);

    rt->begin();
    const Mat4 inside = director->getMatrix(MATRIX_STACK_PROJECTION);
    rt->end();
    // begin and end change the director's matrices at once, not at render time, so they can be
    // compared without drawing.
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_PROJECTION), before);
    EXPECT_NE(inside, before);
    // Point (64, 32) of the target reaches the top-right corner of clip space.
    Vec4 corner(64, 32, 0, 1);
    Vec4 clip;
    inside.transformVector(corner, &clip);
    // Dividing by w turns the clip position into normalised coordinates, where the visible range
    // is -1 ... 1.
    EXPECT_NEAR(clip.x / clip.w, 1, 1e-4);
    EXPECT_NEAR(clip.y / clip.w, 1, 1e-4);

    rt->setKeepMatrix(true);
    rt->begin();
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_PROJECTION), before);
    rt->end();
    renderer()->render();
    // Running the queued commands must leave the director's projection alone as well.
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_PROJECTION), before);
}

TEST_F(RenderTextureTest, DepthAndStencilClearsReachTheTarget)
{
    RenderTexture* rt = RenderTexture::create(64, 32, PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
    ASSERT_NE(rt, nullptr);
    EXPECT_NE(TargetPeek::depthBuffer(rt), 0u);
    EXPECT_EQ(TargetPeek::depthBuffer(RenderTexture::create(8, 8)), 0u);
    ASSERT_NE(RenderTexture::create(8, 8, PixelFormat::RGBA8888, GL_DEPTH_COMPONENT16), nullptr);

    // Declared outside the lambdas because the renderer keeps their addresses until render(). Each
    // pass renders before it returns, so the next one can queue them again.
    CustomCommand on, off;
    auto stencilPass = [&](int clearValue) {
        rt->beginWithClear(0, 0, 0, 0, 1, clearValue);
        // The state changes are queued around the sprite, so the test is on for that one draw.
        // GL_EQUAL with 1 lets the sprite through where the stencil was cleared to 1, and GL_KEEP
        // leaves the buffer as it was.
        queueGL(on, [] {
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(GL_EQUAL, 1, 0xff);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        });
        visitInto(spriteAt(blueTex, 8, 8));
        queueGL(off, [] { glDisable(GL_STENCIL_TEST); });
        rt->end();
        renderer()->render();
        Image* img = rt->newImage(false);
        // Pixel (12, 12) is inside the sprite: blue if it passed the test, otherwise the
        // transparent clear colour, 0.
        const uint32_t px = imagePixel(img, 12, 12);
        img->release();
        return px;
    };
    EXPECT_EQ(stencilPass(1), BLUE);
    EXPECT_EQ(stencilPass(0), 0u);

    // The depth is cleared in one of two ways: as part of beginWithClear, or by separate clears
    // queued ahead of a begin that clears nothing. Both must give the same pixels.
    auto depthPass = [&](bool clearThroughBegin, float depth) {
        if (clearThroughBegin) {
            rt->beginWithClear(0, 0, 0, 0, depth);
        } else {
            rt->clear(0, 0, 0, 0);
            rt->clearDepth(depth);
            rt->begin();
        }
        queueGL(on, [] {
            glEnable(GL_DEPTH_TEST);
            // With GL_LESS the sprite passes against a buffer cleared to 1. Against 0 it cannot,
            // because depths are limited to 0 ... 1 and none is below 0.
            glDepthFunc(GL_LESS);
        });
        visitInto(spriteAt(blueTex, 8, 8));
        queueGL(off, [] { glDisable(GL_DEPTH_TEST); });
        rt->end();
        renderer()->render();
        Image* img = rt->newImage(false);
        const uint32_t px = imagePixel(img, 12, 12);
        img->release();
        return px;
    };
    EXPECT_EQ(depthPass(true, 1.0f), BLUE);
    EXPECT_EQ(depthPass(true, 0.0f), 0u);
    EXPECT_EQ(rt->getClearFlags(), GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    EXPECT_EQ(depthPass(false, 0.0f), 0u);
    EXPECT_EQ(depthPass(false, 1.0f), BLUE);
    EXPECT_FLOAT_EQ(rt->getClearDepth(), 1.0f);

    // A depth format the driver cannot attach fails creation instead of drawing nowhere.
    EXPECT_EQ(RenderTexture::create(8, 8, PixelFormat::RGBA8888, GL_RGBA), nullptr);
    // Reads out any GL errors the refused creation left, so that they are not blamed on later
    // calls.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// begin and end in the wrong counts or order are refused and change nothing queued; a begin left
// open is ended before the next draw, with what was drawn into it landing there.
TEST_F(RenderTextureTest, BeginAndEndAreCheckedAndABeginLeftOpenIsEndedBeforeTheDraw)
{
    RenderTexture* rt = RenderTexture::create(32, 32);
    RenderTexture* other = RenderTexture::create(32, 32);
    ASSERT_NE(rt, nullptr);
    ASSERT_NE(other, nullptr);
    rt->end();
    EXPECT_EQ(renderer()->getCurrentGroup(), 0) << "an end without a begin popped nothing";

    rt->beginWithClear(0, 0, 0, 0);
    const int group = renderer()->getCurrentGroup();
    EXPECT_NE(group, 0);
    rt->begin();
    // clear works through a begin of its own, so while the texture is open it is refused in the
    // same way.
    rt->clear(1, 0, 0, 1);
    EXPECT_EQ(renderer()->getCurrentGroup(), group) << "a second begin of one texture is refused";
    EXPECT_EQ(rt->getClearColor().r, 0.0f) << "the refused clear left the open one's colour";
    // Different textures may nest. Ending the outer one first is refused and the inner group stays
    // current; once the inner one ends, the outer group is current again.
    other->begin();
    rt->end();
    EXPECT_NE(renderer()->getCurrentGroup(), group) << "the outer texture ends after the inner one";
    other->end();
    EXPECT_EQ(renderer()->getCurrentGroup(), group);
    rt->end();
    EXPECT_EQ(renderer()->getCurrentGroup(), 0);
    renderer()->render();

    rt->begin();
    visitInto(spriteAt(blueTex, 8, 8));
    // Left open: the draw ends it first.
    renderer()->render();
    EXPECT_EQ(renderer()->getCurrentGroup(), 0);
    // The render has already ended the texture, so this end finds nothing open and must not pop
    // another group.
    rt->end();
    EXPECT_EQ(renderer()->getCurrentGroup(), 0);
    Image* raw = rt->newImage(false);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(imagePixel(raw, 8, 8), BLUE);
    EXPECT_EQ(imagePixel(raw, 23, 23), BLUE);
    // This begin does not clear; the zero comes from the beginWithClear rendered earlier.
    EXPECT_EQ(imagePixel(raw, 24, 24), 0u);
    raw->release();
}

// A texture let go between queuing its commands and their draw lives until they are drawn.
TEST_F(RenderTextureTest, TheRendererHoldsATextureUntilItsCommandsAreDrawn)
{
    RenderTexture* rt = RenderTexture::create(16, 16);
    ASSERT_NE(rt, nullptr);
    rt->retain();
    // Clearing the pool drops its reference, which leaves the test's own as the baseline to count
    // from.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    const unsigned int alone = rt->getReferenceCount();
    rt->beginWithClear(0, 1, 0, 1);
    rt->end();
    rt->saveToFile("/nonexistent-folder/x.png");
    EXPECT_EQ(rt->getReferenceCount(), alone + 2) << "held once for the drawing, once for the save";
    rt->retain();
    renderer()->render();
    // Both references held for the queue are gone; what remains is the baseline and the extra
    // retain, and the two releases below give those back.
    EXPECT_EQ(rt->getReferenceCount(), alone + 1);
    rt->release();
    rt->release();
}

class RenderTextureSaveTest : public RenderTextureTest
{
protected:
    void SetUp() override
    {
        RenderTextureTest::SetUp();
        // The process id keeps test runs going on at the same time out of each other's folder, and
        // the removal clears leftovers from an earlier process with the same id.
        dir = std::string(TALP_TEST_BINARY_DIR) + "/rtex-out-" + std::to_string(getpid());
        std::system(("rm -rf '" + dir + "'").c_str());
        mkdir(dir.c_str(), 0755);
        // The writable path is shared by the whole process, so it is saved here and put back in
        // TearDown.
        savedWritable = FileUtils::getInstance()->getWritablePath();
        FileUtils::getInstance()->setWritablePath((dir + "/").c_str());
        rt = RenderTexture::create(32, 16);
        // Half-transparent blue lets files with and without alpha be told apart. The clear is
        // merely queued here and runs with a test's first render(), ahead of the save.
        rt->clear(0, 0, 1, 0.5f);
    }
    void TearDown() override
    {
        FileUtils::getInstance()->setWritablePath(savedWritable.c_str());
        std::system(("rm -rf '" + dir + "'").c_str());
        RenderTextureTest::TearDown();
    }
    // The caller releases the image. A failed load is reported, but the image is still returned
    // and the test goes on.
    Image* load(const std::string& path)
    {
        Image* image = new Image();
        EXPECT_TRUE(image->initWithFullPath(path)) << path;
        return image;
    }

    std::string dir;
    std::string savedWritable;
    RenderTexture* rt = nullptr;
};

TEST_F(RenderTextureSaveTest, FormatFollowsTheNameAndRelativeNamesGoUnderTheWritablePath)
{
    struct Case
    {
        std::string name;
        bool isRGBA;
        Image::Format format;
        bool alpha;
    };
    // The ending is matched whatever its case, and a name that is not a PNG is written as JPG
    // under its unchanged name. Alpha is kept only in a PNG saved with isRGBA true.
    const Case cases[] = {
        {"Shot.PNG", true, Image::Format::PNG, true},
        {"opaque.png", false, Image::Format::PNG, false},
        {"photo.jpg", true, Image::Format::JPG, false},
        {"odd.bmp", true, Image::Format::JPG, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string seenPath;
        RenderTexture* seen = nullptr;
        // The callback captures locals by reference, which works because render() runs it before
        // the loop body ends. The true result means that the save was queued, not that the file
        // exists.
        EXPECT_TRUE(rt->saveToFile(c.name, c.isRGBA, [&](RenderTexture* r, const std::string& p) {
            seen = r;
            seenPath = p;
        }));
        EXPECT_TRUE(seenPath.empty()); // queued, not run yet
        renderer()->render();
        EXPECT_EQ(seen, rt);
        EXPECT_EQ(seenPath, dir + "/" + c.name);
        Image* image = load(seenPath);
        EXPECT_EQ(image->getFileType(), c.format);
        EXPECT_EQ(image->hasAlpha(), c.alpha);
        EXPECT_EQ(image->getWidth(), 32);
        EXPECT_EQ(image->getHeight(), 16);
        // JPG is lossy, so exact colours are checked for PNG alone. Blue is byte 2 with or without
        // alpha, but byte 3 is alpha only in the four-byte layout.
        if (c.format == Image::Format::PNG) {
            const unsigned char* p = image->getData();
            // PNG loading may premultiply the half alpha into the colour.
            EXPECT_EQ(p[2], c.alpha && image->hasPremultipliedAlpha() ? 128 : 255);
            if (c.alpha) {
                EXPECT_NEAR(p[3], 128, 1);
            }
        }
        image->release();
    }
}

TEST_F(RenderTextureSaveTest, AbsoluteNameAndAFailedSaveLeavesNoFile)
{
    const std::string sub = dir + "/abs";
    mkdir(sub.c_str(), 0755);
    std::string seenPath;
    rt->saveToFile(sub + "/direct.png", true, [&](RenderTexture*, const std::string& p) { seenPath = p; });
    renderer()->render();
    EXPECT_EQ(seenPath, sub + "/direct.png");
    EXPECT_TRUE(exists(sub + "/direct.png"));
    // The absolute name must not be appended to the writable path.
    EXPECT_FALSE(exists(dir + "/" + sub + "/direct.png"));
    // An ordinary file mode: what the umask leaves of 0666.
    struct stat st;
    ASSERT_EQ(stat((sub + "/direct.png").c_str(), &st), 0);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the file mode is 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // The name is taken by a folder: the save fails, no partial file is left behind, and the
    // callback, which says the file is there, is not called.
    mkdir((dir + "/blocked.png").c_str(), 0755);
    // Listed after the blocking folder is made, so any difference later is something the failed
    // save left behind.
    const std::set<std::string> before = listDir(dir);
    seenPath.clear();
    // Static, so that the lambda can reach it without a capture, and cleared in case the test runs
    // more than once in a process.
    static std::vector<std::string> logged;
    logged.clear();
    setLogForwarder([](const char* text) { logged.emplace_back(text); });
    rt->saveToFile("blocked.png", true, [&](RenderTexture*, const std::string& p) { seenPath = p; });
    renderer()->render();
    // The forwarder is taken off before the checks, so that nothing they log ends up in the list.
    setLogForwarder(nullptr);
    EXPECT_TRUE(seenPath.empty());
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find(dir + "/blocked.png was not written"), std::string::npos) << logged.back();
    EXPECT_EQ(listDir(dir), before);
    EXPECT_TRUE(listDir(dir + "/blocked.png").empty());

    // A folder that does not exist.
    rt->saveToFile(dir + "/missing/x.png", true, nullptr);
    // A save does not create missing folders, and it may be given no callback.
    renderer()->render();
    EXPECT_FALSE(exists(dir + "/missing"));

    // An empty name is refused by the call itself, before anything is queued.
    EXPECT_FALSE(rt->saveToFile("", true, nullptr));
}

} // namespace
