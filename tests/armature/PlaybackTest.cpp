// Bone transforms worked out by hand, playback events in order, the loader
// thread, nested-armature cycles and display switching.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "ArmatureFixtures.h"
#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/Skin.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using namespace talp::studio;

namespace {

constexpr float kPi = 3.14159265f;
// 1.1 frames per update at 60 frames a second.
constexpr float kStep = 1.1f / 60.0f;

// Version 0.5: key frames carry their start frame ("fi").
const char* kStickJson = R"({
  "armature_data": [{"data_kind": "armature", "version": 0.5, "name": "stick", "bone_data": [
    {"name": "tip", "parent": "root"},
    {"name": "root"}]}],
  "animation_data": [{"name": "stick", "mov_data": [
    {"name": "swing", "dr": 11, "drTW": 11, "to": 0, "lp": false, "mov_bone_data": [
      {"name": "root", "frame_data": [
        {"fi": 0, "x": 0, "y": 0, "twE": 4, "evt": "go"},
        {"fi": 10, "x": 100, "y": 50, "kX": 1.5707964, "kY": -1.5707964, "evt": "hit"}]},
      {"name": "tip", "frame_data": [{"fi": 0, "x": 10}, {"fi": 10, "x": 10}]}]},
    {"name": "jump", "dr": 10, "drTW": 10, "to": 0, "lp": false, "mov_bone_data": [
      {"name": "root", "frame_data": [{"fi": 0, "x": 0, "evt": "A"}, {"fi": 2, "x": 20, "evt": "B"},
        {"fi": 4, "x": 40, "evt": "C"}, {"fi": 6, "x": 60, "twE": 10000}, {"fi": 9, "x": 90}]}]},
    {"name": "blink", "dr": 5, "drTW": 5, "to": 0, "lp": false, "mov_bone_data": [
      {"name": "root", "frame_data": [{"fi": 0, "x": 0, "dI": -1}, {"fi": 4, "x": 40, "dI": 0}]}]},
    {"name": "frozen", "dr": 0, "mov_bone_data": [{"name": "root", "frame_data": [{"fi": 0, "x": 5}]}]},
    {"name": "spin", "dr": 4, "drTW": 4, "to": 0, "lp": true, "mov_bone_data": [
      {"name": "root", "frame_data": [{"fi": 0, "x": 0}, {"fi": 3, "x": 30}]}]},
    {"name": "ownEase", "dr": 11, "drTW": 11, "to": 0, "lp": false, "twE": 5, "mov_bone_data": [
      {"name": "root", "frame_data": [{"fi": 0, "x": 0, "twE": 4}, {"fi": 10, "x": 100}]}]},
    {"name": "movementEase", "dr": 11, "drTW": 11, "to": 0, "lp": false, "twE": 5, "mov_bone_data": [
      {"name": "root", "frame_data": [{"fi": 0, "x": 0}, {"fi": 10, "x": 100}]}]}
  ]}]
})";

// "selfish" shows itself directly, while "ping" and "pong" show each other, so the cycle closes
// one level down. "slots" has no cycle; its three sprite entries serve the display index test.
const char* kNestedJson = R"({
  "armature_data": [
    {"data_kind": "armature", "version": 0.5, "name": "selfish", "bone_data": [
      {"name": "b", "display_data": [{"name": "selfish", "displayType": 1}]}]},
    {"data_kind": "armature", "version": 0.5, "name": "ping", "bone_data": [
      {"name": "b", "display_data": [{"name": "pong", "displayType": 1}]}]},
    {"data_kind": "armature", "version": 0.5, "name": "pong", "bone_data": [
      {"name": "b", "display_data": [{"name": "ping", "displayType": 1}]}]},
    {"data_kind": "armature", "version": 0.5, "name": "slots", "bone_data": [
      {"name": "b", "display_data": [{"name": ".png", "displayType": 0}, {"name": "x.png", "displayType": 0},
                                     {"name": ".png", "displayType": 0}]}]}],
  "animation_data": [{"name": "selfish"}, {"name": "ping"}, {"name": "pong"}, {"name": "slots"}]
})";

// Guards s_log for each append, clear and read, so a log call from another thread cannot change
// the string while the test uses it.
std::mutex s_logLock;
std::string s_log;
void captureLog(const char* text)
{
    std::lock_guard<std::mutex> lock(s_logLock);
    s_log += text;
}

