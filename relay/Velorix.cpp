// The exported start, stop and status functions and the start sequence.
#include "relay/velorix.h"

#include "relay/RelayApiLink.h"
#include "relay/RelayApiServer.h"
#include "relay/RelayChannel.h"
#include "relay/RelayConfig.h"
#include "relay/RelayEnv.h"
#include "relay/RelayProxy.h"
#include "relay/RelayState.h"
#include "relay/RelayThread.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

using namespace talp::relay;

namespace {

constexpr uint64_t kChannelWaitMs = 3000;

struct GlobalLocked
{
    GlobalLocked() { RLY_CHANNEL_GlobalAsyncLock.lock(); }
    ~GlobalLocked() { RLY_CHANNEL_GlobalAsyncLock.unlock(); }
};

// The stops waiting for the global lock. A start that holds the lock while one waits gives up
// at its next step, its waits ended by the exit flag the stop raised: a stop never waits out
// the 30 s a start may spend on its settings, nor does the process's exit. The count and the
// flag change together under the mutex, so that a start cannot lower the flag a stop raised.
std::mutex g_exitMutex;
std::atomic<int> g_stopsWaiting{0};

bool stopWaiting()
{
    return g_stopsWaiting.load() > 0;
}

// Lowers the exit flag for a start; false, and the flag stays raised, while a stop waits.
bool lowerExitForStart()
{
    std::lock_guard<std::mutex> g(g_exitMutex);
    if (stopWaiting()) return false;
    RLY_LowerExit();
    return true;
}

void announceStop()
{
    {
        std::lock_guard<std::mutex> g(g_exitMutex);
        g_stopsWaiting.fetch_add(1);
        RLY_RaiseExit();
    }
    RLY_CHANNEL_WakeWorkers();
}

// The name lookup may block for as long as the system's resolver waits (many seconds with no
// network), so no stop waits for it: its thread holds its own copies of what it needs and adds
// what it found only to the run that started it. Every teardown begins a new run.
std::mutex g_lookupMutex;
uint64_t g_run = 0;

void beginRun()
{
    std::lock_guard<std::mutex> g(g_lookupMutex);
    ++g_run;
}

bool startLookup()
{
    const std::string host = RLY_PROXY_ApiServerHostName();
    HostLookup lookup = hostLookup();
    uint64_t run = 0;
    {
        std::lock_guard<std::mutex> g(g_lookupMutex);
        run = g_run;
    }
    try {
        startThread([host, lookup, run] {
            std::vector<uint32_t> found;
            if (!lookup(host, found)) return;
            std::lock_guard<std::mutex> g(g_lookupMutex);
            if (run == g_run) RLY_PROXY_AddApiServerAddresses(found);
        }).detach();
    } catch (const std::system_error& e) {
        logLine("no thread for the API server's name lookup: %s", e.what());
        return false;
    }
    return true;
}

// Ends whatever an earlier start left running, joins its threads and frees its sockets, so
// that every start begins from nothing and a stop leaves nothing behind.
void tearDown()
{
    RLY_RaiseExit();
    beginRun();
    RLY_CHANNEL_WakeWorkers();
    RLY_PROXY_ShutdownListeners();
    RLY_PROXY_CloseOnlineSockets();
    RLY_PROXY_WorkerThreads.joinAll();
    RLY_PROXY_ConnectionThreads.joinAll();
    RLY_PROXY_ClearListenList();
    RLY_CHANNEL_Close();
    RLY_PROXY_ResetConnections();
    RLY_API_SERVER_Reset(false);
}

bool spawn(void (*body)())
{
    return RLY_PROXY_WorkerThreads.spawn(body);
}

int RLY_CHANNEL_Start()
{
    uint64_t now = monotonicMs();
    if (now == 0) return 0;
    RLY_PROXY_StartSystemTimeTick.store(now);
    RLY_CHANNEL_Reset();
    RLY_PROXY_ResetConnections();
    if (!lowerExitForStart()) return 0;
    return spawn(RLY_CHANNEL_BeginSocketProxyTask) && spawn(RLY_CHANNEL_BeginClientToServerTask) &&
           spawn(RLY_ROUTER_BeginApiServerTask) && spawn(RLY_PROXY_BeginSocketTimerTask);
}

uint32_t fail(uint32_t code)
{
    RLY_PROXY_RunState.store(code);
    return code;
}

void logServer(const char* text, const RelayServerEntry& s)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&s.addr);
    logLine(text, b[0], b[1], b[2], b[3], ntohs(s.portNet));
}

