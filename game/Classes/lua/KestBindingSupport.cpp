/*
 * Registers classes with Lua and turns stack values into C++ ones. The readers share one shape:
 * they take a stack index, write through out and return whether the value was accepted, leaving
 * the error to the caller; kestCheckText instead raises it itself.
 */
#include "game/Classes/lua/KestBindingSupport.h"

#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cmath>

void kestRegisterClass(lua_State* L, const char* localName, const char* type, const char* base, const char* runtimeName,
                       const LuaClassMethod* methods, size_t count, bool maps, void (*after)(lua_State*))
{
    sbind_open_runtime(L);
    sbind_declare_usertype(L, type);
    sbind_declare_class(L, localName, type, base, nullptr);
    // Enter and leave must stay paired, so that after finds the same table on top as the caller
    // supplied.
    sbind_enter_module(L, localName);
    for (size_t i = 0; i < count; ++i)
        sbind_add_function(L, methods[i].name, methods[i].function);
    sbind_leave_module(L);
    if (maps) {
        g_scriptTypeByNativeType[runtimeName] = type;
        g_scriptTypeByClassName[localName] = type;
    }
    if (after) after(L);
}

int kestArgumentsError(lua_State* L, const char* text, const LuaArgMisses& misses)
{
    luaNoteArgMisses(L, text, misses);
    // luaL_error jumps out and does not return. Passing text through "%s" keeps a percent sign in
    // it from being read as a format.
    return luaL_error(L, "%s", text);
}

bool kestToText(lua_State* L, int lo, std::string* out, const char*)
{
    if (!lua_isstring(L, lo)) return false;
    size_t length = 0;
    // A number is converted in place, so the stack slot holds a string afterwards. The explicit
    // length keeps embedded zero bytes.
    const char* s = lua_tolstring(L, lo, &length);
    out->assign(s, length);
    return true;
}

bool kestToStrictText(lua_State* L, int lo, std::string* out, const char* binding)
{
    // The type is tested first, so a number is refused and left unconverted.
    return lua_type(L, lo) == LUA_TSTRING && kestToText(L, lo, out, binding);
}

bool kestToLooseText(lua_State* L, int lo, std::string* out, const char* binding)
{
    if (!kestToStrictText(L, lo, out, binding)) out->clear();
    return true;
}

bool kestCheckText(lua_State* L, int lo, std::string* out, const char*)
{
    size_t length = 0;
    const char* s = luaL_checklstring(L, lo, &length);
    out->assign(s, length);
    return true;
}

bool kestToStrictBoolean(lua_State* L, int lo, bool* out, const char*)
{
    if (!lua_isboolean(L, lo)) return false;
    *out = lua_toboolean(L, lo) != 0;
    return true;
}

// Lua's rule applies: only nil, false and a missing argument give false, while 0 and an empty
// string give true.
bool kestToTruth(lua_State* L, int lo, bool* out, const char*)
{
    *out = lua_toboolean(L, lo) != 0;
    return true;
}

bool kestToLooseInt(lua_State* L, int lo, int* out, const char*)
{
    double v = sbind_to_number(L, lo, 0);
    // NaN is the one value unequal to itself. It and the out-of-range values are handled before
    // the cast, which would be undefined for them: 3e9 gives 2147483647, -2.7 gives -2.
    if (!(v == v))
        *out = 0;
    else if (v >= 2147483647.0)
        *out = 2147483647;
    else if (v <= -2147483648.0)
        *out = int(-2147483647 - 1);
    else
        *out = int(std::trunc(v));
    return true;
}
