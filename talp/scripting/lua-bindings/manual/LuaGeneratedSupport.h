// What the generated bindings call: reading self, pushing results, registering a
// class with its methods, and the manifest that lists every binding for the tests.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/foundation/RefHold.h"
#include "talp/scripting/lua-bindings/manual/LuaArgumentLines.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbind_aliases.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <lua.hpp>
#include <string>
#include <vector>

// The object in slot 1 when it is one of the class or of a class derived from it;
// null otherwise. A destroyed object raises here, before anything else.
// A hand-written function set into a class table that the generated bindings registered.
struct LuaClassFunction
{
    const char* type;
    const char* method;
    lua_CFunction function;
};
// Sets each function into its class table; classes not registered are passed over and the
// stack is left as it was.
void installClassFunctions(lua_State* L, const LuaClassFunction* functions, size_t count);
template <size_t N> void installClassFunctions(lua_State* L, const LuaClassFunction (&functions)[N])
{
    installClassFunctions(L, functions, N);
}

void* luaSelfObject(lua_State* L, const char* type);
// The same, checked by kind number: what the generated bindings use.
void* luaSelfObject(lua_State* L, SbindKind& kind);

template <class T> T* luaSelf(lua_State* L, const char* type)
{
    return static_cast<T*>(static_cast<talp::Ref*>(luaSelfObject(L, type)));
}
template <class T> T* luaSelf(lua_State* L, SbindKind& kind)
{
    return static_cast<T*>(static_cast<talp::Ref*>(sbind_object_of_kind(L, 1, &kind)));
}
// The generated bindings read the argument count first and pass the top on.
template <class T> T* luaSelf(lua_State* L, SbindKind& kind, int top)
{
    return static_cast<T*>(static_cast<talp::Ref*>(sbind_object_of_kind_inline(L, 1, top, &kind)));
}

template <class T> T* luaPlainSelf(lua_State* L, const char* type)
{
    return static_cast<T*>(luaSelfObject(L, type));
}
template <class T> T* luaPlainSelf(lua_State* L, SbindKind& kind)
{
    return static_cast<T*>(sbind_object_of_kind(L, 1, &kind));
}
template <class T> T* luaPlainSelf(lua_State* L, SbindKind& kind, int top)
{
    return static_cast<T*>(sbind_object_of_kind_inline(L, 1, top, &kind));
}

// The readers of the generated bindings for numbers and booleans at a slot the argument
// count has shown to be there: what lua_to_number, the integer readers and lua_to_boolean
// answer, in one call of the interpreter each. Kept in line even at -O1: they run once per
// argument of every call.
#define TALP_ARG_READER inline __attribute__((always_inline))
TALP_ARG_READER bool luaArgNumber(lua_State* L, int lo, double* out)
{
    // One call whatever the value: zero is a number too, and asking again cost a call.
    int isNumber = 0;
    double d = lua_tonumberx(L, lo, &isNumber);
    if (!isNumber || d != d) return false;
    *out = d;
    return true;
}
// Saturated at the limits of T, as the integer readers are.
template <class T> TALP_ARG_READER bool luaArgInteger(lua_State* L, int lo, T* out)
{
    double d = 0;
    if (!luaArgNumber(L, lo, &d)) return false;
    constexpr double lo_ = double(std::numeric_limits<T>::min());
    constexpr double hi = double(std::numeric_limits<T>::max());
    // Inside the limits the conversion truncates as std::trunc would.
    if (d > lo_ && d < hi)
        *out = T(d);
    else
        *out = d <= lo_ ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    return true;
}
TALP_ARG_READER bool luaArgBoolean(lua_State* L, int lo, bool* out)
{
    int t = lua_type(L, lo);
    if (t != LUA_TBOOLEAN && t != LUA_TNIL) return false;
    *out = t == LUA_TBOOLEAN && lua_toboolean(L, lo) != 0;
    return true;
}

// An object without reference count at lo, of the type or a type derived from it.
bool luaReadPlainObjectAt(lua_State* L, int lo, const char* type, void** out);
bool luaReadPlainObjectAt(lua_State* L, int lo, SbindKind& kind, void** out);
template <class T> bool luaReadPlainObject(lua_State* L, int lo, const char* type, T** out)
{
    void* p = nullptr;
    if (!luaReadPlainObjectAt(L, lo, type, &p)) return false;
    *out = static_cast<T*>(p);
    return true;
}
template <class T> bool luaReadPlainObject(lua_State* L, int lo, SbindKind& kind, T** out)
{
    void* p = nullptr;
    if (!luaReadPlainObjectAt(L, lo, kind, &p)) return false;
    *out = static_cast<T*>(p);
    return true;
}

