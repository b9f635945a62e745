// Name-keyed dictionaries of engine objects as script tables.
#pragma once

#include "talp/foundation/Map.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <lua.hpp>
#include <string>
#include <typeinfo>

// A new table of key -> object. Null values and objects whose class has no script
// class are left out; the dictionary keeps owning its values.
template <class T> void pushRefMap(lua_State* L, const talp::Map<std::string, T*>& map)
{
    lua_newtable(L);
    for (const auto& entry : map) {
        T* value = entry.second;
        if (!value) continue;
        auto it = g_scriptTypeByNativeType.find(typeid(*value).name());
        if (it == g_scriptTypeByNativeType.end()) continue;
        lua_pushlstring(L, entry.first.data(), entry.first.size());
        talp::Ref* ref = value;
        sbindfix_push_ref_object(L, int(ref->id), &ref->scriptId, ref, it->second.c_str());
        lua_rawset(L, -3);
    }
}
