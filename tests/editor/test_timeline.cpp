// Timeline frames, timelines and the timeline action: key frames entered and tweened, both
// searches, event frames, play ranges and listeners that stop the action or drop its node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talp/actions/ActionManager.h"
#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/editor/readers/timeline/Frame.h"
#include "talp/editor/readers/timeline/Timeline.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"

using namespace talp;
using namespace studio::timeline;

namespace {

// Each test gets its own node. The fixture holds a reference to it, so what happens to the release
// pool during a test does not decide how long the node lives.
class TimelineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        node = Node::create();
        node->retain();
    }
    void TearDown() override
    {
        // The fixture drops its reference first and clears the pool afterwards, so objects that
        // the test left there do not pile up into the next test.
        node->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    Node* node = nullptr;
};

// The frame is not retained for the caller, so add it to a timeline or finish with it before the
// pool is cleared. Tweening is on unless switched off.
PositionFrame* positionAt(unsigned index, float x, float y, bool tween = true)
{
    PositionFrame* f = PositionFrame::create();
    f->setFrameIndex(index);
    f->setPosition(Vec2(x, y));
    f->setTween(tween);
    return f;
}

EventFrame* eventAt(unsigned index, const std::string& name)
{
    EventFrame* f = EventFrame::create();
    f->setFrameIndex(index);
    f->setEvent(name);
    return f;
}

// A timeline and its action, bound to a node, with the events emitted recorded.
struct Rig
{
    // The same tag goes on the timeline and into the node's user object, because that pairing is
    // how startWithTarget finds the node for a timeline. The constructor does not bind, so a test
    // can add its key frames first and then call bind().
    explicit Rig(Node* node, int tag = 1)
    {
        action = ActionTimeline::create();
        action->retain();
        timeline = Timeline::create();
        timeline->setActionTag(tag);
        action->addTimeline(timeline);
        // Records an event as name@index, for instance "a@5", so one comparison covers names,
        // order and repeats. The cast is unchecked and relies on the callback being given an
        // EventFrame. The lambda captures this, so the Rig has to stay where it is for as long as
        // the action can emit.
        action->setFrameEventCallFunc([this](Frame* f) {
            events.push_back(static_cast<EventFrame*>(f)->getEvent() + "@" + std::to_string(f->getFrameIndex()));
        });
        node->setUserObject(ActionTimelineData::create(tag));
        target = node;
    }
    // Balances the retain in the constructor. The timeline is a plain pointer that the Rig neither
    // retains nor releases.
    ~Rig() { action->release(); }
    void bind() { action->startWithTarget(target); }

    ActionTimeline* action;
    Timeline* timeline;
    Node* target;
    std::vector<std::string> events;
};

