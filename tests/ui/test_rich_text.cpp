// Rich text: text runs split where they overflow the row in proportion to the
// overflow, nodes and images that start new rows, vertical space, the one-row
// layout with ignore-size, and runs that cannot fit even one character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestSupport.h"
#include "talp/scene/Sprite.h"
#include "talp/text/Label.h"
#include "talp/ui/RichElementCustomNode.h"
#include "talp/ui/RichElementImage.h"
#include "talp/ui/RichElementText.h"
#include "talp/ui/RichText.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class RichTextTest : public UITest
{
protected:
    RichText* rich(float w, float h)
    {
        RichText* r = RichText::create();
        r->ignoreContentAdaptWithSize(false);
        r->setContentSize(Size(w, h));
        scene->addChild(r);
        return r;
    }
    static float textWidth(const std::string& text, float size = 20)
    {
        return Label::createWithTTF(text, kMono, size)->getContentSize().width;
    }
    static RichElementText* text(const std::string& t, float size = 20, const Color3B& c = Color3B(255, 255, 255))
    {
        return RichElementText::create(0, c, 255, t, kMono, size);
    }
    static Node* box(float w, float h)
    {
        Node* n = Node::create();
        n->setContentSize(Size(w, h));
        return n;
    }
    // The built nodes in container order, with the texts of the labels.
    struct Built
    {
        Node* node;
        std::string text;
        float x, y;
    };
    static std::vector<Built> built(RichText* r)
    {
        std::vector<Built> out;
        for (Node* n : r->getRenderersContainer()->getChildren()) {
            auto* label = dynamic_cast<Label*>(n);
            out.push_back({n, label ? label->getString() : "", n->getPosition().x, n->getPosition().y});
        }
        return out;
    }
};

TEST_F(RichTextTest, AnOverflowingRunIsSplitInProportionToTheOverflow)
{
    const float w = textWidth("abcdefghij");
    ASSERT_GT(w, 0);
    // Two thirds of the run's width: n = (-1/3 + 1) x 10 = 6.67, so six characters stay.
    RichText* r = rich(w * 2.0f / 3.0f, 200);
    r->pushBackElement(text("abcdefghij"));
    r->formatText();
    const auto nodes = built(r);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].text, "abcdef");
    EXPECT_EQ(nodes[1].text, "ghij");
    EXPECT_FLOAT_EQ(nodes[0].x, 0);
    EXPECT_FLOAT_EQ(nodes[1].x, 0);
    const float rowHeight = nodes[0].node->getContentSize().height;
    EXPECT_FLOAT_EQ(nodes[0].y, 200 - rowHeight);
    EXPECT_FLOAT_EQ(nodes[1].y, 200 - 2 * rowHeight);
    EXPECT_EQ(r->getContentSize(), Size(w * 2.0f / 3.0f, 200));
}

TEST_F(RichTextTest, ANodeThatDoesNotFitStartsTheNextRow)
{
    RichText* r = rich(100, 100);
    r->pushBackElement(RichElementCustomNode::create(0, Color3B(255, 0, 0), 100, box(50, 10)));
    r->pushBackElement(RichElementCustomNode::create(0, Color3B(255, 0, 0), 100, box(60, 20)));
    r->pushBackElement(RichElementCustomNode::create(0, Color3B(255, 0, 0), 100, box(40, 5)));
    r->pushBackElement(RichElementCustomNode::create(0, Color3B(255, 0, 0), 100, box(1, 5)));
    r->formatText();
    const auto nodes = built(r);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_FLOAT_EQ(nodes[0].y, 90);
    // The 60-wide node opens row two; the 40-wide one fills it exactly; one more point overflows.
    EXPECT_FLOAT_EQ(nodes[1].x, 0);
    EXPECT_FLOAT_EQ(nodes[1].y, 70);
    EXPECT_FLOAT_EQ(nodes[2].x, 60);
    EXPECT_FLOAT_EQ(nodes[2].y, 70);
    EXPECT_FLOAT_EQ(nodes[3].x, 0);
    EXPECT_FLOAT_EQ(nodes[3].y, 65);
    // Colour and opacity of nodes are applied only with ignore-size on.
    EXPECT_EQ(nodes[0].node->getOpacity(), 255);
}

