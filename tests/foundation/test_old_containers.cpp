/*
 * Exercises the older reference-counted containers and value boxes through GoogleTest, checking
 * element order, capacity growth and, above all, who holds a reference after a call. The tests
 * share a fixture that supplies a release pool and a death counter. A probe starts with a count of
 * 1 owned by the test, so any higher count shows a reference held by a container. Objects made
 * with create() belong to the pool, so clearing it destroys containers that nobody retained and
 * makes them let go of their contents. Tests that use probes therefore clear the pool or empty the
 * container first, and drop their own references last.
 */
#include "talp/foundation/PointerArray.h"
#include "talp/foundation/RefArray.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/__Array.h"
#include "talp/foundation/__Bool.h"
#include "talp/foundation/__Dictionary.h"
#include "talp/foundation/__Double.h"
#include "talp/foundation/__Float.h"
#include "talp/foundation/__Integer.h"
#include "talp/foundation/__NotificationCenter.h"
#include "talp/foundation/__String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace talp;

namespace {

// A plain object that counts its deaths; created with a count of 1 and not autoreleased.
class Probe : public Ref
{
public:
    // The counter is borrowed and written in the destructor, so it must outlive the probe.
    explicit Probe(int* deaths) : _deaths(deaths) {}
    ~Probe() override { ++*_deaths; }

private:
    int* _deaths;
};

// Members are destroyed in reverse order of declaration, so the pool goes before the counter. Keep
// deaths declared first: a probe that dies while the pool is torn down still writes to it.
class OldContainers : public ::testing::Test
{
protected:
    // The caller owns the returned reference and has to release it; the pool knows nothing of it.
    Probe* probe() { return new Probe(&deaths); }

    int deaths = 0;
    ReleasePool pool{"old-containers"};
};

// Takes a snapshot of the order as plain pointers, so that a whole sequence can be compared in one
// expectation. It retains nothing, so reference counts stay as they were.
std::vector<Ref*> elements(__Array* array)
{
    return std::vector<Ref*>(array->begin(), array->end());
}

TEST_F(OldContainers, RefArrayCapacityGrowthAndShrink)
{
    // A requested capacity of 0 is replaced by the default of 7.
    RefArray* arr = refArrayNew(0);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->max, 7);

    std::vector<Probe*> probes;
    // Seven appends fill the default capacity and the eighth doubles it to 14. The count of 2 is
    // the test's reference plus the array's.
    for (int i = 0; i < 8; ++i) {
        probes.push_back(probe());
        refArrayAppendObjectWithResize(arr, probes.back());
        EXPECT_EQ(probes.back()->getReferenceCount(), 2u);
    }
    EXPECT_EQ(arr->num, 8);
    EXPECT_EQ(arr->max, 14);

    // Removing index 0 shifts the rest down, so after five removals probes[5] is at the front and
    // three elements remain, the size to which the shrink then cuts the capacity.
    for (int i = 0; i < 5; ++i)
        refArrayRemoveObjectAtIndex(arr, 0);
    EXPECT_EQ(arr->arr[0], probes[5]);
    refArrayShrink(arr);
    EXPECT_EQ(arr->max, 3);

    refArrayRemoveAllObjects(arr);
    EXPECT_EQ(arr->num, 0);
    // Shrinking an empty array stops at capacity 1, not 0, which leaves doubling a nonzero value
    // to start from. A second shrink changes nothing.
    refArrayShrink(arr);
    EXPECT_EQ(arr->max, 1);
    refArrayShrink(arr);
    EXPECT_EQ(arr->max, 1);

    for (Probe* p : probes)
        EXPECT_EQ(p->getReferenceCount(), 1u);

