// Sequence, Spawn, Repeat, RepeatForever, ReverseTime, TargetedAction, Speed, DelayTime
// and ExtraAction: how they split time between their inner actions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "ActionTestSupport.h"
#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/scene/Node.h"

using namespace talp;

namespace {

using Log = std::vector<std::string>;

// An interval action that writes what is done to it into a shared log; its clones
// write into the same log, its reverse under the name with a prime.
class Recorder : public ActionInterval
{
public:
    // The log is kept as a bare pointer: it has to outlive the action and every clone or reverse
    // made from it. Each method below writes through it without a null test, so an action of this
    // class has to be made here.
    static Recorder* create(float duration, Log* log, const std::string& name)
    {
        auto* r = new Recorder();
        r->initWithDuration(duration);
        r->_log = log;
        r->_name = name;
        r->autorelease();
        return r;
    }

    Recorder* clone() const override { return create(_duration, _log, _name); }
    // A second reverse adds another prime, so reversing "r" twice logs as "r''" and not as "r"
    // again.
    Recorder* reverse() const override { return create(_duration, _log, _name + "'"); }
    // The override replaces the base start, so it has to pass the call on.
    void startWithTarget(Node* target) override
    {
        ActionInterval::startWithTarget(target);
        _log->push_back(_name + " start");
    }
    void update(float t) override
    {
        char buf[64];
        // Three decimals hide float rounding, which lets a test compare whole logs as text: the
        // 0.7 left over from 2.7 prints as 0.700. A name too long for the buffer would be cut, not
        // written past its end.
        std::snprintf(buf, sizeof buf, "%s u=%.3f", _name.c_str(), t);
        _log->push_back(buf);
    }
    void stop() override
    {
        _log->push_back(_name + " stop");
        ActionInterval::stop();
    }

private:
    Log* _log = nullptr;
    std::string _name;
};

// An instant action that counts how often it is applied.
class Counter : public ActionInstant
{
public:
    // Clones and reverses get the same pointer, so one count covers an action and all the copies a
    // composite makes of it.
    static Counter* create(int* count)
    {
        auto* c = new Counter();
        c->_count = count;
        c->autorelease();
        return c;
    }
    Counter* clone() const override { return create(_count); }
    Counter* reverse() const override { return create(_count); }
    // Counts at any time value, so a second update of the same instant shows up as one too many.
    void update(float) override { ++*_count; }

private:
    int* _count = nullptr;
};

// A node on stage driven by a manager of its own, stepped with chosen frame times.
class Composite : public talp::test::ActionTest
{
protected:
    // Recorders get the address of this member. Each test has a fixture of its own and starts with
    // an empty log; a test that checks a second run clears it in between.
    Log log;
};

TEST_F(Composite, SequenceHandsOverAtTheSplit)
{
    // The whole lasts 1 + 3 = 4, which puts the split at 1 / 4 = 0.25. Time 0.1 gives a 0.1 / 0.25
    // = 0.4, and time 0.625 gives b (0.625 - 0.25) / 0.75 = 0.5.
    Sequence* seq = Sequence::createWithTwoActions(Recorder::create(1, &log, "a"), Recorder::create(3, &log, "b"));
    ASSERT_NE(seq, nullptr);
    EXPECT_FLOAT_EQ(seq->getDuration(), 4.0f);
    seq->startWithTarget(node);
    for (float t : {0.1f, 0.25f, 0.625f, 1.0f})
        seq->update(t);
    // No manager drives this sequence, so the test has to stop it itself. That adds "b stop"
    // alone, because a was stopped at the handover.
    seq->stop();
    // A time exactly on the split already belongs to the second action: 0.25 finishes a and also
    // starts b at 0.
    EXPECT_EQ(log, (Log{"a start", "a u=0.400", "a u=1.000", "a stop", "b start", "b u=0.000", "b u=0.500", "b u=1.000",
                        "b stop"}));
}

TEST_F(Composite, SequenceEnteredPastItsSplitRunsTheFirstActionWhole)
{
    Sequence* inner = Sequence::createWithTwoActions(Recorder::create(1, &log, "a"), Recorder::create(1, &log, "b"));
    Sequence* outer = Sequence::createWithTwoActions(inner, Recorder::create(2, &log, "c"));
    outer->startWithTarget(node);
    // The outer sequence lasts 4 and splits at 0.5, so 0.375 becomes 0.375 / 0.5 = 0.75 inside,
    // and b gets (0.75 - 0.5) / 0.5 = 0.5. Although a was never updated before, it still gets its
    // start, its end value and its stop, so its effect is not lost.
    outer->update(0.375f); // inner local time 0.75, past its split of 0.5
    EXPECT_EQ(log, (Log{"a start", "a u=1.000", "a stop", "b start", "b u=0.500"}));
}

TEST_F(Composite, SequenceOfZeroDurationActions)
{
    // Instant then interval: split 0, the instant one applies in the first frame and
    // the move is started in the same update with time 0.
    int calls = 0;
    Sequence* seq = Sequence::createWithTwoActions(Counter::create(&calls), Recorder::create(1, &log, "m"));
    node->runAction(seq);
    manager->update(0.5f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log, (Log{"m start", "m u=0.000"}));
    // These frames bring the time to 0.5 and then 1.0, where the sequence ends and is stopped; the
    // last one finds nothing to run.
    frames(3, 0.5f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.back(), "m stop");
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    // Two instants: stored with the epsilon duration, each applied exactly once.
    int first = 0, second = 0;
    Sequence* both = Sequence::createWithTwoActions(Counter::create(&first), Counter::create(&second));
    EXPECT_FLOAT_EQ(both->getDuration(), FLT_EPSILON);
    node->runAction(both);
    // The first frame has time 0, yet it applies both: the first action has no length, so the
    // second is reached in the same update. The next frame brings the end time and must not apply
    // the second one again.
    manager->update(0.1f);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    manager->update(0.1f);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
}

TEST_F(Composite, SequenceCreateForms)
{
    // One action is padded with a step of no length.
    Sequence* one = Sequence::create(Recorder::create(2, &log, "a"), nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_FLOAT_EQ(one->getDuration(), 2.0f);
    one->startWithTarget(node);
    one->update(1.0f);
    // The padding step writes nothing to the log, so the last entry is still the stop of a.
    EXPECT_EQ(log.back(), "a stop");

    // A list folds to the left and stops at the first null.
    log.clear();
    // The fold gives ((a, b), c), with the outer split at 2 / 4 = 0.5. The recorder behind the
    // null is created but never joins, or the duration would be 13.
    Sequence* three = Sequence::create(Recorder::create(1, &log, "a"), Recorder::create(1, &log, "b"),
                                       Recorder::create(2, &log, "c"), nullptr, Recorder::create(9, &log, "x"));
    ASSERT_NE(three, nullptr);
    EXPECT_FLOAT_EQ(three->getDuration(), 4.0f);
    three->startWithTarget(node);
    three->update(0.0f);
    three->update(1.0f);
    // One jump from 0 to 1 still takes each action through its end in order. There is no "c stop",
    // because c is the last action and nothing here stops the outer sequence.
    EXPECT_EQ(log, (Log{"a start", "a u=0.000", "a u=1.000", "a stop", "b start", "b u=1.000", "b stop", "c start",
                        "c u=1.000"}));

    Vector<FiniteTimeAction*> list;
    // With nothing to run, an empty list gives null rather than an empty sequence, so callers that
    // build lists have to check the result.
    EXPECT_EQ(Sequence::create(list), nullptr);
    list.pushBack(DelayTime::create(1));
    Sequence* single = Sequence::create(list);
    ASSERT_NE(single, nullptr);
    EXPECT_FLOAT_EQ(single->getDuration(), 1.0f);
    list.pushBack(DelayTime::create(2));
    list.pushBack(DelayTime::create(3));
    EXPECT_FLOAT_EQ(Sequence::create(list)->getDuration(), 6.0f);

    EXPECT_EQ(Sequence::create(nullptr), nullptr);
    // A missing half makes the whole creation fail.
    EXPECT_EQ(Sequence::createWithTwoActions(DelayTime::create(1), nullptr), nullptr);
}

TEST_F(Composite, SequenceUnderReverseTimeRunsBackAcrossTheSplit)
{
    Sequence* seq = Sequence::createWithTwoActions(Recorder::create(1, &log, "a"), Recorder::create(1, &log, "b"));
    ReverseTime* back = ReverseTime::create(seq);
    back->startWithTarget(node);
    // ReverseTime hands on 1 - t, so its first update enters the sequence at its end: a is run
    // whole and b is put at 1.
    back->update(0.0f);
    back->update(0.25f);
    // Here the sequence gets 0.25, which is before its split of 0.5. On the way back b is first
    // taken to 0 and stopped, then a is started again and gets 0.25 / 0.5 = 0.5.
    back->update(0.75f);
    back->update(1.0f);
    EXPECT_EQ(log, (Log{"a start", "a u=1.000", "a stop", "b start", "b u=1.000", "b u=0.500", "b u=0.000", "b stop",
                        "a start", "a u=0.500", "a u=0.000"}));
}

TEST_F(Composite, SequenceReverseAndCloneAreIndependent)
{
    Sequence* seq = Sequence::createWithTwoActions(MoveBy::create(1, Vec2(10, 0)), MoveBy::create(1, Vec2(0, 5)));
    Sequence* copy = seq->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, seq);
    Node* other = Node::create();
    other->setActionManager(manager);
    parent->addChild(other);

    node->runAction(seq);
    other->runAction(copy);
    frames(3, 0.5f); // seq at 0.5 of its time; both move alike
    EXPECT_EQ(node->getPosition(), Vec2(10, 0));
    EXPECT_EQ(other->getPosition(), Vec2(10, 0));
    // Stopping the copy halfway must leave the original running, which shows that the two share no
    // inner actions or progress.
    other->stopAllActions();
    frames(2, 0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(10, 5));
    EXPECT_EQ(other->getPosition(), Vec2(10, 0));

    Sequence* back =
        Sequence::createWithTwoActions(MoveBy::create(1, Vec2(10, 0)), MoveBy::create(1, Vec2(0, 5)))->reverse();
    ASSERT_NE(back, nullptr);
    node->runAction(back);
    // Five frames are needed for two seconds, since the first one brings time 0. The moves are
    // relative, so the reverse leads from (10, 5) back to the origin.
    frames(5, 0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));

