/*
 * Drives all timed work of the main thread from one update call per tick. The tick runs per-frame
 * callbacks from negative through zero to positive priority, then interval timers grouped by
 * target, removes marked per-frame entries, and goes on to frame ticks, script timers and queued
 * functions. Callbacks may unschedule work while it runs: per-frame and script entries are then
 * only marked, and the running timer and its group are kept alive by salvage flags. Per-frame
 * entries sit in three lists with a hash by target, timers in a second hash. Targets are not
 * retained, so they must be unscheduled before they die.
 */
#include "talp/scene/Scheduler.h"

#include <cstdlib>
#include <new>

#include "talp/foundation/FrameTicks.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/ScriptEngineManager.h"

// The hash tables end the process when they cannot allocate.
#define uthash_fatal(msg) std::exit(-1)
#include <uthash.h>

namespace talp {

const int Scheduler::PRIORITY_SYSTEM = INT_MIN;
// One above the system priority: passed to unscheduleAllWithMinPriority, it spares per-frame
// entries at INT_MIN and removes the others.
const int Scheduler::PRIORITY_NON_SYSTEM_MIN = INT_MIN + 1;

// Node of a per-frame list. It owns a copy of the callback, so it must not be deleted while that
// callback runs.
struct PerFrameEntry
{
    PerFrameEntry* prev = nullptr;
    PerFrameEntry* next = nullptr;
    SchedulerFunc callback;
    void* target = nullptr;
    int priority = 0;
    bool paused = false;
    // Set in place of removal while a tick holds the lock; update skips the entry and removes it
    // in its sweep after the timers.
    bool markedForDeletion = false;
};

// Doubly linked list that does not own its nodes: unlink only detaches, and the caller deletes.
struct PerFrameList
{
    PerFrameEntry* head = nullptr;
    PerFrameEntry* tail = nullptr;

