/*
 * Exercises a process-wide table from class names to creator functions. Building a TypeInfo from a
 * name and a creator registers it, and createObject looks the name up and returns a new object or
 * null. Since entries outlive a case, each case registers names no other case uses. The number in
 * a Widget tells which creator made it.
 */
#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/Ref.h"

#include <gtest/gtest.h>

using namespace talp;

namespace {

class Widget : public Ref
{
public:
    explicit Widget(int kind) : kind(kind) {}
    int kind;
};

Ref* makeFirst()
{
    return new Widget(1);
}
Ref* makeSecond()
{
    return new Widget(2);
}

// Registered the way classes register themselves: a static TypeInfo at start-up.
ObjectFactory::TypeInfo s_staticRegistration("FactoryTestStatic", makeFirst);

// Takes ownership: the object is deleted after its number is read, so call this once per created
// object. A null or an object of another type gives -1, and deleting null does nothing.
int kindOf(Ref* ref)
{
    auto* w = dynamic_cast<Widget*>(ref);
    int kind = w ? w->kind : -1;
    delete ref;
    return kind;
}

} // namespace

TEST(ObjectFactory, StaticRegistrationIsFound)
{
    EXPECT_EQ(ObjectFactory::getInstance(), ObjectFactory::getInstance());
    EXPECT_EQ(kindOf(ObjectFactory::getInstance()->createObject("FactoryTestStatic")), 1);
}

TEST(ObjectFactory, UnknownNameThenRegistered)
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    // The factory keeps a name for the process: each run of this case takes a new one.
    static int runs = 0;
    const std::string name = "FactoryTestLate" + std::to_string(++runs);
    EXPECT_EQ(factory->createObject(name), nullptr);
    // The failed lookup must not have left an empty entry that blocks the registration.
    ObjectFactory::TypeInfo late(name, makeSecond);
    EXPECT_EQ(kindOf(factory->createObject(name)), 2);
}

TEST(ObjectFactory, FirstRegistrationWins)
{
    ObjectFactory::TypeInfo first("FactoryTestTwice", makeFirst);
    // The later registration of a taken name is ignored, so the object comes from makeFirst with
    // kind 1; makeSecond would give 2.
    ObjectFactory::TypeInfo second("FactoryTestTwice", makeSecond);
    EXPECT_EQ(kindOf(ObjectFactory::getInstance()->createObject("FactoryTestTwice")), 1);
}

TEST(ObjectFactory, FunctorAndEmptyCreators)
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    ObjectFactory::TypeInfo functor("FactoryTestFunctor", ObjectFactory::InstanceFunc([] { return new Widget(7); }));
    EXPECT_EQ(kindOf(factory->createObject("FactoryTestFunctor")), 7);

    ObjectFactory::TypeInfo empty;
    // Setting the name on a default-built TypeInfo registers nothing, hence the explicit
    // registerType. The entry then exists without a creator, and createObject has to answer null
    // rather than call an empty function.
    empty._class = "FactoryTestEmpty";
    factory->registerType(empty);
    EXPECT_EQ(factory->createObject("FactoryTestEmpty"), nullptr);
}

TEST(ObjectFactory, NamesAreCaseSensitive)
{
    ObjectFactory::TypeInfo upper("FactoryTestButton", makeFirst);
    EXPECT_EQ(ObjectFactory::getInstance()->createObject("factorytestbutton"), nullptr);
    EXPECT_EQ(kindOf(ObjectFactory::getInstance()->createObject("FactoryTestButton")), 1);
}

TEST(ObjectFactory, TypeInfoCopies)
{
    ObjectFactory::TypeInfo a;
    a._class = "X";
    a._fun = makeSecond;
    ObjectFactory::TypeInfo b(a);
    ObjectFactory::TypeInfo c;
    // A copy must carry the creator as well as the name; calling c._fun directly skips the
    // factory's table.
    c = a;
    EXPECT_EQ(b._class, "X");
    EXPECT_EQ(c._fun, &makeSecond);
    EXPECT_EQ(kindOf(c._fun()), 2);
}
