/*
 * Keeps a table of native class methods and runs them for scripts. Methods are entered under a
 * class name and a selector; callStaticMethod finds one, turns the script's table into a
 * dictionary, makes the call and converts the result back by the method's declared return type.
 * Scripts get two values, true with the result or false with a negative code.
 * registerPlatformClassBridge must run before scripts can call, since it publishes the global
 * table and hands the Lua state to the function-id bridge.
 */
#include "talp/scripting/lua_extensions/PlatformClassRegistry.h"

#include "talp/foundation/Log.h"
#include "talp/scripting/lua-bindings/manual/LuaFunctionIdBridge.h"

#include <exception>

namespace talp {

// Like the factories after it, this sets the kind and the one field that belongs to it. The other
// fields keep their zero defaults, and callStaticMethod reads those when kind and return type
// disagree: a STRING result declared as "i" reaches the script as 0.
PlatformValue PlatformValue::boolean(bool v)
{
    PlatformValue p;
    p.kind = Kind::BOOL;
    p.b = v;
    return p;
}
PlatformValue PlatformValue::integer(int v)
{
    PlatformValue p;
    p.kind = Kind::INT;
    p.i = v;
    return p;
}
PlatformValue PlatformValue::number(float v)
{
    PlatformValue p;
    p.kind = Kind::FLOAT;
    p.f = v;
    return p;
}
PlatformValue PlatformValue::string(const std::string& v)
{
    PlatformValue p;
    p.kind = Kind::STRING;
    p.s = v;
    return p;
}
PlatformValue PlatformValue::other(const std::string& description)
{
    PlatformValue p;
    p.kind = Kind::OTHER;
    p.s = description;
    return p;
}

PlatformClassRegistry* PlatformClassRegistry::getInstance()
{
    static PlatformClassRegistry registry;
    return &registry;
}

void PlatformClassRegistry::addClassMethod(const std::string& className, const std::string& selector,
                                           PlatformMethod method)
{
    // The class comes into being with its first method, and entering a selector again replaces the
    // earlier method.
    _classes[className][selector] = std::move(method);
}

void PlatformClassRegistry::removeClass(const std::string& className)
{
    // Pointers that findClassMethod gave out for this class are invalid from here on.
    _classes.erase(className);
}

bool PlatformClassRegistry::hasClass(const std::string& className) const
{
    return _classes.count(className) != 0;
}

// Gives null for an unknown class or selector. The pointer leads into the map itself; std::map
// does not move its entries, so adding other methods leaves it valid.
const PlatformMethod* PlatformClassRegistry::findClassMethod(const std::string& className,
                                                             const std::string& selector) const
{
    auto c = _classes.find(className);
    if (c == _classes.end()) return nullptr;
    auto m = c->second.find(selector);
    return m == c->second.end() ? nullptr : &m->second;
}

} // namespace talp

namespace {

using talp::PlatformValue;

// Pushes exactly one value for each kind, which the dictionary case relies on when it calls itself
// for nested values.
void pushPlatformValue(lua_State* L, const PlatformValue& v)
{
    switch (v.kind) {
    case PlatformValue::Kind::NIL:
        lua_pushnil(L);
        break;
    case PlatformValue::Kind::BOOL:
        lua_pushboolean(L, v.b);
        break;
    case PlatformValue::Kind::INT:
        lua_pushinteger(L, v.i);
        break;
    case PlatformValue::Kind::FLOAT:
        lua_pushnumber(L, v.f);
        break;
    case PlatformValue::Kind::STRING:
    case PlatformValue::Kind::OTHER:
        lua_pushlstring(L, v.s.data(), v.s.size());
        break;
    case PlatformValue::Kind::DICT:
        lua_newtable(L);
        for (const auto& e : v.dict) {
            lua_pushlstring(L, e.first.data(), e.first.size());
            pushPlatformValue(L, e.second);
            // The table lies below the key and the value, hence -3; both are popped, so the table
            // is on top again for the next entry.
            lua_rawset(L, -3);
        }
        break;
    }
}

// The argument table as a dictionary; keys that are not strings are skipped (converting
// a number key in place would break the traversal).
talp::PlatformDict dictFromTable(lua_State* L, int idx)
{
    talp::PlatformDict dict;
    lua_pushnil(L);
    // idx must be an absolute index, as the 3 that callStaticMethod passes: the key and value
    // pushed here would shift a negative one.
    while (lua_next(L, idx) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            size_t len = 0;
            const char* k = lua_tolstring(L, -2, &len);
            std::string key(k, len);
            switch (lua_type(L, -1)) {
            case LUA_TBOOLEAN:
                dict[key] = PlatformValue::boolean(lua_toboolean(L, -1) != 0);
                break;
            case LUA_TNUMBER:
                // Every number arrives as a FLOAT, whole ones too, and is rounded to float
                // precision: 16777217 becomes 16777216.
                dict[key] = PlatformValue::number(static_cast<float>(lua_tonumber(L, -1)));
                break;
            case LUA_TSTRING: {
                size_t vl = 0;
                const char* s = lua_tolstring(L, -1, &vl);
                dict[key] = PlatformValue::string(std::string(s, vl));
                break;
            }
            case LUA_TFUNCTION: {
                // The method receives a function as an INT holding its id, which sets it apart
                // from a script number, a FLOAT.
                int id = talp::LuaFunctionIdBridge::retainFunction(L, -1, nullptr);
                dict[key] = PlatformValue::integer(id);
                break;
            }
            default:
                // Other values, nested tables included, are left out, so their key is missing from
                // the dictionary.
                break;
            }
        }
        // Removes the value but leaves the key, which lua_next needs to find the next entry.
        lua_pop(L, 1);
    }
    return dict;
}

