#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "talp/foundation/Ref.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/WeakRef.h"

using namespace talp;

namespace {

// Counts deletions and can run a hook from its destructor.
class Tracked : public Ref
{
public:
    explicit Tracked(int* deaths, std::function<void()> onDeath = nullptr)
        : _deaths(deaths), _onDeath(std::move(onDeath))
    {
    }
    ~Tracked() override
    {
        if (_deaths) ++*_deaths;
        if (_onDeath) _onDeath();
    }

private:
    int* _deaths;
    std::function<void()> _onDeath;
};

void clearPool()
{
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

} // namespace

TEST(Ref, FreshObjectHasCountOneAndNoScriptHandle)
{
    int deaths = 0;
    Tracked* t = new Tracked(&deaths);
    EXPECT_EQ(t->getReferenceCount(), 1u);
    EXPECT_EQ(t->scriptId, 0);
    EXPECT_EQ(t->scriptSlot, 0u);
    EXPECT_EQ(t->scriptSlotState, 0u);
    t->retain();
    EXPECT_EQ(t->getReferenceCount(), 2u);
    t->release();
    EXPECT_EQ(deaths, 0);
    t->release();
    EXPECT_EQ(deaths, 1);
}

TEST(Ref, ObjectNumbersIncreaseByOne)
{
    Tracked* a = new Tracked(nullptr);
    Tracked* b = new Tracked(nullptr);
    Tracked* c = new Tracked(nullptr);
    EXPECT_GE(a->id, 1u);
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_EQ(c->id, b->id + 1);
    // A deleted object's number is not handed out again.
    uint32_t last = c->id;
    c->release();
    Tracked* d = new Tracked(nullptr);
    EXPECT_EQ(d->id, last + 1);
    a->release();
    b->release();
    d->release();
}

TEST(ReleasePool, FirstPoolIsNamedAndCurrent)
{
    ReleasePool* pool = ReleasePoolStack::getInstance()->getCurrentPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->getName(), "talp autorelease pool");
}

TEST(ReleasePool, ClearDeletesUnownedAutoreleasedObject)
{
    int deaths = 0;
    Tracked* t = new Tracked(&deaths);
    EXPECT_EQ(t->autorelease(), t);
    EXPECT_EQ(t->getReferenceCount(), 1u);
    EXPECT_TRUE(ReleasePoolStack::getInstance()->isObjectInPools(t));
    clearPool();
    EXPECT_EQ(deaths, 1);
}

TEST(ReleasePool, ClearKeepsRetainedObject)
{
    int deaths = 0;
    Tracked* t = new Tracked(&deaths);
    t->autorelease();
    t->retain();
    clearPool();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(t->getReferenceCount(), 1u);
    EXPECT_FALSE(ReleasePoolStack::getInstance()->isObjectInPools(t));
    // A second clear does not release it again.
    clearPool();
    EXPECT_EQ(t->getReferenceCount(), 1u);
    t->release();
    EXPECT_EQ(deaths, 1);
}

TEST(ReleasePool, ObjectAutoreleasedTwiceGetsTwoReleases)
{
    int deaths = 0;
    // Count 2, parked twice: deleted at the clear.
    Tracked* a = new Tracked(&deaths);
    a->retain();
    a->autorelease();
    a->autorelease();
    clearPool();
    EXPECT_EQ(deaths, 1);

    // Count 3, parked twice: survives with 1.
    Tracked* b = new Tracked(&deaths);
    b->retain();
    b->retain();
    b->autorelease();
    b->autorelease();
    clearPool();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    b->release();
    EXPECT_EQ(deaths, 2);
}

TEST(ReleasePool, AutoreleaseFromDestructorWaitsForNextClear)
{
    int firstDeaths = 0;
    int secondDeaths = 0;
    Tracked* second = new Tracked(&secondDeaths);
    Tracked* first = new Tracked(&firstDeaths, [second] { second->autorelease(); });
    first->autorelease();
    clearPool();
    EXPECT_EQ(firstDeaths, 1);
    EXPECT_EQ(secondDeaths, 0);
    EXPECT_TRUE(ReleasePoolStack::getInstance()->isObjectInPools(second));
    clearPool();
    EXPECT_EQ(secondDeaths, 1);
}

