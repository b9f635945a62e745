// Reading native pointers and plain values out of script values, pushing
// objects (one userdata per pointer), ownership, the destroyed-object marker
// and the error routine.
#include "talp/scripting/lua-bindings/manual/sbind_internal.h"

#include "talp/scripting/lua-bindings/manual/LuaArgumentLines.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace sbind_detail;

// Never the address of a real object: the word written into retired userdata.
int sbind_destroyed_word = 0;
const char sbind_block_tag = 0;

namespace {

void** userdataBlock(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA) return nullptr;
    return static_cast<void**>(lua_touserdata(L, lo));
}

void rootedTableSet(lua_State* L, void* ptr, int valueIdx)
{
    pushRuntimeTable(L, RuntimeTable::ValueRoot);
    lua_pushlightuserdata(L, ptr);
    if (valueIdx)
        lua_pushvalue(L, valueIdx);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Class names are a few bytes: compared in line, spared the library call on every push.
inline bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Names the class, the method and the script's line: the traceback alone leaves a beginner
// to guess which object it was.
[[noreturn]] void raiseDestroyed(lua_State* L, int lo)
{
    {
        const std::string text = luaDestroyedUseText(L, lo);
        lua_pushlstring(L, text.data(), text.size());
    }
    lua_error(L);
    __builtin_unreachable();
}

using ObjectBlock = SbindObjectBlock;

inline ObjectBlock* objectBlockAt(lua_State* L, int lo)
{
    return sbind_object_block_at(L, lo);
}

} // namespace

void sbind_detail::rememberKinds(lua_State* L, int lo, const KindSet* kinds)
{
    ObjectBlock* block = objectBlockAt(L, lo);
    if (!block || !block->object || block->object == &sbind_destroyed_word) return;
    block->kinds = kinds;
    block->epoch = kindEpoch();
}

void sbind_detail::forgetKinds(lua_State* L, int lo)
{
    if (ObjectBlock* block = objectBlockAt(L, lo)) block->kinds = nullptr;
}

void* sbind_destroyed_marker()
{
    return &sbind_destroyed_word;
}

void* sbind_to_object(lua_State* L, int narg, void* def)
{
    if (beyondTop(L, narg)) return def;
    narg = absIndex(L, narg);
    if (lua_type(L, narg) == LUA_TTABLE) {
        lua_pushstring(L, ".c_instance");
        lua_gettable(L, narg);
        if (lua_type(L, -1) == LUA_TUSERDATA)
            lua_replace(L, narg);
        else
            lua_pop(L, 1);
    }
    void** block = userdataBlock(L, narg);
    if (!block) return nullptr;
    void* p = *block;
    if (p == &sbind_destroyed_word) raiseDestroyed(L, narg);
    return p;
}

void* sbind_object_of_kind(lua_State* L, int lo, SbindKind* kind)
{
    return sbind_object_of_kind_below(L, lo, lua_gettop(L), kind);
}

namespace {

__attribute__((noinline)) void* objectOfKindLookedUp(lua_State* L, int lo, int top, SbindKind* kind)
{
    if (lo < 1 || lo > top || lua_type(L, lo) != LUA_TUSERDATA) {
        void* p = sbind_to_object(L, lo, nullptr);
        return p && sbind_is_kind(L, lo, kind) ? p : nullptr;
    }
    void* p = *static_cast<void**>(lua_touserdata(L, lo));
    if (p == &sbind_destroyed_word) raiseDestroyed(L, lo);
    if (!p) return nullptr;
    if (!lua_getmetatable(L, lo)) return nullptr;
    const KindSet* set = kindSetOf(L, top + 1);
    lua_settop(L, top);
    if (!set) return sbind_is_kind_of(L, lo, kind->name) ? p : nullptr;
    rememberKinds(L, lo, set);
    return set->has(sbind_kind_id(kind)) ? p : nullptr;
}

} // namespace

void* sbind_object_of_kind_below(lua_State* L, int lo, int top, SbindKind* kind)
{
    // The common case: an object checked before, in two interpreter calls. A destroyed one
    // holds another word than the one remembered, and raises below.
    void* p = nullptr;
    if (lo >= 1 && lo <= top) {
        if (const KindSet* kinds = sbind_remembered_kinds(L, lo, &p))
            return kinds->has(sbind_kind_id(kind)) ? p : nullptr;
    }
    return objectOfKindLookedUp(L, lo, top, kind);
}

