// Layers: colour and gradient fills read back from the surface, vertex colours,
// touch-mode listener replacement and the multiplex switch.
#include <gtest/gtest.h>

#include "SpriteTestSupport.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/LayerMultiplex.h"

using namespace talp;

class LayerTest : public talp::test::SpriteGLTest
{
protected:
    // Takes one byte out of a 0xRRGGBBAA pixel: shift 24 is red, 16 green, 8 blue and 0 alpha.
    static int channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xff); }
};

TEST_F(LayerTest, ColourLayerFillsItsRectangleWithStraightAlpha)
{
    LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 128), 64, 32);
    EXPECT_EQ(layer->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_FLOAT_EQ(layer->getSquareColors()[0].a, 128 / 255.0f);
    render(layer);
    EXPECT_EQ(Director::getInstance()->getRenderer()->getBatchCount(), 1);
    const uint32_t inside = pixel(10, 10);
    // Over the transparent black clear, straight alpha blending gives red 255 * 128 / 255 = 128.
    // The tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(channel(inside, 24), 128, 2);
    EXPECT_EQ(channel(inside, 16), 0);
    // The layer covers x 0 to 63 and y 0 to 31, so this pixel lies to its right and the next one
    // above it.
    EXPECT_EQ(pixel(70, 10), 0u);
    EXPECT_EQ(pixel(10, 40), 0u);

    layer->changeWidth(100);
    // Vertex 3 is the top right corner and vertex 1 the bottom right. Both move to x = 100 while
    // the height stays 32.
    EXPECT_EQ(layer->getSquareVertices()[3], Vec2(100, 32));
    EXPECT_EQ(layer->getSquareVertices()[1], Vec2(100, 0));
}

TEST_F(LayerTest, GradientRunsFromStartTowardsTheVector)
{
    LayerGradient* layer = LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255), Vec2(1, 0));
    layer->changeWidthAndHeight(128, 128);
    render(layer);
    const uint32_t left = pixel(1, 64), right = pixel(126, 64), middle = pixel(64, 64);
    EXPECT_GT(channel(left, 24), 245);
    EXPECT_LT(channel(left, 8), 10);
    EXPECT_GT(channel(right, 8), 245);
    EXPECT_LT(channel(right, 24), 10);
    // Halfway along x about half of the red is left, 255 * 64 / 128, or roughly 128.
    EXPECT_NEAR(channel(middle, 24), 128, 6);

    // The default vector: start colour on top, end colour at the bottom.
    LayerGradient* vertical = LayerGradient::create(Color4B(0, 255, 0, 255), Color4B(0, 0, 0, 255));
    vertical->changeWidthAndHeight(128, 128);
    render(vertical);
    EXPECT_GT(channel(pixel(64, 126), 16), 245);
    EXPECT_LT(channel(pixel(64, 1), 16), 10);

    vertical->setVector(Vec2::ZERO);
    // With no direction to blend along, both corners hold the start green. Under the default
    // vector one of them would have the end colour.
    EXPECT_FLOAT_EQ(vertical->getSquareColors()[0].g, 1.0f);
    EXPECT_FLOAT_EQ(vertical->getSquareColors()[3].g, 1.0f);
}

TEST_F(LayerTest, TouchModeChangeReplacesTheListener)
{
    Layer* layer = Layer::create();
    layer->setTouchMode(Layer::ONE_BY_ONE);
    // Choosing a mode while touch is off only records it; the listener appears with
    // setTouchEnabled(true) and then has the recorded kind.
    EXPECT_EQ(layer->getTouchListener(), nullptr);
    layer->setTouchEnabled(true);
    EXPECT_NE(dynamic_cast<EventListenerTouchOneByOne*>(layer->getTouchListener()), nullptr);
    layer->setTouchMode(Layer::ALL_AT_ONCE);
    // Changing the mode while touch is on swaps the listener object, so a pointer from an earlier
    // getTouchListener() must not be kept across the call.
    EXPECT_NE(dynamic_cast<EventListenerTouchAllAtOnce*>(layer->getTouchListener()), nullptr);
    EXPECT_TRUE(layer->onTouchBegan(nullptr, nullptr)) << "a layer without a script claims every touch";
    layer->setTouchEnabled(false);
    EXPECT_EQ(layer->getTouchListener(), nullptr);
}

TEST_F(LayerTest, MultiplexShowsOneLayerAndRefusesBadIndices)
{
    Layer* a = Layer::create();
    Layer* b = Layer::create();
    LayerMultiplex* multiplex = LayerMultiplex::createWithArray(Vector<Layer*>{a, b});
    ASSERT_NE(multiplex, nullptr);
    // The first array entry is shown from the start. Only the enabled layer has the multiplex as
    // its parent, so each switch detaches one layer and attaches another.
    EXPECT_EQ(a->getParent(), multiplex);
    multiplex->switchTo(1);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(b->getParent(), multiplex);
    multiplex->switchTo(5);
    // Index 5 is out of range for two layers, and the switch is ignored: layer 1 stays enabled.
    EXPECT_EQ(multiplex->getEnabledLayer(), 1);
    // Gives up the entry being left, here index 1. The index stays in range but has no layer
    // behind it, so the later switchTo(1) changes nothing.
    multiplex->switchToAndReleaseMe(0);
    EXPECT_EQ(a->getParent(), multiplex);
    multiplex->switchTo(1);
    EXPECT_EQ(multiplex->getEnabledLayer(), 0) << "a released entry cannot be shown again";
    EXPECT_EQ(LayerMultiplex::createWithArray(Vector<Layer*>()), nullptr);
}
