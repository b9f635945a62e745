#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "talp/actions/Action.h"
#include "talp/actions/ActionEase.h"
#include "talp/actions/ActionGrid3D.h"
#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/actions/ActionManager.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Node.h"
#include "tests/support/MemoryBound.h"

using namespace talp;

namespace {

// An interval action that records the time fractions it is given.
class Probe : public ActionInterval
{
public:
    static Probe* create(float duration, std::vector<std::string>* log = nullptr, const std::string& name = "")
    {
        auto* p = new Probe();
        p->initWithDuration(duration);
        p->_log = log;
        p->_name = name;
        p->autorelease();
        return p;
    }

    void step(float dt) override
    {
        if (_log) _log->push_back(_name);
        ActionInterval::step(dt);
        if (onStep) onStep();
    }
    Probe* clone() const override { return Probe::create(_duration, _log, _name); }
    void update(float t) override { times.push_back(t); }
    void stop() override
    {
        stopped++;
        ActionInterval::stop();
    }

    std::vector<float> times;
    int stopped = 0;
    std::function<void()> onStep;

private:
    std::vector<std::string>* _log = nullptr;
    std::string _name;
};

// A node whose going ends its companion's actions, as a node taking another's with it would.
class TakesItsCompanionsActions : public Node
{
public:
    TakesItsCompanionsActions(ActionManager* manager, Node* companion) : _manager(manager), _companion(companion) {}
    ~TakesItsCompanionsActions() override { _manager->removeAllActionsFromTarget(_companion); }

private:
    ActionManager* _manager;
    Node* _companion;
};

class ActionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = new ActionManager();
        node = Node::create();
        node->retain();
        other = Node::create();
        other->retain();
    }
    void TearDown() override
    {
        manager->release();
        node->release();
        other->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    ActionManager* manager = nullptr;
    Node* node = nullptr;
    Node* other = nullptr;
    std::vector<std::string> log;
};

// An action knows its node weakly: once the node is deleted it has none, whoever started it,
// and it answers itself whether it runs and in which tree.
TEST_F(ActionManagerTest, AnActionKnowsItsNodeWeaklyAndWhetherItRuns)
{
    Probe* p = Probe::create(1.0f);
    Sequence* seq = Sequence::create(p, DelayTime::create(1), nullptr);
    Node* gone = Node::create();
    gone->retain();
    manager->addAction(seq, gone, false);
    manager->update(0.1f);
    EXPECT_EQ(seq->getRunningRoot(), seq);
    EXPECT_EQ(p->getRunningRoot(), seq);
    EXPECT_EQ(p->getTarget(), gone);
    manager->removeAllActionsFromTarget(gone);
    EXPECT_EQ(p->getRunningRoot(), nullptr);
    p->retain();
    seq->retain();
    gone->release();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(p->getTarget(), nullptr);
    EXPECT_EQ(seq->getOriginalTarget(), nullptr);

    Node* byHand = Node::create();
    byHand->retain();
    p->startWithTarget(byHand);
    byHand->release();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(p->getTarget(), nullptr);
    seq->release();
    p->release();
}