    // A null `before` appends at the tail, which also covers the empty list.
    void insertBefore(PerFrameEntry* before, PerFrameEntry* e)
    {
        if (!before) {
            e->prev = tail;
            e->next = nullptr;
            if (tail)
                tail->next = e;
            else
                head = e;
            tail = e;
            return;
        }
        e->next = before;
        e->prev = before->prev;
        if (before->prev)
            before->prev->next = e;
        else
            head = e;
        before->prev = e;
    }
    void unlink(PerFrameEntry* e)
    {
        if (e->prev)
            e->prev->next = e->next;
        else
            head = e->next;
        if (e->next)
            e->next->prev = e->prev;
        else
            tail = e->prev;
        e->prev = e->next = nullptr;
    }
};

// Leads from a target to its node and the list holding it, so removal needs no walk. One exists
// per target, which is what limits a target to one per-frame callback.
struct PerFrameIndexEntry
{
    PerFrameList* list;
    PerFrameEntry* entry;
    void* target;
    UT_hash_handle hh;
};

// All interval timers of one target. The vector holds one reference to each timer; the target is
// the hash key and must not change while the group is in the table.
struct TargetTimers
{
    std::vector<Timer*> timers;
    void* target = nullptr;
    // Signed because removing the running timer at index 0 takes it to -1 before the loop in
    // Scheduler::update steps it back to 0.
    int timerIndex = 0;
    Timer* currentTimer = nullptr;
    // True once a removal has taken an extra reference on currentTimer; it prevents a second
    // retain, and Scheduler::update releases that one reference.
    bool currentTimerSalvaged = false;
    bool paused = false;
    UT_hash_handle hh;
};

// ---------------------------------------------------------------- Timer

Timer::Timer() = default;

// Setting _elapsed to -1 makes the next update start the clock instead of counting its dt. A delay
// of zero or less means none, so the first trigger then waits one interval.
void Timer::setupTimerWithInterval(float seconds, unsigned int repeat, float delay)
{
    _elapsed = -1.0f;
    _interval = seconds;
    _delay = delay;
    _useDelay = _delay > 0.0f;
    _repeat = repeat;
    _runForever = _repeat == TP_REPEAT_FOREVER;
}

void Timer::update(float dt)
{
    if (_elapsed == -1.0f) {
        _elapsed = 0.0f;
        _timesExecuted = 0;
        return;
    }

    // With interval 0.5 and dt 0.2 the sums are 0.2, 0.4 and 0.6: the third counted call triggers
    // once with 0.6 and restarts from zero. The extra 0.1 is dropped, and a long frame never
    // causes catch-up triggers.
    _elapsed += dt;
    if (_runForever && !_useDelay) {
        if (_elapsed >= _interval) {
            // Called before the reset because trigger passes _elapsed on as the time since the
            // last run.
            trigger();
            _elapsed = 0.0f;
        }
        return;
    }

    if (_useDelay) {
        if (_elapsed >= _delay) {
            trigger();
            // Unlike the interval case, the overshoot is kept: a delay of 1.0 reached at 1.25
            // leaves 0.25 already counted towards the first interval.
            _elapsed -= _delay;
            _timesExecuted += 1;
            _useDelay = false;
        }
    } else if (_elapsed >= _interval) {
        trigger();
        _elapsed = 0.0f;
        _timesExecuted += 1;
    }

    // The repeat count excludes the first run: with _repeat = 2 the third trigger makes
    // _timesExecuted 3 and cancels. An endless timer with a delay also gets here, hence the
    // _runForever test.
    if (!_runForever && _timesExecuted > _repeat) {
        cancel();
    }
}

TimerTargetSelector::TimerTargetSelector() = default;

bool TimerTargetSelector::initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target, float seconds,
                                           unsigned int repeat, float delay)
{
    _scheduler = scheduler;
    _target = target;
    _selector = selector;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetSelector::trigger()
{
    if (_target && _selector) {
        (_target->*_selector)(_elapsed);
    }
}

// Goes through the scheduler, which drops the list's reference to this timer. The extra reference
// taken in unschedule lets Timer::update return on a live object.
void TimerTargetSelector::cancel()
{
    if (_scheduler) _scheduler->unschedule(_selector, _target);
}

// Leaves _repeat at 0 and _runForever false, so Timer::update calls cancel after each trigger;
// since cancel is empty here, the timer goes on firing.
bool TimerScriptHandler::initWithScriptHandler(int handler, float seconds)
{
    _scriptHandler = handler;
    _elapsed = -1.0f;
    _interval = seconds;
    return true;
}

// Handler 0 means none. Without a script engine the trigger is lost, but the timer still restarts
// its interval.
void TimerScriptHandler::trigger()
{
    if (_scriptHandler == 0) return;
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine) return;
    ScheduleScriptArgs args(_scriptHandler, _elapsed, this);
    ScriptEventRecord record(kScheduleEvent, &args);
    engine->sendEvent(&record);
}

// ---------------------------------------------------------------- script entries

namespace {
int s_nextScriptEntryId = 0;
}

// The id is incremented before use, so the first is 1 and 0 is left for scheduleScriptFunc to
// report failure.
ScriptHandlerEntry::ScriptHandlerEntry(int handler) : _handler(handler), _entryId(++s_nextScriptEntryId) {}

ScriptHandlerEntry* ScriptHandlerEntry::create(int handler)
{
    auto* entry = new (std::nothrow) ScriptHandlerEntry(handler);
    if (entry) entry->autorelease();
    return entry;
}

// Gives the handler back to the script engine, if there still is one, so the handler id must not
// be used after its entry is gone.
ScriptHandlerEntry::~ScriptHandlerEntry()
{
    if (_handler != 0) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
            engine->removeScriptHandler(_handler);
        }
        _handler = 0;
    }
}

SchedulerScriptHandlerEntry::SchedulerScriptHandlerEntry(int handler) : ScriptHandlerEntry(handler) {}

SchedulerScriptHandlerEntry* SchedulerScriptHandlerEntry::create(int handler, float interval, bool paused)
{
    auto* entry = new (std::nothrow) SchedulerScriptHandlerEntry(handler);
    if (!entry) return nullptr;
    if (!entry->init(interval, paused)) {
        // Deleted directly because the entry has not yet been handed to the autorelease pool.
        delete entry;
        return nullptr;
    }
    entry->autorelease();
    return entry;
}

