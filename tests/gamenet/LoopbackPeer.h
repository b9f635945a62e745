// A one-connection TCP peer on 127.0.0.1 with an OS-chosen port, for the game socket tests.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The listening socket exists from construction on, so a client may connect to port before
// accept() is called. The destructor closes both sockets.
class LoopbackPeer
{
public:
    explicit LoopbackPeer(int backlog = 4)
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, which asks the system for a free one;
        // getsockname() then reads back the port it chose.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(listenFd, backlog);
        socklen_t len = sizeof(a);
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~LoopbackPeer()
    {
        closeConnection();
        if (listenFd >= 0) ::close(listenFd);
    }

    bool accept(int timeoutMs = 30000)
    {
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return false;
        conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // Without this option small writes could be held back and joined with later ones.
        int one = 1;
        setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        return conn >= 0;
    }
    // send() may take only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a write to a closed connection into false instead of a SIGPIPE that would
    // end the test program.
    bool write(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(conn, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    // Everything until the other side closes, or what came within the time.
    // What arrived before the stream ended; *closed says whether it ended within the time.
    std::string readUntilClosed(int timeoutMs = 3000, bool* closed = nullptr)
    {
        std::string got;
        if (closed) *closed = false;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buf[65536];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{conn, POLLIN, 0};
            // Waiting in slices of 50 ms lets the loop check its deadline while nothing arrives.
            if (::poll(&p, 1, 50) != 1) continue;
            ssize_t n = ::recv(conn, buf, sizeof(buf), 0);
            // A receive error counts as the end of the stream too, not only an orderly close.
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            got.append(buf, size_t(n));
        }
        return got;
    }
    void closeConnection()
    {
        if (conn >= 0) ::close(conn);
        // Resetting the descriptor makes a second call, such as the destructor's, do nothing.
        conn = -1;
    }

    int listenFd = -1;
    int conn = -1;
    unsigned short port = 0;
};