    // The first append fits the single slot; the second doubles the capacity from 1 to 2.
    refArrayAppendObjectWithResize(arr, probes[0]);
    refArrayAppendObjectWithResize(arr, probes[1]);
    EXPECT_EQ(arr->max, 2);
    // Freeing releases the elements still held and also sets the caller's variable to null.
    refArrayFree(arr);
    EXPECT_EQ(arr, nullptr);
    EXPECT_EQ(probes[0]->getReferenceCount(), 1u);
    for (Probe* p : probes)
        p->release();
    EXPECT_EQ(deaths, 8);
}

TEST_F(OldContainers, RefArrayAppendAndRemoveItself)
{
    RefArray* arr = refArrayNew(2);
    Probe* a = probe();
    Probe* b = probe();
    refArrayAppendObjectWithResize(arr, a);
    refArrayAppendObjectWithResize(arr, b);
    // Source and destination are the same array, and it must grow from 2 slots while being read.
    // Only the two elements present at the start are copied, giving a, b, a, b, so each probe has
    // its own reference plus two from the array.
    refArrayAppendArrayWithResize(arr, arr);
    ASSERT_EQ(arr->num, 4);
    EXPECT_EQ(arr->arr[2], a);
    EXPECT_EQ(arr->arr[3], b);
    EXPECT_EQ(a->getReferenceCount(), 3u);

    // The list of objects to remove shrinks during the removal itself, yet every element must go
    // and each of the array's references must be dropped.
    refArrayRemoveArray(arr, arr);
    EXPECT_EQ(arr->num, 0);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    refArrayFree(arr);
    a->release();
    b->release();
    EXPECT_EQ(deaths, 2);
}

TEST_F(OldContainers, PointerArrayKeepsSpareSlotAndDoesNotRetain)
{
    PointerArray* arr = pointerArrayNew(0);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->max, 7);
    int values[8] = {};
    // Six values leave one of the seven slots free, and the capacity stays at 7.
    for (int i = 0; i < 6; ++i)
        pointerArrayInsertValueAtIndex(arr, &values[i], arr->num);
    EXPECT_EQ(arr->max, 7);
    // The seventh value would fit exactly, but the array grows to 14 anyway because it keeps one
    // slot spare. Inserting at 0 moves the existing values up by one.
    pointerArrayInsertValueAtIndex(arr, &values[6], 0);
    EXPECT_EQ(arr->max, 14);
    EXPECT_EQ(arr->num, 7);
    EXPECT_EQ(arr->arr[0], &values[6]);
    EXPECT_EQ(arr->arr[1], &values[0]);

    pointerArrayRemoveValueAtIndex(arr, 0);
    EXPECT_EQ(arr->num, 6);
    EXPECT_EQ(arr->arr[0], &values[0]);
    EXPECT_EQ(arr->arr[5], &values[5]);

    // The array stores bare addresses, so the count stays 1 after insertion. Freeing the array
    // does not release the probe either, which is why the test can still release it afterwards.
    Probe* p = probe();
    pointerArrayInsertValueAtIndex(arr, p, 3);
    EXPECT_EQ(p->getReferenceCount(), 1u);
    pointerArrayFree(arr);
    EXPECT_EQ(arr, nullptr);
    p->release();
}