TEST_F(RichTextTest, VerticalSpaceWaitsForTheNextChangeThenLowersEveryRow)
{
    RichText* r = rich(100, 100);
    r->pushBackElement(RichElementCustomNode::create(0, Color3B(), 255, box(80, 10)));
    r->pushBackElement(RichElementCustomNode::create(0, Color3B(), 255, box(80, 10)));
    r->formatText();
    r->setVerticalSpace(5);
    r->formatText();
    EXPECT_FLOAT_EQ(built(r)[0].y, 90);
    r->pushBackElement(RichElementCustomNode::create(0, Color3B(), 255, box(80, 10)));
    renderNode(r);
    const auto nodes = built(r);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_FLOAT_EQ(nodes[0].y, 85);
    EXPECT_FLOAT_EQ(nodes[1].y, 70);
    EXPECT_FLOAT_EQ(nodes[2].y, 55);
    r->removeElement(0);
    renderNode(r);
    EXPECT_EQ(built(r).size(), 2u);
}

TEST_F(RichTextTest, IgnoreSizeKeepsOneRowAndTakesTheContentSize)
{
    RichText* r = rich(10, 10);
    r->ignoreContentAdaptWithSize(true);
    r->pushBackElement(RichElementCustomNode::create(1, Color3B(255, 0, 0), 128, box(20, 10)));
    r->pushBackElement(RichElementCustomNode::create(2, Color3B(0, 255, 0), 255, box(30, 25)));
    r->pushBackElement(RichElementImage::create(3, Color3B(0, 0, 255), 255, uiFixture("red.png")));
    r->pushBackElement(RichElementImage::create(4, Color3B(0, 0, 255), 255, uiFixture("missing.png")));
    r->formatText();
    const auto nodes = built(r);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(r->getContentSize(), Size(90, 25));
    EXPECT_FLOAT_EQ(nodes[2].x, 50);
    EXPECT_EQ(nodes[0].node->getOpacity(), 128);
    EXPECT_EQ(nodes[0].node->getColor(), Color3B(255, 0, 0));
    EXPECT_EQ(nodes[2].node->getColor(), Color3B(0, 0, 255));
}

TEST_F(RichTextTest, RunsWiderThanTheRowAlwaysMakeProgress)
{
    // Not one character fits: each row still takes one, and the layout ends.
    RichText* r = rich(5, 300);
    r->pushBackElement(text("abc", 40));
    r->formatText();
    auto nodes = built(r);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].text, "a");
    EXPECT_EQ(nodes[2].text, "c");

    // Also after a node that already overflowed its own row, and with no width at all.
    RichText* zero = rich(0, 300);
    zero->pushBackElement(RichElementCustomNode::create(0, Color3B(), 255, box(30, 10)));
    zero->pushBackElement(text("xy"));
    zero->pushBackElement(text(""));
    zero->formatText();
    nodes = built(zero);
    ASSERT_GE(nodes.size(), 3u);
    EXPECT_EQ(nodes[1].text, "x");
    EXPECT_EQ(nodes[2].text, "y");

    // A run with an invalid sequence counts no characters; it is placed whole.
    RichText* bad = rich(5, 100);
    bad->pushBackElement(text("ab\xff"));
    bad->formatText();
    EXPECT_EQ(built(bad).size(), 1u);
}

TEST_F(RichTextTest, TextIsDrawnInItsColour)
{
    RichText* r = rich(200, 200);
    r->setPosition(Vec2(100, 100));
    r->pushBackElement(text("\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88", 40, Color3B(255, 0, 0)));
    renderNode(r);
    const int red = countPixels(0, 150, 200, 200, [](const Pixel& p) { return p.r > 200 && p.g < 50; });
    const int green = countPixels(0, 0, 200, 200, [](const Pixel& p) { return p.g > 200; });
    EXPECT_GT(red, 100);
    EXPECT_EQ(green, 0);
}

} // namespace
