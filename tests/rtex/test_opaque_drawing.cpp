// Colour layers that cover what is below them draw without blending, with the pixels a
// blend would give; translucent ones still blend. The screen's clear colour outlives a render
// texture and a change of design resolution.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "RtexSupport.h"
#include "talp/platform/GLView.h"
#include "talp/platform/Image.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/Renderer.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/RenderTexture.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Sprite.h"

using namespace talp;
using talp::test::readPixel;

namespace {

struct LayerCase
{
    const char* name;
    Color4B colour;
    GLubyte parentOpacity; // cascaded into the layer
    bool gradient;         // a gradient from the colour to itself, end opacity as the colour's alpha
    BlendFunc blend;
    bool expectBlending;
    uint32_t expected; // over an opaque blue background, 0xRRGGBBAA (alpha blends too)
};

bool near(uint32_t got, uint32_t want)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int g = int((got >> shift) & 0xff), w = int((want >> shift) & 0xff);
        if (std::abs(g - w) > 2) return false;
    }
    return true;
}

class OpaqueDrawingTest : public rtex::GLTest
{
protected:
    // Clears to opaque blue and draws the node under the given blend equation, which the
    // engine never sets: a reverse subtraction turns every blended pixel of an opaque quad
    // black, while an unblended one keeps its colour. Records whether blending is on again
    // once the layer has drawn, for the drawing that follows it.
    uint32_t drawOverBlue(Node* node, GLenum equation, bool* blendingAfter)
    {
        Director* director = Director::getInstance();
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBlendEquation(equation);
        node->visit(renderer(), director->getMatrix(MATRIX_STACK_MODELVIEW), Node::FLAGS_TRANSFORM_DIRTY);
        GLboolean blending = GL_FALSE;
        CustomCommand probe;
        probe.init(node->getGlobalZOrder());
        probe.callback = [&] { blending = glIsEnabled(GL_BLEND); };
        renderer()->addCommand(&probe);
        renderer()->render();
        glFinish();
        glBlendEquation(GL_FUNC_ADD);
        *blendingAfter = blending == GL_TRUE;
        return readPixel(rtex::kView / 2, rtex::kView / 2).rgba();
    }
};

TEST_F(OpaqueDrawingTest, FullyOpaqueLayersDrawUnblendedAndTranslucentOnesBlend)
{
    const LayerCase cases[] = {
        {"opaque, default blend", Color4B(200, 100, 50, 255), 255, false, BlendFunc::ALPHA_NON_PREMULTIPLIED, false,
         0xc86432ff},
        {"opaque, premultiplied blend", Color4B(200, 100, 50, 255), 255, false, BlendFunc::ALPHA_PREMULTIPLIED, false,
         0xc86432ff},
        {"opaque gradient", Color4B(200, 100, 50, 255), 255, true, BlendFunc::ALPHA_NON_PREMULTIPLIED, false,
         0xc86432ff},
        {"translucent colour", Color4B(255, 0, 0, 128), 255, false, BlendFunc::ALPHA_NON_PREMULTIPLIED, true,
         0x80007fbf},
        {"opaque colour, translucent parent", Color4B(255, 0, 0, 255), 128, false, BlendFunc::ALPHA_NON_PREMULTIPLIED,
         true, 0x80007fbf},
        {"gradient fading out", Color4B(255, 0, 0, 0), 255, true, BlendFunc::ALPHA_NON_PREMULTIPLIED, true, 0x80007fbf},
        {"opaque, additive blend", Color4B(255, 0, 0, 255), 255, false, BlendFunc::ADDITIVE, true, 0xff00ffff},
    };
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Node* parent = Node::create();
        parent->setCascadeOpacityEnabled(true);
        parent->setOpacity(c.parentOpacity);
        LayerColor* layer = nullptr;
        if (c.gradient) {
            // Opaque at the top, the colour's alpha at the bottom: half of each in the middle.
            layer = LayerGradient::create(Color4B(c.colour.r, c.colour.g, c.colour.b, 255), c.colour);
        } else {
            layer = LayerColor::create(c.colour, rtex::kView, rtex::kView);
        }
        ASSERT_NE(layer, nullptr);
        layer->setBlendFunc(c.blend);
        parent->addChild(layer);

        bool blendingAfter = false;
        const uint32_t added = drawOverBlue(parent, GL_FUNC_ADD, &blendingAfter);
        EXPECT_TRUE(near(added, c.expected)) << std::hex << added << " want " << c.expected;
        EXPECT_TRUE(blendingAfter);
        const uint32_t subtracted = drawOverBlue(parent, GL_FUNC_REVERSE_SUBTRACT, &blendingAfter);
        EXPECT_EQ(subtracted != added, c.expectBlending) << std::hex << subtracted << " against " << added;
    }
}

