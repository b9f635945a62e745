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
std::string dotCallText(const char* type, const char* name)
{
    return std::string(type) + "." + name + " was called with '.' where ':' is meant (" + type + ":" + name + "(...))";
}
} // namespace

int luaWrongArgCountError(lua_State* L, LuaArgCountStyle style, const char* typeName, const char* method, int argc,
                          int expected)
{
    // A count of -1 is a call with nothing at all, not even the class, and an argument in the
    // class's slot is one too: a dot where a colon is meant. The text stays the convention's;
    // the log shows why beside it.
    if ((argc == -1 || !luaCalledOnClass(L)) && style != LuaArgCountStyle::HandWritten && typeName && method) {
        char key[256];
        std::snprintf(key, sizeof key, "%s:%s has wrong number of arguments: %d,", typeName, method, argc);
        // `new` reports under its class's short name.
        const char* local = std::strrchr(typeName, '.');
        const bool isNew = local && std::strcmp(local + 1, method) == 0;
        sbind_set_error_note(key, dotCallText(typeName, isNew ? "new" : method).c_str());
    }
    // As luaL_error: the calling script's position goes in front.
    luaL_where(L, 1);
    lua_pushfstring(L, "%s:%s has wrong number of arguments: %d, was expecting %d", typeName ? typeName : "",
                    method ? method : "", argc, expected);
    lua_concat(L, 2);
    return lua_error(L);
}

int luaDotCallError(lua_State* L, const char* typeName, const char* method)
{
    luaL_where(L, 1);
    lua_pushstring(L, dotCallText(typeName ? typeName : "", method ? method : "").c_str());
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
