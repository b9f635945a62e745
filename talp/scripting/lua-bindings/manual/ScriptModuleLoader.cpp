#include "talp/scripting/lua-bindings/manual/ScriptModuleLoader.h"

#include "talp/platform/FileUtils.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "talp/foundation/Log.h"

using talp::FileUtils;

namespace {

ScriptChunkCompiler s_compiler = nullptr;

// The length of the written ending a module name ends with (".lua" or ".luac"), else 0. Only the
// end of the name is a hint: "luacheck" or "tools.luacsv" are names like any other.
size_t writtenEnding(const std::string& name)
{
    for (const std::string ending : {".luac", ".lua"})
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            return ending.size();
    return 0;
}

// A module name as a path: its dots are folders, and the empty folders a name such as "./board",
// "src..board" or "/board" makes are dropped, so each reaches the file "board" does.
std::string relativePath(const std::string& name)
{
    std::string path;
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = name.find_first_of("./", begin);
        if (end == std::string::npos) end = name.size();
        if (end > begin) {
            if (!path.empty()) path += '/';
            path.append(name, begin, end - begin);
        }
        begin = end + 1;
    }
    return path;
}

// The paths a module name may stand for, in the order they are tried: with a written ending, the
// name without it first, then the name whole (a module named "lua" or "luac" in a folder).
std::vector<std::string> moduleRelativePaths(const std::string& name)
{
    std::vector<std::string> paths;
    if (const size_t ending = writtenEnding(name)) paths.push_back(relativePath(name.substr(0, name.size() - ending)));
    paths.push_back(relativePath(name));
    return paths;
}

std::string packagePath(lua_State* L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    std::string searchPath = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 2);
    return searchPath;
}

// The prefixes of package.path's segments, in order: each segment's text before its first
// "?.lua", a leading "./" removed; a segment without "?.lua" is its own prefix.
std::vector<std::string> pathPrefixes(const std::string& searchPath)
{
    std::vector<std::string> prefixes;
    size_t begin = 0;
    while (begin <= searchPath.size()) {
        size_t end = searchPath.find(';', begin);
        if (end == std::string::npos) end = searchPath.size();
        std::string segment = searchPath.substr(begin, end - begin);
        begin = end + 1;
        if (segment.compare(0, 2, "./") == 0) segment.erase(0, 2);
        size_t mark = segment.find("?.lua");
        prefixes.push_back(mark == std::string::npos ? segment : segment.substr(0, mark));
    }
    return prefixes;
}

// The file a module name reaches along package.path (bytecode before source in each
// segment), as it was tried; empty when none.
std::string moduleFile(const std::vector<std::string>& prefixes, const std::string& name)
{
    FileUtils* fu = FileUtils::getInstance();
    if (!fu) return std::string();
    for (const std::string& relative : moduleRelativePaths(name)) {
        // An empty name (".", "/") is no file's name.
        if (relative.empty()) continue;
        for (const std::string& prefix : prefixes)
            for (const char* ext : {".luac", ".lua"})
                if (fu->isFileExist(prefix + relative + ext)) return prefix + relative + ext;
    }
    return std::string();
}

const char* const kToldNames = "talp.require.told";

} // namespace

int scriptModuleLoader(lua_State* L)
{
    std::string name = luaL_checkstring(L, 1);
    FileUtils* fu = FileUtils::getInstance();
    if (!fu) return 0;
    std::string chosen = moduleFile(pathPrefixes(packagePath(L)), name);
    ssize_t size = 0;
    unsigned char* bytes = chosen.empty() ? nullptr : fu->getFileData(chosen, "rb", &size);
    if (!bytes) return 0;

    // Chunks are named as the bundle knows them ("src/main.lua"): an absolute name would be
    // cut short in error messages, losing the file's own name.
    for (const std::string& root : fu->getSearchPaths()) {
        if (!root.empty() && root[0] == '/' && chosen.size() > root.size() &&
            chosen.compare(0, root.size(), root) == 0) {
            chosen.erase(0, root.size());
            break;
        }
    }

    int status;
    if (s_compiler) {
        status = s_compiler(L, reinterpret_cast<const char*>(bytes), int(size), chosen.c_str());
    } else {
        status = luaL_loadbuffer(L, reinterpret_cast<const char*>(bytes), size_t(size), chosen.c_str());
    }
    std::free(bytes);
    // A module that is there but does not compile is an error of its own (with its file and
    // line), not one more place where the module was not found.
    if (status != 0) lua_error(L);
    return 1;
}