void* sbind_to_pointer(lua_State* L, int narg, void* def)
{
    if (beyondTop(L, narg)) return def;
    if (lua_type(L, narg) == LUA_TLIGHTUSERDATA) return lua_touserdata(L, narg);
    return sbind_to_object(L, narg, def);
}

double sbind_to_number(lua_State* L, int narg, double def)
{
    if (beyondTop(L, narg)) return def;
    return lua_tonumber(L, narg);
}

const char* sbind_to_text(lua_State* L, int narg, const char* def)
{
    if (beyondTop(L, narg)) return def;
    return lua_tostring(L, narg);
}

int sbind_to_boolean(lua_State* L, int narg, int def)
{
    if (beyondTop(L, narg)) return def;
    return lua_toboolean(L, narg);
}

double sbind_to_field_number(lua_State* L, int lo, int index, double def)
{
    lo = absIndex(L, lo);
    lua_pushinteger(L, index);
    lua_gettable(L, lo);
    double v = lua_isnil(L, -1) ? def : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
}

namespace {

// What the pushes remember of a state, kept in a userdata the state owns: the rooted-value
// table under an integer reference, the names of class metatables seen (class metatables and
// their names stay in the registry for the state's whole life), and per type name pushed, its
// class metatable, its family's box and the name as a Lua string, each under an integer
// reference of the registry (a compaction moves those along with every other reference).
struct PushMemo
{
    struct Entry
    {
        const void* metatable;
        const char* name; // the registry's own string
    };
    struct BoxEntry
    {
        const void* metatable;
        int boxRef;
    };
    struct TypeEntry
    {
        char text[48]; // the type name; a caller's text need not stay at its address
        unsigned epoch;
        int metatableRef;
        int boxRef;
        int nameRef;
    };
    int valueRootRef;
    // The array of slotted userdata (luaL_ref's free list in it), and the state's tag.
    int slotsRef;
    uint32_t tag;
    bool closed;
    Entry entries[16];
    BoxEntry boxes[16];
    TypeEntry types[32];
};

const char kPushMemoKey = 0;
// The memo of the main thread pushed last. Coroutines look theirs up each time: a collected
// thread's address can come back in another state, a main thread's only after its memo's
// finalizer has run.
lua_State* s_memoState = nullptr;
PushMemo* s_memo = nullptr;
// Tags are never reused: an object's slot is then never mistaken for one of a later state.
uint32_t s_lastStateTag = 0;
std::vector<uint32_t> s_openStateTags;

int closePushMemo(lua_State* L)
{
    auto* memo = static_cast<PushMemo*>(lua_touserdata(L, 1));
    if (!memo) return 0;
    memo->closed = true;
    s_openStateTags.erase(std::remove(s_openStateTags.begin(), s_openStateTags.end(), memo->tag),
                          s_openStateTags.end());
    if (s_memo == memo) {
        s_memo = nullptr;
        s_memoState = nullptr;
    }
    return 0;
}

PushMemo* lookUpPushMemo(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kPushMemoKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* memo = static_cast<PushMemo*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (memo) return memo->closed ? nullptr : memo;

    pushRuntimeTable(L, RuntimeTable::ValueRoot);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    memo = static_cast<PushMemo*>(lua_newuserdata(L, sizeof(PushMemo)));
    memo->valueRootRef = LUA_NOREF;
    memo->slotsRef = LUA_NOREF;
    memo->tag = ++s_lastStateTag;
    memo->closed = false;
    for (auto& e : memo->entries)
        e = PushMemo::Entry{nullptr, nullptr};
    for (auto& b : memo->boxes)
        b = PushMemo::BoxEntry{nullptr, LUA_NOREF};
    for (auto& t : memo->types) {
        t.text[0] = 0;
        t.epoch = 0;
        t.metatableRef = t.boxRef = t.nameRef = LUA_NOREF;
    }
    lua_newtable(L);
    lua_pushcfunction(L, closePushMemo);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<char*>(&kPushMemoKey));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    memo->valueRootRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    memo->slotsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    s_openStateTags.push_back(memo->tag);
    return memo;
}