TEST_F(TimelineTest, FrameKindsSetAndTweenTheirProperty)
{
    ColorFrame* c0 = ColorFrame::create();
    ColorFrame* c1 = ColorFrame::create();
    c0->setAlpha(255);
    c0->setColor(Color3B(0, 100, 200));
    c1->setAlpha(0);
    c1->setColor(Color3B(255, 0, 200));
    c0->setNode(node);
    // onEnter writes the frame's own value at once and takes the next key frame as the target of
    // the tween. apply then takes the fraction of the way there, so it has to come after onEnter.
    c0->onEnter(c1, 0);
    EXPECT_EQ(node->getOpacity(), 255);
    c0->apply(0.5f);
    EXPECT_EQ(node->getOpacity(), 127); // 127.5 truncated
    // Red goes from 0 to 255 and is truncated like the opacity. Green falls from 100 to 0 and is
    // 50 halfway, while blue is 200 at both ends and stays.
    EXPECT_EQ(node->getColor().r, 127);
    EXPECT_EQ(node->getColor().g, 50);
    EXPECT_EQ(node->getColor().b, 200);

    RotationFrame* r0 = RotationFrame::create();
    RotationFrame* r1 = RotationFrame::create();
    r0->setRotation(350);
    r1->setRotation(10);
    r0->setNode(node);
    r0->onEnter(r1, 0);
    r0->apply(0.5f);
    // 350 + (10 - 350) * 0.5 = 180. The plain difference is used, so the node turns back through
    // 340 degrees and not forward through 20.
    EXPECT_FLOAT_EQ(node->getRotation(), 180.0f); // no wrapping

    // Tween off: the value jumps on enter and stays.
    ScaleFrame* s0 = ScaleFrame::create();
    ScaleFrame* s1 = ScaleFrame::create();
    s0->setScale(2);
    s1->setScale(4);
    s0->setTween(false);
    s0->setNode(node);
    s0->onEnter(s1, 0);
    s0->apply(0.5f);
    EXPECT_FLOAT_EQ(node->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(node->getScaleY(), 2.0f);

    // Equal positions: apply leaves a position set by other code alone.
    PositionFrame* p0 = positionAt(0, 5, 5);
    PositionFrame* p1 = positionAt(10, 5, 5);
    p0->setNode(node);
    p0->onEnter(p1, 0);
    node->setPosition(Vec2(99, 99));
    p0->apply(0.5f);
    // If apply wrote the start value plus a zero difference, this would read 5.
    EXPECT_FLOAT_EQ(node->getPositionX(), 99.0f);

    // The last key frame tweens towards itself: nothing moves.
    PositionFrame* last = positionAt(10, 1, 2);
    last->setNode(node);
    last->onEnter(last, 10);
    node->setPosition(Vec2(7, 7));
    last->apply(0.7f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 7.0f);

    // A frame without a node does nothing; other kinds set their property in steps.
    ZOrderFrame* z = ZOrderFrame::create();
    z->setZOrder(4);
    // Entered before it has a node, which has to be harmless. The same call after setNode is the
    // one that sets the order to 4.
    z->onEnter(z, 0);
    z->setNode(node);
    z->onEnter(z, 0);
    EXPECT_EQ(node->getLocalZOrder(), 4);
    VisibleFrame* v = VisibleFrame::create();
    v->setVisible(false);
    v->setNode(node);
    v->onEnter(v, 0);
    EXPECT_FALSE(node->isVisible());
    AnchorPointFrame* a = AnchorPointFrame::create();
    a->setAnchorPoint(Vec2(0, 1));
    a->setNode(node);
    a->onEnter(a, 0);
    EXPECT_FLOAT_EQ(node->getAnchorPoint().y, 1.0f);
    RotationSkewFrame* rs0 = RotationSkewFrame::create();
    RotationSkewFrame* rs1 = RotationSkewFrame::create();
    rs1->setSkewX(20);
    rs1->setSkewY(40);
    rs0->setNode(node);
    rs0->onEnter(rs1, 0);
    // A quarter of the way from 0 to 20 is 5 and from 0 to 40 is 10, so the two axes are tweened
    // separately.
    rs0->apply(0.25f);
    EXPECT_FLOAT_EQ(node->getRotationSkewX(), 5.0f);
    EXPECT_FLOAT_EQ(node->getRotationSkewY(), 10.0f);

    // A texture frame on a node that is not a sprite leaves it alone.
    TextureFrame* t = TextureFrame::create();
    t->setTextureName("none.png");
    const Size sizeBefore = node->getContentSize();
    const ssize_t childrenBefore = node->getChildrenCount();
    t->setNode(node);
    t->onEnter(t, 0);
    EXPECT_EQ(t->getNode(), node);
    EXPECT_EQ(t->getTextureName(), "none.png");
    EXPECT_EQ(node->getContentSize(), sizeBefore);
    EXPECT_EQ(node->getChildrenCount(), childrenBefore);
    EXPECT_FLOAT_EQ(node->getRotationSkewX(), 5.0f) << "the node keeps what the earlier frames set";
}

TEST_F(TimelineTest, CloneCopiesValuesButNoBindings)
{
    Timeline* timeline = Timeline::create();
    EventFrame* e = eventAt(7, "boom");
    e->setTween(false);
    timeline->addFrame(e);
    // By now the source has both a timeline and a node, so the null checks on the copy below show
    // that clone left them out and not that they were never set.
    e->setNode(node);
    auto* copy = static_cast<EventFrame*>(e->clone());
    EXPECT_EQ(copy->getFrameIndex(), 7u);
    EXPECT_FALSE(copy->isTween());
    // The test never sets this flag, so an event frame has it from creation and its copy has it
    // too.
    EXPECT_TRUE(copy->isEnterWhenPassed());
    EXPECT_EQ(copy->getEvent(), "boom");
    EXPECT_EQ(copy->getNode(), nullptr);
    EXPECT_EQ(copy->getTimeline(), nullptr);

    timeline->setActionTag(9);
    timeline->setNode(node);
    Timeline* tcopy = timeline->clone();
    EXPECT_EQ(tcopy->getActionTag(), 9);
    EXPECT_EQ(tcopy->getNode(), nullptr);
    ASSERT_EQ(tcopy->getFrames().size(), 1);
    // The frames of a cloned timeline belong to the copy. If they still pointed at the source
    // timeline, the two could not be used independently.
    EXPECT_EQ(tcopy->getFrames().at(0)->getTimeline(), tcopy);

    ScaleFrame* s = ScaleFrame::create();
    // Different values per axis, so a clone that copied one scale to both axes would fail.
    s->setScaleX(3);
    s->setScaleY(0.5f);
    auto* scopy = static_cast<ScaleFrame*>(s->clone());
    EXPECT_FLOAT_EQ(scopy->getScaleX(), 3.0f);
    EXPECT_FLOAT_EQ(scopy->getScaleY(), 0.5f);
}

// Checks gotoFrame from several starting points: between two key frames, past the last one, on the
// same frame again and backwards.
TEST_F(TimelineTest, RandomAccessEntersTheKeyFrameInForce)
{
    Timeline* timeline = Timeline::create();
    timeline->gotoFrame(3); // empty: nothing
    timeline->stepToFrame(3);
    timeline->addFrame(positionAt(0, 0, 0));
    timeline->addFrame(positionAt(10, 100, 0));
    timeline->addFrame(positionAt(20, 100, 50));
    timeline->setNode(node);

    // Frame 15 is halfway between the key frames at 10 and 20. X is 100 at both, and Y is 0 + 50 *
    // 0.5 = 25.
    timeline->gotoFrame(15);
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
    EXPECT_FLOAT_EQ(node->getPositionY(), 25.0f);

    // Past the last key frame there is nothing to tween towards, so the node holds that frame's
    // position.
    timeline->gotoFrame(25);
    EXPECT_FLOAT_EQ(node->getPositionY(), 50.0f);
    // Already current: not entered again, so a position set meanwhile stays.
    node->setPosition(Vec2(1, 1));
    timeline->gotoFrame(25);
    EXPECT_FLOAT_EQ(node->getPositionX(), 1.0f);

    // Jumping back makes the key frame at 0 current again: 100 * 5 / 10 = 50.
    timeline->gotoFrame(5);
    EXPECT_FLOAT_EQ(node->getPositionX(), 50.0f);
}

TEST_F(TimelineTest, BeforeTheFirstKeyFrameItHoldsAndThenTweens)
{
    Timeline* timeline = Timeline::create();
    timeline->addFrame(positionAt(5, 10, 0));
    timeline->addFrame(positionAt(10, 20, 0));
    timeline->setNode(node);
    timeline->gotoFrame(2);
    EXPECT_FLOAT_EQ(node->getPositionX(), 10.0f); // entered with itself: no tween
    // Frame 6 is one fifth of the way from 5 to 10, giving 10 + 10 * 0.2 = 12. The key frame at 5
    // was already current with itself as target, so skipping the second entry because the frame is
    // unchanged would leave the node at 10.
    timeline->gotoFrame(6);
    EXPECT_FLOAT_EQ(node->getPositionX(), 12.0f); // entered again, now towards frame 10
}

TEST_F(TimelineTest, PlayingFromBeforeTheFirstEventEmitsInOrder)
{
    Rig rig(node);
    rig.timeline->addFrame(eventAt(5, "a"));
    rig.timeline->addFrame(eventAt(20, "b"));
    rig.bind();
    // Frame 0 lies before the first event. Going there must not emit "a" early, nor use it up so
    // that it is missing when play reaches frame 5.
    rig.timeline->gotoFrame(0);
    for (unsigned f = 1; f <= 21; ++f)
        rig.timeline->stepToFrame(f);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"a@5", "b@20"}));
}