// A start that a waiting stop ended: it reports the stop.
uint32_t stopped()
{
    return fail(100);
}

uint32_t RLY_PROXY_StartInternal(const char* key)
{
    tearDown();
    RLY_PROXY_RunState.store(0);
    if (!lowerExitForStart()) return stopped();
    RLY_SettingsClear();
    // The link's timer hears of each settings store, the first of this start among them.
    RLY_PROXY_InstallSettingsWake();

    if (!RLY_PROXY_Initialize(key)) return fail(300);
    if (!startLookup()) return fail(300);
    if (!RLY_PROXY_LoadSettingsFromServer()) return stopWaiting() ? stopped() : fail(301);
    uint32_t status = RLY_SettingsU32(kSettingsStatusAt);
    logLine("RLY_PROXY_Settings.StatusCode:%d", static_cast<int>(status));
    if (status != 200) return fail(302);
    uint32_t appStatus = RLY_SettingsU32(kSettingsAppStatusAt);
    logLine("RLY_PROXY_Settings.AppStatus:%d", static_cast<int>(appStatus));
    if (appStatus != 1) return fail(303);
    if (!RLY_CHANNEL_Start()) return stopWaiting() ? stopped() : fail(304);

    std::vector<RelayServerEntry> servers = RLY_SettingsServers();
    logLine("RLY_PROXY_Settings.ServerCount:%d", static_cast<int>(servers.size()));
    for (const RelayServerEntry& s : servers) {
        if (!s.portNet) continue;
        logServer("CreateServer:%d.%d.%d.%d:%d", s);
        if (!RLY_PROXY_CreateServer(s.addr, s.portNet)) {
            RLY_PROXY_RunState.store(202);
            logServer("CreateServer_ERROR:%d.%d.%d.%d:%d", s);
        }
    }
    if (!RLY_PROXY_StartServer()) return fail(305);

    uint32_t code = 201;
    uint64_t start = monotonicMs();
    while (monotonicMs() - start <= kChannelWaitMs) {
        if (stopWaiting()) return stopped();
        if (RLY_CHANNEL_IsConnected()) {
            code = 200;
            break;
        }
        sleepStep();
    }
    uint32_t expected = 0;
    RLY_PROXY_RunState.compare_exchange_strong(expected, code);
    return RLY_PROXY_RunState.load();
}

void RLY_PROXY_StopInternal()
{
    uint32_t state = RLY_PROXY_RunState.load();
    if (state == 0) return;
    // Everything a start began is ended, whatever the start reported.
    RLY_PROXY_RunState.store(100);
    tearDown();
}

void stopAtExit()
{
    velorixStop();
}

} // namespace

extern "C" {

int32_t velorixStart(const char* key)
{
    logLine("velorixStart");
    // A host that exits without a stop (a script's os.exit, say) would otherwise destroy the
    // relay's state under its running threads. Registered after the relay's own objects were
    // made, so that it runs before they go.
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(stopAtExit); });
    GlobalLocked l;
    return static_cast<int32_t>(RLY_PROXY_StartInternal(key));
}

void velorixStop(void)
{
    announceStop();
    GlobalLocked l;
    g_stopsWaiting.fetch_sub(1);
    RLY_PROXY_StopInternal();
}

uint32_t velorixGetRunState(void)
{
    return RLY_PROXY_RunState.load();
}

uint32_t velorixGetClientIP(void)
{
    return RLY_SettingsLoaded() ? RLY_SettingsU32(kSettingsClientAddrAt) : 0;
}

uint16_t velorixGetCurrentTCPPort(const char* address, uint16_t port)
{
    in_addr a{};
    if (!address || inet_pton(AF_INET, address, &a) != 1) return 0;
    return RLY_PROXY_LocalPortFor(a.s_addr, htons(port));
}

void velorixSetAutoChangePort(int32_t flag)
{
    RLY_PROXY_AutoChangePort.store(flag);
}

} // extern "C"