inline PushMemo* pushMemoOf(lua_State* L)
{
    if (L == s_memoState) return s_memo;
    PushMemo* memo = lookUpPushMemo(L);
    if (!memo) return nullptr;
    if (lua_pushthread(L)) {
        s_memoState = L;
        s_memo = memo;
    }
    lua_pop(L, 1);
    return memo;
}

// The registered name of the metatable on top, or null.
const char* metatableName(lua_State* L, PushMemo& memo)
{
    const void* mt = lua_topointer(L, -1);
    PushMemo::Entry& e = memo.entries[(reinterpret_cast<uintptr_t>(mt) >> 6) & 15];
    if (e.metatable == mt) return e.name;
    lua_pushvalue(L, -1);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_pop(L, 1);
    // Only class metatables are remembered: other names could go with their tables.
    if (name) e = PushMemo::Entry{mt, name};
    return name;
}

// Pushes the box of the class metatable on top's family: remembered per metatable, as class
// metatables and their boxes stay for the state's life.
void pushBoxOfMetatable(lua_State* L, PushMemo& memo)
{
    const void* mt = lua_topointer(L, -1);
    PushMemo::BoxEntry& b = memo.boxes[(reinterpret_cast<uintptr_t>(mt) >> 6) & 15];
    if (b.metatable == mt) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, b.boxRef);
        return;
    }
    const bool classMetatable = metatableName(L, memo) != nullptr;
    pushUbox(L, lua_gettop(L));
    if (!classMetatable || !lua_istable(L, -1)) return;
    lua_pushvalue(L, -1);
    if (b.boxRef == LUA_NOREF)
        b.boxRef = luaL_ref(L, LUA_REGISTRYINDEX);
    else
        lua_rawseti(L, LUA_REGISTRYINDEX, b.boxRef);
    b.metatable = mt;
}

inline PushMemo::TypeEntry& typeEntry(PushMemo& memo, const char* type)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(type);
    return memo.types[((a >> 3) ^ (a >> 9)) % 32];
}

// Pushes the class metatable of type and its family's box and answers true; pushes nothing and
// answers false for a type never declared. A name pushed before is found without hashing it.
bool pushClassAndBox(lua_State* L, const char* type)
{
    PushMemo* memo = pushMemoOf(L);
    PushMemo::TypeEntry* e = memo ? &typeEntry(*memo, type) : nullptr;
    const unsigned epoch = classEpoch();
    if (e && e->epoch == epoch && sameText(e->text, type)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, e->metatableRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, e->boxRef);
        return true;
    }
    pushClassMetatable(L, type);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    const int mt = lua_gettop(L);
    pushUbox(L, mt);
    if (e && std::strlen(type) < sizeof e->text) {
        if (e->metatableRef == LUA_NOREF) {
            for (int* ref : {&e->metatableRef, &e->boxRef, &e->nameRef}) {
                lua_pushboolean(L, 0);
                *ref = luaL_ref(L, LUA_REGISTRYINDEX);
            }
        }
        lua_pushvalue(L, mt);
        lua_rawseti(L, LUA_REGISTRYINDEX, e->metatableRef);
        lua_pushvalue(L, mt + 1);
        lua_rawseti(L, LUA_REGISTRYINDEX, e->boxRef);
        lua_pushstring(L, type);
        lua_rawseti(L, LUA_REGISTRYINDEX, e->nameRef);
        std::strcpy(e->text, type);
        e->epoch = epoch;
    }
    return true;
}

} // namespace

void sbind_push_type_text(lua_State* L, const char* type)
{
    PushMemo* memo = type ? pushMemoOf(L) : nullptr;
    if (memo) {
        PushMemo::TypeEntry& e = typeEntry(*memo, type);
        if (e.epoch == classEpoch() && sameText(e.text, type)) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, e.nameRef);
            return;
        }
    }
    sbind_push_text(L, type);
}

