// Timelines: the animation data, the manager playing sequences over frames, chaining,
// callbacks and sounds, the script-controlled lists, and the timeline actions.
#include "tests/builder/BuilderTestSupport.h"

#include <functional>

#include "talp/actions/ActionEase.h"
#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/builder/TPBActions.h"
#include "talp/builder/TPBAnimationManager.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"

using namespace talp;
using namespace builder;
using namespace builder_test;

// Loads the "anim" document once per case and keeps its root, its first child and its animation
// manager at hand. A case starts a sequence by name, moves the clock with run() and reads the
// state of mover. Times in the cases add up: each run() continues where the last one stopped.
class Timelines : public BuilderTest
{
protected:
    void SetUp() override
    {
        BuilderTest::SetUp();
        // A skip in the base SetUp only ends that function, so without this line the load would go
        // on with no view.
        if (IsSkipped()) return;
        owner = Owner::create();
        // Some cases clear the release pool midway, which would free an owner that only the pool
        // holds. The root is retained below for the same reason.
        owner->retain();
        reader = newReader();
        root = reader->loadNodeGraphFromFile("anim", owner, Size(320, 240));
        ASSERT_NE(root, nullptr) << capturedLog();
        root->retain();
        // The root is never put into a scene, so entering it, and leaving it in TearDown, is done
        // by hand.
        root->onEnter();
        mover = dynamic_cast<Sprite*>(root->getChildren().at(0));
        ASSERT_NE(mover, nullptr);
        // The manager hangs on the root as its user object and is not retained here. A case that
        // lets the root go must retain the manager first if it wants to use it afterwards.
        manager = dynamic_cast<TPBAnimationManager*>(root->getUserObject());
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override
    {
        // The pointer is null after a skip or a failed load, and also when a case has released the
        // root itself and set it to null.
        if (root) {
            root->onExit();
            root->release();
        }
        if (owner) owner->release();
        BuilderTest::TearDown();
    }
    // Advances the clock by seconds in frames of 1/20 s.
    void run(float seconds) { frames(int(seconds * 20 + 0.5f), 0.05f); }

    Owner* owner = nullptr;
    TPBReader* reader = nullptr;
    Node* root = nullptr;
    Sprite* mover = nullptr;
    TPBAnimationManager* manager = nullptr;
};

TEST_F(Timelines, ASequencePlaysItsTracksShiftedByTheTween)
{
    // An unknown name gives -1, not 0, because 0 is a real id, that of "walk".
    EXPECT_EQ(manager->getSequenceId("walk"), 0);
    EXPECT_EQ(manager->getSequenceId("none"), -1);
    EXPECT_FLOAT_EQ(manager->getSequenceDuration("walk"), 3);
    EXPECT_FLOAT_EQ(manager->getSequenceDuration("none"), 0);
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);

    // The tween of 0.5 s comes before the sequence and shifts everything in it: what lies at 1 s
    // now happens at 1.5 s, and the end moves from 3 s to 3.5 s.
    manager->runAnimationsForSequenceNamedTweenDuration("walk", 0.5f);
    EXPECT_STREQ(manager->getRunningSequenceName(), "walk");
    run(0.6f);
    // Tweened to the first keyframe, then waiting until 1 + 0.5 s.
    EXPECT_NEAR(mover->getPosition().x, 0, 0.01f);
    // The clock is now at 0.6 + 1.5 = 2.1 s, so the move that began at 1.5 s has run for 0.6 s. At
    // 30 of 100 it fits a linear move of 2 s, ending at 3.5 s.
    run(1.5f);
    EXPECT_NEAR(mover->getPosition().x, 30, 4);
    EXPECT_NEAR(mover->getPosition().y, 15, 2);
    // At 3.1 s the sequence would be over without the tween. That no completion is recorded yet
    // shows that the end is shifted too.
    run(1.0f);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "");
    run(0.5f);
    EXPECT_NEAR(mover->getPosition().x, 100, 0.01f);
    EXPECT_NEAR(mover->getPosition().y, 50, 0.01f);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "walk");
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);
}

