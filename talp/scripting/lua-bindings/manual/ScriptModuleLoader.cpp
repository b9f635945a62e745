#include "talp/scripting/lua-bindings/manual/ScriptModuleLoader.h"

#include "talp/platform/FileUtils.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using talp::FileUtils;

namespace {

ScriptChunkCompiler s_compiler = nullptr;

std::string moduleRelativePath(std::string name)
{
    size_t luac = name.rfind(".luac");
    if (luac != std::string::npos) {
        name.resize(luac);
    } else if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0) {
        name.resize(name.size() - 4);
    }
    std::replace(name.begin(), name.end(), '.', '/');
    return name;
}

} // namespace

int scriptModuleLoader(lua_State* L)
{
    std::string name = moduleRelativePath(luaL_checkstring(L, 1));

    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    std::string searchPath = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 2);

    FileUtils* fu = FileUtils::getInstance();
    if (!fu) return 0;

    std::string chosen;
    unsigned char* bytes = nullptr;
    ssize_t size = 0;
    bool found = false;
    size_t begin = 0;
    while (!found && begin <= searchPath.size()) {
        size_t end = searchPath.find(';', begin);
        if (end == std::string::npos) end = searchPath.size();
        std::string segment = searchPath.substr(begin, end - begin);
        begin = end + 1;

        if (segment.compare(0, 2, "./") == 0) segment.erase(0, 2);
        size_t mark = segment.find("?.lua");
        std::string prefix = mark == std::string::npos ? segment : segment.substr(0, mark);
        for (const char* ext : {".luac", ".lua"}) {
            std::string candidate = prefix + name + ext;
            if (fu->isFileExist(candidate)) {
                chosen = candidate;
                bytes = fu->getFileData(candidate, "rb", &size);
                found = true;
                break;
            }
        }
    }
    if (!found || !bytes) {
        std::free(bytes);
        return 0;
    }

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
