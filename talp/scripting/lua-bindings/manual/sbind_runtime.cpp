// Set-up of the registration layer and the declaration of types, classes,
// modules, functions, variables and constants.
#include "talp/scripting/lua-bindings/manual/sbind_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace sbind_detail {

void constName(char (&buf)[128], const char* name)
{
    std::strcpy(buf, "const ");
    // The prefix takes 6 bytes, up to 120 of the name follow and the terminator is at most the
    // 127th, so the 128-byte buffer holds any name. Names alike in their first 120 characters
    // share one const name; a null name gives just the prefix.
    if (name) std::strncat(buf, name, 120);
}

namespace {
const char s_runtimeTableKeys[int(RuntimeTable::Count)] = {};
}

void pushRuntimeTable(lua_State* L, RuntimeTable table)
{
    lua_pushlightuserdata(L, const_cast<char*>(&s_runtimeTableKeys[int(table)]));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void setRuntimeTable(lua_State* L, const char* name, RuntimeTable table)
{
    lua_pushlightuserdata(L, const_cast<char*>(&s_runtimeTableKeys[int(table)]));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    if (!name) {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void pushClassMetatable(lua_State* L, const char* name)
{
    lua_pushstring(L, name ? name : "");
    lua_rawget(L, LUA_REGISTRYINDEX);
}

namespace {

// Member lookup is the hottest path of the bindings: a class's __index is a small Lua
// function the JIT can trace, answering from the level that held the member last time
// and leaving everything else (peers, getters, numeric keys, misses) to the C event.
const char* const kIndexFactory = "local peerKeys, levels, slow, rawget = ...\n"
                                  "return function(o, k)\n"
                                  "  if peerKeys[k] == nil then\n"
                                  "    local level = levels[k]\n"
                                  "    if level ~= nil then\n"
                                  "      local v = rawget(level, k)\n"
                                  "      if v ~= nil then return v end\n"
                                  "    end\n"
                                  "  end\n"
                                  "  return slow(o, k)\n"
                                  "end\n";

void pushIndexEvent(lua_State* L)
{
    int top = lua_gettop(L);
    pushRuntimeTable(L, RuntimeTable::IndexFactory);
    pushRuntimeTable(L, RuntimeTable::PeerKeys);
    pushRuntimeTable(L, RuntimeTable::IndexCaches);
    lua_getglobal(L, "rawget");
    // The chunk relies on rawget seeing just the level it is given. A script may have replaced the
    // global, so anything but a C function, like a missing factory or table, leads to the plain C
    // event without a cache.
    if (!lua_isfunction(L, top + 1) || !lua_istable(L, top + 2) || !lua_istable(L, top + 3) ||
        !lua_iscfunction(L, top + 4)) {
        lua_settop(L, top);
        lua_pushcfunction(L, classIndexEvent);
        return;
    }
    lua_newtable(L);
    int levels = lua_gettop(L);
    // The level table is entered in the weak-keyed IndexCaches so that dropIndexCaches can find
    // it; the entry does not keep it alive once the class's closures are gone.
    lua_pushvalue(L, levels);
    lua_pushboolean(L, 1);
    lua_rawset(L, top + 3);
    // The same level table goes to the chunk, which reads it, and into cachingIndexEvent as its
    // upvalue, so both work on one cache per class.
    lua_pushvalue(L, top + 1);
    lua_pushvalue(L, top + 2);
    lua_pushvalue(L, levels);
    lua_pushvalue(L, levels);
    lua_pushcclosure(L, cachingIndexEvent, 1);
    lua_pushvalue(L, top + 4);
    lua_call(L, 4, 1);
    lua_replace(L, top + 1);
    lua_settop(L, top + 1);
}

int answerTrue(lua_State* L)
{
    lua_pushboolean(L, 1);
    return 1;
}

} // namespace

void dropIndexCaches(lua_State* L)
{
    // Each added member comes through here; while no cache holds an entry the flag saves the walk
    // over all level tables.
    pushRuntimeTable(L, RuntimeTable::IndexCacheUsed);
    bool used = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (!used) return;
    pushRuntimeTable(L, RuntimeTable::IndexCaches);
    int caches = lua_gettop(L);
    if (!lua_istable(L, caches)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushnil(L);
    while (lua_next(L, caches)) {
        lua_pop(L, 1);
        int levels = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, levels)) {
            lua_pop(L, 1);
            // The copy is used up by the store while the original key stays for lua_next; setting
            // an existing field to nil is allowed during a traversal. The table is emptied, not
            // replaced, because the class's closures hold it.
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, levels);
        }
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, const_cast<char*>(&s_runtimeTableKeys[int(RuntimeTable::IndexCacheUsed)]));
    lua_pushboolean(L, 0);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Has to be called as soon as a level is remembered: with the flag false dropIndexCaches returns
// early, and a stale level would go on answering.
void noteIndexCacheFilled(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&s_runtimeTableKeys[int(RuntimeTable::IndexCacheUsed)]));
    lua_pushboolean(L, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void disablePeerFastPath(lua_State* L)
{
    int top = lua_gettop(L);
    pushRuntimeTable(L, RuntimeTable::PeerKeys);
    // With this metatable peerKeys[k] is true even for a key that was never written, so the test
    // for nil in the index function fails and the C event takes over. A table that has a metatable
    // already is left alone, so a repeated call changes nothing.
    if (lua_istable(L, -1) && !lua_getmetatable(L, -1)) {
        lua_newtable(L);
        lua_pushstring(L, "__index");
        lua_pushcfunction(L, answerTrue);
        lua_rawset(L, -3);
        lua_setmetatable(L, -2);
    }
    lua_settop(L, top);
}

bool createClassMetatable(lua_State* L, const char* name)
{
    pushClassMetatable(L, name);
    bool exists = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (exists) return false;

    lua_newtable(L);
    int mt = lua_gettop(L);
    // The registry maps the name to the metatable and the metatable back to the name;
    // refreshKindSet below reads the second entry to learn the type's own number.
    lua_pushstring(L, name);
    lua_pushvalue(L, mt);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, mt);
    lua_pushstring(L, name);
    lua_rawset(L, LUA_REGISTRYINDEX);

    static const struct
    {
        const char* name;
        lua_CFunction fn;
    } events[] = {{"__index", classIndexEvent}, {"__newindex", classNewindexEvent},
                  {"__add", classAddEvent},     {"__sub", classSubEvent},
                  {"__mul", classMulEvent},     {"__div", classDivEvent},
                  {"__lt", classLtEvent},       {"__le", classLeEvent},
                  {"__eq", classEqEvent},       {"__call", classCallEvent}};
    for (const auto& e : events) {
        lua_pushstring(L, e.name);
        if (e.fn == classIndexEvent)
            pushIndexEvent(L);
        else
            lua_pushcfunction(L, e.fn);
        lua_rawset(L, mt);
    }
    lua_pushstring(L, "__gc");
    lua_pushstring(L, "sbind_gc_event");
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_rawset(L, mt);
    refreshKindSet(L, mt);
    lua_pop(L, 1);
    return true;
}

void pushUbox(lua_State* L, int mt)
{
    if (lua_istable(L, mt)) {
        lua_pushstring(L, "sbind_ubox");
        lua_rawget(L, mt);
        if (lua_istable(L, -1)) return;
        lua_pop(L, 1);
    }
    pushRuntimeTable(L, RuntimeTable::Ubox);
}

std::atomic<unsigned> classEpochCounter{1};

namespace {

// The kind sets of recently checked metatables, per thread: a check then needs no table
// look-up. An entry holds while the epoch it was made in lasts; the epoch moves on whenever
// a kind set is replaced (the old one may be collected) and when a state closes (its
// metatables' addresses may be reused).
struct KindCacheEntry
{
    const void* mt = nullptr;
    const KindSet* set = nullptr;
    // The shared epoch starts at 1, so an untouched entry does not match, not even for a null key.
    unsigned epoch = 0;
};
constexpr size_t kKindCacheSize = 64;
thread_local KindCacheEntry t_kindCache[kKindCacheSize];

KindCacheEntry& kindCacheEntry(const void* mt)
{
    // Addresses are grouped by 64 bytes and then spread over the 64 slots: 0x1000 gives 64 and
    // slot 0, 0x1040 slot 1, 0x2000 slot 0 again. Two metatables in one slot merely displace each
    // other, since kindSetOf compares the full address.
    return t_kindCache[(reinterpret_cast<uintptr_t>(mt) >> 6) % kKindCacheSize];
}

// Set in the registry by the closing state's finalizer: nothing of it is cached after.
const char s_closingKey = 0;

int closeKindCache(lua_State* L)
{
    // The epoch is shared by all threads while the caches are per thread, so one step outdates
    // every entry everywhere, those of other states included.
    sbind_kind_epoch.fetch_add(1);
    lua_pushlightuserdata(L, const_cast<char*>(&s_closingKey));
    // Other finalizers of the closing state may still check kinds after this one; the flag keeps
    // kindSetOf from caching their metatables under the new epoch.
    lua_pushboolean(L, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

} // namespace

// A userdata whose finalizer runs when the state closes.
void openKindCache(lua_State* L)
{
    lua_pushstring(L, "sbind_kind_cache_guard");
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "__gc");
    lua_pushcfunction(L, closeKindCache);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

const KindSet* kindSetOf(lua_State* L, int mt)
{
    const void* key = lua_topointer(L, mt);
    KindCacheEntry& e = kindCacheEntry(key);
    // Read before the table look-up: should another thread move the epoch on meanwhile, the entry
    // below carries the old number and misses next time instead of passing as fresh.
    unsigned epoch = sbind_kind_epoch.load(std::memory_order_acquire);
    if (e.mt == key && e.epoch == epoch) return e.set;
    int top = lua_gettop(L);
    pushRuntimeTable(L, RuntimeTable::KindSets);
    const KindSet* set = nullptr;
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, mt);
        lua_rawget(L, -2);
        set = static_cast<const KindSet*>(lua_touserdata(L, -1));
    }
    lua_settop(L, top);
    lua_pushlightuserdata(L, const_cast<char*>(&s_closingKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool closing = lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    // A null result is not cached, so a metatable without a set goes through the registry again at
    // each check. The cached pointer lies inside a userdata held by the KindSets table and is good
    // as long as that entry is not replaced.
    if (set && !closing) e = {key, set, epoch};
    return set;
}

void refreshKindSet(lua_State* L, int mt)
{
    // Moved on before the old set is replaced, since cached pointers to it are worthless once it
    // can be collected.
    sbind_kind_epoch.fetch_add(1);
    mt = absIndex(L, mt);
    int top = lua_gettop(L);
    std::vector<int> ids;
    lua_pushvalue(L, mt);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TSTRING) ids.push_back(sbind_kind_number(lua_tostring(L, -1)));
    lua_settop(L, top);
    pushRuntimeTable(L, RuntimeTable::Super);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, mt);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            int set = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, set)) {
                // The key's type is tested first because lua_tostring turns a number key into a
                // string in place, which would confuse lua_next.
                if (lua_type(L, -2) == LUA_TSTRING && lua_toboolean(L, -1))
                    ids.push_back(sbind_kind_number(lua_tostring(L, -2)));
                lua_pop(L, 1);
            }
        }
    }
    lua_settop(L, top);
    pushRuntimeTable(L, RuntimeTable::KindSets);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    // The highest number sets the length: numbers 5 and 130 need 130 / 64 + 1 = 3 words, and 130
    // becomes bit 2 of word 2. One word is the least, even with no numbers at all.
    int words = 1;
    for (int id : ids)
        words = std::max(words, id / 64 + 1);
    lua_pushvalue(L, mt);
    auto* set = static_cast<KindSet*>(lua_newuserdata(L, sizeof(KindSet) + sizeof(uint64_t) * (words - 1)));
    set->words = words;
    for (int i = 0; i < words; ++i)
        set->bits[i] = 0;
    for (int id : ids)
        set->bits[id / 64] |= uint64_t(1) << (id % 64);
    lua_rawset(L, -3);
    lua_settop(L, top);
}