    // Reversing a sequence that holds an action with no reverse gives null, not a crash.
    EXPECT_EQ(Sequence::createWithTwoActions(ScaleTo::create(1, 2), DelayTime::create(1))->reverse(), nullptr);
}

TEST_F(Composite, SpawnPadsTheShorterAction)
{
    // b is padded with a delay of 1.5, so its inner sequence splits at 0.5 / 2 = 0.25 and b
    // reaches its end at the second update.
    Spawn* spawn = Spawn::createWithTwoActions(Recorder::create(2, &log, "a"), Recorder::create(0.5f, &log, "b"));
    ASSERT_NE(spawn, nullptr);
    EXPECT_FLOAT_EQ(spawn->getDuration(), 2.0f);
    spawn->startWithTarget(node);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
        spawn->update(t);
    // This adds "a stop" alone; b was stopped when its padding took over.
    spawn->stop();
    // b runs inside a Sequence padded with a delay, so it starts lazily and is then
    // held at its end while the delay runs.
    EXPECT_EQ(log, (Log{"a start", "a u=0.000", "b start", "b u=0.000", "a u=0.250", "b u=1.000", "b stop", "a u=0.500",
                        "a u=1.000", "a stop"}));

    // The same with the longer one second.
    log.clear();
    Spawn* other = Spawn::createWithTwoActions(Recorder::create(1, &log, "a"), Recorder::create(4, &log, "b"));
    EXPECT_FLOAT_EQ(other->getDuration(), 4.0f);
    other->startWithTarget(node);
    other->update(0.5f);
    // The longer b is started directly with the spawn, while the padded a waits for the first
    // update, hence "b start" comes first. The updates still go in argument order. For a the split
    // is 1 / 4, so time 0.5 runs it whole.
    EXPECT_EQ(log, (Log{"b start", "a start", "a u=1.000", "a stop", "b u=0.500"}));
}