TEST(ActionModel, IntervalTimingAndZeroDuration)
{
    Probe* p = Probe::create(1.0f);
    p->retain();
    p->startWithTarget(nullptr);
    p->step(0.5f);
    p->step(0.5f);
    EXPECT_FALSE(p->isDone());
    p->step(0.5f);
    EXPECT_TRUE(p->isDone());
    EXPECT_EQ(p->times, (std::vector<float>{0.0f, 0.5f, 1.0f}));

    Probe* z = Probe::create(0.0f);
    z->retain();
    EXPECT_FLOAT_EQ(z->getDuration(), FLT_EPSILON);
    z->startWithTarget(nullptr);
    z->step(1.0f);
    EXPECT_FALSE(z->isDone());
    z->step(0.001f);
    EXPECT_TRUE(z->isDone());
    EXPECT_EQ(z->times, (std::vector<float>{0.0f, 1.0f}));

    // Negative time below the start clamps to 0.
    p->startWithTarget(nullptr);
    p->step(0.1f);
    p->step(-5.0f);
    EXPECT_FLOAT_EQ(p->times.back(), 0.0f);

    EXPECT_EQ(p->getDescription(), "<Action | Tag = -1");
    EXPECT_EQ(p->getTag(), Action::INVALID_TAG);
    p->release();
    z->release();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

TEST_F(ActionManagerTest, FinishedActionsAreStoppedAndTheEntryDropped)
{
    Probe* p = Probe::create(1.0f);
    unsigned int nodeRefs = node->getReferenceCount();
    manager->addAction(p, node, false);
    EXPECT_EQ(node->getReferenceCount(), nodeRefs + 1); // the entry retains its target
    EXPECT_EQ(p->getTarget(), node);
    for (int i = 0; i < 3; ++i)
        manager->update(0.5f);
    EXPECT_EQ(p->stopped, 1);
    EXPECT_EQ(p->getTarget(), nullptr);
    EXPECT_EQ(p->getOriginalTarget(), node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(node->getReferenceCount(), nodeRefs);
}

TEST_F(ActionManagerTest, PausedFlagOnlyForNewEntries)
{
    Probe* a = Probe::create(10.0f);
    Probe* b = Probe::create(10.0f);
    manager->addAction(a, node, true);
    EXPECT_EQ(a->getTarget(), node);    // started at once
    manager->addAction(b, node, false); // existing entry keeps its flag
    manager->update(0.1f);
    EXPECT_TRUE(a->times.empty());
    EXPECT_TRUE(b->times.empty());
    manager->resumeTarget(node);
    manager->update(0.1f);
    EXPECT_EQ(a->times.size(), 1u);
    EXPECT_EQ(b->times.size(), 1u);
}

// Entries are made again from those of targets whose actions ended: a remade entry starts
// with the new paused flag, the walk keeps the order the entries were made in, and a node with
// entries in two managers is found by each.
TEST_F(ActionManagerTest, RemadeEntriesStartFreshAndKeepTheirOrder)
{
    Node* third = Node::create();
    manager->addAction(Probe::create(10.0f), node, true);
    manager->removeAllActionsFromTarget(node); // its entry ends paused
    manager->addAction(Probe::create(10.0f, &log, "third"), third, false);
    manager->addAction(Probe::create(10.0f, &log, "other"), other, false);
    manager->addAction(Probe::create(10.0f, &log, "node"), node, false);
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"third", "other", "node"}));
    manager->removeAllActionsFromTarget(other);
    log.clear();
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"third", "node"}));
    manager->addAction(Probe::create(10.0f, &log, "other"), other, false);
    log.clear();
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"third", "node", "other"}));

    auto* second = new ActionManager();
    Probe* elsewhere = Probe::create(10.0f);
    second->addAction(elsewhere, node, true);
    EXPECT_EQ(second->getNumberOfRunningActionsInTarget(node), 1);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    manager->removeAllActionsFromTarget(node);
    EXPECT_EQ(second->getNumberOfRunningActionsInTarget(node), 1);
    second->update(0.1f);
    EXPECT_TRUE(elsewhere->times.empty()); // paused in an entry of its own
    second->resumeTarget(node);
    second->update(0.1f);
    EXPECT_EQ(elsewhere->times.size(), 1u);
    // Its entry, found by node, made again for a node whose own pointer names it.
    second->removeAllActionsFromTarget(node);
    Node* fourth = Node::create();
    second->addAction(Probe::create(10.0f), fourth, false);
    second->addAction(Probe::create(10.0f), other, false);
    second->removeAllActionsFromTarget(fourth);
    EXPECT_EQ(second->getNumberOfRunningActionsInTarget(fourth), 0);
    EXPECT_EQ(second->getNumberOfRunningActionsInTarget(other), 1);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(other), 1);
    second->release();
    manager->removeAllActions();
}

TEST_F(ActionManagerTest, ActionRemovingItselfIsReleasedAfterItsStep)
{
    Probe* self = Probe::create(10.0f, &log, "self");
    Probe* next = Probe::create(10.0f, &log, "next");
    self->retain();
    self->onStep = [&] {
        manager->removeAction(self);
        EXPECT_GE(self->getReferenceCount(), 2u); // kept alive for the rest of its step
    };
    manager->addAction(self, node, false);
    manager->addAction(next, node, false);
    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"self", "next", "next"}));
    EXPECT_EQ(self->stopped, 0);
    EXPECT_EQ(self->getReferenceCount(), 2u); // pool and test only
    self->release();
}