TEST_F(OldContainers, ArrayRetainsAndReleases)
{
    __Array* array = __Array::create();
    ASSERT_NE(array, nullptr);
    // The pool already holds the reference from create(); this adds a second, so the array
    // survives the release further down until the pool is cleared.
    array->retain();
    EXPECT_EQ(array->capacity(), 7);
    EXPECT_EQ(__Array::createWithCapacity(0)->capacity(), 7);
    EXPECT_EQ(__Array::createWithCapacity(3)->capacity(), 3);
    // On an empty array the lookups return null and removing the last object does nothing.
    EXPECT_EQ(array->lastObject(), nullptr);
    EXPECT_EQ(array->randomObject(), nullptr);
    array->removeLastObject();
    EXPECT_EQ(array->count(), 0);

    Probe* a = probe();
    Probe* b = probe();
    array->addObject(a);
    array->addObject(b);
    array->addObject(a);
    // Duplicates are kept, and each occurrence holds its own reference: 1 from the test plus 2
    // from the array.
    EXPECT_EQ(a->getReferenceCount(), 3u);
    EXPECT_EQ(array->indexOfObject(b), 1);
    EXPECT_EQ(array->lastObject(), a);
    EXPECT_TRUE(array->containsObject(b));

    // Without release the array hands its reference to the caller.
    array->removeObject(b, false);
    EXPECT_EQ(b->getReferenceCount(), 2u);
    EXPECT_FALSE(array->containsObject(b));
    // Gives back the reference handed over by the removal, taking b from 2 to 1. The next removal
    // finds no b and must leave the count alone.
    b->release();
    array->removeObject(b);
    EXPECT_EQ(b->getReferenceCount(), 1u);

    // Only the first match goes: [a, a] becomes [a], and the count of a falls from 3 to 2.
    array->removeObject(a);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(array->count(), 1);

    // Null is ignored, not stored as an element.
    array->addObject(nullptr);
    EXPECT_EQ(array->count(), 1);

    array->release();
    EXPECT_EQ(a->getReferenceCount(), 2u);
    pool.clear(); // the pool's reference was the last one
    EXPECT_EQ(a->getReferenceCount(), 1u);
    a->release();
    b->release();
    EXPECT_EQ(deaths, 2);
}

TEST_F(OldContainers, ArrayReorderingOperations)
{
    std::vector<Probe*> p;
    for (int i = 0; i < 5; ++i)
        p.push_back(probe());
    // Starting with one slot makes the four additions below go through growth as well.
    __Array* array = __Array::createWithCapacity(1);
    for (int i = 0; i < 4; ++i)
        array->addObject(p[i]);

    // [a, b, c, d] -> replace 2 with x -> [a, b, x, d], c released
    array->replaceObjectAtIndex(2, p[4], false);
    EXPECT_EQ(elements(array), (std::vector<Ref*>{p[0], p[1], p[4], p[3]}));
    // The old element's reference is dropped even though false was passed, unlike removeObject
    // with false, which leaves that reference to the caller.
    EXPECT_EQ(p[2]->getReferenceCount(), 1u);
    EXPECT_EQ(p[4]->getReferenceCount(), 2u);

    array->insertObject(p[2], 0);
    EXPECT_EQ(elements(array), (std::vector<Ref*>{p[2], p[0], p[1], p[4], p[3]}));
    array->reverseObjects();
    EXPECT_EQ(elements(array), (std::vector<Ref*>{p[3], p[4], p[1], p[0], p[2]}));

    array->exchangeObject(p[3], p[2]);
    EXPECT_EQ(elements(array), (std::vector<Ref*>{p[2], p[4], p[1], p[0], p[3]}));
    Probe* outsider = probe();
    // An exchange needs both objects to be present; with one absent the order stays the same.
    array->exchangeObject(p[2], outsider);
    EXPECT_EQ(elements(array), (std::vector<Ref*>{p[2], p[4], p[1], p[0], p[3]}));
    array->exchangeObjectAtIndex(0, 1);
    EXPECT_EQ(elements(array), (std::vector<Ref*>{p[4], p[2], p[1], p[0], p[3]}));

    // Fast removal fills the gap with the last element instead of shifting, so p[3] jumps to index
    // 1. It is cheaper but does not keep the order.
    array->fastRemoveObjectAtIndex(1);
    EXPECT_EQ(elements(array), (std::vector<Ref*>{p[4], p[3], p[1], p[0]}));
    EXPECT_EQ(p[2]->getReferenceCount(), 1u);
    // An object that is not in the array is ignored. Removing p[4] from index 0 then pulls the
    // last element, p[0], to the front.
    array->fastRemoveObject(outsider);
    array->fastRemoveObject(p[4]);
    EXPECT_EQ(elements(array), (std::vector<Ref*>{p[0], p[3], p[1]}));

    array->removeObjectAtIndex(0);
    EXPECT_EQ(elements(array), (std::vector<Ref*>{p[3], p[1]}));
    EXPECT_EQ(p[0]->getReferenceCount(), 1u);

    // The pick is random, so only membership can be checked.
    Ref* r = array->randomObject();
    EXPECT_TRUE(r == p[1] || r == p[3]);

    array->reduceMemoryFootprint();
    EXPECT_EQ(array->capacity(), 2);

    pool.clear();
    for (Probe* q : p)
        EXPECT_EQ(q->getReferenceCount(), 1u);
    for (Probe* q : p)
        q->release();
    outsider->release();
    // Five probes from the vector plus the outsider.
    EXPECT_EQ(deaths, 6);
}