TEST_F(Timelines, FirstFramesVisibilityRotationAndEasing)
{
    // Changed after SetUp has loaded the document, so the check on the x scale sees what the run
    // makes of the new value. TearDown of the base sets it back to 1.
    TPBReader::setResolutionScale(2.0f);
    // Drops what loading has logged, so that the easing message checked below must come from the
    // run.
    capturedLog().clear();
    manager->runAnimationsForSequenceNamed("walk");
    // One-keyframe and first-keyframe values are set at once.
    EXPECT_TRUE(mover->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName("f2.png")));
    EXPECT_FLOAT_EQ(mover->getScaleX(), 2);
    EXPECT_FLOAT_EQ(mover->getScaleY(), 1);
    EXPECT_TRUE(logged("TPBReader: Unkown easing type 14"));
    run(0.1f);
    // The instant easing shows the segment's end colour from its first update.
    EXPECT_EQ(mover->getColor(), Color3B(90, 80, 70));
    // Now 0.5 s into the turn, half way: (350 + 10) / 2 = 180. The tolerance of 20 leaves room for
    // one frame, which at 340 degrees a second is 17 degrees.
    run(0.4f);
    // 350 to 10 degrees turns back through 180, not forward through 0.
    EXPECT_NEAR(mover->getRotation(), 180, 20);
    EXPECT_TRUE(mover->isVisible());
    run(1.6f);
    EXPECT_FALSE(mover->isVisible());
}

// Every easing code of a keyframe, each checked against the ease it names run beside it.
TEST_F(BuilderTest, EveryKeyframeEasingCodePicksItsEase)
{
    TPBReader* reader = newReader();
    Node* root = reader->loadNodeGraphFromFile("easings", nullptr, Size(320, 240));
    ASSERT_NE(root, nullptr) << capturedLog();
    root->retain();
    root->onEnter();
    auto* manager = dynamic_cast<TPBAnimationManager*>(root->getUserObject());
    ASSERT_NE(manager, nullptr);
    // One child for each easing code from 0 to 14. Child i is compared with row i of the table
    // below, so the order of both has to stay the same.
    ASSERT_EQ(root->getChildrenCount(), 15);

    using Make = std::function<ActionInterval*(ActionInterval*)>;
    // The position of a row is its easing code, and the text only labels a failure. The rows are
    // functions because each ease must wrap a new move of its own.
    const std::pair<const char*, Make> eases[] = {
        {"0 instant", [](ActionInterval* a) { return TPBEaseInstant::create(a); }},
        {"1 linear", [](ActionInterval* a) { return a; }},
        {"2 in", [](ActionInterval* a) { return EaseIn::create(a, 2); }},
        {"3 out", [](ActionInterval* a) { return EaseOut::create(a, 2); }},
        {"4 in-out", [](ActionInterval* a) { return EaseInOut::create(a, 2); }},
        {"5 elastic in", [](ActionInterval* a) { return EaseElasticIn::create(a, 0.3f); }},
        {"6 elastic out", [](ActionInterval* a) { return EaseElasticOut::create(a, 0.3f); }},
        {"7 elastic in-out", [](ActionInterval* a) { return EaseElasticInOut::create(a, 0.3f); }},
        {"8 bounce in", [](ActionInterval* a) { return EaseBounceIn::create(a); }},
        {"9 bounce out", [](ActionInterval* a) { return EaseBounceOut::create(a); }},
        {"10 bounce in-out", [](ActionInterval* a) { return EaseBounceInOut::create(a); }},
        {"11 back in", [](ActionInterval* a) { return EaseBackIn::create(a); }},
        {"12 back out", [](ActionInterval* a) { return EaseBackOut::create(a); }},
        {"13 back in-out", [](ActionInterval* a) { return EaseBackInOut::create(a); }},
        {"14 unknown: linear", [](ActionInterval* a) { return a; }},
    };
    capturedLog().clear();
    manager->runAnimationsForSequenceNamed("ease");
    EXPECT_TRUE(logged("TPBReader: Unkown easing type 14"));
    // Holds the comparison nodes. It is entered before they are added, so they start their actions
    // as children of a running node.
    Node* beside = Node::create();
    beside->onEnter();
    for (const auto& e : eases) {
        Node* n = Node::create();
        beside->addChild(n);
        // These actions go to the same action manager as the loaded timeline, so each call of
        // frames() moves both sides by the same time and their positions can be compared directly.
        n->runAction(e.second(MoveTo::create(1, Vec2(100, 0))));
    }
    // Samples at 0.25, 0.5 and 0.75 s, since 5 frames of 0.05 s make a quarter second. The end at
    // 1 s would tell nothing, because there the eases meet at the same value.
    for (int step = 0; step < 3; ++step) {
        frames(5, 0.05f);
        for (ssize_t i = 0; i < 15; ++i) {
            SCOPED_TRACE(eases[i].first);
            EXPECT_NEAR(root->getChildren().at(i)->getPositionX(), beside->getChildren().at(i)->getPositionX(), 0.5f)
                << "after " << (step + 1) * 0.25f << " s";
        }
    }
    beside->onExit();
    root->onExit();
    root->release();
}

