/*
 * Supports the binding functions with three kinds of work: turning Lua stack slots into native
 * object pointers, building class tables, and preparing argument errors. The readers check an
 * object's class before they hand out its pointer, either by type name or by kind number. Class
 * registration fills the sbind class table and the type-name maps, and installClassFunctions can
 * add to that table afterwards. The binding manifest is kept apart from any Lua state, in a
 * process-wide store keyed by module name.
 */
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include "talp/foundation/Log.h"

#include <cmath>
#include <cstdio>
#include <map>

void* luaSelfObject(lua_State* L, const char* type)
{
    void* p = sbind_to_object(L, 1, nullptr);
    if (!p || !sbind_is_kind_of(L, 1, type)) return nullptr;
    return p;
}

// On false the caller's pointer is left unwritten, so only the return value tells whether it may
// be used.
bool luaReadPlainObjectAt(lua_State* L, int lo, const char* type, void** out)
{
    if (lo > lua_gettop(L) || lua_isnil(L, lo) || !sbind_is_kind_of(L, lo, type)) return false;
    void* p = sbind_to_object(L, lo, nullptr);
    if (!p) return false;
    *out = p;
    return true;
}

void* luaSelfObject(lua_State* L, SbindKind& kind)
{
    return sbind_object_of_kind(L, 1, &kind);
}

bool luaReadPlainObjectAt(lua_State* L, int lo, SbindKind& kind, void** out)
{
    if (lo > lua_gettop(L) || lua_isnil(L, lo) || !sbind_is_kind(L, lo, &kind)) return false;
    void* p = sbind_to_object(L, lo, nullptr);
    if (!p) return false;
    *out = p;
    return true;
}

bool luaReadRefObjectAt(lua_State* L, int lo, SbindKind& kind, talp::Ref** out)
{
    // Only positive slots are compared with the top; a negative index counts from the top and
    // would pass such a test anyway.
    if (lo > 0 && lo > lua_gettop(L)) return false;
    // A live object whose block remembers its kinds: answered without the look-ups below.
    void* remembered = nullptr;
    if (const SbindKindSet* kinds = sbind_remembered_kinds(L, lo, &remembered)) {
        // This refusal leaves out unwritten; the readRefObject template starts from null, so its
        // callers still get null.
        if (!kinds->has(sbind_kind_id(&kind))) return false;
        if (out) *out = static_cast<talp::Ref*>(remembered);
        return remembered != nullptr;
    }
    if (lua_isnil(L, lo)) {
        if (out) *out = nullptr;
        return false;
    }
    if (!sbind_is_kind(L, lo, &kind)) return false;
    auto* ref = static_cast<talp::Ref*>(sbind_to_object(L, lo, nullptr));
    if (out) *out = ref;
    return ref != nullptr;
}

void luaPushOwnedObjectTyped(lua_State* L, const char* type, void* object)
{
    sbind_push_object(L, object, type);
    // The object was just pushed, so the top index is the userdata that takes ownership.
    sbind_own_object(L, lua_gettop(L));
}

int luaRegisterClass(lua_State* L, const char* localName, const char* type, const char* base, const char* runtimeName,
                     const LuaClassMethod* methods, size_t count, lua_CFunction collector)
{
    sbind_usertype(L, type);
    sbind_cclass(L, localName, type, base, collector);
    // Opening the class as a module makes the sbind_function calls land in its table. The matching
    // endmodule must follow, or later registrations would go into this class.
    sbind_beginmodule(L, localName);
    for (size_t i = 0; i < count; ++i)
        sbind_function(L, methods[i].name, methods[i].function);
    sbind_endmodule(L);
    // Assignment through the map index means that registering the same name again replaces the
    // earlier entry.
    g_scriptTypeByNativeType[runtimeName] = type;
    g_scriptTypeByClassName[localName] = type;
    return 1;
}

namespace {

struct Manifests
{
    std::map<std::string, std::vector<const LuaBindingManifestEntry*>> entries;
    std::map<std::string, std::vector<std::string>> orders;
};

// Filled by static initialisers of the generated units, so built on first use.
Manifests& manifests()
{
    static Manifests m;
    return m;
}

} // namespace