TEST_F(ActionManagerTest, RemovingAllFromInsideAStepEndsTheTurn)
{
    Probe* a = Probe::create(10.0f, &log, "a");
    Probe* b = Probe::create(10.0f, &log, "b");
    Probe* c = Probe::create(10.0f, &log, "c");
    a->onStep = [&] { manager->removeAllActionsFromTarget(node); };
    manager->addAction(a, node, false);
    manager->addAction(b, node, false);
    manager->addAction(c, other, false);
    unsigned int nodeRefs = node->getReferenceCount();
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(node->getReferenceCount(), nodeRefs - 1); // entry deleted at the end of its turn
}

TEST_F(ActionManagerTest, EntryThatGainsActionsDuringItsTurnSurvives)
{
    Probe* a = Probe::create(10.0f, &log, "a");
    Probe* late = Probe::create(10.0f, &log, "late");
    a->onStep = [&] {
        manager->removeAllActionsFromTarget(node);
        manager->addAction(late, node, false);
    };
    manager->addAction(a, node, false);
    manager->update(0.1f);
    // The new action took the place the walk had passed; it runs from the next frame.
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "late"}));
}

TEST_F(ActionManagerTest, ActionsAppendedDuringTheWalkRunInTheSameFrame)
{
    Probe* a = Probe::create(10.0f, &log, "a");
    Probe* b = Probe::create(10.0f, &log, "b");
    Probe* onOther = Probe::create(10.0f, &log, "other");
    bool added = false;
    a->onStep = [&] {
        if (added) return;
        added = true;
        manager->addAction(b, node, false);
        manager->addAction(onOther, other, false); // a new entry, visited in this walk
    };
    manager->addAction(a, node, false);
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "other"}));
}

TEST_F(ActionManagerTest, StepThatRemovesAnotherTargetsEntry)
{
    Probe* a = Probe::create(10.0f, &log, "a");
    Probe* b = Probe::create(10.0f, &log, "b");
    a->onStep = [&] { manager->removeAllActionsFromTarget(other); };
    manager->addAction(a, node, false);
    manager->addAction(b, other, false);
    manager->update(0.1f);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
}

// A node the manager held last goes when its entry ends; its going may end the entry the walk
// comes to next: the walk goes on from the one after, which still steps this frame.
TEST_F(ActionManagerTest, AnEntrysEndThatEndsTheNextOneLeavesTheWalkWhole)
{
    auto* leaving = new TakesItsCompanionsActions(manager, other);
    Node* third = Node::create();
    third->retain();
    manager->addAction(Probe::create(0, &log, "ends"), leaving, false);
    leaving->release(); // the entry holds it alone now
    manager->addAction(Probe::create(10.0f, &log, "companion"), other, false);
    manager->addAction(Probe::create(10.0f, &log, "third"), third, false);
    // A zero-time action ends at its second step.
    manager->update(0.1f);
    log.clear();
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"ends", "third"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(other), 0);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(third), 1);
    third->release();
}

// Removing every action releases nodes the manager held last; one whose going ends another
// node's entry leaves the rest of the removal whole.
TEST_F(ActionManagerTest, RemovingAllWhileANodesGoingEndsAnotherEntryEndsThemAll)
{
    auto* leaving = new TakesItsCompanionsActions(manager, other);
    Node* third = Node::create();
    third->retain();
    manager->addAction(Probe::create(10.0f), leaving, false);
    leaving->release();
    manager->addAction(Probe::create(10.0f), other, false);
    manager->addAction(Probe::create(10.0f), third, false);
    manager->removeAllActions();
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(other), 0);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(third), 0);
    third->release();
}

TEST_F(ActionManagerTest, TagsAndCounts)
{
    std::vector<Probe*> probes;
    for (int i = 0; i < 5; ++i) {
        Probe* p = Probe::create(10.0f, &log, std::to_string(i));
        p->setTag(i % 2 == 0 ? 7 : 3);
        probes.push_back(p);
        manager->addAction(p, node, false);
    }
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 5);
    EXPECT_EQ(manager->getActionByTag(3, node), probes[1]);
    EXPECT_EQ(manager->getActionByTag(9, node), nullptr);
    EXPECT_EQ(manager->getActionByTag(3, other), nullptr);

    manager->removeAllActionsByTag(7, node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 2);
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"1", "3"}));

    manager->removeActionByTag(3, node);
    EXPECT_EQ(manager->getActionByTag(3, node), probes[3]);
    manager->removeActionByTag(3, other); // no entry: nothing
    manager->removeAllActionsByTag(3, node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    manager->removeAction(nullptr);
    manager->removeAllActionsFromTarget(nullptr);
    manager->pauseTarget(other);
    manager->resumeTarget(other);
}

