/* Preloaded into the program by the relay cases that run without the privilege to listen below
   port 1024: a connection to a loopback address at such a port (the API servers' ports the
   relay derives) goes to that port plus TALP_LOW_PORT_SHIFT, where the case's peer listens.
   Everything else connects as asked. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

int connect(int fd, const struct sockaddr* to, socklen_t size)
{
    static __typeof__(&connect) real_connect;
    if (!real_connect) real_connect = (__typeof__(&connect))dlsym(RTLD_NEXT, "connect");
    const char* shift = getenv("TALP_LOW_PORT_SHIFT");
    if (shift && to && to->sa_family == AF_INET && size >= (socklen_t)sizeof(struct sockaddr_in)) {
        struct sockaddr_in moved;
        memcpy(&moved, to, sizeof moved);
        const unsigned port = ntohs(moved.sin_port);
        const long by = strtol(shift, NULL, 10);
        if ((ntohl(moved.sin_addr.s_addr) >> 24) == 127 && port > 0 && port < 1024 && by > 0 && port + by < 65536) {
            moved.sin_port = htons((unsigned short)(port + by));
            return real_connect(fd, (const struct sockaddr*)&moved, sizeof moved);
        }
    }
    return real_connect(fd, to, size);
}