TEST_F(TimelineTest, SequentialStepsEmitEventsSteppedOver)
{
    Rig rig(node);
    rig.timeline->addFrame(eventAt(5, "a"));
    rig.timeline->addFrame(eventAt(12, "b"));
    rig.timeline->addFrame(eventAt(20, "c"));
    rig.bind();

    // The step to 6 passes "a", the step to 11 passes nothing, and the step to 21 passes both 12
    // and 20, so one step can emit several events in frame order.
    rig.timeline->stepToFrame(6);
    rig.timeline->stepToFrame(11);
    rig.timeline->stepToFrame(21);
    std::vector<std::string> forward{"a@5", "b@12", "c@20"};
    EXPECT_EQ(rig.events, forward);

    // Backwards from 14 to 6: the walk wraps through the end of the list.
    rig.events.clear();
    rig.timeline->gotoFrame(14);
    // Going to 14 enters the key frame at 12 and emits "b". Clearing again leaves just what the
    // backward step emits.
    rig.events.clear();
    rig.timeline->stepToFrame(6);
    // The walk starts at "b", goes on to "c" at 20 and then round to "a" at 5, where it stops
    // because 6 lies between 5 and 12. A backward step can therefore emit an event that lies ahead
    // of the starting point.
    std::vector<std::string> wrapped{"c@20", "a@5"};
    EXPECT_EQ(rig.events, wrapped);

    // Random access emits only the key frame it enters.
    rig.events.clear();
    rig.timeline->gotoFrame(19);
    EXPECT_EQ(rig.events, std::vector<std::string>{"b@12"});
}