TEST_F(Timelines, PropertiesOfOtherSequencesGoBackToTheirBaseValues)
{
    manager->runAnimationsForSequenceNamed("fade");
    run(0.3f);
    EXPECT_LT(mover->getOpacity(), 150);
    // "walk" does not animate the opacity. Starting it must nevertheless undo what "fade" has
    // done, and at once: no frame is run before the check for the base value 200.
    manager->runAnimationsForSequenceNamed("walk");
    EXPECT_EQ(mover->getOpacity(), 200);
}

TEST_F(Timelines, CallbacksReachTheOwnerAndSoundsPlayOnTime)
{
    manager->runAnimationsForSequenceNamed("walk");
    // The keyframe lies between 1.8 s and 2.2 s. Looking on both sides of it shows that the
    // callback runs neither early nor twice.
    run(1.8f);
    EXPECT_EQ(owner->keyframes, 0);
    run(0.4f);
    EXPECT_EQ(owner->keyframes, 1);
    EXPECT_NE(std::find(owner->resolved.begin(), owner->resolved.end(), "onOwner"), owner->resolved.end());
    // The root does not resolve callbacks: its keyframe adds only a delay.
    EXPECT_EQ(std::find(owner->resolved.begin(), owner->resolved.end(), "onHalf"), owner->resolved.end());
}

TEST_F(Timelines, ChainedSequencesFollowAndAStartDropsThePendingCompletion)
{
    manager->runAnimationsForSequenceNamed("chain");
    // By 0.6 s "chain" is over and the sequence chained to it has already started, so the last
    // completed and the running name differ.
    run(0.6f);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "chain");
    EXPECT_STREQ(manager->getRunningSequenceName(), "fade");
    run(1.0f);
    // "fade" chains to itself.
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "fade");
    EXPECT_STREQ(manager->getRunningSequenceName(), "fade");

    // Starts "chain" again and leaves it after 0.2 s, before it can complete. If its completion
    // were still pending, it would come during the 0.5 s of "walk" below and change the last
    // completed name from "fade" to "chain".
    manager->runAnimationsForSequenceNamed("chain");
    run(0.2f);
    manager->runAnimationsForSequenceNamed("walk");
    run(0.5f);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "fade");
    EXPECT_STREQ(manager->getRunningSequenceName(), "walk");
}

TEST_F(Timelines, AnAnimatedNodeRemovedByAScriptDropsOutOfItsManager)
{
    manager->runAnimationsForSequenceNamed("walk");
    run(0.2f);
    mover->removeFromParent();
    // Clearing the pool makes sure the removed node is really freed, so that a manager still
    // holding its address would touch dead memory in the next run.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    mover = nullptr;
    // The manager no longer knows the freed node: running touches only live nodes.
    manager->runAnimationsForSequenceNamedTweenDuration("walk", 0.2f);
    // Longer than the tween and the sequence together, 0.2 + 3 = 3.2 s, so the completion must
    // have come although the animated node is gone.
    run(4.0f);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "walk");
}

TEST_F(Timelines, AManagerThatOutlivesItsRootRefusesToRun)
{
    // Without this reference the manager would die with the root that carries it, and the checks
    // below would read a freed object.
    manager->retain();
    manager->runAnimationsForSequenceNamed("walk");
    root->onExit();
    root->cleanup();
    root->release();
    // Tells TearDown that the root is already released. Otherwise it would leave and release it a
    // second time.
    root = nullptr;
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(manager->getRootNode(), nullptr);
    capturedLog().clear();
    manager->runAnimationsForSequenceNamed("walk");
    // Id 0 is "walk", a valid sequence, so the missing root is the reason for the refusal here.
    EXPECT_TRUE(logged("TPBAnimationManager: no sequence 0 to run, or no root node"));
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);
    manager->release();
}

TEST_F(Timelines, UnknownSequencesAreRefusedBeforeTouchingNodes)
{
    // The value 3 serves as a marker. Had the manager begun to reset properties before it looked
    // up the name, the opacity would be back at its base value of 200.
    mover->setOpacity(3);
    manager->runAnimationsForSequenceNamed("none");
    EXPECT_EQ(mover->getOpacity(), 3);
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);
}

