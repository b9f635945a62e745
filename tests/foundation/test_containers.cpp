/*
 * Checks that the pointer containers Vector and Map keep exactly one reference for each place an
 * object occupies, and give it back when that place is erased, overwritten or destroyed. The
 * fixture makes objects and holds one reference to each, so a count of 1 means that no container
 * holds the object any more, and each count above that can be worked out from the slots in use.
 * Counts are read while the containers are alive and again after their scope ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "talp/foundation/Map.h"
#include "talp/foundation/Vector.h"

using namespace talp;

namespace {

// Reports its own destruction by raising the counter it was given, which must therefore outlive
// it. A null pointer turns the reporting off.
class Item : public Ref
{
public:
    explicit Item(int* deaths = nullptr) : _deaths(deaths) {}
    ~Item() override
    {
        if (_deaths) ++*_deaths;
    }

private:
    int* _deaths;
};

// Fresh objects owned by the fixture (one reference each), released at the end.
class ContainerTest : public ::testing::Test
{
protected:
    Item* make()
    {
        Item* item = new Item(&deaths);
        owned.push_back(item);
        return item;
    }
    // Runs after the test body, when the local containers have already given back their
    // references, so this release is the one that destroys each object.
    void TearDown() override
    {
        for (Item* item : owned)
            item->release();
    }

    int deaths = 0;
    std::vector<Item*> owned;
};

// a fills two slots and b one, so with the fixture's own reference the counts are 3 and 2. Leaving
// the scope returns both to 1.
TEST_F(ContainerTest, VectorRetainsOncePerOccurrence)
{
    Item* a = make();
    Item* b = make();
    {
        Vector<Item*> v;
        v.pushBack(a);
        v.pushBack(a);
        v.pushBack(b);
        EXPECT_EQ(a->getReferenceCount(), 3u);
        EXPECT_EQ(b->getReferenceCount(), 2u);
        EXPECT_EQ(v.size(), 3);
        EXPECT_EQ(v.at(2), b);
        EXPECT_EQ(v.getIndex(b), 2);
        EXPECT_EQ(v.front(), a);
        EXPECT_EQ(v.back(), b);
        EXPECT_TRUE(v.contains(b));
    }
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
}

TEST_F(ContainerTest, VectorEraseObjectOneOrAll)
{
    Item* a = make();
    Item* b = make();
    Vector<Item*> v;
    v.pushBack(a);
    v.pushBack(b);
    v.pushBack(a);
    v.pushBack(a);

    // Without the flag only the first match goes: a, b, a, a becomes b, a, a, which is why b moves
    // to index 0 and a's count drops from 4 to 3.
    v.eraseObject(a);
    EXPECT_EQ(a->getReferenceCount(), 3u);
    ASSERT_EQ(v.size(), 3);
    EXPECT_EQ(v.at(0), b);

    v.eraseObject(a, true);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    ASSERT_EQ(v.size(), 1);
    EXPECT_EQ(v.at(0), b);

    Item* absent = make();
    // Erasing an object that is not in the vector must not release it, or the fixture's reference
    // would be lost.
    v.eraseObject(absent);
    v.eraseObject(absent, true);
    EXPECT_EQ(v.size(), 1);
    EXPECT_EQ(absent->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 2u);
}

TEST_F(ContainerTest, VectorEraseByIndexAndIterator)
{
    Item* a = make();
    Item* b = make();
    Item* c = make();
    Vector<Item*> v{a, b, c};
    // Erasing returns an iterator to the element that moved into the gap, here c.
    auto next = v.erase(1);
    EXPECT_EQ(*next, c);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    ASSERT_EQ(v.size(), 2);
    EXPECT_EQ(v.at(1), c);

    v.erase(v.begin());
    EXPECT_EQ(a->getReferenceCount(), 1u);
    v.popBack();
    EXPECT_EQ(c->getReferenceCount(), 1u);
    EXPECT_TRUE(v.empty());
}

TEST_F(ContainerTest, VectorCopyAndSelfAssignment)
{
    Item* a = make();
    Item* b = make();
    Vector<Item*> v{a, b};
    {
        Vector<Item*> copy(v);
        EXPECT_EQ(a->getReferenceCount(), 3u);
        EXPECT_TRUE(copy.equals(v));
    }
    EXPECT_EQ(a->getReferenceCount(), 2u);

    Vector<Item*>& same = v;
    // Assigning a vector to itself must neither empty it nor shift a count, which a version that
    // released its elements before copying could do.
    v = same;
    EXPECT_EQ(v.size(), 2);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(b->getReferenceCount(), 2u);

    Item* c = make();
    Vector<Item*> other{c};
    // The old content is released and the new retained: c falls back to 1, and a reaches 3 through
    // the fixture, v and other.
    other = v;
    EXPECT_EQ(c->getReferenceCount(), 1u);
    EXPECT_EQ(a->getReferenceCount(), 3u);

    // Appending a vector to itself doubles it, one retain per new occurrence.
    v.pushBack(v);
    EXPECT_EQ(v.size(), 4);
    EXPECT_EQ(a->getReferenceCount(), 4u);

    // A move hands the references over without retaining again. The 4 for a is the fixture, one
    // slot in other and two in moved.
    Vector<Item*> moved(std::move(v));
    EXPECT_EQ(moved.size(), 4);
    EXPECT_EQ(a->getReferenceCount(), 4u);
}

TEST_F(ContainerTest, VectorClearKeepsCapacity)
{
    Vector<Item*> v;
    v.reserve(8);
    for (int i = 0; i < 5; ++i)
        v.pushBack(make());
    ssize_t capacity = v.capacity();
    EXPECT_GE(capacity, 8);
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.capacity(), capacity);
    for (Item* item : owned)
        EXPECT_EQ(item->getReferenceCount(), 1u);
    // Refills up to the old capacity with one object repeated. An unchanged capacity shows that
    // clear kept the storage and that no growth was needed.
    for (int i = 0; i < capacity; ++i)
        v.pushBack(owned[0]);
    EXPECT_EQ(v.capacity(), capacity);
}

TEST_F(ContainerTest, VectorInsertReplaceSwap)
{
    Item* a = make();
    Item* b = make();
    Item* c = make();
    Vector<Item*> v{a, c};
    v.insert(1, b);
    EXPECT_EQ(v.getIndex(b), 1);
    EXPECT_EQ(b->getReferenceCount(), 2u);

    // Replacing an element by itself must leave its count at 2. Putting c in the same slot then
    // releases a and gives c a second slot, hence 3.
    v.replace(0, a);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    v.replace(0, c);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(c->getReferenceCount(), 3u);

    // The content is c, b, c here; the swap makes it b, c, c and the reversal c, c, b.
    v.swap(0, 1);
    EXPECT_EQ(v.at(0), b);
    v.reverse();
    EXPECT_EQ(v.at(0), c);
    EXPECT_EQ(v.at(2), b);
}

TEST_F(ContainerTest, DestroyingContainersFreesUnownedElements)
{
    int localDeaths = 0;
    {
        Vector<Item*> v;
        Item* item = new Item(&localDeaths);
        v.pushBack(item);
        // Gives up the creator's reference, so the vector holds the last one and the object must
        // die with it, not before.
        item->release();
        EXPECT_EQ(localDeaths, 0);
    }
    EXPECT_EQ(localDeaths, 1);
    {
        Map<std::string, Item*> m;
        Item* item = new Item(&localDeaths);
        m.insert("k", item);
        item->release();
    }
    EXPECT_EQ(localDeaths, 2);
}

TEST_F(ContainerTest, MapInsertReplacesAndReleasesOnce)
{
    Item* a = make();
    Item* b = make();
    Map<std::string, Item*> m;
    m.insert("key", a);
    EXPECT_EQ(a->getReferenceCount(), 2u);

    // The same object under the same key: count unchanged.
    m.insert("key", a);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(m.size(), 1);

    // Storing another object under a used key releases the old one once and leaves the size at 1.
    m.insert("key", b);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 2u);
    EXPECT_EQ(m.size(), 1);
    EXPECT_EQ(m.at("key"), b);
    EXPECT_EQ(m.at("missing"), nullptr);
    EXPECT_EQ(m.keys(b), std::vector<std::string>{"key"});
}

TEST_F(ContainerTest, MapEraseAndClear)
{
    Item* a = make();
    Item* b = make();
    Map<int, Item*> m;
    m.insert(1, a);
    m.insert(2, b);
    m.insert(3, a);
    // a is stored under keys 1 and 3, so its count is 3. Erasing key 1 returns 1 and takes away
    // one reference; erasing it again returns 0 and takes none.
    EXPECT_EQ(a->getReferenceCount(), 3u);

    EXPECT_EQ(m.erase(1), 1u);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(m.erase(1), 0u);
    EXPECT_EQ(a->getReferenceCount(), 2u);

    {
        // A copied map holds references of its own and returns them when it goes out of scope.
        Map<int, Item*> copy(m);
        EXPECT_EQ(b->getReferenceCount(), 3u);
    }
    EXPECT_EQ(b->getReferenceCount(), 2u);

    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
}

} // namespace
