// The object-to-userdata bridge: every reference-counted engine object reaches
// scripts as one rooted userdata, retired (marked destroyed) when the object
// dies; script functions that native code calls later are kept under handler ids.
#pragma once

#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cstdint>

namespace talp {
class Ref;
}

void sbindfix_create_tables(lua_State* L);
// The bridge's tables (its own maps and the registration layer's per-object ones) rebuilt at
// the size of what they hold: sbind_compact_tables with the id, type and handler maps.
void sbindfix_compact_tables(lua_State* L);
// The table of stored handler functions, for callers keeping their own reference to it.
void sbindfix_push_function_table(lua_State* L);

// 0, or -1 (nil pushed) when the object or the script-id slot is null.
int sbindfix_push_ref_object(lua_State* L, int engineId, int32_t* scriptId, talp::Ref* object, const char* type);
// The registered script name of the object's dynamic class, else type; null for a null object.
const char* sbindfix_script_type_of(talp::Ref* object, const char* type);
// 0 retired, -1 id 0 or inconsistent tables, -2 never recorded, -3 userdata already collected.
int sbindfix_remove_ref_object(lua_State* L, int scriptId);
// The end of an object as this state learns it: through its slot when this state slotted it,
// else through its id. The same results.
int sbindfix_remove_object(lua_State* L, talp::Ref* object);
// The script type this state records for the object, or null when it records none.
const char* sbindfix_known_type(lua_State* L, talp::Ref* object);

// A new handler id (from 1, never reused) for the function at the index; 0 when it is no function.
int sbindfix_store_function(lua_State* L, int lo);
void sbindfix_push_function(lua_State* L, int handler);
void sbindfix_remove_function(lua_State* L, int handler);
int sbindfix_check_function(lua_State* L, int lo, const char* type, int def, SbindCheckError* err);
int sbindfix_table_index(lua_State* L, int lo, int def);
