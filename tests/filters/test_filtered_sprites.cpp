// Sprites drawn through one filter, and chains of filters applied one pass per
// frame through a render texture.
#include <gtest/gtest.h>

#include "talp/extra/filters/BrightnessFilter.h"
#include "talp/extra/filters/CustomFilter.h"
#include "talp/extra/filters/FilteredSpriteWithMulti.h"
#include "talp/extra/filters/FilteredSpriteWithOne.h"
#include "talp/extra/filters/RGBFilter.h"
#include "talp/extra/filters/SepiaFilter.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/SpriteFrame.h"
#include "tests/filters/FilterTestSupport.h"

#include <GLES2/gl2.h>

using namespace talp;
using namespace talp::extension;

namespace {

// The cases read pixels back from a real GL surface, so they are skipped as a whole when there is
// none.
class FilteredSprites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::filterViewReady()) GTEST_SKIP() << "no headless GL surface";
    }

    // One frame of a chain: the pass is queued by the update and drawn by the render.
    static void frame(FilteredSpriteWithMulti* sprite)
    {
        sprite->update(1.f / 60);
        Director::getInstance()->getRenderer()->render();
        // Waits until GL has finished the pass, so the next update or pixel read finds the render
        // texture complete.
        glFinish();
    }

    // Puts the sprite's lower left corner at the origin, so readPixel(x, y) addresses the sprite's
    // own pixel (x, y). It overwrites the anchor point, so a test interested in the anchor has to
    // look at it before drawing.
    static void drawAtOrigin(Sprite* sprite)
    {
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setPosition(Vec2::ZERO);
        test::renderNode(sprite);
    }
};

// The program a sprite is expected to use when no filter applies: after clearFilter, and once a
// chain has finished.
GLProgram* plainProgram()
{
    return GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
}

// Brightness is added to each channel on a scale of 0 to 1, so 0.2 is worth 51 steps of 255: 100
// becomes 151, and with -0.2 it becomes 49. The tolerance of 2 leaves room for rounding.
TEST_F(FilteredSprites, OneFilterBecomesTheSpritesProgramState)
{
    FilteredSpriteWithOne* sprite = test::spriteWith(test::solidTexture(16, 16, Color4B(100, 100, 100, 255)), nullptr);
    BrightnessFilter* filter = BrightnessFilter::create(0.2f);
    sprite->setFilter(filter);
    EXPECT_EQ(sprite->getGLProgramState(), filter->getGLProgramState());
    EXPECT_EQ(sprite->getFilter(), filter);
    // The index is ignored here, since there is just one filter to return. A chain sprite answers
    // null for an index past its end.
    EXPECT_EQ(sprite->getFilter(5), filter);
    test::renderNode(sprite);
    EXPECT_NEAR(test::readPixel(8, 8).r, 151, 2);

    // A new value reaches the picture only when the filter is set again.
    filter->setParameter(-0.2f);
    test::renderNode(sprite);
    EXPECT_NEAR(test::readPixel(8, 8).r, 151, 2);
    sprite->setFilter(filter);
    test::renderNode(sprite);
    EXPECT_NEAR(test::readPixel(8, 8).r, 49, 2);

    // setFilters changes nothing on a one-filter sprite.
    Vector<Filter*> others;
    // This filter would multiply each channel by zero, but it must not be taken over.
    others.pushBack(RGBFilter::create(0.f, 0.f, 0.f));
    sprite->setFilters(others);
    EXPECT_EQ(sprite->getFilter(), filter);
    EXPECT_EQ(sprite->getFilters().size(), 1u);

    // Clearing has to bring back the plain program as well as drop the filter, which the
    // unfiltered grey of 100 confirms. With no filter left, updateFilters reports false.
    sprite->clearFilter();
    EXPECT_EQ(sprite->getFilter(), nullptr);
    EXPECT_EQ(sprite->getGLProgram(), plainProgram());
    test::renderNode(sprite);
    EXPECT_NEAR(test::readPixel(8, 8).r, 100, 2);
    EXPECT_FALSE(sprite->updateFilters());
}

