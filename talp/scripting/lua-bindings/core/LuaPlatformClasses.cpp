// The tp.FileUtils, tp.GLView and tp.UserDefault bindings that are written by hand.
#include "talp/platform/FileUtils.h"
#include "talp/platform/UserDefault.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <algorithm>
#include <cstring>

using namespace talp;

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
        ok = lua_to_int32(L, 3, &size) && ok;
        if (!ok) return luaInvalidArgumentsError(L, "lua_talp_FileUtils_getValueMapFromData");
        if (!cobj) return luaInvalidSelfError(L, "lua_talp_FileUtils_getValueMapFromData");
        int available = int(std::min<size_t>(std::strlen(data.c_str()), size_t(INT32_MAX)));
        size = std::max(0, std::min(size, available));
        value_map_to_lua(L, cobj->getValueMapFromData(data.c_str(), size));
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.FileUtils", "getValueMapFromData", argc, 2);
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

// The settings store is not reference-counted: a plain object, no reference id.
int sbind_talp_UserDefault_getInstance(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::HandWritten, "tp.UserDefault", "getInstance", argc, 0);
    sbind_push_object(L, UserDefault::getInstance(), "tp.UserDefault");
    return 1;
}