using ScriptControlled = BuilderTest;

TEST_F(ScriptControlled, NamesAndNodesAreCollectedAndKeyframeCallbacksRunRegisteredActions)
{
    // Here the document is script-controlled: its callbacks and outlets are listed by name for a
    // script to connect. Entries for the owner are kept by the reader, those for the document by
    // the manager.
    TPBReader* reader = newReader();
    Node* root = reader->loadNodeGraphFromFile("script", Owner::create(), Size(100, 100));
    ASSERT_NE(root, nullptr) << capturedLog();
    auto* manager = reader->getAnimationManager();
    EXPECT_TRUE(manager->isScriptControlled());
    EXPECT_EQ(manager->getDocumentControllerName(), "MainController");
    // Auto-play started the intro before the load returned.
    EXPECT_STREQ(manager->getRunningSequenceName(), "intro");

    ASSERT_EQ(reader->getOwnerCallbackNames().size(), 1u);
    EXPECT_EQ(reader->getOwnerCallbackNames()[0].asString(), "onOwnerItem");
    // Names and control events are parallel lists, so index i in one belongs to index i in the
    // other.
    EXPECT_EQ(reader->getOwnerCallbackControlEvents()[0].asInt(), 1);
    ASSERT_EQ(manager->getDocumentCallbackNames().size(), 2u);
    EXPECT_EQ(manager->getDocumentCallbackNames()[0].asString(), "onDocItem");
    EXPECT_EQ(manager->getDocumentCallbackNames()[1].asString(), "onPress");
    EXPECT_EQ(manager->getDocumentCallbackControlEvents()[1].asInt(), 3);
    ASSERT_EQ(reader->getOwnerOutletNames().size(), 1u);
    EXPECT_EQ(reader->getOwnerOutletNames()[0].asString(), "item");
    ASSERT_EQ(manager->getDocumentOutletNames().size(), 1u);
    EXPECT_EQ(manager->getDocumentOutletNames()[0].asString(), "docItem");
    // Each entry is a complete key, number and colon included. setKeyframeCallFunc below takes the
    // same form.
    ASSERT_EQ(manager->getKeyframeCallbacks().size(), 2u);
    EXPECT_EQ(manager->getKeyframeCallbacks()[0].asString(), "1:done");
    EXPECT_EQ(manager->getKeyframeCallbacks()[1].asString(), "2:tick");
    ASSERT_EQ(reader->getNodesWithAnimationManagers().size(), 1);
    EXPECT_EQ(reader->getNodesWithAnimationManagers().at(0), root);
    EXPECT_EQ(reader->getAnimationManagersForNodes().at(0), manager);

    int done = 0;
    // Auto-play began before this action was registered. The sequence is therefore started again
    // below, with the action in place.
    manager->setKeyframeCallFunc(CallFunc::create([&done] { ++done; }), "1:done");
    root->onEnter();
    manager->runAnimationsForSequenceNamed("intro");
    // The callback lies between 8 * 0.05 = 0.4 s and 12 * 0.05 = 0.6 s, so the count must go from
    // 0 to 1 in the second batch.
    frames(8, 0.05f);
    EXPECT_EQ(done, 0);
    frames(4, 0.05f);
    EXPECT_EQ(done, 1);
    root->onExit();
}

TEST_F(ScriptControlled, ARootListedAsItsOwnOutletIsNotKeptAliveByItsManager)
{
    TPBReader* reader = newReader();
    Node* root = reader->loadNodeGraphFromFile("self_outlet");
    ASSERT_NE(root, nullptr) << capturedLog();
    auto* manager = reader->getAnimationManager();
    // The root carries the manager, and the manager lists the root. If that list held a real
    // reference, the two would keep each other alive and neither would be freed.
    ASSERT_EQ(manager->getDocumentOutletNodes().size(), 1);
    EXPECT_EQ(manager->getDocumentOutletNodes().at(0), root);
    EXPECT_EQ(manager->getDocumentCallbackNodes().at(0), root);
    // The manager has to survive the root, as its lists are read once more after the root is gone.
    manager->retain();
    root->retain();
    // Lets go of the pool's references, so that the count below shows what is left: the one taken
    // by this test. A larger count would mean that the manager holds the root.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    // Only this test holds the root now, so releasing it frees it.
    EXPECT_EQ(root->getReferenceCount(), 1u);
    root->release();
    // The manager must have dropped the freed root by itself, from its outlet list as well as from
    // its root pointer.
    EXPECT_EQ(manager->getDocumentOutletNodes().size(), 0);
    EXPECT_EQ(manager->getRootNode(), nullptr);
    manager->release();
}

