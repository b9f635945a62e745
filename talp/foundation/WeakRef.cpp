#include "talp/foundation/WeakRef.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace talp {

namespace {
// Objects may be deleted on loader threads too, so the table is locked; the count keeps the
// common case (no weak reference anywhere) to one atomic read per deletion.
std::atomic<int> s_watchers{0};

std::mutex& tableMutex()
{
    static std::mutex m;
    return m;
}

std::unordered_multimap<Ref*, WeakRef*>& table()
{
    static auto* t = new std::unordered_multimap<Ref*, WeakRef*>();
    return *t;
}

void unlink(Ref* object, WeakRef* watcher)
{
    auto range = table().equal_range(object);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == watcher) {
            table().erase(it);
            --s_watchers;
            return;
        }
    }
}
} // namespace

WeakRef& WeakRef::operator=(const WeakRef& other)
{
    if (this != &other) reset(other._object);
    return *this;
}

void WeakRef::reset(Ref* object)
{
    if (object == _object) return;
    std::lock_guard<std::mutex> lock(tableMutex());
    if (_object) unlink(_object, this);
    _object = object;
    if (_object) {
        table().emplace(_object, this);
        ++s_watchers;
    }
}

void WeakRef::objectDeleted(Ref* object)
{
    if (s_watchers.load() == 0) return;
    std::lock_guard<std::mutex> lock(tableMutex());
    auto range = table().equal_range(object);
    for (auto it = range.first; it != range.second; ++it) {
        it->second->_object = nullptr;
        --s_watchers;
    }
    table().erase(object);
}

} // namespace talp