bool SchedulerScriptHandlerEntry::init(float interval, bool paused)
{
    _timer = new (std::nothrow) TimerScriptHandler();
    if (!_timer) return false;
    _timer->initWithScriptHandler(_handler, interval);
    _paused = paused;
    return true;
}

SchedulerScriptHandlerEntry::~SchedulerScriptHandlerEntry()
{
    if (_timer) _timer->release();
}

// ---------------------------------------------------------------- Scheduler

Scheduler::Scheduler() : Scheduler(nullptr) {}

// The pointer is copied into the member rather than moved, since _ownsQueue is initialised after
// it and still tests the argument.
Scheduler::Scheduler(std::shared_ptr<MainThreadQueue> mainThreadQueue)
    : _updatesNegList(new PerFrameList), _updates0List(new PerFrameList), _updatesPosList(new PerFrameList),
      _mainThreadQueue(mainThreadQueue ? mainThreadQueue : std::make_shared<MainThreadQueue>()),
      _ownsQueue(!mainThreadQueue)
{
    _scriptHandlerEntries.reserve(20);
}

Scheduler::~Scheduler()
{
    if (_ownsQueue) _mainThreadQueue->close();
    // Must come before the lists are deleted, because it walks them and frees their nodes.
    unscheduleAll();
    delete _updatesNegList;
    delete _updates0List;
    delete _updatesPosList;
}

// Frees a whole group. During a tick it must not be used on the group being run, as update still
// reads that group's link to the next.
void Scheduler::removeTimerEntry(TargetTimers* element)
{
    for (Timer* t : element->timers)
        t->release();
    element->timers.clear();
    HASH_DEL(_hashForTimers, element);
    delete element;
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused)
{
    schedule(selector, target, interval, TP_REPEAT_FOREVER, 0.0f, paused);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay,
                         bool paused)
{
    if (!selector || !target) return;

    TargetTimers* element = nullptr;
    // The table compares the bytes of a void*, so the Ref* is converted first and the address of
    // that copy is passed.
    void* key = target;
    HASH_FIND_PTR(_hashForTimers, &key, element);
    if (!element) {
        // The paused argument counts only when the group is created; later timers of the same
        // target follow the group's flag.
        element = new TargetTimers();
        element->target = target;
        element->paused = paused;
        HASH_ADD_PTR(_hashForTimers, target, element);
    }

    for (Timer* t : element->timers) {
        auto* timer = static_cast<TimerTargetSelector*>(t);
        if (timer->getSelector() == selector) {
            // Scheduling the same selector again changes only the interval; time already counted,
            // repeat and delay stay as they were.
            timer->setInterval(interval);
            return;
        }
    }

    auto* timer = new (std::nothrow) TimerTargetSelector();
    if (!timer) return;
    timer->initWithSelector(this, selector, target, interval, repeat, delay);
    element->timers.push_back(timer); // the list takes the only reference
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target)
{
    if (!target || !selector) return;

    TargetTimers* element = nullptr;
    void* key = target;
    HASH_FIND_PTR(_hashForTimers, &key, element);
    if (!element) return;

    for (size_t i = 0; i < element->timers.size(); ++i) {
        auto* timer = static_cast<TimerTargetSelector*>(element->timers[i]);
        if (timer->getSelector() != selector) continue;

        // A timer removed while it runs stays alive until its update returns.
        if (timer == element->currentTimer && !element->currentTimerSalvaged) {
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }
        element->timers.erase(element->timers.begin() + static_cast<std::ptrdiff_t>(i));
        timer->release();

        // Keeps the loop in update from skipping a timer. With A, B, C and B running at index 1,
        // removing A or B lowers the index to 0, and the loop's increment then reaches C at 1.
        if (element->timerIndex >= static_cast<int>(i)) element->timerIndex--;

        if (element->timers.empty()) {
            // The running group is only flagged, since update still needs its hash link; update
            // deletes it if it is still empty by then.
            if (_currentTarget == element)
                _currentTargetSalvaged = true;
            else
                removeTimerEntry(element);
        }
        return;
    }
}

