// The pieces every binding shares: the script-object test, the object and
// object-list converters, and the fixed error texts that scripts see.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/foundation/Vector.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <lua.hpp>
#include <typeinfo>

// True for nil, for a missing argument when allowMissing is set, and for an object of
// the type or a type derived from it.
bool lua_is_usertype(lua_State* L, int lo, const char* type, int allowMissing);

// nil for a null object; the pushed type is the object's own registered class where known.
void pushRefObject(lua_State* L, const char* type, talp::Ref* object);
// False for nil, a missing argument and objects of another class; destroyed objects raise.
bool readRefObject(lua_State* L, int lo, const char* type, talp::Ref** out, const char* funcName = "");
// Live engine objects of the table, in order; other elements are skipped.
bool readRefVector(lua_State* L, int lo, talp::Vector<talp::Ref*>* out);
// Objects of unregistered classes are left out without using an index.
void pushRefVector(lua_State* L, const talp::Vector<talp::Ref*>& objects);

template <class T> bool readRefObject(lua_State* L, int lo, const char* type, T** out, const char* funcName = "")
{
    talp::Ref* ref = nullptr;
    bool ok = readRefObject(L, lo, type, &ref, funcName);
    if (out) *out = static_cast<T*>(ref);
    return ok;
}

// Typed form: live engine objects of the class are appended; others are skipped, so a
// list the engine holds never carries an object it would misread.
template <class T> bool readRefVector(lua_State* L, int lo, talp::Vector<T*>* out)
{
    talp::Vector<talp::Ref*> refs;
    if (!readRefVector(L, lo, &refs)) return false;
    if (out)
        for (talp::Ref* ref : refs)
            if (auto* object = dynamic_cast<T*>(ref)) out->pushBack(object);
    return true;
}

// The script type registered for the object's run-time class, else def; null for a null object.
const char* scriptTypeOfRuntimeName(const char* runtimeName, const char* def);
template <class T> const char* scriptTypeOfObject(const T* object, const char* def)
{
    return object ? scriptTypeOfRuntimeName(typeid(*object).name(), def) : nullptr;
}

// Objects without reference count (the file-utilities and application singletons):
// pushed without a reference id and not rooted; nil for null.
void pushPlainObjectTyped(lua_State* L, const char* type, void* object);
template <class T> void pushPlainObject(lua_State* L, const char* type, const T* object)
{
    if (!object) {
        lua_pushnil(L);
        return;
    }
    pushPlainObjectTyped(L, scriptTypeOfObject(object, type), const_cast<T*>(object));
}

template <class T> void pushRefVector(lua_State* L, const talp::Vector<T*>& objects)
{
    talp::Vector<talp::Ref*> refs;
    for (T* obj : objects)
        refs.pushBack(obj);
    pushRefVector(L, refs);
}

// The error texts of bindings; each raises a script error and does not return.
// "invalid 'cobj' in function '<binding>'"
int luaInvalidSelfError(lua_State* L, const char* bindingName);
// "invalid arguments in function '<binding>'"
int luaInvalidArgumentsError(lua_State* L, const char* bindingName);

enum class LuaArgCountStyle
{
    Method,         // generated instance methods and constructors
    StaticSingle,   // static functions with one signature
    StaticOverload, // static functions with several signatures
    HandWritten,    // hand-written bindings: no line on a dot call beside the message
};
// "<type>:<method> has wrong number of arguments: <argc>, was expecting <expected>", ending at the
// count: a script that catches it compares the text alone. A generated function's call written
// with a dot where a colon is meant raises luaDotCallError instead (luaRaiseIfDotCall); one with
// nothing at all (-1) keeps the text, and the log's report says why beside it.
int luaWrongArgCountError(lua_State* L, LuaArgCountStyle style, const char* typeName, const char* method, int argc,
                          int expected);
// A static function or `new` is called on its class table (or an object) in slot 1, which it
// does not read; nil there is taken as before. A text, number, boolean or function there is an
// argument: the function was called with a dot where a colon is meant.
inline bool luaCalledOnClass(lua_State* L)
{
    const int t = lua_type(L, 1);
    return t == LUA_TTABLE || t == LUA_TUSERDATA || t == LUA_TNIL || t == LUA_TNONE || t == LUA_TLIGHTUSERDATA;
}
// "<type>.<method> was called with '.' where ':' is meant (<type>:<method>(...))", raised (with
// "object:" in place of "<type>:" for a member): with the dot the first argument stands where the
// class or the object should, so nothing else would say why.
int luaDotCallError(lua_State* L, const char* typeName, const char* method, bool member = false);
// For a call the binding refuses: raises luaDotCallError when it was written with a dot, whatever
// the count. For a class's function that is a value in slot 1 that is not the class (as
// luaCalledOnClass); for a member, a number, text, boolean, function or plain table there, or an
// object of the class reached by `x.method(...)` with one argument fewer than a count the method
// takes (bit n of shiftedCounts: n arguments): `level.addChild(hero, 5)`. Nothing or nil there,
// another class's object or a class keep the convention's texts. Returns otherwise.
void luaRaiseIfDotCall(lua_State* L, const char* typeName, const char* method, bool member, unsigned shiftedCounts = 0);
// Hand-written bindings: "<type>:<method> has wrong number of arguments: <argc>, was expecting <n>"
inline int luaManualCountError(lua_State* L, const char* type, const char* method, int argc, int expected)
{
    return luaWrongArgCountError(L, LuaArgCountStyle::HandWritten, type, method, argc, expected);
}
// Registration-layer bindings: "#ferror in function '<method>'." with the failed check's record.
int luaCheckFailedError(lua_State* L, const char* method, SbindCheckError* err);
