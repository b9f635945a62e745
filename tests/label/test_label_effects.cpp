// Outline, glow and shadow: program keys, uniforms, atlas switches, the
// distance-field scale, colour propagation and the purge listener.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <functional>

#include "LabelTestSupport.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/FontAtlasCache.h"
#include "talp/text/Label.h"

namespace talp {
namespace test {
namespace {

// Checks which shader program, atlas and colours a label ends up with for each font kind and
// effect, and what then appears on screen. Settings are read back at three depths: through the
// label's getters, from the quads of its texture atlas, and, after a render, from GL uniforms or
// framebuffer pixels. Uniforms and pixels mean something only once the label has been drawn.
// Programs, atlases and the Director's scale factor are shared between tests, so labels that must
// compare atlases keep them alive and a changed scale factor is put back.
GLProgram* program(const char* key)
{
    return GLProgramCache::getInstance()->getGLProgram(key);
}

// Reads the uniform from the label's current program, so it must follow a render. The -1 start
// values match no colour, which makes a uniform the program lacks fail the comparison instead of
// passing as black.
Color4F uniformValue(Label* label, const char* name)
{
    GLProgram* p = label->getGLProgram();
    GLfloat v[4] = {-1, -1, -1, -1};
    const GLint location = glGetUniformLocation(p->getProgram(), name);
    if (location >= 0) glGetUniformfv(p->getProgram(), location, v);
    return Color4F(v[0], v[1], v[2], v[3]);
}

class LabelEffectsTest : public LabelGLTest
{
protected:
    // Anchors the label at its lower left corner and puts that corner at (10, 10), so that pixel
    // positions can be worked out from the font's letter boxes.
    static Label* placed(Label* label)
    {
        EXPECT_NE(label, nullptr);
        label->setAnchorPoint(Vec2::ZERO);
        label->setPosition(10, 10);
        return label;
    }
};

TEST_F(LabelEffectsTest, EachKindDrawsWithItsProgram)
{
    Label* ttf = Label::createWithTTF("A", kDejaVu, 20);
    EXPECT_EQ(ttf->getGLProgram(), program("ShaderLabelNormal"));
    EXPECT_TRUE(ttf->isUsingA8Shader());
    // The last argument asks for a distance-field atlas, which needs a program of its own even
    // with no effect enabled.
    Label* df = Label::createWithTTF(TTFConfig(kDejaVu, 20, GlyphSet::DYNAMIC, nullptr, true), "A");
    EXPECT_EQ(df->getGLProgram(), program("ShaderLabelDFNormal"));
    Label* bm = Label::createWithBMFont(fixture("blocks.fnt"), "A");
    EXPECT_EQ(bm->getGLProgram(), program("ShaderPositionTextureColor"));
    Label* map = Label::createWithCharMap(fixture("digits.plist"));
    EXPECT_EQ(map->getGLProgram(), program("ShaderPositionTextureColor"));
    // An outline in the configuration itself.
    Label* outlined = Label::createWithTTF(TTFConfig(kDejaVu, 20, GlyphSet::DYNAMIC, nullptr, true, 1), "A");
    EXPECT_EQ(outlined->getGLProgram(), program("ShaderLabelOutline"));
    EXPECT_EQ(outlined->getLabelEffectType(), TextEffect::OUTLINE);
    // The configuration asked for both a distance field and an outline of 1. The outline wins, and
    // the stored configuration is corrected to say so, so a caller reading it back sees what is
    // really used.
    EXPECT_FALSE(outlined->getTTFConfig().distanceFieldEnabled);
    EXPECT_FALSE(outlined->isUsingDistanceField());
}

TEST_F(LabelEffectsTest, TextColourReachesTheUniformOnlyAtDrawTime)
{
    // Plain text takes its colour in the quad batch's vertices; a label on a program state
    // of its own draws through its own command, which sets the uniform.
    Label* label = placed(Label::createWithTTF("H", kDejaVu, 30));
    label->setGLProgramState(GLProgramState::create(program("ShaderLabelNormal")));
    label->setTextColor(Color4B(255, 0, 0, 255));
    render(label);
    EXPECT_EQ(uniformValue(label, "u_textColor"), Color4F(1, 0, 0, 1));
    // A changed colour needs no new layout; the next draw sends it. Alpha 51 arrives as 51 / 255 =
    // 0.2.
    label->setTextColor(Color4B(0, 0, 255, 51));
    EXPECT_FALSE(label->isContentDirty());
    render(label);
    EXPECT_EQ(uniformValue(label, "u_textColor"), Color4F(0, 0, 1, 0.2f));
}

TEST_F(LabelEffectsTest, OutlineSwitchesTheAtlasAndBack)
{
    // Without a second owner the plain atlas could be freed when the label switches, and the
    // pointer comparison after disableEffect would have no meaning.
    Label* keep = Label::createWithTTF("H", kDejaVu, 36); // holds the plain atlas
    Label* label = placed(Label::createWithTTF("H", kDejaVu, 36));
    FontAtlas* plain = label->getFontAtlas();
    ASSERT_EQ(plain, keep->getFontAtlas());

    label->enableOutline(Color4B(255, 0, 0, 255), 2);
    EXPECT_EQ(label->getLabelType(), LabelKind::TRUETYPE);
    EXPECT_EQ(label->getLabelEffectType(), TextEffect::OUTLINE);
    EXPECT_EQ(label->getTTFConfig().outlineSize, 2);
    // The outline is part of the glyph images, so an outlined label needs another atlas and cannot
    // go on using the plain one.
    EXPECT_NE(label->getFontAtlas(), plain);
    EXPECT_EQ(label->getGLProgram(), program("ShaderLabelOutline"));
    // Two channels per texel, where a plain alpha page has one.
    EXPECT_EQ(label->getFontAtlas()->getTexture(0)->getPixelFormat(), PixelFormat::AI88);
    render(label);
    EXPECT_EQ(uniformValue(label, "u_effectColor"), Color4F(1, 0, 0, 1));
    // The letter keeps its own white while the outline is red: two separate uniforms, so neither
    // colour replaces the other.
    EXPECT_EQ(uniformValue(label, "u_textColor"), Color4F(1, 1, 1, 1));
    // The thresholds keep red and white apart, and blended edge pixels count for neither. That is
    // why the checks ask for more than 40 of each and not for an exact number.
    const int outline =
        countPixels(0, 0, kViewWidth, kViewHeight, [](const Pixel& p) { return p.r > 200 && p.g < 40 && p.b < 40; });
    const int inside =
        countPixels(0, 0, kViewWidth, kViewHeight, [](const Pixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; });
    EXPECT_GT(outline, 40);
    EXPECT_GT(inside, 40);

    label->disableEffect();
    EXPECT_EQ(label->getTTFConfig().outlineSize, 0);
    // Size 0 leads back to the very atlas the other label holds, not to a second one with the same
    // contents.
    EXPECT_EQ(label->getFontAtlas(), plain);
    EXPECT_EQ(label->getGLProgram(), program("ShaderLabelNormal"));
    EXPECT_EQ(label->getLabelEffectType(), TextEffect::NONE);
    render(label);
    // Needs the fresh render above, because the pixels of the outlined frame would otherwise still
    // be counted.
    EXPECT_EQ(
        countPixels(0, 0, kViewWidth, kViewHeight, [](const Pixel& p) { return p.r > 200 && p.g < 40 && p.b < 40; }),
        0);

    // Non-positive sizes change only the colour.
    label->enableOutline(Color4B(0, 255, 0, 255), 0);
    // Size 0 starts no outline and switches no atlas; only the stored effect colour turns green.
    EXPECT_EQ(label->getLabelEffectType(), TextEffect::NONE);
    EXPECT_EQ(label->getEffectColor(), Color4F(0, 1, 0, 1));
    label->enableOutline(Color4B(0, 0, 255, 255)); // the script default of -1
    EXPECT_EQ(label->getLabelEffectType(), TextEffect::NONE);
    EXPECT_EQ(label->getTTFConfig().outlineSize, 0);
}

TEST_F(LabelEffectsTest, GlowSwitchesToTheDistanceFieldKeepingTheCallersScale)
{
    Label* label = placed(Label::createWithTTF("H", kDejaVu, 25));
    label->setScale(2);
    label->enableGlow(Color4B(255, 255, 0, 255));
    EXPECT_TRUE(label->getTTFConfig().distanceFieldEnabled);
    EXPECT_TRUE(label->isUsingDistanceField());
    EXPECT_EQ(label->getLabelEffectType(), TextEffect::GLOW);
    EXPECT_EQ(label->getGLProgram(), program("ShaderLabelDFGlow"));
    // Size 25 with a font scale of 0.5 means the letters are shrunk to half when drawn. The label
    // folds this into its node scale and divides it out again in its own getters.
    EXPECT_FLOAT_EQ(label->getFontScale(), 0.5f);
    EXPECT_FLOAT_EQ(label->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(label->getScaleY(), 2.0f);
    // The qualified call passes by the label's override and shows the real node scale: the
    // caller's 2 times 0.5 is 1.
    EXPECT_FLOAT_EQ(label->Node::getScaleX(), 1.0f);
    render(label);
    EXPECT_EQ(uniformValue(label, "u_effectColor"), Color4F(1, 1, 0, 1));
    EXPECT_GT(countLit(0, 0, kViewWidth, kViewHeight), 100);

    label->disableEffect();
    // Ending the glow does not end the distance field; only the program changes, from the glow one
    // to the plain distance-field one.
    EXPECT_EQ(label->getGLProgram(), program("ShaderLabelDFNormal"));

    // Back to a plain atlas: the node scale is the caller's again.
    EXPECT_TRUE(label->setTTFConfig(TTFConfig(kDejaVu, 25)));
    EXPECT_FALSE(label->isUsingDistanceField());
    // Without the font scale both views agree on 2. Leaving the factor in would draw the label at
    // half its size.
    EXPECT_FLOAT_EQ(label->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(label->Node::getScaleX(), 2.0f);

    // Other kinds have no glow.
    Label* bm = Label::createWithBMFont(fixture("blocks.fnt"), "A");
    bm->enableGlow(Color4B::RED);
    // On a bitmap font the call is ignored and the program stays as it was.
    EXPECT_EQ(bm->getLabelEffectType(), TextEffect::NONE);
    EXPECT_EQ(bm->getGLProgram(), program("ShaderPositionTextureColor"));
}

TEST_F(LabelEffectsTest, DistanceFieldScaleIsHiddenFromCallers)
{
    Label* label = Label::createWithTTF(TTFConfig(kDejaVu, 25, GlyphSet::DYNAMIC, nullptr, true), "A");
    ASSERT_NE(label, nullptr);
    EXPECT_FLOAT_EQ(label->getFontScale(), 0.5f);
    EXPECT_FLOAT_EQ(label->getScaleX(), 1.0f);
    // The caller sees 1 while the node holds 1 x 0.5.
    EXPECT_FLOAT_EQ(label->Node::getScaleX(), 0.5f);
    label->setScale(2);
    EXPECT_FLOAT_EQ(label->getScale(), 2.0f);
    EXPECT_FLOAT_EQ(label->Node::getScaleY(), 1.0f);
    label->setScaleX(3);
    EXPECT_FLOAT_EQ(label->getScaleX(), 3.0f);
    // Setting one axis applies the factor as well: 3 x 0.5 = 1.5.
    EXPECT_FLOAT_EQ(label->Node::getScaleX(), 1.5f);
    label->setScale(4, 6);
    EXPECT_FLOAT_EQ(label->getScaleY(), 6.0f);
    // Separate values for the axes are each multiplied, so the y scale of 6 is held as 3.
    EXPECT_FLOAT_EQ(label->Node::getScaleY(), 3.0f);

    // Line breaking measures with the caller's scale.
    label->setScale(1);
    label->setString("AAAA AAAA");
    const float wide = label->getContentSize().width;
    // Half the full width plus 2 has room for one of the two words but not for both, so the text
    // must break once, at the space. Measuring without the font scale would give other breaks.
    label->setMaxLineWidth(static_cast<unsigned>(wide / 2 + 2));
    EXPECT_EQ(label->getStringNumLines(), 2);

    // A system-font fall-back leaves the caller's scale too.
    label->setScale(2);
    label->requestSystemFontRefresh();
    label->getContentSize();
    EXPECT_FLOAT_EQ(label->getScaleX(), 2.0f);
    // The system font has no font scale, so the node must now hold the caller's 2 itself and not
    // the 1 it held with the distance field.
    EXPECT_FLOAT_EQ(label->Node::getScaleX(), 2.0f);
}

TEST_F(LabelEffectsTest, ShadowIsASharpCopyAtTheOffset)
{
    // Each call makes and draws a new label at the same place, so that frames with different blur
    // values can be compared directly.
    auto draw = [&](int blur) {
        Label* label = placed(Label::createWithBMFont(fixture("blocks.fnt"), "A"));
        label->enableShadow(Color4B(255, 0, 0, 255), Size(5, -5), blur);
        EXPECT_TRUE(label->isShadowEnabled());
        render(label);
        return label;
    };
    draw(0);
    // A covers x 10..18 and y 11..21; the shadow x 15..23 and y 6..16.
    const Pixel shadowOnly = pixel(21, 8);
    // x 12 lies left of the shadow, which starts at 15, so only the text can light this point.
    const Pixel textOnly = pixel(12, 19);
    // (16, 14) lies in both boxes. The shadow is pure red, so any green here comes from the text
    // drawn on top of it.
    const Pixel both = pixel(16, 14);
    EXPECT_TRUE(shadowOnly.r == 255 && shadowOnly.g == 0 && shadowOnly.a == 255);
    EXPECT_TRUE(textOnly.r == 255 && textOnly.g == 255);
    EXPECT_TRUE(both.r == 255 && both.g == 255) << "the text draws over its shadow";
    // One pixel past the shadow's right edge at 23 must be empty, which shows that the edge is
    // sharp.
    EXPECT_EQ(pixel(24, 8).a, 0);
    const int lit = countLit(0, 0, kViewWidth, kViewHeight);

    Label* blurred = draw(10);
    // A blur of 10 lights exactly as many pixels as a blur of 0: the value is accepted but does
    // not widen the shadow.
    EXPECT_EQ(countLit(0, 0, kViewWidth, kViewHeight), lit);
    EXPECT_EQ(pixel(21, 8).r, 255);
    // The label's own colour is back after the shadow pass.
    EXPECT_EQ(blurred->getColor(), Color3B::WHITE);
    // The corner colours in the quads must be restored as well as the label's property, since the
    // quads are what the next draw reads.
    EXPECT_EQ(blurred->getTextureAtlas()->getQuads()[0].tl.colors, Color4B::WHITE);

    blurred->disableEffect();
    render(blurred);
    EXPECT_EQ(pixel(21, 8).a, 0);
    EXPECT_FALSE(blurred->isShadowEnabled());

    // A moved label moves its shadow.
    blurred->enableShadow(Color4B(0, 255, 0, 255), Size(5, -5));
    render(blurred);
    // Moves the label by 30 on both axes, which takes the shadow point from (21, 8) to (51, 38)
    // and must leave the old place empty.
    blurred->setPosition(40, 40);
    render(blurred);
    EXPECT_EQ(pixel(51, 38).g, 255);
    EXPECT_EQ(pixel(21, 8).a, 0);
}

TEST_F(LabelEffectsTest, ShadowOffsetIsInPixels)
{
    Director* director = Director::getInstance();
    director->setContentScaleFactor(2.0f);
    Label* label = Label::create();
    label->enableShadow(Color4B::BLACK, Size(5, -5));
    // The offset is given in points and stored in pixels: (5, -5) times the factor 2 is (10, -10).
    EXPECT_EQ(label->getShadowOffset(), Size(10, -10));
    EXPECT_EQ(label->getShadowColor(), Color3B::BLACK);
    EXPECT_FLOAT_EQ(label->getShadowOpacity(), 1.0f);
    // The Director is a singleton, so the factor of 2 would otherwise carry over into later tests.
    director->setContentScaleFactor(1.0f);
}

TEST_F(LabelEffectsTest, ColourAndOpacityReachEveryQuad)
{
    Label* label = Label::createWithBMFont(fixture("blocks.fnt"), "AB");
    // Lays the text out first, so that the quads already exist when the colour and opacity are set
    // and have to be updated in place.
    label->updateContent();
    label->setColor(Color3B(200, 100, 50));
    label->setOpacity(128);
    const bool premultiplied = label->isOpacityModifyRGB();
    // With premultiplied colours each channel is scaled by the opacity and cut to a whole number:
    // 200 x 128 / 255 is 100.4, stored as 100. Otherwise the channels stay and only alpha changes.
    const Color4B expected = premultiplied ? Color4B(100, 50, 25, 128) : Color4B(200, 100, 50, 128);
    for (int i = 0; i < 2; ++i) {
        const V3F_C4B_T2F_Quad& quad = label->getTextureAtlas()->getQuads()[i];
        EXPECT_EQ(quad.bl.colors, expected);
        EXPECT_EQ(quad.tr.colors, expected);
    }

    // Setting the current value again leaves the quads alone.
    label->getTextureAtlas()->getQuads()[0].bl.colors = Color4B(1, 2, 3, 4);
    // The odd colour written into the first corner is a marker. It survives if setting the same
    // value rewrites nothing, and the toggle after it must overwrite it.
    label->setOpacityModifyRGB(premultiplied);
    EXPECT_EQ(label->getTextureAtlas()->getQuads()[0].bl.colors, Color4B(1, 2, 3, 4));
    label->setOpacityModifyRGB(!premultiplied);
    EXPECT_NE(label->getTextureAtlas()->getQuads()[0].bl.colors, Color4B(1, 2, 3, 4));

    // A parent's displayed colour multiplies in when cascading.
    Node* parent = Node::create();
    parent->setCascadeColorEnabled(true);
    parent->addChild(label);
    parent->setColor(Color3B(128, 255, 255));
    // Each channel is multiplied by the parent's and divided by 255: red gives 200 x 128 / 255,
    // cut to 100, while the parent's 255 leaves green and blue as they were.
    EXPECT_EQ(label->getDisplayedColor(), Color3B(100, 100, 50));
    parent->removeChild(label);
}

// A container cascades on every addChild: labels whose colour stays keep their quads as they
// are, and every real change of colour or opacity still reaches each quad.
TEST_F(LabelEffectsTest, ACascadeRewritesTheQuadsWhenTheColourChangesOnly)
{
    Node* list = Node::create();
    list->setCascadeColorEnabled(true);
    list->setCascadeOpacityEnabled(true);
    Label* label = Label::createWithBMFont(fixture("blocks.fnt"), "AB");
    label->updateContent();
    list->addChild(label);
    const bool premultiplied = label->isOpacityModifyRGB();
    // Fetches the atlas and its quads anew on every call, because a change of text may replace
    // them. The assertion before the loop makes sure that every letter has a quad, so a missing
    // one cannot go unnoticed.
    const auto expectQuads = [&](Color3B colour, uint8_t opacity) {
        const Color4B want = premultiplied
                                 ? Color4B(uint8_t(colour.r * opacity / 255.0f), uint8_t(colour.g * opacity / 255.0f),
                                           uint8_t(colour.b * opacity / 255.0f), opacity)
                                 : Color4B(colour.r, colour.g, colour.b, opacity);
        TextureAtlas* atlas = label->getTextureAtlas();
        ASSERT_EQ(atlas->getTotalQuads(), label->getStringLength());
        for (ssize_t i = 0; i < atlas->getTotalQuads(); ++i) {
            const V3F_C4B_T2F_Quad& quad = atlas->getQuads()[i];
            for (const Color4B& corner : {quad.bl.colors, quad.br.colors, quad.tl.colors, quad.tr.colors})
                EXPECT_EQ(corner, want) << "quad " << i;
        }
    };

    Color4B& marked = label->getTextureAtlas()->getQuads()[0].bl.colors;
    // Marks one corner with a colour no cascade would produce. Adding a sibling makes the list
    // cascade again, and the mark lasts only if the label sees that its own colour has not
    // changed.
    marked = Color4B(1, 2, 3, 4);
    list->addChild(Node::create());
    EXPECT_EQ(label->getTextureAtlas()->getQuads()[0].bl.colors, Color4B(1, 2, 3, 4))
        << "a sibling added rewrote a label whose colour stayed";

    struct Change
    {
        const char* name;
        std::function<void()> apply;
        Color3B colour;
        uint8_t opacity;
    };
    // The steps run in order on one label and add up, so each expected value includes the earlier
    // ones. The label's opacity of 64 under the list's 128 shows as 64 x 128 / 255, cut to 32, and
    // rises to 64 again in the new list, which is fully opaque.
    const Change changes[] = {
        {"the list's colour", [&] { list->setColor(Color3B(100, 200, 50)); }, Color3B(100, 200, 50), 255},
        {"the list's opacity", [&] { list->setOpacity(128); }, Color3B(100, 200, 50), 128},
        {"the list back to white", [&] { list->setColor(Color3B::WHITE); }, Color3B::WHITE, 128},
        {"the label's own colour", [&] { label->setColor(Color3B(10, 20, 30)); }, Color3B(10, 20, 30), 128},
        {"the label's own opacity", [&] { label->setOpacity(64); }, Color3B(10, 20, 30), 32},
        {"the label into another list",
         [&] {
             // Holds the label while it has no parent; the release follows once the new list has
             // taken it.
             label->retain();
             label->removeFromParent();
             Node* red = Node::create();
             // The list gets its colour before the label joins, so addChild alone has to bring it
             // to the quads: (10, 20, 30) under pure red becomes (10, 0, 0).
             red->setColor(Color3B(255, 0, 0));
             red->setCascadeColorEnabled(true);
             red->setCascadeOpacityEnabled(true);
             red->addChild(label);
             label->release();
         },
         Color3B(10, 0, 0), 64},
        {"new text", [&] { label->setString("ABBA"), label->updateContent(); }, Color3B(10, 0, 0), 64},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply();
        expectQuads(c.colour, c.opacity);
    }
}

TEST_F(LabelEffectsTest, APurgeRebuildsTheLettersOfRunningLabels)
{
    std::u16string many;
    // The two ranges give 94 and 64 letters, 158 in all, with no repeats. Each is one UTF-16 unit,
    // so many.size() can stand for the number of letters and of quads.
    for (char16_t c = 33; c < 127; ++c)
        many += c;
    for (char16_t c = 0xC0; c <= 0xFF; ++c)
        many += c;
    std::string utf8;
    ASSERT_TRUE(StringUtils::utf16ToUtf8(many, utf8));

    Label* running = Label::createWithTTF(utf8, kDejaVu, 70);
    // Shares the atlas but never enters a scene, so it does not hear the purge and shows what
    // happens to a label that is not running.
    Label* idle = Label::createWithTTF(utf8, kDejaVu, 70);
    ASSERT_NE(running, nullptr);
    running->updateContent();
    idle->updateContent();
    FontAtlas* atlas = running->getFontAtlas();
    ASSERT_EQ(atlas, idle->getFontAtlas());
    const size_t pages = atlas->getPages().size();
    ASSERT_GE(pages, 2u);
    Sprite* letter = running->getLetter(0);
    ASSERT_NE(letter, nullptr);
    // Retained so that its memory cannot be given to a new page, which would make the later
    // comparison by address unreliable.
    Texture2D* oldLastPage = atlas->getTexture(int(pages) - 1);
    oldLastPage->retain();

    // From here on the label listens. It was laid out before, so the purge finds letters and
    // several pages to drop.
    running->onEnter();
    FontAtlasCache::purgeCachedData();
    // The running label laid itself out again: the atlas holds its letters anew.
    EXPECT_EQ(atlas->getLetterCount(), many.size());
    // One batch node for each page, with no node left over from the old set of pages.
    EXPECT_EQ(running->getBatchNodes().size(), atlas->getPages().size());
    EXPECT_EQ(letter->getParent(), nullptr) << "letter sprites go with the purge";
    // Letters are spread over the pages, so only the sum over the batch nodes can show that each
    // was laid out once.
    size_t quads = 0;
    for (size_t i = 0; i < running->getBatchNodes().size(); ++i) {
        EXPECT_EQ(running->getBatchNodes()[i]->getTexture(), atlas->getTexture(int(i)));
        quads += running->getBatchNodes()[i]->getTextureAtlas()->getTotalQuads();
    }
    EXPECT_EQ(quads, many.size());

    // The label that did not listen picks up the new pages at its next layout.
    idle->setString(utf8 + "!");
    idle->updateContent();
    for (size_t i = 0; i < idle->getBatchNodes().size(); ++i)
        EXPECT_EQ(idle->getBatchNodes()[i]->getTexture(), atlas->getTexture(int(i)));
    // Still pointing at the old last page would mean drawing from a texture the atlas has given
    // up.
    EXPECT_NE(idle->getBatchNodes().back()->getTexture(), oldLastPage);
    oldLastPage->release();
    running->onExit();

    // An atlas of one page is not purged and sends nothing.
    Label* small = Label::createWithBMFont(fixture("blocks.fnt"), "AB");
    small->updateContent();
    FontAtlasCache::purgeCachedData();
    // Both quads are still there without another layout, so the purge left this label alone.
    EXPECT_EQ(small->getTextureAtlas()->getTotalQuads(), 2);
}

} // namespace
} // namespace test
} // namespace talp