TEST(ReleasePool, AClearFromADestructorLeavesTheOuterClearWhole)
{
    int firstDeaths = 0, secondDeaths = 0, thirdDeaths = 0;
    Tracked* second = new Tracked(&secondDeaths);
    Tracked* first = new Tracked(&firstDeaths, [second] {
        second->autorelease();
        clearPool();
    });
    Tracked* third = new Tracked(&thirdDeaths);
    first->autorelease();
    third->autorelease();
    clearPool();
    EXPECT_EQ(firstDeaths, 1);
    EXPECT_EQ(secondDeaths, 1);
    EXPECT_EQ(thirdDeaths, 1);
    EXPECT_FALSE(ReleasePoolStack::getInstance()->isObjectInPools(third));
    // Frames after go on with the kept storage.
    for (int frame = 0; frame < 3; ++frame) {
        int deaths = 0;
        for (int i = 0; i < 1000; ++i)
            (new Tracked(&deaths))->autorelease();
        clearPool();
        EXPECT_EQ(deaths, 1000);
    }
}

TEST(ReleasePool, ReleasesInOrderOfAddition)
{
    std::vector<int> order;
    int deaths = 0;
    for (int i = 0; i < 3; ++i) {
        Tracked* t = new Tracked(&deaths, [&order, i] { order.push_back(i); });
        t->autorelease();
    }
    clearPool();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(ReleasePoolStack, DestroyReleasesParkedObjectsAndRecreatesOnDemand)
{
    int deaths = 0;
    int lateDeaths = 0;
    Tracked* late = new Tracked(&lateDeaths);
    Tracked* t = new Tracked(&deaths, [late] { late->autorelease(); });
    t->autorelease();
    ReleasePoolStack::destroyInstance();
    EXPECT_EQ(deaths, 1);
    // What a destructor parks while the pools go away is released too, not leaked.
    EXPECT_EQ(lateDeaths, 1);

    ReleasePool* pool = ReleasePoolStack::getInstance()->getCurrentPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->getName(), "talp autorelease pool");
}

TEST(Ref, IdsStayUniqueWhenThreadsCreateObjectsTogether)
{
    // Loader and request threads create objects while the main thread does; the id is the
    // script-side key, so two objects must never share one.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50000;
    std::vector<std::vector<uint32_t>> ids(kThreads, std::vector<uint32_t>(kPerThread));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, &ready, t] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kPerThread; ++i) {
                Tracked obj(nullptr);
                ids[t][i] = obj.id;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::set<uint32_t> unique;
    for (const auto& list : ids)
        unique.insert(list.begin(), list.end());
    EXPECT_EQ(unique.size(), size_t(kThreads) * kPerThread);
}

// Weak references to one object, dropped in every order (the first made, one in the middle,
// the last), moved to another object, copied, and cleared together when the object goes.
TEST(WeakRef, ManyToOneObjectDropMoveAndClearInAnyOrder)
{
    int deaths = 0;
    auto* a = new Tracked(&deaths);
    auto* b = new Tracked(&deaths);
    std::vector<std::unique_ptr<WeakRef>> refs;
    for (int i = 0; i < 8; ++i)
        refs.push_back(std::make_unique<WeakRef>(a));
    refs[0].reset();   // the first made
    refs[7].reset();   // the last made, the head of the object's list
    refs[3].reset();   // one in the middle
    refs[4]->reset(b); // moved
    refs[5]->reset(a); // set again to the same object
    WeakRef copy(*refs[1]);
    WeakRef assigned;
    assigned = *refs[4];
    WeakRef& same = assigned;
    assigned = same; // to itself
    EXPECT_EQ(copy.get(), a);
    EXPECT_EQ(assigned.get(), b);

    a->release();
    EXPECT_EQ(deaths, 1);
    for (int i : {1, 2, 5, 6})
        EXPECT_EQ(refs[size_t(i)]->get(), nullptr) << i;
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_EQ(refs[4]->get(), b);
    // Cleared references are dropped and set again without touching the freed object.
    refs[1].reset();
    refs[2]->reset(b);
    EXPECT_EQ(refs[2]->get(), b);

    refs.clear();
    EXPECT_EQ(assigned.get(), b);
    b->release();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(assigned.get(), nullptr);
}

// Tens of thousands on one object, made and dropped one by one in the order actions end: each
// costs the same as the first (a walk of the others made this take seconds).
TEST(WeakRef, TensOfThousandsOnOneObject)
{
    int deaths = 0;
    auto* a = new Tracked(&deaths);
    auto* b = new Tracked(&deaths);
    std::vector<WeakRef> refs(50000);
    for (auto& r : refs)
        r.reset(a);
    // Every other one dropped, then a run of neighbours moved to the other object.
    for (size_t i = 0; i < refs.size(); i += 2)
        refs[i].reset(nullptr);
    for (size_t i = 20001; i < 30000; ++i)
        refs[i].reset(b);
    a->release();
    EXPECT_EQ(deaths, 1);
    for (size_t i = 0; i < refs.size(); ++i)
        ASSERT_EQ(refs[i].get(), i > 20000 && i < 30000 ? b : nullptr) << i;
    b->release();
    for (const auto& r : refs)
        ASSERT_EQ(r.get(), nullptr);
}
