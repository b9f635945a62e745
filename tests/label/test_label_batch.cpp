// Plain labels in the renderer's quad batch: what they look like must not depend on it. Each
// case draws a scene at once and compares it, pixel for pixel, with the same nodes drawn one
// by one or through the label's own command.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <functional>
#include <vector>

#include "LabelTestSupport.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/Label.h"

namespace talp {
namespace test {
namespace {

using Frame = std::vector<unsigned char>;

Frame readFrame()
{
    // 128 * 128 * 4 = 65536 bytes, four per pixel, row by row from the bottom. The next render
    // overwrites the surface, so a frame to be compared has to be copied out before it.
    Frame frame(size_t(kViewWidth) * kViewHeight * 4);
    glReadPixels(0, 0, kViewWidth, kViewHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    return frame;
}

// Pixels that differ, for the failure message.
int differing(const Frame& a, const Frame& b)
{
    // A pixel counts once however many of its channels differ: the comparison is true or false and
    // adds 1 or 0.
    int n = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3];
    return n;
}

int64_t drawCalls()
{
    // Read after a single render, before anything else is drawn, because the tests compare it with
    // the draws of that one scene.
    return Director::getInstance()->getRenderer()->getBatchCount();
}

// A label drawn through its own command: the same program on a state of the label's own.
Label* ownCommand(Label* label)
{
    // The program stays the same, so the pixels have to match; what changes is that the label no
    // longer shares its state with others and cannot join their quads.
    label->setGLProgramState(GLProgramState::create(label->getGLProgram()));
    return label;
}

class LabelBatchTest : public LabelGLTest
{
protected:
    Sprite* solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a, float x, float y, float w, float h)
    {
        // 4 by 4 pixels of 4 bytes, all of one colour, so stretching the texture brings in no
        // other shade inside the rectangle.
        std::vector<unsigned char> pixels(4 * 4 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = r;
            pixels[i + 1] = g;
            pixels[i + 2] = b;
            pixels[i + 3] = a;
        }
        auto* texture = new Texture2D();
        texture->initWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 4, 4, Size(4, 4));
        // The texture made with new is handed to the release pool, so nothing here has to release
        // it.
        texture->autorelease();
        Sprite* sprite = Sprite::createWithTexture(texture);
        // The scale turns the texture's side of 4 into the wanted size: a width of 110 gives 110 /
        // 4 = 27.5.
        sprite->setScale(w / 4, h / 4);
        sprite->setPosition(x, y);
        return sprite;
    }
    static Label* at(Label* label, float x, float y)
    {
        EXPECT_NE(label, nullptr);
        // Places the label by its lower left corner, so the coordinates in the scenes do not
        // depend on the size of the text.
        label->setAnchorPoint(Vec2::ZERO);
        label->setPosition(x, y);
        return label;
    }
    // Each child of the container in its drawing order, rendered alone onto the same frame.
    void renderOneByOne(Node* container)
    {
        Director* director = Director::getInstance();
        Renderer* renderer = director->getRenderer();
        // Cleared once and not between the children, so each one blends onto those before it, just
        // as in the scene drawn at once.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The container itself is never visited here, so its children have to be put into drawing
        // order by hand before the loop.
        container->sortAllChildren();
        // For the same reason the container's own transform is applied here and passed to each
        // child as its parent's.
        const Mat4 parent = director->getMatrix(MATRIX_STACK_MODELVIEW) * container->getNodeToParentTransform();
        for (Node* child : container->getChildren()) {
            // The flag makes the child work out its transform from the matrix passed in instead of
            // keeping the one from the earlier render.
            child->visit(renderer, parent, Node::FLAGS_TRANSFORM_DIRTY);
            // Rendering after each visit sends out that child's quads before the next one queues
            // its own, so no two children can share a batch.
            renderer->render();
        }
        glFinish();
    }
};

TEST_F(LabelBatchTest, LabelsOfOneAtlasAmongSpritesLookAsWhenDrawnOneByOne)
{
    Node* scene = Node::create();
    // By local z: the bitmap label; a sprite and two labels; a sprite; a label; a label that
    // keeps its own command (faded coloured text) and one after it. Each overlaps the next.
    scene->addChild(at(Label::createWithBMFont(fixture("blocks.fnt"), "AB"), 60, 26), -1);
    scene->addChild(solid(200, 30, 30, 255, 64, 30, 110, 24), 0);
    scene->addChild(at(Label::createWithTTF("Hello", kDejaVu, 22), 4, 18), 0);
    Label* green = at(Label::createWithTTF("World", kDejaVu, 22), 30, 26);
    // Differs in colour from the white label before it and still shares its draw, as the colour
    // travels with the vertices.
    green->setTextColor(Color4B(0, 255, 0, 255));
    scene->addChild(green, 0);
    // Translucent, so whatever lies under it shows through and a wrong drawing order changes the
    // pixels.
    scene->addChild(solid(30, 30, 200, 160, 60, 64, 70, 30), 1);
    Label* blue = at(Label::createWithTTF("Mix", kDejaVu, 22), 20, 58);
    blue->setColor(Color3B(90, 120, 255));
    scene->addChild(blue, 2);
    Label* faded = at(Label::createWithTTF("Fade", kDejaVu, 22), 14, 62);
    faded->setTextColor(Color4B(255, 128, 0, 255));
    // A text colour together with reduced opacity is what takes this label out of the batch; the
    // label after it then cannot join the earlier ones.
    faded->setOpacity(128);
    scene->addChild(faded, 3);
    scene->addChild(at(Label::createWithTTF("Top", kDejaVu, 22), 18, 66), 3);

    render(scene);
    // Eight nodes give seven draws: "Hello" and "World" follow each other on the same atlas and go
    // out as one. The frame is kept here because drawing the nodes one by one replaces it.
    const Frame together = readFrame();
    // The bitmap label, the red sprite, the two labels after it together, the blue sprite,
    // the blue label, the faded label's own command, the last label.
    EXPECT_EQ(drawCalls(), 7);
    // Two empty frames would also be equal, so this makes sure that something was drawn.
    EXPECT_GT(countLit(0, 0, kViewWidth, kViewHeight), 2000);

    renderOneByOne(scene);
    const Frame apart = readFrame();
    EXPECT_EQ(differing(together, apart), 0);
}

TEST_F(LabelBatchTest, AnOutlinedLabelBetweenTwoPlainOnesKeepsTheDrawOrder)
{
    Node* scene = Node::create();
    // Each label is shifted by 3 pixels from the one before, so their strokes overlap and the
    // order shows in the pixels. They share one local z and are drawn in the order they are added.
    Label* first = at(Label::createWithTTF("HHH", kDejaVu, 30), 8, 40);
    first->setTextColor(Color4B(255, 0, 0, 255));
    Label* outlined = at(Label::createWithTTF("HHH", kDejaVu, 30), 11, 43);
    outlined->setTextColor(Color4B(0, 255, 0, 255));
    outlined->enableOutline(Color4B(0, 0, 255, 255), 2);
    Label* last = at(Label::createWithTTF("HHH", kDejaVu, 30), 14, 46);
    for (Label* label : {first, outlined, last})
        scene->addChild(label);

    render(scene);
    const Frame together = readFrame();
    // The first and last labels use the same face and size, but joining them would draw the last
    // one beneath the outlined label; hence three draws and not two.
    EXPECT_EQ(drawCalls(), 3);
    // The last label's strokes lie over the outlined one's.
    EXPECT_GT(countPixels(0, 0, kViewWidth, kViewHeight,
                          [](const Pixel& p) { return p.r == 255 && p.g == 255 && p.b == 255; }),
              100);

    renderOneByOne(scene);
    EXPECT_EQ(differing(together, readFrame()), 0);
}

TEST_F(LabelBatchTest, EachLookDrawsInTheBatchAsThroughItsOwnCommand)
{
    // A text long enough for two pages of 72-pixel glyphs, and a letter of its last page.
    std::u16string many;
    // Codes 33 to 126 give 94 characters, and 0xC0 to 0xFF add 64, so the text has 158 in all. It
    // ends with U+00FF, the letter that the last look draws alone from the final page.
    for (char16_t c = 33; c < 127; ++c)
        many += c;
    for (char16_t c = 0xC0; c <= 0xFF; ++c)
        many += c;
    std::string pages;
    ASSERT_TRUE(StringUtils::utf16ToUtf8(many, pages));
    const TTFConfig distanceField(kDejaVu, 24, GlyphSet::DYNAMIC, nullptr, true);
    const auto text = [](const char* s) { return Label::createWithTTF(s, kDejaVu, 26); };

    // Each look makes two labels, drawn one after the other.
    struct Look
    {
        const char* name;
        // Called with 0 and 1 for the two labels of a scene, and again for the second scene, so it
        // has to build a new label on each call.
        std::function<Label*(int copy)> make;
        // Sets the expected number of draws: one fewer than the pages when true, equal to the
        // pages when false.
        bool shares; // the second label's quads go out with the first's
    };
    const std::vector<Look> looks = {
        {"white text", [&](int) { return text("Ag"); }, true},
        {"text colour",
         [&](int) {
             Label* l = text("Ag");
             l->setTextColor(Color4B(200, 40, 90, 255));
             return l;
         },
         true},
        {"translucent text colour",
         [&](int) {
             Label* l = text("Ag");
             // An alpha of 51 is a fifth of 255, so blending has a large part in the result and a
             // difference in how alpha is applied would show.
             l->setTextColor(Color4B(0, 0, 255, 51));
             return l;
         },
         true},
        {"node colour and opacity",
         [&](int) {
             Label* l = text("Ag");
             l->setColor(Color3B(30, 200, 90));
             l->setOpacity(100);
             return l;
         },
         true},
        {"opacity modifies colour",
         [&](int) {
             Label* l = text("Ag");
             l->setOpacityModifyRGB(true);
             l->setOpacity(100);
             return l;
         },
         true},
        {"both colours",
         [&](int) {
             Label* l = text("Ag");
             // With both a node colour and a text colour set, the label keeps its own command, so
             // the two labels do not share a draw.
             l->setColor(Color3B(30, 200, 90));
             l->setTextColor(Color4B(200, 40, 90, 200));
             return l;
         },
         false},
        {"a text colour on one, a node colour on the other",
         [&](int copy) {
             // The two labels get their colours by different means and still share a draw, as each
             // label has only one of the two colours set.
             Label* l = text("Ag");
             if (copy == 0)
                 l->setTextColor(Color4B(200, 40, 90, 255));
             else
                 l->setColor(Color3B(30, 200, 90));
             return l;
         },
         true},
        {"additive, scaled and turned",
         [&](int) {
             Label* l = text("Ag");
             l->setBlendFunc(BlendFunc::ADDITIVE);
             // The odd scale and the turn put the letters off the pixel grid, so even a small
             // difference in the vertices between the two ways changes the edges. The labels blend
             // additively where they overlap.
             l->setScale(1.37f);
             l->setRotation(17);
             return l;
         },
         true},
        {"distance field",
         [&](int) {
             Label* l = Label::createWithTTF(distanceField, "Ag");
             l->setTextColor(Color4B(250, 200, 10, 255));
             return l;
         },
         true},
        {"bitmap font",
         [&](int) {
             Label* l = Label::createWithBMFont(fixture("blocks.fnt"), "AB");
             l->setColor(Color3B(255, 0, 128));
             return l;
         },
         true},
        {"character map",
         [&](int) {
             Label* l = Label::createWithCharMap(fixture("digits.plist"));
             l->setString("3210");
             return l;
         },
         true},
        {"a letter sprite and white text",
         [&](int) {
             Label* l = text("Ag");
             // Asking for a letter gives a sprite that can be coloured by itself: here one letter
             // turns red and the label still shares its draw. With a text colour as well, as in
             // the next look, it does not.
             l->getLetter(1)->setColor(Color3B(255, 0, 0));
             return l;
         },
         true},
        {"a letter sprite and a text colour",
         [&](int) {
             Label* l = text("Ag");
             l->setTextColor(Color4B(0, 200, 255, 255));
             l->getLetter(1)->setColor(Color3B(255, 0, 0));
             return l;
         },
         false},
        {"two atlas pages, then a letter of the last",
         [&](int copy) {
             // The first label ends on its last page and the second takes its letter from that
             // same page, so their quads meet there. With two pages that makes 2 + 1 = 3 pages and
             // 2 draws.
             Label* l = Label::createWithTTF(copy == 0 ? pages : "\xC3\xBF", kDejaVu, 72); // U+00FF
             l->setTextColor(Color4B(90, 255, 90, 255));
             return l;
         },
         true},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        Frame frames[2];
        // Pass 0 draws the two labels in the batch, pass 1 through their own commands. Both build
        // the scene anew, so no state carries over from one pass to the other.
        for (int own = 0; own < 2; ++own) {
            Node* scene = Node::create();
            int64_t pagesDrawn = 0;
            for (int copy = 0; copy < 2; ++copy) {
                Label* label = look.make(copy);
                ASSERT_NE(label, nullptr);
                // Lays the text out now instead of at the visit, because the quads of each page
                // are counted just below.
                label->updateContent();
                if (own) ownCommand(label);
                // Counts only the pages that hold quads; an empty page needs no draw.
                for (SpriteBatchNode* page : label->getBatchNodes())
                    pagesDrawn += page->getTextureAtlas()->getTotalQuads() > 0;
                // The copies stand at (6, 8) and (26, 48), the same places in both passes.
                scene->addChild(at(label, 6.0f + 20 * copy, 8.0f + 40 * copy));
            }
            render(scene);
            frames[own] = readFrame();
            // For two labels of one page each, pagesDrawn is 2: sharing them takes one draw, and
            // their own commands take two.
            EXPECT_EQ(drawCalls(), own || !look.shares ? pagesDrawn : pagesDrawn - 1) << (own ? "own" : "batch");
        }
        // Looks at the frame of the second pass; as the two frames must also be equal, this rules
        // out that both are empty.
        EXPECT_GT(countLit(0, 0, kViewWidth, kViewHeight), 100);
        EXPECT_EQ(differing(frames[0], frames[1]), 0);
    }
}

TEST_F(LabelBatchTest, TextColourAndOpacityChangesReachTheBatchedLetters)
{
    Label* label = at(Label::createWithTTF("H", kDejaVu, 40), 10, 10);
    render(label);
    // Counts only opaque pixels of exactly this colour, which leaves out the antialiased edges.
    // The solid part of the letter has the same size in any colour, so the counts can be compared
    // exactly.
    const auto solidIn = [](uint8_t r, uint8_t g, uint8_t b) {
        return countPixels(0, 0, kViewWidth, kViewHeight,
                           [=](const Pixel& p) { return p.r == r && p.g == g && p.b == b && p.a == 255; });
    };
    // The number each later colour has to reach; it must be well above zero, or the comparisons
    // would prove nothing.
    const int white = solidIn(255, 255, 255);
    EXPECT_GT(white, 80);
    // Colour changes only reach the vertices: no rebuild, and the next frame shows them.
    label->setTextColor(Color4B(255, 0, 0, 255));
    EXPECT_FALSE(label->isContentDirty());
    render(label);
    EXPECT_EQ(solidIn(255, 0, 0), white);
    // The text colour goes back to white before the node colour is set, so the blue that follows
    // comes from the node colour alone.
    label->setTextColor(Color4B::WHITE);
    label->setColor(Color3B(0, 0, 255));
    render(label);
    EXPECT_EQ(solidIn(0, 0, 255), white);
    // Back where it started: the count of white pixels must be the first one again, with nothing
    // left of the colours in between.
    label->setColor(Color3B::WHITE);
    render(label);
    EXPECT_EQ(solidIn(255, 255, 255), white);
}

} // namespace
} // namespace test
} // namespace talp
