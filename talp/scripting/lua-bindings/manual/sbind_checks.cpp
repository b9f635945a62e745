// Argument checks, class membership and the script type name of a value.
#include "talp/scripting/lua-bindings/manual/sbind_internal.h"

#include <cstdlib>
#include <cstring>

using namespace sbind_detail;

namespace {

// Answers 0 so that a check can return the call directly. The record keeps the type pointer, not a
// copy, so the text must live until the error is formatted; a null err just drops the details.
int fail(SbindCheckError* err, int lo, const char* type)
{
    if (err) {
        err->index = lo;
        err->array = 0;
        err->type = type;
    }
    return 0;
}

// Replaces a table that stands for an object (".c_instance") by that userdata in its slot.
void resolveInstance(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TTABLE) return;
    // lua_gettable follows metatables, so a field supplied by __index counts too and the lookup
    // may run script code. lo must be absolute, since the pushed key shifts relative indices.
    lua_pushstring(L, ".c_instance");
    lua_gettable(L, lo);
    if (lua_type(L, -1) == LUA_TUSERDATA)
        lua_replace(L, lo);
    else
        lua_pop(L, 1);
}

} // namespace

int sbind_check_noarg(lua_State* L, int lo, SbindCheckError* err)
{
    if (beyondTop(L, lo)) return 1;
    return fail(err, lo, "[no object]");
}

int sbind_check_boolean(lua_State* L, int lo, int def, SbindCheckError* err)
{
    if (beyondTop(L, lo)) return def ? 1 : fail(err, lo, "boolean");
    // def plays no part once the slot exists: a nil that was passed is accepted even when the
    // argument is required.
    if (lua_isnil(L, lo) || lua_isboolean(L, lo)) return 1;
    return fail(err, lo, "boolean");
}

int sbind_check_number(lua_State* L, int lo, int def, SbindCheckError* err)
{
    if (beyondTop(L, lo)) return def ? 1 : fail(err, lo, "number");
    // lua_isnumber also takes a string that converts, such as "12"; nil fails here, unlike in the
    // boolean and string checks.
    if (lua_isnumber(L, lo)) return 1;
    return fail(err, lo, "number");
}

int sbind_check_string(lua_State* L, int lo, int def, SbindCheckError* err)
{
    if (beyondTop(L, lo)) return def ? 1 : fail(err, lo, "string");
    if (lua_isnil(L, lo) || lua_isstring(L, lo)) return 1;
    return fail(err, lo, "string");
}

int sbind_check_table(lua_State* L, int lo, int def, SbindCheckError* err)
{
    if (beyondTop(L, lo)) return def ? 1 : fail(err, lo, "table");
    if (lua_istable(L, lo)) return 1;
    return fail(err, lo, "table");
}

int sbind_check_class_table(lua_State* L, int lo, const char* type, int def, SbindCheckError* err)
{
    if (beyondTop(L, lo)) return def ? 1 : fail(err, lo, type);
    if (lua_istable(L, lo)) {
        int top = lua_gettop(L);
        int idx = absIndex(L, lo);
        // The class table's metatable, or the class metatable itself, names the type.
        bool ok = false;
        for (int pass = 0; pass < 2 && !ok; ++pass) {
            if (pass == 0) {
                if (!lua_getmetatable(L, idx)) continue;
            } else {
                lua_pushvalue(L, idx);
            }
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_type(L, -1) == LUA_TSTRING) {
                const char* name = lua_tostring(L, -1);
                // The const match goes one way: for type "const Node", type + 6 is "Node" and a
                // table named "Node" passes, while type "Node" refuses a table named "const Node".
                ok = std::strcmp(name, type) == 0 ||
                     (std::strncmp(type, "const ", 6) == 0 && std::strcmp(type + 6, name) == 0);
            }
            lua_settop(L, top);
        }
        if (ok) return 1;
    }
    return fail(err, lo, type);
}

