// Shapes drawn by the vector drawing node and the canvas under it, compared pixel
// by pixel with what rsvg-convert makes of the same shapes written as SVG.
#include "VectorTestSupport.h"

#include "talp/extra/nvg/NVGDrawNode.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/GLStateCache.h"
#include "talp/scene/Director.h"
#include "talp/vector/VectorCanvas.h"

#include <functional>
#include <memory>

using talp::Color4F;
using talp::Vec2;
using talp::extension::NVGDrawNode;
using namespace vector_test;

namespace {

// An antialiased edge may differ by a few levels of coverage between two good
// rasterisers; a misplaced edge, a missing fringe or a wrong colour differs by far more.
const int kPixelTolerance = 40;
// Averaged over every channel of the whole frame, empty pixels included: 160 x 160 x 4 = 102400
// values, so the differences may add up to about 61000. It catches a slight error spread over many
// pixels, each of them within the per-pixel limit.
const double kMeanTolerance = 0.6;

// One shape written twice: as calls on a node, and as the SVG body that should give the same
// picture.
struct Case
{
    const char* name;
    std::function<void(NVGDrawNode*)> draw;
    const char* svg;
};

// Holds the surface and the comparison shared by the node and canvas cases. Each case draws, reads
// the frame back and passes it on with its SVG; the fixture makes no node itself, since the canvas
// cases need none.
class VectorRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!attachView()) GTEST_SKIP() << "no headless GL surface";
    }
    void TearDown() override { talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    void expectMatches(const std::string& name, const std::vector<unsigned char>& frame, const std::string& svg)
    {
        const std::vector<unsigned char> ref = referenceRender(name, svg);
        // A failed reference render comes back empty, so its size of 0 does not match and the
        // comparison is never reached. The ASSERT leaves only this helper, and a caller's loop
        // goes on to its next shape.
        ASSERT_EQ(ref.size(), frame.size()) << name << ": no reference render (is rsvg-convert installed?)";
        const Difference d = compare(frame, ref, kPixelTolerance);
        // Two blank pictures would match perfectly, so the reference has to paint something.
        EXPECT_GT(d.painted, 50) << name;
        // Not a single pixel may pass the limit; the worst difference is printed to show how far
        // off it was.
        EXPECT_EQ(d.over, 0) << name << ": worst channel difference " << d.worst;
        EXPECT_LT(d.mean, kMeanTolerance) << name;
    }
};

