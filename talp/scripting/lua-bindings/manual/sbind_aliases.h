// The other spellings under which binding sources call the registration layer;
// each is the same function as its counterpart in sbind.h / sbindfix.h.
#pragma once

#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

// Hands its argument on unchanged, as each wrapper below does: being inline, the wrappers can sit
// in a header that many sources include without clashing at link time.
inline void sbind_open(lua_State* L)
{
    sbind_open_runtime(L);
}
// Here hasvar may be left out and counts as 0; sbind_open_module itself has no default, so a
// caller that switches to it must pass the argument.
inline void sbind_module(lua_State* L, const char* name, int hasvar = 0)
{
    sbind_open_module(L, name, hasvar);
}
inline void sbind_declare_module(lua_State* L, const char* name, int hasvar = 0)
{
    sbind_open_module(L, name, hasvar);
}
// Registration calls write to the table on top of the stack, so code that follows must keep its
// own pushes balanced until sbind_endmodule.
inline void sbind_beginmodule(lua_State* L, const char* name)
{
    sbind_enter_module(L, name);
}
inline void sbind_begin_module(lua_State* L, const char* name)
{
    sbind_enter_module(L, name);
}
inline void sbind_endmodule(lua_State* L)
{
    sbind_leave_module(L);
}
inline void sbind_end_module(lua_State* L)
{
    sbind_leave_module(L);
}
inline void sbind_usertype(lua_State* L, const char* type)
{
    sbind_declare_usertype(L, type);
}
// col serves objects the scripts own: collectOwned calls the function it finds under ".collector"
// in the class metatable with the userdata, and where there is no function it gives the object to
// std::free.
inline void sbind_cclass(lua_State* L, const char* lname, const char* type, const char* base, lua_CFunction col)
{
    sbind_declare_class(L, lname, type, base, col);
}
inline void sbind_function(lua_State* L, const char* name, lua_CFunction func)
{
    sbind_add_function(L, name, func);
}
// The events pass a C getter the object and the key for an instance but nothing for a class table;
// a C setter gets the object or class table, then the new value.
inline void sbind_variable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
{
    sbind_add_variable(L, name, get, set);
}
// The value travels as a double, so an integer constant is sure to stay exact only up to 2^53 in
// size.
inline void sbind_constant(lua_State* L, const char* name, double value)
{
    sbind_add_constant(L, name, value);
}
// A hook set with sbind_set_error_hook can swallow the error, and then this returns: callers still
// need a valid return path after it.
inline void sbind_error(lua_State* L, const char* msg, SbindCheckError* err)
{
    sbind_raise_error(L, msg, err);
}

inline void* sbind_tousertype(lua_State* L, int narg, void* def)
{
    return sbind_to_object(L, narg, def);
}
inline void* sbind_read_usertype(lua_State* L, int narg, void* def)
{
    return sbind_to_object(L, narg, def);
}
inline void* sbind_userdata_at(lua_State* L, int narg, void* def)
{
    return sbind_to_pointer(L, narg, def);
}
inline double sbind_tonumber(lua_State* L, int narg, double def)
{
    return sbind_to_number(L, narg, def);
}
inline double sbind_number_at(lua_State* L, int narg, double def)
{
    return sbind_to_number(L, narg, def);
}
inline const char* sbind_tostring(lua_State* L, int narg, const char* def)
{
    return sbind_to_text(L, narg, def);
}
inline const char* sbind_string_at(lua_State* L, int narg, const char* def)
{
    return sbind_to_text(L, narg, def);
}
inline int sbind_toboolean(lua_State* L, int narg, int def)
{
    return sbind_to_boolean(L, narg, def);
}
inline int sbind_boolean_at(lua_State* L, int narg, int def)
{
    return sbind_to_boolean(L, narg, def);
}
inline double sbind_tofieldnumber(lua_State* L, int lo, int index, double def)
{
    return sbind_to_field_number(L, lo, index, def);
}
inline double sbind_field_number_at(lua_State* L, int lo, int index, double def)
{
    return sbind_to_field_number(L, lo, index, def);
}

inline void sbind_pushusertype(lua_State* L, void* value, const char* type)
{
    sbind_push_object(L, value, type);
}
inline void sbind_push_usertype(lua_State* L, void* value, const char* type)
{
    sbind_push_object(L, value, type);
}
inline void sbind_pushnumber(lua_State* L, double value)
{
    sbind_push_number(L, value);
}
inline void sbind_pushboolean(lua_State* L, int value)
{
    sbind_push_boolean(L, value);
}
inline void sbind_pushstring(lua_State* L, const char* value)
{
    sbind_push_text(L, value);
}
inline void sbind_push_string(lua_State* L, const char* value)
{
    sbind_push_text(L, value);
}

inline int sbind_isusertype(lua_State* L, int lo, const char* type, int def, SbindCheckError* err)
{
    return sbind_check_usertype(L, lo, type, def, err);
}
inline int sbind_isusertable(lua_State* L, int lo, const char* type, int def, SbindCheckError* err)
{
    return sbind_check_class_table(L, lo, type, def, err);
}
inline int sbind_isnumber(lua_State* L, int lo, int def, SbindCheckError* err)
{
    return sbind_check_number(L, lo, def, err);
}
inline int sbind_isstring(lua_State* L, int lo, int def, SbindCheckError* err)
{
    return sbind_check_string(L, lo, def, err);
}
inline int sbind_isboolean(lua_State* L, int lo, int def, SbindCheckError* err)
{
    return sbind_check_boolean(L, lo, def, err);
}
inline int sbind_istable(lua_State* L, int lo, int def, SbindCheckError* err)
{
    return sbind_check_table(L, lo, def, err);
}
// Meant for the index after the last expected argument: with arguments expected at 1 and 2, lo is
// 3, and a third one makes it answer 0.
inline int sbind_check_end(lua_State* L, int lo, SbindCheckError* err)
{
    return sbind_check_noarg(L, lo, err);
}
inline int sbind_isnoobj(lua_State* L, int lo, SbindCheckError* err)
{
    return sbind_check_noarg(L, lo, err);
}
inline int sbind_isvaluenil(lua_State* L, int lo, SbindCheckError* err)
{
    return sbind_check_explicit_nil(L, lo, err);
}

// Once the object is recorded as owned, gcEvent can destroy it when its userdata is collected; a
// SbindObjectHold on it puts that off.
inline int sbind_register_collector(lua_State* L, int lo)
{
    return sbind_own_object(L, lo);
}
inline int sbind_register_gc(lua_State* L, int lo)
{
    return sbind_own_object(L, lo);
}
inline int sbind_isdestroyed(lua_State* L, int lo)
{
    return sbind_is_destroyed(L, lo);
}
inline void sbindfix_release_function(lua_State* L, int handler)
{
    sbindfix_remove_function(L, handler);
}
