// Hand-written methods for shapes the generated bindings cannot take: reverses that keep
// the action's script type, the label's TrueType factories, tile properties as a value,
// console commands written in Lua, attribute data from tables, the orbit camera's
// spherical coordinates and asynchronous texture loading with a Lua completion.
#include "talp/scripting/lua-bindings/core/LuaCoreExtrasBindings.h"
#include "talp/scripting/lua-bindings/core/LuaTTFConfig.h"

#include "talp/actions/ActionCamera.h"
#include "talp/actions/ActionGrid.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/platform/Console.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/text/Label.h"
#include "talp/text/TTFConfig.h"

#include <GLES2/gl2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

using namespace talp;

namespace {

// The reverse-time wrapper has no script class; typed as the camera or grid action the
// camera's own methods would take it for one, so it is typed as an interval action then.
template <class Action> int pushReversed(lua_State* L, ActionInterval* reversed, const char* type)
{
    pushRefObject(L, dynamic_cast<Action*>(reversed) ? type : "tp.ActionInterval", reversed);
    return 1;
}

// Calls the handler with what push left on the stack of the engine's Lua state.
template <class Push> void callHandler(int handler, int numArgs, Push push)
{
    LuaEngine* engine = LuaEngine::getInstance();
    if (!engine || !engine->getLuaStack()) return;
    LuaStack* stack = engine->getLuaStack();
    push(stack->getLuaState());
    stack->executeFunctionByHandler(handler, numArgs);
}

} // namespace

int lua_talp_ActionCamera_reverse(lua_State* L)
{
    auto* action = luaSelf<ActionCamera>(L, "tp.ActionCamera");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.ActionCamera", "reverse", argc, 0);
    if (!action) return luaInvalidSelfError(L, "lua_talp_ActionCamera_reverse");
    return pushReversed<ActionCamera>(L, action->reverse(), "tp.ActionCamera");
}

int lua_talp_GridAction_reverse(lua_State* L)
{
    auto* action = luaSelf<GridAction>(L, "tp.GridAction");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.GridAction", "reverse", argc, 0);
    if (!action) return luaInvalidSelfError(L, "lua_talp_GridAction_reverse");
    return pushReversed<GridAction>(L, action->reverse(), "tp.GridAction");
}

// (configuration table, text[, horizontal alignment[, maximum line width]])
int lua_talp_Label_createWithTTFConfig(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc < 2 || argc > 4)
        return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, "tp.Label", "createWithTTF", argc, 2);
    TTFConfig config;
    std::string text;
    if (!lua_to_ttf_config(L, 2, &config) || !lua_to_std_string(L, 3, &text)) return 0;
    int alignment = int(sbind_tonumber(L, 4, 1));
    int maxLineWidth = int(sbind_tonumber(L, 5, 0));
    pushRefObject(L, "tp.Label", Label::createWithTTF(config, text, TextHAlignment(alignment), maxLineWidth));
    return 1;
}

// (text, font file, size[, dimensions[, horizontal[, vertical alignment]]]), else the
// configuration form.
int lua_talp_Label_createWithTTF(lua_State* L)
{
    SbindCheckError err;
    int top = lua_gettop(L);
    bool textForm = sbind_isusertable(L, 1, "tp.Label", 0, &err) && top >= 4 && top <= 7 &&
                    sbind_isstring(L, 2, 0, &err) && sbind_isstring(L, 3, 0, &err) && sbind_isnumber(L, 4, 0, &err) &&
                    sbind_istable(L, 5, 1, &err) && sbind_isnumber(L, 6, 1, &err) && sbind_isnumber(L, 7, 1, &err);
    if (!textForm) return lua_talp_Label_createWithTTFConfig(L);
    std::string text = sbind_tostring(L, 2, "");
    std::string font = sbind_tostring(L, 3, "");
    float size = float(sbind_tonumber(L, 4, 0));
    Size dimensions(0, 0);
    if (lua_istable(L, 5)) lua_to_size(L, 5, &dimensions);
    int hAlignment = int(sbind_tonumber(L, 6, 0));
    int vAlignment = int(sbind_tonumber(L, 7, 0));
    pushRefObject(
        L, "tp.Label",
        Label::createWithTTF(text, font, size, dimensions, TextHAlignment(hAlignment), TextVAlignment(vAlignment)));
    return 1;
}

int lua_talp_TMXTiledMap_getPropertiesForGID(lua_State* L)
{
    auto* map = luaSelf<TMXTiledMap>(L, "tp.TMXTiledMap");
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.TMXTiledMap", "getPropertiesForGID", argc, 1);
    if (!map) return luaInvalidSelfError(L, "lua_talp_TMXTiledMap_getPropertiesForGID");
    int gid = 0;
    if (!lua_to_int32(L, 2, &gid)) return 0;
    value_to_lua(L, map->getPropertiesForGID(gid));
    return 1;
}

// Blocks the calling (main) thread, as scripts driving the console expect.
int lua_talp_Console_wait(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaWrongArgCountError(L, LuaArgCountStyle::StaticOverload, "tp.Console", "wait", argc, 1);
    int seconds = 0;
    if (lua_to_int32(L, 2, &seconds) && seconds >= 1) std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}

// Only a connection of this console is written to: a script must not reach any other
// descriptor of the process through it.
int lua_talp_Console_send(lua_State* L)
{
    auto* console = luaSelf<Console>(L, "tp.Console");
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaWrongArgCountError(L, LuaArgCountStyle::StaticOverload, "tp.Console", "send", argc, 2);
    int fd = 0;
    std::string text;
    if (!lua_to_int32(L, 2, &fd) || !lua_to_std_string(L, 3, &text)) return 0;
    if (!console || !console->sendToClient(fd, text.data(), text.size()))
        log("tp.Console:send: %d is not a client of this console", fd);
    return 0;
}