bool superSetHas(lua_State* L, int mt, const char* name)
{
    mt = absIndex(L, mt);
    pushRuntimeTable(L, RuntimeTable::Super);
    bool has = false;
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, mt);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushstring(L, name);
            lua_rawget(L, -2);
            has = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return has;
}

} // namespace sbind_detail

using namespace sbind_detail;

std::atomic<unsigned> sbind_kind_epoch{1};

namespace {

SbindErrorHook s_errorHook = nullptr;

void newWeakTable(lua_State* L)
{
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, "v");
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
}

// Records that `derived` is a kind of `base`, with all of base's own bases.
void superSetStep(lua_State* L, const char* derived, const char* base)
{
    if (!base || !*base) return;
    pushClassMetatable(L, derived);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    int dmt = lua_gettop(L);
    lua_pushstring(L, "sbind_super");
    lua_rawget(L, LUA_REGISTRYINDEX);
    int supers = lua_gettop(L);

    lua_pushvalue(L, dmt);
    lua_rawget(L, supers);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, dmt);
        lua_pushvalue(L, -2);
        lua_rawset(L, supers);
    }
    int set = lua_gettop(L);
    lua_pushstring(L, base);
    lua_pushboolean(L, 1);
    lua_rawset(L, set);

    pushClassMetatable(L, base);
    if (lua_istable(L, -1)) {
        lua_rawget(L, supers);
        if (lua_istable(L, -1)) {
            int bset = lua_gettop(L);
            lua_pushnil(L);
            // The base's set is copied as it is now. With A in B's set, adding B to C gives C both
            // B and A; names that B gains later do not reach C, so bases have to be complete
            // before the classes derived from them.
            while (lua_next(L, bset)) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, set);
            }
        }
    }
    refreshKindSet(L, dmt);
    lua_settop(L, dmt - 1);
}

