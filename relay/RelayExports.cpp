// The small helper routines of the library's symbol surface.
#include "relay/velorix.h"

#include "relay/RelayCipher.h"
#include "relay/RelayConstants.h"
#include "relay/RelayThread.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern "C" {

// The leading @(#) is the mark the Unix tool "what" searches for in binaries.
const unsigned char velorixVersionString[] = "@(#)PROGRAM:velorix  PROJECT:velorix-1\n";
const double velorixVersionNumber = 1.0;

// Counts in half milliseconds: 3 sleeps for at least 1500 microseconds.
void RLY_CHANNEL_Sleep(uint32_t halfMilliseconds)
{
    usleep(static_cast<useconds_t>(halfMilliseconds) * 500);
}

// Plain malloc, so the block has malloc's usual alignment and no stricter one.
void* RLY_CHANNEL_MallocAlignedSize(size_t size)
{
    return std::malloc(size);
}

void RLY_CHANNEL_FreeAligned(void* pointer)
{
    if (pointer) std::free(pointer);
}

// Returns 1 once the thread runs. The handle is optional and is written only on success; it holds
// the pthread_t as a number.
int RLY_CHANNEL_NtCreateThread(void* (*entry)(void*), void* argument, uint64_t* handle)
{
    pthread_t t;
    if (!entry || talp::relay::startPosixThread(&t, entry, argument) != 0) return 0;
    if (handle) *handle = static_cast<uint64_t>(t);
    return 1;
}

// Reads the system clock directly, past any hook in RelayEnv, and can jump when the clock is set.
uint64_t RLY_CHANNEL_GetCurrentTimeMillis(void)
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Never runs backwards, but its starting point is arbitrary: use it for differences only. It
// bypasses the hooks as well.
uint64_t RLY_CHANNEL_GetTimestampMilliseconds(void)
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint32_t RLY_CHANNEL_GetStringHashCode(const void* bytes, size_t length)
{
    if (!bytes) return 0;
    return RLY_ChecksumOf(static_cast<const uint8_t*>(bytes), length);
}

// Multiplies, then adds the byte, wrapping at 32 bits; FNV-1 would XOR it, so the results differ.
// The single byte 'a' gives 0x050C5D80. Null gives 0, while zero length with a valid pointer gives
// the start value.
uint32_t RLY_PROXY_GetStringHashCode(const void* bytes, size_t length)
{
    if (!bytes) return 0;
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t h = talp::relay::kProxyHashStart;
    for (size_t i = 0; i < length; ++i)
        h = h * talp::relay::kProxyHashMultiplier + p[i];
    return h;
}

// Turns the 0 or -1 of setsockopt into the 1 or 0 these exports return.
static int setIntOption(int socket, int level, int name, int value)
{
    return setsockopt(socket, level, name, &value, sizeof value) == 0;
}

int RLY_CHANNEL_SetSocketReuseAddr(int socket, int value)
{
    return setIntOption(socket, SOL_SOCKET, SO_REUSEADDR, value ? 1 : 0);
}

// 0: linger on with time 0 (a close resets the connection); otherwise no linger.
int RLY_CHANNEL_SetSocketDontLinger(int socket, int value)
{
    // The flag is inverted: RLY_PROXY_Close passes 1 during a stop, which turns lingering off so
    // that close does not wait for unsent data.
    linger l{};
    l.l_onoff = value ? 0 : 1;
    l.l_linger = 0;
    return setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

int RLY_CHANNEL_SetSocketTcpNodelay(int socket, int value)
{
    return setIntOption(socket, IPPROTO_TCP, TCP_NODELAY, value ? 1 : 0);
}

// Linux may limit the size to a system maximum and still report success.
int RLY_CHANNEL_SetSocketSendBuffer(int socket, int value)
{
    return setIntOption(socket, SOL_SOCKET, SO_SNDBUF, value);
}

int RLY_CHANNEL_SetSocketRecvBuffer(int socket, int value)
{
    return setIntOption(socket, SOL_SOCKET, SO_RCVBUF, value);
}

// Expects an IPv4 socket and gives the address in network order; on failure the output is
// untouched.
int RLY_CHANNEL_GetSocketLocalAddr(int socket, uint32_t* address)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (!address || getsockname(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    *address = a.sin_addr.s_addr;
    return 1;
}

// Also returns 0 while the socket has no peer, since getpeername fails then.
int RLY_CHANNEL_GetSocketRemoteAddr(int socket, uint32_t* address)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (!address || getpeername(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    *address = a.sin_addr.s_addr;
    return 1;
}

int RLY_CHANNEL_Listen(int socket, int backlog)
{
    return listen(socket, backlog) == 0;
}

} // extern "C"