// On failure the second result tells why: -1 for wrong arguments, -2 for an unknown class, -3 for
// an empty method name, -4 for an exception and -5 for a method that is not there.
int callStaticMethod(lua_State* L)
{
    // Exactly three arguments are needed, so a method without a dictionary is called with an
    // explicit nil. lua_isstring also accepts numbers as names.
    if (lua_gettop(L) != 3 || !lua_isstring(L, 1) || !lua_isstring(L, 2)) {
        lua_pushboolean(L, 0);
        lua_pushinteger(L, -1);
        return 2;
    }
    std::string className = lua_tostring(L, 1);
    std::string methodName = lua_tostring(L, 2);
    auto* registry = talp::PlatformClassRegistry::getInstance();
    if (!registry->hasClass(className)) {
        lua_pushboolean(L, 0);
        lua_pushinteger(L, -2);
        return 2;
    }
    bool hasArgs = lua_istable(L, 3);
    if (methodName.empty()) {
        lua_pushboolean(L, 0);
        lua_pushinteger(L, -3);
        return 2;
    }
    // The third argument chooses the selector: "open" with a table looks up "open:", and with
    // anything else "open". The two are separate entries.
    std::string selector = hasArgs ? methodName + ":" : methodName;
    const talp::PlatformMethod* method = registry->findClassMethod(className, selector);
    // An entry without a callable counts as a missing method; calling an empty std::function would
    // throw.
    if (!method || !method->call) {
        lua_pushboolean(L, 0);
        lua_pushinteger(L, -5);
        return 2;
    }
    PlatformValue result;
    try {
        // The dictionary lives only inside this block, so a method must copy what it wants to
        // keep. Without a table it receives null instead of an empty dictionary.
        talp::PlatformDict args;
        if (hasArgs) args = dictFromTable(L, 3);
        result = method->call(hasArgs ? &args : nullptr);
    } catch (const std::exception& e) {
        talp::logError("EXCEPTION THROW: %s", e.what());
        lua_pushboolean(L, 0);
        lua_pushinteger(L, -4);
        return 2;
    }
    // Pushed ahead of the converted result, because scripts get the values in push order.
    lua_pushboolean(L, 1);
    // The declared type decides the conversion, not the result's kind. A FLOAT of 2.9 declared as
    // "i" becomes 2, an INT of 3 declared as "f" becomes 3.0, and "c" gives a boolean, from i != 0
    // unless the result is a BOOL.
    const std::string& rt = method->returnType;
    if (rt.empty())
        lua_pushnil(L);
    else if (rt == "@")
        pushPlatformValue(L, result);
    else if (rt == "c")
        lua_pushboolean(L, result.kind == PlatformValue::Kind::BOOL ? result.b : result.i != 0);
    else if (rt == "i")
        lua_pushinteger(L, result.kind == PlatformValue::Kind::FLOAT ? static_cast<int>(result.f) : result.i);
    else if (rt == "f")
        lua_pushnumber(L, result.kind == PlatformValue::Kind::INT ? static_cast<float>(result.i) : result.f);
    else {
        // The call has already run, so scripts still get true, with nil as the value.
        talp::logError("not support return type = %s", rt.c_str());
        lua_pushnil(L);
    }
    return 2;
}

} // namespace

int registerPlatformClassBridge(lua_State* L)
{
    // dictFromTable keeps function arguments through this bridge, so its state is set before the
    // global becomes visible to scripts.
    talp::LuaFunctionIdBridge::setLuaState(L);
    lua_newtable(L);
    lua_pushcfunction(L, callStaticMethod);
    lua_setfield(L, -2, "callStaticMethod");
    lua_setglobal(L, "LuaObjcBridge");
    return 0;
}
