/* Preloaded into the program by the game socket's thread case: once the process has connected
   to the port TALP_REFUSE_THREAD_PORT, the nth thread start after it (counted from 1 as
   TALP_REFUSE_THREAD_NTH says) fails with EAGAIN, as a thread limit would refuse it; every other
   start is made. A connection's threads start right after its connect, so n picks one of them. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/socket.h>

static int s_armed;
static int s_started;

#define REAL(name)                                                                                                     \
    static __typeof__(&name) real_##name;                                                                              \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

int connect(int fd, const struct sockaddr* address, socklen_t length)
{
    REAL(connect);
    const char* port = getenv("TALP_REFUSE_THREAD_PORT");
    if (port && address && address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in) &&
        ntohs(((const struct sockaddr_in*)address)->sin_port) == atoi(port))
        __atomic_store_n(&s_armed, 1, __ATOMIC_SEQ_CST);
    return real_connect(fd, address, length);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    REAL(pthread_create);
    const char* nth = getenv("TALP_REFUSE_THREAD_NTH");
    if (nth && __atomic_load_n(&s_armed, __ATOMIC_SEQ_CST) &&
        __atomic_add_fetch(&s_started, 1, __ATOMIC_SEQ_CST) == atoi(nth))
        return EAGAIN;
    return real_pthread_create(thread, attr, start, arg);
}
