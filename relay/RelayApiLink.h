// The persistent API-server link (statistics, keep-alives, pushes), the timer that feeds it,
// the server clock and the settings reload that a changed settings stamp starts.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kRelayApiQueue = 1000;
constexpr size_t kRelayStatisticsSize = 164;
constexpr size_t kRelayKeepAlivePushSize = 52;

struct RelayServerDate
{
    uint16_t year, month, weekday, day, hour, minute, second;
};

// Queues a copy of a request (1 to 4096 bytes); 0 when dropped.
int RLY_ROUTER_Send(const uint8_t* bytes, size_t length);
// Size of a complete deciphered message, 0 when none is complete, -1 when the link failed.
int RLY_API_SERVER_ReadNextFormServer(int socket, uint64_t seed, uint8_t* buffer, size_t capacity);
void RLY_API_SERVER_ProcessApiServerRequest(const uint8_t* message, size_t size);
int RLY_PROXY_GetServerSystemTime(RelayServerDate* out);
// Relay milliseconds until the minute of that date turns (1 to 60000).
uint64_t RLY_PROXY_UntilMinuteTurns();
// New settings may move the server date: the timer looks at it again at once.
void RLY_PROXY_WakeTimer();
// Hands RLY_PROXY_WakeTimer to the settings store (RLY_SetSettingsStoredHook), which knows
// nothing of the link; each start does it before it loads settings.
void RLY_PROXY_InstallSettingsWake();
// Builds the statistics request from the counters and resets the per-period ones.
void RLY_PROXY_BuildStatistics(uint8_t out[kRelayStatisticsSize]);
// One settings reload as a changed stamp starts it.
void RLY_PROXY_ProcessLoadSettingsFromServerTask();

// Thread bodies.
void RLY_ROUTER_BeginApiServerTask();
void RLY_PROXY_BeginSocketTimerTask();
void RLY_PROXY_BeginLoadSettingsFromServerTask();

// Clears the request queue (start and stop); `stamps` also forgets the remembered stamps
// and the last reported date.
void RLY_API_SERVER_Reset(bool stamps);
size_t RLY_API_SERVER_QueuedCount();
uint32_t RLY_API_SERVER_ReloadCount();
