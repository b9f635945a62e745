// Camera passes of a scene, camera matrices, and lights joining their scene.
#include "DirectorTestSupport.h"

#include <cmath>

#include "talp/render/Renderer.h"
#include "talp/scene/Camera.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/Light.h"

#include <GLES2/gl2.h>

namespace talp {
namespace test {
namespace {

using Log = std::vector<std::string>;

// Logs "name@flag" with the flag of the camera whose pass draws it.
class PassNode : public Node
{
public:
    // The node does not own the log, which must outlive its last draw. It is autoreleased, so it
    // has to be added to a parent to stay alive.
    static PassNode* create(const std::string& name, Log* log)
    {
        auto* node = new PassNode();
        node->init();
        node->setName(name);
        node->_log = log;
        node->autorelease();
        return node;
    }
    // Reads the camera while the scene is being visited, not later when queued commands run:
    // outside a pass there is no visiting camera. A node seen by several cameras is drawn, and
    // logged, once for each.
    void draw(Renderer*, const Mat4&, uint32_t) override
    {
        const Camera* camera = Camera::getVisitingCamera();
        _log->push_back(getName() + "@" + (camera ? std::to_string(camera->getCameraFlag()) : "none"));
        cameras.push_back(camera);
    }
    // One entry per draw, in the order of the log. The cameras are not retained; the cases just
    // compare the pointers.
    std::vector<const Camera*> cameras;

private:
    Log* _log = nullptr;
};

class CameraTest : public DirectorTest
{
protected:
    // Starts a scene and runs two frames, so the scene is already running and its default camera
    // registered when a case adds to it. Nodes added from then on enter at once.
    Scene* runScene()
    {
        Scene* scene = LoggingScene::create("S");
        director->runWithScene(scene);
        step(2);
        return scene;
    }
};

// A node is drawn in a pass when its mask shares a bit with the camera's flag. The default camera
// has flag 1 and the user camera flag 2, so the node with mask 3 shows up in both passes and the
// other two in one each.
TEST_F(CameraTest, UserCamerasDrawFirstAndTheDefaultCameraLast)
{
    Log log;
    Scene* scene = runScene();
    auto* user = Camera::createOrthographic(960, 640, -1024, 1024);
    user->setCameraFlag(2);
    auto* onlyUser = PassNode::create("m2", &log);
    onlyUser->setCameraMask(2);
    auto* both = PassNode::create("m3", &log);
    both->setCameraMask(3);
    auto* onlyDefault = PassNode::create("m1", &log);
    scene->addChild(onlyDefault);
    scene->addChild(onlyUser);
    scene->addChild(both);
    // Entered after the default camera, but still drawn before it.
    scene->addChild(user);
    ASSERT_EQ(scene->getCameras().size(), 2u);

    step();
    // The two user entries come first although m1 was added before m2 and m3: the order of the
    // cameras decides first, the order of the children within each pass.
    EXPECT_EQ(log, (Log{"m2@2", "m3@2", "m1@1", "m3@1"}));
    EXPECT_EQ(Camera::getVisitingCamera(), nullptr);

    // Leaving the scene takes the camera off its list.
    user->removeFromParent();
    EXPECT_EQ(scene->getCameras().size(), 1u);
    log.clear();
    step();
    EXPECT_EQ(log, (Log{"m1@1", "m3@1"}));
}

// Camera::create gives a second camera with the default flag. The node must be drawn once, by the
// later one, and not once for each camera.
TEST_F(CameraTest, OfTwoDefaultCamerasOnlyTheLaterRenders)
{
    Log log;
    Scene* scene = runScene();
    auto* node = PassNode::create("n", &log);
    scene->addChild(node);
    auto* second = Camera::create();
    scene->addChild(second);

    step();
    ASSERT_EQ(node->cameras.size(), 1u);
    EXPECT_EQ(node->cameras[0], second);
}

// The scene is never run, so nothing in it enters. Even its default camera is missing from the
// list: registration comes with entering, not with addChild.
TEST_F(CameraTest, ACameraNeverEnteredIsNotRegistered)
{
    Scene* scene = LoggingScene::create("S");
    auto* camera = Camera::create();
    scene->addChild(camera);
    EXPECT_TRUE(scene->getCameras().empty());
    EXPECT_EQ(camera->getRegisteredScene(), nullptr);
}

// A view matrix takes the camera's own world position to the origin, which gives a check without
// spelling out the matrix. Moving the parent by 5 moves the eye from (10, 20, 30) to (15, 20, 30)
// without touching the camera itself.
TEST_F(CameraTest, TheViewFollowsTheCameraAndItsParent)
{
    Scene* scene = runScene();
    auto* parent = Node::create();
    scene->addChild(parent);
    auto* camera = Camera::createPerspective(60, 1.5f, 1, 1000);
    parent->addChild(camera);
    camera->setPosition3D(Vec3(10, 20, 30));

    // Copied because getViewMatrix returns a reference to the camera's own matrix, which changes
    // once the parent moves; a reference would make the comparison below meaningless.
    const Mat4 first = camera->getViewMatrix();
    const Mat4* stored = &camera->getViewMatrix();
    EXPECT_EQ(*stored, first);
    Vec3 eye(10, 20, 30);
    first.transformPoint(&eye);
    EXPECT_NEAR(eye.length(), 0.0f, 1e-4f);

    parent->setPosition(Vec2(5, 0));
    const Mat4 moved = camera->getViewMatrix();
    EXPECT_NE(moved, first);
    Vec3 newEye(15, 20, 30);
    moved.transformPoint(&newEye);
    EXPECT_NEAR(newEye.length(), 0.0f, 1e-4f);

    // The projection stands on the left: a point goes through the view first and then through the
    // projection.
    Mat4 expected;
    Mat4::multiply(camera->getProjectionMatrix(), moved, &expected);
    EXPECT_EQ(camera->getViewProjectionMatrix(), expected);
}

// The centre of a 960 × 640 viewport lies on the camera's axis, so x and y must come out the same
// at the near plane (0), the far plane (1) and between them. At y = 320 the result does not depend
// on whether y is counted from the top or the bottom.
TEST_F(CameraTest, UnprojectingTheViewportCentreLandsOnTheLineOfSight)
{
    Scene* scene = runScene();
    Camera* camera = scene->getDefaultCamera();
    for (float depth : {0.0f, 0.5f, 1.0f}) {
        Vec3 src(480, 320, depth);
        Vec3 dst;
        camera->unproject(Size(960, 640), &src, &dst);
        EXPECT_NEAR(dst.x, 480, 0.05f) << depth;
        EXPECT_NEAR(dst.y, 320, 0.05f) << depth;
    }
}

TEST_F(CameraTest, LookAtFacesTheTarget)
{
    // The camera is in no scene; its transform to the parent is enough to read the direction.
    auto* camera = Camera::createPerspective(60, 1, 1, 100);
    camera->setPosition3D(Vec3(0, 0, 10));
    camera->lookAt(Vec3(10, 0, 10), Vec3(0, 1, 0));
    // The camera looks down its negative local Z axis.
    const Mat4& m = camera->getNodeToParentTransform();
    // Elements 8 to 10 are the third column of the matrix, the local Z axis in the parent's space.
    // From (0, 0, 10) to (10, 0, 10) the direction is (1, 0, 0), so the negated column must equal
    // it.
    EXPECT_NEAR(-m.m[8], 1.0f, 1e-3f);
    EXPECT_NEAR(-m.m[9], 0.0f, 1e-3f);
    EXPECT_NEAR(-m.m[10], 0.0f, 1e-3f);
}

// lookAt puts its target in the middle of the view from every eye: around it at every yaw
// (0, 90 and 270 either way, 180), above and below it, and from straight above, where the up
// given lies along the line of sight. The view keeps its up side up wherever the up allows.
TEST_F(CameraTest, LookAtPutsTheTargetInTheMiddleFromEveryEye)
{
    const Vec3 target(0, 0, 0);
    const struct
    {
        const char* name;
        Vec3 eye;
        bool upright; // the given up is not along the line of sight
    } eyes[] = {
        {"yaw 0", Vec3(0, 120, 320), true},
        {"yaw 90", Vec3(320, 120, 0), true},
        {"yaw -90", Vec3(-320, 120, 0), true},
        {"yaw 180", Vec3(0, 120, -320), true},
        {"yaw 270 from below", Vec3(-320, -120, 0), true},
        {"yaw 90 level", Vec3(320, 0, 0), true},
        {"yaw 45", Vec3(200, 50, 200), true},
        {"straight above", Vec3(0, 500, 0), false},
        {"straight below", Vec3(0, -500, 0), false},
    };
    for (const auto& e : eyes) {
        SCOPED_TRACE(e.name);
        // A new camera for each eye, so no rotation carries over from the one before.
        auto* camera = Camera::createPerspective(60, 1, 1, 1000);
        camera->setPosition3D(e.eye);
        camera->lookAt(target, Vec3(0, 1, 0));
        Vec3 seen;
        camera->getViewMatrix().transformPoint(target, &seen);
        EXPECT_NEAR(seen.x, 0, 1e-2f);
        EXPECT_NEAR(seen.y, 0, 1e-2f);
        // In view space the target lies straight ahead on negative Z at its distance: for the eye
        // (0, 120, 320) that is about -341.8.
        EXPECT_NEAR(seen.z, -e.eye.length(), 1e-2f);
        const Mat4& m = camera->getNodeToParentTransform();
        // Elements 1 and 5 are the heights of the camera's local X and Y axes. The first must be
        // zero for a level view; the second is positive when the view is not upside down.
        EXPECT_NEAR(m.m[1], 0, 1e-4f); // the view's side stays level
        if (e.upright) {
            EXPECT_GT(m.m[5], 0); // and its up side up
        }
        // From straight above or below, the cross product of the up and the line of sight is zero,
        // and normalising it carelessly would put NaN or infinity into the matrix.
        for (float v : m.m)
            EXPECT_TRUE(std::isfinite(v));
    }

    auto* camera = Camera::createPerspective(60, 1, 1, 1000);
    camera->setPosition3D(Vec3(1, 2, 3));
    // Three different angles, so a change to one of them, or a swap, would show.
    camera->setRotation3D(Vec3(10, 20, 30));
    camera->lookAt(Vec3(1, 2, 3)); // nowhere to look: refused, nothing changes
    EXPECT_EQ(camera->getRotation3D(), Vec3(10, 20, 30));
}

// The lights hang below a plain node, not directly below the scene, and still reach the scene's
// list, in the order they were added.
TEST_F(CameraTest, LightsJoinAndLeaveTheirScene)
{
    Scene* scene = runScene();
    auto* holder = Node::create();
    scene->addChild(holder);
    auto* light = PointLight::create(Vec3(1, 2, 3), Color3B(255, 0, 0), 50);
    auto* ambient = AmbientLight::create(Color3B(10, 10, 10));
    holder->addChild(light);
    holder->addChild(ambient);
    EXPECT_EQ(scene->getLights(), (std::vector<BaseLight*>{light, ambient}));
    EXPECT_EQ(light->getLightType(), LightType::POINT);
    EXPECT_EQ(light->getPosition3D(), Vec3(1, 2, 3));
    EXPECT_EQ(light->getColor(), Color3B(255, 0, 0));
    EXPECT_FLOAT_EQ(light->getRange(), 50);

    light->removeFromParent();
    EXPECT_EQ(scene->getLights(), (std::vector<BaseLight*>{ambient}));
}

// The light keeps its direction as a rotation, and getDirection works it out again. The input need
// not have unit length: (1, -1, 1) comes back as about (0.577, -0.577, 0.577). The third direction
// is almost straight down, where a rotation made from angles is most delicate.
TEST_F(CameraTest, LightDirectionsComeBackFromTheirRotation)
{
    const Vec3 directions[] = {Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, -1, 0.0001f), Vec3(1, -1, 1)};
    for (const Vec3& d : directions) {
        auto* light = DirectionLight::create(d, Color3B(255, 255, 255));
        const Vec3 got = light->getDirection();
        const Vec3 want = d.getNormalized();
        EXPECT_NEAR(got.x, want.x, 1e-3f);
        EXPECT_NEAR(got.y, want.y, 1e-3f);
        EXPECT_NEAR(got.z, want.z, 1e-3f);
    }
    auto* spot = SpotLight::create(Vec3(0, 0, -1), Vec3(0, 5, 0), Color3B(1, 2, 3), 0.5f, 1.0f, 20);
    EXPECT_EQ(spot->getLightType(), LightType::SPOT);
    // The angles go in as radians and are read back as cosines, so the narrower inner angle has
    // the larger value: about 0.878 against 0.540.
    EXPECT_FLOAT_EQ(spot->getCosInnerAngle(), std::cos(0.5f));
    EXPECT_FLOAT_EQ(spot->getCosOuterAngle(), std::cos(1.0f));
    EXPECT_FLOAT_EQ(spot->getIntensity(), 1.0f);
    EXPECT_EQ(spot->getLightFlag(), 1u);
    EXPECT_TRUE(spot->isEnabled());
}

TEST_F(CameraTest, RemovingEveryChildKeepsTheDefaultCameraSafe)
{
    Scene* scene = runScene();
    Camera* camera = scene->getDefaultCamera();
    ASSERT_NE(camera, nullptr);
    scene->removeAllChildren();
    // The camera is out of the child list but must still be a live object, because the scene goes
    // on handing it out as its default camera.
    EXPECT_EQ(camera->getParent(), nullptr);
    // The projection change re-initialises the scene's default camera.
    Director::getInstance()->setProjection(Director::Projection::_2D);
    Director::getInstance()->setProjection(Director::Projection::_3D);
    EXPECT_EQ(scene->getDefaultCamera(), camera);
    // A frame must also run through while the scene has no camera among its children.
    step();
}

// A game that clears its scene to rebuild a level: what it adds next is drawn, through the
// default camera made part of the scene again.
TEST_F(CameraTest, ASceneClearedAndRebuiltIsDrawnAgain)
{
    Log log;
    Scene* scene = runScene();
    Camera* camera = scene->getDefaultCamera();
    scene->addChild(LayerColor::create(Color4B(200, 0, 0, 255)));
    // Clears to black and renders the scene directly, so the pixel at the view's centre comes from
    // exactly this render. A scene without a camera in use would leave it black.
    const auto drawnCentre = [&] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene->render(director->getRenderer());
        glFinish();
        unsigned char p[4] = {};
        glReadPixels(480, 320, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Color4B(p[0], p[1], p[2], p[3]);
    };
    EXPECT_EQ(drawnCentre(), Color4B(200, 0, 0, 255));
    // The second round clears a scene whose camera has already been put back once, which would
    // bring out a camera registered twice or lost for good.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        scene->removeAllChildren();
        scene->addChild(LayerColor::create(Color4B(0, 180, 0, 255)));
        auto* node = PassNode::create("n", &log);
        scene->addChild(node);
        step();
        EXPECT_EQ(drawnCentre(), Color4B(0, 180, 0, 255));
        // The same camera, in the scene and on its list once.
        EXPECT_EQ(scene->getDefaultCamera(), camera);
        EXPECT_EQ(camera->getParent(), scene);
        ASSERT_EQ(scene->getCameras().size(), 1u);
        EXPECT_EQ(scene->getCameras()[0], camera);
        // The node is new in each round, so its list holds draws of this round alone; the last one
        // comes from drawnCentre.
        ASSERT_FALSE(node->cameras.empty());
        EXPECT_EQ(node->cameras.back(), camera);
    }
}

// The scene takes the size of the 960 × 640 view from the fixture as soon as it is created,
// without being run.
TEST_F(CameraTest, SceneDescription)
{
    Scene* scene = Scene::create();
    scene->setTag(3);
    EXPECT_EQ(scene->getDescription(), "<Scene | tag = 3>");
    EXPECT_FLOAT_EQ(scene->getContentSize().width, 960);
    EXPECT_FLOAT_EQ(scene->getContentSize().height, 640);
}

} // namespace
} // namespace test
} // namespace talp
