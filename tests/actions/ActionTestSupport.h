// A node on stage driven by an action manager of its own, stepped with chosen
// frame times: the fixture the action tests share.
#pragma once

#include <gtest/gtest.h>

#include "talp/actions/ActionManager.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Node.h"

namespace talp {
namespace test {

class ActionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = new ActionManager();
        parent = Node::create();
        parent->retain();
        node = makeNode();
        node->retain();
        parent->onEnter();
    }
    void TearDown() override
    {
        manager->removeAllActions();
        parent->onExit();
        parent->removeAllChildren();
        node->release();
        parent->release();
        manager->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    // A further child of the parent, run by the same manager.
    Node* makeNode()
    {
        Node* n = Node::create();
        n->setActionManager(manager);
        parent->addChild(n);
        return n;
    }
    void frames(int n, float dt)
    {
        for (int i = 0; i < n; ++i)
            manager->update(dt);
    }

    ActionManager* manager = nullptr;
    Node* parent = nullptr;
    Node* node = nullptr;
};

} // namespace test
} // namespace talp
