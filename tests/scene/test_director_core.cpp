/*
 * Checks that a new node takes its scheduler, action manager and dispatcher from the shared
 * director, that the director's matrix stacks stand apart and survive bad input, and that actions
 * step ahead of update callbacks. The director is a singleton, so whatever a test leaves on its
 * stacks or scheduler would reach the next one; the tests therefore undo what they push, load or
 * schedule.
 */
#include <gtest/gtest.h>

#include "talp/scene/Action.h"
#include "talp/scene/ActionManager.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scheduler.h"
#include "tests/scene/SceneTestSupport.h"

using namespace talp;

namespace {

class DirectorCoreTest : public PoolFixture
{
};

TEST_F(DirectorCoreTest, NodesTakeTheDirectorsServices)
{
    Director* director = Director::getInstance();
    EXPECT_EQ(Director::getInstanceIfExists(), director);
    Node* n = Node::create();
    EXPECT_EQ(n->getScheduler(), director->getScheduler());
    EXPECT_EQ(n->getActionManager(), director->getActionManager());
    EXPECT_EQ(n->getEventDispatcher(), director->getEventDispatcher());
}

TEST_F(DirectorCoreTest, MatrixStacks)
{
    Director* director = Director::getInstance();
    Mat4 t;
    Mat4::createTranslation(1, 2, 3, &t);
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    // Translation sits in elements 12 to 14 of the matrix, so (1, 2, 3) shows up as 2 in m[13] and
    // 3 in m[14].
    director->multiplyMatrix(MATRIX_STACK_MODELVIEW, t);
    EXPECT_FLOAT_EQ(director->getMatrix(MATRIX_STACK_MODELVIEW).m[13], 2);
    // An unknown stack reads as the model-view stack and changes nothing.
    EXPECT_FLOAT_EQ(director->getMatrix(static_cast<MatrixStackType>(5)).m[13], 2);
    // Had this identity reached the model-view stack, m[13] would drop from 2 to 0.
    director->loadMatrix(static_cast<MatrixStackType>(5), Mat4::IDENTITY);
    EXPECT_FLOAT_EQ(director->getMatrix(MATRIX_STACK_MODELVIEW).m[13], 2);
    director->popMatrix(MATRIX_STACK_MODELVIEW);
    EXPECT_TRUE(director->getMatrix(MATRIX_STACK_MODELVIEW).isIdentity());

    // Popping past the bottom keeps the identity instead of emptying the stack.
    director->popMatrix(MATRIX_STACK_PROJECTION);
    director->popMatrix(MATRIX_STACK_PROJECTION);
    EXPECT_TRUE(director->getMatrix(MATRIX_STACK_PROJECTION).isIdentity());
    director->loadMatrix(MATRIX_STACK_TEXTURE, t);
    EXPECT_FLOAT_EQ(director->getMatrix(MATRIX_STACK_TEXTURE).m[14], 3);
    director->loadIdentityMatrix(MATRIX_STACK_TEXTURE);
    EXPECT_TRUE(director->getMatrix(MATRIX_STACK_TEXTURE).isIdentity());
}

class OrderProbe : public ActionInterval
{
public:
    // A duration of 10 keeps the action far from its end during the single step of 0.1.
    explicit OrderProbe(std::vector<std::string>* log) : _log(log) { initWithDuration(10); }
    void update(float) override { _log->push_back("action"); }

private:
    std::vector<std::string>* _log;
};

class UpdateProbe : public Node
{
public:
    explicit UpdateProbe(std::vector<std::string>* log) : _log(log) {}
    void update(float) override { _log->push_back("update"); }

private:
    std::vector<std::string>* _log;
};

TEST_F(DirectorCoreTest, ActionsStepBeforeEveryOtherPerFrameCallback)
{
    std::vector<std::string> log;
    auto* n = new UpdateProbe(&log);
    // The node is in no scene, so the test enters it by hand to have it running.
    n->onEnter();
    // So low a priority would put the update first if actions were stepped as an ordinary callback
    // of middling priority.
    n->scheduleUpdateWithPriority(-1000);
    auto* action = new OrderProbe(&log);
    n->runAction(action);
    Director::getInstance()->getScheduler()->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"action", "update"}));
    n->onExit();
    n->cleanup();
    // Both objects came from new and not from the pool, so the test drops its own references,
    // after exit and cleanup.
    action->release();
    n->release();
}

} // namespace