// As readRefObject, checked by kind number: false for nil, a missing argument and objects
// of another class; destroyed objects raise.
bool luaReadRefObjectAt(lua_State* L, int lo, SbindKind& kind, talp::Ref** out);
template <class T> bool readRefObject(lua_State* L, int lo, SbindKind& kind, T** out)
{
    talp::Ref* ref = nullptr;
    bool ok = luaReadRefObjectAt(L, lo, kind, &ref);
    if (out) *out = static_cast<T*>(ref);
    return ok;
}

template <class T> void luaPushObject(lua_State* L, const char* type, const T* object)
{
    pushRefObject(L, type, const_cast<talp::Ref*>(static_cast<const talp::Ref*>(object)));
}

// Yields self. A script handler that the engine ran during the call may have emptied
// this call's stack, so self is pushed again when slot 1 is gone.
template <class T> TALP_ARG_READER int luaReturnSelf(lua_State* L, T* self, const char* type)
{
    if (lua_gettop(L) >= 1) {
        lua_settop(L, 1);
        return 1;
    }
    luaPushObject(L, type, self);
    return 1;
}

inline void luaPushStdString(lua_State* L, const std::string& s)
{
    lua_pushlstring(L, s.data(), s.size());
}

// A script-made object without reference count: collected with its userdata.
void luaPushOwnedObjectTyped(lua_State* L, const char* type, void* object);
template <class T> void luaPushOwnedObject(lua_State* L, const char* type, T* object)
{
    luaPushOwnedObjectTyped(L, type, object);
}

// The arguments of a call that did not convert, noted while its forms are tried: the
// error that follows then says in its report which argument it was and what was expected.
struct LuaArgMisses
{
    struct Miss
    {
        int argument; // 1 for the first after self
        const char* expected;
    };
    int count = 0;
    Miss misses[4];

    bool note(int argument, const char* expected)
    {
        if (count < 4) misses[count++] = {argument, expected};
        return false;
    }
};
// Notes the misses under the error text `key` for the report ("argument 1 is string, expected
// number", "; " between them).
void luaNoteArgMisses(lua_State* L, const char* key, const LuaArgMisses& misses);
// luaWrongArgCountError and luaInvalidArgumentsError, with the misses noted for the report.
int luaWrongArgCountError(lua_State* L, LuaArgCountStyle style, const char* typeName, const char* method, int argc,
                          int expected, const LuaArgMisses& misses);
int luaInvalidArgumentsError(lua_State* L, const char* bindingName, const LuaArgMisses& misses);

// A script's handler kind for a class that counts its kinds from 0: true when it is one of
// low..high; else one line naming the kinds there are (`names`), and nothing is to be registered.
bool luaHandlerKindIn(const char* function, double kind, int low, int high, const char* names);

struct LuaClassMethod
{
    const char* name;
    lua_CFunction function;
};

// Declares the class in the open module, adds its methods in order and records
// both type-name map entries. Returns 1.
int luaRegisterClass(lua_State* L, const char* localName, const char* type, const char* base, const char* runtimeName,
                     const LuaClassMethod* methods, size_t count, lua_CFunction collector = nullptr);

// One generated or hand-written binding of a table, as the convention test sees it.
struct LuaBindingManifestEntry
{
    const char* scriptType;
    const char* scriptName;
    const char* engineOp;
    const char* binding;
    const char* kind;       // "member", "static", "new" or "hand"
    const char* forms;      // the engine declarations, "; " between them
    int n;                  // the count the wrong-number error reports, -1 for one form
    const char* paramKinds; // per form, "," between parameters, "|" between forms
    lua_CFunction function;
};

void luaAddBindingManifest(const char* module, const LuaBindingManifestEntry* entries, int count);
void luaAddRegistrationOrder(const char* module, const char* const* types, int count);
std::vector<const LuaBindingManifestEntry*> luaBindingManifest(const std::string& module);
std::vector<std::string> luaRegistrationOrder(const std::string& module);
