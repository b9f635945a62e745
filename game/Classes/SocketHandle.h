// One stream socket descriptor of the game connection and the few system calls made on it.
#pragma once

#include <cstddef>
#include <string>

class SocketHandle
{
public:
    SocketHandle() = default;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    // Closes the descriptor if it is still open, so a dropped handle leaks nothing.
    ~SocketHandle();

    bool open(int family, int type, int protocol);
    // Connects to a dotted IPv4 address; gives up after timeoutMs (negative: no limit).
    bool connect(const std::string& dotted, unsigned short port, int timeoutMs);
    // Writes all bytes; the total, 0 for nothing to write, -1 as soon as a send fails.
    long sendAll(const void* bytes, long length, int flags);
    long receive(void* buffer, size_t size, int flags);
    void shutdown();
    void close();

    int descriptor() const { return _fd; }

private:
    int _fd = -1;
};
