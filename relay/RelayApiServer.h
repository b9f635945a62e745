// The relay's requests to its API servers: server choice, hello, request layout, the
// settings record and its loading, the room-list request and name resolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kRelayHelloSize = 88;
constexpr size_t kRelayRequestSize = 124;
constexpr size_t kRelaySettingsSize = 11272;
constexpr size_t kRelayRoomListSize = 300;
constexpr uint32_t kRelayMaxServers = 1000;

enum : uint32_t
{
    kRelayCmdSettings = 10005,
    kRelayCmdRoomList = 30001,
    kRelayCmdStatistics = 20001,
    kRelayCmdKeepAlive = 40007
};

struct RelayServerEntry
{
    uint16_t portNet; // 0 = empty entry
    uint32_t addr;    // network order
};

// Port of an API server derived from the dotted text of its address; 0 for no text.
uint16_t RLY_PROX_GetApiServerPortA(const char* dotted);

// A connected socket whose server sent a valid hello, or -1.
int RLY_PROXY_ConnectToApiServer(uint32_t* addrOut, uint64_t* seedOut);

// The 124-byte request head (size, command, client codes, build time); `out` holds `size` bytes.
void RLY_PROXY_BuildRequest(uint8_t* out, uint32_t size, uint32_t command);

// Sends one request and reads its reply on a fresh connection; the reply's size must be
// from 17 to `maxSize` and exactly `expect`. `waitShortPeek` waits out peeks of 1-16 bytes.
bool RLY_PROXY_RequestReply(uint32_t command, size_t maxSize, size_t expect, bool waitShortPeek,
                            std::vector<uint8_t>& reply);

int RLY_PROXY_ProcessLoadSettingsFromServer();
// Attempts 250 ms apart for up to 30 s; 1 when valid settings were stored.
int RLY_PROXY_LoadSettingsFromServer();
// One 300-byte room list, or false.
bool RLY_PROXY_RequestRoomList(uint8_t out[kRelayRoomListSize]);

// Name resolution: the host name of the API servers, and the lookup's addresses added to the
// empty slots of the address table (then the filled run reversed). The thread body does both.
std::string RLY_PROXY_ApiServerHostName();
void RLY_PROXY_AddApiServerAddresses(const std::vector<uint32_t>& found);
void RLY_PROXY_ResolveApiServerAddressesThread();

// Settings record access (replaced whole by each valid reply).
bool RLY_SettingsLoaded();
// Called after each store, on the storing thread: the API link installs its timer's wake, so
// this room needs nothing of the link.
using RelaySettingsStoredHook = void (*)();
void RLY_SetSettingsStoredHook(RelaySettingsStoredHook hook);
void RLY_SettingsStore(const uint8_t* record);
void RLY_SettingsClear();
uint32_t RLY_SettingsU32(size_t offset);
uint64_t RLY_SettingsU64(size_t offset);
std::vector<RelayServerEntry> RLY_SettingsServers();

// Fields of the settings record.
enum : size_t
{
    kSettingsStatusAt = 16,
    kSettingsAppStatusAt = 20,
    kSettingsOnlineLimitAt = 52,
    kSettingsUploadLimitAt = 60,
    kSettingsDownloadLimitAt = 64,
    kSettingsClientAddrAt = 96,
    kSettingsServerTimeAt = 100,
    kSettingsServerCountAt = 108,
    kSettingsServersAt = 5272
};