// Makes base's class metatable the metatable of derived's, sharing the hierarchy's ubox.
void inheritanceStep(lua_State* L, const char* derived, const char* base)
{
    pushClassMetatable(L, derived);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    int dmt = lua_gettop(L);
    if (!base || !*base) {
        // A class declared again without a base keeps the parent and box it already has.
        if (lua_getmetatable(L, dmt)) {
            lua_settop(L, dmt - 1);
            return;
        }
        base = "sbind_commonclass";
    }
    pushClassMetatable(L, base);
    if (!lua_istable(L, -1)) {
        // An undeclared base would leave the class rootless; hang it under the common root.
        lua_pop(L, 1);
        pushClassMetatable(L, "sbind_commonclass");
    }
    int bmt = lua_gettop(L);
    // The base's box is passed on by reference. The common root is created without one, so a class
    // directly below it starts a new weak table, and the classes later derived from that class,
    // its const form included, share it.
    lua_pushstring(L, "sbind_ubox");
    lua_rawget(L, bmt);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        newWeakTable(L);
    }
    lua_pushstring(L, "sbind_ubox");
    lua_insert(L, -2);
    lua_rawset(L, dmt);
    lua_pushvalue(L, bmt);
    lua_setmetatable(L, dmt);
    lua_settop(L, dmt - 1);
}