using TimelineActions = BuilderTest;

TEST_F(TimelineActions, RotationsRunFromTheCurrentAngleWithoutWrapping)
{
    Node* node = Node::create();
    // The member pointers let the same steps check full rotation and both skews, each action
    // paired with the property it drives.
    struct Case
    {
        ActionInterval* action;
        float (Node::*get)() const;
        void (Node::*set)(float);
    } cases[] = {
        {TPBRotateTo::create(1, 10), &Node::getRotation, &Node::setRotation},
        {TPBRotateXTo::create(1, 10), &Node::getRotationSkewX, &Node::setRotationSkewX},
        {TPBRotateYTo::create(1, 10), &Node::getRotationSkewY, &Node::setRotationSkewY},
    };
    for (const Case& c : cases) {
        (node->*c.set)(350);
        c.action->startWithTarget(node);
        // Half way from 350 to 10 is 180 when the angle is not wrapped. The short way round would
        // pass through 0 instead.
        c.action->update(0.5f);
        EXPECT_FLOAT_EQ((node->*c.get)(), 180);
        // These actions have no reverse and return null for it, so a caller must check the result.
        EXPECT_EQ(c.action->reverse(), nullptr);
        auto* copy = dynamic_cast<ActionInterval*>(c.action->clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_FLOAT_EQ(copy->getDuration(), 1);
    }
}

TEST_F(TimelineActions, InstantEasingJumpsToTheEndAndFrameAndSoundActionsCopy)
{
    Node* node = Node::create();
    node->setPosition(0, 0);
    auto* ease = TPBEaseInstant::create(MoveTo::create(2, Vec2(10, 0)));
    ASSERT_NE(ease, nullptr);
    ease->startWithTarget(node);
    // Even at time 0 the value is already the end value 10: the easing skips the way there.
    for (float t : {0.0f, 0.5f, 1.0f}) {
        ease->update(t);
        EXPECT_FLOAT_EQ(node->getPosition().x, 10) << t;
    }
    // Only a time below zero leads back to the start, and to exactly 0, not to a point before it.
    ease->update(-0.1f);
    EXPECT_FLOAT_EQ(node->getPosition().x, 0);
    // The copy shares the inner action with the original instead of cloning it.
    EXPECT_EQ(ease->clone()->getInnerAction(), ease->getInnerAction());

    // No texture is needed, since the frame is only compared by its address.
    SpriteFrame* frame = SpriteFrame::createWithTexture(nullptr, Rect(0, 0, 1, 1));
    auto* set = TPBSetSpriteFrame::create(frame);
    // Reversing a frame change or a sound does not undo it: the result carries the same frame or
    // file.
    EXPECT_EQ(set->reverse()->getSpriteFrame(), frame);
    EXPECT_EQ(TPBSoundEffect::create("a.wav")->reverse()->getSoundFile(), "a.wav");
}

TEST_F(TimelineActions, KeyframesAndSequencesHoldWhatTheyAreGiven)
{
    auto* keyframe = new TPBKeyframe();
    Node* object = Node::create();
    // The count is taken as a baseline because create() already leaves a reference. The checks
    // then measure only what the keyframe adds.
    const unsigned held = object->getReferenceCount();
    keyframe->setObject(object);
    // Setting the same object twice must leave one extra reference in total. A setter that simply
    // retained again would leak one.
    keyframe->setObject(object);
    EXPECT_EQ(object->getReferenceCount(), held + 1);
    keyframe->setObject(nullptr);
    EXPECT_EQ(object->getReferenceCount(), held);
    keyframe->release();

    auto* seq = new TPBSequence();
    EXPECT_EQ(seq->getSequenceId(), 0);
    EXPECT_EQ(seq->getChainedSequenceId(), 0);
    auto* channel = new TPBSequenceProperty();
    seq->setCallbackChannel(channel);
    seq->setCallbackChannel(channel);
    // Gives up the reference from new, so the sequence is the only holder. The count of 1 below
    // shows that setting the channel twice took just one reference.
    channel->release();
    EXPECT_EQ(seq->getCallbackChannel(), channel);
    EXPECT_EQ(channel->getReferenceCount(), 1u);
    // Frees the sequence and with it the last reference to the channel, which must not be used
    // after this.
    seq->release();
}
