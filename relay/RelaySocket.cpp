/*
 * Opens and configures the relay's IPv4 TCP sockets and wraps the system calls that move bytes
 * through them. Each open function returns a non-blocking descriptor that the caller owns, or -1
 * after closing a partly configured one. Outgoing sockets go on to startConnect, while a listening
 * socket is bound but still needs a listen call. The I/O wrappers keep the system's results, so
 * callers must handle short transfers and pass errno to wouldBlock after a -1.
 */
#include "relay/RelaySocket.h"

#include "relay/velorix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talp {
namespace relay {

namespace {

bool setInt(int fd, int level, int name, int value)
{
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

bool bindAny(int fd)
{
    // The zeroed port lets the system pick a free one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

int failClose(int fd)
{
    close(fd);
    return -1;
}

} // namespace

bool setNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool setKeepAlive(int fd)
{
    // Idle 5000 and interval 1000 in the platform's unit (seconds here), as the peers were tuned.
    return setInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1) && setInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, 5000) &&
           setInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, 1000);
}

int openProbeSocket()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!RLY_CHANNEL_SetSocketTcpNodelay(fd, 1) || !RLY_CHANNEL_SetSocketDontLinger(fd, 0) ||
        !RLY_CHANNEL_SetSocketSendBuffer(fd, 8192) || !RLY_CHANNEL_SetSocketRecvBuffer(fd, 10240) ||
        !setKeepAlive(fd) || !setNonBlocking(fd) || !bindAny(fd)) {
        return failClose(fd);
    }
    return fd;
}

int openChannelSocket()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The receive buffer has to be set before connecting, because TCP settles its window scale
    // during the handshake. The first option that fails ends the chain and closes the socket.
    if (!RLY_CHANNEL_SetSocketTcpNodelay(fd, 1) || !RLY_CHANNEL_SetSocketDontLinger(fd, 0) || !setKeepAlive(fd) ||
        !setNonBlocking(fd) || !RLY_CHANNEL_SetSocketReuseAddr(fd, 1) || !bindAny(fd) ||
        !RLY_CHANNEL_SetSocketRecvBuffer(fd, 2 * 1024 * 1024) ||
        !RLY_CHANNEL_SetSocketSendBuffer(fd, 2 * 1024 * 1024)) {
        return failClose(fd);
    }
    return fd;
}

int openListenSocket(uint16_t portNet)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Address reuse only helps if it is set before bind: it lets a restarted relay take a port
    // whose old connections are still in TIME_WAIT.
    if (!RLY_CHANNEL_SetSocketTcpNodelay(fd, 1) || !RLY_CHANNEL_SetSocketDontLinger(fd, 0) || !setKeepAlive(fd) ||
        !setNonBlocking(fd) || !RLY_CHANNEL_SetSocketReuseAddr(fd, 1)) {
        return failClose(fd);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = portNet;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return failClose(fd);
    return fd;
}

// Room for the whole receive ring of a connection (256 messages of 4096 bytes): the group of
// 32 messages an acknowledgement waits for goes to the client in one write, from the channel's
// own thread. With 64 KiB a group never fitted, so every acknowledgement waited for the pump
// thread to be woken by the client's reads.
constexpr int kClientSendBuffer = 256 * 4096;

bool configureAcceptedSocket(int fd)
{
    // Linger is on with 30 seconds, so close may wait that long for unsent data to leave.
    linger l{1, 30};
    return RLY_CHANNEL_SetSocketTcpNodelay(fd, 1) && setKeepAlive(fd) && setNonBlocking(fd) &&
           RLY_CHANNEL_SetSocketRecvBuffer(fd, 65536) && RLY_CHANNEL_SetSocketSendBuffer(fd, kClientSendBuffer) &&
           setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

bool startConnect(int fd, const sockaddr_in& to)
{
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
    // An interrupted connect carries on in the background, like one in progress. True is therefore
    // no proof of a connection: the caller waits for writability and then reads SO_ERROR.
    return errno == EINPROGRESS || errno == EAGAIN || errno == EINTR;
}

ssize_t peekBytes(int fd, void* buffer, size_t length)
{
    // Peeked bytes stay queued for the next readBytes. As with any recv, 0 means the peer has
    // finished sending, not that nothing has arrived.
    return recv(fd, buffer, length, MSG_PEEK | MSG_DONTWAIT);
}

ssize_t readBytes(int fd, void* buffer, size_t length)
{
    return recv(fd, buffer, length, MSG_DONTWAIT);
}

ssize_t sendBytes(int fd, const void* buffer, size_t length)
{
    return send(fd, buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

ssize_t sendVector(int fd, const iovec* parts, size_t count)
{
    msghdr m{};
    // The cast is needed only because msghdr lacks const; sendmsg just reads the array. A short
    // count can end inside any part, so a caller resumes from that byte.
    m.msg_iov = const_cast<iovec*>(parts);
    m.msg_iovlen = count;
    return sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool wouldBlock(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

void shutdownSocket(int fd)
{
    // The descriptor stays open, so its number cannot be reused while another thread still polls
    // it; that thread is woken by the shutdown.
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void closeSocket(int& fd)
{
    if (fd < 0) return;
    shutdown(fd, SHUT_RDWR);
    close(fd);
    // With -1 stored, a second close does nothing instead of closing an unrelated socket that was
    // given the same number.
    fd = -1;
}

} // namespace relay
} // namespace talp