// Each test starts with the "stick" data loaded into a fresh manager. nested.json is only written
// to disk, and tests that want it must load it themselves.
class ArmaturePlayback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::attachHeadlessView("armature", 64, 64)) << "no headless GL surface";
        folder = test::scratchFolder();
        test::writeFile(folder + "stick.json", std::string(kStickJson));
        test::writeFile(folder + "nested.json", std::string(kNestedJson));
        ArmatureDataManager::getInstance()->addArmatureFileInfo(folder + "stick.json");
    }
    void TearDown() override
    {
        // The pool is emptied first, so objects waiting there are let go while the manager still
        // exists.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        ArmatureDataManager::destroyInstance();
    }

    // Makes several small updates instead of one long one, because events are delivered per update
    // and a very long step is dropped altogether.
    void step(Armature* armature, int times, float dt = kStep)
    {
        for (int i = 0; i < times; ++i)
            armature->update(dt);
    }

    std::string folder;
};

} // namespace

TEST_F(ArmaturePlayback, BoneTransformsMatchValuesWorkedOutByHand)
{
    Armature* armature = Armature::create("stick");
    ASSERT_TRUE(armature);
    Bone* root = armature->getBone("root");
    Bone* tip = armature->getBone("tip");
    ASSERT_TRUE(root && tip);
    EXPECT_EQ(tip->getParentBone(), root);
    EXPECT_EQ(armature->getTopBones().size(), 1); // the child listed first still hangs under its parent

    armature->getAnimation()->play("swing", 0, 0);
    // Five steps of 1.1 frames make 5.5 of swing's 11 frames, half the movement. Its key frames
    // span 0 to 10, so the played frame is 0.5 x 10 = 5.
    step(armature, 5);
    // Progress 0.5 through the 0..10 segment, eased quadratic-in: 0.25.
    BaseData* r = root->getWorldInfo();
    // The eased 0.25 applies to every value of the segment: 0.25 x 100 = 25, 0.25 x 50 = 12.5 and
    // 0.25 x pi/2 = pi/8.
    EXPECT_NEAR(r->x, 25.0f, 1e-3);
    EXPECT_NEAR(r->y, 12.5f, 1e-3);
    EXPECT_NEAR(r->skewX, kPi / 8, 1e-4);
    EXPECT_NEAR(r->skewY, -kPi / 8, 1e-4);
    // The tip's offset of 10 turned by the root's rotation, plus the root's position.
    BaseData* t = tip->getWorldInfo();
    // In numbers, x is 9.239 + 25 = 34.239 and y is -3.827 + 12.5 = 8.673. The y part is negative
    // because a positive skewX turns clockwise.
    EXPECT_NEAR(t->x, 10 * std::cos(kPi / 8) + 25.0f, 1e-3);
    EXPECT_NEAR(t->y, -10 * std::sin(kPi / 8) + 12.5f, 1e-3);
    EXPECT_NEAR(t->skewX, kPi / 8, 1e-4);
    Mat4 m = tip->getNodeToArmatureTransform();
    // The matrix is stored by columns: element 12 is the x translation and element 0 the cosine of
    // the rotation.
    EXPECT_NEAR(m.m[12], t->x, 1e-4);
    EXPECT_NEAR(m.m[0], std::cos(kPi / 8), 1e-4);

    // Five more steps bring the total to 11 frames, the full length, so the last key frame's pose
    // is reached exactly and the movement completes.
    step(armature, 5);
    EXPECT_NEAR(root->getWorldInfo()->x, 100.0f, 1e-3);
    EXPECT_TRUE(armature->getAnimation()->isComplete());

    armature->getAnimation()->play("spin", 0, 0);
    // Four whole frames fill spin's length of 4, which maps to played frame 3 and x 30. This known
    // pose is where the blend below starts.
    step(armature, 4, 1.0f / 60.0f);
    EXPECT_NEAR(root->getWorldInfo()->x, 30.0f, 1e-3);
    // A blend-in of 10 frames from that pose eases out: after 5 frames sin(pi/4) of the way.
    armature->getAnimation()->play("swing", 10, 0);
    step(armature, 5, 1.0f / 60.0f);
    // The blend heads for swing's first key frame at x 0. Half way in time gives sin(pi/4) = 0.707
    // of the distance, leaving about 8.79 of the 30.
    EXPECT_NEAR(root->getWorldInfo()->x, 30.0f * (1 - std::sin(kPi / 4)), 1e-2);

    // A key frame's own easing wins over the movement's; a linear frame takes the movement's.
    struct EaseCase
    {
        const char* movement;
        float x;
    };
    // At half progress, easing 4 (quadratic in) gives 0.5 x 0.5 = 0.25 and easing 5 (quadratic
    // out) gives 0.75. The resulting x of 25 or 75 thus shows which of the two settings was
    // applied.
    for (const EaseCase& c : {EaseCase{"ownEase", 25.0f}, EaseCase{"movementEase", 75.0f}}) {
        armature->getAnimation()->play(c.movement, 0, 0);
        step(armature, 5);
        EXPECT_NEAR(root->getWorldInfo()->x, c.x, 1e-2) << c.movement;
    }
    armature->getAnimation()->play("swing", 0, 0);
    step(armature, 10);

    // A node rotation of the bone adds to its skews.
    armature->getAnimation()->gotoAndPause(0);
    root->setRotation(90);
    // An update of zero seconds moves no time on, so the bone is marked dirty to have its world
    // pose worked out again.
    root->setTransformDirty(true);
    armature->update(0);
    EXPECT_NEAR(root->getWorldInfo()->skewX, kPi / 2, 1e-4);
    EXPECT_NEAR(root->getWorldInfo()->skewY, -kPi / 2, 1e-4);
}

