// Decodes pack images on one background thread for zqRes::getTex with an
// asyncType of 1 or more, and destroys released zqRes objects on that thread so
// none goes away while it is in use. Results reach the main thread through a
// per-frame update, which hands them to the installed delivery. The packs reach
// the loader through zqRes::Loader, which installing a delivery or an instance sets.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class zqRes;
namespace talp {
class Image;
}

class zqResAsync
{
public:
    // Where finished images go on the main thread. The script module installs one that
    // calls res_loadEndForAsync; until one is installed and ready, results stay queued.
    class Delivery
    {
    public:
        virtual ~Delivery() = default;
        // False while the scripts cannot take callbacks (not started, no Lua engine).
        virtual bool isReady() = 0;
        // image is null when the entry could not be decoded; it stays the loader's.
        virtual void deliver(const std::string& key, int id, talp::Image* image) = 0;
    };

    // The process-wide loader, created on first use with its thread and its per-frame update.
    static zqResAsync* getInstance();
    // For hosts that drive a loader themselves: makes it the one getInstance returns. Also
    // makes the process-wide loader the packs' (zqRes::setLoader).
    static void installInstance(zqResAsync* loader);
    // The delivery the process-wide loader uses (also when it already exists). Also makes
    // the process-wide loader, made on the first request or release, the packs'.
    static void setDefaultDelivery(Delivery* delivery);

    // startThread false leaves serving to serveOne (the caller's thread).
    explicit zqResAsync(bool startThread);
    ~zqResAsync();
    zqResAsync(const zqResAsync&) = delete;
    zqResAsync& operator=(const zqResAsync&) = delete;

    int addRequest(zqRes* res, int id, int asyncType);
    // Takes ownership of res.
    int releaseRes(zqRes* res);
    void update(float dt);

    void setDelivery(Delivery* delivery) { _delivery = delivery; }
    Delivery* getDelivery() const { return _delivery; }

    // One pass of the loader: a pending release, else one request (asyncType 3 and up,
    // then 2, then 1). False when there was nothing to do.
    bool serveOne();
    size_t pendingRequests();
    size_t pendingResults();

private:
    struct Request
    {
        zqRes* res;
        int id;
    };
    struct Result
    {
        talp::Image* image;
        std::string key;
        int id;
    };

    template <class T> class Queue
    {
    public:
        void push(T item)
        {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _items.push_back(std::move(item));
            }
            _cv.notify_one();
        }
        bool take(T& out)
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_items.empty()) return false;
            out = std::move(_items.front());
            _items.pop_front();
            return true;
        }
        size_t size()
        {
            std::lock_guard<std::mutex> lock(_mutex);
            return _items.size();
        }
        template <class Pred> void removeIf(Pred pred)
        {
            std::lock_guard<std::mutex> lock(_mutex);
            for (auto it = _items.begin(); it != _items.end();)
                it = pred(*it) ? _items.erase(it) : it + 1;
        }

    private:
        std::mutex _mutex;
        std::deque<T> _items;
        std::condition_variable _cv;
    };

    void loaderLoop();

    Queue<zqRes*> _releaseQueue;
    Queue<Request> _type1Queue;
    Queue<Request> _type2Queue;
    Queue<Request> _otherQueue;
    Queue<Result> _resultQueue;
    std::thread _loaderThread;
    // The loader thread was refused: update serves the requests on the main thread.
    bool _servesInUpdate = false;
    std::atomic<bool> _stop{false};
    Delivery* _delivery = nullptr;
};