int moduleIndexEvent(lua_State* L)
{
    // (module, key): a getter in the module's ".get" table answers with no arguments.
    if (lua_getmetatable(L, 1)) {
        lua_pushstring(L, ".get");
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_iscfunction(L, -1)) {
                lua_call(L, 0, 1);
                return 1;
            }
        }
    }
    lua_pushnil(L);
    return 1;
}

int moduleNewindexEvent(lua_State* L)
{
    if (lua_getmetatable(L, 1)) {
        lua_pushstring(L, ".set");
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_iscfunction(L, -1)) {
                lua_pushvalue(L, 3);
                lua_call(L, 1, 0);
                return 0;
            }
        }
    }
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

void getOrCreateField(lua_State* L, int t, const char* field)
{
    lua_pushstring(L, field);
    lua_rawget(L, t);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, field);
        lua_pushvalue(L, -2);
        lua_rawset(L, t);
    }
}

} // namespace

void sbind_set_error_hook(SbindErrorHook hook)
{
    s_errorHook = hook;
}

SbindErrorHook sbind_get_error_hook()
{
    return s_errorHook;
}

void sbind_open_runtime(lua_State* L)
{
    int top = lua_gettop(L);
    lua_pushstring(L, "sbind_opened");
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool opened = lua_isboolean(L, -1);
    lua_pop(L, 1);
    if (opened) return;

    lua_pushstring(L, "sbind_opened");
    lua_pushboolean(L, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_newtable(L);
    setRuntimeTable(L, "sbind_value_root", RuntimeTable::ValueRoot);
    newWeakTable(L);
    setRuntimeTable(L, "sbind_ubox", RuntimeTable::Ubox);
    lua_newtable(L);
    setRuntimeTable(L, "sbind_super", RuntimeTable::Super);
    lua_newtable(L);
    setRuntimeTable(L, nullptr, RuntimeTable::KindSets);
    openKindCache(L);
    lua_newtable(L);
    setRuntimeTable(L, "sbind_gc", RuntimeTable::Gc);
    lua_newtable(L);
    setRuntimeTable(L, nullptr, RuntimeTable::PeerKeys);
    lua_newtable(L);
    setRuntimeTable(L, nullptr, RuntimeTable::Holds);
    lua_newtable(L);
    setRuntimeTable(L, nullptr, RuntimeTable::Spared);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, "k");
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    setRuntimeTable(L, nullptr, RuntimeTable::IndexCaches);
    // The compiled chunk itself is kept and run once for each class metatable. If it does not
    // compile, the message is popped and pushIndexEvent finds no factory and falls back to the C
    // event.
    if (luaL_loadstring(L, kIndexFactory) == 0)
        setRuntimeTable(L, nullptr, RuntimeTable::IndexFactory);
    else
        lua_pop(L, 1);

    // The finalizer gets the super table as its upvalue. This closure, the factory and the cache
    // tables have to be in place before the first class metatable is created just below, because
    // createClassMetatable reads them from the registry.
    lua_pushstring(L, "sbind_gc_event");
    lua_pushstring(L, "sbind_super");
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushcclosure(L, gcEvent, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);

    createClassMetatable(L, "sbind_commonclass");

    lua_pushvalue(L, LUA_GLOBALSINDEX);
    sbind_open_module(L, "sbind", 0);
    sbind_enter_module(L, "sbind");
    openScriptModule(L);
    sbind_leave_module(L);
    lua_settop(L, top);
}

