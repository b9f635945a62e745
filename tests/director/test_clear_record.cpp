// A frame's clears, read from its one record: what the frame loop cleared at the frame's
// start, what a pass's first layer turned into a clear, and the depth and stencil cleared at
// their first test (or at the start, under a test left on; or not at all in a 2D frame).
#include "DirectorTestSupport.h"

#include <GLES2/gl2.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "talp/3d/Sprite3D.h"
#include "talp/render/ClearRecord.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Camera.h"
#include "talp/scene/ClippingNode.h"
#include "talp/scene/DrawNode.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/Scene.h"

namespace talp {
namespace test {
namespace {

using When = ClearRecord::When;

class ClearRecordTest : public DirectorTest
{
};

// A triangle of a model file, drawn as a depth-tested mesh.
Sprite3D* triangleMesh()
{
    const std::string path = std::string(TALP_TEST_BINARY_DIR) + "/clear_record_triangle.obj";
    std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    Sprite3D* mesh = Sprite3D::create(path);
    if (mesh) {
        mesh->setPosition(480, 320);
        mesh->setScale(100);
    }
    return mesh;
}

// A stencil of the view's left half, with a layer drawn through it.
ClippingNode* stencilledLayer()
{
    DrawNode* stencil = DrawNode::create();
    stencil->drawSolidRect(Vec2(0, 0), Vec2(480, 640), Color4F(1, 1, 1, 1));
    ClippingNode* clip = ClippingNode::create(stencil);
    clip->addChild(LayerColor::create(Color4B(0, 0, 255, 255), 100, 100));
    return clip;
}

Color4B pixelAt(int x, int y)
{
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return Color4B(p[0], p[1], p[2], p[3]);
}

// Queues a command that runs `body` where the node falls in the drawing order of its passes.
class SwitchNode : public Node
{
public:
    static SwitchNode* create(std::function<void()> body)
    {
        auto* node = new SwitchNode();
        node->init();
        node->_body = std::move(body);
        node->autorelease();
        return node;
    }
    void draw(Renderer* renderer, const Mat4&, uint32_t) override
    {
        _command.init(_globalZOrder);
        _command.callback = [this] {
            if (_body) _body();
        };
        renderer->addCommand(&_command);
    }

private:
    std::function<void()> _body;
    CustomCommand _command;
};

TEST_F(ClearRecordTest, AnOpaqueFirstLayerAMeshAndAStencilClearAtThePassStartAndTheFirstTest)
{
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(51, 102, 153, 255)));
    Sprite3D* mesh = triangleMesh();
    ASSERT_NE(mesh, nullptr);
    scene->addChild(mesh);
    scene->addChild(stencilledLayer());
    glClearColor(0, 0, 0, 1);
    director->runWithScene(scene);
    step(2);

    const ClearRecord& record = ClearRecord::screen();
    EXPECT_EQ(record.passes(), 1);
    EXPECT_EQ(record.color().when, When::PASS_START);
    EXPECT_EQ(record.color().pass, 1);
    EXPECT_FLOAT_EQ(record.color().value[0], 51 / 255.0f);
    EXPECT_FLOAT_EQ(record.color().value[1], 102 / 255.0f);
    EXPECT_FLOAT_EQ(record.color().value[2], 153 / 255.0f);
    EXPECT_FLOAT_EQ(record.color().value[3], 1.0f);
    EXPECT_EQ(record.depth().when, When::FIRST_TEST);
    EXPECT_EQ(record.depth().pass, 1);
    EXPECT_FLOAT_EQ(record.depth().value[0], 1.0f);
    EXPECT_EQ(record.stencil().when, When::FIRST_TEST);
    EXPECT_FLOAT_EQ(record.stencil().value[0], 0.0f);
    EXPECT_FALSE(record.depthStencilWaiting());
    // What the record says is what the frame shows: the layer's colour where nothing else drew.
    EXPECT_EQ(pixelAt(900, 600), Color4B(51, 102, 153, 255));
}

TEST_F(ClearRecordTest, AFrameStartClearsColourAndDepthAndStencilOnlyUnderATestLeftOn)
{
    const struct
    {
        const char* name;
        bool depthTestLeftOn;
        When depthStencil;
    } cases[] = {{"2D frame", false, When::NOT_CLEARED}, {"depth test left on", true, When::FRAME_START}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A layer that does not fill the view draws as a quad, over the frame's own clear.
        Scene* scene = Scene::create();
        LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 255), 200, 200);
        layer->setPosition(380, 220);
        scene->addChild(layer);
        glClearColor(0.25f, 0.5f, 0.75f, 1);
        director->setDepthTest(c.depthTestLeftOn);
        if (director->getRunningScene())
            director->replaceScene(scene);
        else
            director->runWithScene(scene);
        step(2);
        const ClearRecord& record = ClearRecord::screen();
        EXPECT_EQ(record.color().when, When::FRAME_START);
        EXPECT_EQ(record.color().pass, 0);
        EXPECT_FLOAT_EQ(record.color().value[1], 0.5f);
        EXPECT_FLOAT_EQ(record.color().value[2], 0.75f);
        EXPECT_EQ(record.depth().when, c.depthStencil);
        EXPECT_EQ(record.stencil().when, c.depthStencil);
        EXPECT_EQ(record.depthStencilWaiting(), !c.depthTestLeftOn);
    }
    director->setDepthTest(false);
    glClearColor(0, 0, 0, 1);
}

