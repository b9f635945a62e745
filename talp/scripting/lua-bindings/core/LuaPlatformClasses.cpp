// The hand-written bindings of the platform classes tp.Application, tp.FileUtils, tp.GLView
// and tp.UserDefault.
#include "talp/foundation/Log.h"
#include "talp/foundation/__String.h"
#include "talp/platform/Application.h"
#include "talp/platform/ContentsOfFile.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/GLView.h"
#include "talp/platform/UserDefault.h"
#include "talp/scene/Touch.h"
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

using namespace talp;

// With no application object the platform reads as -1, which matches neither accepted code, so the
// script gets false and not an error.
int sbind_talp_Application_isIOS64bit(lua_State* L)
{
    // In a colon call slot 1 holds the receiver, so the script's own arguments number one less
    // than the stack top. The other methods here count the same way.
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Application", "isIOS64bit", argc, 0);
    Application* app = Application::getInstance();
    int platform = app ? int(app->getTargetPlatform()) : -1;
    lua_pushboolean(L, platform == 4 || platform == 5);
    return 1;
}

// The engine parses the first size bytes; a size past the text the script gave is
// cut to it, so the parser never reads beyond the string.
int lua_talp_FileUtils_getValueMapFromData(lua_State* L)
{
    auto* cobj = luaPlainSelf<FileUtils>(L, "tp.FileUtils");
    int argc = lua_gettop(L) - 1;
    if (argc == 2) {
        std::string data;
        int size = 0;
        bool ok = lua_to_std_string(L, 2, &data);
        // The conversion stands left of the &&, so the size is still read from slot 3 when the
        // text has already failed to convert.
        ok = lua_to_int32(L, 3, &size) && ok;
        if (!ok) return luaInvalidArgumentsError(L, "lua_talp_FileUtils_getValueMapFromData");
        if (!cobj) return luaInvalidSelfError(L, "lua_talp_FileUtils_getValueMapFromData");
        // The length is counted to the first zero byte, not taken from data.size(), because the
        // parser is handed a C string. A Lua string of "ab", a zero byte and "cd" has 2 bytes
        // available.
        int available = int(std::min<size_t>(std::strlen(data.c_str()), size_t(INT32_MAX)));
        // For a text of 10 bytes a size of 50 becomes 10, 4 stays 4 and -3 becomes 0.
        size = std::max(0, std::min(size, available));
        value_map_to_lua(L, cobj->getValueMapFromData(data.c_str(), size));
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.FileUtils", "getValueMapFromData", argc, 2);
}

namespace {

// Reads the single file name that both file readers below take. A false result means the error has
// already been reported, so the caller only has to return without a value. Nil is accepted and
// becomes an empty name, and a number passes as its text, since lua_isstring is true for numbers.
bool fileNameArg(lua_State* L, const char* method, std::string* name)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1 || !(lua_isstring(L, 2) || lua_isnil(L, 2))) {
        luaManualCountError(L, "tp.FileUtils", method, argc == 1 ? 1 : argc, 1);
        return false;
    }
    *name = lua_isstring(L, 2) ? std::string(lua_tostring(L, 2)) : std::string();
    return true;
}

// An empty result says nothing by itself: a file that is not there (the next error would be
// the parser's, naming no file) is told as an image that cannot be loaded is, once per name.
void tellUnread(const char* method, const std::string& name, const std::string& fullPath)
{
    // Kept for the life of the process. The key joins method and name, so the same missing file is
    // told once by getStringFromFile and once by getDataFromFile.
    static std::set<std::string> told;
    const std::string why = FileUtils::whyUnreadable(fullPath);
    // The name is recorded only when there is a reason to report. A file that is merely empty
    // leaves no entry, so a later real failure under the same name is still logged.
    if (why.empty() || !told.insert(std::string(method) + '\n' + name).second) return;
    logError("tp.FileUtils:%s: cannot load \"%s\": %s", method, name.c_str(), why.c_str());
}

} // namespace

// Resolves the name to a full path, loads the text and pushes it as a C string, so the script's
// value ends at the first zero byte. getDataFromFile below keeps the whole length. A failed load
// gives "" and not nil.
int sbind_talp_FileUtils_getStringFromFile(lua_State* L)
{
    std::string name;
    if (!fileNameArg(L, "getStringFromFile", &name)) return 0;
    FileUtils* files = FileUtils::getInstance();
    const std::string full = files->fullPathForFilename(name);
    __String* text = createStringWithContentsOfFile(full);
    if (!text || text->length() == 0) tellUnread("getStringFromFile", name, full);
    lua_pushstring(L, text ? text->getCString() : "");
    return 1;
}