int sbind_kind_number(const char* name)
{
    // Numbers belong to the whole process, so the lock and the map are shared by all states and
    // threads, and a type name means the same bit in each state.
    static std::mutex lock;
    static std::unordered_map<std::string, int> numbers;
    std::lock_guard<std::mutex> hold(lock);
    // The first name gets 0, the next new one 1, and so on: the size is taken before the
    // insertion. A known name keeps its number, as emplace then changes nothing.
    auto it = numbers.emplace(name ? name : "", int(numbers.size())).first;
    return it->second;
}

void sbind_declare_usertype(lua_State* L, const char* type)
{
    classEpochCounter.fetch_add(1);
    char ctype[128];
    constName(ctype, type);
    bool constMade = createClassMetatable(L, ctype);
    bool made = createClassMetatable(L, type);
    // The plain type counts as a kind of its const form, not the other way round: the set of "Foo"
    // gets "const Foo". Skipped when either metatable already existed.
    if (constMade && made) superSetStep(L, type, ctype);
}

void sbind_open_module(lua_State* L, const char* name, int hasvar)
{
    dropIndexCaches(L);
    int target = lua_gettop(L);
    if (name) {
        lua_pushstring(L, name);
        lua_rawget(L, target);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushstring(L, name);
            lua_pushvalue(L, -2);
            lua_rawset(L, target);
        }
    } else {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    }
    int module = lua_gettop(L);
    if (hasvar) {
        bool ready = false;
        if (lua_getmetatable(L, module)) {
            lua_pushstring(L, ".modulevars");
            lua_rawget(L, -2);
            ready = lua_toboolean(L, -1) != 0;
            lua_pop(L, 2);
        }
        if (!ready) {
            lua_newtable(L);
            int mt = lua_gettop(L);
            lua_pushstring(L, ".modulevars");
            lua_pushboolean(L, 1);
            lua_rawset(L, mt);
            lua_pushstring(L, "__index");
            lua_pushcfunction(L, moduleIndexEvent);
            lua_rawset(L, mt);
            lua_pushstring(L, "__newindex");
            lua_pushcfunction(L, moduleNewindexEvent);
            lua_rawset(L, mt);
            // A metatable the module already had becomes the metatable of the new one instead of
            // being lost.
            if (lua_getmetatable(L, module)) lua_setmetatable(L, mt);
            lua_setmetatable(L, module);
        }
    }
    lua_settop(L, target);
}