void luaAddBindingManifest(const char* module, const LuaBindingManifestEntry* entries, int count)
{
    auto& list = manifests().entries[module];
    // Only pointers are stored, so the caller's array must outlive the store; static arrays do.
    // Repeated calls for one module append.
    for (int i = 0; i < count; ++i)
        list.push_back(&entries[i]);
}

void luaAddRegistrationOrder(const char* module, const char* const* types, int count)
{
    auto& list = manifests().orders[module];
    // Unlike the manifest, a second call for the same module replaces the earlier order.
    list.assign(types, types + count);
}

std::vector<const LuaBindingManifestEntry*> luaBindingManifest(const std::string& module)
{
    // find is used because indexing the map would add an empty record for each unknown module
    // asked about.
    auto it = manifests().entries.find(module);
    return it == manifests().entries.end() ? std::vector<const LuaBindingManifestEntry*>{} : it->second;
}

std::vector<std::string> luaRegistrationOrder(const std::string& module)
{
    auto it = manifests().orders.find(module);
    return it == manifests().orders.end() ? std::vector<std::string>{} : it->second;
}

void installClassFunctions(lua_State* L, const LuaClassFunction* functions, size_t count)
{
    int top = lua_gettop(L);
    for (size_t i = 0; i < count; ++i) {
        lua_getfield(L, LUA_REGISTRYINDEX, functions[i].type);
        if (lua_istable(L, -1)) {
            // With the class table below them, the name and the function are consumed by the raw
            // set at -3, which bypasses any metamethods of the table.
            lua_pushstring(L, functions[i].method);
            lua_pushcfunction(L, functions[i].function);
            lua_rawset(L, -3);
        }
        // Drops the class table, or the nil found for an unregistered class, so that each round
        // starts from the same height.
        lua_settop(L, top);
    }
}

// "argument 1 is a string, expected number" for each miss, "; " between them.
void luaNoteArgMisses(lua_State* L, const char* key, const LuaArgMisses& misses)
{
    std::string note;
    for (int i = 0; i < misses.count; ++i) {
        const auto& m = misses.misses[i];
        int top = lua_gettop(L);
        // Arguments are numbered after self, which sits in slot 1, so argument 1 is read from slot
        // 2.
        const char* given = sbind_type_name_at(L, m.argument + 1);
        char line[256];
        // snprintf cuts a long line to fit the buffer and still terminates it.
        std::snprintf(line, sizeof line, "argument %d is %s, expected %s", m.argument, given ? given : "?",
                      m.expected ? m.expected : "?");
        lua_settop(L, top);
        // Forms of one count often refuse the same argument alike: told once.
        if (note.find(line) != std::string::npos) continue;
        if (!note.empty()) note += "; ";
        note += line;
    }
    sbind_set_error_note(key, note.c_str());
}

int luaWrongArgCountError(lua_State* L, LuaArgCountStyle style, const char* typeName, const char* method, int argc,
                          int expected, const LuaArgMisses& misses)
{
    char key[256];
    std::snprintf(key, sizeof key, "%s:%s has wrong number of arguments: %d, was expecting %d",
                  typeName ? typeName : "", method ? method : "", argc, expected);
    // The misses are stored under the full message text before the overload without misses reports
    // the error. For type A, method b, 3 arguments and 1 expected, the key reads "A:b has wrong
    // number of arguments: 3, was expecting 1".
    luaNoteArgMisses(L, key, misses);
    return luaWrongArgCountError(L, style, typeName, method, argc, expected);
}

int luaInvalidArgumentsError(lua_State* L, const char* bindingName, const LuaArgMisses& misses)
{
    char key[256];
    std::snprintf(key, sizeof key, "invalid arguments in function '%s'", bindingName ? bindingName : "");
    luaNoteArgMisses(L, key, misses);
    return luaInvalidArgumentsError(L, bindingName);
}

bool luaHandlerKindIn(const char* function, double kind, int low, int high, const char* names)
{
    // Both limits are inclusive. A NaN fails both comparisons and is therefore refused.
    if (kind >= low && kind <= high) return true;
    return talp::refuse("%s: handler kind %.0f is not one of this class's kinds (%s); nothing is registered",
                        function ? function : "?", kind, names ? names : "");
}
