#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"

#include "talp/render/GLProgram.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace talp;

namespace {

bool beyondTop(lua_State* L, int lo)
{
    return lo > 0 && lo > lua_gettop(L);
}

int absIndex(lua_State* L, int lo)
{
    return (lo > 0 || lo <= LUA_REGISTRYINDEX) ? lo : lua_gettop(L) + lo + 1;
}

// Casting a double outside the target range is undefined; scripts get the nearest limit.
template <typename T> T saturate(double d)
{
    d = std::trunc(d);
    constexpr double lo = double(std::numeric_limits<T>::min());
    constexpr double hi = double(std::numeric_limits<T>::max());
    if (d <= lo) return std::numeric_limits<T>::min();
    if (d >= hi) return std::numeric_limits<T>::max();
    return T(d);
}

// A number (or numeric string) at the slot; false for anything else and for NaN.
bool readNumber(lua_State* L, int lo, double* out)
{
    if (!L || !out) return false;
    SbindCheckError err;
    if (!sbind_check_number(L, lo, 0, &err)) return false;
    double d = lua_tonumber(L, lo);
    if (std::isnan(d)) return false;
    *out = d;
    return true;
}

template <typename T> bool readInteger(lua_State* L, int lo, T* out)
{
    double d = 0;
    if (!out || !readNumber(L, lo, &d)) return false;
    *out = saturate<T>(d);
    return true;
}

bool isTableAt(lua_State* L, int lo)
{
    SbindCheckError err;
    return L && sbind_check_table(L, lo, 0, &err);
}

// The field's number: 0 for nil and for values that are not numbers.
double fieldNumber(lua_State* L, int table, const char* key)
{
    lua_pushstring(L, key);
    lua_gettable(L, table);
    double d = lua_isnil(L, -1) ? 0.0 : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return std::isnan(d) ? 0.0 : d;
}

uint8_t fieldByte(lua_State* L, int table, const char* key)
{
    return uint8_t(saturate<int32_t>(fieldNumber(L, table, key)) & 0xff);
}

void setNumber(lua_State* L, const char* key, double value)
{
    lua_pushstring(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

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
    lua_pushstring(L, key);
    lua_gettable(L, table);
}

// The text of a key without touching the key itself: converting a number key in place
// would break the traversal that produced it.
bool keyText(lua_State* L, int keyIdx, std::string* out)
{
    int t = lua_type(L, keyIdx);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    lua_pushvalue(L, keyIdx);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    out->assign(s, len);
    lua_pop(L, 1);
    return true;
}

// The key's leading decimal digits (after an optional sign) as an int, saturated; 0 without digits.
int leadingInt(const std::string& text)
{
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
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

bool lua_to_uint32(lua_State* L, int lo, unsigned int* out, const char*)
{
    return readInteger<uint32_t>(L, lo, out);
}

bool lua_to_ushort(lua_State* L, int lo, unsigned short* out, const char*)
{
    int v = 0;
    if (!out || !readInteger<int32_t>(L, lo, &v)) return false;
    *out = static_cast<unsigned short>(uint32_t(v) & 0xffffu);
    return true;
}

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
    if (!sbind_check_boolean(L, lo, 0, &err)) return false;
    *out = lua_toboolean(L, lo) != 0;
    return true;
}

bool lua_to_std_string(lua_State* L, int lo, std::string* out, const char*)
{
    if (!L || !out) return false;
    SbindCheckError err;
    if (!sbind_check_string(L, lo, 0, &err)) return false;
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
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    out->x = float(fieldNumber(L, lo, "x"));
    out->y = float(fieldNumber(L, lo, "y"));
    return true;
}

bool lua_to_vec3(lua_State* L, int lo, Vec3* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    out->x = float(fieldNumber(L, lo, "x"));
    out->y = float(fieldNumber(L, lo, "y"));
    out->z = float(fieldNumber(L, lo, "z"));
    return true;
}

bool lua_to_vec4(lua_State* L, int lo, Vec4* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    out->x = float(fieldNumber(L, lo, "x"));
    out->y = float(fieldNumber(L, lo, "y"));
    out->z = float(fieldNumber(L, lo, "z"));
    out->w = float(fieldNumber(L, lo, "w"));
    return true;
}

bool lua_to_size(lua_State* L, int lo, Size* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    out->width = float(fieldNumber(L, lo, "width"));
    out->height = float(fieldNumber(L, lo, "height"));
    return true;
}

bool lua_to_rect(lua_State* L, int lo, Rect* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    out->origin.x = float(fieldNumber(L, lo, "x"));
    out->origin.y = float(fieldNumber(L, lo, "y"));
    out->size.width = float(fieldNumber(L, lo, "width"));
    out->size.height = float(fieldNumber(L, lo, "height"));
    return true;
}

bool lua_to_color3b(lua_State* L, int lo, Color3B* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    out->r = fieldByte(L, lo, "r");
    out->g = fieldByte(L, lo, "g");
    out->b = fieldByte(L, lo, "b");
    return true;
}

bool lua_to_color4b(lua_State* L, int lo, Color4B* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    out->r = fieldByte(L, lo, "r");
    out->g = fieldByte(L, lo, "g");
    out->b = fieldByte(L, lo, "b");
    out->a = fieldByte(L, lo, "a");
    return true;
}

bool lua_to_color4f(lua_State* L, int lo, Color4F* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    out->r = float(fieldNumber(L, lo, "r"));
    out->g = float(fieldNumber(L, lo, "g"));
    out->b = float(fieldNumber(L, lo, "b"));
    out->a = float(fieldNumber(L, lo, "a"));
    return true;
}

bool lua_to_blend_func(lua_State* L, int lo, BlendFunc* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    out->src = saturate<uint32_t>(fieldNumber(L, lo, "src"));
    out->dst = saturate<uint32_t>(fieldNumber(L, lo, "dst"));
    return true;
}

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
    out->_shadow._shadowEnabled = false;
    out->_stroke._strokeEnabled = false;
    out->_fontFillColor = Color3B(255, 255, 255);

    pushField(L, lo, "fontName");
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

    pushField(L, lo, "fontDimensions");
    if (!lua_isnil(L, -1)) lua_to_size(L, -1, &out->_dimensions);
    lua_pop(L, 1);

    pushField(L, lo, "shadowEnabled");
    if (!lua_isnil(L, -1)) {
        lua_to_boolean(L, -1, &out->_shadow._shadowEnabled);
        if (out->_shadow._shadowEnabled) {
            out->_shadow._shadowOffset = Size(5, 5);
            out->_shadow._shadowBlur = 1;
            out->_shadow._shadowOpacity = 1;
        }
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
    if (len == 0) return true;
    Vec2* array = new Vec2[len];
    for (size_t i = 0; i < len; ++i) {
        lua_rawgeti(L, lo, int(i + 1));
        bool ok = lua_istable(L, -1) && lua_to_vec2(L, -1, &array[i]);
        lua_pop(L, 1);
        if (!ok) {
            delete[] array;
            return false;
        }
    }
    *points = array;
    *numPoints = int(len);
    return true;
}

bool lua_to_string_vector(lua_State* L, int lo, std::vector<std::string>* out, const char*)
{
    if (!L || !out || beyondTop(L, lo) || !lua_istable(L, lo)) return false;
    lo = absIndex(L, lo);
    size_t len = lua_objlen(L, lo);
    for (size_t i = 1; i <= len; ++i) {
        lua_rawgeti(L, lo, int(i));
        int t = lua_type(L, -1);
        if (t == LUA_TSTRING || t == LUA_TNUMBER) {
            size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            out->emplace_back(s, n);
        }
        lua_pop(L, 1);
    }
    return true;
}

bool lua_to_int_vector(lua_State* L, int lo, std::vector<int>* out, const char*)
{
    if (!L || !out || beyondTop(L, lo) || !lua_istable(L, lo)) return false;
    lo = absIndex(L, lo);
    size_t len = lua_objlen(L, lo);
    for (size_t i = 1; i <= len; ++i) {
        lua_rawgeti(L, lo, int(i));
        int v = 0;
        if (lua_type(L, -1) == LUA_TNUMBER && readInteger<int32_t>(L, -1, &v)) out->push_back(v);
        lua_pop(L, 1);
    }
    return true;
}

bool lua_to_float_vector(lua_State* L, int lo, std::vector<float>* out, const char*)
{
    if (!L || !out || beyondTop(L, lo) || !lua_istable(L, lo)) return false;
    lo = absIndex(L, lo);
    size_t len = lua_objlen(L, lo);
    for (size_t i = 1; i <= len; ++i) {
        lua_rawgeti(L, lo, int(i));
        if (lua_type(L, -1) == LUA_TNUMBER) out->push_back(float(lua_tonumber(L, -1)));
        lua_pop(L, 1);
    }
    return true;
}

bool lua_to_value(lua_State* L, int lo, Value* out, const char*)
{
    if (!L || !out) return false;
    lo = absIndex(L, lo);
    switch (lua_type(L, lo)) {
    case LUA_TTABLE: {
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
    default:
        break;
    }
    return true;
}

bool lua_to_value_vector(lua_State* L, int lo, ValueVector* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    size_t len = lua_objlen(L, lo);
    for (size_t i = 1; i <= len; ++i) {
        lua_rawgeti(L, lo, int(i));
        if (!lua_isnil(L, -1)) {
            Value v;
            lua_to_value(L, -1, &v);
            out->push_back(std::move(v));
        }
        lua_pop(L, 1);
    }
    return true;
}

bool lua_to_value_map(lua_State* L, int lo, ValueMap* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    std::string key;
    lua_pushnil(L);
    while (lua_next(L, lo) != 0) {
        if (keyText(L, -2, &key)) {
            Value v;
            lua_to_value(L, -1, &v);
            (*out)[key] = std::move(v);
        }
        lua_pop(L, 1);
    }
    return true;
}

bool lua_to_value_map_int_key(lua_State* L, int lo, ValueMapIntKey* out, const char*)
{
    if (!out || !isTableAt(L, lo)) return false;
    lo = absIndex(L, lo);
    std::string key;
    lua_pushnil(L);
    while (lua_next(L, lo) != 0) {
        if (keyText(L, -2, &key)) {
            Value v;
            lua_to_value(L, -1, &v);
            (*out)[leadingInt(key)] = std::move(v);
        }
        lua_pop(L, 1);
    }
    return true;
}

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
    if (!L) return;
    lua_newtable(L);
    setNumber(L, "x", v.x);
    setNumber(L, "y", v.y);
}

void vec3_to_lua(lua_State* L, const Vec3& v)
{
    if (!L) return;
    lua_newtable(L);
    setNumber(L, "x", v.x);
    setNumber(L, "y", v.y);
    setNumber(L, "z", v.z);
}

void vec4_to_lua(lua_State* L, const Vec4& v)
{
    if (!L) return;
    lua_newtable(L);
    setNumber(L, "x", v.x);
    setNumber(L, "y", v.y);
    setNumber(L, "z", v.z);
    setNumber(L, "w", v.w);
}

void size_to_lua(lua_State* L, const Size& s)
{
    if (!L) return;
    lua_newtable(L);
    setNumber(L, "width", s.width);
    setNumber(L, "height", s.height);
}

void rect_to_lua(lua_State* L, const Rect& r)
{
    if (!L) return;
    lua_newtable(L);
    setNumber(L, "x", r.origin.x);
    setNumber(L, "y", r.origin.y);
    setNumber(L, "width", r.size.width);
    setNumber(L, "height", r.size.height);
}

void color3b_to_lua(lua_State* L, const Color3B& c)
{
    if (!L) return;
    lua_newtable(L);
    setNumber(L, "r", c.r);
    setNumber(L, "g", c.g);
    setNumber(L, "b", c.b);
}

void color4b_to_lua(lua_State* L, const Color4B& c)
{
    if (!L) return;
    lua_newtable(L);
    setNumber(L, "r", c.r);
    setNumber(L, "g", c.g);
    setNumber(L, "b", c.b);
    setNumber(L, "a", c.a);
}

void color4f_to_lua(lua_State* L, const Color4F& c)
{
    if (!L) return;
    lua_newtable(L);
    setNumber(L, "r", c.r);
    setNumber(L, "g", c.g);
    setNumber(L, "b", c.b);
    setNumber(L, "a", c.a);
}

void blend_func_to_lua(lua_State* L, const BlendFunc& f)
{
    if (!L) return;
    lua_newtable(L);
    setNumber(L, "src", f.src);
    setNumber(L, "dst", f.dst);
}

void affine_transform_to_lua(lua_State* L, const AffineTransform& t)
{
    if (!L) return;
    lua_newtable(L);
    setNumber(L, "a", t.a);
    setNumber(L, "b", t.b);
    setNumber(L, "c", t.c);
    setNumber(L, "d", t.d);
    setNumber(L, "tx", t.tx);
    setNumber(L, "ty", t.ty);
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
    lua_newtable(L);
    setNumber(L, "location", u.location);
    setNumber(L, "size", u.size);
    setNumber(L, "type", u.type);
    setString(L, "name", u.name);
}

void vertex_attrib_to_lua(lua_State* L, const VertexAttrib& a)
{
    if (!L) return;
    lua_newtable(L);
    setNumber(L, "index", a.index);
    setNumber(L, "size", a.size);
    setNumber(L, "type", a.type);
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

bool pushable(const Value& v)
{
    return v.getType() != Value::Type::NONE && v.getType() != Value::Type::BYTE;
}

} // namespace

void value_to_lua(lua_State* L, const Value& v)
{
    if (!L) return;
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
        break;
    }
}

void value_vector_to_lua(lua_State* L, const ValueVector& vec)
{
    if (!L) return;
    lua_newtable(L);
    int index = 1;
    for (const auto& v : vec) {
        if (!pushable(v)) continue;
        value_to_lua(L, v);
        lua_rawseti(L, -2, index++);
    }
}

void value_map_to_lua(lua_State* L, const ValueMap& map)
{
    if (!L) return;
    lua_newtable(L);
    for (const auto& kv : map) {
        if (!pushable(kv.second)) continue;
        lua_pushlstring(L, kv.first.data(), kv.first.size());
        value_to_lua(L, kv.second);
        lua_rawset(L, -3);
    }
}

void value_map_int_key_to_lua(lua_State* L, const ValueMapIntKey& map)
{
    if (!L) return;
    lua_newtable(L);
    for (const auto& kv : map) {
        if (!pushable(kv.second)) continue;
        lua_pushstring(L, std::to_string(kv.first).c_str());
        value_to_lua(L, kv.second);
        lua_rawset(L, -3);
    }
}