TEST_F(ArmaturePlayback, EventsArriveInOrder)
{
    Armature* armature = Armature::create("stick");
    ASSERT_TRUE(armature);
    std::vector<std::string> events;
    auto* animation = armature->getAnimation();
    animation->setMovementEventCallFunc([&](Armature* a, MovementEventType type, const std::string& id) {
        EXPECT_EQ(a, armature);
        // Indexed by the enum's value, so the order of these names must match that of
        // MovementEventType: start is 0, complete 1 and loop 2.
        const char* names[] = {"start", "complete", "loop"};
        events.push_back(std::string(names[type]) + ":" + id);
    });
    animation->setFrameEventCallFunc([&](Bone* bone, const std::string& name, int keyFrame, int played) {
        events.push_back("frame:" + bone->getName() + ":" + name + ":" + std::to_string(keyFrame) + ":" +
                         std::to_string(played));
    });

    // Posing the first key frame happens inside play, which is why the frame event "go" comes
    // ahead of the movement's start event.
    animation->play("swing", 0, 0);
    step(armature, 10);
    step(armature, 3); // complete: nothing more
    EXPECT_EQ(events,
              (std::vector<std::string>{"frame:root:go:0:0", "start:swing", "frame:root:hit:10:10", "complete:swing"}));
    // Completing a movement clears the current id, so a listener has to take the name from the
    // event's own argument.
    EXPECT_EQ(animation->getCurrentMovementID(), "");

    events.clear();
    animation->play("spin");
    // Eight updates of one frame pass the end of the 4-frame movement twice, giving two loop
    // events and no complete. Spin's key frames name no events, so the list holds movement events
    // only.
    step(armature, 8, 1.0f / 60.0f);
    EXPECT_EQ(events, (std::vector<std::string>{"start:spin", "loop:spin", "loop:spin"}));

    // A stalled frame is dropped.
    events.clear();
    float before = animation->getCurrentPercent();
    // At 60 frames a second, 1.5 seconds would be 90 frames, or more than 22 rounds of spin. The
    // update is ignored as a whole instead of being caught up.
    armature->update(1.5f);
    EXPECT_FLOAT_EQ(animation->getCurrentPercent(), before);
    EXPECT_TRUE(events.empty());

    // A list without looping plays its entries in order and stops.
    events.clear();
    animation->playWithNames({"spin", "swing"}, 0, false);
    // Thirty steps cover 33 frames, while spin and swing together need 4 + 11 = 15. The rest would
    // expose a list that started over. Spin's own loop flag does not count inside a list: it
    // reports complete, not loop.
    step(armature, 30);
    // The next entry starts inside the update that completes the first, whose
    // delivery hands over frame events before movement events.
    EXPECT_EQ(events, (std::vector<std::string>{"start:spin", "frame:root:go:0:0", "complete:spin", "start:swing",
                                                "frame:root:hit:10:10", "complete:swing"}));
}

