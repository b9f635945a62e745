// The program's version text, for scripts ("getVersionName", TALP_ENGINE_VERSION) and
// for the crash report.
#pragma once

#include <lua.hpp>
#include <string>

class VersionManager
{
public:
    // The built-in text exactly as stored.
    static const char* rawVersion();
    // The text without one pair of enclosing double quotes; computed once.
    static const char* version();
    // The cleaning rule, for any text.
    static std::string cleanVersion(const std::string& raw);
};

// Sets the global "getVersionName" to a function answering the cleaned version.
int registerGetVersionName(lua_State* L);