// Binary counterpart of getStringFromFile: the bytes are pushed with their explicit size, so zero
// bytes inside the file survive. Lua makes its own copy, which lets the local Data go at the
// return.
int sbind_talp_FileUtils_getDataFromFile(lua_State* L)
{
    std::string name;
    if (!fileNameArg(L, "getDataFromFile", &name)) return 0;
    FileUtils* files = FileUtils::getInstance();
    const std::string full = files->fullPathForFilename(name);
    Data data = files->getDataFromFile(full);
    // The full path goes along because the reason is looked up there, while the log line shows the
    // name as the script wrote it.
    if (data.isNull() || data.getSize() == 0) tellUnread("getDataFromFile", name, full);
    if (data.isNull() || data.getSize() == 0)
        lua_pushstring(L, "");
    else
        lua_pushlstring(L, reinterpret_cast<const char*>(data.getBytes()), size_t(data.getSize()));
    return 1;
}

// The context attributes record has no script form: one argument is refused unread.
int lua_talp_GLView_setGLContextAttrs(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc == 1) return luaInvalidArgumentsError(L, "lua_talp_GLView_setGLContextAttrs");
    return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, "tp.GLView", "setGLContextAttrs", argc, 1);
}

// Pushes nothing: the call yields its first argument.
int lua_talp_GLView_getGLContextAttrs(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc == 0) return 1;
    return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, "tp.GLView", "getGLContextAttrs", argc, 0);
}

// Builds a new Lua list of the view's touches. Without a view the result is an empty table, so a
// script can loop over it without a nil check.
int sbind_talp_GLView_getAllTouches(lua_State* L)
{
    auto* view = luaSelf<GLView>(L, "tp.GLView");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.GLView", "getAllTouches", argc, 0);
    lua_newtable(L);
    if (!view) return 1;
    int index = 1;
    for (Touch* touch : view->getAllTouches()) {
        // The index moves on only for a pushed touch, so the list has no holes: touch, null, touch
        // gives entries 1 and 2.
        if (!touch) continue;
        pushRefObject(L, "tp.Touch", touch);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

// The rectangle is passed on as the view reports it; getSafeAreaInsets turns the same rectangle
// into edge distances.
int sbind_talp_GLView_getSafeAreaRect(lua_State* L)
{
    auto* view = luaSelf<GLView>(L, "tp.GLView");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.GLView", "getSafeAreaRect", argc, 0);
    if (!view) return luaInvalidSelfError(L, "sbind_talp_GLView_getSafeAreaRect");
    rect_to_lua(L, view->getSafeAreaRect());
    return 1;
}

// Turns the safe rectangle into its distances from the four edges of the design resolution, with y
// counted upwards from the bottom. For a 960 x 640 design and a rectangle at (44, 21) of 872 x
// 619, top is 640 - 640 = 0, bottom 21, left 44 and right 960 - 916 = 44.
int sbind_talp_GLView_getSafeAreaInsets(lua_State* L)
{
    auto* view = luaSelf<GLView>(L, "tp.GLView");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.GLView", "getSafeAreaInsets", argc, 0);
    if (!view) return luaInvalidSelfError(L, "sbind_talp_GLView_getSafeAreaInsets");
    Rect r = view->getSafeAreaRect();
    Size d = view->getDesignResolutionSize();
    lua_newtable(L);
    lua_pushnumber(L, d.height - (r.origin.y + r.size.height));
    lua_setfield(L, -2, "top");
    lua_pushnumber(L, r.origin.y);
    lua_setfield(L, -2, "bottom");
    lua_pushnumber(L, r.origin.x);
    lua_setfield(L, -2, "left");
    lua_pushnumber(L, d.width - (r.origin.x + r.size.width));
    lua_setfield(L, -2, "right");
    return 1;
}

// The settings store is not reference-counted: a plain object, no reference id.
int sbind_talp_UserDefault_getInstance(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaWrongArgCountError(L, LuaArgCountStyle::HandWritten, "tp.UserDefault", "getInstance", argc, 0);
    sbind_push_object(L, UserDefault::getInstance(), "tp.UserDefault");
    return 1;
}
