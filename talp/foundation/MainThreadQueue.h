// Functions other threads hand to the main thread, where the frame loop's scheduler runs them
// once a frame, in the order they were posted. Threads keep the queue, never the loop itself:
// once the loop is gone its queue is closed and late posts are dropped.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace talp {

class MainThreadQueue
{
public:
    // False (and f dropped) once the queue is closed.
    bool post(std::function<void()> f);
    // Drops what is queued; later posts are dropped too.
    void close();
    // Closes it and hands back what was queued.
    std::vector<std::function<void()>> closeAndTakeAll();
    bool isClosed();
    std::vector<std::function<void()>> takeAll();

    // The queue of the frame loop, for any thread. Take it once, on the main thread where the
    // work starts, and keep it. Before a loop runs it is an open queue the next loop takes
    // over; once the loop is gone other threads get it closed, the loop's own thread a new one.
    static std::shared_ptr<MainThreadQueue> current();
    // The frame loop's side, on the main thread as it starts: the current queue, or a new one
    // in its place when the last loop closed it.
    static std::shared_ptr<MainThreadQueue> open();

private:
    std::mutex _mutex;
    std::vector<std::function<void()>> _functions;
    bool _closed = false;
};

} // namespace talp