// Setting a filter writes its values into the state shared by its kind, and both sprites are drawn
// only afterwards. The left sprite therefore shows the right one's -0.2: both read 100 - 51 = 49,
// not 151 and 49.
TEST_F(FilteredSprites, SpritesOfOneFilterKindShareTheLastValuesWritten)
{
    FilteredSpriteWithOne* left = test::spriteWith(test::solidTexture(16, 16, Color4B(100, 100, 100, 255)), nullptr);
    FilteredSpriteWithOne* right = test::spriteWith(test::solidTexture(16, 16, Color4B(100, 100, 100, 255)), nullptr);
    right->setPosition(Vec2(40, 0));
    left->setFilter(BrightnessFilter::create(0.2f));
    right->setFilter(BrightnessFilter::create(-0.2f));
    Node* both = Node::create();
    both->addChild(left);
    both->addChild(right);
    test::renderNode(both);
    EXPECT_NEAR(test::readPixel(8, 8).r, 49, 2);
    // The right sprite starts at x = 40, so x = 48 is its eighth column, matching the pixel read
    // from the left one.
    EXPECT_NEAR(test::readPixel(48, 8).r, 49, 2);
}

// BrightnessFilter::create() without a value has no program yet. The sprite must then keep the
// state it had instead of taking a null one, while updateFilters still reports true because a
// filter is set.
TEST_F(FilteredSprites, FilterWithoutProgramKeepsTheSpritesProgram)
{
    FilteredSpriteWithOne* sprite = test::spriteWith(test::solidTexture(8, 8, Color4B(10, 20, 30, 255)), nullptr);
    GLProgramState* before = sprite->getGLProgramState();
    sprite->setFilter(BrightnessFilter::create());
    EXPECT_EQ(sprite->getGLProgramState(), before);
    EXPECT_TRUE(sprite->updateFilters());
}

// A missing image, a null frame and an unknown frame name each give null instead of a half-built
// sprite, so callers have to check the result. Only create without arguments yields an empty
// sprite.
TEST_F(FilteredSprites, OneFilterCreateFunctionsFailCleanly)
{
    EXPECT_NE(FilteredSpriteWithOne::create(), nullptr);
    EXPECT_EQ(FilteredSpriteWithOne::create("/no/such/image.png"), nullptr);
    EXPECT_EQ(FilteredSpriteWithOne::createWithSpriteFrame(nullptr), nullptr);
    EXPECT_EQ(FilteredSpriteWithOne::createWithSpriteFrameName("no-such-frame"), nullptr);
    Texture2D* texture = test::solidTexture(8, 4, Color4B(1, 2, 3, 255));
    // The rectangle covers half of the 8-point texture, so a width of 4 shows that the rectangle
    // was used and not the whole texture.
    FilteredSpriteWithOne* part = FilteredSpriteWithOne::createWithTexture(texture, Rect(0, 0, 4, 4));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getContentSize().width, 4.f);
}

// With two filters, the first two updates each draw a pass and the third installs the result. The
// colour proves the order: 100 is raised to 151, then green is multiplied by 0, giving (151, 0,
// 151). The other way round, green would be zeroed first and end at 51.
TEST_F(FilteredSprites, ChainAppliesEachFilterInTurnThenShowsAPlainTexture)
{
    Texture2D* source = test::solidTexture(16, 16, Color4B(100, 100, 100, 255));
    FilteredSpriteWithMulti* sprite = FilteredSpriteWithMulti::createWithTexture(source);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getTSTexture(), source);
    // An off-centre anchor to start with, so the test can tell that the finished chain sets it to
    // the centre.
    sprite->setAnchorPoint(Vec2(0.25f, 0.75f));

    Vector<Filter*> chain;
    chain.pushBack(BrightnessFilter::create(0.2f));
    chain.pushBack(RGBFilter::create(1.f, 0.f, 1.f));
    sprite->setFilters(chain);
    EXPECT_EQ(sprite->getFilter(0), chain.at(0));
    EXPECT_EQ(sprite->getFilter(5), nullptr);

    // Nothing shows before the (N + 1)-th update.
    for (int i = 0; i < 2; ++i) {
        frame(sprite);
        drawAtOrigin(sprite);
        EXPECT_EQ(test::readPixel(8, 8).a, 0) << "after update " << i + 1;
    }
    frame(sprite);
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getTexture()->getContentSize().width, 16.f);
    // Has to be checked before drawAtOrigin, which sets the anchor to zero again.
    EXPECT_EQ(sprite->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(sprite->getGLProgram(), plainProgram());
    drawAtOrigin(sprite);
    const test::Pixel p = test::readPixel(8, 8);
    EXPECT_NEAR(p.r, 151, 2);
    EXPECT_NEAR(p.g, 0, 2);
    EXPECT_NEAR(p.b, 151, 2);
    EXPECT_EQ(p.a, 255);

    // The chain is over: later updates change nothing.
    Texture2D* shown = sprite->getTexture();
    frame(sprite);
    EXPECT_EQ(sprite->getTexture(), shown);
}