TEST_F(ArmaturePlayback, JumpsReportPassedKeyFramesAndHoldFramesHoldTheirPose)
{
    Armature* armature = Armature::create("stick");
    auto* animation = armature->getAnimation();
    std::vector<std::string> events;
    animation->setMovementEventCallFunc([&](Armature*, MovementEventType type, const std::string& id) {
        // Events are recorded by number here, so "0:jump" is the start event.
        events.push_back(std::to_string(type) + ":" + id);
    });
    animation->setFrameEventCallFunc([&](Bone*, const std::string& name, int keyFrame, int played) {
        events.push_back(name + ":" + std::to_string(keyFrame) + ":" + std::to_string(played));
    });
    animation->play("jump", 0, 0);
    armature->update(5.5f / 60); // from frame 0 to 4.95: past B, into C's segment
    // Played frame 4.95 lies between the key frames at 4 (x 40) and 6 (x 60): 40 + 0.475 x 20 =
    // 49.5.
    EXPECT_NEAR(armature->getBone("root")->getWorldInfo()->x, 49.5f, 1e-2);
    // B and C are both raised by the one update that passes them. Each keeps its own key frame
    // index, but both report the played frame 4, the whole part of 4.95.
    EXPECT_EQ(events, (std::vector<std::string>{"A:0:0", "0:jump", "B:2:4", "C:4:4"}));
    // The total is now 8 of 10 frames, and 0.8 x 9 = 7.2. Easing 10000 keeps the pose of frame 6;
    // a linear segment would already stand at 60 + 0.4 x 30 = 72.
    armature->update(2.5f / 60); // 7.2, inside the held segment from frame 6
    EXPECT_NEAR(armature->getBone("root")->getWorldInfo()->x, 60.0f, 1e-3);

    // Out of a hidden key frame the bone jumps to the next shown pose.
    animation->play("blink", 0, 0);
    // A display index of -1 marks the first key frame as hidden. Half way, plain interpolation
    // would give x 20, but a hidden pose is not blended from, so x is already 40.
    armature->update(2.5f / 60); // played frame 2
    EXPECT_NEAR(armature->getBone("root")->getWorldInfo()->x, 40.0f, 1e-3);

    // A movement of no length is posed once and never advances.
    events.clear();
    animation->play("frozen");
    // Checked before any update: play alone must apply the pose, since a movement without length
    // has no progress to do it later.
    EXPECT_NEAR(armature->getBone("root")->getWorldInfo()->x, 5.0f, 1e-4);
    for (int i = 0; i < 10; ++i)
        armature->update(1.0f / 60);
    // Not even a start event is sent. As the movement never completes, its id also stays current,
    // unlike that of a finished one.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(animation->isComplete());
    EXPECT_EQ(animation->getCurrentMovementID(), "frozen");
}

TEST_F(ArmaturePlayback, ASeekFromAFrameListenerRaisesNoFrameEvents)
{
    Armature* armature = Armature::create("stick");
    auto* animation = armature->getAnimation();
    int frames = 0;
    animation->setFrameEventCallFunc([&](Bone*, const std::string&, int, int) {
        // Seeks to the very frame whose event is being delivered. If the seek raised that event
        // again, this listener would call itself without end.
        ++frames;
        animation->gotoAndPlay(0);
    });
    animation->play("swing", 0, 0);
    EXPECT_EQ(frames, 1);
    // A one-frame seek span (duration 1) must not divide by zero.
    animation->gotoAndPlay(10);
    EXPECT_FALSE(std::isnan(animation->getCurrentPercent()));
}

