// Programs of every filter: they compile on GLES2, land in the program cache
// under their keys, and their uniforms take the values the parameters give.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "talp/extra/filters/BrightnessFilter.h"
#include "talp/extra/filters/ContrastFilter.h"
#include "talp/extra/filters/CustomFilter.h"
#include "talp/extra/filters/DropShadowFilter.h"
#include "talp/extra/filters/ExposureFilter.h"
#include "talp/extra/filters/FilteredSpriteWithOne.h"
#include "talp/extra/filters/GammaFilter.h"
#include "talp/extra/filters/GaussianHBlurFilter.h"
#include "talp/extra/filters/GaussianVBlurFilter.h"
#include "talp/extra/filters/GrayFilter.h"
#include "talp/extra/filters/HBlurFilter.h"
#include "talp/extra/filters/HazeFilter.h"
#include "talp/extra/filters/HueFilter.h"
#include "talp/extra/filters/MaskFilter.h"
#include "talp/extra/filters/MotionBlurFilter.h"
#include "talp/extra/filters/RGBFilter.h"
#include "talp/extra/filters/SaturationFilter.h"
#include "talp/extra/filters/SepiaFilter.h"
#include "talp/extra/filters/SharpenFilter.h"
#include "talp/extra/filters/TestFilter.h"
#include "talp/extra/filters/VBlurFilter.h"
#include "talp/extra/filters/ZoomBlurFilter.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "tests/filters/FilterTestSupport.h"

using namespace talp;
using namespace talp::extension;

namespace {

// Skipping in SetUp keeps a test's body from running at all, so the cases below can call GL
// without checking for a surface themselves.
class FilterPrograms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::filterViewReady()) GTEST_SKIP() << "no headless GL surface";
    }

    // A sprite of w x h points to hand to initSprite.
    FilteredSpriteWithOne* sprite(int w, int h)
    {
        // The texture is plain white and no filter is attached. What the cases vary is the size,
        // because some filters derive their uniforms from it.
        return test::spriteWith(test::solidTexture(w, h, Color4B(255, 255, 255, 255)), nullptr);
    }
};

// Pairs a cache key with a factory. The filter is made only when the loop reaches its case, so a
// failure inside create is reported under that case's trace.
struct ProgramCase
{
    const char* key;
    std::function<Filter*()> make;
};

// The length of the expected list decides how many floats are read back, so it has to match the
// component count of the uniform: one for u_brightness, two for u_blurCenter, four for
// u_grayParam. The tolerance is absolute and applies to each component.
void expectValues(Filter* filter, const char* uniform, std::vector<float> expected, float tolerance = 1e-6f)
{
    const std::vector<float> got = test::uniformValues(filter, uniform, int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], tolerance) << uniform << "[" << i << "]";
}

