// Runs what has to happen once per frame or after some time on the main thread:
// per-frame callbacks by priority, interval timers, script timers, and the
// functions other threads queue for the main thread.
#pragma once

#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "talp/foundation/MainThreadQueue.h"
#include "talp/foundation/Ref.h"

namespace talp {

class Scheduler;

typedef void (Ref::*SEL_SCHEDULE)(float);
#define TP_SCHEDULE_SELECTOR(_SELECTOR) static_cast<::talp::SEL_SCHEDULE>(&_SELECTOR)

typedef std::function<void(float)> SchedulerFunc;

// Repeat count of a timer that never stops.
constexpr unsigned int TP_REPEAT_FOREVER = UINT_MAX - 1;

class Timer : public Ref
{
public:
    ~Timer() override = default;

    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay);
    // At most one trigger per call; the first call after set-up only starts the clock.
    void update(float dt);

    virtual void trigger() = 0;
    virtual void cancel() = 0;

    float getInterval() const { return _interval; }
    void setInterval(float interval) { _interval = interval; }

protected:
    Timer();

    Scheduler* _scheduler = nullptr;
    float _elapsed = -1.0f;
    bool _runForever = false;
    bool _useDelay = false;
    unsigned int _timesExecuted = 0;
    unsigned int _repeat = 0;
    float _delay = 0.0f;
    float _interval = 0.0f;
};

// Calls a member function of a target, which is not retained.
class TimerTargetSelector : public Timer
{
public:
    TimerTargetSelector();
    bool initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target, float seconds, unsigned int repeat,
                          float delay);

    SEL_SCHEDULE getSelector() const { return _selector; }
    Ref* getTarget() const { return _target; }

    void trigger() override;
    void cancel() override;

protected:
    Ref* _target = nullptr;
    SEL_SCHEDULE _selector = nullptr;
};

// Sends a schedule event to the script engine.
class TimerScriptHandler : public Timer
{
public:
    bool initWithScriptHandler(int handler, float seconds);
    int getScriptHandler() const { return _scriptHandler; }

    void trigger() override;
    // Script timers keep firing until their entry is unscheduled.
    void cancel() override {}

private:
    int _scriptHandler = 0;
};

// A script handler id owned by an engine object; freed with it.
class ScriptHandlerEntry : public Ref
{
public:
    static ScriptHandlerEntry* create(int handler);
    ~ScriptHandlerEntry() override;

    int getHandler() const { return _handler; }
    int getEntryId() const { return _entryId; }

protected:
    explicit ScriptHandlerEntry(int handler);

    int _handler;
    int _entryId;
};

class SchedulerScriptHandlerEntry : public ScriptHandlerEntry
{
public:
    static SchedulerScriptHandlerEntry* create(int handler, float interval, bool paused);
    ~SchedulerScriptHandlerEntry() override;

    TimerScriptHandler* getTimer() const { return _timer; }
    bool isPaused() const { return _paused; }
    void markedForDeletion() { _markedForDeletion = true; }
    bool isMarkedForDeletion() const { return _markedForDeletion; }

private:
    explicit SchedulerScriptHandlerEntry(int handler);
    bool init(float interval, bool paused);

    TimerScriptHandler* _timer = nullptr;
    bool _paused = false;
    bool _markedForDeletion = false;
};

struct PerFrameEntry;
struct PerFrameList;
struct PerFrameIndexEntry;
struct TargetTimers;

class Scheduler : public Ref
{
public:
    // The action manager runs at this priority, ahead of every other per-frame callback.
    static const int PRIORITY_SYSTEM;
    static const int PRIORITY_NON_SYSTEM_MIN;

    // A queue of its own for the functions of other threads.
    Scheduler();
    // Runs the functions posted to `mainThreadQueue`, the frame loop's (MainThreadQueue::open),
    // and with them the frame ticks (FrameTicks) while that queue is open.
    explicit Scheduler(std::shared_ptr<MainThreadQueue> mainThreadQueue);
    // Closes the queue it made itself: posts that come later are dropped. The frame loop's queue
    // is the director's to close.
    ~Scheduler() override;

    float getTimeScale() const { return _timeScale; }
    void setTimeScale(float timeScale) { _timeScale = timeScale; }

    // One tick; the director calls it once per drawn frame.
    void update(float dt);

    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay, bool paused);
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused);
    void unschedule(SEL_SCHEDULE selector, Ref* target);

    // Per-frame callback: at most one per target.
    void schedulePerFrame(const SchedulerFunc& callback, void* target, int priority, bool paused);
    void unschedulePerFrame(void* target);

    template <class T> void scheduleUpdate(T* target, int priority, bool paused)
    {
        schedulePerFrame([target](float dt) { target->update(dt); }, target, priority, paused);
    }
    void unscheduleUpdate(void* target) { unschedulePerFrame(target); }

    void unscheduleAllForTarget(void* target);
    void unscheduleAll() { unscheduleAllWithMinPriority(PRIORITY_SYSTEM); }
    void unscheduleEverything() { unscheduleAllWithMinPriority(PRIORITY_SYSTEM); }
    void unscheduleAllWithMinPriority(int minPriority);
    void unscheduleAllFromPriority(int minPriority) { unscheduleAllWithMinPriority(minPriority); }

    bool isScheduledWithKey(const std::string& key, void* target) const;
    bool isTargetPaused(void* target) const;

    void pauseForTarget(void* target);
    void resumeForTarget(void* target);

    unsigned int scheduleScriptFunc(unsigned int handler, float interval, bool paused);
    void unscheduleScriptEntry(unsigned int scheduleScriptEntryID);

    // The one operation other threads may call: f runs on the main thread in the next tick.
    void performFunctionInMainThread(const std::function<void()>& function);
    void performFunctionInTalpThread(const std::function<void()>& function) { performFunctionInMainThread(function); }
    // For threads that may outlive this scheduler: take it on the main thread, post to it later.
    std::shared_ptr<MainThreadQueue> getMainThreadQueue() const { return _mainThreadQueue; }
    // The director's side when it changes schedulers: from now on run the frame loop's queue (or,
    // with null, a queue of its own again). What was posted to its own queue moves over.
    void setMainThreadQueue(std::shared_ptr<MainThreadQueue> mainThreadQueue);

private:
    void removeTimerEntry(TargetTimers* element);
    void removePerFrameEntry(PerFrameIndexEntry* entry);
    void appendPerFrame(PerFrameList* list, const SchedulerFunc& callback, void* target, bool paused);
    void insertPerFrameByPriority(PerFrameList* list, const SchedulerFunc& callback, void* target, int priority,
                                  bool paused);

    float _timeScale = 1.0f;

    PerFrameList* _updatesNegList;
    PerFrameList* _updates0List;
    PerFrameList* _updatesPosList;
    PerFrameIndexEntry* _hashForUpdates = nullptr;
    TargetTimers* _hashForTimers = nullptr;
    TargetTimers* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
    bool _updateHashLocked = false;

    std::vector<SchedulerScriptHandlerEntry*> _scriptHandlerEntries;

    std::shared_ptr<MainThreadQueue> _mainThreadQueue;
    // Whether `_mainThreadQueue` is its own, not the frame loop's.
    bool _ownsQueue = true;
};

} // namespace talp
