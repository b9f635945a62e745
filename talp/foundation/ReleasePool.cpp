#include "talp/foundation/ReleasePool.h"

#include <algorithm>

#include "talp/foundation/Ref.h"

namespace talp {

ReleasePool::ReleasePool(const std::string& name) : _name(name)
{
    _managedObjectArray.reserve(150);
    ReleasePoolStack::getInstance()->push(this);
}

ReleasePool::~ReleasePool()
{
    // What destructors autorelease now has no later clear to wait for.
    drain();
    ReleasePoolStack::getInstance()->pop();
}

void ReleasePool::drain()
{
    do {
        clear();
    } while (!_managedObjectArray.empty());
}

void ReleasePool::addObject(Ref* object)
{
    _managedObjectArray.push_back(object);
}

void ReleasePool::clear()
{
    // Objects autoreleased by the releases below (from destructors, say) land in the
    // fresh list and wait for the next clear. The fresh list takes the storage the last
    // clear kept, so a frame that parks as many as the last one does not regrow it; the
    // list walked is a local, so a clear from a destructor walks its own.
    std::vector<Ref*> releasings;
    releasings.swap(_managedObjectArray);
    _managedObjectArray.swap(_keptStorage);
    if (_managedObjectArray.capacity() < 150) _managedObjectArray.reserve(150);
    for (Ref* object : releasings)
        object->release();
    releasings.clear();
    // A burst's list is not kept: its storage would stay for the rest of the run.
    if (releasings.capacity() <= kMostKeptStorage && releasings.capacity() > _keptStorage.capacity())
        _keptStorage.swap(releasings);
}

bool ReleasePool::contains(Ref* object) const
{
    return std::find(_managedObjectArray.begin(), _managedObjectArray.end(), object) != _managedObjectArray.end();
}

ReleasePoolStack* ReleasePoolStack::s_singleInstance = nullptr;

ReleasePoolStack* ReleasePoolStack::getInstance()
{
    if (s_singleInstance == nullptr) {
        // The singleton must exist before the first pool pushes itself on it.
        s_singleInstance = new ReleasePoolStack();
        new ReleasePool("talp autorelease pool");
    }
    return s_singleInstance;
}

void ReleasePoolStack::destroyInstance()
{
    delete s_singleInstance;
    s_singleInstance = nullptr;
}

ReleasePoolStack::ReleasePoolStack()
{
    _releasePoolStack.reserve(10);
}

ReleasePoolStack::~ReleasePoolStack()
{
    // Each pool pops itself while being deleted.
    while (!_releasePoolStack.empty())
        delete _releasePoolStack.back();
}

ReleasePool* ReleasePoolStack::getCurrentPool() const
{
    return _releasePoolStack.back();
}

bool ReleasePoolStack::isObjectInPools(Ref* object) const
{
    for (const ReleasePool* pool : _releasePoolStack) {
        if (pool->contains(object)) return true;
    }
    return false;
}

void ReleasePoolStack::push(ReleasePool* pool)
{
    _releasePoolStack.push_back(pool);
}

void ReleasePoolStack::pop()
{
    _releasePoolStack.pop_back();
}

} // namespace talp