// Walks one filter of each listed kind through creation and initSprite, then compares the program
// it holds with the one the cache returns for the key. The keys are spelled out here, so renaming
// one in a filter fails the test.
TEST_F(FilterPrograms, EveryBuiltInFilterCompilesAndIsCachedUnderItsKey)
{
    FilteredSpriteWithOne* s = sprite(32, 16);
    const ProgramCase cases[] = {
        {"tpFilterShader_brightness", [] { return BrightnessFilter::create(0.1f); }},
        {"tpFilterShader_gamma", [] { return GammaFilter::create(1.5f); }},
        {"tpFilterShader_contrast", [] { return ContrastFilter::create(2.f); }},
        {"tpFilterShader_exposure", [] { return ExposureFilter::create(1.f); }},
        {"tpFilterShader_saturation", [] { return SaturationFilter::create(0.5f); }},
        {"tpFilterShader_hue", [] { return HueFilter::create(30.f); }},
        {"tpFilterShader_rgb", [] { return RGBFilter::create(1.f, 0.5f, 0.25f); }},
        {"tpFilterShader_haze", [] { return HazeFilter::create(0.1f, 0.2f); }},
        {"tpFilterShader_gray", [] { return GrayFilter::create(); }},
        {"tpFilterShader_sepia", [] { return SepiaFilter::create(1.f); }},
        {"tpFilterShader_sharpen", [] { return SharpenFilter::create(1.f, 2); }},
        {"tpFilterShader_test", [] { return TestFilter::create(); }},
        {"tpFilterShader_hblur", [] { return HBlurFilter::create(0.05f); }},
        {"tpFilterShader_vblur", [] { return VBlurFilter::create(0.05f); }},
        {"tpFilterShader_gaussian_hblur", [] { return GaussianHBlurFilter::create(2.f); }},
        {"tpFilterShader_gaussian_vblur", [] { return GaussianVBlurFilter::create(2.f); }},
        {"tpFilterShader_zoom_blur", [] { return ZoomBlurFilter::create(1.f, 0.5f, 0.5f); }},
        {"tpFilterShader_motion_blur", [] { return MotionBlurFilter::create(2.f, 30.f); }},
        {"tpFilterShader_drop_shadow", [] { return DropShadowFilter::create(); }},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.key);
        Filter* filter = c.make();
        // This has to come before the checks. MotionBlurFilter and DropShadowFilter still have no
        // program after create, and get theirs on the way through initSprite.
        filter->initSprite(s);
        // These two are assertions because the lines below dereference the program. A failure ends
        // the whole test, so the remaining kinds are not tried.
        ASSERT_NE(filter->getGLProgramState(), nullptr);
        ASSERT_NE(filter->getProgram(), nullptr);
        // GL never uses 0 as the name of a program object, so a nonzero name shows that one was
        // really created.
        EXPECT_NE(filter->getProgram()->getProgram(), 0u);
        // Compares pointers: the cache must hand back the very object the filter uses, not an
        // equal program built a second time.
        EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram(c.key), filter->getProgram());
        // Position must sit at location 0 and the texture coordinate at 2 in each program. GL
        // reports -1 for an attribute that is not active, so a shader that stopped using one of
        // them would fail here too.
        EXPECT_EQ(filter->getProgram()->getAttribLocation("a_position"), 0);
        EXPECT_EQ(filter->getProgram()->getAttribLocation("a_texCoord"), 2);
    }
}

// Whether create builds the program depends on the kind, not just on having arguments:
// MotionBlurFilter::create(2, 10) and MaskFilter::create("x.png") are given values and still start
// without one. Callers must therefore expect null from both getters until the filter has been set
// up.
TEST_F(FilterPrograms, ParameterlessCreateLeavesTheProgramUnbuilt)
{
    const std::function<Filter*()> unbuilt[] = {
        [] { return BrightnessFilter::create(); },
        [] { return RGBFilter::create(); },
        [] { return HazeFilter::create(); },
        [] { return SepiaFilter::create(); },
        [] { return SharpenFilter::create(); },
        [] { return HBlurFilter::create(); },
        [] { return GaussianVBlurFilter::create(); },
        [] { return ZoomBlurFilter::create(); },
        [] { return MotionBlurFilter::create(2.f, 10.f); },
        [] { return DropShadowFilter::create(); },
        [] { return CustomFilter::create(); },
        [] { return MaskFilter::create("x.png"); },
    };
    for (const auto& make : unbuilt) {
        Filter* filter = make();
        EXPECT_EQ(filter->getGLProgramState(), nullptr);
        EXPECT_EQ(filter->getProgram(), nullptr);
    }
    // The exception: the gray filter has usable default weights, so even its create without
    // arguments builds the program.
    EXPECT_NE(GrayFilter::create()->getGLProgramState(), nullptr);
}

// The base class has no shader of its own, so building its state and initialising it with a null
// sprite must both pass without effect. The object comes from new, which leaves the test holding
// the reference that it releases at the end.
TEST_F(FilterPrograms, PlainFilterHasNoProgram)
{
    auto* filter = new Filter();
    filter->buildProgramState();
    filter->initSprite(nullptr);
    EXPECT_EQ(filter->getGLProgramState(), nullptr);
    EXPECT_EQ(filter->getProgram(), nullptr);
    filter->release();
}