// Equal priorities need no search, so entries of priority 0 run in the order they were added.
void Scheduler::appendPerFrame(PerFrameList* list, const SchedulerFunc& callback, void* target, bool paused)
{
    auto* entry = new PerFrameEntry();
    entry->callback = callback;
    entry->target = target;
    entry->priority = 0;
    entry->paused = paused;
    list->insertBefore(nullptr, entry);

    auto* index = new PerFrameIndexEntry();
    index->list = list;
    index->entry = entry;
    index->target = target;
    HASH_ADD_PTR(_hashForUpdates, target, index);
}

void Scheduler::insertPerFrameByPriority(PerFrameList* list, const SchedulerFunc& callback, void* target, int priority,
                                         bool paused)
{
    auto* entry = new PerFrameEntry();
    entry->callback = callback;
    entry->target = target;
    entry->priority = priority;
    entry->paused = paused;

    PerFrameEntry* before = list->head;
    // Stops at the first larger priority, which puts equals in order of arrival: adding -5 to a
    // list of -5, -2 passes the old -5, stops at -2 and inserts between them.
    while (before && before->priority <= priority)
        before = before->next;
    list->insertBefore(before, entry);

    auto* index = new PerFrameIndexEntry();
    index->list = list;
    index->entry = entry;
    index->target = target;
    HASH_ADD_PTR(_hashForUpdates, target, index);
}

void Scheduler::schedulePerFrame(const SchedulerFunc& callback, void* target, int priority, bool paused)
{
    PerFrameIndexEntry* index = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, index);
    if (index) {
        // A priority change asked for during a tick is ignored.
        if (index->list->head->priority == priority || _updateHashLocked) {
            // Clearing the mark keeps the entry of a target that unscheduled and rescheduled
            // itself within one tick. The stored callback is kept and the new one is not used.
            index->entry->markedForDeletion = false;
            index->entry->paused = paused;
            return;
        }
        unschedulePerFrame(target);
    }

    if (priority == 0)
        appendPerFrame(_updates0List, callback, target, paused);
    else if (priority < 0)
        insertPerFrameByPriority(_updatesNegList, callback, target, priority, paused);
    else
        insertPerFrameByPriority(_updatesPosList, callback, target, priority, paused);
}

// Frees node and index together, so it must not run while update walks the lists;
// unschedulePerFrame marks the entry in that case.
void Scheduler::removePerFrameEntry(PerFrameIndexEntry* index)
{
    index->list->unlink(index->entry);
    delete index->entry;
    HASH_DEL(_hashForUpdates, index);
    delete index;
}

void Scheduler::unschedulePerFrame(void* target)
{
    if (!target) return;
    PerFrameIndexEntry* index = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, index);
    if (!index) return;
    if (_updateHashLocked)
        index->entry->markedForDeletion = true;
    else
        removePerFrameEntry(index);
}

// Removes the target's interval timers and its per-frame callback. It is usable from one of the
// target's own timers, as the running timer and group are then kept until update is done with
// them.
void Scheduler::unscheduleAllForTarget(void* target)
{
    if (!target) return;

    TargetTimers* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element) {
        bool holdsCurrent = false;
        for (Timer* t : element->timers)
            holdsCurrent = holdsCurrent || t == element->currentTimer;
        if (element->currentTimer && holdsCurrent && !element->currentTimerSalvaged) {
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }
        for (Timer* t : element->timers)
            t->release();
        element->timers.clear();

        // If the callback schedules a new timer after this, the group is no longer empty and
        // update keeps it despite the flag.
        if (_currentTarget == element)
            _currentTargetSalvaged = true;
        else
            removeTimerEntry(element);
    }

    unschedulePerFrame(target);
}