TEST_F(ActionManagerTest, PauseAllAndResumeRestoresOnlyRunningTargets)
{
    Node* third = Node::create();
    manager->addAction(Probe::create(10.0f), node, false);
    manager->addAction(Probe::create(10.0f), other, true);
    manager->addAction(Probe::create(10.0f), third, false);
    Vector<Node*> paused = manager->pauseAllRunningActions();
    ASSERT_EQ(paused.size(), 2);
    EXPECT_EQ(paused.at(0), node);
    EXPECT_EQ(paused.at(1), third);
    manager->resumeTargets(paused);

    auto* onOther = static_cast<Probe*>(manager->getActionByTag(-1, other));
    auto* onNode = static_cast<Probe*>(manager->getActionByTag(-1, node));
    manager->update(0.1f);
    EXPECT_TRUE(onOther->times.empty());
    EXPECT_EQ(onNode->times.size(), 1u);
    manager->removeAllActions();
}

TEST_F(ActionManagerTest, NodeForwardsToItsManager)
{
    node->setActionManager(manager);
    Probe* p = Probe::create(10.0f);
    p->setTag(4);
    EXPECT_EQ(node->runAction(p), p);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    EXPECT_EQ(node->getActionByTag(4), p);
    manager->update(0.1f);
    EXPECT_TRUE(p->times.empty()); // a node that is not running queues paused
    node->onEnter();
    manager->update(0.1f);
    EXPECT_EQ(p->times.size(), 1u);
    node->pause();
    manager->update(0.1f);
    EXPECT_EQ(p->times.size(), 1u);
    node->resume();
    node->stopActionByTag(4);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);

    node->runAction(Probe::create(10.0f));
    ActionManager* replacement = new ActionManager();
    node->setActionManager(replacement); // drops the actions of the old manager
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    replacement->release();
    node->onExit();
}

// One action object drives one node at a time. Started on a second node while it runs on the
// first, it would drive the second while the first's entry still steps it, and go on working
// on whichever node went first: the second start is refused with a line.
TEST_F(ActionManagerTest, AnActionThatRunsIsNotStartedAgain)
{
    const char* const line = "ActionManager::addAction: the action already runs on a node";
    auto refusals = [&](const std::function<void()>& calls) {
        testing::internal::CaptureStdout();
        calls();
        const std::string out = testing::internal::GetCapturedStdout();
        int count = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ++count;
        return count;
    };

    Probe* p = Probe::create(1.0f);
    manager->addAction(p, node, false);
    manager->update(0.5f);
    EXPECT_EQ(refusals([&] {
                  manager->addAction(p, other, false);
                  manager->addAction(p, node, false); // nor twice on one node
              }),
              2);
    EXPECT_EQ(p->getTarget(), node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(other), 0);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    // An instant action is always done, but it still runs where it was started.
    auto* instant = Show::create();
    manager->addAction(instant, node, true);
    EXPECT_EQ(refusals([&] { manager->addAction(instant, other, false); }), 1);

    // One a sequence drives (started, not done) is refused too.
    Probe* inner = Probe::create(1.0f);
    manager->addAction(Sequence::create(inner, Probe::create(1.0f), nullptr), other, false);
    manager->update(0.1f);
    ASSERT_EQ(inner->getTarget(), other);
    EXPECT_EQ(refusals([&] { manager->addAction(inner, node, false); }), 1);

    // Let go of before it was done, or done, an action starts again on any node.
    EXPECT_EQ(refusals([&] {
                  manager->removeAction(p);
                  manager->addAction(p, other, false);
              }),
              0);
    EXPECT_EQ(p->getTarget(), other);
    for (int i = 0; i < 3; ++i)
        manager->update(0.5f);
    EXPECT_EQ(p->stopped, 1);
    EXPECT_EQ(refusals([&] { manager->addAction(p, node, false); }), 0);
    EXPECT_EQ(p->getTarget(), node);
    manager->removeAllActions();
    EXPECT_EQ(refusals([&] { manager->addAction(p, other, false); }), 0);
}