// Out-of-range values end at the nearer limit: brightness 2.5 becomes 1 and -3 becomes -1,
// exposure 25 becomes 10. Hue is wrapped and turned into radians with its sign kept: 450 degrees
// leaves 90, which is pi/2, and -450 leaves -90, which is -pi/2. The blur radii arrive as given,
// even the negative one.
TEST_F(FilterPrograms, SingleParametersAreClampedOrConverted)
{
    FilteredSpriteWithOne* s = sprite(8, 8);
    struct Case
    {
        std::function<Filter*()> make;
        const char* uniform;
        float expected;
    };
    // NaN compares false with every number, so where it ends up depends on how the clamp orders
    // its comparisons. The table fixes the result at the upper limit, 1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {[] { return BrightnessFilter::create(2.5f); }, "u_brightness", 1.f},
        {[] { return BrightnessFilter::create(-3.f); }, "u_brightness", -1.f},
        {[] { return BrightnessFilter::create(0.25f); }, "u_brightness", 0.25f},
        {[nan] { return BrightnessFilter::create(nan); }, "u_brightness", 1.f},
        {[] { return GammaFilter::create(-1.f); }, "u_gamma", 0.f},
        {[] { return GammaFilter::create(7.f); }, "u_gamma", 3.f},
        {[] { return ContrastFilter::create(5.f); }, "u_contrast", 4.f},
        {[] { return ExposureFilter::create(25.f); }, "u_exposure", 10.f},
        {[] { return ExposureFilter::create(-25.f); }, "u_exposure", -10.f},
        {[] { return SaturationFilter::create(3.f); }, "u_saturation", 2.f},
        {[] { return HueFilter::create(450.f); }, "u_hueAdjust", float(M_PI / 2)},
        {[] { return HueFilter::create(-90.f); }, "u_hueAdjust", float(-M_PI / 2)},
        {[] { return HueFilter::create(-450.f); }, "u_hueAdjust", float(-M_PI / 2)},
        {[] { return HBlurFilter::create(0.07f); }, "u_radius", 0.07f},
        {[] { return VBlurFilter::create(-0.2f); }, "u_radius", -0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uniform);
        // Filters of one kind share a program state, so each case must read its uniform straight
        // after its own initSprite, before the next case overwrites it.
        Filter* filter = c.make();
        filter->initSprite(s);
        expectValues(filter, c.uniform, {c.expected});
    }
}

TEST_F(FilterPrograms, SeveralParameterFiltersWriteTheirUniforms)
{
    FilteredSpriteWithOne* s = sprite(8, 8);

    // Both haze values are limited to half a unit either way: 0.8 comes out as 0.5 and -0.9 as
    // -0.5.
    Filter* haze = HazeFilter::create(0.8f, -0.9f);
    haze->initSprite(s);
    expectValues(haze, "u_hazeDistance", {0.5f});
    expectValues(haze, "u_slope", {-0.5f});

    Filter* gray = GrayFilter::create(0.2f, 0.3f, 0.5f, 0.f);
    gray->initSprite(s);
    expectValues(gray, "u_grayParam", {0.2f, 0.3f, 0.5f, 0.f});
    // Created and initialised only after the first gray filter has been checked, since both write
    // to the same shared state. The default weights add up to 1.
    Filter* defaultGray = GrayFilter::create();
    defaultGray->initSprite(s);
    expectValues(defaultGray, "u_grayParam", {0.299f, 0.587f, 0.114f, 0.f});

    Filter* rgb = RGBFilter::create(0.5f, 2.f, 0.f);
    rgb->initSprite(s);
    expectValues(rgb, "u_redAdj", {0.5f});
    // A factor above 1 is passed on unchanged, so a channel can be amplified as well as reduced.
    expectValues(rgb, "u_greenAdj", {2.f});
    expectValues(rgb, "u_blueAdj", {0.f});

    Filter* zoom = ZoomBlurFilter::create(3.f, 0.25f, 0.75f);
    zoom->initSprite(s);
    expectValues(zoom, "u_blurSize", {3.f});
    expectValues(zoom, "u_blurCenter", {0.25f, 0.75f});

    Filter* shadow = DropShadowFilter::create(5.f);
    // The sprite is 20 x 10, yet the resolution reads 480 x 320: this uniform does not come from
    // the sprite's size.
    shadow->initSprite(sprite(20, 10));
    expectValues(shadow, "u_resolution", {480.f, 320.f});
}

