// The value converters: what each reader accepts and stores, what each pusher
// makes, round trips of the engine's value types, and numbers out of range.
#include "LuaEngineTestSupport.h"

#include "talp/render/GLProgram.h"

#include <cmath>
#include <limits>

using namespace talp;
using luaengine_test::LuaEngineTest;

namespace {

// Checks the converters between Lua stack values and C++ values in both directions. For a reader,
// push() evaluates a script expression and the converter reads the result from the stack; for a
// pusher, the converter leaves a value on top and shown() turns it into text. Round trips join the
// two. Many reads use the absolute index 1, so the stack has to be emptied with lua_settop(L, 0)
// before the next value is pushed for them.
class ConversionTest : public LuaEngineTest
{
protected:
    // Pushes the value of a script expression.
    void push(const std::string& expr)
    {
        std::string code = "return " + expr;
        // A failing ASSERT returns without a value, so push() has to be void. It ends push() only,
        // not the case that called it.
        ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    }

    // What the top value looks like to scripts; pops it.
    std::string shown()
    {
        // eval() compiles a chunk of its own, which can reach the value only through a global.
        // lua_setglobal pops the value, so a case that also reads it back must do so before
        // calling shown().
        lua_setglobal(L, "__shown");
        return eval("__shown");
    }
};

// Serves only as a C function value for the variadic case; it is not called.
int lua_talp_fake_unused(lua_State*)
{
    return 0;
}

TEST_F(ConversionTest, ScalarReadersAcceptWhatTheChecksAccept)
{
    struct IntCase
    {
        const char* expr;
        bool ok;
        int value;
    };
    // Fractions are cut toward zero, so -5.7 gives -5 and not -6. Text passes when it is a number,
    // while booleans, nil and tables are refused.
    const IntCase ints[] = {
        {"-5.7", true, -5},
        {"12.9", true, 12},
        {"'12'", true, 12},
        {"'x'", false, 0},
        {"nil", false, 0},
        {"true", false, 0},
        {"{}", false, 0},
        // Out of range saturates; NaN is refused.
        {"1e20", true, std::numeric_limits<int>::max()},
        {"-1e20", true, std::numeric_limits<int>::min()},
        {"math.huge", true, std::numeric_limits<int>::max()},
        {"0/0", false, 0},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.expr);
        push(c.expr);
        int v = 0;
        EXPECT_EQ(lua_to_int32(L, -1, &v), c.ok);
        EXPECT_EQ(v, c.value);
        lua_settop(L, 0);
    }

    push("-5");
    unsigned int u = 9;
    EXPECT_TRUE(lua_to_uint32(L, 1, &u));
    // A negative number is held at 0 and does not wrap round to 4294967291.
    EXPECT_EQ(u, 0u);
    unsigned long ul = 9;
    EXPECT_TRUE(lua_to_ulong(L, 1, &ul));
    EXPECT_EQ(ul, 0ul);
    unsigned short us = 0;
    lua_settop(L, 0);
    push("65537");
    EXPECT_TRUE(lua_to_ushort(L, 1, &us));
    // The short reader wraps where the wider ones saturate: 65537 - 65536 = 1.
    EXPECT_EQ(us, 1);
    long lg = 0;
    lua_settop(L, 0);
    push("1e30");
    EXPECT_TRUE(lua_to_long(L, 1, &lg));
    // 1e30 is far beyond 64 bits, so this reader and the two below each stop at the maximum of
    // their own type.
    EXPECT_EQ(lg, std::numeric_limits<long>::max());
    ssize_t ss = 0;
    EXPECT_TRUE(lua_to_ssize(L, 1, &ss));
    EXPECT_EQ(ss, std::numeric_limits<ssize_t>::max());
    EXPECT_TRUE(lua_to_uint32(L, 1, &u));
    EXPECT_EQ(u, std::numeric_limits<unsigned int>::max());
    lua_settop(L, 0);

