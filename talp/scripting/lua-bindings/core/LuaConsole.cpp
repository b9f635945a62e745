// tp.Console's hand-written methods: a blocking wait, writes to one of its own connections
// and console commands written in Lua.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/platform/Console.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <chrono>
#include <memory>
#include <thread>

using namespace talp;

// Blocks the calling (main) thread, as scripts driving the console expect.
int lua_talp_Console_wait(lua_State* L, const char* fn)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaWrongArgCountError(L, LuaArgCountStyle::StaticOverload, "tp.Console", "wait", argc, 1);
    int seconds = 0;
    if (!luaToldArgument(L, lua_to_int32(L, 2, &seconds), fn, 1, 2, "number")) return 0;
    if (seconds >= 1) std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}

// Only a connection of this console is written to: a script must not reach any other
// descriptor of the process through it.
int lua_talp_Console_send(lua_State* L, const char* fn)
{
    auto* console = luaSelf<Console>(L, "tp.Console");
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaWrongArgCountError(L, LuaArgCountStyle::StaticOverload, "tp.Console", "send", argc, 2);
    int fd = 0;
    std::string text;
    if (!luaToldArgument(L, lua_to_int32(L, 2, &fd), fn, 1, 2, "number") ||
        !luaToldArgument(L, lua_to_std_string(L, 3, &text), fn, 2, 3, "string"))
        return 0;
    if (!console || !console->sendToClient(fd, text.data(), text.size()))
        logError("tp.Console:send: %d is not a client of this console", fd);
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
                callScriptHandler(handler, 2, nullptr, [&](lua_State* state) {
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
