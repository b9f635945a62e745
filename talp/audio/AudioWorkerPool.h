// The audio engine's decoding threads: six at first, one more for each task given
// while all of them are busy; it never refuses a task.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace talp {
namespace experimental {

class AudioWorkerPool
{
public:
    AudioWorkerPool();
    ~AudioWorkerPool();

    void addTask(const std::function<void()>& task);
    // Stops the workers after the tasks they are running; waits for them.
    void destroy();
    int threadCount();

private:
    void workerLoop(int index);

    std::atomic<bool> _running{true};
    std::vector<std::thread> _threads;
    std::vector<std::function<void()>> _tasks;
    int _threadCount = 6;
    std::mutex _taskMutex;
    std::condition_variable _sleepCondition;
    bool _destroyed = false;
};

} // namespace experimental
} // namespace talp