    bool b = true;
    lua_pushnil(L);
    // nil is a valid false, but the number 0 below is refused and not taken for a truth value.
    EXPECT_TRUE(lua_to_boolean(L, 1, &b));
    EXPECT_FALSE(b);
    lua_pushnumber(L, 0);
    EXPECT_FALSE(lua_to_boolean(L, 2, &b));
    std::string s = "keep";
    EXPECT_TRUE(lua_to_std_string(L, 2, &s));
    EXPECT_EQ(s, "0");
    // lua_tolstring turns a number into a string in its own stack slot. Done to a key during
    // lua_next, that would upset the traversal, so the reader must leave the slot as it was.
    EXPECT_EQ(lua_type(L, 2), LUA_TNUMBER) << "reading a number as text leaves the number";
    EXPECT_TRUE(lua_to_std_string(L, 1, &s));
    EXPECT_EQ(s, "");
    // The length is given because the text holds a zero byte; a reader that stopped there would
    // return only "a".
    lua_pushlstring(L, "a\0b", 3);
    EXPECT_TRUE(lua_to_std_string(L, 3, &s));
    EXPECT_EQ(s, std::string("a\0b", 3));
    double d = 0;
    EXPECT_FALSE(lua_to_number(L, 4, &d)) << "beyond the top";
    // A null state and a null output are refused with false and not dereferenced.
    EXPECT_FALSE(lua_to_number(nullptr, 1, &d));
    EXPECT_FALSE(lua_to_number(L, 2, nullptr));
    lua_settop(L, 0);
}

TEST_F(ConversionTest, TableReadersAndPushersRoundTrip)
{
    Vec2 v2;
    push("{x = '3', y = true}");
    EXPECT_TRUE(lua_to_vec2(L, -1, &v2));
    // The text '3' converts to 3, while the boolean is no number and reads as 0. A missing field
    // reads as 0 too, as the empty table below shows.
    EXPECT_EQ(v2, Vec2(3, 0));
    lua_settop(L, 0);
    push("{}");
    EXPECT_TRUE(lua_to_vec2(L, -1, &v2));
    EXPECT_EQ(v2, Vec2(0, 0));
    lua_pushnumber(L, 1);
    // Index -1 is the number just pushed, not the empty table beneath it; only a table passes.
    EXPECT_FALSE(lua_to_vec2(L, -1, &v2));
    lua_settop(L, 0);

    Color4B c4;
    push("{r = 256, g = -1, b = 10.9, a = 0}");
    EXPECT_TRUE(lua_to_color4b(L, -1, &c4));
    // Colour channels wrap as bytes and are not clamped: 256 becomes 0 and -1 becomes 255, while
    // 10.9 loses its fraction.
    EXPECT_EQ(int(c4.r), 0);
    EXPECT_EQ(int(c4.g), 255);
    EXPECT_EQ(int(c4.b), 10);
    EXPECT_EQ(int(c4.a), 0);
    lua_settop(L, 0);

    // Push, then read back, for each table type.
    Vec3 v3(1, 2, 3), v3b;
    vec3_to_lua(L, v3);
    EXPECT_TRUE(lua_to_vec3(L, -1, &v3b));
    EXPECT_EQ(v3b, v3);
    // Named keys come out in alphabetical order because show() sorts them; pairs() promises no
    // order. That is why height stands before width further down.
    EXPECT_EQ(shown(), "{x=1, y=2, z=3}");
    Vec4 v4(1, 2, 3, 4), v4b;
    vec4_to_lua(L, v4);
    EXPECT_TRUE(lua_to_vec4(L, -1, &v4b));
    EXPECT_TRUE(v4b == v4);
    lua_settop(L, 0);
    Size sz(5, 6), szb;
    size_to_lua(L, sz);
    EXPECT_TRUE(lua_to_size(L, -1, &szb));
    EXPECT_EQ(szb, sz);
    EXPECT_EQ(shown(), "{height=6, width=5}");
    Rect r(1, 2, 3, 4), rb;
    rect_to_lua(L, r);
    EXPECT_TRUE(lua_to_rect(L, -1, &rb));
    EXPECT_EQ(rb, r);
    lua_settop(L, 0);
    Color3B c3(1, 2, 3), c3b;
    color3b_to_lua(L, c3);
    EXPECT_TRUE(lua_to_color3b(L, -1, &c3b));
    EXPECT_EQ(c3b, c3);
    Color4F cf(0.5f, 0.25f, 1, 0), cfb;
    color4f_to_lua(L, cf);
    EXPECT_TRUE(lua_to_color4f(L, -1, &cfb));
    EXPECT_EQ(cfb, cf);
    BlendFunc bf{1, 0x303}, bfb{0, 0};
    blend_func_to_lua(L, bf);
    EXPECT_TRUE(lua_to_blend_func(L, -1, &bfb));
    EXPECT_EQ(bfb, bf);
    lua_settop(L, 0);

    AffineTransform t = AffineTransformMake(1, 0, 0, 1, 10, 20), tb{};
    affine_transform_to_lua(L, t);
    EXPECT_TRUE(lua_to_affine_transform(L, -1, &tb));
    EXPECT_EQ(tb.tx, 10);
    EXPECT_EQ(tb.ty, 20);
    EXPECT_EQ(tb.a, 1);
    EXPECT_EQ(shown(), "{a=1, b=0, c=0, d=1, tx=10, ty=20}");
    push("{a = 1, b = 0, c = 0, d = 1, tx = 3}");
    int top = lua_gettop(L);
    // Unlike the vectors, a transform with a missing field, here ty, is refused.
    EXPECT_FALSE(lua_to_affine_transform(L, -1, &tb));
    // The refusal must also leave the stack level, with no half-read field on top.
    EXPECT_EQ(lua_gettop(L), top);
    lua_settop(L, 0);

    Mat4 m, mb;
    for (int i = 0; i < 16; ++i)
        m.m[i] = float(i) * 0.5f;
    mat4_to_lua(L, m);
    EXPECT_TRUE(lua_to_mat4(L, -1, &mb));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(mb.m[i], m.m[i]);
    lua_settop(L, 0);
    push("{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15}");
    // A matrix needs exactly 16 elements, so 15 and 17 are both refused.
    EXPECT_FALSE(lua_to_mat4(L, -1, &mb));
    push("{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17}");
    EXPECT_FALSE(lua_to_mat4(L, -1, &mb));
    push("{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,'x'}");
    // With the right count, an element that is no number does not fail the read; it becomes 0 in
    // its own place.
    EXPECT_TRUE(lua_to_mat4(L, -1, &mb));
    EXPECT_EQ(mb.m[15], 0);
    EXPECT_EQ(mb.m[14], 15);
    lua_settop(L, 0);

    // The explicit length 4 keeps the zero byte and the x after it in the name.
    Uniform u{3, 1, 0x1406, std::string("u_\0x", 4)};
    uniform_to_lua(L, u);
    lua_getfield(L, -1, "name");
    EXPECT_EQ(lua_objlen(L, -1), 4u) << "names keep their length";
    lua_pop(L, 1);
    // The type is written in hexadecimal above and shown in decimal: 0x1406 is 5126, and 0x1401
    // below is 5121.
    EXPECT_EQ(shown(), "{location=3, name=\"u_\\0x\", size=1, type=5126}");
    VertexAttrib a{2, 4, 0x1401, "a_color"};
    vertex_attrib_to_lua(L, a);
    EXPECT_EQ(shown(), "{index=2, name=\"a_color\", size=4, type=5121}");
}

