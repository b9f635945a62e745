// A frame's clears, read from its one record: what the frame loop cleared at the frame's
// start, what a pass's first layer turned into a clear, and the depth and stencil cleared at
// their first test (or at the start, under a test left on; or not at all in a 2D frame).
#include "DirectorTestSupport.h"

#include <GLES2/gl2.h>

#include <fstream>
#include <string>

#include "talp/3d/Sprite3D.h"
#include "talp/render/ClearRecord.h"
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

} // namespace
} // namespace test
} // namespace talp
