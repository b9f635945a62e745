// Stateful script sequences on the network objects, read from the input, against peers on
// 127.0.0.1 (a WebSocket echo peer, an HTTP peer) and a port that refuses: WebSockets,
// XMLHttpRequests, HTTPRequests and the downloader's managers are made into slots, then used,
// dropped and collected in any order, with frames between the steps. Every handler, listener
// and callback they call reads further steps from the input itself, so a script may close,
// drop and collect the very object whose handler is running. Each step is a byte and its
// operands:
//   0 make a WebSocket (live, refused, a wrong path) with handlers of all four kinds
//   1 register or unregister one handler kind on a socket
//   2 send on a socket (an echo, a close request, fragments, a big answer, binary bytes)
//   3 close a socket                          8 make an HTTPRequest with a listener and start it
//   4 empty a slot, or copy one to another    9 cancel a request, or read its answer
//   5 collect garbage                        10 make an assets manager and check for an update
//   6 make an XMLHttpRequest and send it     11 read a socket's state
//   7 abort a request, or read its answer    12 frames, until a handler has run while anything
//                                               is on its way (bounded)
// Every step is protected: a script's mistake may be refused with a Lua error or a log line,
// but must not crash, leak or touch freed memory.
#include "FuzzScriptSteps.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kScript[] = R"(
local heard = 0
local sockets, requests, managers = {}, {}, {}
local pending = 0
local kSlots, kSteps = 4, 96
local seq = fuzzSequence(kSteps)
local byte = seq.byte
local urls = {LIVE_WS .. '/', DOWN_WS .. '/', LIVE_WS .. '/elsewhere?x=1'}
local paths = {'/status/200', '/echo', '/status/404', '/slow?ms=40', '/nolength/300', '/short/200', '/redirect'}

local function slot() return byte() % kSlots end

-- What every handler, listener and callback does: a few more steps, not too deep.
local function callback()
    heard = heard + 1
    seq.callback()