// The same one level down: a container starts its inner actions on its own node, so an action
// shared by two containers that run on two nodes would drive whichever node started it last,
// and go on writing it once that node is freed. The second container runs a copy of it, as one
// that shares an action with another (a transition's one jump for two scenes) expects; the
// shared action itself is refused on another node. Each container kind, and the action alone.
TEST_F(ActionManagerTest, AnInnerActionRunsInOneTreeAtATime)
{
    const char* const line = "ActionManager::addAction: the action already runs on a node";
    Node* third = Node::create();
    struct Kind
    {
        const char* name;
        std::function<Action*(ActionInterval*)> make;
    };
    const Kind kinds[] = {
        {"sequence", [](ActionInterval* a) { return Sequence::create(a, DelayTime::create(1), nullptr); }},
        {"spawn", [](ActionInterval* a) { return Spawn::create(DelayTime::create(1), a, nullptr); }},
        {"repeat", [](ActionInterval* a) { return Repeat::create(a, 2); }},
        {"repeat_forever", [](ActionInterval* a) { return RepeatForever::create(a); }},
        {"speed", [](ActionInterval* a) { return Speed::create(a, 1); }},
        {"ease", [](ActionInterval* a) { return EaseIn::create(a, 2); }},
        {"targeted", [third](ActionInterval* a) { return TargetedAction::create(third, a); }},
        {"nested", [](ActionInterval* a) { return Sequence::create(Spawn::create(a, nullptr), nullptr); }},
        {"alone", [](ActionInterval* a) { return a; }},
    };
    for (const Kind& k : kinds) {
        Probe* shared = Probe::create(1.0f);
        Action* first = k.make(shared);
        manager->addAction(first, node, false);
        manager->update(0.1f);
        Node* driven = k.name == std::string("targeted") ? third : node;
        ASSERT_EQ(shared->getTarget(), driven) << k.name;

        Sequence* second = Sequence::create(DelayTime::create(0.01f), shared, nullptr);
        testing::internal::CaptureStdout();
        manager->addAction(second, other, false);
        manager->addAction(shared, other, false);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find(line), out.rfind(line)) << k.name << ": one refusal\n" << out;
        EXPECT_NE(out.find(line), std::string::npos) << k.name << out;
        EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(other), 1) << k.name;
        auto* copy = dynamic_cast<Probe*>(second->getInnerActionAt(1));
        ASSERT_NE(copy, nullptr) << k.name;
        EXPECT_NE(copy, shared) << k.name;
        EXPECT_EQ(copy->getRunningRoot(), second) << k.name;
        EXPECT_EQ(shared->getRunningRoot(), first) << k.name;
        for (int i = 0; i < 3; ++i)
            manager->update(0.1f);
        EXPECT_EQ(copy->getTarget(), other) << k.name;
        if (!shared->isDone()) {
            EXPECT_EQ(shared->getTarget(), driven) << k.name;
        }

        // Let go of, every action of the tree may run again.
        manager->removeAllActionsFromTarget(node);
        manager->removeAllActionsFromTarget(other);
        EXPECT_EQ(shared->getRunningRoot(), nullptr) << k.name;
        manager->addAction(shared, other, false);
        EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(other), 1) << k.name;
        manager->removeAllActionsFromTarget(other);
    }
}

// A spawn of one action twice, nested `levels` deep: 2^(levels + 1) - 1 actions as it runs and
// as a copy holds them, from levels + 1 objects.
Action* doubled(int levels, Probe* leaf)
{
    FiniteTimeAction* tree = leaf;
    for (int i = 0; i < levels; ++i)
        tree = Spawn::createWithTwoActions(tree, tree);
    return tree;
}