TEST_F(ClearRecordTest, ATestOnAtThePassStartKeepsTheFirstLayerAQuadThatShowsTheSame)
{
    // A clear passes no depth or stencil test and ignores the game's scissor: with one of them
    // on when the default camera's pass starts, its first layer is drawn, not cleared. A test
    // switched between frames is asked of GL at the frame's start; one switched in the user
    // camera's pass before it is known from the state cache's switch. `last` runs after the
    // layer and puts back what the frame started with.
    const std::function<void()> none;
    auto scissorOverTheView = [] {
        GL::enable(GL_SCISSOR_TEST);
        glScissor(0, 0, 960, 640);
    };
    const struct
    {
        const char* name;
        std::function<void()> before, first, last;
        When colour;
    } cases[] = {
        {"no test", none, none, none, When::PASS_START},
        {"depth test left on", [this] { director->setDepthTest(true); }, none, none, When::FRAME_START},
        {"stencil test left on", [] { GL::enable(GL_STENCIL_TEST); }, none, none, When::FRAME_START},
        {"game scissor over the view", scissorOverTheView, none, none, When::FRAME_START},
        {"stencil test turned on in the first pass", none, [] { GL::enable(GL_STENCIL_TEST); },
         [] { GL::disable(GL_STENCIL_TEST); }, When::FRAME_START},
        {"stencil test turned off in the first pass", [] { GL::enable(GL_STENCIL_TEST); },
         [] { GL::disable(GL_STENCIL_TEST); }, [] { GL::enable(GL_STENCIL_TEST); }, When::PASS_START},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene* scene = Scene::create();
        scene->addChild(LayerColor::create(Color4B(51, 102, 153, 255)));
        scene->addChild(SwitchNode::create(c.last));
        Camera* user = Camera::createOrthographic(960, 640, -1024, 1024);
        user->setCameraFlag(2);
        scene->addChild(user);
        SwitchNode* first = SwitchNode::create(c.first);
        first->setCameraMask(2);
        scene->addChild(first);
        glClearColor(0, 0, 0, 1);
        if (c.before) c.before();
        if (director->getRunningScene())
            director->replaceScene(scene);
        else
            director->runWithScene(scene);
        step(2);

        const ClearRecord& record = ClearRecord::screen();
        EXPECT_EQ(record.passes(), 2);
        EXPECT_EQ(record.color().when, c.colour);
        EXPECT_EQ(record.color().pass, c.colour == When::PASS_START ? 2 : 0);
        // Drawn or cleared, the view shows the layer: the frame's black nowhere.
        const std::pair<int, int> points[] = {{0, 0}, {959, 639}, {480, 320}};
        for (const auto& [x, y] : points)
            EXPECT_EQ(pixelAt(x, y), Color4B(51, 102, 153, 255)) << x << ", " << y;

        director->setDepthTest(false);
        GL::disable(GL_STENCIL_TEST);
        GL::disable(GL_SCISSOR_TEST);
    }
}

} // namespace
} // namespace test
} // namespace talp