int sbind_check_usertype(lua_State* L, int lo, const char* type, int def, SbindCheckError* err)
{
    if (beyondTop(L, lo)) return def ? 1 : fail(err, lo, type);
    // The kind test may also swap a table with ".c_instance" for its userdata in the slot, so a
    // read after the check finds the object itself.
    if (lua_isnil(L, lo) || sbind_is_kind_of(L, lo, type)) return 1;
    return fail(err, lo, type);
}

// The record is filled on success, the reverse of the other checks: the caller gets 1 and a report
// naming "value" ready to raise. A missing argument is not an explicit nil and answers 0 with err
// untouched.
int sbind_check_explicit_nil(lua_State* L, int lo, SbindCheckError* err)
{
    if (!beyondTop(L, lo) && lua_isnil(L, lo)) {
        fail(err, lo, "value");
        return 1;
    }
    return 0;
}

int sbind_is_kind_of(lua_State* L, int lo, const char* type)
{
    if (beyondTop(L, lo)) return 0;
    lo = absIndex(L, lo);
    resolveInstance(L, lo);
    if (lua_type(L, lo) != LUA_TUSERDATA) return 0;
    int top = lua_gettop(L);
    if (!lua_getmetatable(L, lo)) return 0;
    int mt = lua_gettop(L);
    lua_pushvalue(L, mt);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(L, -1);
    int result = 0;
    // One compare settles the exact type; the metatable's super set is asked only when the names
    // differ.
    if (name && std::strcmp(name, type) == 0)
        result = 1;
    else
        result = superSetHas(L, mt, type) ? 1 : 0;
    lua_settop(L, top);
    return result;
}

int sbind_is_kind(lua_State* L, int lo, SbindKind* kind)
{
    if (beyondTop(L, lo)) return 0;
    lo = absIndex(L, lo);
    void* object = nullptr;
    // Remembered kinds answer without changing the stack; a stale epoch, a destroyed object or a
    // block with no kinds yet falls through to the look-up below.
    if (const KindSet* kinds = sbind_remembered_kinds(L, lo, &object)) return kinds->has(sbind_kind_id(kind)) ? 1 : 0;
    int t = lua_type(L, lo);
    if (t == LUA_TTABLE) {
        resolveInstance(L, lo);
        t = lua_type(L, lo);
    }
    if (t != LUA_TUSERDATA) return 0;
    int top = lua_gettop(L);
    if (!lua_getmetatable(L, lo)) return 0;
    const KindSet* set = kindSetOf(L, top + 1);
    lua_settop(L, top);
    // A metatable the registration layer did not make has no set: asked by name.
    if (!set) return sbind_is_kind_of(L, lo, kind->name);
    // Remembered before the test, so a negative answer can also spare the next check the look-up,
    // whichever kind that one asks for.
    rememberKinds(L, lo, set);
    return set->has(sbind_kind_id(kind)) ? 1 : 0;
}

const char* sbind_type_name_at(lua_State* L, int lo)
{
    if (lo == 0 || beyondTop(L, lo)) {
        lua_pushstring(L, "[no object]");
        return lua_tostring(L, -1);
    }
    lo = absIndex(L, lo);
    int t = lua_type(L, lo);
    if (t == LUA_TUSERDATA) {
        if (!lua_getmetatable(L, lo)) {
            lua_pushstring(L, "userdata");
            return lua_tostring(L, -1);
        }
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_type(L, -1) != LUA_TSTRING) {
            lua_pop(L, 1);
            lua_pushstring(L, "[undefined]");
        }
        return lua_tostring(L, -1);
    }
    if (t == LUA_TTABLE) {
        // The table itself is the registry key here, not its metatable as for userdata.
        lua_pushvalue(L, lo);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_type(L, -1) == LUA_TSTRING) {
            lua_pushstring(L, "class ");
            // Puts the prefix under the name, so that joining gives "class Node" for a table
            // registered as "Node".
            lua_insert(L, -2);
            lua_concat(L, 2);
        } else {
            lua_pop(L, 1);
            lua_pushstring(L, "table");
        }
        return lua_tostring(L, -1);
    }
    lua_pushstring(L, lua_typename(L, t));
    return lua_tostring(L, -1);
}