// An action held in two places of a tree is stepped, and copied, in each: thirty containers
// each holding one action twice would step it a billion times a frame, and a clone of them
// would take gigabytes. Past a bound of actions so counted the tree is refused, with a line
// naming the call, where it would run or be copied: run by a manager, cloned, reversed, made
// the inner action of a copying container, or grown by a running container's new inner
// action. Within the bound it runs and copies as before.
TEST_F(ActionManagerTest, ATreeThatWouldRunOrCopyPastTheBoundIsRefused)
{
    // A count that missed the doubling would let a clone of 2^31 actions take the machine.
    talp::test::MemoryBound bound("trees past the bound", size_t(1) << 30);
    const size_t most = Action::kMostTreeActions;
    auto lines = [&](const std::function<void()>& calls) {
        testing::internal::CaptureStdout();
        calls();
        return testing::internal::GetCapturedStdout();
    };
    Action* small = doubled(12, Probe::create(1.0f));
    EXPECT_EQ(small->countTreeActions(), 8191u);
    Action* copy = small->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->countTreeActions(), 8191u);
    EXPECT_EQ(lines([&] { manager->addAction(small, node, false); }), "");
    manager->update(0.1f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    manager->removeAllActions();

    // 2^16 - 1 actions fit; one level more does not.
    EXPECT_EQ(doubled(15, Probe::create(1.0f))->countTreeActions(), most - 1);
    EXPECT_EQ(doubled(16, Probe::create(1.0f))->countTreeActions(), most + 1);
    Action* big = doubled(30, Probe::create(1.0f));
    EXPECT_EQ(big->countTreeActions(), most + 1);
    std::string out = lines([&] {
        EXPECT_EQ(big->clone(), nullptr);
        EXPECT_EQ(big->reverse(), nullptr);
        EXPECT_EQ(ReverseTime::create(static_cast<FiniteTimeAction*>(big)), nullptr);
        manager->addAction(big, node, false);
    });
    const std::string past = "more than " + std::to_string(most) + " actions";
    EXPECT_NE(out.find("Action::clone: the copy would hold " + past), std::string::npos) << out;
    EXPECT_NE(out.find("Action::reverse: the copy would hold " + past), std::string::npos) << out;
    EXPECT_NE(out.find("ActionManager::addAction: the action would run " + past), std::string::npos) << out;
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(big->getRunningRoot(), nullptr);

    // A running spawn of one repeat twice, given an inner action of 2^16 - 1 for the repeat,
    // would run twice as many: it goes on with the repeat's probe.
    Probe* probe = Probe::create(1.0f);
    Repeat* repeat = Repeat::create(probe, 5);
    Spawn* root = Spawn::createWithTwoActions(repeat, repeat);
    manager->addAction(root, node, false);
    manager->update(0.1f);
    auto* grown = static_cast<FiniteTimeAction*>(doubled(15, Probe::create(1.0f)));
    out = lines([&] { repeat->setInnerAction(grown); });
    EXPECT_NE(out.find("Repeat::setInnerAction: the running action would run " + past), std::string::npos) << out;
    EXPECT_EQ(repeat->getInnerActionAt(0), probe);
    EXPECT_EQ(probe->getRunningRoot(), root);
    EXPECT_EQ(grown->getRunningRoot(), nullptr);
    const size_t before = probe->times.size();
    manager->update(0.1f);
    EXPECT_GT(probe->times.size(), before);
    // One that fits is taken.
    auto* fits = static_cast<FiniteTimeAction*>(doubled(8, Probe::create(1.0f)));
    EXPECT_EQ(lines([&] { repeat->setInnerAction(fits); }), "");
    EXPECT_EQ(repeat->getInnerActionAt(0), fits);
    EXPECT_EQ(fits->getRunningRoot(), root);
    manager->update(0.1f);
}

// The same over any leaf.
FiniteTimeAction* doubledTree(int levels, FiniteTimeAction* leaf)
{
    FiniteTimeAction* tree = leaf;
    for (int i = 0; i < levels; ++i)
        tree = Spawn::createWithTwoActions(tree, tree);
    return tree;
}