TEST_F(ConversionTest, FontDefinitionDefaultsAndRoundTrip)
{
    FontDefinition def;
    // The 7 is a marker. The same def goes through all three reads, and the last check finds the 7
    // again because no table enabled the stroke.
    def._stroke._strokeSize = 7;
    push("{}");
    EXPECT_TRUE(lua_to_font_definition(L, -1, &def));
    EXPECT_EQ(def._fontName, "Arial");
    EXPECT_EQ(def._fontSize, 32);
    EXPECT_EQ(int(def._alignment), 0);
    EXPECT_EQ(int(def._vertAlignment), 0);
    EXPECT_EQ(def._fontFillColor, Color3B(255, 255, 255));
    EXPECT_FALSE(def._shadow._shadowEnabled);
    EXPECT_FALSE(def._stroke._strokeEnabled);
    lua_settop(L, 0);

    push("{shadowEnabled = true}");
    EXPECT_TRUE(lua_to_font_definition(L, -1, &def));
    EXPECT_TRUE(def._shadow._shadowEnabled);
    // Enabling the shadow without details fills in an offset of (5, 5), a blur of 1 and an opacity
    // of 1.
    EXPECT_EQ(def._shadow._shadowOffset, Size(5, 5));
    EXPECT_EQ(def._shadow._shadowBlur, 1);
    EXPECT_EQ(def._shadow._shadowOpacity, 1);
    lua_settop(L, 0);

    push("{strokeEnabled = false, strokeSize = 3}");
    EXPECT_TRUE(lua_to_font_definition(L, -1, &def));
    EXPECT_EQ(def._stroke._strokeSize, 7) << "a disabled stroke keeps the caller's size";
    lua_settop(L, 0);

    FontDefinition src;
    // The name, size and fill colour differ from the reader's defaults of Arial, 32 and white, so
    // a key lost on the way would show up.
    src._fontName = "DejaVu Sans";
    src._fontSize = 18;
    src._alignment = TextHAlignment::RIGHT;
    src._vertAlignment = TextVAlignment::BOTTOM;
    src._dimensions = Size(100, 40);
    src._fontFillColor = Color3B(10, 20, 30);
    src._stroke._strokeEnabled = true;
    src._stroke._strokeColor = Color3B(1, 2, 3);
    src._stroke._strokeSize = 2.5f;
    font_definition_to_lua(L, src);
    FontDefinition back;
    EXPECT_TRUE(lua_to_font_definition(L, -1, &back));
    EXPECT_EQ(back._fontName, src._fontName);
    EXPECT_EQ(back._fontSize, 18);
    EXPECT_EQ(back._alignment, TextHAlignment::RIGHT);
    EXPECT_EQ(back._vertAlignment, TextVAlignment::BOTTOM);
    EXPECT_EQ(back._dimensions, src._dimensions);
    EXPECT_EQ(back._fontFillColor, src._fontFillColor);
    EXPECT_FALSE(back._shadow._shadowEnabled);
    EXPECT_TRUE(back._stroke._strokeEnabled);
    EXPECT_EQ(back._stroke._strokeColor, src._stroke._strokeColor);
    EXPECT_EQ(back._stroke._strokeSize, 2.5f);
    lua_settop(L, 0);
}