TEST_F(TimelineTest, AKeyFrameSpanBeyondIntIsSteppedThroughOnce)
{
    // From a binary file a frame index is any unsigned value; the span from 5 to it is
    // wider than int, so the stepping must not re-enter the first frame every step.
    for (unsigned last : {2147483652u, 4294967295u}) {
        Rig rig(node);
        rig.timeline->addFrame(eventAt(5, "a"));
        rig.timeline->addFrame(eventAt(last, "b"));
        rig.bind();
        // Five steps inside the same span must emit "a" once. The repeated step to the last index
        // below likewise must not emit "b" twice.
        for (unsigned f = 5; f <= 9; ++f)
            rig.timeline->stepToFrame(f);
        rig.timeline->stepToFrame(last);
        rig.timeline->stepToFrame(last);
        EXPECT_EQ(rig.events, (std::vector<std::string>{"a@5", "b@" + std::to_string(last)})) << last;
        rig.events.clear();
        // 2^31 + 2 is below both values of last, so the key frame at 5 is in force again, even
        // though the target itself does not fit in an int.
        rig.timeline->gotoFrame(2147483650u);
        EXPECT_EQ(rig.events, std::vector<std::string>{"a@5"}) << last;
    }
}

TEST_F(TimelineTest, FramesOutOfOrderAreSortedAndNeverReadPastTheEnd)
{
    Timeline* timeline = Timeline::create();
    timeline->addFrame(positionAt(20, 200, 0));
    timeline->addFrame(positionAt(0, 0, 0));
    timeline->addFrame(positionAt(10, 100, 0));
    timeline->setNode(node);
    // Unsorted: both searches stay inside the list and end somewhere defined.
    for (unsigned f : {0u, 5u, 15u, 25u, 3u}) {
        timeline->gotoFrame(f);
        timeline->stepToFrame(f + 1);
    }
    timeline->sortFrames();
    EXPECT_EQ(timeline->getFrames().at(0)->getFrameIndex(), 0u);
    EXPECT_EQ(timeline->getFrames().at(2)->getFrameIndex(), 20u);
    // Once sorted, 15 falls between 10 and 20: 100 + 100 * 0.5 = 150.
    timeline->gotoFrame(15);
    EXPECT_FLOAT_EQ(node->getPositionX(), 150.0f);
}

