// Socket set-up and non-blocking I/O shared by every part of the relay. Every send uses
// MSG_NOSIGNAL: a peer that went away must never end the process.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace talp {
namespace relay {

// API servers and room probes: small buffers, no linger, keep-alive, bound to any port.
int openProbeSocket();
// Defender connections that become the channel: 2 MiB buffers, address reuse.
int openChannelSocket();
// Listening socket on 127.0.0.1:port (port in network order; 0 lets the system choose).
int openListenSocket(uint16_t portNet);
// Options of an accepted game connection.
bool configureAcceptedSocket(int fd);

bool setNonBlocking(int fd);
bool setKeepAlive(int fd);
// Starts a non-blocking connect; true when it is under way or done.
bool startConnect(int fd, const sockaddr_in& to);

ssize_t peekBytes(int fd, void* buffer, size_t length);
ssize_t readBytes(int fd, void* buffer, size_t length);
ssize_t sendBytes(int fd, const void* buffer, size_t length);
// One send of several buffers in order, as sendBytes of their concatenation.
ssize_t sendVector(int fd, const struct iovec* parts, size_t count);
// Errors that mean "nothing yet" while a connection is being set up or drained.
bool wouldBlock(int err);

void shutdownSocket(int fd);
// Shuts down and closes, then marks the place empty (-1).
void closeSocket(int& fd);

} // namespace relay
} // namespace talp
