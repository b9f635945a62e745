#include "talp/foundation/MainThreadQueue.h"

#include <thread>

namespace talp {

namespace {

struct CurrentQueue
{
    std::mutex mutex;
    std::shared_ptr<MainThreadQueue> queue;
    // The thread of the last loop that opened one.
    std::thread::id loopThread;
};

// Never destroyed: threads may still ask for it while the program's statics are torn down.
CurrentQueue& currentQueue()
{
    static CurrentQueue* current = new CurrentQueue;
    return *current;
}

} // namespace

bool MainThreadQueue::post(std::function<void()> f)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_closed) {
            _functions.push_back(std::move(f));
            return true;
        }
    }
    // Dropped outside the lock: what it holds may post again as it goes.
    return false;
}

void MainThreadQueue::close()
{
    // Dropped outside the lock.
    closeAndTakeAll();
}

std::vector<std::function<void()>> MainThreadQueue::closeAndTakeAll()
{
    std::vector<std::function<void()>> functions;
    std::lock_guard<std::mutex> lock(_mutex);
    _closed = true;
    functions.swap(_functions);
    return functions;
}

bool MainThreadQueue::isClosed()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _closed;
}

std::vector<std::function<void()>> MainThreadQueue::takeAll()
{
    std::vector<std::function<void()>> functions;
    std::lock_guard<std::mutex> lock(_mutex);
    functions.swap(_functions);
    return functions;
}

std::shared_ptr<MainThreadQueue> MainThreadQueue::current()
{
    CurrentQueue& c = currentQueue();
    std::lock_guard<std::mutex> lock(c.mutex);
    // On the loop's own thread a closed queue means the loop has ended: work started there now
    // waits for the next one. Other threads get the closed queue and their posts are dropped.
    if (!c.queue || (c.queue->isClosed() && std::this_thread::get_id() == c.loopThread))
        c.queue = std::make_shared<MainThreadQueue>();
    return c.queue;
}

std::shared_ptr<MainThreadQueue> MainThreadQueue::open()
{
    CurrentQueue& c = currentQueue();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.queue || c.queue->isClosed()) c.queue = std::make_shared<MainThreadQueue>();
    c.loopThread = std::this_thread::get_id();
    return c.queue;
}

} // namespace talp
