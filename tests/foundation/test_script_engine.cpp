/*
 * Checks how the script engine manager owns its engine and how events and object deaths reach that
 * engine. Fake engines are handed to the manager, which deletes them when they are replaced or
 * when it is destroyed itself; the fakes record what they are asked or release the object an event
 * is about. Reference counts and death flags then show whether a sending call kept that object
 * alive long enough. The manager and the release pool are shared by the whole process, so the
 * fixture drains the pool and destroys the manager after each of its tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talp/foundation/Ref.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"

using namespace talp;

namespace {

// Records what engine code asks of it; answers are configurable.
class RecordingEngine : public ScriptEngineProtocol
{
public:
    // A flat copy of one event. The record, its arguments and the action can be locals of the
    // sender, so keeping pointers to them past the call would leave them dangling.
    struct SentEvent
    {
        int type;
        void* object;
        int action;
    };

    explicit RecordingEngine(int* deaths, int scriptType = kScriptTypeLua) : _deaths(deaths), _scriptType(scriptType) {}
    ~RecordingEngine() override
    {
        if (_deaths) ++*_deaths;
    }

    int getScriptType() override { return _scriptType; }
    void removeScriptObjectByObject(Ref* object) override { removed.push_back(object); }
    void removeScriptHandler(int handler) override { removedHandlers.push_back(handler); }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    // Reached through the public sendEvent. Only node events have their data read as
    // ObjectScriptArgs; others are logged with a null object and action -1.
    int dispatchEvent(ScriptEventRecord* record) override
    {
        SentEvent e{record->type, nullptr, -1};
        if (record->type == kNodeEvent) {
            auto* args = static_cast<ObjectScriptArgs*>(record->data);
            e.object = args->nativeObject;
            e.action = *static_cast<int*>(args->value);
        }
        sent.push_back(e);
        return sendAnswer;
    }
    // While this answers true, sendNodeEventUnlessFromScript sends nothing and returns false.
    bool inertScriptHookB() override { return fromScript; }

    // Addresses for comparison only: the objects are being destroyed when they are added, so these
    // must not be dereferenced later.
    std::vector<Ref*> removed;
    std::vector<int> removedHandlers;
    std::vector<SentEvent> sent;
    int sendAnswer = 0;
    bool fromScript = false;

private:
    // Not owned and may be null. The counter must outlive the engine, so tests that count deaths
    // in a local call destroyInstance before they return; TearDown would run after that local is
    // gone.
    int* _deaths;
    int _scriptType;
};

class Plain : public Ref
{
};

class ScriptEngineManagerTest : public ::testing::Test
{
protected:
    // The engine's doors park their holds in the current pool: drained here, as a frame's end would.
    void TearDown() override
    {
        // Drained before the manager goes, so an object that dies here can still report to its
        // engine.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::destroyInstance();
    }
};

TEST_F(ScriptEngineManagerTest, StartsWithoutEngine)
{
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), nullptr);
    EXPECT_EQ(ScriptEngineManager::getInstance(), ScriptEngineManager::getInstance());
}

TEST_F(ScriptEngineManagerTest, SettingSameEngineTwiceDeletesNothing)
{
    int deaths = 0;
    auto* engine = new RecordingEngine(&deaths);
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    // The manager owns the pointer it already holds, so deleting the "previous" engine here would
    // leave it with a dangling one.
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), engine);
    // Torn down here, while the counter still lives: deleted once.
    ScriptEngineManager::destroyInstance();
    EXPECT_EQ(deaths, 1);
}

TEST_F(ScriptEngineManagerTest, SettingDifferentEngineDeletesPrevious)
{
    int firstDeaths = 0;
    int secondDeaths = 0;
    auto* first = new RecordingEngine(&firstDeaths);
    auto* second = new RecordingEngine(&secondDeaths);
    ScriptEngineManager::getInstance()->setScriptEngine(first);
    ScriptEngineManager::getInstance()->setScriptEngine(second);
    // The old engine dies inside the second set call, not later at teardown.
    EXPECT_EQ(firstDeaths, 1);
    EXPECT_EQ(secondDeaths, 0);
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), second);
    ScriptEngineManager::destroyInstance();
    EXPECT_EQ(firstDeaths, 1);
    EXPECT_EQ(secondDeaths, 1);
}

TEST_F(ScriptEngineManagerTest, DestroyInstanceDeletesHeldEngine)
{
    int deaths = 0;
    ScriptEngineManager::getInstance()->setScriptEngine(new RecordingEngine(&deaths));
    ScriptEngineManager::destroyInstance();
    EXPECT_EQ(deaths, 1);
    // Asking again after the destroy makes a new manager, which starts with no engine.
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), nullptr);
}

TEST_F(ScriptEngineManagerTest, SendNodeEventToScriptBuildsNodeRecord)
{
    auto* engine = new RecordingEngine(nullptr);
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    Plain* node = new Plain();
    ScriptEngineManager::sendNodeEventToScript(node, kNodeOnExitTransitionDidStart);
    ASSERT_EQ(engine->sent.size(), 1u);
    EXPECT_EQ(engine->sent[0].type, kNodeEvent);
    EXPECT_EQ(engine->sent[0].object, static_cast<void*>(node));
    // Compared with a plain number so that renumbering the action constants fails here; the same
    // goes for 0 and 4 in the next test.
    EXPECT_EQ(engine->sent[0].action, 3);
    node->release();
}

TEST_F(ScriptEngineManagerTest, SendNodeEventUnlessFromScript)
{
    auto* engine = new RecordingEngine(nullptr);
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    Plain* node = new Plain();

    // Not from script: sends and reports the engine's answer.
    engine->sendAnswer = 0;
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventUnlessFromScript(node, kNodeOnEnter));
    engine->sendAnswer = 1;
    EXPECT_TRUE(ScriptEngineManager::sendNodeEventUnlessFromScript(node, kNodeOnCleanup));
    ASSERT_EQ(engine->sent.size(), 2u);
    EXPECT_EQ(engine->sent[0].action, 0);
    EXPECT_EQ(engine->sent[1].action, 4);

    // From script: nothing is sent.
    engine->fromScript = true;
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventUnlessFromScript(node, kNodeOnEnter));
    EXPECT_EQ(engine->sent.size(), 2u);
    node->release();
}

TEST_F(ScriptEngineManagerTest, RefDestructionTellsEngineOnlyForScriptBoundObjects)
{
    auto* engine = new RecordingEngine(nullptr, kScriptTypeLua);
    ScriptEngineManager::getInstance()->setScriptEngine(engine);

    // A new object has scriptId 0, which means no script handle, so an engine of the Lua kind is
    // not told of its death.
    Plain* unbound = new Plain();
    unbound->release();
    EXPECT_TRUE(engine->removed.empty());

    Plain* bound = new Plain();
    bound->scriptId = static_cast<int32_t>(bound->id);
    // Saved before the release, as the Ref pointer the engine receives. Afterwards it is only
    // compared, never followed.
    Ref* address = bound;
    bound->release();
    ASSERT_EQ(engine->removed.size(), 1u);
    EXPECT_EQ(engine->removed[0], address);
}

TEST_F(ScriptEngineManagerTest, RefDestructionTellsOtherScriptKindEveryTime)
{
    auto* engine = new RecordingEngine(nullptr, kScriptTypeOther);
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    // The scriptId is 0 here too, yet this kind of engine is told: for it the handle plays no
    // part.
    Plain* unbound = new Plain();
    Ref* address = unbound;
    unbound->release();
    ASSERT_EQ(engine->removed.size(), 1u);
    EXPECT_EQ(engine->removed[0], address);
}

// Counts in a global, so a call that reaches it after its death is still seen.
class CountingEngine : public RecordingEngine
{
public:
    static int removals;
    explicit CountingEngine(int* deaths) : RecordingEngine(deaths) {}
    void removeScriptObjectByObject(Ref*) override { ++removals; }
};
int CountingEngine::removals = 0;

TEST_F(ScriptEngineManagerTest, ScriptBoundObjectOutlivingEngineDiesQuietly)
{
    Plain* bound = new Plain();
    // Any nonzero value marks the object as bound, so its destruction would look for an engine to
    // tell.
    bound->scriptId = 7;
    int deaths = 0;
    // The static keeps its value between tests and repeated runs, so it has to start from zero
    // here.
    CountingEngine::removals = 0;
    ScriptEngineManager::getInstance()->setScriptEngine(new CountingEngine(&deaths));
    ScriptEngineManager::destroyInstance();
    // Stops the test if the engine is still there, since a removal count of 0 would then prove
    // nothing about a deleted one.
    ASSERT_EQ(deaths, 1);
    bound->release();
    EXPECT_EQ(CountingEngine::removals, 0) << "the deleted engine was called";
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), nullptr);
}

TEST(ScriptEventRecords, CommonArgsKeepNamesTerminated)
{
    std::string longName(100, 'x');
    CommonScriptArgs args(nullptr, 5, longName.c_str());
    EXPECT_EQ(args.handler, 5);
    // Of the 100 characters 63 are kept, followed by the terminator.
    EXPECT_EQ(std::string(args.eventName), std::string(63, 'x'));
    EXPECT_EQ(args.eventSource, nullptr);
    // With no class name given the field is an empty string, so it can be read without a null
    // check.
    EXPECT_STREQ(args.eventSourceClassName, "");

    CommonScriptArgs named(nullptr, 1, "clicked", nullptr, "tp.Button");
    EXPECT_STREQ(named.eventName, "clicked");
    EXPECT_STREQ(named.eventSourceClassName, "tp.Button");
}

// Sets its flag when it dies, and in its destructor can send itself to the engine.
class Watched : public Ref
{
public:
    explicit Watched(bool* dead, bool sendWhenDying = false) : _dead(dead), _sendWhenDying(sendWhenDying) {}
    ~Watched() override
    {
        *_dead = true;
        // The reference count is already 0 here, so the object is sent while it is being
        // destroyed.
        if (_sendWhenDying) ScriptEngineManager::sendNodeEventToScript(this, kNodeOnCleanup);
    }

private:
    bool* _dead;
    bool _sendWhenDying;
};

// A handler that drops the last reference to the object its call runs on, at each door.
class DroppingEngine : public RecordingEngine
{
public:
    DroppingEngine() : RecordingEngine(nullptr) {}
    // Stays true once set, so the test clears it before each door.
    bool ownerDiedInCall = false;
    bool* ownerDead = nullptr;

protected:
    // Each of the three overrides drops the owner and answers 1, which lets a test see that the
    // door passes the answer on.
    int dispatchEvent(ScriptEventRecord* record) override
    {
        drop(record->data);
        return 1;
    }
    int dispatchHandlerEvent(int, ScriptCallRecord* data) override
    {
        drop(data);
        return 1;
    }
    int dispatchHandlerEventWithResult(int, ScriptCallRecord* data, int, const ScriptResultCallback&) override
    {
        drop(data);
        return 1;
    }

private:
    // Uses up one reference that the test supplied. If the door took no hold of its own, the owner
    // dies on this release, so its death is read from the outside flag and not from the object.
    void drop(ScriptCallRecord* data)
    {
        if (!data || !data->owner) return;
        data->owner->release();
        if (ownerDead && *ownerDead) ownerDiedInCall = true;
    }
};

TEST_F(ScriptEngineManagerTest, EveryDoorKeepsTheOwnerUntilThePoolDrains)
{
    struct Door
    {
        const char* name;
        int (*send)(ScriptEngineProtocol*, Ref*);
    };
    // Static so that the lambdas below can use it without a capture; with one they would not
    // convert to the function pointer in Door.
    static int action = kNodeOnEnter;
    const Door doors[] = {
        {"sendEvent",
         [](ScriptEngineProtocol* e, Ref* owner) {
             ObjectScriptArgs args(owner, &action);
             ScriptEventRecord record(kNodeEvent, &args);
             return e->sendEvent(&record);
         }},
        {"handleEvent",
         [](ScriptEngineProtocol* e, Ref* owner) {
             ObjectScriptArgs args(owner, nullptr);
             return e->handleEvent(7, &args);
         }},
        {"handleEventWithResult",
         [](ScriptEngineProtocol* e, Ref* owner) {
             ObjectScriptArgs args(owner, nullptr);
             return e->handleEventWithResult(7, &args, 1, [](lua_State*, int) {});
         }},
        {"sendNodeEventToScript",
         [](ScriptEngineProtocol*, Ref* owner) {
             // This row takes no answer from the call and returns a fixed 1 to suit the shared
             // check in the loop.
             ScriptEngineManager::sendNodeEventToScript(owner, kNodeOnExit);
             return 1;
         }},
    };
    auto* engine = new DroppingEngine();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        bool dead = false;
        engine->ownerDead = &dead;
        engine->ownerDiedInCall = false;
        // The count starts at 1, rises to 2 with the door's hold and falls to 1 when the handler
        // releases. The door then parks its hold in the pool instead of releasing it, so the count
        // stays 1 until the clear below deletes the object.
        auto* owner = new Watched(&dead);
        EXPECT_EQ(door.send(engine, owner), 1);
        EXPECT_FALSE(engine->ownerDiedInCall);
        // An assertion that ends the test, because the lines after it read the owner and would
        // touch freed memory.
        ASSERT_FALSE(dead) << "the owner went inside the call";
        // The sender's own code after the call still has its object.
        EXPECT_EQ(owner->getReferenceCount(), 1u);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        EXPECT_TRUE(dead) << "the hold was never given back";
    }
}

// A handler that lets go of one reference while another owner keeps the object: the hold goes
// back at once, and the object is not parked in the pool.
TEST_F(ScriptEngineManagerTest, AnOwnerOthersStillKeepIsGivenBackAtOnce)
{
    auto* engine = new DroppingEngine();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    bool dead = false;
    engine->ownerDead = &dead;
    auto* owner = new Watched(&dead);
    owner->retain(); // the handler drops this one; the test keeps the first
    static int action = kNodeOnEnter;
    ObjectScriptArgs args(owner, &action);
    ScriptEventRecord record(kNodeEvent, &args);
    // The count goes from 2 to 3 with the hold, to 2 when the handler drops its reference, and to
    // 1 when the door gives the hold back. A parked hold would leave it at 2 until the next clear.
    EXPECT_EQ(engine->sendEvent(&record), 1);
    EXPECT_EQ(owner->getReferenceCount(), 1u);
    EXPECT_FALSE(ReleasePoolStack::getInstance()->isObjectInPools(owner));
    owner->release();
    EXPECT_TRUE(dead) << "the object outlived its last owner";
}

TEST_F(ScriptEngineManagerTest, DoorsHoldNoOwnerThatIsAlreadyDying)
{
    auto* engine = new RecordingEngine(nullptr);
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    bool dead = false;
    auto* owner = new Watched(&dead, true);
    // The last release runs the destructor, which sends the cleanup event. The engine must still
    // get that event, only without a hold on the sender.
    owner->release();
    EXPECT_TRUE(dead);
    ASSERT_EQ(engine->sent.size(), 1u);
    EXPECT_EQ(engine->sent[0].action, int(kNodeOnCleanup));
    // A hold taken at count 0 would have parked the deleted object in the pool.
    EXPECT_FALSE(ReleasePoolStack::getInstance()->isObjectInPools(owner));
}

TEST_F(ScriptEngineManagerTest, NodeSendersWithoutEngineDoNothing)
{
    Plain* node = new Plain();
    ScriptEngineManager::sendNodeEventToScript(node, kNodeOnEnter);
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventUnlessFromScript(node, kNodeOnEnter));
    // With no engine there is no call to protect the node from, so the count must be unchanged and
    // no hold left behind.
    EXPECT_EQ(node->getReferenceCount(), 1u);
    node->release();
}

} // namespace
