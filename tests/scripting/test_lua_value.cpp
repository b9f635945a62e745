// Script values: deep copies, object retention, assignment and what the stack
// makes of them.
#include "LuaTestSupport.h"

#include "talp/scripting/lua-bindings/manual/LuaValue.h"

namespace {

using talp::LuaValue;
using talp::LuaValueArray;
using talp::LuaValueDict;
using talp::LuaValueType;

class Held : public talp::Ref
{
};

TEST(LuaValue, DictionaryCopiesAreDeep)
{
    LuaValueDict inner;
    inner["k"] = LuaValue::stringValue("v");
    LuaValueDict outer;
    outer["inner"] = LuaValue::dictValue(inner);
    // On the heap so that it can be deleted before the copy is read: a dictionary shared between
    // the two would be gone by then.
    LuaValue* source = new LuaValue(LuaValue::dictValue(outer));
    LuaValue copy = *source;
    delete source;
    ASSERT_EQ(copy.getType(), LuaValueType::Dict);
    const LuaValue& nested = copy.dictValue()->at("inner");
    EXPECT_EQ(nested.dictValue()->at("k").stringValue(), "v");

    LuaValue second = copy;
    // The getter hands out a const pointer, hence the cast. Changing the entry in second must
    // leave copy with its dictionary.
    const_cast<LuaValueDict*>(second.dictValue())->at("inner") = LuaValue::intValue(1);
    EXPECT_EQ(copy.dictValue()->at("inner").getType(), LuaValueType::Dict);
}

TEST(LuaValue, ObjectValuesRetainTheirObject)
{
    auto* obj = new Held();
    {
        LuaValue v = LuaValue::objectValue(obj, "tp.Ref");
        // One reference from new and one held by v.
        EXPECT_EQ(obj->getReferenceCount(), 2u);
        {
            LuaValue c = v;
            EXPECT_EQ(obj->getReferenceCount(), 3u);
            EXPECT_EQ(c.getObjectTypename(), "tp.Ref");
        }
        LuaValueArray arr;
        arr.push_back(v);
        LuaValue list = LuaValue::arrayValue(arr);
        // new, v, the element in arr and the separate copy inside list make 4. When the block
        // ends, only the first is left.
        EXPECT_EQ(obj->getReferenceCount(), 4u);
    }
    EXPECT_EQ(obj->getReferenceCount(), 1u);
    obj->release();
}

TEST(LuaValue, AssignmentAndSubscript)
{
    LuaValue v = LuaValue::stringValue("text");
    v = LuaValue::intValue(4);
    EXPECT_EQ(v.getType(), LuaValueType::Integer);
    EXPECT_EQ(v.intValue(), 4);
    // Asking for a kind the value does not hold gives that kind's empty value, not the old text.
    EXPECT_EQ(v.stringValue(), "");
    LuaValue& self = v;
    // Assigning a value to itself must not drop its content before copying it.
    v = self;
    EXPECT_EQ(v.intValue(), 4);

    LuaValueDict d;
    // The subscript adds a missing key with a default value, integer 0. The later assignment
    // reuses that entry, so the size stays 1.
    LuaValue& fresh = d["new"];
    EXPECT_EQ(fresh.getType(), LuaValueType::Integer);
    EXPECT_EQ(fresh.intValue(), 0);
    d["new"] = LuaValue::floatValue(2.5f);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(d["new"].floatValue(), 2.5f);
    EXPECT_EQ(LuaValue::stringValue(static_cast<const char*>(nullptr)).stringValue(), "");
}

using LuaValuePushTest = luatest::LuaStackTest;

TEST_F(LuaValuePushTest, StackPushesEachKind)
{
    stack->pushLuaValue(LuaValue::stringValue(static_cast<const char*>(nullptr)));
    // A null C string reaches Lua as an empty string, not as nil.
    EXPECT_STREQ(lua_tostring(L, -1), "");
    stack->pushLuaValue(LuaValue::stringValue(std::string("ab\0c", 4)));
    EXPECT_EQ(lua_objlen(L, -1), 2u); // up to the first zero byte
    stack->pushLuaValue(LuaValue::intValue(-7));
    EXPECT_EQ(lua_tointeger(L, -1), -7);
    stack->pushLuaValue(LuaValue::booleanValue(true));
    EXPECT_TRUE(lua_isboolean(L, -1));
    LuaValueArray arr;
    for (int i = 1; i <= 3; ++i)
        arr.push_back(LuaValue::intValue(i * 10));
    stack->pushLuaValue(LuaValue::arrayValue(arr));
    lua_setglobal(L, "a");
    // 10 + 20 + 30 and the length 3 make 63, so the elements start at index 1 without a gap.
    EXPECT_EQ(eval("a[1] + a[2] + a[3] + #a"), "63");
    stack->clean();
}

} // namespace