TEST_F(OldContainers, ArrayBulkOperations)
{
    Probe* a = probe();
    Probe* b = probe();
    Probe* c = probe();
    __Array* first = __Array::create();
    first->addObject(a);
    first->addObject(b);
    __Array* second = __Array::createWithObject(c);
    second->addObject(a);

    first->addObjectsFromArray(second);
    EXPECT_EQ(elements(first), (std::vector<Ref*>{a, b, c, a}));
    // Appending the array to itself doubles it to a, b, c, a, a, b, c, a.
    first->addObjectsFromArray(first);
    EXPECT_EQ(first->count(), 8);

    // First occurrence of each object of the other array.
    first->removeObjectsInArray(second);
    // The other array is [c, a]: first the c at index 2 goes, then the a at index 0, leaving the
    // later duplicates in place.
    EXPECT_EQ(elements(first), (std::vector<Ref*>{b, a, a, b, c, a}));
    first->removeObjectsInArray(first);
    EXPECT_EQ(first->count(), 0);
    EXPECT_EQ(a->getReferenceCount(), 2u);

    first->addObject(a);
    first->addObject(b);
    // The comparison is not symmetric: it passes when the receiver's elements match the start of
    // the argument. An empty receiver thus equals anything, and [a] equals [a, b] but not the
    // reverse.
    EXPECT_TRUE(__Array::create()->isEqualToArray(first));
    EXPECT_TRUE(first->isEqualToArray(first));
    __Array* prefix = __Array::createWithObject(a);
    EXPECT_TRUE(prefix->isEqualToArray(first));
    EXPECT_FALSE(first->isEqualToArray(prefix));
    EXPECT_FALSE(second->isEqualToArray(first));

    first->removeAllObjects();
    EXPECT_EQ(b->getReferenceCount(), 1u);
    // Destroys second and prefix, which still hold references to a and c.
    pool.clear();
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(c->getReferenceCount(), 1u);
    a->release();
    b->release();
    c->release();
}

TEST_F(OldContainers, ArrayCloneCopiesClonablesOnly)
{
    Probe* p = probe();
    __Array* array = __Array::create();
    array->addObject(__String::create("one"));
    array->addObject(p);
    array->addObject(__Integer::create(2));
    // Elements are cloned, not shared, and those that cannot be cloned are skipped, so the string
    // and the integer move up to indexes 0 and 1.
    __Array* copy = __Array::createWithArray(array);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count(), 2);
    // The capacity comes from the source's count of 3, not from the two elements copied.
    EXPECT_EQ(copy->capacity(), 3);
    auto* s = dynamic_cast<__String*>(copy->objectAtIndex(0));
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s, array->objectAtIndex(0));
    EXPECT_STREQ(s->getCString(), "one");
    auto* i = dynamic_cast<__Integer*>(copy->objectAtIndex(1));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->getValue(), 2);
    EXPECT_EQ(p->getReferenceCount(), 2u);
    // An empty source gives capacity 1, although the source itself has 7.
    EXPECT_EQ(__Array::create()->clone()->capacity(), 1);
    pool.clear();
    EXPECT_EQ(p->getReferenceCount(), 1u);
    p->release();
}