TEST_F(Composite, SpawnCreateFormsAndRun)
{
    Spawn* one = Spawn::create(MoveBy::create(1, Vec2(10, 0)), nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_FLOAT_EQ(one->getDuration(), 1.0f);
    Vector<FiniteTimeAction*> none;
    EXPECT_EQ(Spawn::create(none), nullptr);
    EXPECT_EQ(Spawn::create(nullptr), nullptr);

    Spawn* three = Spawn::create(MoveBy::create(1, Vec2(10, 0)), MoveBy::create(2, Vec2(0, 10)),
                                 RotateBy::create(0.5f, 90), nullptr);
    EXPECT_FLOAT_EQ(three->getDuration(), 2.0f);
    node->runAction(three);
    // Half a second has passed after these two frames. The two moves change the same position and
    // must add up: 10 * 0.5 on x and 10 * 0.25 on y, while the half-second rotation is already
    // complete.
    frames(2, 0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(5, 2.5f));
    EXPECT_FLOAT_EQ(node->getRotation(), 90.0f);
    frames(4, 0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(10, 10));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    Spawn* back = Spawn::create(MoveBy::create(1, Vec2(10, 0)), MoveBy::create(2, Vec2(0, 10)), nullptr)->reverse();
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->getDuration(), 2.0f);
    node->runAction(back);
    frames(5, 0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
}

TEST_F(Composite, RepeatCountsAndAWholeJumpToTheEnd)
{
    Recorder* inner = Recorder::create(2, &log, "r");
    Repeat* rep = Repeat::create(inner, 3);
    ASSERT_NE(rep, nullptr);
    EXPECT_FLOAT_EQ(rep->getDuration(), 6.0f);
    EXPECT_EQ(rep->getInnerAction(), inner);
    rep->startWithTarget(node);
    rep->update(1.0f);
    EXPECT_TRUE(rep->isDone());
    // Every repetition ended with update(1); the last one is stopped.
    int ends = 0;
    for (auto& e : log)
        ends += e == "r u=1.000";
    // This is a lower bound because one repetition can get time 1 more than once, as the log of
    // the next test shows.
    EXPECT_GE(ends, 3);
    EXPECT_EQ(log.back(), "r stop");
    EXPECT_EQ(log.front(), "r start");
}

TEST_F(Composite, RepeatStepsEachRepetitionFromItsStart)
{
    Repeat* rep = Repeat::create(Recorder::create(1, &log, "r"), 2);
    rep->startWithTarget(node);
    for (float t : {0.0f, 0.25f, 0.5f, 0.625f, 0.75f, 1.0f})
        rep->update(t);
    // Crossing into the second repetition ends the first and gives the second its
    // own time fraction (0.125 of the whole is a quarter of one repetition).
    EXPECT_EQ(log, (Log{"r start", "r u=0.000", "r u=0.500", "r u=1.000", "r u=1.000", "r stop", "r start", "r u=0.250",
                        "r u=0.500", "r u=1.000", "r stop"}));
    EXPECT_TRUE(rep->isDone());

    // Through the manager: three moves of 10 end 30 away and the action is dropped.
    node->runAction(Repeat::create(MoveBy::create(1, Vec2(10, 0)), 3));
    // The first frame brings time 0, so the twelfth is at 2.75 of 3 seconds and the action is
    // still running; one more frame ends it.
    frames(12, 0.25f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    manager->update(0.25f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_NEAR(node->getPositionX(), 30.0f, 1e-4f);

    // Its reverse brings the node back.
    node->runAction(Repeat::create(MoveBy::create(1, Vec2(10, 0)), 3)->reverse());
    frames(14, 0.25f);
    EXPECT_NEAR(node->getPositionX(), 0.0f, 1e-4f);
}

TEST_F(Composite, RepeatOfAnInstantAppliesOneLessThanAsked)
{
    int calls = 0;
    Repeat* rep = Repeat::create(Counter::create(&calls), 3);
    // The clone is taken before the original runs and counts into the same variable, which is why
    // the count is set back before each run.
    Repeat* copy = rep->clone();
    node->runAction(rep);
    manager->update(0.1f);
    EXPECT_EQ(calls, 0);
    manager->update(0.1f);
    EXPECT_EQ(calls, 2); // both in the frame its time reaches the end
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    calls = 0;
    node->runAction(copy);
    frames(3, 0.1f);
    EXPECT_EQ(calls, 2);

    calls = 0;
    // With a single repetition, one less than asked is none: the action ends in its first frame
    // without applying the instant.
    node->runAction(Repeat::create(Counter::create(&calls), 1));
    manager->update(0.1f);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    // Zero repetitions of an instant: nothing applied, done at once.
    Repeat* zero = Repeat::create(Counter::create(&calls), 0);
    zero->startWithTarget(node);
    EXPECT_TRUE(zero->isDone());
    EXPECT_EQ(Repeat::create(nullptr, 2), nullptr);
}

TEST_F(Composite, RepeatForeverCarriesTheExcessTime)
{
    Recorder* inner = Recorder::create(1, &log, "r");
    RepeatForever* forever = RepeatForever::create(inner);
    ASSERT_NE(forever, nullptr);
    forever->startWithTarget(node);
    forever->step(0.0f);
    // The step takes the inner action to its end, starts it again and carries on with the rest,
    // 0.7. The full round in between is skipped and leaves no entry, and no round ends with a
    // stop.
    forever->step(2.7f);
    EXPECT_EQ(log, (Log{"r start", "r u=0.000", "r u=1.000", "r start", "r u=0.000", "r u=0.700"}));
    EXPECT_NEAR(inner->getElapsed(), 0.7f, 1e-5f);
    EXPECT_FALSE(forever->isDone());
    forever->stop();
    EXPECT_EQ(log.back(), "r u=0.700"); // the inner action is not stopped

    // Through the manager it never ends, and the rounds join without losing time.
    node->runAction(RepeatForever::create(MoveBy::create(1, Vec2(10, 0))));
    // Ten of the eleven frames advance the clock, so 2.5 seconds move the node by 25.
    frames(11, 0.25f);
    EXPECT_NEAR(node->getPositionX(), 25.0f, 1e-4f);
    // Another 400 * 0.25 = 100 seconds add 1000. The tolerance is wider because rounding adds up
    // over many rounds.
    frames(400, 0.25f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    EXPECT_NEAR(node->getPositionX(), 1025.0f, 1e-2f);
}

TEST_F(Composite, RepeatForeverInsideACompositeDoesNothing)
{
    log.clear();
    RepeatForever* forever = RepeatForever::create(Recorder::create(1, &log, "r"));
    forever->startWithTarget(node);
    // Starting the action also starts its inner one, which logs, so the log is emptied again
    // before the update is checked.
    log.clear();
    // The rounds are driven by step. A composite passes time on through update, which does nothing
    // here.
    forever->update(0.5f);
    EXPECT_TRUE(log.empty());

    RepeatForever* copy = forever->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getInnerAction(), forever->getInnerAction());
    RepeatForever* back = forever->reverse();
    ASSERT_NE(back, nullptr);
    back->startWithTarget(node);
    EXPECT_EQ(log.back(), "r' start");
}

TEST_F(Composite, DelayTimeAndExtraAction)
{
    DelayTime* delay = DelayTime::create(0.5f);
    EXPECT_FLOAT_EQ(delay->getDuration(), 0.5f);
    EXPECT_FLOAT_EQ(delay->reverse()->getDuration(), 0.5f);
    EXPECT_FLOAT_EQ(delay->clone()->getDuration(), 0.5f);
    // A delay of zero is stored with the epsilon duration, unlike the ExtraAction below, whose
    // duration stays 0.
    EXPECT_FLOAT_EQ(DelayTime::create(0)->getDuration(), FLT_EPSILON);
    node->runAction(delay);
    frames(2, 0.25f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    manager->update(0.25f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));

    ExtraAction* extra = ExtraAction::create();
    EXPECT_FLOAT_EQ(extra->getDuration(), 0.0f);
    EXPECT_TRUE(extra->isDone());
    EXPECT_NE(extra->clone(), nullptr);
    EXPECT_NE(extra->reverse(), nullptr);
}

TEST_F(Composite, SpeedScalesTime)
{
    Speed* fast = Speed::create(MoveBy::create(2, Vec2(100, 0)), 2);
    ASSERT_NE(fast, nullptr);
    EXPECT_FLOAT_EQ(fast->getSpeed(), 2.0f);
    node->runAction(fast);
    frames(4, 0.25f); // the first frame only starts the clock
    // Three frames count, and 3 * 0.25 * 2 = 1.5 of the move's 2 seconds gives 75.
    EXPECT_NEAR(node->getPositionX(), 75.0f, 1e-4f);
    manager->update(0.25f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_NEAR(node->getPositionX(), 100.0f, 1e-4f);

    Speed* slow = Speed::create(MoveBy::create(1, Vec2(10, 0)), 0.5f);
    Speed* back = slow->reverse();
    Speed* copy = slow->clone();
    EXPECT_FLOAT_EQ(back->getSpeed(), 0.5f);
    EXPECT_NE(copy->getInnerAction(), slow->getInnerAction());
    // The clone was made earlier and must keep its own speed of 0.5.
    slow->setSpeed(1.0f);
    EXPECT_FLOAT_EQ(copy->getSpeed(), 0.5f);
    node->runAction(back);
    // At half speed the one-second move takes two, so eight counted frames after the first bring
    // the node from 100 to 90.
    frames(9, 0.25f);
    EXPECT_NEAR(node->getPositionX(), 90.0f, 1e-4f);

    MoveBy* replacement = MoveBy::create(1, Vec2(1, 1));
    slow->setInnerAction(replacement);
    EXPECT_EQ(slow->getInnerAction(), replacement);
    EXPECT_EQ(Speed::create(nullptr, 1), nullptr);
}

TEST_F(Composite, ReverseTimeRunsACopyBackwards)
{
    node->setPosition(Vec2(5, 5));
    MoveTo* move = MoveTo::create(1, Vec2(25, 5));
    unsigned int refs = move->getReferenceCount();
    ReverseTime* back = ReverseTime::create(move);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(move->getReferenceCount(), refs); // a copy is held, not the action
    EXPECT_FLOAT_EQ(back->getDuration(), 1.0f);
    node->runAction(back);
    // The first frame has time 0, which the inner move gets as 1, so the node jumps straight to
    // the far end and then travels back to where it stood.
    manager->update(0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(25, 5));
    manager->update(0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(15, 5));
    manager->update(0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(5, 5));
    // The action passed in was never started, since the copy did all the work; it has no target
    // and can be used elsewhere.
    EXPECT_EQ(move->getTarget(), nullptr);
    EXPECT_EQ(move->getOriginalTarget(), nullptr);

    // Its reverse is the plain action again; its clone runs backwards too.
    FiniteTimeAction* forward = back->reverse();
    ASSERT_NE(dynamic_cast<MoveTo*>(forward), nullptr);
    ASSERT_NE(dynamic_cast<ReverseTime*>(back->clone()), nullptr);
}

TEST_F(Composite, TargetedActionDrivesItsForcedTarget)
{
    // This node is neither on the stage nor given a manager. It moves because the action runs on
    // the other node and passes its updates on.
    Node* other = Node::create();
    unsigned int refs = other->getReferenceCount();
    TargetedAction* targeted = TargetedAction::create(other, MoveBy::create(1, Vec2(10, 0)));
    ASSERT_NE(targeted, nullptr);
    EXPECT_EQ(other->getReferenceCount(), refs + 1);
    EXPECT_EQ(targeted->getForcedTarget(), other);
    node->runAction(targeted);
    frames(3, 0.5f);
    EXPECT_EQ(other->getPosition(), Vec2(10, 0));
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    TargetedAction* back = TargetedAction::create(other, MoveBy::create(1, Vec2(10, 0)))->reverse();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getForcedTarget(), other);
    back->startWithTarget(node);
    back->update(1.0f);
    back->stop();
    // The first run left the forced target at (10, 0), and the reversed move starts from there.
    EXPECT_EQ(other->getPosition(), Vec2(0, 0));
    EXPECT_EQ(back->getTarget(), node); // its own target is kept

    targeted->retain();
    targeted->setForcedTarget(nullptr);
    EXPECT_EQ(targeted->getForcedTarget(), nullptr);
    targeted->release();
    // This has to stay the last step: objects held by nothing but the pool go here, and the local
    // pointers to them must not be used afterwards.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

} // namespace