TEST_F(ConversionTest, ArrayReaders)
{
    Vec2* points = nullptr;
    int count = -1;
    push("{{x = 1}, 5}");
    // One element that is no table refuses the whole array, and points stays null, so there is
    // nothing to free.
    EXPECT_FALSE(lua_to_vec2_array(L, -1, &points, &count));
    EXPECT_EQ(points, nullptr);
    lua_settop(L, 0);
    push("{}");
    // This succeeds without writing the outputs, so a caller has to initialise both the pointer
    // and the count.
    EXPECT_TRUE(lua_to_vec2_array(L, -1, &points, &count));
    EXPECT_EQ(count, -1) << "an empty table leaves the outputs alone";
    lua_settop(L, 0);
    push("{{x = 1, y = 2}, {x = 3, y = 4}}");
    // An ASSERT, because points[1] is read below and must exist.
    ASSERT_TRUE(lua_to_vec2_array(L, -1, &points, &count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(points[1], Vec2(3, 4));
    vec2_array_to_lua(L, points, count);
    EXPECT_EQ(shown(), "{{x=1, y=2}, {x=3, y=4}}");
    // The reader allocates the array with new[] and the caller owns it. It is freed only after the
    // pusher has read from it.
    delete[] points;
    vec2_array_to_lua(L, nullptr, 0);
    EXPECT_EQ(shown(), "{}");
    lua_settop(L, 0);

    push("{'a', 2, true, 'c'}");
    std::vector<std::string> strings;
    EXPECT_TRUE(lua_to_string_vector(L, -1, &strings));
    // The number becomes text and the boolean is dropped, with the later entries moving up.
    EXPECT_EQ(strings, (std::vector<std::string>{"a", "2", "c"}));
    string_vector_to_lua(L, strings);
    EXPECT_EQ(shown(), "{\"a\", \"2\", \"c\"}");
    std::vector<int> ints;
    push("{1.9, 'x', -2.5, 1e20}");
    EXPECT_TRUE(lua_to_int_vector(L, -1, &ints));
    // Each element follows the single-number rules: 1.9 and -2.5 are cut toward zero and 1e20
    // saturates. The 'x' is dropped, not stored as 0.
    EXPECT_EQ(ints, (std::vector<int>{1, -2, std::numeric_limits<int>::max()}));
    std::vector<float> floats;
    EXPECT_TRUE(lua_to_float_vector(L, -1, &floats));
    EXPECT_EQ(floats.size(), 3u);
    EXPECT_FALSE(lua_to_float_vector(L, 9, &floats)) << "beyond the top";
    lua_settop(L, 0);
}

TEST_F(ConversionTest, ValuesRoundTripAndNumberKeysAreCopied)
{
    ValueMap inner;
    inner["deep"] = Value(true);
    // The cast makes the 7 a byte Value; a plain 7 would be an int and would appear in the table.
    ValueVector list{Value(), Value(1), Value((unsigned char)7), Value("x"), Value(inner)};
    value_vector_to_lua(L, list);
    EXPECT_EQ(shown(), "{1, \"x\", {deep=true}}") << "none and byte leave no hole";

    ValueMapIntKey byInt;
    byInt[7] = Value("a");
    value_to_lua(L, Value(byInt));
    EXPECT_EQ(shown(), "{7=\"a\"}");
    // show() prints the key 7 and the key '7' alike, so the map is pushed again and the key's type
    // is asked for directly.
    value_to_lua(L, Value(byInt));
    lua_setglobal(L, "t");
    EXPECT_EQ(text("type(next(t))"), "string");

    Value v;
    push("{1, 2}");
    EXPECT_TRUE(lua_to_value(L, -1, &v));
    EXPECT_EQ(v.getType(), Value::Type::VECTOR);
    push("{a = 1}");
    EXPECT_TRUE(lua_to_value(L, -1, &v));
    EXPECT_EQ(v.getType(), Value::Type::MAP);
    push("{}");
    EXPECT_TRUE(lua_to_value(L, -1, &v));
    // An empty table could be a list or a map; it reads as a map.
    EXPECT_EQ(v.getType(), Value::Type::MAP);
    lua_settop(L, 0);

    // A nested map survives the round trip.
    ValueMap map;
    map["name"] = Value("hero");
    map["level"] = Value(12);
    map["ratio"] = Value(0.5);
    map["items"] = Value(ValueVector{Value("sword"), Value(2.0)});
    value_map_to_lua(L, map);
    ValueMap back;
    EXPECT_TRUE(lua_to_value_map(L, -1, &back));
    EXPECT_EQ(back["name"].asString(), "hero");
    // Numbers are compared through asDouble(), so the check does not rest on which number type the
    // reader stored.
    EXPECT_EQ(back["level"].asDouble(), 12);
    EXPECT_EQ(back["ratio"].asDouble(), 0.5);
    // An ASSERT, because the next line takes the first element of the vector.
    ASSERT_EQ(back["items"].getType(), Value::Type::VECTOR);
    EXPECT_EQ(back["items"].asValueVector().at(0).asString(), "sword");
    lua_settop(L, 0);

    // Number keys: read through a copy, so the traversal goes on over every entry.
    push("{[1] = 'one', [2] = 'two', [3.5] = 'x', name = 'n', [true] = 'skip'}");
    ValueMap mixed;
    EXPECT_TRUE(lua_to_value_map(L, -1, &mixed));
    // The five entries give four: number keys become their text, as 3.5 becomes "3.5", and the
    // boolean key is skipped.
    EXPECT_EQ(mixed.size(), 4u);
    EXPECT_EQ(mixed["1"].asString(), "one");
    EXPECT_EQ(mixed["2"].asString(), "two");
    EXPECT_EQ(mixed["3.5"].asString(), "x");
    ValueMapIntKey ik;
    EXPECT_TRUE(lua_to_value_map_int_key(L, -1, &ik));
    EXPECT_EQ(ik[1].asString(), "one");
    EXPECT_EQ(ik[0].asString(), "n") << "a key without leading digits reads as 0";
    lua_settop(L, 0);
    push("{['99999999999'] = 'big', ['12abc'] = 'lead'}");
    // The map still holds the entries of the table before; clearing it makes sure that what is
    // found below came from this one.
    ik.clear();
    EXPECT_TRUE(lua_to_value_map_int_key(L, -1, &ik));
    // Text keys are read by their leading digits and saturate, so 99999999999 becomes 2147483647
    // and '12abc' becomes 12.
    EXPECT_EQ(ik[std::numeric_limits<int>::max()].asString(), "big");
    EXPECT_EQ(ik[12].asString(), "lead");
    lua_settop(L, 0);

    // The variadic reader converts slots 2 and up.
    lua_pushnil(L);
    lua_pushnumber(L, 4);
    lua_pushstring(L, "s");
    lua_pushcfunction(L, lua_talp_fake_unused);
    ValueVector args;
    EXPECT_TRUE(lua_variadic_to_value_vector(L, 3, &args));
    // The nil in slot 1 stands where self would be and is passed over. The number and the string
    // are taken, and the function in slot 4 does not appear in the result.
    EXPECT_EQ(args.size(), 2u);
    // A count of 0 is refused; it does not succeed with an empty list.
    EXPECT_FALSE(lua_variadic_to_value_vector(L, 0, &args));
    lua_settop(L, 0);
}

} // namespace