void sbind_push_object(lua_State* L, void* value, const char* type)
{
    if (!value || !type) {
        lua_pushnil(L);
        return;
    }
    if (!pushClassAndBox(L, type)) {
        // Undeclared type: one value is still expected on the stack.
        lua_pushnil(L);
        return;
    }
    const int ubox = lua_gettop(L);
    const int mt = ubox - 1;
    lua_pushlightuserdata(L, value);
    lua_rawget(L, ubox);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        auto* block = static_cast<ObjectBlock*>(lua_newuserdata(L, sizeof(ObjectBlock)));
        *block = ObjectBlock{value, nullptr, 0, &sbind_block_tag};
        // Known now: the first check of the new object (an argument straight after) needs no look-up.
        if (const KindSet* kinds = kindSetOf(L, mt)) {
            block->kinds = kinds;
            block->epoch = kindEpoch();
        }
        lua_pushlightuserdata(L, value);
        lua_pushvalue(L, -2);
        lua_rawset(L, ubox);
        lua_pushvalue(L, mt);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, LUA_REGISTRYINDEX);
        lua_setfenv(L, -2);
    } else if (lua_getmetatable(L, -1)) {
        // Upgrade to a more derived type, never downgrade to a base.
        int cur = lua_gettop(L);
        bool keep = lua_rawequal(L, cur, mt) || superSetHas(L, cur, type);
        lua_pop(L, 1);
        if (!keep) {
            lua_pushvalue(L, mt);
            lua_setmetatable(L, -2);
            forgetKinds(L, -1);
        }
    } else {
        lua_pushvalue(L, mt);
        lua_setmetatable(L, -2);
        forgetKinds(L, -1);
    }
    lua_replace(L, mt);
    lua_settop(L, mt);
}

void sbind_push_rooted_object(lua_State* L, void* value, const char* type)
{
    sbind_push_object(L, value, type);
    if (value && lua_type(L, -1) == LUA_TUSERDATA) rootedTableSet(L, value, lua_gettop(L));
}

int sbind_push_known_rooted(lua_State* L, void* value, const char* type)
{
    if (!value || !type) return 0;
    PushMemo* memo = pushMemoOf(L);
    if (!memo) return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, memo->valueRootRef);
    lua_pushlightuserdata(L, value);
    lua_rawget(L, -2);
    // The rooted userdata is the one in its hierarchy's box: pushes root and box alike.
    if (lua_type(L, -1) != LUA_TUSERDATA || *static_cast<void**>(lua_touserdata(L, -1)) != value ||
        !lua_getmetatable(L, -1)) {
        lua_pop(L, 2);
        return 0;
    }
    const char* current = metatableName(L, *memo);
    if (!current || !sameText(current, type)) {
        lua_pop(L, 3);
        return 0;
    }
    lua_pop(L, 1);
    lua_replace(L, -2);
    return 1;
}

uint32_t sbind_state_tag(lua_State* L)
{
    PushMemo* memo = pushMemoOf(L);
    return memo ? memo->tag : 0;
}

int sbind_state_tag_open(uint32_t tag)
{
    return tag && std::find(s_openStateTags.begin(), s_openStateTags.end(), tag) != s_openStateTags.end();
}

int sbind_push_slotted(lua_State* L, void* value, const char* type, uint32_t slot)
{
    if (!value || !type || !slot) return 0;
    PushMemo* memo = pushMemoOf(L);
    if (!memo) return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, memo->slotsRef);
    lua_rawgeti(L, -1, int(slot));
    if (lua_type(L, -1) != LUA_TUSERDATA || *static_cast<void**>(lua_touserdata(L, -1)) != value) {
        lua_pop(L, 2);
        return 0;
    }
    lua_replace(L, -2);
    if (lua_getmetatable(L, -1)) {
        const char* current = metatableName(L, *memo);
        lua_pop(L, 1);
        if (current && sameText(current, type)) return 1;
    }
    // Another type asked for: its box holds this same userdata, retyped there when the type is
    // more derived.
    lua_pop(L, 1);
    sbind_push_object(L, value, type);
    return 1;
}

uint32_t sbind_push_new_slotted(lua_State* L, void* value, const char* type)
{
    PushMemo* memo = pushMemoOf(L);
    sbind_push_object(L, value, type);
    if (!memo || lua_type(L, -1) != LUA_TUSERDATA) return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, memo->slotsRef);
    lua_pushvalue(L, -2);
    const int slot = luaL_ref(L, -2);
    lua_pop(L, 1);
    return slot > 0 ? uint32_t(slot) : 0;
}

