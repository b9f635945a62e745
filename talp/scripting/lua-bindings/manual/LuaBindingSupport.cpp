#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"

#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>

using namespace talp;

namespace {

bool pastTop(lua_State* L, int lo)
{
    return lo > 0 && lo > lua_gettop(L);
}

} // namespace

bool lua_is_usertype(lua_State* L, int lo, const char* type, int allowMissing)
{
    if (!L) return false;
    if (allowMissing && pastTop(L, lo)) return true;
    if (lua_isnil(L, lo)) return true;
    return sbind_is_kind_of(L, lo, type) != 0;
}

void pushRefObject(lua_State* L, const char* type, Ref* object)
{
    if (!L) return;
    if (!object) {
        lua_pushnil(L);
        return;
    }
    sbindfix_push_ref_object(L, int(object->id), &object->scriptId, object, type);
}

bool readRefObject(lua_State* L, int lo, const char* type, Ref** out, const char*)
{
    if (!L || pastTop(L, lo)) return false;
    if (!lua_is_usertype(L, lo, type, 0)) return false;
    Ref* ref = static_cast<Ref*>(sbind_to_object(L, lo, nullptr));
    if (out) *out = ref;
    return ref != nullptr;
}

bool readRefVector(lua_State* L, int lo, Vector<Ref*>* out)
{
    if (!L || !out || pastTop(L, lo) || !lua_istable(L, lo)) return false;
    if (lo < 0) lo = lua_gettop(L) + lo + 1;
    size_t len = lua_objlen(L, lo);
    for (size_t i = 1; i <= len; ++i) {
        lua_rawgeti(L, lo, int(i));
        // Only live engine objects: a retired userdata or a value type would not be a Ref.
        if (lua_type(L, -1) == LUA_TUSERDATA && !sbind_is_destroyed(L, -1) && sbind_is_kind_of(L, -1, "tp.Ref")) {
            if (Ref* ref = static_cast<Ref*>(sbind_to_object(L, -1, nullptr))) out->pushBack(ref);
        }
        lua_pop(L, 1);
    }
    return true;
}

void pushRefVector(lua_State* L, const Vector<Ref*>& objects)
{
    if (!L) return;
    lua_newtable(L);
    int index = 1;
    for (Ref* obj : objects) {
        if (!obj) continue;
        auto it = g_scriptTypeByNativeType.find(typeid(*obj).name());
        if (it == g_scriptTypeByNativeType.end()) continue;
        sbindfix_push_ref_object(L, int(obj->id), &obj->scriptId, obj, it->second.c_str());
        lua_rawseti(L, -2, index++);
    }
}

const char* scriptTypeOfRuntimeName(const char* runtimeName, const char* def)
{
    auto it = g_scriptTypeByNativeType.find(runtimeName);
    return it == g_scriptTypeByNativeType.end() ? def : it->second.c_str();
}

void pushPlainObjectTyped(lua_State* L, const char* type, void* object)
{
    if (!object) {
        lua_pushnil(L);
        return;
    }
    sbind_push_object(L, object, type);
}

int luaInvalidSelfError(lua_State* L, const char* bindingName)
{
    char msg[256];
    std::snprintf(msg, sizeof(msg), "invalid 'cobj' in function '%s'", bindingName ? bindingName : "");
    sbind_raise_error(L, msg, nullptr);
    return 0;
}

int luaInvalidArgumentsError(lua_State* L, const char* bindingName)
{
    char msg[256];
    std::snprintf(msg, sizeof(msg), "invalid arguments in function '%s'", bindingName ? bindingName : "");
    sbind_raise_error(L, msg, nullptr);
    return 0;
}

namespace {
std::string dotCallText(const char* type, const char* name, bool member)
{
    // An object's method is written on the object, a class's function on the class.
    return std::string(type) + "." + name + " was called with '.' where ':' is meant (" +
           (member ? std::string("object") : std::string(type)) + ":" + name + "(...))";
}

// A class's own table: the registry names it, or its metatable.
bool isClassTable(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TTABLE) return false;
    const int top = lua_gettop(L);
    lua_pushvalue(L, lo);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool named = lua_type(L, -1) == LUA_TSTRING;
    if (!named && lua_getmetatable(L, lo)) {
        lua_rawget(L, LUA_REGISTRYINDEX);
        named = lua_type(L, -1) == LUA_TSTRING;
    }
    lua_settop(L, top);
    return named;
}

