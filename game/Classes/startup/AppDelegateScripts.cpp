// The script half of the start-up (steps after the registrations): globals, the script
// key, the script archive and the protected require of 'main'. Kept apart from the
// registrations so it can run on any prepared state.
#include "game/Classes/startup/AppDelegate.h"

#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/startup/ScriptArchiveSignature.h"
#include "game/Classes/startup/VersionManager.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/FileUtils.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptKey.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

namespace {

void setGlobalString(lua_State* L, const char* name, const std::string& value)
{
    // Set through the C API: the text is a value, never script source.
    lua_pushlstring(L, value.data(), value.size());
    lua_setglobal(L, name);
}

// The folder relative script paths stand for: the bundle, the first absolute search path.
std::string scriptRoot()
{
    for (const std::string& path : talp::FileUtils::getInstance()->getSearchPaths()) {
        if (!path.empty() && path[0] == '/') return path.back() == '/' ? path : path + "/";
    }
    return std::string();
}

// Lua's own loaders open relative entries against the working folder, where another
// main.lua may lie: every relative entry is anchored to the bundle instead.
void anchorSearchPath(lua_State* L, const char* field, const std::string& root)
{
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, field);
    const std::string path = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    std::string anchored;
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find(';', begin);
        if (end == std::string::npos) end = path.size();
        std::string entry = path.substr(begin, end - begin);
        begin = end + 1;
        if (entry.empty()) continue;
        if (entry[0] != '/') {
            if (entry.compare(0, 2, "./") == 0) entry.erase(0, 2);
            entry = root + entry;
        }
        if (!anchored.empty()) anchored += ';';
        anchored += entry;
    }
    lua_pushlstring(L, anchored.data(), anchored.size());
    lua_setfield(L, -2, field);
    lua_pop(L, 1);
}

std::string g_mainScriptError;

int requireMain(lua_State* L)
{
    lua_getglobal(L, "require");
    lua_pushstring(L, "main");
    lua_call(L, 1, 0);
    return 0;
}

} // namespace

const std::string& AppDelegate::mainScriptError()
{
    return g_mainScriptError;
}

std::string AppDelegate::updateFolder()
{
    // Not kept: the writable path can change between runs of the start-up.
    return talp::FileUtils::getInstance()->getWritablePath() + "upts/";
}

std::string AppDelegate::chooseScriptArchive()
{
    return chooseScriptArchive(ScriptArchiveSignature::buildPublicKeyHex());
}

std::string AppDelegate::chooseScriptArchive(const std::string& publicKeyHex)
{
    return chooseScriptArchive(publicKeyHex, nullptr);
}

std::string AppDelegate::chooseScriptArchive(const std::string& publicKeyHex, std::string* verified)
{
    static const char* kBundled = "res/upt64.zip";
    if (verified) verified->clear();
    std::string updated = updateFolder() + kBundled;
    if (!talp::FileUtils::getInstance()->isFileExist(updated)) return kBundled;
    // Anyone who can write the writable folder could otherwise replace the game's code.
    std::string why;
    if (!ScriptArchiveSignature::verifyFile(updated, publicKeyHex, &why, verified)) {
        talp::log("Script archive %s not used (%s): loading the bundle's scripts", updated.c_str(), why.c_str());
        return kBundled;
    }
    talp::log("Script archive %s verified: its scripts replace the bundle's", updated.c_str());
    return updated;
}

bool AppDelegate::runScripts(lua_State* L)
{
    talp::LuaStack* stack = talp::LuaStack::fromState(L);
    registerGetVersionName(L);
    const std::string folder = updateFolder();
    talp::FileUtils::getInstance()->createDirectory(folder);
    setGlobalString(L, "WRITABLEPATH", folder);
    if (stack) {
        stack->executeString("package.path = package.path .. ';src/?.lua'");
        const std::string root = scriptRoot();
        if (!root.empty()) {
            anchorSearchPath(L, "path", root);
            anchorSearchPath(L, "cpath", root);
        }
        stack->executeString("string.gfind = string.gmatch");
        stack->executeString("math.mod = math.fmod");
    }
    setGlobalString(L, "TALP_ENGINE_VERSION", VersionManager::version());
    lua_pushboolean(L, 1);
    lua_setglobal(L, "USE_ARM64");
    if (stack) {
        talp::installBuiltInScriptKey(stack);
        std::string verified;
        const std::string archive = chooseScriptArchive(ScriptArchiveSignature::buildPublicKeyHex(), &verified);
        if (verified.empty())
            stack->loadChunkArchive(archive.c_str());
        else
            stack->loadChunkArchiveData(reinterpret_cast<const unsigned char*>(verified.data()), verified.size(),
                                        archive);
    }
    // Protected, so a failing main leaves the script-ready flag clear.
    lua_getglobal(L, "__G__TRACKBACK__");
    int handler = lua_isfunction(L, -1) ? lua_gettop(L) : 0;
    if (!handler) lua_pop(L, 1);
    lua_pushcfunction(L, requireMain);
    int rc = lua_pcall(L, 0, 0, handler);
    g_mainScriptError.clear();
    if (rc != 0) {
        g_mainScriptError = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        const char* note = sbind_take_error_note(g_mainScriptError.c_str());
        // A script's own error() may end its text in a line end.
        talp::StringUtils::trimTrailingSpaces(g_mainScriptError);
        // The note says why (a dot where a colon is meant): the screen shows it under the error,
        // as the log does.
        if (note) g_mainScriptError += std::string("\n  ") + note;
        talp::logError("require 'main' failed: %s", g_mainScriptError.c_str());
        lua_pop(L, 1);
    }
    if (handler) lua_pop(L, 1);
    if (rc == 0) scriptReadyFlag().store(true);
    return rc == 0;
}
