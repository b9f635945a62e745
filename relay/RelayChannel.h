// The router channel: one TCP connection through a defender carrying numbered data frames
// both ways, with acknowledgements, pings, a resend ring and reconnection under its id.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kRelayResendRing = 128;
constexpr size_t kRelayMaxMessage = 4156;
constexpr size_t kRelayMaxFrame = 4160;

// What tests and the statistics read of the channel.
struct RelayChannelSnapshot
{
    bool connected;
    uint64_t channelId;
    uint32_t error;
    uint32_t received;
    uint32_t sendCount;
    uint32_t lastAcked; // 0xFFFFFFFF before any acknowledgement
    uint64_t lastRoundTrip;
    size_t queued;
    size_t ringInUse;
    uint32_t reconnects;
    // A lone acknowledgement from the router does not wake the receive thread (idle channel).
    bool quietReads;
};

RelayChannelSnapshot RLY_CHANNEL_Snapshot();
bool RLY_CHANNEL_IsConnected();
uint64_t RLY_CHANNEL_LastRoundTrip();

// Queues a copy of one connection-layer message; 0 for no bytes or length 0.
int RLY_CHANNEL_Send(const uint8_t* bytes, size_t length);
// As RLY_CHANNEL_Send, and then sends what is queued on the calling thread when the sender
// would send it at once: one hand-off less for each acknowledgement and upload. May wait
// for room on the channel socket, so never call it holding the object lock.
int RLY_CHANNEL_SendNow(const uint8_t* bytes, size_t length);
// Queues a copy without sending it or waking the sender: RLY_CHANNEL_SendQueued sends it
// with whatever else was queued by then. 0 as RLY_CHANNEL_Send.
int RLY_CHANNEL_Queue(const uint8_t* bytes, size_t length);
// Sends what is queued on the calling thread, in as few writes as it takes, as
// RLY_CHANNEL_SendNow does; on the channel's receive thread the channel acknowledgements it
// holds go in the same write. Never under the object lock.
void RLY_CHANNEL_SendQueued();
// Drops the connection, the queue and the ring; shuts the local connections down when a
// channel id was held. Call only while the channel threads are not running.
void RLY_CHANNEL_Close();
// Wakes the channel's workers that block on its condition (a stop).
void RLY_CHANNEL_WakeWorkers();
// Clears queue, ring and state (channel start).
void RLY_CHANNEL_Reset();

int RLY_CHANNEL_ConnectToServer();
// One reconnect attempt; its caller logs the run of attempts once.
int RLY_CHANNEL_ReconnectToServer();

// Cuts and handles the frames that arrive on a connected socket, as the receive thread does,
// with the channel's timers started now; returns when the socket ends or a frame is refused.
// Lets a fuzz target feed the frame cutting through a socket pair.
void RLY_CHANNEL_ReceiveFrom(int fd);

// Thread bodies.
void RLY_CHANNEL_BeginSocketProxyTask();
void RLY_CHANNEL_BeginClientToServerTask();