// One filter needs two frames, one for the pass and one to install the picture: red 200 * 0.5 =
// 100, while green stays at 100.
TEST_F(FilteredSprites, ChainOfOneFilterAndEmptyChain)
{
    Texture2D* source = test::solidTexture(12, 12, Color4B(200, 100, 0, 255));
    FilteredSpriteWithMulti* sprite = FilteredSpriteWithMulti::createWithTexture(source);
    Vector<Filter*> chain;
    chain.pushBack(RGBFilter::create(0.5f, 1.f, 1.f));
    sprite->setFilters(chain);
    frame(sprite);
    frame(sprite);
    drawAtOrigin(sprite);
    EXPECT_NEAR(test::readPixel(6, 6).r, 100, 2);
    EXPECT_NEAR(test::readPixel(6, 6).g, 100, 2);

    // An empty chain installs the fresh render texture's transparent content.
    sprite->setFilters(Vector<Filter*>());
    // With no filters there is no pass to wait for, so the very first update installs the texture
    // and a single frame is enough.
    frame(sprite);
    drawAtOrigin(sprite);
    EXPECT_EQ(test::readPixel(6, 6).a, 0);
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getTexture()->getContentSize().width, 12.f);

    // setFilter does nothing; clearFilter shows the source rectangle.
    sprite->setFilter(BrightnessFilter::create(0.5f));
    // The reverse of the one-filter sprite, which ignores setFilters: a chain sprite ignores
    // setFilter, and its list stays empty.
    EXPECT_EQ(sprite->getFilters().size(), 0u);
    // Takes the left 6 of 12 columns. After clearing, x = 3 shows the source's own red of 200, not
    // the 100 the earlier chain made of it, and x = 9 lies outside the sprite and stays
    // transparent.
    sprite->setTSRect(Rect(0, 0, 6, 12));
    sprite->clearFilter();
    EXPECT_EQ(sprite->getContentSize().width, 6.f);
    drawAtOrigin(sprite);
    EXPECT_NEAR(test::readPixel(3, 6).r, 200, 2);
    EXPECT_EQ(test::readPixel(9, 6).a, 0);
}

// The frame starts at x = 16, in the red half of the atlas, so blue would mean that its origin was
// lost. Its size of 10.7 x 6.2 is cut to 10 x 6 for the render texture. A brightness of 0 leaves
// colours alone, so the pixel shows only what was copied.
TEST_F(FilteredSprites, ChainFromASpriteFrameUsesTheFrameRectTruncated)
{
    Texture2D* atlas = test::makeTexture(
        32, 16, [](int x, int) { return x < 16 ? Color4B(0, 0, 255, 255) : Color4B(255, 0, 0, 255); });
    SpriteFrame* frame16 = SpriteFrame::createWithTexture(atlas, Rect(16, 0, 10.7f, 6.2f));
    FilteredSpriteWithMulti* sprite = FilteredSpriteWithMulti::createWithSpriteFrame(frame16);
    ASSERT_NE(sprite, nullptr);
    Vector<Filter*> chain;
    chain.pushBack(BrightnessFilter::create(0.f));
    sprite->setFilters(chain);
    frame(sprite);
    frame(sprite);
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getTexture()->getContentSize().width, 10.f);
    EXPECT_EQ(sprite->getTexture()->getContentSize().height, 6.f);
    drawAtOrigin(sprite);
    const test::Pixel p = test::readPixel(3, 3);
    EXPECT_NEAR(p.r, 255, 2);
    EXPECT_NEAR(p.b, 0, 2);
}

