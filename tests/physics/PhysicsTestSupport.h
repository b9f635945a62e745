// What the physics tests share: a scene with physics that is stepped by hand,
// nodes carrying bodies, and an empty autorelease pool after every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "talp/effects/physics/PhysicsBody.h"
#include "talp/effects/physics/PhysicsContact.h"
#include "talp/effects/physics/PhysicsJoint.h"
#include "talp/effects/physics/PhysicsScene.h"
#include "talp/effects/physics/PhysicsShape.h"
#include "talp/effects/physics/PhysicsWorld.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scene.h"

namespace talp {
namespace test {

class PhysicsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The director enables it when it runs a scene; these tests step by hand.
        dispatcher()->setEnabled(true);
        scene = createSceneWithPhysics();
        ASSERT_NE(scene, nullptr);
        scene->retain();
        world = scene->getPhysicsWorld();
        ASSERT_NE(world, nullptr);
    }

    void TearDown() override
    {
        for (EventListener* listener : listeners)
            dispatcher()->removeEventListener(listener);
        listeners.clear();
        // A case may let the scene go itself.
        if (scene) scene->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    static EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }

    // Listeners are removed again at the end of the test.
    void listen(EventListener* listener)
    {
        dispatcher()->addEventListenerWithFixedPriority(listener, 1);
        listeners.push_back(listener);
    }

    // A node at the position carrying the body, added to the scene.
    Node* place(PhysicsBody* body, const Vec2& position)
    {
        Node* node = Node::create();
        node->setPosition(position);
        node->addComponent(body);
        scene->addChild(node);
        return node;
    }

    void steps(int count, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < count; ++i)
            world->update(dt, false);
    }

    Scene* scene = nullptr;
    PhysicsWorld* world = nullptr;
    std::vector<EventListener*> listeners;
};

// The error lines logged while it lives.
class ErrorLines
{
public:
    ErrorLines()
    {
        lines().clear();
        addLogTap(&ErrorLines::tap);
    }
    ~ErrorLines() { removeLogTap(&ErrorLines::tap); }
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;

    std::string text() const { return lines(); }
    void clear() { lines().clear(); }

private:
    static std::string& lines()
    {
        static std::string text;
        return text;
    }
    static void tap(LogLevel level, const char* text)
    {
        if (level == LogLevel::Error) lines() += text;
    }
};

inline bool inSpace(PhysicsWorld* world, PhysicsBody* body)
{
    return cpSpaceContainsBody(world->getLibrarySpace(), body->getLibraryBody());
}

} // namespace test
} // namespace talp