// The priority limits only per-frame callbacks; interval timers and script entries have none and
// all go. With 5, for example, only positive entries from 5 up are removed, while -10 also takes
// all of priority 0 and the negatives down to -10.
void Scheduler::unscheduleAllWithMinPriority(int minPriority)
{
    for (TargetTimers* element = _hashForTimers; element;) {
        // Read first, because the call below may delete the element.
        auto* next = static_cast<TargetTimers*>(element->hh.next);
        unscheduleAllForTarget(element->target);
        element = next;
    }

    auto sweep = [this](PerFrameList* list, int min) {
        for (PerFrameEntry* e = list->head; e;) {
            PerFrameEntry* next = e->next;
            if (e->priority >= min) unschedulePerFrame(e->target);
            e = next;
        }
    };
    if (minPriority < 0) sweep(_updatesNegList, minPriority);
    if (minPriority <= 0) sweep(_updates0List, INT_MIN);
    sweep(_updatesPosList, minPriority);

    for (auto* entry : _scriptHandlerEntries)
        entry->release();
    _scriptHandlerEntries.clear();
}

bool Scheduler::isScheduledWithKey(const std::string& /*key*/, void* /*target*/) const
{
    // No timer kind here carries a key.
    return false;
}

// The timer group answers first; the per-frame entry is asked only when the target has no interval
// timers.
bool Scheduler::isTargetPaused(void* target) const
{
    if (!target) return false;
    TargetTimers* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element) return element->paused;
    PerFrameIndexEntry* index = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, index);
    return index ? index->entry->paused : false;
}

// A paused timer is not updated, so its counted time stands still and resumes where it stopped. A
// target with nothing scheduled is left unrecorded: what it schedules later starts with its own
// paused argument.
void Scheduler::pauseForTarget(void* target)
{
    if (!target) return;
    TargetTimers* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element) element->paused = true;
    PerFrameIndexEntry* index = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, index);
    if (index) index->entry->paused = true;
}

void Scheduler::resumeForTarget(void* target)
{
    if (!target) return;
    TargetTimers* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element) element->paused = false;
    PerFrameIndexEntry* index = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, index);
    if (index) index->entry->paused = false;
}

unsigned int Scheduler::scheduleScriptFunc(unsigned int handler, float interval, bool paused)
{
    SchedulerScriptHandlerEntry* entry =
        SchedulerScriptHandlerEntry::create(static_cast<int>(handler), interval, paused);
    if (!entry) return 0;
    // The list needs its own reference, since create returns an autoreleased entry; it is released
    // when the entry leaves the list.
    entry->retain();
    _scriptHandlerEntries.push_back(entry);
    return static_cast<unsigned int>(entry->getEntryId());
}

// Only marks the entry, so a script may unschedule itself from its own callback; the next update
// that reaches the entry erases it. An unknown id has no effect.
void Scheduler::unscheduleScriptEntry(unsigned int scheduleScriptEntryID)
{
    for (auto it = _scriptHandlerEntries.rbegin(); it != _scriptHandlerEntries.rend(); ++it) {
        if (static_cast<unsigned int>((*it)->getEntryId()) == scheduleScriptEntryID) {
            (*it)->markedForDeletion();
            break;
        }
    }
}

void Scheduler::performFunctionInMainThread(const std::function<void()>& function)
{
    _mainThreadQueue->post(function);
}

void Scheduler::setMainThreadQueue(std::shared_ptr<MainThreadQueue> mainThreadQueue)
{
    // Already on it, or on its own queue when asked to go back to one.
    if (mainThreadQueue ? mainThreadQueue == _mainThreadQueue : _ownsQueue) return;
    std::shared_ptr<MainThreadQueue> previous = std::move(_mainThreadQueue);
    const bool ownedPrevious = _ownsQueue;
    // Must be set before the next line, which may move the argument out and leave it null.
    _ownsQueue = !mainThreadQueue;
    _mainThreadQueue = mainThreadQueue ? std::move(mainThreadQueue) : std::make_shared<MainThreadQueue>();
    // Its own queue is drained by no one from now on: what waits there moves, later posts drop.
    if (ownedPrevious)
        for (auto& f : previous->closeAndTakeAll())
            _mainThreadQueue->post(std::move(f));
}