int sbind_retire_slotted(lua_State* L, void* value, uint32_t slot)
{
    PushMemo* memo = value && slot ? pushMemoOf(L) : nullptr;
    if (!memo) return -2;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, memo->slotsRef);
    const int slots = top + 1;
    lua_rawgeti(L, slots, int(slot));
    const int ud = slots + 1;
    // A slot that holds another object's userdata, or a link of the free list, is not this one's.
    if (lua_type(L, ud) != LUA_TUSERDATA || *static_cast<void**>(lua_touserdata(L, ud)) != value) {
        lua_settop(L, top);
        return -3;
    }
    if (lua_getmetatable(L, ud))
        pushBoxOfMetatable(L, *memo);
    else
        pushRuntimeTable(L, RuntimeTable::Ubox);
    const int ubox = lua_gettop(L);
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, ud);
    sbind_mark_destroyed(L, ud);
    if (lua_istable(L, ubox)) {
        lua_pushlightuserdata(L, value);
        lua_pushnil(L);
        lua_rawset(L, ubox);
    }
    luaL_unref(L, slots, int(slot));
    lua_settop(L, top);
    return 0;
}

const char* sbind_slotted_type(lua_State* L, void* value, uint32_t slot)
{
    PushMemo* memo = value && slot ? pushMemoOf(L) : nullptr;
    if (!memo) return nullptr;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, memo->slotsRef);
    lua_rawgeti(L, -1, int(slot));
    const char* name = nullptr;
    if (lua_type(L, -1) == LUA_TUSERDATA && *static_cast<void**>(lua_touserdata(L, -1)) == value &&
        lua_getmetatable(L, -1))
        name = metatableName(L, *memo);
    lua_settop(L, top);
    return name;
}

void sbind_root_value(lua_State* L, void* ptr)
{
    rootedTableSet(L, ptr, lua_gettop(L));
    lua_pop(L, 1);
}

void sbind_unroot_value(lua_State* L, void* ptr)
{
    rootedTableSet(L, ptr, 0);
}

void sbind_push_number(lua_State* L, double value)
{
    lua_pushnumber(L, value);
}

void sbind_push_boolean(lua_State* L, int value)
{
    lua_pushboolean(L, value);
}

void sbind_push_text(lua_State* L, const char* value)
{
    if (value)
        lua_pushstring(L, value);
    else
        lua_pushnil(L);
}

int sbind_own_object(lua_State* L, int lo)
{
    lo = absIndex(L, lo);
    void** block = userdataBlock(L, lo);
    if (!block) return 0;
    pushRuntimeTable(L, RuntimeTable::Gc);
    int gc = lua_gettop(L);
    lua_pushlightuserdata(L, *block);
    lua_rawget(L, gc);
    bool owned = !lua_isnil(L, -1);
    lua_pop(L, 1);
    int result = 0;
    if (!owned && lua_getmetatable(L, lo)) {
        lua_pushlightuserdata(L, *block);
        lua_insert(L, -2);
        lua_rawset(L, gc);
        result = 1;
    }
    lua_settop(L, gc - 1);
    return result;
}

