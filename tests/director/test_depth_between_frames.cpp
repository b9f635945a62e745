// A frame that turns a depth test on finds the depth buffer clear, however near the last frame
// drew, while frames that test no depth skip its clear.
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
    LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 255), 200, 200);
    layer->setPosition(380, 220);
    scene->addChild(layer);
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

} // namespace
} // namespace test
} // namespace talp
