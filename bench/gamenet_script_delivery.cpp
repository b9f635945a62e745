// Game socket frames delivered to the script's net_socket_event as the game gets them: a receive
// of 16-byte game frames (and 1 KiB ones) handed to the parser, then one update that calls the
// script once a frame. The handler only counts, so what is measured is the delivery's own cost.
#include "bench/game_frames.h"
#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/lua/lua_zqSocket.h"
#include "game/Classes/zqSocket.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const size_t kFrames = 4096;

void BM_SocketFramesToScript(benchmark::State& state)
{
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    scriptReadyFlag() = true;
    installZqSocketScriptDelivery();
    lua_State* L = engine->getLuaStack()->getLuaState();
    luaL_dostring(L, "SOCKET_FRAMES = 0 function net_socket_event(t, h, g, data, len) "
                     "if t == 0 then SOCKET_FRAMES = SOCKET_FRAMES + 1 end end");
    const std::string batch = repeatedGameFrames(size_t(state.range(0)), kFrames);
    zqSocket* socket = zqSocket::create(0, 0);
    for (auto _ : state) {
        if (!socket->receiveBytes(batch.data(), batch.size())) state.SkipWithError("the parser refused the bytes");
        socket->update(0);
    }
    lua_getglobal(L, "SOCKET_FRAMES");
    if (size_t(lua_tonumber(L, -1)) != kFrames * size_t(state.iterations())) state.SkipWithError("frames missing");
    lua_pop(L, 1);
    luaL_dostring(L, "net_socket_event = nil SOCKET_FRAMES = nil");
    state.SetItemsProcessed(int64_t(kFrames) * int64_t(state.iterations()));
    delete socket;
}
BENCHMARK(BM_SocketFramesToScript)->Arg(16)->Arg(1024);

} // namespace