void setScriptChunkCompiler(ScriptChunkCompiler compiler)
{
    s_compiler = compiler;
}

std::string scriptModuleKey(lua_State* L, const std::string& name)
{
    FileUtils* fu = FileUtils::getInstance();
    const std::vector<std::string> prefixes = pathPrefixes(packagePath(L));
    const std::string file = moduleFile(prefixes, name);
    if (!fu || file.empty()) return name;
    const std::string full = fu->fullPathForFilename(file);
    // The file's name under each segment whose prefix it starts with; the shortest that reaches
    // this very file is its key.
    std::string key;
    for (const std::string& prefix : prefixes) {
        if (file.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = file.substr(prefix.size());
        // A segment without "?" may be the file's whole name: nothing is left for a module name.
        const size_t ending = writtenEnding(rest);
        if (ending == 0) continue;
        rest.resize(rest.size() - ending);
        // A dot in a folder's or file's own name cannot be written as a module name, nor an
        // empty folder.
        if (rest.find('.') != std::string::npos || relativePath(rest) != rest) continue;
        if (!key.empty() && key.size() <= rest.size()) continue;
        // The dotted name, else the same with slashes: "lib.lua" is the module lib when there is
        // one, and then lib/lua.lua is "lib/lua", whichever name reached it.
        std::string dotted = rest;
        std::replace(dotted.begin(), dotted.end(), '/', '.');
        for (const std::string& candidate : {dotted, rest}) {
            const std::string reached = moduleFile(prefixes, candidate);
            if (!reached.empty() && fu->fullPathForFilename(reached) == full) {
                key = candidate;
                break;
            }
            if (candidate == rest) break;
        }
    }
    return key.empty() ? name : key;
}

namespace {

// The name require is handed on: one key in package.loaded per module file ("board",
// "board.lua", "src.board" and "src/board" reach src/board.lua, and each loaded a copy of its
// own, its state twice). Anything but a text goes on as it is, for require's own error.
int moduleKeyForRequire(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) {
        lua_settop(L, 1);
        return 1;
    }
    const std::string name = lua_tostring(L, 1);
    lua_settop(L, 1);
    // Loaded, being loaded or preloaded under this name: require takes it as it is.
    bool asGiven = false;
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name.c_str());
        asGiven = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!asGiven) {
        lua_getglobal(L, "package");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "preload");
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, name.c_str());
                asGiven = !lua_isnil(L, -1);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    const std::string key = asGiven ? name : scriptModuleKey(L, name);
    if (writtenEnding(name) != 0 && key != name) {
        // Told once per name: a loop of requires would fill the log.
        lua_getfield(L, LUA_REGISTRYINDEX, kToldNames);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, LUA_REGISTRYINDEX, kToldNames);
        }
        lua_getfield(L, -1, name.c_str());
        if (lua_isnil(L, -1)) {
            talp::log("require \"%s\": a module is named without its file's ending; this loads the module \"%s\" "
                      "(write require \"%s\")",
                      name.c_str(), key.c_str(), key.c_str());
            lua_pushboolean(L, 1);
            lua_setfield(L, -3, name.c_str());
        }
        lua_pop(L, 2);
    }
    lua_pushstring(L, key.c_str());
    return 1;
}

} // namespace

void installOneKeyRequire(lua_State* L)
{
    // A tail call from a Lua function: a traceback through require reads as it always did.
    static const char kWrapper[] = "local require, key = ...\n"
                                   "return function(name) return require(key(name)) end\n";
    const int top = lua_gettop(L);
    lua_getglobal(L, "require");
    if (lua_isfunction(L, -1) && luaL_loadbuffer(L, kWrapper, sizeof kWrapper - 1, "=require") == 0) {
        lua_insert(L, -2);
        lua_pushcfunction(L, moduleKeyForRequire);
        if (lua_pcall(L, 2, 1, 0) == 0 && lua_isfunction(L, -1)) lua_setglobal(L, "require");
    }
    lua_settop(L, top);
}