// With neither a texture nor a frame as source, updateFilters reports false and a later frame
// leaves the texture and the zero size untouched.
TEST_F(FilteredSprites, ChainWithoutSourceStartsNothing)
{
    FilteredSpriteWithMulti* sprite = FilteredSpriteWithMulti::create();
    ASSERT_NE(sprite, nullptr);
    Vector<Filter*> chain;
    chain.pushBack(SepiaFilter::create(1.f));
    sprite->setFilters(chain);
    EXPECT_FALSE(sprite->updateFilters());
    Texture2D* before = sprite->getTexture();
    frame(sprite);
    EXPECT_EQ(sprite->getTexture(), before);
    EXPECT_EQ(sprite->getContentSize(), Size::ZERO);
    // Unlike the one-filter sprite, these create functions return a sprite even when the frame or
    // image is missing. Callers have to look at the source getters to notice.
    EXPECT_EQ(FilteredSpriteWithMulti::createWithSpriteFrameName("no-such-frame")->getTSFrame(), nullptr);
    EXPECT_EQ(FilteredSpriteWithMulti::create("/no/such/image.png")->getTSTexture(), nullptr);
}

TEST_F(FilteredSprites, BadShaderSourceFailsCleanly)
{
    // The file can be read and is well formed, but it uses an undeclared name, so this case fails
    // in the shader compiler and not while loading.
    const std::string broken = test::writeFile("broken.fsh", "void main() { gl_FragColor = undefined_thing; }");
    FilteredSpriteWithOne* sprite = test::spriteWith(test::solidTexture(8, 8, Color4B(50, 60, 70, 255)), nullptr);
    GLProgramState* before = sprite->getGLProgramState();

    // Each entry fails at a different point: compiling, reading the fragment file, reading the
    // vertex file, parsing cut-off JSON, finding an array where an object belongs, and finding a
    // number where a path belongs. The filter object exists in each case, but without a program
    // state, and setting it leaves the sprite's state alone.
    const std::string descriptions[] = {
        "{\"frag\": \"" + broken + "\", \"shaderName\": \"filters-broken\"}",
        "{\"frag\": \"/no/such/file.fsh\", \"shaderName\": \"filters-missing\"}",
        "{\"vert\": \"/no/such/file.vsh\", \"frag\": \"" + broken + "\"}",
        "{\"frag\": ",
        "[1, 2, 3]",
        "{\"frag\": 7}",
    };
    for (const std::string& text : descriptions) {
        SCOPED_TRACE(text);
        CustomFilter* filter = CustomFilter::create(text);
        EXPECT_EQ(filter->getGLProgramState(), nullptr);
        sprite->setFilter(filter);
        EXPECT_EQ(sprite->getGLProgramState(), before);
    }
    // A failed build must leave nothing under its key, because a later filter with the same key
    // would take the cached entry without reading its files.
    EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram("filters-broken"), nullptr);
    test::renderNode(sprite);
    EXPECT_NEAR(test::readPixel(4, 4).r, 50, 2);
}

TEST_F(FilteredSprites, CustomKeyAlreadyCachedReadsNoFiles)
{
    // The files do not exist: the cached program is taken without reading them.
    GLProgram* cached = RGBFilter::create(1.f, 1.f, 1.f)->getProgram();
    ASSERT_NE(cached, nullptr);
    // The description borrows the RGB filter's key, and its numeric members become uniforms of the
    // same name. Red is multiplied by 0 and the others by 1, so (200, 100, 50) is drawn as (0,
    // 100, 50).
    const std::string json = "{\"vert\": \"/no/such.vsh\", \"frag\": \"/no/such.fsh\", \"shaderName\": \"" +
                             std::string(RGBFilter::SHADER_NAME) +
                             "\", \"u_redAdj\": 0.0, \"u_greenAdj\": 1.0, \"u_blueAdj\": 1.0}";
    CustomFilter* filter = CustomFilter::create(json);
    ASSERT_NE(filter->getGLProgramState(), nullptr);
    EXPECT_EQ(filter->getProgram(), cached);
    FilteredSpriteWithOne* sprite = test::spriteWith(test::solidTexture(8, 8, Color4B(200, 100, 50, 255)), filter);
    test::renderNode(sprite);
    const test::Pixel p = test::readPixel(4, 4);
    EXPECT_NEAR(p.r, 0, 2);
    EXPECT_NEAR(p.g, 100, 2);
    EXPECT_NEAR(p.b, 50, 2);
}

} // namespace