TEST_F(OldContainers, StringConversions)
{
    struct BoolCase
    {
        const char* text;
        bool value;
    };
    // Only the empty string and the exact texts "0" and "false" are false. There is no trimming,
    // case folding or numeric parsing, so " 0", "False" and "00" are true.
    const BoolCase boolCases[] = {{"", false},  {"0", false},   {"false", false}, {"False", true},
                                  {"00", true}, {"true", true}, {"1", true},      {" 0", true}};
    for (const auto& c : boolCases)
        EXPECT_EQ(__String::create(c.text)->boolValue(), c.value) << '"' << c.text;

    EXPECT_EQ(__String::create("")->intValue(), 0);
    EXPECT_EQ(__String::create("42abc")->intValue(), 42);
    // The negative value wraps around modulo 2^32, giving 2^32 - 1.
    EXPECT_EQ(__String::create("-1")->uintValue(), 4294967295u);
    EXPECT_FLOAT_EQ(__String::create("")->floatValue(), 0.0f);
    EXPECT_FLOAT_EQ(__String::create("2.5")->floatValue(), 2.5f);
    // Digits past the seventh decimal are cut off, not rounded; rounding would give 3.1415927.
    EXPECT_DOUBLE_EQ(__String::create("3.14159265358")->doubleValue(), 3.1415926);

    const unsigned char bytes[] = {'a', 'b', 'c'};
    // The bytes need no terminator: the length argument decides how many are taken.
    __String* ab = __String::createWithData(bytes, 2);
    ASSERT_NE(ab, nullptr);
    EXPECT_STREQ(ab->getCString(), "ab");
    EXPECT_EQ(ab->length(), 2);
    EXPECT_EQ(__String::createWithData(nullptr, 3), nullptr);
    const unsigned char withZero[] = {'a', 0, 'b'};
    // Read as a C string, the text ends at the embedded zero.
    EXPECT_STREQ(__String::createWithData(withZero, 3)->getCString(), "a");

    EXPECT_EQ(ab->compare("ab"), 0);
    EXPECT_LT(ab->compare("b"), 0);
    EXPECT_GT(ab->compare(""), 0);

    EXPECT_TRUE(ab->isEqual(__String::create("ab")));
    EXPECT_FALSE(ab->isEqual(__String::create("abc")));
    // Equality also requires the same type, so a string "2" differs from an integer 2.
    EXPECT_FALSE(__String::create("2")->isEqual(__Integer::create(2)));
    EXPECT_FALSE(ab->isEqual(nullptr));

    __String* copy = ab->clone();
    EXPECT_NE(copy, ab);
    EXPECT_TRUE(copy->isEqual(ab));
}

TEST_F(OldContainers, BoxesCloneTheirValues)
{
    EXPECT_EQ(__Integer::create(-7)->clone()->getValue(), -7);
    EXPECT_TRUE(__Bool::create(true)->clone()->getValue());
    EXPECT_FLOAT_EQ(__Float::create(1.25f)->clone()->getValue(), 1.25f);
    EXPECT_DOUBLE_EQ(__Double::create(0.1)->clone()->getValue(), 0.1);
    __Integer* box = __Integer::create(3);
    EXPECT_EQ(box->getReferenceCount(), 1u);
    // Calls clone() through the base interface to show that the copy still has the concrete type
    // of the box.
    Clonable* asClonable = box;
    auto* copy = dynamic_cast<__Integer*>(asClonable->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getValue(), 3);
}

