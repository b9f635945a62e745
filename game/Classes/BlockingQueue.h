// A locked queue of owned records handed between threads; pop waits until a record
// comes or the queue is closed, records still queued are handed out after close.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

template <class T> class BlockingQueue
{
public:
    void push(std::unique_ptr<T> record)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _queue.push_back(std::move(record));
            _count.store(_queue.size(), std::memory_order_release);
        }
        _cond.notify_one();
    }

    std::unique_ptr<T> pop()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _cond.wait(lock, [this] { return !_queue.empty() || _closed; });
        return takeFront();
    }

    std::unique_ptr<T> tryPop()
    {
        // A polling reader must not contend for the lock with the writer while nothing waits.
        if (_count.load(std::memory_order_acquire) == 0) return nullptr;
        std::lock_guard<std::mutex> lock(_mutex);
        return takeFront();
    }

    void close()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _closed = true;
        }
        _cond.notify_all();
    }

    // Frees whatever is still queued; the number of records dropped.
    size_t drain()
    {
        std::deque<std::unique_ptr<T>> dropped;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            dropped.swap(_queue);
            _count.store(0, std::memory_order_release);
        }
        return dropped.size();
    }

    size_t size()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _queue.size();
    }

private:
    std::unique_ptr<T> takeFront()
    {
        if (_queue.empty()) return nullptr;
        std::unique_ptr<T> record = std::move(_queue.front());
        _queue.pop_front();
        _count.store(_queue.size(), std::memory_order_release);
        return record;
    }

    std::mutex _mutex;
    std::condition_variable _cond;
    std::deque<std::unique_ptr<T>> _queue;
    std::atomic<size_t> _count{0};
    bool _closed = false;
};