// Node coordinates have y up; the SVG has y down on the 160 x 160 surface.
const Case kNodeCases[] = {
    {"solid_rect", [](NVGDrawNode* n) { n->drawSolidRect(Vec2(20, 30), Vec2(120, 80), Color4F(1, 0, 0, 1)); },
     "<rect x='20' y='80' width='100' height='50' fill='#ff0000' stroke='#000000' stroke-width='1'/>"},
    {"stroked_triangle",
     [](NVGDrawNode* n) {
         // SVG y is 160 minus node y, so (70, 130) here is 70,30 in the polygon below.
         const Vec2 pts[] = {Vec2(30, 30), Vec2(130, 40), Vec2(70, 130)};
         n->drawPolygon(pts, 3, true, Color4F(0, 0, 1, 1));
         // Setting the width after the shape still works, because the node only stores its state
         // and draws when it is rendered.
         n->setLineWidth(6);
     },
     "<polygon points='30,130 130,120 70,30' fill='none' stroke='#0000ff' stroke-width='6' "
     "stroke-miterlimit='10'/>"},
    {"solid_polygon",
     [](NVGDrawNode* n) {
         const Vec2 pts[] = {Vec2(80, 140), Vec2(140, 100), Vec2(120, 25), Vec2(40, 25), Vec2(20, 100)};
         // The colour is the fill only. The outline keeps the node's starting black, and with no
         // width set it is drawn 1 pixel wide, as the reference has it. The fill's 0.6 and 0.2 are
         // 153 and 51, or 99 and 33 in hex.
         n->drawSolidPolygon(pts, 5, Color4F(0, 0.6f, 0.2f, 1));
     },
     "<polygon points='80,20 140,60 120,135 40,135 20,60' fill='#009933' stroke='#000000' stroke-width='1'/>"},
    {"dot", [](NVGDrawNode* n) { n->drawDot(Vec2(80, 80), 50, Color4F(0, 0.5f, 1, 1)); },
     "<circle cx='80' cy='80' r='50' fill='#0080ff' stroke='#0080ff' stroke-width='1'/>"},
    {"circle_outline",
     [](NVGDrawNode* n) {
         n->drawCircle(Vec2(70, 90), 45, Color4F(0.8f, 0.2f, 0, 1));
         n->setLineWidth(4);
     },
     "<circle cx='70' cy='70' r='45' fill='none' stroke='#cc3300' stroke-width='4'/>"},
    {"arc_clockwise",
     [](NVGDrawNode* n) {
         // Direction 2 takes the short way, a quarter turn. 90 degrees lies below the centre on
         // screen, although node y points up, so the arc ends at 80,130 in the SVG.
         n->drawArc(Vec2(80, 80), 50, 0, 90, 2, Color4F(0, 0, 0, 1));
         n->setLineWidth(4);
     },
     "<path d='M130,80 A50,50 0 0 1 80,130' fill='none' stroke='#000000' stroke-width='4'/>"},
    {"arc_counter_clockwise",
     [](NVGDrawNode* n) {
         // The same angles with direction 1 go the long way round, 270 degrees. In the SVG that is
         // the large-arc flag set and the sweep flag cleared.
         n->drawArc(Vec2(80, 80), 50, 0, 90, 1, Color4F(0.2f, 0.4f, 0.6f, 1));
         n->setLineWidth(3);
     },
     "<path d='M130,80 A50,50 0 1 0 80,130' fill='none' stroke='#336699' stroke-width='3'/>"},
    {"cubic_bezier",
     [](NVGDrawNode* n) {
         // The third point lies below the surface, at y 170 in the SVG. It only pulls the curve,
         // which itself stays inside.
         n->drawCubicBezier(Vec2(20, 20), Vec2(40, 150), Vec2(120, -10), Vec2(140, 140), Color4F(1, 0, 0, 1));
         n->setLineWidth(3);
     },
     "<path d='M20,140 C40,10 120,170 140,20' fill='none' stroke='#ff0000' stroke-width='3'/>"},
    {"quad_bezier",
     [](NVGDrawNode* n) {
         n->drawQuadBezier(Vec2(20, 30), Vec2(80, 160), Vec2(140, 30), Color4F(0, 0.5f, 0, 1));
         n->setLineWidth(2);
     },
     "<path d='M20,130 Q80,0 140,130' fill='none' stroke='#008000' stroke-width='2'/>"},
    {"thin_line", [](NVGDrawNode* n) { n->drawLine(Vec2(10, 20), Vec2(150, 110), Color4F(0, 0, 0, 1)); },
     "<line x1='10' y1='140' x2='150' y2='50' stroke='#000000' stroke-width='1'/>"},
    {"half_transparent_rect",
     [](NVGDrawNode* n) {
         // The rectangle runs from y 40 to 120, so flipping gives 160 - 120 = 40 again.
         n->drawSolidRect(Vec2(30, 40), Vec2(130, 120), Color4F(1, 0, 0, 1));
         n->setLineWidth(8);
         // Fill and stroke each get alpha 0.5. Half of the 8 pixel stroke lies over the fill, and
         // there the two add up to 0.5 + 0.5 x 0.5 = 0.75, as in the SVG.
         n->setOpacityf(0.5f);
     },
     "<rect x='30' y='40' width='100' height='80' fill='#ff0000' fill-opacity='0.5' stroke='#000000' "
     "stroke-opacity='0.5' stroke-width='8'/>"},
};

TEST_F(VectorRender, NodeShapesMatchTheirSvgRenders)
{
    for (const Case& c : kNodeCases) {
        SCOPED_TRACE(c.name);
        // A fresh node for each shape, since width, opacity and fill would otherwise carry over
        // from the one before.
        NVGDrawNode* node = NVGDrawNode::create();
        ASSERT_NE(node, nullptr);
        c.draw(node);
        talp::test::renderNode(node);
        expectMatches(c.name, readFrame(), c.svg);
    }
}