TEST_F(ArmaturePlayback, TheLoaderThreadReportsProgressOnTheMainThread)
{
    // Derives from Ref because each pending request holds a reference to its target, and because
    // the callback is a member function called on a Ref.
    struct Probe : public Ref
    {
        void onProgress(float p)
        {
            values.push_back(p);
            // Storing the loop's frame number with each value shows later in which scheduler
            // update the report arrived.
            frames.push_back(frame);
            // Once false it stays false, so a single call on another thread is enough to fail the
            // test.
            onMain = onMain && std::this_thread::get_id() == main;
        }
        std::vector<float> values;
        std::vector<int> frames;
        int frame = 0;
        bool onMain = true;
        // Set when the probe is constructed, which happens on the test's own thread.
        std::thread::id main = std::this_thread::get_id();
    };
    auto* probe = new Probe();
    test::writeFile(folder + "a.xml", test::heroXml());
    test::writeFile(folder + "b.ExportJson", test::heroJson());
    test::writeFile(folder + "c.csb", test::heroBinary(true));
    auto* manager = ArmatureDataManager::getInstance();
    // The cast to the scheduler's selector type is valid only because Probe derives from Ref and
    // the object passed along with it really is a Probe.
    auto selector = static_cast<SEL_SCHEDULE>(&Probe::onProgress);
    manager->addArmatureFileInfoAsync(folder + "a.xml", probe, selector);
    manager->addArmatureFileInfoAsync(folder + "b.ExportJson", probe, selector);
    manager->addArmatureFileInfoAsync(folder + "c.csb", probe, selector);
    EXPECT_TRUE(probe->values.empty()); // nothing before the hand-over
    // Loaded data is withheld together with the progress reports. Until the scheduler runs, the
    // main thread sees neither, however far the loader has got.
    EXPECT_EQ(manager->getArmatureData("hero"), nullptr);

    Scheduler* scheduler = Director::getInstance()->getScheduler();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline turns a stuck loader into a failed assertion below instead of a test that
    // hangs.
    while (probe->values.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        // Counted before the update, so reports made inside it carry this frame's number.
        ++probe->frame;
        scheduler->update(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(probe->values.size(), 3u);
    // Each value is the finished share of the batch: one, two, then three of the three requested
    // files.
    EXPECT_FLOAT_EQ(probe->values[0], 1.0f / 3);
    EXPECT_FLOAT_EQ(probe->values[1], 2.0f / 3);
    EXPECT_FLOAT_EQ(probe->values[2], 1.0f);
    // Strictly rising frame numbers mean that no two files are handed over in the same update,
    // which spreads the work over frames.
    EXPECT_LT(probe->frames[0], probe->frames[1]);
    EXPECT_LT(probe->frames[1], probe->frames[2]);
    EXPECT_TRUE(probe->onMain);
    EXPECT_NE(manager->getArmatureData("hero"), nullptr);
    EXPECT_EQ(probe->getReferenceCount(), 1u); // every request let its target go

    // A file already known reports at once with no batch running.
    manager->addArmatureFileInfoAsync(folder + "a.xml", probe, selector);
    // The fourth value is there as soon as the request returns, so a caller must be ready for its
    // callback to run inside the call.
    ASSERT_EQ(probe->values.size(), 4u);
    EXPECT_FLOAT_EQ(probe->values[3], 1.0f);
    probe->release();
}

TEST_F(ArmaturePlayback, DestroyingTheManagerDropsPendingLoads)
{
    struct Target : public Ref
    {
        void onProgress(float) { ++calls; }
        int calls = 0;
    };
    auto* target = new Target();
    test::writeFile(folder + "p.ExportJson", test::heroJson());
    test::writeFile(folder + "q.csb", test::heroBinary(false));
    auto selector = static_cast<SEL_SCHEDULE>(&Target::onProgress);
    ArmatureDataManager::getInstance()->addArmatureFileInfoAsync(folder + "p.ExportJson", target, selector);
    ArmatureDataManager::getInstance()->addArmatureFileInfoAsync(folder + "q.csb", target, selector);
    // One reference belongs to the test and one to each of the two pending requests.
    EXPECT_EQ(target->getReferenceCount(), 3u);
    ArmatureDataManager::destroyInstance(); // joins the loader, lets the targets go
    EXPECT_EQ(target->getReferenceCount(), 1u);
    Director::getInstance()->getScheduler()->update(1.0f / 60.0f); // no hand-over runs on a destroyed reader
    EXPECT_EQ(target->calls, 0);
    target->release();
}

TEST_F(ArmaturePlayback, AnArmatureNamingItselfAsADisplayIsRefused)
{
    ArmatureDataManager::getInstance()->addArmatureFileInfo(folder + "nested.json");
    setLogForwarder(captureLog);
    {
        // The inner block releases the lock before the armatures are created. Their log messages
        // take the same mutex in captureLog, and holding it here would deadlock.
        std::lock_guard<std::mutex> lock(s_logLock);
        s_log.clear();
    }
    Armature* selfish = Armature::create("selfish");
    Armature* ping = Armature::create("ping");
    setLogForwarder(nullptr);
    ASSERT_TRUE(selfish);
    ASSERT_TRUE(ping);
    // Only the display is refused. The armature, its bone and the slot in the list are still
    // built, so code that walks displays must expect a null node.
    EXPECT_EQ(selfish->getBone("b")->getDisplayManager()->getDecorativeDisplayByIndex(0)->getDisplay(), nullptr);
    // ping shows pong, whose display would be ping again.
    Node* pong = ping->getBone("b")->getDisplayManager()->getDecorativeDisplayByIndex(0)->getDisplay();
    // The first level is legitimate: ping may show pong. The chain is cut where ping would appear
    // inside itself a second time.
    ASSERT_TRUE(pong);
    EXPECT_EQ(
        static_cast<Armature*>(pong)->getBone("b")->getDisplayManager()->getDecorativeDisplayByIndex(0)->getDisplay(),
        nullptr);
    std::lock_guard<std::mutex> lock(s_logLock);
    EXPECT_NE(s_log.find("\"selfish\" names itself"), std::string::npos) << s_log;
    EXPECT_NE(s_log.find("\"ping\" names itself"), std::string::npos) << s_log;
    // A name without armature data gives null, not an empty armature.
    EXPECT_EQ(Armature::create("nobody"), nullptr);
}

TEST_F(ArmaturePlayback, DisplayIndexesOutsideTheListAreIgnored)
{
    ArmatureDataManager::getInstance()->addArmatureFileInfo(folder + "nested.json");
    Armature* armature = Armature::create("slots");
    ASSERT_TRUE(armature);
    DisplayManager* displays = armature->getBone("b")->getDisplayManager();
    ASSERT_EQ(displays->getDecorativeDisplayList().size(), 3);
    EXPECT_EQ(displays->getCurrentDisplayIndex(), -1);
    EXPECT_EQ(displays->getDisplayRenderNodeType(), TP_DISPLAY_NONE);
    // The list has three entries, so valid indexes run from 0 to 2. An index past the end leaves
    // the current one at -1.
    displays->changeDisplayWithIndex(7, false);
    EXPECT_EQ(displays->getCurrentDisplayIndex(), -1);
    displays->changeDisplayWithIndex(2, true);
    EXPECT_EQ(displays->getCurrentDisplayIndex(), 2);
    EXPECT_EQ(displays->getDisplayRenderNodeType(), TP_DISPLAY_SPRITE);
    // Kept to compare identity after the removal: index 2 must become 1 while the node itself
    // stays the same.
    Node* shown = displays->getDisplayRenderNode();
    // Removing a display before the shown one keeps the same display shown.
    displays->removeDisplay(0);
    EXPECT_EQ(displays->getCurrentDisplayIndex(), 1);
    EXPECT_EQ(displays->getDecorativeDisplayByIndex(1)->getDisplay(), shown);
    // Unlike 7, the index -1 is accepted and means showing nothing. The force flag is stored along
    // with it.
    displays->changeDisplayWithIndex(-1, true);
    EXPECT_EQ(displays->getDisplayRenderNode(), nullptr);
    EXPECT_TRUE(displays->isForceChangeDisplay());
    displays->setVisible(false); // nothing shown: not stored
    EXPECT_TRUE(displays->isVisible());
}

TEST_F(ArmaturePlayback, ABatchedSkinWritesOnlyItsOwnQuad)
{
    Skin* skin = Skin::create();
    // The atlas below is built on the skin's own texture, so the skin must have one from the
    // start.
    ASSERT_TRUE(skin && skin->getTexture());
    auto* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(skin->getTexture(), 4));
    V3F_C4B_T2F_Quad marker{};
    marker.tl.vertices = Vec3(7, 7, 7);
    atlas->updateQuad(&marker, 0);
    // Fills slots 0 and 1 with the recognisable value 7, so a write to the wrong slot shows up as
    // a changed neighbour.
    atlas->updateQuad(&marker, 1);
    skin->setTextureRect(Rect(0, 0, 2, 2));
    skin->setPosition(5, 5);
    skin->setTextureAtlas(atlas);
    skin->setAtlasIndex(0);
    // Writes the skin's quad into the atlas, so the rectangle, position, atlas and index must all
    // be set before it.
    skin->updateTransform();
    // The total stays 2 because the skin overwrites slot 0 instead of appending. Slot 1 still
    // holds the marker's 7.
    EXPECT_EQ(atlas->getTotalQuads(), 2);
    EXPECT_FLOAT_EQ(atlas->getQuads()[1].tl.vertices.x, 7);
    EXPECT_FLOAT_EQ(atlas->getQuads()[0].tl.vertices.x, skin->getQuad().tl.vertices.x);
    // Detached before the test gives up its reference, so the skin is not left pointing at an
    // atlas that has gone.
    skin->setTextureAtlas(nullptr);
    atlas->release();
}