// A script object: a table that stands for an engine object.
bool hasInstance(lua_State* L, int lo)
{
    lua_getfield(L, lo, ".c_instance");
    const bool has = lua_type(L, -1) == LUA_TUSERDATA;
    lua_pop(L, 1);
    return has;
}

// Whether the calling script wrote `x.name(...)`: LuaJIT tells a field call from a method call.
bool calledAsField(lua_State* L)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar) || !lua_getinfo(L, "n", &ar) || !ar.namewhat) return false;
    return std::strcmp(ar.namewhat, "field") == 0;
}
} // namespace

void luaRaiseIfDotCall(lua_State* L, const char* typeName, const char* method, bool member, unsigned shiftedCounts)
{
    if (!typeName || !method) return;
    bool dot = false;
    if (!member) {
        dot = !luaCalledOnClass(L);
    } else {
        const int t = lua_type(L, 1);
        if (t == LUA_TUSERDATA || t == LUA_TTABLE) {
            const int top = lua_gettop(L);
            lua_pushvalue(L, 1);
            const bool object = sbind_is_kind_of(L, top + 1, typeName) != 0;
            lua_settop(L, top);
            // An object of another class, or a class, in self's place is refused as the
            // convention says; a plain table is an argument.
            const int shifted = lua_gettop(L);
            dot = object ? shifted < 32 && (shiftedCounts >> shifted & 1u) && calledAsField(L)
                         : t == LUA_TTABLE && !isClassTable(L, 1) && !hasInstance(L, 1);
        } else {
            // Nothing or nil there has no argument to blame: the convention's texts.
            dot = t != LUA_TNONE && t != LUA_TNIL && t != LUA_TLIGHTUSERDATA;
        }
    }
    if (dot) luaDotCallError(L, typeName, method, member);
}

int luaWrongArgCountError(lua_State* L, LuaArgCountStyle style, const char* typeName, const char* method, int argc,
                          int expected)
{
    if (style != LuaArgCountStyle::HandWritten && typeName && method) {
        // `new` reports under its class's short name.
        const char* local = std::strrchr(typeName, '.');
        const bool isNew = local && std::strcmp(local + 1, method) == 0;
        const char* name = isNew ? "new" : method;
        const bool member = style == LuaArgCountStyle::Method && !isNew;
        // With the dot the first argument stands where self or the class should: the count and
        // the kinds would be told of arguments shifted by one, so the dot is told instead.
        luaRaiseIfDotCall(L, typeName, name, member);
        // A count of -1 is a call with nothing at all, not even the class: the text stays the
        // convention's, and the log shows why beside it.
        if (argc == -1) {
            char key[256];
            std::snprintf(key, sizeof key, "%s:%s has wrong number of arguments: %d,", typeName, method, argc);
            sbind_set_error_note(key, dotCallText(typeName, name, member).c_str());
        }
    }
    // As luaL_error: the calling script's position goes in front.
    luaL_where(L, 1);
    lua_pushfstring(L, "%s:%s has wrong number of arguments: %d, was expecting %d", typeName ? typeName : "",
                    method ? method : "", argc, expected);
    lua_concat(L, 2);
    return lua_error(L);
}

int luaDotCallError(lua_State* L, const char* typeName, const char* method, bool member)
{
    luaL_where(L, 1);
    lua_pushstring(L, dotCallText(typeName ? typeName : "", method ? method : "", member).c_str());
    lua_concat(L, 2);
    return lua_error(L);
}

int luaCheckFailedError(lua_State* L, const char* method, SbindCheckError* err)
{
    char msg[256];
    std::snprintf(msg, sizeof(msg), "#ferror in function '%s'.", method ? method : "");
    sbind_raise_error(L, msg, err);
    return 0;
}
