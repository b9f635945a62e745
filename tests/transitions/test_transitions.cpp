/*
 * Drives scene transitions through a real director on a headless GL view and checks what they do
 * to their two scenes: lifecycle calls, visibility, position, scale, grids, timers and final
 * pixels. Time moves only when a test asks for a frame, so each expected value can be worked out
 * from the number of 1/8 s steps taken. A typical test makes scenes A and B, lets the director
 * enter a transition between them, steps to a chosen moment, compares, then steps on until the
 * incoming scene runs. Tracked scenes append their lifecycle calls to one global list, which has
 * to be emptied before the stretch that a test compares.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "talp/actions/TransitionPageTurn.h"
#include "talp/actions/TransitionProgress.h"
#include "talp/actions/TransitionScene.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/GridBase.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/NodeGrid.h"
#include "talp/scene/ProgressTimer.h"
#include "talp/scene/RenderTexture.h"
#include "talp/scene/Sprite.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {
namespace {

// The 4:3 shape matters to the tests: tile grids of 16 x 12, start offsets of 160 or 120 and the
// timer's centre at (80, 60) all follow from these two sizes.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr long long kFrame = 125000; // microseconds: 1/8 s, exact in binary
// The same span as kFrame, in seconds. The two must change together, since advance() divides by
// this one while frame() adds the other.
constexpr float kStep = 0.125f;

// Shared by all tracked scenes and all tests in the process, so its order is the true order of
// calls across scenes. An uncleared list would carry entries into the next comparison.
std::vector<std::string> g_events;

// A scene that writes its lifecycle calls into g_events.
class TrackedScene : public Scene
{
public:
    // Returns an autoreleased scene, so a caller that needs it beyond the next emptied pool has to
    // retain it or hand it to something that does. The default colour has alpha 0, which means no
    // colour layer is added at all.
    static TrackedScene* create(const std::string& name, const Color4B& color = Color4B(0, 0, 0, 0))
    {
        auto* s = new TrackedScene();
        s->_name = name;
        if (!s->init()) {
            // The object is not in a release pool yet, so the reference from new is given back
            // here by hand.
            s->release();
            return nullptr;
        }
        if (color.a) s->addChild(LayerColor::create(color));
        s->autorelease();
        return s;
    }

    void onEnter() override
    {
        // Each override calls the base first and logs afterwards, so an entry means that the base
        // scene's part of the step is already complete.
        Scene::onEnter();
        g_events.push_back(_name + ":enter");
    }
    void onEnterTransitionDidFinish() override
    {
        Scene::onEnterTransitionDidFinish();
        g_events.push_back(_name + ":enterDone");
    }
    void onExitTransitionDidStart() override
    {
        Scene::onExitTransitionDidStart();
        g_events.push_back(_name + ":exitStart");
    }
    void onExit() override
    {
        Scene::onExit();
        g_events.push_back(_name + ":exit");
    }
    void cleanup() override
    {
        Scene::cleanup();
        g_events.push_back(_name + ":cleanup");
    }

private:
    std::string _name;
};

// A fresh director on a headless view whose frames the test times by hand:
// each frame is 1/8 s. The first scene A is running and entered.
class TransitionTest : public ::testing::Test
{
protected:
    // Microseconds shown to the director. It is static so that the captureless clock lambda in
    // SetUp can read it, and it is set anew for each test.
    static long long s_now;

    void SetUp() override
    {
        // Objects left in the pool by an earlier test go before the old director does. The pool is
        // emptied again below for whatever the shutdown itself puts there.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        if (Director* old = Director::getInstanceIfExists()) {
            old->end();
            // The old director gets one more loop after end(), while the previous test's objects
            // are out of the way, before a new instance is asked for.
            old->mainLoop();
        }
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        s_now = 1000000000;
        // Installed before the new director is fetched, so that its timing starts from the test's
        // clock. The split gives whole seconds and the rest: 1000125000 becomes 1000 s and 125000
        // microseconds.
        Director::setFrameClock([](long& seconds, long& microseconds) {
            seconds = static_cast<long>(s_now / 1000000);
            microseconds = static_cast<long>(s_now % 1000000);
            return true;
        });
        director = Director::getInstance();
        // A fatal failure here makes the test framework skip the test body but still run TearDown,
        // which is why TearDown checks a and b for null.
        ASSERT_TRUE(attachHeadlessView("transitions", kWidth, kHeight)) << "no headless GL surface";
        // Last in the set-up, so that entries logged while the old director shut down do not reach
        // the new test.
        g_events.clear();
    }

    void TearDown() override
    {
        // These releases pair with the retains in twoScenes() and keptScene(). A test that uses
        // neither leaves the pointers null and the list empty.
        if (a) a->release();
        if (b) b->release();
        for (Scene* scene : kept)
            scene->release();
        Director::setFrameClock(nullptr);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    void frame()
    {
        // The clock moves before the loop runs, so the loop sees a full 1/8 s since the previous
        // frame.
        s_now += kFrame;
        director->mainLoop();
    }

    void startWith(Scene* scene)
    {
        director->runWithScene(scene);
        // Two frames let the first scene start and settle. Its own entry events are then dropped,
        // so tests see only what a transition causes.
        frame();
        frame();
        g_events.clear();
    }

    // Replaces the running scene by the transition and runs the frame that
    // enters it plus the one on which its actions take their first (zero) step,
    // so that each further frame moves them on by exactly one step.
    void enter(TransitionScene* t)
    {
        director->replaceScene(t);
        frame();
        // A fatal assertion in a helper returns from the helper only. The calling test goes on,
        // with the failure recorded.
        ASSERT_EQ(director->getRunningScene(), t);
        frame();
    }

    // Frames until `seconds` of the transition's time have passed since its start.
    void advance(float seconds)
    {
        // Rounds to whole frames: 0.375 s gives 3 and 2 s gives 16. Times should be multiples of
        // 1/8 s, because anything else is moved to the nearest frame and the expected values no
        // longer fit.
        for (int i = 0; i < static_cast<int>(std::lround(seconds / kStep)); ++i)
            frame();
    }

    // Frames until the scene runs, at most `limit`; answers how many it took.
    int runUntilRunning(Scene* scene, int limit = 64)
    {
        // A frame always comes before the check, so the answer is at least 1 even if the scene is
        // running already. Reaching the limit gives -1, which is why callers test for a value
        // above 0.
        for (int i = 1; i <= limit; ++i) {
            frame();
            if (director->getRunningScene() == scene) return i;
        }
        return -1;
    }

    Director* director = nullptr;
    TrackedScene* a = nullptr;
    TrackedScene* b = nullptr;
    // More scenes, kept past the frames' pools to the test's end.
    std::vector<Scene*> kept;
    TrackedScene* keptScene(const std::string& name)
    {
        TrackedScene* scene = TrackedScene::create(name);
        // One reference belongs to the fixture until TearDown, so tests may look at the scene
        // after the director has dropped it.
        scene->retain();
        kept.push_back(scene);
        return scene;
    }

    void twoScenes()
    {
        // A is opaque blue and B opaque red. The cross-fade test reads pixels and depends on these
        // two colours having no channel in common.
        a = TrackedScene::create("A", Color4B(0, 0, 255, 255));
        b = TrackedScene::create("B", Color4B(255, 0, 0, 255));
        // Kept past the release pools the frames empty.
        a->retain();
        b->retain();
        startWith(a);
    }
};

long long TransitionTest::s_now = 0;

TEST_F(TransitionTest, LifecycleOrderEventsOffAndFinalScene)
{
    twoScenes();
    TransitionFade* t = TransitionFade::create(1.0f, b);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getOutScene(), a);
    EXPECT_EQ(t->getInScene(), b);

    director->replaceScene(t);
    // One frame without the zero step that enter() adds, so that the list holds nothing but the
    // entry itself.
    frame();
    // The director leaves A's exit to the transition, which only starts it.
    EXPECT_EQ(g_events, (std::vector<std::string>{"A:exitStart", "B:enter"}));
    EXPECT_FALSE(director->getEventDispatcher()->isEnabled());
    g_events.clear();

    // Counting starts after the entering frame, so the zero step is frame 1 and the eighth real
    // step is frame 9. The upper bound leaves two frames for the hand-over.
    const int frames = runUntilRunning(b);
    ASSERT_GT(frames, 0);
    // 1 s of actions in 1/8 s steps after the zero step, then the hand-over tick.
    EXPECT_GE(frames, 9);
    EXPECT_LE(frames, 11);
    // The director did not enter B again; the transition finished both scenes.
    EXPECT_EQ(g_events, (std::vector<std::string>{"A:exit", "B:enterDone", "A:cleanup"}));
    EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(a->isVisible()) << "the outgoing scene is shown again after the hand-over";
    EXPECT_TRUE(b->isRunning());
    EXPECT_FALSE(a->isRunning());
}

TEST_F(TransitionTest, PlainTransitionEndsOnlyThroughFinish)
{
    twoScenes();
    TransitionScene* t = TransitionScene::create(0.5f, b);
    ASSERT_NE(t, nullptr);
    enter(t);
    // Sixteen frames, four times the given duration. The base kind has no actions to end it, so
    // the duration alone must not bring the incoming scene on.
    advance(2.0f);
    EXPECT_EQ(director->getRunningScene(), t);
    t->finish();
    EXPECT_GT(runUntilRunning(b, 3), 0);
}

TEST_F(TransitionTest, ZeroDurationStillHandsOver)
{
    twoScenes();
    TransitionMoveInL* t = TransitionMoveInL::create(0.0f, b);
    ASSERT_NE(t, nullptr);
    director->replaceScene(t);
    // Five frames cover both the entry and the hand-over, since nothing has been stepped since the
    // replacement was asked for.
    EXPECT_GT(runUntilRunning(b, 5), 0);
    EXPECT_EQ(b->getPosition(), Vec2(0, 0));
}

// A scene change while a transition runs: its own actions call back into it, so they stop with
// it; the scene asked for runs, entered by the director; the scenes the transition entered exit
// and, replaced, are cleaned up.
TEST_F(TransitionTest, ReplacedMidWayStopsItsActionsAndTheNextSceneIsEntered)
{
    twoScenes();
    TrackedScene* c = keptScene("C");
    TransitionMoveInL* t = TransitionMoveInL::create(1.0f, b);
    ASSERT_NE(t, nullptr);
    enter(t);
    advance(0.25f);
    // Drops the entry events of the transition, so that the list compared below begins with the
    // replacement.
    g_events.clear();
    director->replaceScene(c);
    frame();
    EXPECT_EQ(director->getRunningScene(), c);
    // Both scenes of the transition exit before either is cleaned up, and all of that comes before
    // C enters. C gets its enterDone in the same frame because no transition leads to it.
    EXPECT_EQ(g_events,
              (std::vector<std::string>{"A:exit", "B:exit", "A:cleanup", "B:cleanup", "C:enter", "C:enterDone"}));
    EXPECT_EQ(b->getNumberOfRunningActions(), 0);
    EXPECT_EQ(b->getPosition(), Vec2(0, 0));
    EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
    // Sixteen more frames, well past the 1 s the transition would have lasted. A leftover action
    // calling back into it would show up here as B replacing C.
    advance(2.0f);
    EXPECT_EQ(director->getRunningScene(), c);
}

TEST_F(TransitionTest, PoppedMidWayTheSceneUnderRunsOnUncleaned)
{
    twoScenes();
    TransitionSlideInL* t = TransitionSlideInL::create(1.0f, b);
    ASSERT_NE(t, nullptr);
    // Pushed instead of replaced, so A stays on the director's stack below the transition. enter()
    // cannot be used because it replaces; the two frames that follow do its stepping by hand.
    director->pushScene(t);
    frame();
    frame();
    advance(0.25f);
    g_events.clear();
    director->popScene();
    frame();
    EXPECT_EQ(director->getRunningScene(), a);
    // B is cleaned up since it leaves for good. A has no cleanup entry: it was still on the stack,
    // so it only exits as part of the transition and is then entered again by the director.
    EXPECT_EQ(g_events, (std::vector<std::string>{"A:exit", "B:exit", "B:cleanup", "A:enter", "A:enterDone"}));
    EXPECT_EQ(a->getNumberOfRunningActions(), 0) << "the outgoing scene's slide stopped";
    EXPECT_EQ(a->getPosition(), Vec2(0, 0));
}

// Pushed over, the transition stops; popped back to, it runs again from its start to its end.
TEST_F(TransitionTest, PushedOverAndPoppedItRunsAgainToItsEnd)
{
    twoScenes();
    TrackedScene* c = keptScene("C");
    TransitionShrinkGrow* t = TransitionShrinkGrow::create(0.5f, b);
    ASSERT_NE(t, nullptr);
    enter(t);
    advance(0.25f);
    director->pushScene(c);
    frame();
    EXPECT_EQ(director->getRunningScene(), c);
    // Neither count can be negative, so a sum of 0 means that both scenes have no running action.
    EXPECT_EQ(a->getNumberOfRunningActions() + b->getNumberOfRunningActions(), 0);
    advance(1.0f);
    EXPECT_EQ(director->getRunningScene(), c) << "a transition under a pushed scene hands nothing over";
    director->popScene();
    // The run starts over, so it needs the full 0.5 s again: 4 steps plus the entry and hand-over
    // frames, which 12 frames cover with room to spare.
    EXPECT_GT(runUntilRunning(b, 12), 0);
    EXPECT_FALSE(a->isRunning());
    EXPECT_TRUE(b->isRunning());
    EXPECT_EQ(b->getScale(), 1.0f);
}

// The first transition runs on inside the second, which took it over, and hands nothing over;
// a scene change asked for before a hand-over's tick is not undone by it.
TEST_F(TransitionTest, ATransitionInsideAnotherOrWithAChangePendingHandsNothingOver)
{
    twoScenes();
    TrackedScene* c = keptScene("C");
    TrackedScene* d = keptScene("D");
    TransitionMoveInR* first = TransitionMoveInR::create(0.25f, b);
    ASSERT_NE(first, nullptr);
    enter(first);
    TransitionFade* second = TransitionFade::create(1.0f, c);
    ASSERT_NE(second, nullptr);
    // The running scene becomes the outgoing one, and here that is itself a transition with half
    // of its short life not yet played.
    EXPECT_EQ(second->getOutScene(), first);
    director->replaceScene(second);
    frame();
    EXPECT_EQ(director->getRunningScene(), second);
    // Four frames are twice the first transition's 0.25 s, so its end falls inside this stretch,
    // while the second has only played half of its 1 s.
    advance(0.5f);
    EXPECT_EQ(director->getRunningScene(), second) << "the first transition's end replaced the second";
    EXPECT_GT(runUntilRunning(c, 12), 0);
    EXPECT_FALSE(b->isRunning());

    TransitionMoveInL* third = TransitionMoveInL::create(0.5f, d);
    ASSERT_NE(third, nullptr);
    enter(third);
    // Order matters: the finish is asked for first and the scene change second, both before a
    // frame runs. The first frame carries out the change and the second gives a late hand-over the
    // chance to show itself.
    third->finish();
    director->replaceScene(a);
    frame();
    frame();
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_FALSE(d->isRunning());
    // Its scenes are another's now: a second init of a running transition is refused.
    TransitionMoveInL* fourth = TransitionMoveInL::create(0.5f, b);
    ASSERT_NE(fourth, nullptr);
    enter(fourth);
    // The refused call must also leave the transition's scenes untouched, so the incoming scene is
    // compared afterwards and is still B.
    EXPECT_FALSE(fourth->initWithDuration(0.5f, c));
    EXPECT_EQ(fourth->getInScene(), b);
}

// A finish asked for when the transition no longer runs (its own end came first, in the same
// frame or earlier, or it never ran) changes nothing: the scene under it, shown again, is not
// hidden, and the running scene stays as it is.
TEST_F(TransitionTest, AFinishOnceItNoLongerRunsHidesNoScene)
{
    twoScenes();
    TransitionFade* t = TransitionFade::create(0.25f, b);
    ASSERT_NE(t, nullptr);
    // The test calls the transition again after the director has let go of it, so it needs a
    // reference of its own, given back once the first half of the test is done.
    t->retain();
    // With A kept on the stack underneath, popping B later brings A back, and a wrongly hidden A
    // can be noticed.
    director->pushScene(t);
    ASSERT_GT(runUntilRunning(b, 12), 0);
    t->finish();
    frame();
    frame();
    EXPECT_EQ(director->getRunningScene(), b);
    director->popScene();
    frame();
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_TRUE(a->isVisible()) << "the scene under the transition came back hidden";
    EXPECT_TRUE(b->isVisible());
    t->release();

    // Made and never run: the running scene is its outgoing one.
    TrackedScene* c = keptScene("C");
    // A is running at this moment, so it is taken as the outgoing scene although the transition is
    // never given to the director.
    TransitionMoveInL* unused = TransitionMoveInL::create(0.25f, c);
    ASSERT_NE(unused, nullptr);
    unused->finish();
    frame();
    frame();
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_TRUE(a->isVisible()) << "a transition that never ran hid the running scene";
    EXPECT_FALSE(c->isRunning());
}

TEST_F(TransitionTest, BadIncomingScenesAreRefused)
{
    twoScenes();
    // The cases go through different kinds and argument lists, because each create function has to
    // pass the refusal on as a null pointer.
    EXPECT_EQ(TransitionScene::create(1.0f, nullptr), nullptr);
    EXPECT_EQ(TransitionFade::create(1.0f, a), nullptr) << "the running scene cannot be the incoming one";
    EXPECT_EQ(TransitionFlipX::create(1.0f, nullptr), nullptr);
    EXPECT_EQ(TransitionPageTurn::create(1.0f, nullptr, false), nullptr);
    EXPECT_EQ(director->getRunningScene(), a);
}

TEST_F(TransitionTest, WithoutRunningSceneTheOutgoingSceneIsFresh)
{
    // No scene has been started, so the director has nothing to offer as the outgoing scene. No
    // frame runs either, so the autoreleased objects stay in the pool until TearDown.
    TrackedScene* in = TrackedScene::create("B");
    TransitionScene* t = TransitionScene::create(1.0f, in);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->getOutScene(), nullptr);
    EXPECT_NE(t->getOutScene(), in);
    EXPECT_FALSE(t->getOutScene()->isRunning());
}

TEST_F(TransitionTest, FadeRunsItsColourLayer)
{
    twoScenes();
    TransitionFade* t = TransitionFade::create(1.0f, b, Color3B(255, 255, 255));
    enter(t);
    // The literal does not fit a signed int, so the cast turns it into the negative value under
    // which the layer is looked up, both now and after the end.
    const int tag = static_cast<int>(0xFADEFADE);
    Node* layer = t->getChildByTag(tag);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getLocalZOrder(), 2);
    EXPECT_EQ(layer->getColor(), Color3B(255, 255, 255));
    EXPECT_EQ(layer->getOpacity(), 0);
    EXPECT_FALSE(b->isVisible());

    advance(0.25f);
    // The layer fades in over the first half second, so a quarter second gives half of 255, about
    // 127. The tolerance of 1 allows for rounding either way.
    EXPECT_NEAR(layer->getOpacity(), 127, 1);
    EXPECT_FALSE(b->isVisible());
    EXPECT_TRUE(a->isVisible());

    advance(0.5f); // 0.75 s: past the swap, fading out again
    EXPECT_NEAR(layer->getOpacity(), 127, 1);
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible());

    // Keeps the transition alive past the hand-over, when its children are looked at once more.
    t->retain();
    EXPECT_GT(runUntilRunning(b), 0);
    EXPECT_EQ(t->getChildByTag(tag), nullptr) << "the layer leaves with the transition";
    t->release();
}

TEST_F(TransitionTest, MoveInPlacesAndEasesTheIncomingScene)
{
    struct Case
    {
        std::function<TransitionScene*(float, Scene*)> make;
        Vec2 start;
    };
    const float w = kWidth, h = kHeight;
    const std::vector<Case> cases = {
        {[](float d, Scene* s) { return TransitionMoveInL::create(d, s); }, Vec2(-w, 0)},
        {[](float d, Scene* s) { return TransitionMoveInR::create(d, s); }, Vec2(w, 0)},
        {[](float d, Scene* s) { return TransitionMoveInT::create(d, s); }, Vec2(0, h)},
        {[](float d, Scene* s) { return TransitionMoveInB::create(d, s); }, Vec2(0, -h)},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Only the first round needs scenes set up. Later rounds start from the scene that the
        // previous transition brought in, which is then the outgoing one.
        if (i == 0) twoScenes();
        TrackedScene* in = TrackedScene::create("in");
        TransitionScene* t = cases[i].make(1.0f, in);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->isInSceneOnTop());
        Scene* out = t->getOutScene();
        enter(t);
        EXPECT_EQ(in->getPosition(), cases[i].start);
        advance(0.5f);
        // Ease out with rate 2: the square root of the time.
        const Vec2 expected = cases[i].start * (1.0f - std::sqrt(0.5f));
        EXPECT_NEAR(in->getPosition().x, expected.x, 0.5f);
        EXPECT_NEAR(in->getPosition().y, expected.y, 0.5f);
        EXPECT_EQ(out->getPosition(), Vec2(0, 0));
        EXPECT_GT(runUntilRunning(in), 0);
        EXPECT_EQ(in->getPosition(), Vec2(0, 0));
    }
}

TEST_F(TransitionTest, SlideInMovesBothScenesAndOrdersThem)
{
    struct Case
    {
        std::function<TransitionScene*(float, Scene*)> make;
        Vec2 delta;
        bool inOnTop;
    };
    // Half a unit short of the view, so the scenes overlap a little and no gap opens between them:
    // an incoming scene at -159.5 reaches to 0.5 while the outgoing one starts at 0.
    const float w = kWidth - 0.5f, h = kHeight - 0.5f;
    const std::vector<Case> cases = {
        {[](float d, Scene* s) { return TransitionSlideInL::create(d, s); }, Vec2(w, 0), false},
        {[](float d, Scene* s) { return TransitionSlideInR::create(d, s); }, Vec2(-w, 0), true},
        {[](float d, Scene* s) { return TransitionSlideInT::create(d, s); }, Vec2(0, -h), false},
        {[](float d, Scene* s) { return TransitionSlideInB::create(d, s); }, Vec2(0, h), true},
    };
    twoScenes();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TrackedScene* in = TrackedScene::create("in");
        TransitionScene* t = cases[i].make(1.0f, in);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->isInSceneOnTop(), cases[i].inOnTop);
        Scene* out = t->getOutScene();
        enter(t);
        // Both scenes travel by the same delta: the incoming one from -delta to 0, the outgoing
        // one from 0 to delta. Half way, 159.5 x 0.7071 is about 112.8, so they stand near -46.7
        // and 112.8.
        EXPECT_EQ(in->getPosition(), -cases[i].delta);
        advance(0.5f);
        const Vec2 moved = cases[i].delta * std::sqrt(0.5f);
        EXPECT_NEAR(in->getPosition().x, -cases[i].delta.x + moved.x, 0.5f);
        EXPECT_NEAR(in->getPosition().y, -cases[i].delta.y + moved.y, 0.5f);
        EXPECT_NEAR(out->getPosition().x, moved.x, 0.5f);
        EXPECT_NEAR(out->getPosition().y, moved.y, 0.5f);
        // The director drops the outgoing scene at the hand-over, and from the second round on the
        // fixture holds no reference to it, so the test must hold one to read its position.
        out->retain();
        EXPECT_GT(runUntilRunning(in), 0);
        EXPECT_EQ(in->getPosition(), Vec2(0, 0));
        EXPECT_EQ(out->getPosition(), Vec2(0, 0)) << "finish puts the outgoing scene back";
        out->release();
    }
}

TEST_F(TransitionTest, RotoZoomShrinksAndSpinsOutThenIn)
{
    twoScenes();
    TransitionRotoZoom* t = TransitionRotoZoom::create(1.0f, b);
    enter(t);
    EXPECT_FLOAT_EQ(b->getScale(), 0.001f);
    EXPECT_EQ(a->getAnchorPoint(), Vec2(0.5f, 0.5f));
    advance(0.25f);
    // The outgoing scene shrinks from 1 to 0.001 in the first half second, so the middle of that
    // is 1.001 / 2 = 0.5005, with half of its 720 degrees turned. The incoming one keeps its tiny
    // scale meanwhile.
    EXPECT_NEAR(a->getScale(), 0.5005f, 1e-3f);
    EXPECT_NEAR(a->getRotation(), 360.0f, 0.5f);
    EXPECT_FLOAT_EQ(b->getScale(), 0.001f);
    advance(0.5f); // 0.75 s
    EXPECT_NEAR(a->getScale(), 0.001f, 1e-4f);
    EXPECT_NEAR(b->getScale(), 0.5005f, 1e-3f);
    // The absolute value is used so that the check accepts either direction of spin; only the
    // amount is fixed.
    EXPECT_NEAR(std::fabs(b->getRotation()), 360.0f, 0.5f);
    EXPECT_GT(runUntilRunning(b), 0);
    EXPECT_FLOAT_EQ(b->getScale(), 1.0f);
    EXPECT_FLOAT_EQ(b->getRotation(), 0.0f);
    EXPECT_FLOAT_EQ(a->getScale(), 1.0f);
}

TEST_F(TransitionTest, JumpZoomSharesOneJumpBetweenTheScenes)
{
    twoScenes();
    TransitionJumpZoom* t = TransitionJumpZoom::create(1.0f, b);
    enter(t);
    EXPECT_EQ(b->getPosition(), Vec2(kWidth, 0));
    advance(0.125f);
    // The scene zooms from 1 to 0.5 during the first quarter second, so half way through it stands
    // at 0.75. The last quarter mirrors this for the incoming scene, which is why 0.875 s gives
    // 0.75 as well.
    EXPECT_NEAR(a->getScale(), 0.75f, 1e-3f);
    advance(0.375f); // 0.5 s: the outgoing scene has jumped off
    EXPECT_NEAR(a->getPosition().x, -kWidth, 0.5f);
    advance(0.375f); // 0.875 s: the incoming scene has landed and grows
    EXPECT_NEAR(b->getPosition().x, 0.0f, 0.5f);
    EXPECT_NEAR(b->getScale(), 0.75f, 1e-3f);
    EXPECT_GT(runUntilRunning(b), 0);
}

TEST_F(TransitionTest, ShrinkGrowScalesFromTheirThirds)
{
    twoScenes();
    TransitionShrinkGrow* t = TransitionShrinkGrow::create(1.0f, b);
    enter(t);
    EXPECT_EQ(b->getAnchorPoint(), Vec2(2 / 3.0f, 0.5f));
    EXPECT_EQ(a->getAnchorPoint(), Vec2(1 / 3.0f, 0.5f));
    advance(0.5f);
    const float e = std::sqrt(0.5f);
    // The eased share of the way is 0.7071, so the incoming scene is at about 0.707 and the
    // outgoing one, heading for 0.01, at about 0.300.
    EXPECT_NEAR(b->getScale(), 0.001f + (1 - 0.001f) * e, 1e-3f);
    EXPECT_NEAR(a->getScale(), 1 + (0.01f - 1) * e, 1e-3f);
    EXPECT_GT(runUntilRunning(b), 0);
}

TEST_F(TransitionTest, FlipsShowTheIncomingSceneInTheSecondHalf)
{
    // Order counts: the plain flips come first and the zooming ones start at index 3, where the
    // loop adds its scale check. A new plain kind has to go before them.
    std::vector<std::function<TransitionScene*(float, Scene*)>> kinds = {
        [](float d, Scene* s) { return TransitionFlipX::create(d, s); },
        [](float d, Scene* s) { return TransitionFlipY::create(d, s); },
        [](float d, Scene* s) { return TransitionFlipAngular::create(d, s, TransitionScene::Orientation::LEFT_OVER); },
        [](float d, Scene* s) { return TransitionZoomFlipX::create(d, s); },
        [](float d, Scene* s) { return TransitionZoomFlipY::create(d, s, TransitionScene::Orientation::DOWN_OVER); },
        [](float d, Scene* s) { return TransitionZoomFlipAngular::create(d, s); },
    };
    twoScenes();
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(i);
        TrackedScene* in = TrackedScene::create("in");
        TransitionScene* t = kinds[i](1.0f, in);
        ASSERT_NE(t, nullptr);
        Scene* out = t->getOutScene();
        enter(t);
        EXPECT_FALSE(in->isVisible());
        // The samples at 0.25 s and 0.75 s lie on either side of the swap at 0.5 s, far enough
        // from it that a frame more or less does not matter.
        advance(0.25f);
        EXPECT_FALSE(in->isVisible());
        EXPECT_TRUE(out->isVisible());
        advance(0.5f);
        EXPECT_TRUE(in->isVisible());
        EXPECT_FALSE(out->isVisible());
        if (i >= 3) {
            // The zooming kinds grow the incoming scene from 0.5 to 1 during the second half, so
            // the middle of that half gives 0.75.
            EXPECT_NEAR(in->getScale(), 0.75f, 1e-3f);
        }
        EXPECT_GT(runUntilRunning(in), 0);
        EXPECT_FLOAT_EQ(in->getScale(), 1.0f);
    }
    // These transitions are never run. They are made without an orientation argument just to read
    // which default each axis gets.
    EXPECT_EQ(
        static_cast<TransitionSceneOriented*>(TransitionFlipX::create(1, TrackedScene::create("x")))->getOrientation(),
        TransitionScene::Orientation::RIGHT_OVER);
    EXPECT_EQ(
        static_cast<TransitionSceneOriented*>(TransitionFlipY::create(1, TrackedScene::create("x")))->getOrientation(),
        TransitionScene::Orientation::UP_OVER);
}

TEST_F(TransitionTest, TileKindsRunTheirGridOnTheOutgoingProxy)
{
    struct Case
    {
        std::function<TransitionScene*(float, Scene*)> make;
        std::function<NodeGrid*(TransitionScene*)> proxy;
        Size grid;
        bool inOnTop;
    };
    // All four fading kinds are read through one type, and the rows kind below through the columns
    // kind. These casts are unchecked, so they hold only as long as the kinds derive from the type
    // named here.
    auto fadeProxy = [](TransitionScene* t) { return static_cast<TransitionFadeTR*>(t)->getOutSceneProxy(); };
    // 160 x 120: 12 x 4/3 = 16 columns.
    const std::vector<Case> cases = {
        {[](float d, Scene* s) { return TransitionTurnOffTiles::create(d, s); },
         [](TransitionScene* t) { return static_cast<TransitionTurnOffTiles*>(t)->getOutSceneProxy(); }, Size(16, 12),
         false},
        {[](float d, Scene* s) { return TransitionFadeTR::create(d, s); }, fadeProxy, Size(16, 12), false},
        {[](float d, Scene* s) { return TransitionFadeBL::create(d, s); }, fadeProxy, Size(16, 12), false},
        {[](float d, Scene* s) { return TransitionFadeUp::create(d, s); }, fadeProxy, Size(16, 12), false},
        {[](float d, Scene* s) { return TransitionFadeDown::create(d, s); }, fadeProxy, Size(16, 12), false},
        {[](float d, Scene* s) { return TransitionSplitCols::create(d, s); },
         [](TransitionScene* t) { return static_cast<TransitionSplitCols*>(t)->getGridProxy(); }, Size(3, 1), true},
        {[](float d, Scene* s) { return TransitionSplitRows::create(d, s); },
         [](TransitionScene* t) { return static_cast<TransitionSplitCols*>(t)->getGridProxy(); }, Size(1, 3), true},
    };
    twoScenes();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TrackedScene* in = TrackedScene::create("in", Color4B(0, 255, 0, 255));
        TransitionScene* t = cases[i].make(1.0f, in);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->isInSceneOnTop(), cases[i].inOnTop);
        NodeGrid* proxy = cases[i].proxy(t);
        ASSERT_NE(proxy, nullptr);
        enter(t);
        advance(0.25f);
        ASSERT_NE(proxy->getGrid(), nullptr);
        EXPECT_TRUE(proxy->getGrid()->isActive());
        EXPECT_EQ(proxy->getGrid()->getGridSize(), cases[i].grid);
        advance(0.5f);
        EXPECT_TRUE(proxy->getGrid()->isActive());
        // The proxy is a bare pointer obtained from the transition, so the transition is held
        // while the proxy is examined after the hand-over.
        t->retain();
        EXPECT_GT(runUntilRunning(in), 0);
        EXPECT_FALSE(proxy->getGrid()->isActive()) << "the grid stops at the end";
        EXPECT_FALSE(proxy->isRunning());
        t->release();
    }
}

TEST_F(TransitionTest, ProgressKindsWipeThroughTheirTimer)
{
    struct Case
    {
        std::function<TransitionScene*(float, Scene*)> make;
        ProgressTimer::Type type;
        bool modifiesIn;
        Vec2 midpoint;
        Vec2 rate;
        bool reverse;
    };
    const std::vector<Case> cases = {
        {[](float d, Scene* s) { return TransitionProgressRadialCCW::create(d, s); }, ProgressTimer::Type::RADIAL,
         false, Vec2(-1, -1), Vec2(-1, -1), false},
        {[](float d, Scene* s) { return TransitionProgressRadialCW::create(d, s); }, ProgressTimer::Type::RADIAL, false,
         Vec2(-1, -1), Vec2(-1, -1), true},
        {[](float d, Scene* s) { return TransitionProgressHorizontal::create(d, s); }, ProgressTimer::Type::BAR, false,
         Vec2(1, 0), Vec2(1, 0), false},
        {[](float d, Scene* s) { return TransitionProgressVertical::create(d, s); }, ProgressTimer::Type::BAR, false,
         Vec2(0, 0), Vec2(0, 1), false},
        {[](float d, Scene* s) { return TransitionProgressInOut::create(d, s); }, ProgressTimer::Type::BAR, true,
         Vec2(0.5f, 0.5f), Vec2(1, 1), false},
        {[](float d, Scene* s) { return TransitionProgressOutIn::create(d, s); }, ProgressTimer::Type::BAR, false,
         Vec2(0.5f, 0.5f), Vec2(1, 1), false},
    };
    twoScenes();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TrackedScene* in = TrackedScene::create("in", Color4B(0, 255, 0, 255));
        auto* t = static_cast<TransitionProgress*>(cases[i].make(1.0f, in));
        // Casting a null pointer gives null again, so this check still catches a failed create
        // after the cast above.
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->isInSceneOnTop());
        Scene* out = t->getOutScene();
        enter(t);
        EXPECT_EQ(t->getSceneToBeModified(), cases[i].modifiesIn ? static_cast<Scene*>(in) : out);
        // The cast gives null both for a missing child and for one of another type, so the next
        // assertion covers either case.
        auto* timer = dynamic_cast<ProgressTimer*>(t->getChildByTag(0xC001));
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->getLocalZOrder(), 2);
        EXPECT_EQ(timer->getType(), cases[i].type);
        EXPECT_TRUE(timer->getSprite()->isFlippedY());
        EXPECT_EQ(timer->getPosition(), Vec2(kWidth / 2, kHeight / 2));
        EXPECT_EQ(timer->isReverseDirection(), cases[i].reverse);
        if (cases[i].type == ProgressTimer::Type::BAR) {
            EXPECT_EQ(timer->getMidpoint(), cases[i].midpoint);
            EXPECT_EQ(timer->getBarChangeRate(), cases[i].rate);
        }
        // A wipe over the incoming scene fills from 0 to 100, while one over the outgoing scene
        // empties from 100 to 0. Both pass 50 half way, so one check below serves all kinds.
        EXPECT_FLOAT_EQ(timer->getPercentage(), cases[i].modifiesIn ? 0.0f : 100.0f);
        // The captured outgoing scene gives way to the live incoming one at once.
        EXPECT_TRUE(in->isVisible());
        // When the incoming scene is the captured one, the live outgoing scene stays visible
        // beneath the growing picture.
        EXPECT_EQ(out->isVisible(), cases[i].modifiesIn);
        advance(0.5f);
        EXPECT_NEAR(timer->getPercentage(), 50.0f, 0.01f);
        t->retain();
        EXPECT_GT(runUntilRunning(in), 0);
        EXPECT_EQ(t->getChildByTag(0xC001), nullptr);
        t->release();
    }
}

TEST_F(TransitionTest, PageTurnForwardsAndBackwards)
{
    twoScenes();
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards);
        TrackedScene* in = TrackedScene::create("in", Color4B(0, 255, 0, 255));
        TransitionPageTurn* t = TransitionPageTurn::create(1.0f, in, backwards);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->isInSceneOnTop(), backwards);
        Scene* out = t->getOutScene();
        // Forwards, the outgoing page turns away over the incoming one; backwards, the incoming
        // page turns in on top. The page that lies still must not get a grid.
        NodeGrid* turning = backwards ? t->getInSceneProxy() : t->getOutSceneProxy();
        NodeGrid* still = backwards ? t->getOutSceneProxy() : t->getInSceneProxy();
        // Stepped by hand and not through enter(), because the visibility has to be read between
        // the entering frame and the zero step.
        director->replaceScene(t);
        frame();
        EXPECT_EQ(turning->isVisible(), !backwards) << "the incoming page waits for its Show step";
        frame();
        EXPECT_TRUE(turning->isVisible());
        advance(0.5f);
        ASSERT_NE(turning->getGrid(), nullptr);
        EXPECT_TRUE(turning->getGrid()->isActive());
        EXPECT_EQ(turning->getGrid()->getGridSize(), Size(16, 12));
        EXPECT_EQ(still->getGrid(), nullptr);

        t->retain();
        out->retain();
        EXPECT_GT(runUntilRunning(in), 0);
        EXPECT_FALSE(turning->getGrid()->isActive());
        // Held by the test (twice for the fixture's A) and the transition only:
        // neither proxy keeps it.
        const unsigned int test = out == a ? 2u : 1u;
        EXPECT_EQ(out->getReferenceCount(), test + 1);
        t->release();
        EXPECT_EQ(out->getReferenceCount(), test);
        out->release();
    }
}

// An update draws the running transition into a render texture in the frame it is replaced:
// the fade or picture layer its end takes away has commands queued by then, which live in it.
TEST_F(TransitionTest, ALayerOfItsOwnTakenAwayAsItEndsOutlivesTheFramesCommands)
{
    twoScenes();
    using Make = std::function<TransitionScene*(Scene*)>;
    const Make kinds[] = {[](Scene* in) { return TransitionCrossFade::create(1.0f, in); },
                          [](Scene* in) { return TransitionFade::create(1.0f, in); },
                          [](Scene* in) { return TransitionProgressRadialCCW::create(1.0f, in); }};
    RenderTexture* picture = RenderTexture::create(kWidth, kHeight);
    ASSERT_NE(picture, nullptr);
    picture->retain();
    int kind = 0;
    for (const Make& make : kinds) {
        // The incoming scene is held by the fixture, so the lifetime in question is that of the
        // layer which the transition itself made.
        TransitionScene* t = make(keptScene("in" + std::to_string(kind)));
        ASSERT_NE(t, nullptr);
        enter(t);
        advance(0.25f);
        ASSERT_EQ(director->getRunningScene(), t);
        bool drawn = false;
        director->getScheduler()->schedulePerFrame(
            [&](float) {
                if (drawn) return;
                drawn = true;
                picture->begin();
                t->visit();
                picture->end();
            },
            this, 0, false);
        // The counter moves on only here, so both scenes of a round carry the same number: in0
        // goes with after0.
        Scene* after = keptScene("after" + std::to_string(kind++));
        // Requested before the frame, so drawing the transition and replacing it happen within the
        // same frame.
        director->replaceScene(after);
        frame();
        director->getScheduler()->unschedulePerFrame(this);
        EXPECT_TRUE(drawn);
        EXPECT_EQ(director->getRunningScene(), after);
        frame();
    }
    picture->release();
}

TEST_F(TransitionTest, CrossFadeHalfWayBlendsBothPictures)
{
    twoScenes();
    TransitionCrossFade* t = TransitionCrossFade::create(1.0f, b);
    enter(t);
    advance(0.5f);
    ASSERT_EQ(director->getRunningScene(), t);
    renderNode(t);
    const Pixel p = readPixel(kWidth / 2, kHeight / 2);
    // Red incoming picture under the blue outgoing one at half opacity.
    EXPECT_NEAR(p.r, 128, 12) << std::hex << p.rgba();
    EXPECT_LE(p.g, 8) << std::hex << p.rgba();
    EXPECT_GE(p.b, 50) << std::hex << p.rgba();
    EXPECT_LE(p.b, 140) << std::hex << p.rgba();

    EXPECT_GT(runUntilRunning(b), 0);
    renderNode(b);
    const Pixel end = readPixel(kWidth / 2, kHeight / 2);
    // Opaque red without any remainder of blue, compared exactly because nothing is blended any
    // more once B runs alone.
    EXPECT_EQ(end.rgba(), 0xFF0000FFu) << std::hex << end.rgba();
}

} // namespace
} // namespace test
} // namespace talp