// Rounded rectangles and ellipses are canvas calls that the node does not make.
TEST_F(VectorRender, CanvasShapesMatchTheirSvgRenders)
{
    struct CanvasCase
    {
        const char* name;
        // Canvas y points down like the SVG's, so the same numbers appear on both sides without a
        // flip.
        std::function<void(talp::vector::Canvas*)> draw;
        const char* svg;
    };
    const CanvasCase cases[] = {
        {"rounded_rect",
         [](talp::vector::Canvas* c) {
             c->beginPath();
             c->roundedRect(20, 30, 120, 90, 18);
             c->fillColor({1, 0.8f, 0, 1});
             c->fill();
             // The path is still there after fill(), so the stroke outlines the same rounded
             // rectangle.
             c->strokeWidth(3);
             c->strokeColor({0.1f, 0.1f, 0.5f, 1});
             c->stroke();
         },
         "<rect x='20' y='30' width='120' height='90' rx='18' fill='#ffcc00' stroke='#1a1a80' stroke-width='3'/>"},
        {"overlapping_circles_nonzero",
         [](talp::vector::Canvas* c) {
             c->beginPath();
             c->circle(60, 80, 40);
             // Both circles are in one path, and one fill covers their union. The overlap
             // therefore stays at alpha 0.5: two separate fills would make it 0.75, and an
             // even-odd rule would leave a hole.
             c->circle(100, 80, 40);
             c->fillColor({0, 0, 0, 0.5f});
             c->fill();
         },
         "<path d='M100,80 A40,40 0 1 1 20,80 A40,40 0 1 1 100,80 Z M140,80 A40,40 0 1 1 60,80 A40,40 0 1 1 "
         "140,80 Z' fill='#000000' fill-opacity='0.5'/>"},
        {"ellipse_and_open_polyline",
         [](talp::vector::Canvas* c) {
             c->beginPath();
             c->ellipse(80, 50, 60, 25);
             c->fillColor({0.3f, 0.6f, 0.9f, 1});
             c->fill();
             // Starts a new path; without it the stroke would run round the ellipse as well.
             c->beginPath();
             c->moveTo(20, 140);
             c->lineTo(60, 90);
             c->lineTo(100, 140);
             c->lineTo(140, 90);
             c->strokeWidth(5);
             c->strokeColor({0.6f, 0, 0.6f, 1});
             c->stroke();
         },
         "<ellipse cx='80' cy='50' rx='60' ry='25' fill='#4d99e6'/>"
         "<polyline points='20,140 60,90 100,140 140,90' fill='none' stroke='#990099' stroke-width='5' "
         "stroke-miterlimit='10'/>"},
    };
    // The canvas is shared and not freed here. Its colours and widths may last from one case to
    // the next, so each case sets the ones it uses.
    talp::vector::Canvas* canvas = talp::extension::NVGNode::sharedContext();
    ASSERT_NE(canvas, nullptr);
    for (const CanvasCase& c : cases) {
        SCOPED_TRACE(c.name);
        glClearColor(0, 0, 0, 0);
        // These cases bypass the node renderer, so they clear the frame themselves. The stencil is
        // cleared too, so that no marks from an earlier shape can affect the next fill.
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        canvas->beginFrame(kSize, kSize, 1.0f);
        c.draw(canvas);
        canvas->endFrame();
        glFinish();
        expectMatches(c.name, readFrame(), c.svg);
    }
}

// Without antialiasing the edges are hard: the difference from the reference is
// confined to the edge pixels, and it shows that the fringe is what smooths them.
TEST_F(VectorRender, FringeIsWhatSmoothsTheEdges)
{
    // Counts pixels whose alpha is from 11 to 244, neither nearly empty nor nearly full. Alpha is
    // every fourth byte, starting at index 3.
    auto countPartial = [](const std::vector<unsigned char>& f) {
        int n = 0;
        for (size_t i = 3; i < f.size(); i += 4)
            n += f[i] > 10 && f[i] < 245;
        return n;
    };
    // Created with the stencil stroke flag alone, so without antialiasing. Unlike the shared
    // canvas, this one belongs to the test.
    std::unique_ptr<talp::vector::Canvas> hard(talp::vector::Canvas::create(talp::vector::Canvas::StencilStrokes));
    ASSERT_NE(hard, nullptr);
    talp::vector::Canvas* soft = talp::extension::NVGNode::sharedContext();
    std::vector<unsigned char> frames[2];
    // Index 0 is the hard canvas and index 1 the soft one; the frames are stored in the same
    // order.
    talp::vector::Canvas* canvases[2] = {hard.get(), soft};
    for (int i = 0; i < 2; ++i) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        canvases[i]->beginFrame(kSize, kSize, 1.0f);
        canvases[i]->beginPath();
        canvases[i]->circle(80, 80, 50);
        canvases[i]->fillColor({1, 1, 1, 1});
        canvases[i]->fill();
        canvases[i]->endFrame();
        glFinish();
        frames[i] = readFrame();
    }
    // A hard circle should have no partly covered pixels at all; up to 4 are let through.
    EXPECT_LT(countPartial(frames[0]), 5);
    // The circumference is about 314 pixels, nearly all of them partly covered.
    EXPECT_GT(countPartial(frames[1]), 250);
}

} // namespace
