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

#ifdef __cplusplus
}
#endif

#endif
