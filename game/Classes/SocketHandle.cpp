/*
 * Wraps a single stream descriptor, which is -1 whenever nothing is open. The order of use is
 * open, connect, then sendAll and receive; shutdown and close end the exchange. A failed connect
 * leaves the descriptor open, and calling open again closes the old one before making a new one.
 */
#include "game/Classes/SocketHandle.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

SocketHandle::~SocketHandle()
{
    close();
}

bool SocketHandle::open(int family, int type, int protocol)
{
    close();
    // SOCK_CLOEXEC keeps the descriptor from leaking into a program started with exec.
    _fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    return _fd != -1;
}

bool SocketHandle::connect(const std::string& dotted, unsigned short port, int timeoutMs)
{
    if (_fd == -1) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, dotted.c_str(), &addr.sin_addr) != 1) return false;

    // Connect without blocking, then wait a bounded time for the outcome, so an
    // unanswered address cannot hold the main thread for the kernel's minutes.
    int flags = fcntl(_fd, F_GETFL, 0);
    if (flags == -1 || fcntl(_fd, F_SETFL, flags | O_NONBLOCK) == -1) return false;
    int rc = ::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (rc != 0 && errno != EINPROGRESS) return false;
    if (rc != 0) {
        // The deadline is fixed once, so a signal does not restart the wait: with 5000 ms, an
        // interruption after 1200 ms leaves about 3800 for the next poll.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int wait = -1;
            if (timeoutMs >= 0) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) return false;
                wait = int(left.count());
            }
            pollfd p{_fd, POLLOUT, 0};
            int n = ::poll(&p, 1, wait);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            break;
        }
        // Writable only means that the attempt has ended; a refused connection wakes poll too.
        // SO_ERROR tells which it was.
        int err = 0;
        socklen_t len = sizeof(err);
        if (getsockopt(_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
    }
    // Puts the earlier flags back, so later sends and receives block or not as they did before the
    // connect.
    return fcntl(_fd, F_SETFL, flags) != -1;
}

long SocketHandle::sendAll(const void* bytes, long length, int flags)
{
    if (length < 1) return 0;
    const char* p = static_cast<const char*>(bytes);
    long total = 0;
    while (total < length) {
        // A peer that has gone must give an error here, not end the process.
        ssize_t n = ::send(_fd, p + total, size_t(length - total), flags | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        total += n;
    }
    return total;
}

long SocketHandle::receive(void* buffer, size_t size, int flags)
{
    for (;;) {
        ssize_t n = ::recv(_fd, buffer, size, flags);
        if (n < 0 && errno == EINTR) continue;
        // For a stream, 0 means the peer has closed its side; a negative value is an error other
        // than an interruption.
        return long(n);
    }
}

void SocketHandle::shutdown()
{
    if (_fd != -1) ::shutdown(_fd, SHUT_RDWR);
}

void SocketHandle::close()
{
    if (_fd != -1) {
        ::close(_fd);
        // Makes a second close, or the destructor after one, do nothing.
        _fd = -1;
    }
}