end
local function httpUrl()
    local base = byte() % 4 == 0 and DOWN_HTTP or HTTP
    return base .. paths[byte() % #paths + 1]
end

local ops = {
    [0] = function()
        local s, url = slot(), urls[byte() % #urls + 1]
        local ws = tp.WebSocket:create(url)
        sockets[s] = ws
        for kind = 0, 3 do ws:registerScriptHandler(function() callback() end, kind) end
    end,
    function()
        local ws, kind = sockets[slot()], byte() % 4
        if not ws then return end
        if byte() % 2 == 0 then
            ws:registerScriptHandler(function() callback() end, kind)
        else
            ws:unregisterScriptHandler(kind)
        end
    end,
    function()
        local ws, what = sockets[slot()], byte() % 5
        if not ws then return end
        local texts = {'echo:' .. byte(), 'close', 'fragmented', 'big:' .. byte() * 8, '\0\1\2'}
        ws:sendString(texts[what + 1])
    end,
    function()
        local ws = sockets[slot()]
        if ws then ws:close() end
    end,
    function()
        local family, s, t = byte() % 3, slot(), byte()
        local t0 = ({sockets, requests, managers})[family + 1]
        if t >= 128 then t0[t % kSlots] = t0[s] else t0[s] = nil end
    end,
    function() collectgarbage() end,
    function()
        local s = slot()
        local x = tp.XMLHttpRequest:new()
        x:retain()
        pending = pending + 1
        local settled = false
        x:open(byte() % 2 == 0 and 'GET' or 'POST', httpUrl())
        x:registerScriptHandler(function()
            if not settled then
                settled = true
                pending = pending - 1
                x:release()
            end
            callback()
        end)
        x:send(byte() % 2 == 0 and 'body' or nil)
        requests[s] = {xhr = x, settle = function()
            if not settled then
                settled = true
                pending = pending - 1
                x:release()
            end
        end}
    end,
    function()
        local r = requests[slot()]
        if not r or not r.xhr then return end
        if byte() % 2 == 0 then
            r.xhr:abort()
            r.settle()
        else
            local _ = r.xhr.readyState, r.xhr.status, r.xhr.responseText, r.xhr:getAllResponseHeaders()
        end
    end,
    function()
        local s = slot()
        local r = tp.HTTPRequest:createWithUrl(function(ev)
            callback()
        end, httpUrl(), byte() % 2 == 0 and tp.kTPHTTPRequestMethodGET or tp.kTPHTTPRequestMethodPOST)
        if not r then return end
        requests[s] = {request = r}
        r:start()
    end,
    function()
        local r = requests[slot()]
        if not r or not r.request then return end
        if byte() % 2 == 0 then
            r.request:cancel()
        else
            local _ = r.request:getState(), r.request:getResponseStatusCode(), r.request:getResponseString()
        end
    end,
    function()
        local s = slot()
        local version = byte() % 2 == 0 and HTTP .. '/status/404' or DOWN_HTTP .. '/version'
        local m = tp.AssetsManager:create(HTTP .. '/file/100?p.zip', version, STORAGE,
            function() callback() end, function() callback() end, function() callback() end)
        managers[s] = m
        m:checkUpdate()
    end,
    function()
        local ws = sockets[slot()]
        if ws then local _ = ws:getReadyState() end
    end,
}
seq.setOps(ops, 12) -- 12 frames, after the last op

fuzzBegin = seq.begin

fuzzSteps = seq.steps

-- How many handlers have run, and whether anything is still on its way to one.
function fuzzHeard()
    local busy = pending > 0
    for _, ws in pairs(sockets) do
        local ok, state = pcall(function() return ws:getReadyState() end)
        busy = busy or (ok and state ~= 3)
    end
    for _, r in pairs(requests) do
        local ok, state = pcall(function() return r.request and r.request:getState() end)
        busy = busy or (ok and state == tp.kTPHTTPRequestStateInProgress)
    end
    return heard, busy
end

-- Lets go of everything the input made; the count of requests still waiting for an answer.
function fuzzEnd()
    seq.finish()
    for _, ws in pairs(sockets) do pcall(function() ws:close() end) end
    sockets, requests, managers = {}, {}, {}
    collectgarbage()
    collectgarbage()
    return pending
end
)";

fuzz::ScriptSteps g_steps;

// Starts a loopback peer of the tests and answers the port it prints first; the peer ends with
// this process, however it ends (libFuzzer leaves without running exit handlers).
int startPeer(const std::string& script)
{
    int out[2];
    if (pipe(out) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const std::string log = "/dev/null";
        execl("/usr/bin/python3", "python3", script.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        char c[64];
        const ssize_t n = read(out[0], c, sizeof c);
        if (n <= 0) break;
        line.append(c, size_t(n));
    }
    close(out[0]);
    return std::atoi(line.c_str());
}

// A port bound and never listened on, for the whole run: connections to it are refused at once.
int refusingPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The peers answer in real time: frames are on the real clock, a little apart.
    g_steps.afterFrame = [] { usleep(1000); };
    g_steps.startScene(false);

    const std::string peers = std::string(TALP_SOURCE_DIR) + "/tests/network/";
    const int wsPort = startPeer(peers + "ws_peer.py");
    const int httpPort = startPeer(peers + "http_peer.py");
    const int down = refusingPort();
    if (wsPort <= 0 || httpPort <= 0 || down <= 0) {
        std::fprintf(stderr, "fuzz setup: no loopback peers\n");
        __builtin_trap();
    }

    const std::string at = "127.0.0.1:";
    g_steps.setGlobal("LIVE_WS", "ws://" + at + std::to_string(wsPort));
    g_steps.setGlobal("DOWN_WS", "ws://" + at + std::to_string(down));
    g_steps.setGlobal("HTTP", "http://" + at + std::to_string(httpPort));
    g_steps.setGlobal("DOWN_HTTP", "http://" + at + std::to_string(down));
    // run-fuzz.sh runs each target in its work folder with TMPDIR set there.
    const char* tmp = std::getenv("TMPDIR");
    g_steps.setGlobal("STORAGE", std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_script_network_assets/");
    g_steps.load(kScript, sizeof(kScript) - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024) return 0;
    lua_State* L = g_steps.L;
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    g_steps.call("fuzzBegin", 1, 0);
    for (int frames = 0; frames < 24; ++frames) {
        g_steps.call("fuzzSteps", 0, 1);
        const bool more = lua_toboolean(L, -1);
        lua_settop(L, 0);
        // The peers answer in real time: the input's next bytes are for the handler that runs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        g_steps.call("fuzzHeard", 0, 2);
        const double before = lua_tonumber(L, -2);
        lua_settop(L, 0);
        for (;;) {
            g_steps.frame();
            g_steps.call("fuzzHeard", 0, 2);
            const bool settled = lua_tonumber(L, -2) != before || !lua_toboolean(L, -1);
            lua_settop(L, 0);
            if (settled || std::chrono::steady_clock::now() > until) break;
        }
        if (!more) break;
    }
    // What is still on its way is answered (or fails) before the next input, within a bound.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        g_steps.call("fuzzEnd", 0, 1);
        const bool waiting = lua_tonumber(L, -1) > 0;
        lua_settop(L, 0);
        g_steps.frame();
        if (!waiting || std::chrono::steady_clock::now() > until) break;
    }
    for (int i = 0; i < 3; ++i)
        g_steps.frame();
    lua_gc(L, LUA_GCCOLLECT, 0);
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
