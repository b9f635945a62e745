// Pieces of the class-registration layer shared between its source files.
#pragma once

#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace sbind_detail {

// Lua 5.1 has no lua_absindex; pseudo-indices stay as they are.
inline int absIndex(lua_State* L, int i)
{
    return (i > 0 || i <= LUA_REGISTRYINDEX) ? i : lua_gettop(L) + i + 1;
}

// An argument index past the stack top, counting from either end.
inline bool beyondTop(lua_State* L, int lo)
{
    return std::abs(lo) > lua_gettop(L);
}

// The runtime's registry tables, each also stored under a light key so the paths run for
// every push and lookup find it without hashing its name.
enum class RuntimeTable
{
    ValueRoot,
    Ubox,
    Super,
    Gc,
    PeerKeys,       // every key ever written to a peer table
    IndexCaches,    // the level tables of all class __index caches (weak keys)
    IndexCacheUsed, // true once any of them holds an entry
    IndexFactory,   // makes a class's __index from (peer keys, level table, slow event)
    KindSets,       // class metatable -> the kind numbers of its type and all its bases
    Holds,          // object -> how many engine calls on its behalf are running
    Spared,         // object -> its collected userdata, whose collector waits for the holds' end
    Count
};
void pushRuntimeTable(lua_State* L, RuntimeTable table);
// registry[name] = the value on top (popped), also under the light key of table.
void setRuntimeTable(lua_State* L, const char* name, RuntimeTable table);

// Creates registry[name] as a class metatable unless it exists; true when created now.
bool createClassMetatable(lua_State* L, const char* name);
// Pushes registry[name] (nil when the type was never declared).
void pushClassMetatable(lua_State* L, const char* name);
// "const " + name, cut like the fixed 128-byte buffer of the declarations.
void constName(char (&buf)[128], const char* name);
// Pushes the ubox of a class metatable at index mt, or the default ubox.
void pushUbox(lua_State* L, int mt);
// True when the super set of the metatable at index mt holds name.
bool superSetHas(lua_State* L, int mt, const char* name);
// The kind numbers a class metatable stands for: its own and every key of its super set,
// so that a kind check answers as the name look-ups do.
using KindSet = SbindKindSet;
// Rebuilds the kind set of the class metatable at index mt from its name and super set.
void refreshKindSet(lua_State* L, int mt);
inline unsigned kindEpoch()
{
    return sbind_kind_epoch.load(std::memory_order_acquire);
}

// Moves on whenever a declaration or a compaction may have given a type name another class
// metatable or a class another box: what the pushes remember of them is not trusted after.
extern std::atomic<unsigned> classEpochCounter;
inline unsigned classEpoch()
{
    return classEpochCounter.load(std::memory_order_acquire);
}

// The kinds of an object's class as a check last looked them up, kept in the object's userdata
// block (SbindObjectBlock): the next check needs no metatable look-up.
// After a look-up: the userdata at lo is of a class with these kinds.
void rememberKinds(lua_State* L, int lo, const KindSet* kinds);
void forgetKinds(lua_State* L, int lo);
// The kind set of the metatable at index mt (absolute), null for a metatable that is no
// class's. Answered from a per-thread cache of recent metatables when it can.
const KindSet* kindSetOf(lua_State* L, int mt);
// Makes the cache forget a state's metatables when it closes; run once per state.
void openKindCache(lua_State* L);

int classIndexEvent(lua_State* L);
int cachingIndexEvent(lua_State* L);
// Forgets every remembered member lookup; run by whatever changes a class level.
void dropIndexCaches(lua_State* L);
void noteIndexCacheFilled(lua_State* L);
// Looks up all peer keys as present: the fast lookups then always take the slow path.
void disablePeerFastPath(lua_State* L);
int classNewindexEvent(lua_State* L);
int classCallEvent(lua_State* L);
int classAddEvent(lua_State* L);
int classSubEvent(lua_State* L);
int classMulEvent(lua_State* L);
int classDivEvent(lua_State* L);
int classLtEvent(lua_State* L);
int classLeEvent(lua_State* L);
int classEqEvent(lua_State* L);
int gcEvent(lua_State* L);
// Runs the collector of the owned object p for its userdata at ud (whose class metatable is at
// mt) and forgets the ownership recorded in the Gc table at gc.
void collectOwned(lua_State* L, int ud, int mt, int gc, void* p);

void openScriptModule(lua_State* L);

} // namespace sbind_detail
