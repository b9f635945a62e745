/*
 * Runs tasks on worker threads that each own one slot of _tasks, at the same index as the thread.
 * addTask fills the first empty slot, or adds a slot and a thread when none is empty; the worker
 * copies its task out, runs it without the lock and only then empties the slot. _taskMutex guards
 * the slots and the count, and one condition wakes all the workers.
 */
#include "talp/audio/AudioWorkerPool.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"

namespace talp {
namespace experimental {

AudioWorkerPool::AudioWorkerPool()
{
    _threads.reserve(_threadCount);
    _tasks.reserve(_threadCount);
    // Held while the threads start: a new worker blocks on it before reading its slot, so the
    // slots can still be appended to here.
    std::lock_guard<std::mutex> lock(_taskMutex);
    for (int i = 0; i < _threadCount; ++i) {
        _tasks.emplace_back();
        std::string why;
        std::thread thread = tryStartThread(&why, &AudioWorkerPool::workerLoop, this, i);
        if (!thread.joinable()) {
            // Fewer threads, or none: addTask then runs a task on its caller.
            logError("AudioWorkerPool: %d of %d decoding threads started: %s", i, _threadCount, why.c_str());
            _tasks.pop_back();
            // Keeps the count equal to the slots: if the fourth start fails, i is 3 and three
            // slots remain.
            _threadCount = i;
            break;
        }
        _threads.push_back(std::move(thread));
    }
}

AudioWorkerPool::~AudioWorkerPool()
{
    destroy();
}

int AudioWorkerPool::threadCount()
{
    std::lock_guard<std::mutex> lock(_taskMutex);
    return _threadCount;
}

void AudioWorkerPool::addTask(const std::function<void()>& task)
{
    bool runHere = false;
    {
        std::lock_guard<std::mutex> lock(_taskMutex);
        bool given = false;
        for (int i = 0; i < _threadCount; ++i) {
            if (!_tasks[i]) {
                _tasks[i] = task;
                given = true;
                break;
            }
        }
        if (!given) {
            // The slot is filled before its thread starts, so the new worker finds its task on the
            // first pass.
            _tasks.push_back(task);
            std::string why;
            std::thread thread = tryStartThread(&why, &AudioWorkerPool::workerLoop, this, _threadCount);
            if (thread.joinable()) {
                _threads.push_back(std::move(thread));
                ++_threadCount;
            } else {
                logError("AudioWorkerPool: no thread for a task, it runs on its caller: %s", why.c_str());
                _tasks.pop_back();
                runHere = true;
            }
        }
    }
    // The pool never refuses a task.
    if (runHere) task();
    // Wakes all workers, since they share the condition and waking just one could pick a worker
    // whose slot is empty.
    _sleepCondition.notify_all();
}

void AudioWorkerPool::workerLoop(int index)
{
    while (_running) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(_taskMutex);
            task = _tasks[index];
            if (!task) {
                // The check and the wait are one step under the lock addTask holds.
                if (_running) _sleepCondition.wait(lock);
                continue;
            }
        }
        task();
        std::lock_guard<std::mutex> lock(_taskMutex);
        // Cleared only after the run: a filled slot is how addTask knows that this worker is busy.
        _tasks[index] = nullptr;
    }
}

void AudioWorkerPool::destroy()
{
    {
        std::lock_guard<std::mutex> lock(_taskMutex);
        if (_destroyed) return;
        _destroyed = true;
        // Changed under the lock, so no worker can see it true and then miss the wake-up below. A
        // task not yet picked up may stay unrun.
        _running = false;
    }
    _sleepCondition.notify_all();
    // Threads may still be added by nothing now, so the list is stable.
    for (auto& t : _threads)
        if (t.joinable()) t.join();
}

} // namespace experimental
} // namespace talp