TEST_F(OldContainers, VisitorReachesEachKind)
{
    // Overrides three kinds and leaves the rest to the fallback, so the boolean and the dictionary
    // are both recorded as "object ".
    struct Recorder : DataVisitor
    {
        std::string seen;
        void visitObject(const Ref*) override { seen += "object "; }
        void visit(const __Integer* p) override { seen += "int" + std::to_string(p->getValue()) + " "; }
        void visit(const __String* p) override { seen += std::string("str:") + p->getCString() + " "; }
        void visit(const __Array* p) override { seen += "array" + std::to_string(p->count()) + " "; }
    } recorder;
    __Integer::create(5)->acceptVisitor(recorder);
    __String::create("x")->acceptVisitor(recorder);
    __Array::create()->acceptVisitor(recorder);
    __Bool::create(false)->acceptVisitor(recorder);
    __Dictionary::create()->acceptVisitor(recorder);
    EXPECT_EQ(recorder.seen, "int5 str:x array0 object object ");
}

TEST_F(OldContainers, DictionaryRetainCounts)
{
    __Dictionary* dict = __Dictionary::create();
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->objectForKey("missing"), nullptr);
    // The key type is undecided until the first insertion fixes it.
    EXPECT_EQ(dict->getType(), __Dictionary::DictType::UNKNOWN);

    Probe* a = probe();
    Probe* b = probe();
    dict->setObject(a, "key");
    EXPECT_EQ(a->getReferenceCount(), 2u);
    // Storing the same object under its own key again must neither leak a reference nor drop one,
    // so the count stays 2.
    dict->setObject(a, "key");
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(dict->count(), 1u);

    dict->setObject(b, "key");
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 2u);
    EXPECT_EQ(dict->objectForKey("key"), b);
    EXPECT_EQ(dict->count(), 1u);

    dict->setObject(a, "other");
    EXPECT_EQ(dict->count(), 2u);
    dict->removeObjectForKey("other");
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(dict->objectForKey("other"), nullptr);
    dict->removeObjectForKey("never there");

    // String keys stay string keys.
    dict->setObject(a, static_cast<intptr_t>(5));
    // The insertion with an integer key was ignored: the type is unchanged, the lookup finds
    // nothing and a was not retained.
    EXPECT_EQ(dict->getType(), __Dictionary::DictType::STR_KEY);
    EXPECT_EQ(dict->objectForKey(static_cast<intptr_t>(5)), nullptr);
    EXPECT_EQ(a->getReferenceCount(), 1u);

    // Storing null is ignored; it does not erase the entry.
    dict->setObject(nullptr, "key");
    EXPECT_EQ(dict->objectForKey("key"), b);

    pool.clear(); // the dictionary dies and releases what it holds
    EXPECT_EQ(b->getReferenceCount(), 1u);
    a->release();
    b->release();
    EXPECT_EQ(deaths, 2);
}

TEST_F(OldContainers, DictionaryKeepsWholeLongKeys)
{
    __Dictionary* dict = __Dictionary::create();
    const std::string tail(256, 't');
    const std::string longKey = "A" + tail;
    // The two keys are 257 characters long and differ only in the first, so a key cut to its last
    // 256 characters would make them collide. The lookup of the bare tail checks the same from the
    // other side.
    const std::string otherKey = "B" + tail; // same last 256 characters
    Probe* a = probe();
    Probe* b = probe();

    dict->setObject(a, longKey);
    dict->setObject(a, longKey);
    EXPECT_EQ(dict->count(), 1u);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(dict->objectForKey(longKey), a);
    EXPECT_EQ(dict->objectForKey(tail), nullptr);

    dict->setObject(b, otherKey);
    EXPECT_EQ(dict->count(), 2u);
    EXPECT_EQ(dict->objectForKey(longKey), a);
    EXPECT_EQ(dict->objectForKey(otherKey), b);

    const std::string huge(5000, 'h');
    dict->setObject(b, huge);
    EXPECT_EQ(dict->objectForKey(huge), b);
    dict->removeObjectForKey(huge);
    EXPECT_EQ(dict->objectForKey(huge), nullptr);
    // One reference is the test's and one belongs to the entry under otherKey; the one for the
    // huge key is gone.
    EXPECT_EQ(b->getReferenceCount(), 2u);

    pool.clear();
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    a->release();
    b->release();
}

