/*
 * Moves values between Lua stack slots and C++ numbers, strings, geometry, colours, font settings
 * and Value trees, in both directions. Numbers are read through readNumber, integers go on through
 * saturate, fixed-key tables use readFields, vectors use forEachElement, and Value trees recurse
 * from lua_to_value into the vector and map readers and back. Pushing mirrors this: a new table is
 * left on top of the stack, and small setters store fields into whatever table is on top. The Lua
 * stack is the only working state, so a reader has to pop what it pushed before it returns. Slots
 * counted from the top are made absolute before work that pushes onto the stack.
 */
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"

#include "talp/render/GLProgram.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <utility>

using namespace talp;

namespace {

// Only positive slots can lie beyond the top: with three values on the stack, slot 4 is beyond it,
// while -1 and the pseudo-indices are not.
bool beyondTop(lua_State* L, int lo)
{
    return lo > 0 && lo > lua_gettop(L);
}

// Turns a slot counted from the top into one that stays valid while more values are pushed: with
// five values on the stack, -2 becomes 5 - 2 + 1 = 4. Pseudo-indices, at or below
// LUA_REGISTRYINDEX, do not move with the top and are returned as they are.
int absIndex(lua_State* L, int lo)
{
    return (lo > 0 || lo <= LUA_REGISTRYINDEX) ? lo : lua_gettop(L) + lo + 1;
}

// Casting a double outside the target range is undefined; scripts get the nearest limit.
template <typename T> T saturate(double d)
{
    // The fraction goes toward zero before the limits are compared, so -3.7 gives -3 and, for an
    // unsigned type, -0.5 gives 0.
    d = std::trunc(d);
    constexpr double lo = double(std::numeric_limits<T>::min());
    // The maximum of a 64-bit type has no exact double: 2^63 - 1 rounds up to 2^63. The comparison
    // with hi therefore has to be >=, because a d equal to hi would otherwise reach the cast and
    // overflow.
    constexpr double hi = double(std::numeric_limits<T>::max());
    if (d <= lo) return std::numeric_limits<T>::min();
    if (d >= hi) return std::numeric_limits<T>::max();
    return T(d);
}

// A number (or numeric string) at the slot; false for anything else and for NaN.
bool readNumber(lua_State* L, int lo, double* out)
{
    // The magnitude is tested so that slots outside the stack are refused on both sides: with two
    // values present, 3 and -3 both give false.
    if (!L || !out || std::abs(lo) > lua_gettop(L)) return false;
    // Converted once: zero is also the answer for a value that is no number, so only a
    // zero asks what the value is.
    double d = lua_tonumber(L, lo);
    if ((d == 0 && !lua_isnumber(L, lo)) || std::isnan(d)) return false;
    *out = d;
    return true;
}

// Writes out only after the read has succeeded, so a default placed there by the caller survives a
// refused argument.
template <typename T> bool readInteger(lua_State* L, int lo, T* out)
{
    double d = 0;
    if (!out || !readNumber(L, lo, &d)) return false;
    *out = saturate<T>(d);
    return true;
}

// The check's error details stay in a local and are dropped; callers learn only yes or no.
bool isTableAt(lua_State* L, int lo)
{
    SbindCheckError err;
    return L && sbind_check_table(L, lo, 0, &err);
}

// The field's number: 0 for nil and for values that are not numbers.
double fieldNumber(lua_State* L, int table, const char* key)
{
    // Read for every point and size a binding takes: a missing field or one of another kind
    // converts to 0 in the same call.
    lua_getfield(L, table, key);
    // Numeric strings convert too, so a field holding "12" counts as 12. NaN is turned into 0
    // below, which keeps it out of the integer conversions in assignField.
    double d = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return std::isnan(d) ? 0.0 : d;
}

void assignField(float* to, double d)
{
    *to = float(d);
}

// Keeps the low eight bits and does not clamp to 255: 300 is stored as 44 and -1 as 255.
// Saturating to int32 first keeps the conversion from double defined for huge values.
void assignField(uint8_t* to, double d)
{
    *to = uint8_t(saturate<int32_t>(d) & 0xff);
}

// Clamps where the byte overload wraps: -1 is stored as 0.
void assignField(uint32_t* to, double d)
{
    *to = saturate<uint32_t>(d);
}

// Pairs a key with the address of the member it fills. The overload of assignField is chosen by T,
// so the member type decides whether a number is narrowed, wrapped or clamped. The list refers to
// temporaries of the calling expression and must not be kept after the call.
template <typename T> using FieldList = std::initializer_list<std::pair<const char*, T*>>;

// Reads the named fields of the table at lo, in order; false when no table is there.
template <typename T> bool readFields(lua_State* L, int lo, FieldList<T> fields)
{
    if (!isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    for (const auto& f : fields)
        assignField(f.second, fieldNumber(L, lo, f.first));
    return true;
}

// Expects the target table on top of the stack. After key and value are pushed the table is at -3,
// and lua_rawset pops both, leaving it on top for the next setter.
void setNumber(lua_State* L, const char* key, double value)
{
    lua_pushstring(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

// A new table of the named numbers, in order.
void pushNumberTable(lua_State* L, std::initializer_list<std::pair<const char*, double>> fields)
{
    lua_newtable(L);
    for (const auto& f : fields)
        setNumber(L, f.first, f.second);
}

// The length is passed along, so text with embedded zero bytes arrives whole.
void setString(lua_State* L, const char* key, const std::string& value)
{
    lua_pushstring(L, key);
    lua_pushlstring(L, value.data(), value.size());
    lua_rawset(L, -3);
}

void setBoolean(lua_State* L, const char* key, bool value)
{
    lua_pushstring(L, key);
    lua_pushboolean(L, value ? 1 : 0);
    lua_rawset(L, -3);
}

// Pushes the field value; the caller pops it.
void pushField(lua_State* L, int table, const char* key)
{
    // The key is pushed before the lookup, which shifts slots counted from the top, so table has
    // to be an absolute index. lua_gettable replaces the key with the value and honours an __index
    // metamethod.
    lua_pushstring(L, key);
    lua_gettable(L, table);
}

// Calls each() with every element of the array table at lo on top of the stack, popping it after.
template <typename Each> void forEachElement(lua_State* L, int lo, Each each)
{
    // The length is taken once, before the loop. Elements are fetched raw, so metamethods play no
    // part, and each() must leave the stack balanced or the pop would remove the wrong value.
    size_t len = lua_objlen(L, lo);
    for (size_t i = 1; i <= len; ++i) {
        lua_rawgeti(L, lo, int(i));
        each();
        lua_pop(L, 1);
    }
}

// Appends every element that read(&value) accepts; false when no table is there.
template <typename T, typename Read> bool readArray(lua_State* L, int lo, std::vector<T>* out, Read read)
{
    if (!L || !out || beyondTop(L, lo) || !lua_istable(L, lo)) return false;
    lo = absIndex(L, lo);
    forEachElement(L, lo, [&] {
        // A fresh value for each element keeps a refused one from leaking into the next. Refused
        // elements are skipped, so later ones move up, and the results are added after what out
        // already held.
        T v{};
        if (read(&v)) out->push_back(std::move(v));
    });
    return true;
}

// The text of a key without touching the key itself: converting a number key in place
// would break the traversal that produced it.
bool keyText(lua_State* L, int keyIdx, std::string* out)
{
    int t = lua_type(L, keyIdx);
    // Other key kinds, such as booleans and tables, have no text form here and are refused.
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    lua_pushvalue(L, keyIdx);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    // The text has to be copied before the pop, since Lua may free a string that nothing on the
    // stack refers to any longer.
    out->assign(s, len);
    lua_pop(L, 1);
    return true;
}

// The key's leading decimal digits (after an optional sign) as an int, saturated; 0 without digits.
int leadingInt(const std::string& text)
{
    errno = 0;
    // Parsing stops at the first character that is no digit: "12abc" and "12.9" both give 12, and
    // "abc" gives 0.
    long v = std::strtol(text.c_str(), nullptr, 10);
    // Needed where long is wider than int: 3000000000 parses as a long and is then cut to
    // 2147483647.
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(v);
}

} // namespace

bool lua_to_number(lua_State* L, int lo, double* out, const char*)
{
    return readNumber(L, lo, out);
}

bool lua_to_int32(lua_State* L, int lo, int* out, const char*)
{
    return readInteger<int32_t>(L, lo, out);
}

// Negative numbers give 0, and 5000000000 gives 4294967295.
bool lua_to_uint32(lua_State* L, int lo, unsigned int* out, const char*)
{
    return readInteger<uint32_t>(L, lo, out);
}

// Reads through int32 and then keeps the low 16 bits, so 65537 gives 1 and -1 gives 65535; only
// numbers beyond the int32 range are clamped on the way.
bool lua_to_ushort(lua_State* L, int lo, unsigned short* out, const char*)
{
    int v = 0;
    if (!out || !readInteger<int32_t>(L, lo, &v)) return false;
    *out = static_cast<unsigned short>(uint32_t(v) & 0xffffu);
    return true;
}

// A Lua number is a double, so where long has 64 bits, integers above 2^53 may already have been
// rounded before they get here.
bool lua_to_long(lua_State* L, int lo, long* out, const char*)
{
    return readInteger<long>(L, lo, out);
}

bool lua_to_ssize(lua_State* L, int lo, ssize_t* out, const char*)
{
    return readInteger<ssize_t>(L, lo, out);
}

bool lua_to_ulong(lua_State* L, int lo, unsigned long* out, const char*)
{
    return readInteger<unsigned long>(L, lo, out);
}

bool lua_to_boolean(lua_State* L, int lo, bool* out, const char*)
{
    if (!L || !out) return false;
    SbindCheckError err;
    // The type check comes first because lua_toboolean gives an answer for a value of any type; a
    // refused value leaves out untouched.
    if (!sbind_check_boolean(L, lo, 0, &err)) return false;
    *out = lua_toboolean(L, lo) != 0;
    return true;
}

bool lua_to_std_string(lua_State* L, int lo, std::string* out, const char*)
{
    if (!L || !out) return false;
    SbindCheckError err;
    if (!sbind_check_string(L, lo, 0, &err)) return false;
    // A nil that passed the check gives an empty string and true, so the caller cannot tell it
    // from an empty string argument.
    if (lua_isnil(L, lo)) {
        out->clear();
        return true;
    }
    // A copy, so that a number argument stays a number for later readers.
    lua_pushvalue(L, lo);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    out->assign(s ? s : "", s ? len : 0);
    lua_pop(L, 1);
    return true;
}

bool lua_to_vec2(lua_State* L, int lo, Vec2* out, const char*)
{
    return out && readFields<float>(L, lo, {{"x", &out->x}, {"y", &out->y}});
}

bool lua_to_vec3(lua_State* L, int lo, Vec3* out, const char*)
{
    return out && readFields<float>(L, lo, {{"x", &out->x}, {"y", &out->y}, {"z", &out->z}});
}

bool lua_to_vec4(lua_State* L, int lo, Vec4* out, const char*)
{
    return out && readFields<float>(L, lo, {{"x", &out->x}, {"y", &out->y}, {"z", &out->z}, {"w", &out->w}});
}

bool lua_to_size(lua_State* L, int lo, Size* out, const char*)
{
    return out && readFields<float>(L, lo, {{"width", &out->width}, {"height", &out->height}});
}

// The table is flat although Rect is nested: x and y fill origin, width and height fill size.
// rect_to_lua writes the same four keys.
bool lua_to_rect(lua_State* L, int lo, Rect* out, const char*)
{
    return out && readFields<float>(L, lo,
                                    {{"x", &out->origin.x},
                                     {"y", &out->origin.y},
                                     {"width", &out->size.width},
                                     {"height", &out->size.height}});
}

bool lua_to_color3b(lua_State* L, int lo, Color3B* out, const char*)
{
    return out && readFields<uint8_t>(L, lo, {{"r", &out->r}, {"g", &out->g}, {"b", &out->b}});
}

bool lua_to_color4b(lua_State* L, int lo, Color4B* out, const char*)
{
    return out && readFields<uint8_t>(L, lo, {{"r", &out->r}, {"g", &out->g}, {"b", &out->b}, {"a", &out->a}});
}

bool lua_to_color4f(lua_State* L, int lo, Color4F* out, const char*)
{
    return out && readFields<float>(L, lo, {{"r", &out->r}, {"g", &out->g}, {"b", &out->b}, {"a", &out->a}});
}

bool lua_to_blend_func(lua_State* L, int lo, BlendFunc* out, const char*)
{
    return out && readFields<uint32_t>(L, lo, {{"src", &out->src}, {"dst", &out->dst}});
}

// Stricter than the readers built on readFields: a nil field ends the read with false instead of
// counting as 0. Fields are stored as they are met, so on false the ones before the missing key
// have already been replaced.
bool lua_to_affine_transform(lua_State* L, int lo, AffineTransform* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    static const char* const keys[] = {"a", "b", "c", "d", "tx", "ty"};
    float* fields[] = {&out->a, &out->b, &out->c, &out->d, &out->tx, &out->ty};
    for (int i = 0; i < 6; ++i) {
        pushField(L, lo, keys[i]);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        // A field that is present but no number still counts as 0; only nil is refused.
        double d = lua_tonumber(L, -1);
        *fields[i] = std::isnan(d) ? 0.0f : float(d);
        lua_pop(L, 1);
    }
    return true;
}

bool lua_to_mat4(lua_State* L, int lo, Mat4* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    // Exactly 16 elements are required, and this is checked before out is written. Element i + 1
    // goes to m[i], with no transposition, and an element that is no number becomes 0.
    if (lua_objlen(L, lo) != 16) return false;
    for (int i = 0; i < 16; ++i) {
        lua_rawgeti(L, lo, i + 1);
        double d = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
        out->m[i] = std::isnan(d) ? 0.0f : float(d);
        lua_pop(L, 1);
    }
    return true;
}

bool lua_to_font_definition(lua_State* L, int lo, FontDefinition* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    // Defaults are set before the fields are read, so a field that is absent or refused by its
    // reader leaves the default standing.
    out->_shadow._shadowEnabled = false;
    out->_stroke._strokeEnabled = false;
    out->_fontFillColor = Color3B(255, 255, 255);

    pushField(L, lo, "fontName");
    // A number is accepted as a name and becomes its text; values of other types, nil included,
    // select the default font.
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        lua_to_std_string(L, -1, &out->_fontName);
    else
        out->_fontName = "Arial";
    lua_pop(L, 1);

    pushField(L, lo, "fontSize");
    out->_fontSize = lua_isnil(L, -1) ? 32 : saturate<int32_t>(lua_tonumber(L, -1));
    lua_pop(L, 1);

    pushField(L, lo, "fontAlignmentH");
    out->_alignment = TextHAlignment(lua_isnil(L, -1) ? 0 : saturate<int32_t>(lua_tonumber(L, -1)));
    lua_pop(L, 1);

    pushField(L, lo, "fontAlignmentV");
    out->_vertAlignment = TextVAlignment(lua_isnil(L, -1) ? 0 : saturate<int32_t>(lua_tonumber(L, -1)));
    lua_pop(L, 1);

    pushField(L, lo, "fontFillColor");
    if (!lua_isnil(L, -1)) lua_to_color3b(L, -1, &out->_fontFillColor);
    lua_pop(L, 1);

    // There is no default here: without the field, the dimensions keep what the caller had in out.
    pushField(L, lo, "fontDimensions");
    if (!lua_isnil(L, -1)) lua_to_size(L, -1, &out->_dimensions);
    lua_pop(L, 1);

    pushField(L, lo, "shadowEnabled");
    if (!lua_isnil(L, -1)) {
        lua_to_boolean(L, -1, &out->_shadow._shadowEnabled);
        // The defaults for an enabled shadow have to come before the three optional fields below,
        // which override them one by one: a table with only shadowBlur = 3 ends with offset 5 by
        // 5, blur 3 and opacity 1.
        if (out->_shadow._shadowEnabled) {
            out->_shadow._shadowOffset = Size(5, 5);
            out->_shadow._shadowBlur = 1;
            out->_shadow._shadowOpacity = 1;
        }
        // Read while the shadowEnabled value is still on the stack, which is why lo was made
        // absolute. These fields are also read when shadowEnabled is false, unlike the stroke
        // fields, which need an enabled stroke.
        pushField(L, lo, "shadowOffset");
        if (!lua_isnil(L, -1)) lua_to_size(L, -1, &out->_shadow._shadowOffset);
        lua_pop(L, 1);
        pushField(L, lo, "shadowBlur");
        if (!lua_isnil(L, -1)) out->_shadow._shadowBlur = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
        pushField(L, lo, "shadowOpacity");
        if (!lua_isnil(L, -1)) out->_shadow._shadowOpacity = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    pushField(L, lo, "strokeEnabled");
    if (!lua_isnil(L, -1)) {
        lua_to_boolean(L, -1, &out->_stroke._strokeEnabled);
        if (out->_stroke._strokeEnabled) {
            out->_stroke._strokeColor = Color3B(0, 0, 255);
            out->_stroke._strokeSize = 1;
            pushField(L, lo, "strokeColor");
            if (!lua_isnil(L, -1)) lua_to_color3b(L, -1, &out->_stroke._strokeColor);
            lua_pop(L, 1);
            pushField(L, lo, "strokeSize");
            if (!lua_isnil(L, -1)) out->_stroke._strokeSize = float(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return true;
}

bool lua_to_vec2_array(lua_State* L, int lo, Vec2** points, int* numPoints, const char*)
{
    if (!points || !numPoints || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    size_t len = lua_objlen(L, lo);
    // An empty table succeeds without allocating and leaves points and numPoints alone, so the
    // caller has to set both beforehand.
    if (len == 0) return true;
    Vec2* array = new Vec2[len];
    for (size_t i = 0; i < len; ++i) {
        lua_rawgeti(L, lo, int(i + 1));
        bool ok = lua_istable(L, -1) && lua_to_vec2(L, -1, &array[i]);
        lua_pop(L, 1);
        // One bad element fails the whole array: the buffer is freed here and the caller's pointer
        // is not written. A table without x or y still passes as a point, with 0 for what is
        // missing.
        if (!ok) {
            delete[] array;
            return false;
        }
    }
    *points = array;
    *numPoints = int(len);
    return true;
}

// Numbers are accepted beside strings. lua_tolstring converts only the copy on the stack, so the
// script's table keeps its number.
bool lua_to_string_vector(lua_State* L, int lo, std::vector<std::string>* out, const char*)
{
    return readArray(L, lo, out, [L](std::string* v) {
        int t = lua_type(L, -1);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        v->assign(s, n);
        return true;
    });
}

// The type test comes first because readInteger alone would also take numeric strings: {1, "2",
// 3.9} gives 1 and 3.
bool lua_to_int_vector(lua_State* L, int lo, std::vector<int>* out, const char*)
{
    return readArray(L, lo, out,
                     [L](int* v) { return lua_type(L, -1) == LUA_TNUMBER && readInteger<int32_t>(L, -1, v); });
}

bool lua_to_float_vector(lua_State* L, int lo, std::vector<float>* out, const char*)
{
    return readArray(L, lo, out, [L](float* v) {
        if (lua_type(L, -1) != LUA_TNUMBER) return false;
        *v = float(lua_tonumber(L, -1));
        return true;
    });
}

bool lua_to_value(lua_State* L, int lo, Value* out, const char*)
{
    if (!L || !out) return false;
    lo = absIndex(L, lo);
    switch (lua_type(L, lo)) {
    case LUA_TTABLE: {
        // A table counts as an array when its element 1 is not nil. So {10, 20, x = 5} becomes a
        // vector of two and loses x, while an empty table, or one starting at 2, becomes a map.
        lua_rawgeti(L, lo, 1);
        bool isArray = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (isArray) {
            ValueVector vec;
            lua_to_value_vector(L, lo, &vec);
            *out = Value(std::move(vec));
        } else {
            ValueMap map;
            lua_to_value_map(L, lo, &map);
            *out = Value(std::move(map));
        }
        break;
    }
    // The slot already holds a string, so reading it in place converts nothing, and the length
    // keeps embedded zero bytes.
    case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L, lo, &len);
        *out = Value(std::string(s, len));
        break;
    }
    case LUA_TBOOLEAN:
        *out = Value(lua_toboolean(L, lo) != 0);
        break;
    case LUA_TNUMBER:
        *out = Value(double(lua_tonumber(L, lo)));
        break;
    // Nil, functions and userdata leave out as it was and still answer true, so a caller that
    // starts with a fresh Value gets an empty one.
    default:
        break;
    }
    return true;
}

bool lua_to_value_vector(lua_State* L, int lo, ValueVector* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    forEachElement(L, lo, [&] {
        // Holes are dropped, so elements after a nil move up. An element of an unsupported kind,
        // such as a function, is kept as an empty Value and holds its place.
        if (lua_isnil(L, -1)) return;
        Value v;
        lua_to_value(L, -1, &v);
        out->push_back(std::move(v));
    });
    return true;
}

namespace {

// Every string or number key of the table at lo, as key(text), with its value.
template <typename Map, typename Key> bool readValueMap(lua_State* L, int lo, Map* out, Key key)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    std::string text;
    // A nil key starts the traversal. lua_next then replaces the key on top with the next key and
    // its value, so lo must be absolute to keep meaning the table.
    lua_pushnil(L);
    while (lua_next(L, lo) != 0) {
        // Different keys may give the same key in the map, such as 1 and "1"; the one visited
        // later wins, and Lua does not define the order of the visits.
        if (keyText(L, -2, &text)) {
            Value v;
            lua_to_value(L, -1, &v);
            (*out)[key(text)] = std::move(v);
        }
        // Removes only the value; the key has to stay for the next lua_next.
        lua_pop(L, 1);
    }
    return true;
}

} // namespace

bool lua_to_value_map(lua_State* L, int lo, ValueMap* out, const char*)
{
    return readValueMap(L, lo, out, [](const std::string& text) { return text; });
}

bool lua_to_value_map_int_key(lua_State* L, int lo, ValueMapIntKey* out, const char*)
{
    return readValueMap(L, lo, out, leadingInt);
}

// Argument i sits at slot i + 2, after self at slot 1, so an argc of 3 reads slots 2 to 4.
// Arguments of other types are skipped without a gap, and true is returned even if nothing was
// added.
bool lua_variadic_to_value_vector(lua_State* L, int argc, ValueVector* out)
{
    if (!L || !out || argc == 0) return false;
    for (int i = 0; i < argc; ++i) {
        int lo = i + 2;
        int t = lua_type(L, lo);
        if (t != LUA_TTABLE && t != LUA_TSTRING && t != LUA_TBOOLEAN && t != LUA_TNUMBER) continue;
        Value v;
        lua_to_value(L, lo, &v);
        out->push_back(std::move(v));
    }
    return true;
}

void vec2_to_lua(lua_State* L, const Vec2& v)
{
    if (L) pushNumberTable(L, {{"x", v.x}, {"y", v.y}});
}

void vec3_to_lua(lua_State* L, const Vec3& v)
{
    if (L) pushNumberTable(L, {{"x", v.x}, {"y", v.y}, {"z", v.z}});
}

void vec4_to_lua(lua_State* L, const Vec4& v)
{
    if (L) pushNumberTable(L, {{"x", v.x}, {"y", v.y}, {"z", v.z}, {"w", v.w}});
}

void size_to_lua(lua_State* L, const Size& s)
{
    if (L) pushNumberTable(L, {{"width", s.width}, {"height", s.height}});
}

void rect_to_lua(lua_State* L, const Rect& r)
{
    if (L)
        pushNumberTable(L, {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}});
}

void color3b_to_lua(lua_State* L, const Color3B& c)
{
    if (L) pushNumberTable(L, {{"r", c.r}, {"g", c.g}, {"b", c.b}});
}

void color4b_to_lua(lua_State* L, const Color4B& c)
{
    if (L) pushNumberTable(L, {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}});
}

void color4f_to_lua(lua_State* L, const Color4F& c)
{
    if (L) pushNumberTable(L, {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}});
}

void blend_func_to_lua(lua_State* L, const BlendFunc& f)
{
    if (L) pushNumberTable(L, {{"src", f.src}, {"dst", f.dst}});
}

void affine_transform_to_lua(lua_State* L, const AffineTransform& t)
{
    if (L) pushNumberTable(L, {{"a", t.a}, {"b", t.b}, {"c", t.c}, {"d", t.d}, {"tx", t.tx}, {"ty", t.ty}});
}

void mat4_to_lua(lua_State* L, const Mat4& m)
{
    if (!L) return;
    lua_newtable(L);
    for (int i = 0; i < 16; ++i) {
        lua_pushnumber(L, m.m[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

void vec2_array_to_lua(lua_State* L, const Vec2* points, int count)
{
    if (!L) return;
    lua_newtable(L);
    // Without points the result is an empty table whatever count says, so the caller still gets
    // its one value.
    if (!points) return;
    for (int i = 0; i < count; ++i) {
        vec2_to_lua(L, points[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

void font_definition_to_lua(lua_State* L, const FontDefinition& def)
{
    if (!L) return;
    lua_newtable(L);
    setString(L, "fontName", def._fontName);
    setNumber(L, "fontSize", def._fontSize);
    setNumber(L, "fontAlignmentH", int32_t(def._alignment));
    setNumber(L, "fontAlignmentV", int32_t(def._vertAlignment));
    // Key first, then the nested table as its value: color3b_to_lua leaves exactly one value on
    // top, which puts the outer table at -3 for the rawset.
    lua_pushstring(L, "fontFillColor");
    color3b_to_lua(L, def._fontFillColor);
    lua_rawset(L, -3);
    lua_pushstring(L, "fontDimensions");
    size_to_lua(L, def._dimensions);
    lua_rawset(L, -3);
    setBoolean(L, "shadowEnabled", def._shadow._shadowEnabled);
    lua_pushstring(L, "shadowOffset");
    size_to_lua(L, def._shadow._shadowOffset);
    lua_rawset(L, -3);
    setNumber(L, "shadowBlur", def._shadow._shadowBlur);
    setNumber(L, "shadowOpacity", def._shadow._shadowOpacity);
    setBoolean(L, "strokeEnabled", def._stroke._strokeEnabled);
    lua_pushstring(L, "strokeColor");
    color3b_to_lua(L, def._stroke._strokeColor);
    lua_rawset(L, -3);
    setNumber(L, "strokeSize", def._stroke._strokeSize);
}

void uniform_to_lua(lua_State* L, const Uniform& u)
{
    if (!L) return;
    pushNumberTable(L, {{"location", u.location}, {"size", u.size}, {"type", u.type}});
    // pushNumberTable leaves its table on top, which is where setString expects it.
    setString(L, "name", u.name);
}

void vertex_attrib_to_lua(lua_State* L, const VertexAttrib& a)
{
    if (!L) return;
    pushNumberTable(L, {{"index", a.index}, {"size", a.size}, {"type", a.type}});
    setString(L, "name", a.name);
}

void string_vector_to_lua(lua_State* L, const std::vector<std::string>& strings)
{
    if (!L) return;
    lua_newtable(L);
    int index = 1;
    for (const auto& s : strings) {
        lua_pushlstring(L, s.data(), s.size());
        lua_rawseti(L, -2, index++);
    }
}

namespace {

// NONE and BYTE are the types that value_to_lua answers with nil, so containers leave such entries
// out.
bool pushable(const Value& v)
{
    return v.getType() != Value::Type::NONE && v.getType() != Value::Type::BYTE;
}

} // namespace

void value_to_lua(lua_State* L, const Value& v)
{
    if (!L) return;
    // Containers recurse through the vector and map pushers, which call back here for each
    // element, so nested values become nested tables.
    switch (v.getType()) {
    case Value::Type::INTEGER:
        lua_pushnumber(L, v.asInt());
        break;
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
        lua_pushnumber(L, v.asDouble());
        break;
    case Value::Type::BOOLEAN:
        lua_pushboolean(L, v.asBool() ? 1 : 0);
        break;
    case Value::Type::STRING:
        lua_pushstring(L, v.asString().c_str());
        break;
    case Value::Type::VECTOR:
        value_vector_to_lua(L, v.asValueVector());
        break;
    case Value::Type::MAP:
        value_map_to_lua(L, v.asValueMap());
        break;
    case Value::Type::INT_KEY_MAP:
        value_map_int_key_to_lua(L, v.asIntKeyMap());
        break;
    default:
        // Always one result: callers return 1, and an empty value must not yield whatever
        // lies below on the stack.
        lua_pushnil(L);
        break;
    }
}

void value_vector_to_lua(lua_State* L, const ValueVector& vec)
{
    if (!L) return;
    lua_newtable(L);
    int index = 1;
    for (const auto& v : vec) {
        // The index moves only for values that are stored, so the Lua list has no holes: an
        // integer, an empty value and a string end up at 1 and 2.
        if (!pushable(v)) continue;
        value_to_lua(L, v);
        lua_rawseti(L, -2, index++);
    }
}

namespace {

// A new table of the map's pushable values under pushKey(key).
template <typename Map, typename PushKey> void pushValueMap(lua_State* L, const Map& map, PushKey pushKey)
{
    if (!L) return;
    lua_newtable(L);
    for (const auto& kv : map) {
        // Skipped before the key is pushed, so the stack stays balanced when the loop moves on.
        if (!pushable(kv.second)) continue;
        pushKey(kv.first);
        value_to_lua(L, kv.second);
        lua_rawset(L, -3);
    }
}

} // namespace

void value_map_to_lua(lua_State* L, const ValueMap& map)
{
    pushValueMap(L, map, [L](const std::string& key) { lua_pushlstring(L, key.data(), key.size()); });
}

// Keys are written as decimal strings: the entry for 5 is found as t["5"] and not as t[5].
void value_map_int_key_to_lua(lua_State* L, const ValueMapIntKey& map)
{
    pushValueMap(L, map, [L](int key) { lua_pushstring(L, std::to_string(key).c_str()); });
}
