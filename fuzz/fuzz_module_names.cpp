// Module names and package.path segments from the input, required through the engine's own
// require and module searcher over a bundle of module files (names with written endings, folders
// named like endings, empty folders, segments without "?", a file that does not compile, one that
// requires itself). Each require loads a module or fails with require's error; one file runs
// once while package.path stays, whatever names reach it.
//   byte 0: the number of segments - 1 (mod 4), then a byte per segment: its template
//   then, per name: the number of its parts - 1 (mod 6), a byte per part (a token, or the next
//   byte itself for the last token), and a byte whose value mod 8 = 0 requires the name again
#include "FuzzStartup.h"

#include "talp/platform/FileUtilsLinux.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Keep the tables of the script in step with make_seeds.py.
const char kScript[] = R"(
local data = ...
local tokens = {'board', 'rq9', 'tools', 'luacheck', 'luacompat', 'luacsv', 'lua', 'luac', 'lib', 'x', 'y', 'two',
                'src', 'deep', 'rq9m', 'broken', 'self', '.', '/', './', '..', '.lua', '.luac', '?', ';', '', 'raw'}
local templates = {'?.lua', './?.lua', 'src/?.lua', 'src/?', '?', 'rq9m.lua', 'src/?/init.lua', '', 'src/',
                   '?.luac', 'deep/?.lua', '/?.lua', 'src/?.lua.lua', '??.lua', 'src/?.lua?.lua', 'src/./?.lua'}
local at = 1
local function byte()
  local b = data:byte(at) or 0
  at = at + 1
  return b
end
local segments = {}
for i = 1, byte() % 4 + 1 do segments[i] = templates[byte() % #templates + 1] end
package.path = table.concat(segments, ';')
RUNS = {}
-- A name reaches the file of its own path (a trailing ".lua" or ".luac" may be left off it), its
-- dots and slashes folders, empty ones dropped.
local function pathOf(name)
  local parts = {}
  for part in name:gmatch('[^./]+') do parts[#parts + 1] = part end
  return table.concat(parts, '/')
end
local function isFileOf(file, name)
  local path = pathOf(name)
  return path ~= '' and (file == path or file:sub(-#path - 1) == '/' .. path)
end
while at <= #data do
  local parts = {}
  for _ = 1, byte() % 6 + 1 do
    local token = tokens[byte() % #tokens + 1]
    parts[#parts + 1] = token == 'raw' and string.char(byte()) or token
  end
  local name = table.concat(parts)
  for _ = 1, byte() % 8 == 0 and 2 or 1 do
    local ok, value = pcall(require, name)
    -- An exception of the engine's own code that LuaJIT turned into an error.
    if not ok and tostring(value):find('C++ exception', 1, true) then error('fault: ' .. value, 0) end
    if ok and type(value) == 'table' and type(value[1]) == 'string' and not name:find('%z') then
      local cut = name:match('^(.+)%.luac$') or name:match('^(.+)%.lua$')
      if not isFileOf(value[1], name) and not (cut and isFileOf(value[1], cut)) then
        error('fault: ' .. name .. ' loaded ' .. value[1], 0)
      end
    end
  end
end
for file, runs in pairs(RUNS) do
  if runs > 1 then error('fault: module file ran twice: ' .. file, 0) end
end
)";

// The bundle's module files: each counts its runs, but for the one that does not compile and the
// one that requires itself (which fails, so it may run again).
const char* const kFiles[] = {
    "src/board",
    "src/rq9/tools",
    "src/rq9/tools/luacheck",
    "src/rq9/tools/luacompat",
    "src/rq9/luacsv",
    "src/lib",
    "src/lib/lua",
    "src/lib/luac",
    "src/two",
    "src/two/lua",
    "src/x/luac/y",
    "deep/board",
    "board",
    "rq9m",
    "src/rq9m",
    "src/lua",
    "src/luac",
    "src/src/board",
};

std::string g_dir;
talp::LuaStack* g_stack = nullptr;
int g_loadedBase = LUA_NOREF;

void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

void removeBundle()
{
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startEngine();
    const char* tmp = getenv("TMPDIR");
    g_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/talp-fuzz-modules-" + std::to_string(getpid());
    for (const char* file : kFiles)
        writeFile(g_dir + "/" + file + ".lua",
                  std::string("RUNS['") + file + "'] = (RUNS['" + file + "'] or 0) + 1\nreturn {'" + file + "'}\n");
    writeFile(g_dir + "/src/broken.lua", "return (\n");
    writeFile(g_dir + "/src/self.lua", "return require 'self'\n");
    std::atexit(removeBundle);
    static_cast<talp::FileUtilsLinux*>(talp::FileUtils::getInstance())->setBundlePath(g_dir + "/");
    g_stack = talp::LuaStack::create();
    g_stack->retain();
    // What package.loaded holds before any input: each input's modules are let go of after it.
    lua_State* L = g_stack->getLuaState();
    lua_newtable(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushboolean(L, 1);
        lua_settable(L, -6);
    }
    lua_pop(L, 2);
    g_loadedBase = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    lua_State* L = g_stack->getLuaState();
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    const std::string path = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 2);
    if (luaL_loadbuffer(L, kScript, sizeof(kScript) - 1, "=fuzz") != 0) __builtin_trap();
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        const char* error = lua_tostring(L, -1);
        if (error && std::string(error).rfind("fault: ", 0) == 0) {
            std::fprintf(stderr, "%s\n", error);
            __builtin_trap();
        }
    }
    lua_settop(L, 0);
    // The next input starts from the same modules and path.
    lua_getglobal(L, "package");
    lua_pushstring(L, path.c_str());
    lua_setfield(L, -2, "path");
    lua_getfield(L, -1, "loaded");
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_loadedBase);
    lua_pushnil(L);
    while (lua_next(L, -3) != 0) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_rawget(L, -3);
        const bool base = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!base) {
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, -5);
        }
    }
    lua_settop(L, 0);
    // The names told of their written ending, kept by require for the life of the state.
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "talp.require.told");
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