TEST_F(FilterPrograms, SizeDependentFiltersFollowTheSprite)
{
    // Amount 2 on 100 x 50 points: the taps are 0.02 and 0.04 apart.
    SharpenFilter* sharpen = SharpenFilter::create(0.5f, 2);
    sharpen->initSprite(sprite(100, 50));
    expectValues(sharpen, "u_sharpness", {0.5f});
    expectValues(sharpen, "u_widthFactor", {0.02f});
    expectValues(sharpen, "u_heightFactor", {0.04f});

    // Amount 0 keeps the factors given.
    SharpenFilter* given = SharpenFilter::create(0.3f, 0.1f, 0.2f);
    given->initSprite(sprite(100, 50));
    expectValues(given, "u_widthFactor", {0.1f});
    expectValues(given, "u_heightFactor", {0.2f});

    // Both components over the width; cos 90 degrees is not exactly 0.
    MotionBlurFilter* motion = MotionBlurFilter::create(2.f, 90.f);
    motion->initSprite(sprite(200, 100));
    const std::vector<float> step = test::uniformValues(motion, "u_directionalTexelStep", 2);
    EXPECT_NEAR(step[0], 0.f, 1e-9f);
    EXPECT_FLOAT_EQ(step[1], 0.01f);

    // A negative radius counts as 0. Without that limit both components would be about -3 * 0.707
    // / 200 = -0.0106, so the zeros come from the radius and not from the angle.
    MotionBlurFilter* negative = MotionBlurFilter::create();
    negative->setParameter(-3.f, 45.f);
    negative->initSprite(sprite(200, 100));
    expectValues(negative, "u_directionalTexelStep", {0.f, 0.f});

    // The nine-tap blurs use 800 until initSprite, then 1024.
    GaussianHBlurFilter* gauss = GaussianHBlurFilter::create(4.f);
    // Works with a null sprite because create(4) has already built the program. The sprite used
    // afterwards is only 8 points wide, which shows that 1024 is not taken from it.
    gauss->setUniforms(nullptr);
    expectValues(gauss, "u_resolution", {800.f});
    gauss->initSprite(sprite(8, 8));
    expectValues(gauss, "u_resolution", {1024.f});
    expectValues(gauss, "u_radius", {4.f});
}

TEST_F(FilterPrograms, OneProgramPerKindAndStateSharedByAllFiltersOfIt)
{
    BrightnessFilter* a = BrightnessFilter::create(0.1f);
    BrightnessFilter* b = BrightnessFilter::create(0.9f);
    ASSERT_NE(a->getProgram(), nullptr);
    EXPECT_EQ(a->getProgram(), b->getProgram());
    EXPECT_EQ(a->getGLProgramState(), b->getGLProgramState());
    EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram(BrightnessFilter::SHADER_NAME), a->getProgram());

    // Whichever filter wrote last decides the shared values.
    a->initSprite(nullptr);
    b->initSprite(nullptr);
    expectValues(a, "u_brightness", {0.9f});
}

// Plants a different program under the filter's key and then sets a parameter again. A filter that
// went back to the cache would pick up the planted program; this one must keep the pointer it
// already has.
TEST_F(FilterPrograms, BuildingAgainKeepsTheFirstProgram)
{
    ContrastFilter* filter = ContrastFilter::create(1.5f);
    GLProgram* first = filter->getProgram();
    ASSERT_NE(first, nullptr);
    // The cache entry is about to be replaced, so the test takes a reference of its own to keep
    // the program alive until it is put back.
    first->retain();
    GLProgram* other =
        GLProgram::createWithByteArrays("attribute vec4 a_position; void main() { gl_Position = a_position; }",
                                        "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(other, nullptr);
    GLProgramCache::getInstance()->addGLProgram(other, ContrastFilter::SHADER_NAME);
    filter->setParameter(2.f);
    EXPECT_EQ(filter->getProgram(), first);
    // Put the real program back for the other cases.
    GLProgramCache::getInstance()->addGLProgram(first, ContrastFilter::SHADER_NAME);
    // Balances the retain above, and comes only after the cache has the program again.
    first->release();
}

} // namespace
