// A TrueType label's quad storage follows the glyphs it holds: none at creation, the glyph
// count at the first layout, geometric growth as the text lengthens, given back as it
// shortens; and a label retexted through those sizes draws what a fresh one of that text does.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <string>
#include <vector>

#include "LabelTestSupport.h"
#include "talp/render/TextureAtlas.h"
#include "talp/text/Label.h"

namespace talp {
namespace test {
namespace {

class LabelStorageTest : public LabelGLTest
{
protected:
    // The whole view, bottom row first.
    std::vector<uint8_t> drawn(Node* node)
    {
        render(node);
        std::vector<uint8_t> pixels(size_t(kViewWidth) * kViewHeight * 4);
        glReadPixels(0, 0, kViewWidth, kViewHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

// The forms a label draws in: through the renderer's quad batch, or (a shadow) on its own
// from its atlas's vertex buffer, which then holds the grown or shrunk storage.
struct Form
{
    const char* name;
    void (*apply)(Label*);
};
const Form kForms[] = {
    {"batched", [](Label*) {}},
    {"own draw", [](Label* label) { label->enableShadow(Color4B(0, 0, 255, 255), Size(1, -1)); }},
};

Label* made(const Form& form, const std::string& text)
{
    Label* label = Label::createWithTTF(text, kDejaVu, 12);
    if (!label) return nullptr;
    label->setAnchorPoint(Vec2::ZERO);
    label->setPosition(4, 50);
    form.apply(label);
    return label;
}

TEST_F(LabelStorageTest, CreatingALabelTakesNoQuadStorage)
{
    Label* label = Label::createWithTTF("Hello", kDejaVu, 12);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getTextureAtlas()->getCapacity(), 0);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 0);
    // The layout takes what the glyphs need, not a batch's default.
    label->getContentSize();
    EXPECT_EQ(label->getTextureAtlas()->getCapacity(), 5);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 5);
}

TEST_F(LabelStorageTest, StorageFollowsTheGlyphCountAndTheDrawingStaysTheSame)
{
    // Each text replaces the one before; no spaces, so each letter is one quad.
    struct Step
    {
        const char* text;
        ssize_t capacity;
        const char* why;
    };
    const Step steps[] = {
        {"AB", 2, "the first layout takes the glyph count"},
        {"ABCDEFGH", 8, "a jump past half again takes what the text needs"},
        {"ABCDEFGHI", 12, "one letter more grows by half again"},
        {"ABCDEFGHIJKL", 12, "text that fits keeps the storage"},
        {"ABC", 12, "a quarter or more of the storage in use keeps it"},
        {"AB", 2, "less than a quarter in use gives the rest back"},
        {"ABCDEFGHIJKLMNOP", 16, "growing again after a shrink"},
    };
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        Label* label = made(form, steps[0].text);
        ASSERT_NE(label, nullptr);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.text);
            label->setString(step.text);
            const std::vector<uint8_t> retexted = drawn(label);
            const TextureAtlas* atlas = label->getTextureAtlas();
            EXPECT_EQ(atlas->getTotalQuads(), ssize_t(std::string(step.text).size()));
            EXPECT_EQ(atlas->getCapacity(), step.capacity) << step.why;

            Label* fresh = made(form, step.text);
            ASSERT_NE(fresh, nullptr);
            const std::vector<uint8_t> expected = drawn(fresh);
            ASSERT_GT(countLit(0, 0, kViewWidth, kViewHeight), 0);
            EXPECT_TRUE(retexted == expected) << "the retexted label draws other pixels than a fresh one";
        }
    }
}

} // namespace
} // namespace test
} // namespace talp
