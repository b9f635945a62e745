// A label whose text is set again frame after frame draws, frame by frame, what a label made
// fresh with that text and look draws: nothing of an earlier text's layout stays behind.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LabelTestSupport.h"
#include "talp/render/TextureAtlas.h"
#include "talp/text/Label.h"

namespace talp {
namespace test {
namespace {

struct Step
{
    const char* text;
    TextHAlignment h;
    TextVAlignment v;
};

struct Look
{
    const char* name;
    Size dimensions;           // zero: the text's own size
    unsigned int maxLineWidth; // only without dimensions
    Color4B textColor;
    std::vector<Step> steps;
};

constexpr auto L = TextHAlignment::LEFT;
constexpr auto C = TextHAlignment::CENTER;
constexpr auto R = TextHAlignment::RIGHT;
constexpr auto T = TextVAlignment::TOP;
constexpr auto M = TextVAlignment::CENTER;
constexpr auto B = TextVAlignment::BOTTOM;

// Lengths up and down, one line and several, wrapped and not, ASCII and not, the same text
// twice, empty between, and the alignment changing under the same text.
const std::vector<Step> kSteps = {
    {"Score 7", L, T},
    {"Score 1234567", L, T},
    {"Score 1234568", L, T},
    {"Hi", C, M},
    {"two\nlines here", C, M},
    {"two\nlines here", R, B},
    {"a line long enough to wrap twice", R, T},
    {"W", L, B},
    {"Gr\xC3\xBC\xC3\x9F"
     "e 42",
     C, T},
    {"", L, T},
    {"back after empty", L, T},
    {"one\ntwo\nthree", R, M},
    {"Score 7", L, T},
};

const Look kLooks[] = {
    {"own size", Size(0, 0), 0, Color4B::WHITE, kSteps},
    {"coloured", Size(0, 0), 0, Color4B(255, 220, 90, 255), kSteps},
    {"wrapping", Size(0, 0), 90, Color4B::WHITE, kSteps},
    {"fixed box", Size(120, 110), 0, Color4B::WHITE, kSteps},
};

class LabelRetextTest : public LabelGLTest
{
protected:
    static void place(Label* label, const Look& look)
    {
        label->setAnchorPoint(Vec2::ZERO);
        label->setPosition(3, 3);
        label->setTextColor(look.textColor);
        if (look.maxLineWidth) label->setMaxLineWidth(look.maxLineWidth);
    }
    static std::vector<unsigned char> snapshot()
    {
        std::vector<unsigned char> pixels(size_t(kViewWidth) * kViewHeight * 4);
        glReadPixels(0, 0, kViewWidth, kViewHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static int differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
    {
        int n = 0;
        for (size_t i = 0; i < a.size(); i += 4)
            n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3];
        return n;
    }
    static int lit(const std::vector<unsigned char>& a)
    {
        int n = 0;
        for (size_t i = 3; i < a.size(); i += 4)
            n += a[i] != 0;
        return n;
    }
};

TEST_F(LabelRetextTest, EachFrameDrawsWhatAFreshLabelWithThatTextDraws)
{
    for (const Look& look : kLooks) {
        Label* reused = Label::createWithTTF(look.steps.front().text, kDejaVu, 16, look.dimensions,
                                             look.steps.front().h, look.steps.front().v);
        ASSERT_NE(reused, nullptr);
        place(reused, look);
        render(reused);
        for (size_t i = 0; i < look.steps.size(); ++i) {
            const Step& step = look.steps[i];
            SCOPED_TRACE(std::string(look.name) + ", step " + std::to_string(i) + ": '" + step.text + "'");
            reused->setAlignment(step.h, step.v);
            reused->setString(step.text);
            render(reused);
            const std::vector<unsigned char> shown = snapshot();
            // A second frame with nothing set draws the same again.
            render(reused);
            EXPECT_EQ(differing(snapshot(), shown), 0);

            Label* fresh = Label::createWithTTF(step.text, kDejaVu, 16, look.dimensions, step.h, step.v);
            ASSERT_NE(fresh, nullptr);
            place(fresh, look);
            render(fresh);
            const std::vector<unsigned char> expected = snapshot();
            if (*step.text) {
                EXPECT_GT(lit(expected), 20);
                EXPECT_EQ(reused->getContentSize(), fresh->getContentSize());
                EXPECT_EQ(reused->getStringNumLines(), fresh->getStringNumLines());
                EXPECT_EQ(reused->getStringLength(), fresh->getStringLength());
                EXPECT_EQ(reused->getTextureAtlas()->getTotalQuads(), fresh->getTextureAtlas()->getTotalQuads());
            }
            EXPECT_EQ(differing(shown, expected), 0);
        }
    }
}

// A new text that starts as the last one did keeps the letters it shares with it: what is drawn
// is still what a fresh label draws, whether the text got longer or shorter, was set more than
// once between two frames, kerns, holds a unit without a glyph, or the colour changed between.
TEST_F(LabelRetextTest, ATextSharingItsStartWithTheLastDrawsAsAFreshLabel)
{
    struct Frame
    {
        std::vector<const char*> texts; // set in turn before the frame is drawn
        uint8_t opacity;
    };
    const std::vector<Frame> frames = {
        {{"Score 1234"}, 255},
        {{"Score 1235"}, 255},
        {{"Score 12"}, 255},
        {{"Score 12345678"}, 255},
        // The second text shares more with the first than with what was drawn.
        {{"Score 456", "Score 453"}, 255},
        {{"AVAVA 1"}, 255},
        {{"AVAVA 2"}, 255},
        {{"AVAVAV"}, 255},
        {{"a\tb 1"}, 255},
        {{"a\tb 2"}, 255},
        {{"Score 9"}, 128},
        {{"Score 98"}, 128},
        {{"Score 98 "}, 255},
        {{" Score"}, 255},
        {{"Score"}, 255},
        {{"Sc", "Score 77"}, 255},
    };
    for (const Look& look : {kLooks[0], kLooks[1]}) {
        Label* reused = Label::createWithTTF("Score 1233", kDejaVu, 16);
        ASSERT_NE(reused, nullptr);
        place(reused, look);
        render(reused);
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame& frame = frames[i];
            const char* text = frame.texts.back();
            SCOPED_TRACE(std::string(look.name) + ", frame " + std::to_string(i) + ": '" + text + "'");
            for (const char* t : frame.texts)
                reused->setString(t);
            reused->setOpacity(frame.opacity);
            render(reused);
            const std::vector<unsigned char> shown = snapshot();

            Label* fresh = Label::createWithTTF(text, kDejaVu, 16);
            ASSERT_NE(fresh, nullptr);
            place(fresh, look);
            fresh->setOpacity(frame.opacity);
            render(fresh);
            const std::vector<unsigned char> expected = snapshot();
            EXPECT_GT(lit(expected), 20);
            EXPECT_EQ(reused->getContentSize(), fresh->getContentSize());
            EXPECT_EQ(reused->getStringLength(), fresh->getStringLength());
            EXPECT_EQ(reused->getTextureAtlas()->getTotalQuads(), fresh->getTextureAtlas()->getTotalQuads());
            EXPECT_EQ(differing(shown, expected), 0);
        }
    }
}

// Line breaking inserts line feeds into the shown units: a wider line afterwards lays out the
// text as given, not the units broken for the narrower one.
TEST_F(LabelRetextTest, AWiderLineAfterABreakLaysOutTheTextAsGiven)
{
    const Look look = {"widened", Size(0, 0), 50, Color4B::WHITE, {}};
    const char* text = "wrap me at fifty";
    Label* label = Label::createWithTTF(text, kDejaVu, 16);
    ASSERT_NE(label, nullptr);
    place(label, look);
    render(label);
    ASSERT_GT(label->getStringNumLines(), 1);
    label->setMaxLineWidth(400);
    render(label);
    const std::vector<unsigned char> shown = snapshot();

    Label* fresh = Label::createWithTTF(text, kDejaVu, 16);
    ASSERT_NE(fresh, nullptr);
    place(fresh, look);
    fresh->setMaxLineWidth(400);
    render(fresh);
    EXPECT_EQ(label->getStringNumLines(), 1);
    EXPECT_EQ(label->getContentSize(), fresh->getContentSize());
    EXPECT_EQ(differing(shown, snapshot()), 0);
}

} // namespace
} // namespace test
} // namespace talp
