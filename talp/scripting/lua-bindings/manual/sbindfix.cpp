#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include "talp/foundation/MemoryPolicy.h"
#include "talp/foundation/Ref.h"
#include "talp/scripting/lua-bindings/manual/LuaArgumentLines.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/ScriptNativeWeight.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

namespace {

const char* const kPtrMapping = "sbindfix_refid_ptr_mapping";
const char* const kTypeMapping = "sbindfix_refid_type_mapping";
const char* const kFunctionMapping = "sbindfix_refid_function_mapping";

int s_handlerCounter = 0;

// The three tables are also kept under their own address, so the paths run for every push
// and every handler call find them without hashing the name.
void pushRegistryTable(lua_State* L, const char* key)
{
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void setIntKey(lua_State* L, const char* table, int key, int valueIdx)
{
    pushRegistryTable(L, table);
    lua_pushinteger(L, key);
    if (valueIdx)
        lua_pushvalue(L, valueIdx);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

} // namespace

void sbindfix_create_tables(lua_State* L)
{
    for (const char* key : {kPtrMapping, kTypeMapping, kFunctionMapping}) {
        lua_newtable(L);
        lua_pushstring(L, key);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushlightuserdata(L, const_cast<char*>(key));
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

void sbindfix_compact_tables(lua_State* L)
{
    for (const char* key : {kPtrMapping, kTypeMapping, kFunctionMapping})
        pushRegistryTable(L, key);
    sbind_compact_tables(L, 3);
}

namespace {

// Main thread only. The run-time type name of a class never changes, so its script type is
// looked up once per class and kept until a registration changes the map.
struct ScriptTypeCacheEntry
{
    const std::type_info* native = nullptr;
    const char* script = nullptr; // null: the class has no entry of its own
};
ScriptTypeCacheEntry s_scriptTypeCache[64];
uint64_t s_scriptTypeCacheVersion = ~uint64_t(0);

const char* mappedScriptType(const std::type_info& native)
{
    if (s_scriptTypeCacheVersion != g_scriptTypeByNativeType.version()) {
        for (auto& e : s_scriptTypeCache)
            e = ScriptTypeCacheEntry();
        s_scriptTypeCacheVersion = g_scriptTypeByNativeType.version();
    }
    ScriptTypeCacheEntry& e = s_scriptTypeCache[(reinterpret_cast<uintptr_t>(&native) >> 4) & 63];
    if (e.native != &native) {
        // The map's nodes stay put until it changes, so the text can be kept by address.
        auto it = g_scriptTypeByNativeType.find(native.name());
        e.native = &native;
        e.script = it != g_scriptTypeByNativeType.end() ? it->second.c_str() : nullptr;
    }
    return e.script;
}

// These two are asked for by exact name: events and sprites keep the caller's type. Both
// start "tp.E"/"tp.S", so most pushes skip the comparisons after four bytes.
bool keepsExactType(const char* type)
{
    if (type[0] != 't' || type[1] != 'p' || type[2] != '.' || (type[3] != 'E' && type[3] != 'S')) return false;
    return std::strcmp(type, "tp.EventCustom") == 0 || std::strcmp(type, "tp.Sprite") == 0;
}

} // namespace

const char* sbindfix_script_type_of(talp::Ref* object, const char* type)
{
    if (!object) return nullptr;
    const char* mapped = mappedScriptType(typeid(*object));
    return mapped ? mapped : type;
}

namespace {

bool mappedByIdHere(lua_State* L, int32_t scriptId)
{
    pushRegistryTable(L, kPtrMapping);
    lua_pushinteger(L, scriptId);
    lua_rawget(L, -2);
    const bool mapped = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return mapped;
}

// Once per object and state: the collector's pace learns what its userdata stands for.
void holdScriptBytes(talp::Ref* object)
{
    if (const size_t bytes = talp::scriptNativeBytes(object)) talp::MemoryPolicy::scriptObjectsHold(bytes);
}

// The id-keyed maps, for an object whose slot another open state has, or that this state
// learned through them before.
int pushMappedRefObject(lua_State* L, int engineId, int32_t* scriptId, talp::Ref* object, const char* type,
                        bool mappedHere)
{
    // Rooted here means this state has pushed it before and not seen its end: its id is
    // recorded here already. Only a push that makes or retypes the userdata looks further.
    if (mappedHere && sbind_push_known_rooted(L, object, type)) return 0;
    if (!mappedHere) {
        *scriptId = engineId;
        pushRegistryTable(L, kPtrMapping);
        lua_pushinteger(L, engineId);
        lua_pushlightuserdata(L, object);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    // A new object's first push: a userdata rooted without an id is found in its box here too.
    sbind_push_rooted_object(L, object, type);
    if (!mappedHere) {
        pushRegistryTable(L, kTypeMapping);
        lua_pushinteger(L, engineId);
        sbind_push_type_text(L, type);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        holdScriptBytes(object);
    }
    return 0;
}

} // namespace

int sbindfix_push_ref_object(lua_State* L, int engineId, int32_t* scriptId, talp::Ref* object, const char* type)
{
    if (!object || !scriptId || !type) {
        lua_pushnil(L);
        return -1;
    }
    if (!keepsExactType(type)) type = sbindfix_script_type_of(object, type);

    const uint32_t tag = sbind_state_tag(L);
    if (tag && object->scriptSlotState == tag) {
        if (sbind_push_slotted(L, object, type, object->scriptSlot)) return 0;
        object->scriptSlot = 0;
        object->scriptSlotState = 0;
    }
    // An object a closed state knew keeps its id: this state must learn it too, or the
    // object's end never reaches the userdata this state gives it. The object's end is told
    // to one state only, through its id or its slot, so a slot another open state has stays.
    const bool elsewhere = object->scriptSlotState != 0 && sbind_state_tag_open(object->scriptSlotState);
    const bool mappedHere = *scriptId != 0 && mappedByIdHere(L, *scriptId);
    if (!tag || elsewhere || mappedHere) return pushMappedRefObject(L, engineId, scriptId, object, type, mappedHere);

    // The common first push: one array entry, freed again when the object ends.
    *scriptId = engineId;
    if (const uint32_t slot = sbind_push_new_slotted(L, object, type)) {
        object->scriptSlot = slot;
        object->scriptSlotState = tag;
    }
    holdScriptBytes(object);
    return 0;
}

int sbindfix_remove_object(lua_State* L, talp::Ref* object)
{
    if (!object) return -1;
    if (object->scriptSlotState != 0 && object->scriptSlotState == sbind_state_tag(L)) {
        const int result = sbind_retire_slotted(L, object, object->scriptSlot);
        object->scriptSlot = 0;
        object->scriptSlotState = 0;
        return result;
    }
    return sbindfix_remove_ref_object(L, object->scriptId);
}

const char* sbindfix_known_type(lua_State* L, talp::Ref* object)
{
    if (!object) return nullptr;
    if (object->scriptSlotState != 0 && object->scriptSlotState == sbind_state_tag(L))
        return sbind_slotted_type(L, object, object->scriptSlot);
    if (object->scriptId == 0) return nullptr;
    pushRegistryTable(L, kTypeMapping);
    lua_rawgeti(L, -1, object->scriptId);
    // The map keeps the string while it records the object.
    const char* type = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_pop(L, 2);
    return type;
}

int sbindfix_remove_ref_object(lua_State* L, int scriptId)
{
    if (scriptId == 0) return -1;
    int top = lua_gettop(L);

    // Every engine object's end comes here: each map is looked up once and read and cleared
    // while it is on the stack.
    pushRegistryTable(L, kPtrMapping);
    const int ptrs = lua_gettop(L);
    lua_rawgeti(L, ptrs, scriptId);
    if (!lua_islightuserdata(L, -1)) {
        lua_settop(L, top);
        return -2;
    }
    void* ptr = lua_touserdata(L, -1);
    lua_pushnil(L);
    lua_rawseti(L, ptrs, scriptId);

    pushRegistryTable(L, kTypeMapping);
    const int types = lua_gettop(L);
    lua_rawgeti(L, types, scriptId);
    if (!lua_isstring(L, -1)) {
        std::printf("[LUA ERROR] remove TPObject with NULL type, refid: %d, ptr: %p\n", scriptId, ptr);
        lua_settop(L, top);
        return -1;
    }
    int typeIdx = lua_gettop(L);
    lua_pushnil(L);
    lua_rawseti(L, types, scriptId);

    // The ubox of the recorded type's hierarchy, else the default one.
    lua_pushvalue(L, typeIdx);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int mt = lua_gettop(L);
    bool found = false;
    if (lua_istable(L, mt)) {
        lua_pushstring(L, "sbind_ubox");
        lua_rawget(L, mt);
        found = lua_istable(L, -1);
        if (!found) lua_pop(L, 1);
    }
    if (!found) {
        lua_pushstring(L, "sbind_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    int ubox = lua_gettop(L);

    sbind_unroot_value(L, ptr);

    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, ubox);
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return -3;
    }
    int ud = lua_gettop(L);
    if (lua_type(L, ud) != LUA_TUSERDATA) {
        std::printf("[LUA ERROR] remove TPObject with NULL userdata, refid: %d, ptr: %p, type: %s\n", scriptId, ptr,
                    lua_tostring(L, typeIdx));
        lua_settop(L, top);
        return -1;
    }
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, ud);
    sbind_mark_destroyed(L, ud);
    lua_pushlightuserdata(L, ptr);
    lua_pushnil(L);
    lua_rawset(L, ubox);
    lua_settop(L, top);
    return 0;
}

int sbindfix_store_function(lua_State* L, int lo)
{
    if (!lua_isfunction(L, lo)) {
        // Nil is no handler; any other kind is a script's mistake, told with the function's name.
        if (lo > 1 && !lua_isnoneornil(L, lo)) luaLogWrongArgumentHere(L, lo - 1, lo, "function");
        return 0;
    }
    if (lo < 0 && lo > LUA_REGISTRYINDEX) lo = lua_gettop(L) + lo + 1;
    ++s_handlerCounter;
    setIntKey(L, kFunctionMapping, s_handlerCounter, lo);
    return s_handlerCounter;
}

void sbindfix_push_function_table(lua_State* L)
{
    pushRegistryTable(L, kFunctionMapping);
}

void sbindfix_push_function(lua_State* L, int handler)
{
    pushRegistryTable(L, kFunctionMapping);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, -1, handler);
    lua_replace(L, -2);
}

void sbindfix_remove_function(lua_State* L, int handler)
{
    setIntKey(L, kFunctionMapping, handler, 0);
}

int sbindfix_check_function(lua_State* L, int lo, const char* /*type*/, int /*def*/, SbindCheckError* err)
{
    if (std::abs(lo) <= lua_gettop(L) && lua_isfunction(L, lo)) return 1;
    if (err) {
        err->index = lo;
        err->array = 0;
        err->type = "[not function]";
    }
    return 0;
}

int sbindfix_table_index(lua_State* /*L*/, int lo, int /*def*/)
{
    return lo;
}
