/*
 * Strips the built-in version text of its enclosing quotes and offers the result to C++ callers
 * and, through a global function, to Lua scripts.
 */
#include "game/Classes/startup/VersionManager.h"

#ifndef TALP_VERSION_TEXT
#define TALP_VERSION_TEXT "1.3.5-334"
#endif

const char* VersionManager::rawVersion()
{
    return TALP_VERSION_TEXT;
}

std::string VersionManager::cleanVersion(const std::string& raw)
{
    // The size test matters for a lone quote, which is both front and back: it is returned
    // unchanged.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') return raw.substr(1, raw.size() - 2);
    return raw;
}

const char* VersionManager::version()
{
    // Being static, the string outlives the call, so the returned pointer stays valid.
    static const std::string cleaned = cleanVersion(rawVersion());
    return cleaned.c_str();
}

namespace {
int getVersionName(lua_State* L)
{
    lua_pushstring(L, VersionManager::version());
    return 1;
}
} // namespace

int registerGetVersionName(lua_State* L)
{
    lua_pushcfunction(L, getVersionName);
    lua_setglobal(L, "getVersionName");
    return 0;
}