TEST_F(OpaqueDrawingTest, TheClearColourOutlivesARenderTextureAndANewDesignResolution)
{
    auto clearedPixel = [] {
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        return readPixel(rtex::kView / 2, rtex::kView / 2).rgba();
    };
    constexpr uint32_t kBackground = 0x336699ff;

    // Inside the target, something clears with a colour of its own.
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    RenderTexture* rt = RenderTexture::create(32, 32);
    ASSERT_NE(rt, nullptr);
    rt->beginWithClear(1, 0, 0, 1);
    CustomCommand ownClear;
    ownClear.init(0);
    ownClear.callback = [] {
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    renderer()->addCommand(&ownClear);
    rt->end();
    renderer()->render();
    EXPECT_TRUE(near(clearedPixel(), kBackground)) << std::hex << clearedPixel();
    Image* image = rt->newImage(true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getData()[1], 255) << "the target was cleared green inside";
    delete image;

    GLView* view = Director::getInstance()->getOpenGLView();
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    view->setDesignResolutionSize(rtex::kView / 2, rtex::kView / 2, ResolutionPolicy::Fit);
    EXPECT_TRUE(near(clearedPixel(), kBackground)) << std::hex << clearedPixel();
    view->setDesignResolutionSize(rtex::kView, rtex::kView, ResolutionPolicy::Unset);
    EXPECT_TRUE(near(clearedPixel(), kBackground)) << std::hex << clearedPixel();
}

struct BackgroundCase
{
    const char* name;
    // Adds the scene's contents, the layer among them (its colour 200, 100, 50).
    std::function<void(Scene*)> build;
    bool clears; // the layer's quad is not drawn: the pass starts with a clear to its colour
    // Pixels that must show the layer's colour (true) or the blue background (false).
    std::vector<std::tuple<int, int, bool>> pixels;
    int64_t otherVertices = 0; // drawn by the rest of the scene (six a sprite)
};

const Color4B kLayerColour(200, 100, 50, 255);
constexpr uint32_t kLayerPixel = 0xc86432ff, kBluePixel = 0x0000ffff;

LayerColor* screenLayer(Scene* scene, Color4B colour = kLayerColour, int z = 0)
{
    LayerColor* layer = LayerColor::create(colour);
    scene->addChild(layer, z);
    return layer;
}

TEST_F(OpaqueDrawingTest, AFullScreenOpaqueLayerDrawnFirstIsAClearOfItsColourAndNothingElseIs)
{
    constexpr int k = rtex::kView;
    const std::vector<std::tuple<int, int, bool>> everywhere = {
        {0, 0, true}, {k - 1, 0, true}, {0, k - 1, true}, {k - 1, k - 1, true}, {k / 2, k / 2, true}};
    const BackgroundCase cases[] = {
        {"full screen, first", [](Scene* s) { screenLayer(s); }, true, everywhere},
        {"larger than the screen", [](Scene* s) { screenLayer(s)->setContentSize(Size(2 * k, 2 * k)); }, true,
         everywhere},
        {"under sprites drawn after it",
         [](Scene* s) {
             screenLayer(s, kLayerColour, -1);
             Sprite* sprite = Sprite::create();
             sprite->setTextureRect(Rect(0, 0, 8, 8));
             sprite->setColor(Color3B::GREEN);
             sprite->setPosition(k / 2, k / 2);
             s->addChild(sprite);
         },
         true,
         {{0, 0, true}, {k - 1, k - 1, true}},
         6},
        {"moved by a pixel",
         [](Scene* s) { screenLayer(s)->setPosition(1, 0); },
         false,
         {{0, k / 2, false}, {k / 2, k / 2, true}}},
        {"turned", [](Scene* s) { screenLayer(s)->setRotation(10); }, false, {{k / 2, k / 2, true}}},
        {"scaled down",
         [](Scene* s) { screenLayer(s)->setScale(0.5f); },
         false,
         {{k - 1, k - 1, false}, {k / 4, k / 4, true}}},
        {"translucent", [](Scene* s) { screenLayer(s, Color4B(200, 100, 50, 128)); }, false, {}},
        {"not covering",
         [](Scene* s) { screenLayer(s)->setContentSize(Size(k / 2, k)); },
         false,
         {{k - 1, k / 2, false}, {1, k / 2, true}}},
        {"additive blend", [](Scene* s) { screenLayer(s)->setBlendFunc(BlendFunc::ADDITIVE); }, false, {}},
        {"not first",
         [](Scene* s) {
             Sprite* sprite = Sprite::create();
             sprite->setTextureRect(Rect(0, 0, 8, 8));
             s->addChild(sprite, -1);
             screenLayer(s);
         },
         false, everywhere, 6},
        {"inside a render texture",
         [](Scene* s) {
             RenderTexture* rt = RenderTexture::create(k, k);
             rt->setAutoDraw(true);
             rt->setClearFlags(0);
             rt->setPosition(k / 2, k / 2);
             rt->addChild(LayerColor::create(kLayerColour, k, k));
             s->addChild(rt);
         },
         // The screen shows the target's last contents, none yet.
         false,
         {{0, 0, false}, {k / 2, k / 2, false}}},
        {"depth test on",
         [](Scene* s) {
             screenLayer(s);
             Director::getInstance()->setDepthTest(true);
         },
         false, everywhere},
    };
    for (const BackgroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene* scene = Scene::create();
        c.build(scene);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        renderer()->resetCounts();
        // Running, as the director's scene is: its camera joins it on entering.
        scene->onEnter();
        scene->render(renderer());
        scene->onExit();
        glFinish();
        Director::getInstance()->setDepthTest(false);
        // The layer's own drawing counts its four corners.
        const int64_t layerVertices = renderer()->getVertexCount() - c.otherVertices;
        EXPECT_EQ(layerVertices == 0, c.clears) << renderer()->getVertexCount() << " vertices";
        for (const auto& [x, y, layer] : c.pixels) {
            const uint32_t got = readPixel(x, y).rgba();
            EXPECT_TRUE(near(got, layer ? kLayerPixel : kBluePixel))
                << std::hex << got << " at " << std::dec << x << ", " << y;
        }
        GLfloat clearColour[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
        EXPECT_EQ(clearColour[2], 1.0f) << "the game's clear colour is kept";
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    }
}

} // namespace
