// A port on 127.0.0.1 that takes TCP connections and never answers: a handshake to it waits
// until it times out. The connections it took close with it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

class SilentPeer
{
public:
    SilentPeer()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (_listener >= 0 && bind(_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            listen(_listener, 8) == 0 && getsockname(_listener, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentPeer()
    {
        for (int fd : _taken)
            close(fd);
        if (_listener >= 0) close(_listener);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    // Takes the next connection within ms milliseconds; false when none came.
    bool take(int ms)
    {
        pollfd p{_listener, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return false;
        const int fd = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return false;
        _taken.push_back(fd);
        return true;
    }

    int port = 0; // 0 when it could not listen

private:
    int _listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::vector<int> _taken;
};
