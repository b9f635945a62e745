// Room selection through the API servers' room list and the defender servers, and the
// forwarded connection to the chosen room's router through the first defender that accepts.
#pragma once

#include "relay/RelayApiServer.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kRelayRooms = 10;
constexpr size_t kRelayRoomEntrySize = 28;
constexpr size_t kRelayMaxDefenders = 12;
constexpr size_t kRelayDefenderHelloSize = 20;
constexpr size_t kRelayDefenderLoginSize = 22;

extern uint8_t RLY_PROXY_RoomArrayList[kRelayRoomListSize];
extern uint8_t RLY_PROXY_RoomCurrent[kRelayRoomEntrySize];
extern uint32_t RLY_PROXY_RouterServerAddr_0;
extern uint32_t RLY_PROXY_DefenserServerAddrList_0[kRelayMaxDefenders];

// One answered (or silent) probe of a probing pass.
struct RelayRoomProbe
{
    bool answered;
    uint64_t timeMs;
    uint32_t priority;
};

// Index of the chosen probe, -1 when none answered: the highest priority among those
// within 20 ms of the fastest, the fastest among equal priorities, then list order.
int RLY_PROXY_ChooseRoom(const RelayRoomProbe* probes, size_t count);

uint16_t RLY_PROXY_GetDefenderServerPortA(const char* dotted);
// One probing pass over the rooms' defenders at position p; true when a room was chosen.
bool RLY_PROXY_TestAndSelectRoomA_0(int position);
int RLY_PROXY_ProcessUpdateServerAddrList();
// Attempts 250 ms apart for up to 30 s.
int RLY_PROXY_UpdateServerAddrList();
// A socket forwarded to the router through a defender, or -1.
int RLY_PROXY_ConnectToServer();