namespace {

void holdObject(lua_State* L, void* ptr)
{
    if (!L || !ptr) return;
    pushRuntimeTable(L, RuntimeTable::Holds);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushlightuserdata(L, ptr);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -3);
    lua_Number count = lua_tonumber(L, -1);
    lua_pop(L, 1);
    lua_pushnumber(L, count + 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// The spared collector's run, called protected: the engine code that ends the hold has no
// script call around it.
int runHeldCollection(lua_State* L)
{
    void* p = lua_touserdata(L, 1);
    int ud = 2;
    pushRuntimeTable(L, RuntimeTable::Gc);
    int gc = lua_gettop(L);
    if (!lua_istable(L, gc) || !lua_getmetatable(L, ud)) return 0;
    int mt = lua_gettop(L);
    collectOwned(L, ud, mt, gc, p);
    // A push of the object during the hold made a userdata of its own (the collected one had
    // left its box): it must not point at what is gone now.
    pushUbox(L, mt);
    lua_pushlightuserdata(L, p);
    lua_rawget(L, -2);
    if (void** block = userdataBlock(L, -1)) {
        if (*block == p) {
            *block = &sbind_destroyed_word;
            lua_pushlightuserdata(L, p);
            lua_pushnil(L);
            lua_rawset(L, -4);
        }
    }
    return 0;
}

void releaseObject(lua_State* L, void* ptr)
{
    if (!L || !ptr) return;
    int top = lua_gettop(L);
    pushRuntimeTable(L, RuntimeTable::Holds);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    int holds = lua_gettop(L);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, holds);
    lua_Number count = lua_tonumber(L, -1) - 1;
    lua_pushlightuserdata(L, ptr);
    if (count > 0)
        lua_pushnumber(L, count);
    else
        lua_pushnil(L);
    lua_rawset(L, holds);
    if (count > 0) {
        lua_settop(L, top);
        return;
    }
    pushRuntimeTable(L, RuntimeTable::Spared);
    int held = lua_gettop(L);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, held);
    if (lua_type(L, -1) != LUA_TUSERDATA) {
        lua_settop(L, top);
        return;
    }
    int ud = lua_gettop(L);
    lua_pushlightuserdata(L, ptr);
    lua_pushnil(L);
    lua_rawset(L, held);
    lua_pushcfunction(L, runHeldCollection);
    lua_pushlightuserdata(L, ptr);
    lua_pushvalue(L, ud);
    lua_pcall(L, 2, 0, 0);
    lua_settop(L, top);
}

} // namespace

SbindObjectHold::SbindObjectHold(lua_State* L, void* ptr) : _L(ptr ? L : nullptr), _ptr(ptr)
{
    holdObject(_L, _ptr);
}

SbindObjectHold::~SbindObjectHold()
{
    releaseObject(_L, _ptr);
}

void sbind_mark_destroyed(lua_State* L, int lo)
{
    if (beyondTop(L, lo)) return;
    if (void** block = userdataBlock(L, lo)) *block = &sbind_destroyed_word;
}

int sbind_is_destroyed(lua_State* L, int lo)
{
    if (beyondTop(L, lo)) return 0;
    void** block = userdataBlock(L, lo);
    return block && *block == &sbind_destroyed_word ? 1 : 0;
}

void sbind_raise_error(lua_State* L, const char* msg, SbindCheckError* err)
{
    if (!msg) msg = "";
    if (SbindErrorHook hook = sbind_get_error_hook()) {
        if (hook(L, msg, err)) return;
    }
    if (msg[0] != '#') {
        lua_pushstring(L, msg);
        lua_error(L);
        return;
    }
    if (msg[1] != 'f' && msg[1] != 'v') return;

    int index = err ? err->index : 0;
    int array = err ? err->array : 0;
    const char* expected = err && err->type ? err->type : "";
    const char* provided = sbind_type_name_at(L, index);
    if (msg[1] == 'f') {
        if (array)
            lua_pushfstring(L, "%s\n     argument #%d is array of '%s'; array of '%s' expected.", msg + 2, index,
                            provided, expected);
        else
            lua_pushfstring(L, "%s\n     argument #%d is '%s'; '%s' expected.", msg + 2, index, provided, expected);
    } else {
        if (array)
            lua_pushfstring(L, "%s\n     value is array of '%s'; array of '%s' expected.", msg + 2, provided, expected);
        else
            lua_pushfstring(L, "%s\n     value is '%s'; '%s' expected.", msg + 2, provided, expected);
    }
    lua_error(L);
}

namespace {

struct ErrorNote
{
    std::string key;
    std::string note;
    std::string taken;
};

ErrorNote& errorNote()
{
    thread_local ErrorNote n;
    return n;
}

} // namespace

void sbind_set_error_note(const char* key, const char* note)
{
    ErrorNote& n = errorNote();
    n.key = key && note && *note ? key : "";
    n.note = n.key.empty() ? "" : note;
}

const char* sbind_take_error_note(const char* message)
{
    ErrorNote& n = errorNote();
    bool match = !n.key.empty() && message && std::strstr(message, n.key.c_str());
    n.taken = match ? n.note : "";
    n.key.clear();
    n.note.clear();
    return match ? n.taken.c_str() : nullptr;
}
