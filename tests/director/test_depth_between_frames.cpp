// A frame that turns a depth test on finds the depth buffer clear, however near the last frame
// drew, while frames that test no depth skip its clear; the same for the stencil bits, and for
// a depth test the game leaves on for every frame.
#include "DirectorTestSupport.h"

#include <GLES2/gl2.h>

#include <functional>

#include "talp/render/CustomCommand.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/Scene.h"

namespace talp {
namespace test {
namespace {

// Queues a command that runs `body` where the node falls in the drawing order.
class CallNode : public Node
{
public:
    static CallNode* create(std::function<void()> body)
    {
        auto* node = new CallNode();
        node->init();
        node->_body = std::move(body);
        node->autorelease();
        return node;
    }
    void draw(Renderer* renderer, const Mat4&, uint32_t) override
    {
        _command.init(_globalZOrder);
        _command.callback = _body;
        renderer->addCommand(&_command);
    }

private:
    std::function<void()> _body;
    CustomCommand _command;
};

// A red 200 x 200 layer over the centre of the 960 x 640 view.
LayerColor* centredRedLayer(Scene* scene)
{
    LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 255), 200, 200);
    layer->setPosition(380, 220);
    scene->addChild(layer);
    return layer;
}

class DepthBetweenFramesTest : public DirectorTest
{
};

TEST_F(DepthBetweenFramesTest, AFramesDepthTestFindsTheBufferClear)
{
    Scene* scene = Scene::create();
    // Depth tested from here to the read-back: the layer's quad passes only where it is
    // nearer than what the buffer holds, so a second frame's quad at the same depth shows only
    // over a cleared buffer.
    scene->addChild(CallNode::create([] {
        GL::enable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
    }));
    LayerColor* layer = centredRedLayer(scene);
    Color4B centre;
    scene->addChild(CallNode::create([&] {
        glDisable(GL_DEPTH_TEST);
        unsigned char p[4] = {};
        glReadPixels(480, 320, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        centre = Color4B(p[0], p[1], p[2], p[3]);
    }));
    glClearColor(0, 0, 0, 1);
    director->runWithScene(scene);
    step(2);
    EXPECT_EQ(centre, Color4B(255, 0, 0, 255));
    layer->setColor(Color3B(0, 255, 0));
    step();
    EXPECT_EQ(centre, Color4B(0, 255, 0, 255)) << "the last frame's depth was still in the buffer";
}

// The centre pixel of the frame, read where the command falls in the drawing order.
CallNode* centreReader(Color4B* centre)
{
    return CallNode::create([centre] {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        unsigned char p[4] = {};
        glReadPixels(480, 320, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        *centre = Color4B(p[0], p[1], p[2], p[3]);
    });
}

TEST_F(DepthBetweenFramesTest, ADepthTestLeftOnForTheGameFindsEachFramesBufferClear)
{
    // A 2D scene under the director's own depth test: nothing in it turns a test on per
    // draw, so only the frame's start can clear what the last frame left.
    Scene* scene = Scene::create();
    LayerColor* layer = centredRedLayer(scene);
    Color4B centre;
    scene->addChild(centreReader(&centre));
    glClearColor(0, 0, 0, 1);
    director->setDepthTest(true);
    director->runWithScene(scene);
    step(2);
    EXPECT_EQ(centre, Color4B(255, 0, 0, 255));
    // Farther back than last frame: it passes the test only over a cleared buffer.
    layer->setPositionZ(-100);
    layer->setColor(Color3B(0, 255, 0));
    step();
    EXPECT_EQ(centre, Color4B(0, 255, 0, 255)) << "the last frame's depth was still in the buffer";
    director->setDepthTest(false);
}

TEST_F(DepthBetweenFramesTest, AFramesFirstStencilTestFindsTheBitsClear)
{
    // A game's own stencil drawing, as its gl calls make it: the first frame marks the
    // layer's pixels, every later frame draws only where nothing is marked yet.
    Scene* scene = Scene::create();
    bool marking = true;
    scene->addChild(CallNode::create([&marking] {
        GL::enable(GL_STENCIL_TEST);
        glStencilMask(0xff);
        if (marking) {
            glStencilFunc(GL_ALWAYS, 1, 0xff);
            glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
        } else {
            glStencilFunc(GL_EQUAL, 0, 0xff);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        }
    }));
    LayerColor* layer = centredRedLayer(scene);
    Color4B centre;
    scene->addChild(centreReader(&centre));
    glClearColor(0, 0, 0, 1);
    director->runWithScene(scene);
    step(2);
    EXPECT_EQ(centre, Color4B(255, 0, 0, 255));
    marking = false;
    layer->setColor(Color3B(0, 255, 0));
    step();
    EXPECT_EQ(centre, Color4B(0, 255, 0, 255)) << "the last frame's stencil bits were still in the buffer";
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilFunc(GL_ALWAYS, 0, 0xff);
}

} // namespace
} // namespace test
} // namespace talp
