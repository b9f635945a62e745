// Autorelease pools: parked references released in one go once per frame.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace talp {

class Ref;

class ReleasePool
{
public:
    explicit ReleasePool(const std::string& name);
    ~ReleasePool();

    // No retain and no duplicate check: each appearance earns one release.
    void addObject(Ref* object);
    // Releases what was parked before the call; objects parked meanwhile wait for the next clear.
    void clear();
    // Clears until nothing is parked, what the releases parked meanwhile included (a script
    // call's hold taken in a destructor): for an end after which no frame comes.
    void drain();
    bool contains(Ref* object) const;
    const std::string& getName() const { return _name; }

private:
    // Entries (8 bytes each) whose storage a clear keeps for the next frame's list.
    static constexpr size_t kMostKeptStorage = 1 << 16;

    std::vector<Ref*> _managedObjectArray;
    std::vector<Ref*> _keptStorage;
    std::string _name;
};

class ReleasePoolStack
{
public:
    static ReleasePoolStack* getInstance();
    static void destroyInstance();

    ReleasePool* getCurrentPool() const;
    bool isObjectInPools(Ref* object) const;

private:
    friend class ReleasePool;

    ReleasePoolStack();
    ~ReleasePoolStack();

    void push(ReleasePool* pool);
    void pop();

    static ReleasePoolStack* s_singleInstance;
    std::vector<ReleasePool*> _releasePoolStack;
};

} // namespace talp