// A copy is counted whole: the tree of the container copied, before (copies of an action held
// twice are two), and the copy, after (a reversed grid effect is a reverse-time over a copy, two
// actions). No copy holds more than the bound, whichever container makes it and whichever of
// its inner copies would cross it.
TEST_F(ActionManagerTest, ACopyHoldsNoMoreThanTheBound)
{
    const size_t most = Action::kMostTreeActions;
    auto lines = [&](const std::function<void()>& calls) {
        testing::internal::CaptureStdout();
        calls();
        return testing::internal::GetCapturedStdout();
    };
    const std::string past = "the copy would hold more than " + std::to_string(most) + " actions";
    auto delays = [](int levels) { return doubledTree(levels, DelayTime::create(1.0f)); };

    // 2^16 - 1 actions copy; one level more, twice as many, do not.
    Action* fits = delays(15);
    std::string out = lines([&] {
        ASSERT_NE(fits->clone(), nullptr);
        EXPECT_EQ(fits->clone()->countTreeActions(), most - 1);
        ASSERT_NE(fits->reverse(), nullptr);
        EXPECT_EQ(fits->reverse()->countTreeActions(), most - 1);
    });
    EXPECT_EQ(out, "");
    Action* twice = delays(16);
    out = lines([&] {
        EXPECT_EQ(twice->clone(), nullptr);
        EXPECT_EQ(twice->reverse(), nullptr);
    });
    EXPECT_NE(out.find("Action::clone: " + past), std::string::npos) << out;
    EXPECT_NE(out.find("Action::reverse: " + past), std::string::npos) << out;

    // Each container over a tree of 2^16 - 1 holds the bound and copies; over one action more
    // its copy would not hold them.
    struct Kind
    {
        const char* name;
        std::function<Action*(ActionInterval*)> wrap;
    };
    const Kind kinds[] = {
        {"repeat", [](ActionInterval* a) { return Repeat::create(a, 3); }},
        {"repeat_forever", [](ActionInterval* a) { return RepeatForever::create(a); }},
        {"speed", [](ActionInterval* a) { return Speed::create(a, 2); }},
        {"targeted", [this](ActionInterval* a) { return TargetedAction::create(other, a); }},
        {"reverse_time", [](ActionInterval* a) { return ReverseTime::create(a); }},
        {"ease_in", [](ActionInterval* a) { return EaseIn::create(a, 2); }},
        {"ease_sine", [](ActionInterval* a) { return EaseSineIn::create(a); }},
        {"ease_elastic", [](ActionInterval* a) { return EaseElasticIn::create(a, 0.3f); }},
        {"ease_bezier", [](ActionInterval* a) { return EaseBezierAction::create(a); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        Action* atTheBound = k.wrap(static_cast<ActionInterval*>(delays(15)));
        ASSERT_NE(atTheBound, nullptr);
        ASSERT_EQ(atTheBound->countTreeActions(), most);
        Action* overTheBound = k.wrap(Repeat::create(delays(15), 2));
        ASSERT_NE(overTheBound, nullptr);
        ASSERT_EQ(overTheBound->countTreeActions(), most + 1);
        out = lines([&] {
            Action* copy = atTheBound->clone();
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->countTreeActions(), most);
            Action* reversed = atTheBound->reverse();
            ASSERT_NE(reversed, nullptr);
            EXPECT_LE(reversed->countTreeActions(), most);
        });
        EXPECT_EQ(out, "");
        out = lines([&] {
            EXPECT_EQ(overTheBound->clone(), nullptr);
            EXPECT_EQ(overTheBound->reverse(), nullptr);
        });
        EXPECT_NE(out.find("Action::clone: " + past), std::string::npos) << out;
        EXPECT_NE(out.find("Action::reverse: " + past), std::string::npos) << out;
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    // The two-action containers: two halves of 2^15 - 1 copy, a tree of 2^16 - 1 and one more do not.
    for (bool sequence : {true, false}) {
        SCOPED_TRACE(sequence ? "sequence" : "spawn");
        auto pair = [sequence](FiniteTimeAction* a, FiniteTimeAction* b) -> FiniteTimeAction* {
            if (sequence) return Sequence::createWithTwoActions(a, b);
            return Spawn::createWithTwoActions(a, b);
        };
        FiniteTimeAction* halves = pair(delays(14), delays(14));
        EXPECT_EQ(halves->countTreeActions(), most - 1);
        EXPECT_EQ(lines([&] { EXPECT_NE(halves->clone(), nullptr); }), "");
        FiniteTimeAction* oneMore = pair(delays(15), DelayTime::create(1.0f));
        EXPECT_EQ(oneMore->countTreeActions(), most + 1);
        out = lines([&] {
            EXPECT_EQ(oneMore->clone(), nullptr);
            EXPECT_EQ(oneMore->reverse(), nullptr);
        });
        EXPECT_NE(out.find("Action::clone: " + past), std::string::npos) << out;
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // A tree of grid effects within the bound whose reverse would not be: refused once made.
    auto shakes = [](int levels) { return doubledTree(levels, Shaky3D::create(1, Size(2, 2), 1, false)); };
    FiniteTimeAction* shaking = shakes(15);
    EXPECT_EQ(shaking->countTreeActions(), most - 1);
    out = lines([&] {
        EXPECT_NE(shaking->clone(), nullptr);
        EXPECT_EQ(shaking->reverse(), nullptr);
    });
    EXPECT_EQ(out.find("Action::clone"), std::string::npos) << out;
    EXPECT_NE(out.find("Action::reverse: " + past), std::string::npos) << out;
    FiniteTimeAction* fewer = shakes(14);
    EXPECT_EQ(lines([&] {
                  Action* reversed = fewer->reverse();
                  ASSERT_NE(reversed, nullptr);
                  EXPECT_EQ(reversed->countTreeActions(), (most - 1) / 2 + most / 4);
              }),
              "");
}

// A running container given an inner action another running tree holds takes a copy of it (or
// refuses one with no copy); given itself, or nothing, it refuses. One it takes starts on the
// container's node.
TEST_F(ActionManagerTest, ARunningContainerTakesACopyOfAnInnerActionRunningElsewhere)
{
    Probe* elsewhere = Probe::create(1.0f);
    manager->addAction(elsewhere, other, false);
    // The plain ease has no copy.
    ActionEase* uncopied = ActionEase::create(Probe::create(1.0f));
    manager->addAction(uncopied, other, false);
    struct Kind
    {
        const char* name;
        std::function<Action*(ActionInterval*)> make;
        std::function<void(Action*, ActionInterval*)> set;
    };
    const Kind kinds[] = {
        {"repeat", [](ActionInterval* a) { return Repeat::create(a, 5); },
         [](Action* c, ActionInterval* a) { static_cast<Repeat*>(c)->setInnerAction(a); }},
        {"repeat_forever", [](ActionInterval* a) { return RepeatForever::create(a); },
         [](Action* c, ActionInterval* a) { static_cast<RepeatForever*>(c)->setInnerAction(a); }},
        {"speed", [](ActionInterval* a) { return Speed::create(a, 1); },
         [](Action* c, ActionInterval* a) { static_cast<Speed*>(c)->setInnerAction(a); }},
    };
    for (const Kind& k : kinds) {
        Probe* inner = Probe::create(1.0f);
        Action* container = k.make(inner);
        manager->addAction(container, node, false);
        manager->update(0.1f);
        testing::internal::CaptureStdout();
        k.set(container, uncopied);
        k.set(container, nullptr);
        // Holding itself, through an action that holds it (a speed is no interval action).
        auto* interval = dynamic_cast<ActionInterval*>(container);
        if (interval) k.set(container, EaseIn::create(interval, 2));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("setInnerAction: the action already runs on a node"), std::string::npos) << k.name << out;
        EXPECT_NE(out.find("setInnerAction: action must be non-null"), std::string::npos) << k.name << out;
        if (interval) {
            EXPECT_NE(out.find("setInnerAction: an action cannot hold itself"), std::string::npos) << k.name << out;
        }
        EXPECT_EQ(container->getInnerActionAt(0), inner) << k.name;

        k.set(container, elsewhere);
        auto* copy = dynamic_cast<Probe*>(container->getInnerActionAt(0));
        ASSERT_NE(copy, nullptr) << k.name;
        EXPECT_NE(copy, elsewhere) << k.name;
        EXPECT_EQ(copy->getTarget(), node) << k.name;
        EXPECT_EQ(copy->getRunningRoot(), container) << k.name;
        EXPECT_EQ(elsewhere->getTarget(), other) << k.name;
        EXPECT_EQ(elsewhere->getRunningRoot(), elsewhere) << k.name;
        EXPECT_EQ(inner->getRunningRoot(), nullptr) << k.name;
        manager->update(0.1f);
        EXPECT_FALSE(copy->times.empty()) << k.name;
        manager->removeAllActionsFromTarget(node);
        EXPECT_EQ(copy->getRunningRoot(), nullptr) << k.name;
    }
}

// A step's script may call the manager back: its update again (refused with a line, the walk
// goes on), or drop the last reference to it.
TEST_F(ActionManagerTest, AStepMayCallTheManagerBack)
{
    Probe* again = Probe::create(1.0f);
    Probe* after = Probe::create(1.0f);
    again->onStep = [this] { manager->update(0.1f); };
    manager->addAction(again, node, false);
    manager->addAction(after, other, false);
    testing::internal::CaptureStdout();
    manager->update(0.1f);
    manager->update(0.1f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ActionManager::update: called from an action this manager is stepping"), std::string::npos)
        << out;
    EXPECT_EQ(after->times.size(), 2u);
    EXPECT_EQ(again->times.size(), 2u);

    auto* own = new ActionManager();
    Probe* last = Probe::create(1.0f);
    Probe* next = Probe::create(1.0f);
    last->onStep = [&own] { own->release(); };
    own->addAction(last, node, false);
    own->addAction(next, other, false);
    own->update(0.1f);
    EXPECT_EQ(next->times.size(), 1u);
    EXPECT_EQ(next->getRunningRoot(), nullptr);
}

} // namespace
