/* Public interface of libvelorix.so, the local network relay: start it with a key, stop it,
   and ask where a protected server is reachable locally. Nothing else crosses to the caller. */
#ifndef VELORIX_H
#define VELORIX_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VELORIX_EXPORT __attribute__((visibility("default")))
#else
#define VELORIX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version text and number of the library. */
VELORIX_EXPORT extern const unsigned char velorixVersionString[];
VELORIX_EXPORT extern const double velorixVersionNumber;

/* Status codes of velorixStart, also the run state. */
enum
{
    VELORIX_STOPPED = 100,
    VELORIX_STARTED = 200,
    VELORIX_STARTED_CHANNEL_PENDING = 201,
    VELORIX_STARTED_LISTEN_FAILED = 202,
    VELORIX_KEY_REJECTED = 300,
    VELORIX_NO_SETTINGS = 301,
    VELORIX_SETTINGS_STATUS = 302,
    VELORIX_APP_DISABLED = 303,
    VELORIX_CHANNEL_THREADS = 304,
    VELORIX_ACCEPT_THREADS = 305
};

/* Blocks until the relay reports; 200-202 count as started. */
VELORIX_EXPORT int32_t velorixStart(const char* key);
/* Ends every thread the relay started and closes its sockets. */
VELORIX_EXPORT void velorixStop(void);
VELORIX_EXPORT uint32_t velorixGetRunState(void);
/* The client address the settings reported (network byte order); 0 before settings. */
VELORIX_EXPORT uint32_t velorixGetClientIP(void);
/* Local port (host order) standing in for a protected server, 0 when none. */
VELORIX_EXPORT uint16_t velorixGetCurrentTCPPort(const char* address, uint16_t port);
/* 1 lets listening sockets created later fall back to a port chosen by the system. */
VELORIX_EXPORT void velorixSetAutoChangePort(int32_t flag);

/* Small helpers that are part of the library's symbol surface. */
VELORIX_EXPORT void RLY_CHANNEL_Sleep(uint32_t halfMilliseconds);
VELORIX_EXPORT void* RLY_CHANNEL_MallocAlignedSize(size_t size);
VELORIX_EXPORT void RLY_CHANNEL_FreeAligned(void* pointer);
VELORIX_EXPORT int RLY_CHANNEL_NtCreateThread(void* (*entry)(void*), void* argument, uint64_t* handle);
VELORIX_EXPORT uint64_t RLY_CHANNEL_GetCurrentTimeMillis(void);
VELORIX_EXPORT uint64_t RLY_CHANNEL_GetTimestampMilliseconds(void);
VELORIX_EXPORT uint32_t RLY_CHANNEL_GetStringHashCode(const void* bytes, size_t length);
VELORIX_EXPORT uint32_t RLY_PROXY_GetStringHashCode(const void* bytes, size_t length);
VELORIX_EXPORT int RLY_CHANNEL_SetSocketReuseAddr(int socket, int value);
VELORIX_EXPORT int RLY_CHANNEL_SetSocketDontLinger(int socket, int value);
VELORIX_EXPORT int RLY_CHANNEL_SetSocketTcpNodelay(int socket, int value);
VELORIX_EXPORT int RLY_CHANNEL_SetSocketSendBuffer(int socket, int value);
VELORIX_EXPORT int RLY_CHANNEL_SetSocketRecvBuffer(int socket, int value);
VELORIX_EXPORT int RLY_CHANNEL_GetSocketLocalAddr(int socket, uint32_t* address);
VELORIX_EXPORT int RLY_CHANNEL_GetSocketRemoteAddr(int socket, uint32_t* address);
VELORIX_EXPORT int RLY_CHANNEL_Listen(int socket, int backlog);

/* Routines of the channel and the connection table that the library itself does not call. */
/* The send queue without its lock: the caller holds the channel's socket lock. 1 when a copy
   of the message was queued; 0 for no bytes, length 0 or no memory. */
VELORIX_EXPORT int RLY_CHANNEL_SendInternal(const uint8_t* bytes, size_t length);
/* Takes the queue's first message into out without the lock: its length, 0 when the queue is
   empty or the message is longer than capacity (it then stays queued). */
VELORIX_EXPORT size_t RLY_CHANNEL_ReadNextFromSendQueueInternal(uint8_t* out, size_t capacity);
/* Sends one acknowledgement on the channel; 1 when it was sent whole. */
VELORIX_EXPORT int RLY_CHANNEL_SendHeartbeatCommand(void);
/* Log the channel id and shut down the local connections (connect and reconnect: for id 0 only). */
VELORIX_EXPORT void RLY_CHANNEL_OnChannelCloseCallback(uint64_t channelId);
VELORIX_EXPORT void RLY_CHANNEL_OnChannelConnectCallback(uint64_t channelId);
VELORIX_EXPORT void RLY_CHANNEL_OnChannelReconnectCallback(uint64_t channelId);
/* The record of a valid connection id, null otherwise; the caller holds the object lock. */
VELORIX_EXPORT void* RLY_PROXY_GetObjectInternal(uint32_t id);
/* The online-limit check of a new connection: 1 when it may go on (it is counted), 0 when
   the limit is reached (nothing counted). */
VELORIX_EXPORT int RLY_PROXY_ProcessSocketProxyTask_0(void);

#ifdef __cplusplus
}
#endif

#endif