void Scheduler::update(float dt)
{
    // Every callback below may be script code that drops the last reference to this scheduler
    // (a director purged from a script): held to the end of the tick.
    RefHold self(this);
    // Stays set through the timers as well, so per-frame removals asked for there are also only
    // marked.
    _updateHashLocked = true;
    if (_timeScale != 1.0f) dt *= _timeScale;

    // Per-frame callbacks; removals during the tick only mark the entry.
    for (PerFrameList* list : {_updatesNegList, _updates0List, _updatesPosList}) {
        for (PerFrameEntry* e = list->head; e;) {
            // Read before the callback, so an entry inserted directly behind this one waits for
            // the next tick. The lock keeps `next` from being freed meanwhile.
            PerFrameEntry* next = e->next;
            if (!e->paused && !e->markedForDeletion) e->callback(dt);
            e = next;
        }
    }

    // Timers; the current target and timer are kept alive by the salvage flags.
    for (TargetTimers* element = _hashForTimers; element;) {
        _currentTarget = element;
        _currentTargetSalvaged = false;

        // Tested once per group: a timer that pauses its own target does not stop the group's
        // remaining timers in this tick.
        if (!element->paused) {
            for (element->timerIndex = 0; element->timerIndex < static_cast<int>(element->timers.size());
                 ++element->timerIndex) {
                element->currentTimer = element->timers[static_cast<size_t>(element->timerIndex)];
                element->currentTimerSalvaged = false;
                element->currentTimer->update(dt);
                if (element->currentTimerSalvaged) element->currentTimer->release();
                element->currentTimer = nullptr;
            }
        }

        // Steps on before the group may be deleted, and after its timers ran, so a following group
        // they removed is not visited.
        element = static_cast<TargetTimers*>(element->hh.next);
        if (_currentTargetSalvaged && _currentTarget->timers.empty()) removeTimerEntry(_currentTarget);
    }

    for (PerFrameList* list : {_updatesNegList, _updates0List, _updatesPosList}) {
        for (PerFrameEntry* e = list->head; e;) {
            PerFrameEntry* next = e->next;
            if (e->markedForDeletion) {
                PerFrameIndexEntry* index = nullptr;
                void* target = e->target;
                HASH_FIND_PTR(_hashForUpdates, &target, index);
                if (index) removePerFrameEntry(index);
            }
            e = next;
        }
    }

    // Cleared before the script entries and queued functions run, so per-frame removals from there
    // take effect at once.
    _updateHashLocked = false;
    _currentTarget = nullptr;

    // The frame ticks of the libraries below, where their timers ran: for the frame loop's
    // scheduler only, and not once that loop has ended.
    if (!_ownsQueue && !_mainThreadQueue->isClosed()) FrameTicks::run(dt);

    // Script entries, newest first; entries added meanwhile wait for the next tick.
    if (!_scriptHandlerEntries.empty()) {
        for (auto i = static_cast<std::ptrdiff_t>(_scriptHandlerEntries.size()) - 1; i >= 0; --i) {
            // A script callback may have cleared the list (unscheduleAll).
            if (i >= static_cast<std::ptrdiff_t>(_scriptHandlerEntries.size())) continue;
            SchedulerScriptHandlerEntry* entry = _scriptHandlerEntries[static_cast<size_t>(i)];
            if (entry->isMarkedForDeletion()) {
                _scriptHandlerEntries.erase(_scriptHandlerEntries.begin() + i);
                entry->release();
            } else if (!entry->isPaused()) {
                // The callback may clear the list and with it the list's reference; this one keeps
                // the entry and its timer alive until the timer's update returns.
                RefHold heldEntry(entry);
                entry->getTimer()->update(dt);
            }
        }
    }

    // Functions queued from other threads; the lock is not held while they run.
    const std::vector<std::function<void()>> functions = _mainThreadQueue->takeAll();
    for (const auto& f : functions)
        f();
}

} // namespace talp