TEST_F(TimelineTest, ActionPlaysARangeAndCallsTheLastFrameListenerOnce)
{
    Rig rig(node);
    rig.timeline->addFrame(positionAt(0, 0, 0));
    rig.timeline->addFrame(positionAt(30, 300, 0));
    rig.action->setDuration(30);

    // Before the action has a target, nothing is applied.
    rig.action->gotoFrameAndPlay(5, 20, false);
    EXPECT_TRUE(rig.action->isPlaying());
    EXPECT_FLOAT_EQ(node->getPositionX(), 0.0f);

    rig.bind();
    int lastFrames = 0;
    rig.action->setLastFrameCallFunc([&] {
        // The action still counts as playing while the listener runs. It has stopped by the time
        // the steps are over, as checked below.
        EXPECT_TRUE(rig.action->isPlaying());
        ++lastFrames;
    });
    const float dt = 1.0f / 60.0f;
    // At 60 frames a second this moves from frame 5 to 6.5. The current frame is the whole part,
    // 6, and the position follows that whole frame: 6 * 10 = 60, not 65.
    rig.action->step(1.5f * dt);
    EXPECT_EQ(rig.action->getCurrentFrame(), 6);
    EXPECT_NEAR(node->getPositionX(), 60.0f, 0.01f);
    // Far more steps than the range has frames left, so a listener called again after the end
    // would show up in the count.
    for (int i = 0; i < 40; ++i)
        rig.action->step(dt);
    EXPECT_EQ(lastFrames, 1);
    EXPECT_FALSE(rig.action->isPlaying());
    // The end of a play is not the end of the action: it does not report itself done, and it can
    // still be moved to other frames below.
    EXPECT_FALSE(rig.action->isDone());

    // Out of the play range: ignored.
    rig.action->setCurrentFrame(50);
    EXPECT_NE(rig.action->getCurrentFrame(), 50);
    rig.action->setCurrentFrame(10);
    EXPECT_EQ(rig.action->getCurrentFrame(), 10);

    rig.action->gotoFrameAndPause(12);
    EXPECT_NEAR(node->getPositionX(), 120.0f, 0.01f);
    rig.action->step(dt);
    // The step after the pause must not advance the time.
    EXPECT_EQ(rig.action->getCurrentFrame(), 12);
}

TEST_F(TimelineTest, LoopRestartsAndSpeedScalesTime)
{
    Rig rig(node);
    rig.timeline->addFrame(positionAt(0, 0, 0));
    rig.timeline->addFrame(positionAt(10, 100, 0));
    rig.action->setDuration(10);
    rig.bind();
    // Without an explicit range the play covers the duration and loops.
    rig.action->gotoFrameAndPlay(0);
    int ends = 0;
    rig.action->setLastFrameCallFunc([&] { ++ends; });
    for (int i = 0; i < 25; ++i)
        rig.action->step(1.0f / 60.0f);
    // 25 steps are enough for two passes over 10 frames but not for a third.
    EXPECT_EQ(ends, 2);
    EXPECT_TRUE(rig.action->isPlaying());

    rig.action->gotoFrameAndPlay(0, 10, false);
    rig.action->setTimeSpeed(2);
    rig.action->step(1.0f / 60.0f);
    // At speed 2, one sixtieth of a second is worth two frames.
    EXPECT_EQ(rig.action->getCurrentFrame(), 2);
    // Speed 0 freezes the time without ending the play, so the action still counts as playing.
    rig.action->setTimeSpeed(0);
    rig.action->step(1.0f / 60.0f);
    EXPECT_EQ(rig.action->getCurrentFrame(), 2);
    EXPECT_TRUE(rig.action->isPlaying());
}