void sbind_enter_module(lua_State* L, const char* name)
{
    if (!name) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        return;
    }
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, ".isclass");
        lua_rawget(L, -2);
        bool isClass = !lua_isnil(L, -1);
        lua_pop(L, 1);
        // A class is entered by its metatable, not by the table scripts see, so functions and
        // variables added next land on the class level that member look-ups read. Each branch
        // pushes one value, the one sbind_leave_module pops.
        if (isClass && lua_getmetatable(L, -1)) lua_remove(L, -2);
    }
}

void sbind_leave_module(lua_State* L)
{
    lua_pop(L, 1);
}

void sbind_declare_class(lua_State* L, const char* lname, const char* type, const char* base, lua_CFunction col)
{
    classEpochCounter.fetch_add(1);
    dropIndexCaches(L);
    char ctype[128];
    char cbase[128];
    constName(ctype, type);
    constName(cbase, base);
    bool hasBase = base && *base;

    // For B derived from A the metatables end up chained as "const B", "B", "A". The types have to
    // be declared before, since both steps do nothing for a name without a metatable.
    inheritanceStep(L, type, base);
    inheritanceStep(L, ctype, type);
    // Guarded here because cbase is "const " even without a base and would be recorded as a name;
    // the call for the plain type needs no guard, as superSetStep skips an empty base.
    if (hasBase) superSetStep(L, ctype, cbase);
    superSetStep(L, type, base);

    int target = lua_gettop(L);
    lua_newtable(L);
    pushClassMetatable(L, type);
    lua_setmetatable(L, -2);
    lua_pushstring(L, ".isclass");
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pushstring(L, lname);
    lua_insert(L, -2);
    lua_rawset(L, target);

    // Without a collector an existing one stays; sbind_set_collector called with null would remove
    // it.
    if (col) sbind_set_collector(L, type, col);
}

void sbind_set_collector(lua_State* L, const char* type, lua_CFunction col)
{
    char ctype[128];
    constName(ctype, type);
    for (const char* name : {type, static_cast<const char*>(ctype)}) {
        pushClassMetatable(L, name);
        if (lua_istable(L, -1)) {
            lua_pushstring(L, ".collector");
            if (col)
                lua_pushcfunction(L, col);
            else
                lua_pushnil(L);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
}

void sbind_add_function(lua_State* L, const char* name, lua_CFunction func)
{
    // A new member may hide one of the same name in a base class, whose level could already be
    // remembered for it.
    dropIndexCaches(L);
    lua_pushstring(L, name);
    lua_pushcfunction(L, func);
    lua_rawset(L, -3);
}

void sbind_add_variable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
{
    dropIndexCaches(L);
    int target = lua_gettop(L);
    getOrCreateField(L, target, ".get");
    lua_pushstring(L, name);
    lua_pushcfunction(L, get);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // Without a setter .set is left as it is, so one registered earlier under this name remains.
    if (set) {
        getOrCreateField(L, target, ".set");
        lua_pushstring(L, name);
        lua_pushcfunction(L, set);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

void sbind_add_constant(lua_State* L, const char* name, double value)
{
    dropIndexCaches(L);
    lua_pushstring(L, name);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}