TEST_F(OldContainers, DictionaryIntegerKeysAndClone)
{
    __Dictionary* dict = __Dictionary::create();
    Probe* p = probe();
    // The casts select the overload for integer keys.
    dict->setObject(__Integer::create(10), static_cast<intptr_t>(1));
    dict->setObject(__String::create("neg"), static_cast<intptr_t>(-1));
    // The cast comes before the shift so that the shift happens in the wide type; this needs an
    // intptr_t of more than 40 bits. Cut to 32 bits the key would become 0, which is why the
    // lookup of 0 below must find nothing.
    dict->setObject(p, static_cast<intptr_t>(1) << 40);
    EXPECT_EQ(dict->getType(), __Dictionary::DictType::INT_KEY);
    EXPECT_EQ(dict->objectForKey(static_cast<intptr_t>(1) << 40), p);
    EXPECT_EQ(dict->objectForKey(static_cast<intptr_t>(0)), nullptr);
    EXPECT_EQ(dict->objectForKey("1"), nullptr);
    // The first insertion made this an integer-keyed dictionary, so the string key is ignored and
    // the count stays 3.
    dict->setObject(p, "text");
    EXPECT_EQ(dict->count(), 3u);

    __Dictionary* copy = dict->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count(), 2u); // the probe is not clonable
    auto* ten = dynamic_cast<__Integer*>(copy->objectForKey(static_cast<intptr_t>(1)));
    ASSERT_NE(ten, nullptr);
    EXPECT_NE(ten, dict->objectForKey(static_cast<intptr_t>(1)));
    EXPECT_EQ(ten->getValue(), 10);
    auto* neg = dynamic_cast<__String*>(copy->objectForKey(static_cast<intptr_t>(-1)));
    ASSERT_NE(neg, nullptr);
    EXPECT_STREQ(neg->getCString(), "neg");

    __Dictionary* strings = __Dictionary::create();
    strings->setObject(__String::create("v"), "k");
    __Dictionary* stringsCopy = strings->clone();
    // The clone takes over the key type along with the entries.
    EXPECT_EQ(stringsCopy->getType(), __Dictionary::DictType::STR_KEY);
    EXPECT_TRUE(static_cast<__String*>(stringsCopy->objectForKey("k"))->isEqual(__String::create("v")));

    // The clone skipped the probe and so holds no reference to it; removing the original's entry
    // leaves just the test's own.
    dict->removeObjectForKey(static_cast<intptr_t>(1) << 40);
    EXPECT_EQ(p->getReferenceCount(), 1u);
    p->release();
}

TEST_F(OldContainers, NotificationCenterFindsFirstHandlerByName)
{
    __NotificationCenter* center = __NotificationCenter::getInstance();
    ASSERT_NE(center, nullptr);
    // Zero means that no observer matched, so the handlers registered below use nonzero numbers.
    EXPECT_EQ(center->findHandlerByName("ready"), 0);
    center->addObserver(__NotificationObserver::create("ready", 11));
    center->addObserver(__NotificationObserver::create("done", 12));
    center->addObserver(__NotificationObserver::create("ready", 13));
    // Two observers share this name, and the one added first wins over handler 13.
    EXPECT_EQ(center->findHandlerByName("ready"), 11);
    EXPECT_EQ(center->findHandlerByName("done"), 12);
    // Names must match in full: a prefix or an empty name finds nothing.
    EXPECT_EQ(center->findHandlerByName("read"), 0);
    EXPECT_EQ(center->findHandlerByName(""), 0);
    center->removeAllObservers();
    EXPECT_EQ(center->findHandlerByName("ready"), 0);
    // The center is a shared instance that outlives the fixture, so it is destroyed here to keep
    // its state out of other tests. The pointer must not be used afterwards.
    __NotificationCenter::destroyInstance();
}

} // namespace