TEST_F(TimelineTest, ASpeedBeyondTheFrameRangeEndsThePlayAtTheLastFrame)
{
    Rig rig(node);
    rig.timeline->addFrame(positionAt(0, 0, 0));
    rig.timeline->addFrame(positionAt(10, 100, 0));
    rig.action->setDuration(10);
    rig.bind();
    rig.action->gotoFrameAndPlay(0, 10, false);
    // The frame reached is far beyond what an int can hold, and converting such a float to int is
    // undefined in C++. The time has to be limited to the end frame first, which gives the
    // position at frame 10 and a single call of the listener.
    rig.action->setTimeSpeed(1e30f);
    int ends = 0;
    rig.action->setLastFrameCallFunc([&] { ++ends; });
    rig.action->step(1.0f / 60.0f);
    EXPECT_EQ(ends, 1);
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
}

TEST_F(TimelineTest, TimelinesBindByTagAndCloneInTagOrder)
{
    ActionTimeline* action = ActionTimeline::create();
    Timeline* t3 = Timeline::create();
    t3->setActionTag(3);
    Timeline* t1 = Timeline::create();
    t1->setActionTag(1);
    action->addTimeline(t3);
    action->addTimeline(t1);
    // Adding the same timeline twice has no effect, so the count stays at 2.
    action->addTimeline(t1);
    EXPECT_EQ(action->getTimelines().size(), 2);
    EXPECT_EQ(t1->getActionTimeline(), action);

    ActionTimeline* copy = action->clone();
    ASSERT_EQ(copy->getTimelines().size(), 2);
    // The tag 3 timeline was added first, yet the copy lists tag 1 first. Code that uses a clone
    // cannot rely on the order of the addTimeline calls.
    EXPECT_EQ(copy->getTimelines().at(0)->getActionTag(), 1);

    // Pre-order: the later node with the same tag keeps the timeline.
    Node* root = Node::create();
    Node* a = Node::create();
    Node* b = Node::create();
    // The nodes are visited as root, a, b, c. Both a and c carry tag 1, so c, visited later, takes
    // t1 over from a.
    Node* c = Node::create();
    root->addChild(a);
    root->addChild(c);
    a->addChild(b);
    a->setUserObject(ActionTimelineData::create(1));
    b->setUserObject(ActionTimelineData::create(3));
    c->setUserObject(ActionTimelineData::create(1));
    // This is the node's own tag, separate from the tags that bind timelines. startWithTarget
    // passes it on to the action.
    root->setTag(77);
    action->startWithTarget(root);
    EXPECT_EQ(t1->getNode(), c);
    EXPECT_EQ(t3->getNode(), b);
    EXPECT_EQ(action->getTag(), 77);

    action->removeTimeline(t1);
    EXPECT_EQ(t1->getActionTimeline(), nullptr);
    EXPECT_EQ(action->getTimelines().size(), 1);
    // There is no reversed form of this action, so a caller has to expect null.
    EXPECT_EQ(action->reverse(), nullptr);
}

TEST_F(TimelineTest, EmptiedTagEntryKeepsTimeAdvancing)
{
    ActionTimeline* action = ActionTimeline::create();
    Timeline* t = Timeline::create();
    action->addTimeline(t);
    // Takes out the one timeline under its tag. The action has nothing left to apply, but a play
    // from 0 to 2 must still run to its end and call the listener once.
    action->removeTimeline(t);
    action->setDuration(2);
    int ends = 0;
    action->setLastFrameCallFunc([&] { ++ends; });
    action->gotoFrameAndPlay(0, 2, false);
    for (int i = 0; i < 5; ++i)
        action->step(1.0f / 60.0f);
    EXPECT_EQ(ends, 1);
    // A fresh action does nothing on a step.
    ActionTimeline* fresh = ActionTimeline::create();
    fresh->step(1.0f);
    EXPECT_EQ(fresh->getCurrentFrame(), 0);
}