// The command runs on the console's connection thread; the script is called later on
// the main thread, the only one the Lua state may be used on.
int lua_talp_Console_addCommand(lua_State* L)
{
    auto* console = luaSelf<Console>(L, "tp.Console");
    int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaWrongArgCountError(L, LuaArgCountStyle::StaticOverload, "tp.Console", "addCommand", argc, 2);
    ValueMap map;
    if (console && lua_to_value_map(L, 2, &map)) {
        Console::Command command;
        auto name = map.find("name");
        auto help = map.find("help");
        command.name = name != map.end() ? name->second.asString() : std::string();
        command.help = help != map.end() ? help->second.asString() : std::string();
        int handler = sbindfix_store_function(L, 3);
        ScriptHandlerMgr::getInstance()->addCustomTypeHandler(console, handler);
        // Taken here, on the main thread: the connection thread never reads the director.
        std::shared_ptr<MainThreadQueue> mainThread = MainThreadQueue::current();
        command.callback = [handler, mainThread](int fd, const std::string& args) {
            mainThread->post([handler, fd, args] {
                callHandler(handler, 2, [&](lua_State* state) {
                    sbind_pushnumber(state, fd);
                    sbind_pushstring(state, args.c_str());
                });
            });
        };
        console->addCommand(command);
    }
    lua_settop(L, 1);
    return 1;
}

// (name, size, type, normalized, stride, table of numbers, count) or (..., stride, offset).
int lua_talp_GLProgramState_setVertexAttribPointer(lua_State* L)
{
    auto* state = luaSelf<GLProgramState>(L, "tp.GLProgramState");
    int argc = lua_gettop(L) - 1;
    if (argc != 6 && argc != 7)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.GLProgramState", "setVertexAttribPointer", argc,
                                     6);
    std::string name;
    int size = 0, stride = 0, last = 0;
    unsigned int type = 0;
    bool normalized = false;
    if (!lua_to_std_string(L, 2, &name) || !lua_to_int32(L, 3, &size) || !lua_to_uint32(L, 4, &type) ||
        !lua_to_boolean(L, 5, &normalized) || !lua_to_int32(L, 6, &stride) || !lua_to_int32(L, argc + 1, &last))
        return 0;
    if (!state) return luaInvalidSelfError(L, "lua_talp_GLProgramState_setVertexAttribPointer");
    if (argc == 7) {
        size_t length = lua_objlen(L, 7);
        if (length != size_t(last)) {
            // Lua's own formatter has no %zu.
            char text[96];
            snprintf(text, sizeof(text), "table size is  %zu,but input size is %d \n", length, last);
            return luaL_error(L, "%s", text);
        }
        std::vector<float> values(length);
        for (size_t i = 0; i < length; ++i) {
            lua_rawgeti(L, 7, int(i + 1));
            values[i] = float(sbind_tonumber(L, -1, 0));
            lua_pop(L, 1);
        }
        // The state keeps its own copy: it reads the data at every later draw.
        state->setVertexAttribData(name, size, type, normalized, stride, values.data(), values.size() * sizeof(float));
    } else {
        // Without a bound vertex buffer the number would be read as an address in this process.
        GLint buffer = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        if (buffer == 0 || last < 0) {
            log("tp.GLProgramState:setVertexAttribPointer: offset %d needs a bound vertex buffer", last);
            return 0;
        }
        state->setVertexAttribPointer(name, size, type, normalized, stride,
                                      reinterpret_cast<GLvoid*>(static_cast<intptr_t>(last)));
    }
    lua_settop(L, 1);
    return 1;
}

int lua_talp_OrbitCamera_sphericalRadius(lua_State* L)
{
    auto* camera = luaSelf<OrbitCamera>(L, "tp.OrbitCamera");
    int argc = lua_gettop(L) - 1;
    if (argc != 3)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.OrbitCamera", "sphericalRadius", argc, 3);
    if (!camera) return luaInvalidSelfError(L, "lua_talp_OrbitCamera_sphericalRadius");
    float radius = float(sbind_tonumber(L, 2, 0));
    float zenith = float(sbind_tonumber(L, 3, 0));
    float azimuth = float(sbind_tonumber(L, 4, 0));
    camera->sphericalRadius(&radius, &zenith, &azimuth);
    lua_pushnumber(L, radius);
    lua_pushnumber(L, zenith);
    lua_pushnumber(L, azimuth);
    return 3;
}

int lua_talp_TextureCache_addImageAsync(lua_State* L)
{
    auto* cache = luaSelf<TextureCache>(L, "tp.TextureCache");
    int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "%s function of TextureCache has wrong number of arguments: %d, was expecting %d\n",
                          "tp.TextureCache:addImageAsync", argc, 2);
    if (!cache) return luaInvalidSelfError(L, "lua_talp_TextureCache_addImageAsync");
    std::string path = sbind_tostring(L, 2, "");
    int handler = sbindfix_store_function(L, 3);
    // The bridge owns the id: the cache calls it once, with the texture or null.
    cache->addImageAsync(path, [handler](Texture2D* texture) {
        callHandler(handler, 1, [&](lua_State* state) { pushRefObject(state, "tp.Texture2D", texture); });
        if (handler)
            if (LuaEngine* engine = LuaEngine::getInstance()) engine->removeScriptHandler(handler);
    });
    return 0;
}
