// What each object keeps of another and how long: a camera or light registered with a scene
// that is freed under it, a node held only by its own actions while it cleans up, and children
// whose exit handlers change the list being walked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Action.h"
#include "talp/scene/Camera.h"
#include "talp/scene/Component.h"
#include "talp/scene/Director.h"
#include "talp/scene/Light.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scene.h"
#include "tests/scene/RecordingScriptEngine.h"
#include "tests/scene/SceneTestSupport.h"

using namespace talp;

namespace {

void drainPool()
{
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

class SceneLifetimes : public PoolFixture
{
};

// A component's update (script code, for a script component) that takes its node out of the
// parent holding the node's last reference: the node's update goes on, to its update handler,
// with the node held.
TEST_F(SceneLifetimes, ANodesUpdateHoldsTheNodeAComponentLetsGo)
{
    struct LeavesItsParent : Component
    {
        void update(float) override
        {
            ++updates;
            getOwner()->removeFromParent();
        }
        int updates = 0;
    };
    auto* leaves = new LeavesItsParent();
    leaves->init();
    leaves->setName("leaves");
    Node* parent = Node::create();
    parent->retain();
    Node* child = Node::create();
    parent->addChild(child);
    child->addComponent(leaves);
    leaves->release();
    drainPool(); // the parent holds the child's last reference
    leaves->retain();
    child->update(0.1f);
    EXPECT_EQ(leaves->updates, 1);
    EXPECT_TRUE(parent->getChildren().empty());
    leaves->release();
    parent->release();
}

// A running scene made the child of a scene that is then freed: its default camera, added
// back while the scene runs, registered with the root it found, the scene that went away.
TEST_F(SceneLifetimes, ACameraForgetsASceneFreedUnderIt)
{
    Scene* s0 = Scene::create();
    s0->retain();
    s0->onEnter();
    Camera* camera = s0->getDefaultCamera();
    ASSERT_EQ(camera->getRegisteredScene(), s0);

    Scene* s1 = Scene::create();
    s0->addChild(s1);
    s0->removeAllChildren();
    EXPECT_EQ(camera->getRegisteredScene(), nullptr);
    s1->addChild(s0);
    s0->addChild(camera);
    ASSERT_EQ(camera->getRegisteredScene(), s1);

    drainPool(); // s1 goes: nothing else holds it
    EXPECT_EQ(s0->getParent(), nullptr);
    EXPECT_EQ(camera->getRegisteredScene(), nullptr);
    s0->onExit();
    EXPECT_TRUE(s0->getCameras().empty());
    s0->release();
}

// A camera freed while registered leaves no entry in the scene's list: entered by hand under a
// scene that is not running, then removed without an exit and freed.
TEST_F(SceneLifetimes, ACameraFreedWhileRegisteredLeavesTheList)
{
    Scene* scene = Scene::create();
    scene->retain();
    Node* holder = Node::create();
    scene->addChild(holder);
    Camera* camera = Camera::create();
    holder->addChild(camera);
    drainPool();
    camera->onEnter();
    ASSERT_EQ(scene->getCameras().size(), 1u);
    holder->removeChild(camera);
    EXPECT_TRUE(scene->getCameras().empty());
    scene->release();
}

// A light leaves the list of the scene it joined, though another scene is above it by then.
TEST_F(SceneLifetimes, ALightLeavesTheSceneItJoined)
{
    Scene* s0 = Scene::create();
    s0->retain();
    s0->onEnter();
    auto* light = AmbientLight::create(Color3B(255, 0, 0));
    s0->addChild(light);
    ASSERT_EQ(s0->getLights().size(), 1u);

    Scene* s1 = Scene::create();
    s1->retain();
    s1->addChild(s0);
    s0->onExit();
    EXPECT_TRUE(s0->getLights().empty());
    EXPECT_TRUE(s1->getLights().empty());

    // Joined again, then the scene is freed while it runs, before the light.
    s1->removeChild(s0);
    s0->onEnter();
    ASSERT_EQ(s0->getLights().size(), 1u);
    light->retain();
    drainPool();
    s0->release();
    light->onExit();
    light->release();
    s1->release();
}

// Records the script events and each node's destruction in one list.
class OrderEngine : public RecordingScriptEngine
{
public:
    int removeNodeEventProxy(Node* node) override
    {
        nodeEvents.push_back(node->getName() + ":destroyed");
        return 0;
    }
};

class LifetimeEvents : public PoolFixture
{
protected:
    // The manager deletes the engine it is given.
    void SetUp() override { ScriptEngineManager::getInstance()->setScriptEngine(engine = new OrderEngine()); }
    void TearDown() override
    {
        PoolFixture::TearDown();
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }
    OrderEngine* engine = nullptr;
};

class Forever : public ActionInterval
{
public:
    static Forever* create()
    {
        auto* action = new Forever();
        action->initWithDuration(1.0f);
        action->autorelease();
        return action;
    }
    bool isDone() const override { return false; }
};

// A timer node nothing holds but its action: the action manager's entry lets go of it
// inside cleanup, and the rest of cleanup (timers, the script's cleanup event) still runs on it.
TEST_F(LifetimeEvents, ANodeHeldOnlyByItsActionLivesToTheEndOfItsCleanup)
{
    Node* timer = namedNode("timer");
    timer->runAction(Forever::create());
    timer->scheduleUpdate();
    drainPool();
    ASSERT_EQ(timer->getReferenceCount(), 1u);
    timer->cleanup();
    EXPECT_EQ(engine->nodeEvents, (std::vector<std::string>{"timer:cleanup", "timer:destroyed"}));
}

// Exit handlers that remove a sibling, the parent itself or the child being removed.
TEST_F(LifetimeEvents, ExitHandlersMayChangeTheChildrenBeingRemoved)
{
    Node* root = namedNode("root");
    root->retain();
    root->onEnter();
    Node* parent = namedNode("parent");
    root->addChild(parent);
    Node* a = namedNode("a");
    Node* b = namedNode("b");
    Node* c = namedNode("c");
    for (Node* n : {a, b, c})
        parent->addChild(n);
    drainPool();
    a->setOnExitCallback([&] {
        parent->removeChild(b);
        parent->removeFromParent(); // drops the last reference to the parent
    });
    parent->removeAllChildren();
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(std::count(engine->nodeEvents.begin(), engine->nodeEvents.end(), std::string(name) + ":exit"), 1)
            << name;
    EXPECT_EQ(engine->nodeEvents.back(), "parent:destroyed");
    for (const char* name : {"a", "b", "c", "parent"})
        EXPECT_NE(std::find(engine->nodeEvents.begin(), engine->nodeEvents.end(), std::string(name) + ":destroyed"),
                  engine->nodeEvents.end())
            << name;

    // One child removed alone, whose handler removes it first.
    Node* holder = namedNode("holder");
    root->addChild(holder);
    Node* d = namedNode("d");
    holder->addChild(d);
    drainPool();
    bool removed = false;
    d->setOnExitCallback([&] {
        if (removed) return;
        removed = true;
        d->removeFromParent();
    });
    engine->nodeEvents.clear();
    holder->removeChild(d);
    EXPECT_EQ(holder->getChildrenCount(), 0);
    EXPECT_EQ(engine->nodeEvents.back(), "d:destroyed");

    // A child's exit that takes its parent out, every time it runs: the parent is taken out
    // once, and the child exits once (each exit ran the handler again, without end).
    Node* box = namedNode("box");
    root->addChild(box);
    Node* e = namedNode("e");
    box->addChild(e);
    drainPool();
    int exits = 0;
    e->setOnExitCallback([&] {
        ++exits;
        box->removeFromParent();
    });
    engine->nodeEvents.clear();
    box->removeFromParent();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(root->getChildrenCount(), 1); // the holder
    for (const char* event : {"box:exit", "e:exit", "box:destroyed", "e:destroyed"})
        EXPECT_EQ(std::count(engine->nodeEvents.begin(), engine->nodeEvents.end(), std::string(event)), 1) << event;
    root->onExit();
    root->release();
}

} // namespace