namespace {

// Counts destruction, to see when a removed node really goes.
class CountedNode : public Node
{
public:
    // The counter is stored as a pointer and has to outlive the node. The new node is handed to
    // the pool, so it goes at the next clear unless something such as a parent has retained it.
    static CountedNode* create(int* destroyed)
    {
        auto* n = new CountedNode();
        n->init();
        n->_destroyed = destroyed;
        n->autorelease();
        return n;
    }
    // Writes through the pointer without a check, so nodes of this class have to be made by
    // create().
    ~CountedNode() override { ++*_destroyed; }

private:
    int* _destroyed = nullptr;
};

} // namespace

// Variant 0 removes the node from an event listener, variant 1 stops its actions from one, and
// variant 2 removes the node from the last frame listener. Each does so while the manager's update
// is still running, so the step must not go on using what the listener has just taken away.
TEST_F(TimelineTest, ListenerMayStopTheActionOrRemoveTheNodeMidStep)
{
    ActionManager* manager = Director::getInstance()->getActionManager();
    for (int variant = 0; variant < 3; ++variant) {
        int destroyed = 0;
        Node* parent = Node::create();
        // Retained because the pool is cleared below while the parent is still in use.
        parent->retain();
        CountedNode* target = CountedNode::create(&destroyed);
        parent->addChild(target);
        target->setUserObject(ActionTimelineData::create(1));
        // From here the parent, and no longer the pool, keeps the target alive, so removing it
        // from the parent can really destroy it.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();

        ActionTimeline* action = ActionTimeline::create();
        Timeline* events = Timeline::create();
        events->setActionTag(1);
        events->addFrame(eventAt(2, "a"));
        events->addFrame(eventAt(3, "b"));
        events->addFrame(eventAt(4, "c"));
        Timeline* moves = Timeline::create();
        moves->setActionTag(1);
        moves->addFrame(positionAt(0, 0, 0));
        moves->addFrame(positionAt(10, 100, 0));
        action->addTimeline(events);
        // A second timeline on the same node gives the step more work than the events, so carrying
        // on after a listener has removed the node would touch it.
        action->addTimeline(moves);
        action->setDuration(10);
        int calls = 0;
        if (variant == 0)
            action->setFrameEventCallFunc([&](Frame*) {
                ++calls;
                target->removeFromParent();
            });
        else if (variant == 1)
            action->setFrameEventCallFunc([&](Frame*) {
                ++calls;
                target->stopAllActions();
            });
        else
            action->setLastFrameCallFunc([&] {
                ++calls;
                target->removeFromParent();
            });
        manager->addAction(action, target, false);
        action->gotoFrameAndPlay(0, 10, true);

        if (variant < 2) {
            // One step over all three event frames: the first listener call ends the step.
            manager->update(5.0f / 60.0f);
            // The update goes from frame 0 to 5 and passes the events at 2, 3 and 4. A step that
            // carried on after the first listener call would count 3.
            EXPECT_EQ(calls, 1) << variant;
        } else {
            // The play loops, and 12 updates run past its end at frame 10. The listener removes
            // the node there, and the updates that follow have to cope with the action being gone.
            for (int i = 0; i < 12; ++i)
                manager->update(1.0f / 60.0f);
            EXPECT_EQ(calls, 1);
        }
        // In variant 1 the target is still a child of the parent and lives on. In the other two it
        // has gone by now, once, before the parent is released.
        EXPECT_EQ(destroyed, variant == 1 ? 0 : 1) << variant;
        // In variant 1 this is what lets the target go. Its destructor still writes to the
        // counter, so the release and the clear have to stay inside the loop body where the
        // counter lives.
        parent->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
}

} // namespace
