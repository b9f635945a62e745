/* Preloaded by the full-disk cases: files opened under TALP_ENOSPC_DIR fail the calls named in
   TALP_ENOSPC_CALLS ("write", "flush", "fsync", "close", comma separated) with ENOSPC, as on a
   full disk, so those cases run without the right to mount a small file system. "inotify" fails
   the watches of paths under it with ENOSPC, as the system's limit of watches does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

/* Descriptors numbered at or above this are never marked, so calls on them go to the real
   function. */
#define MAX_FDS 65536

/* One flag per descriptor number: set from the path when a file is opened, cleared when it is
   closed. The later calls get only a number or a stream, so this table is how they know that a
   file lies under the folder. */
static unsigned char tracked[MAX_FDS];

/* Only an absolute path counts. With the variable unset, empty or relative this is NULL, under()
   then matches nothing and every call goes through unchanged. */
static const char* fullDir(void)
{
    const char* dir = getenv("TALP_ENOSPC_DIR");
    return dir && *dir == '/' ? dir : NULL;
}

/* Matches whole names between commas, not parts of them. With "write,fsync", looking for "fsync"
   finds it at offset 6, after a comma and before the end, so the answer is 1; a search for "sync"
   would stop at offset 7, where the character before is 'f', and answer 0. */
static int failing(const char* call)
{
    const char* calls = getenv("TALP_ENOSPC_CALLS");
    if (!calls) return 0;
    const size_t n = strlen(call);
    for (const char* p = calls; (p = strstr(p, call)) != NULL; p += n) {
        if ((p == calls || p[-1] == ',') && (p[n] == '\0' || p[n] == ',')) return 1;
    }
    return 0;
}

/* The character after the prefix must end the path or start a new component. With the folder
   "/tmp/full", "/tmp/full/a" and "/tmp/full" itself match, while "/tmp/fuller" has 'e' at that
   place and does not. An equal prefix proves that path has at least n characters, so reading
   path[n] stays inside the string. */
static int under(const char* path)
{
    const char* dir = fullDir();
    if (!dir || !path) return 0;
    const size_t n = strlen(dir);
    return strncmp(path, dir, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

/* Writes the flag for files outside the folder too, as 0, so a reused number does not keep the
   mark of an earlier file. A failed open gives -1 and leaves the table alone. */
static void track(int fd, const char* path)
{
    if (fd >= 0 && fd < MAX_FDS) tracked[fd] = (unsigned char)under(path);
}

static int isTracked(int fd)
{
    return fd >= 0 && fd < MAX_FDS && tracked[fd];
}

/* A null stream counts as untracked, so fflush(NULL) reaches the real function. */
static int streamTracked(FILE* f)
{
    return f && isTracked(fileno(f));
}

/* The failure of the calls that report by -1 and errno. */
static int fail(void)
{
    errno = ENOSPC;
    return -1;
}

/* Looks up the next definition of the function after this library's own and keeps it in a static
   of the calling wrapper. Calling the plain name there instead would enter the wrapper again
   without end. */
#define REAL(name)                                                                                                     \
    static __typeof__(&name) real_##name;                                                                              \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

/* Opening itself is left to succeed or fail as it really does. The new descriptor is marked
   straight after, while the path is still known. */
#define OPEN_LIKE(name)                                                                                                \
    int name(const char* path, int flags, ...)                                                                         \
    {                                                                                                                  \
        REAL(name);                                                                                                    \
        mode_t mode = 0;                                                                                               \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                                           \
            va_list ap;                                                                                                \
            va_start(ap, flags);                                                                                       \
            mode = va_arg(ap, mode_t);                                                                                 \
            va_end(ap);                                                                                                \
        }                                                                                                              \
        int fd = real_##name(path, flags, mode);                                                                       \
        track(fd, path);                                                                                               \
        return fd;                                                                                                     \
    }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                                                                              \
    int name(int dirfd, const char* path, int flags, ...)                                                              \
    {                                                                                                                  \
        REAL(name);                                                                                                    \
        mode_t mode = 0;                                                                                               \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                                           \
            va_list ap;                                                                                                \
            va_start(ap, flags);                                                                                       \
            mode = va_arg(ap, mode_t);                                                                                 \
            va_end(ap);                                                                                                \
        }                                                                                                              \
        int fd = real_##name(dirfd, path, flags, mode);                                                                \
        track(fd, path);                                                                                               \
        return fd;                                                                                                     \
    }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

int creat(const char* path, mode_t mode)
{
    /* Goes through the open defined here, which marks the descriptor. */
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode)
{
    return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

/* A stream is marked by the descriptor below it, so the stream calls and the descriptor calls
   share one table. */
#define FOPEN_LIKE(name)                                                                                               \
    FILE* name(const char* path, const char* mode)                                                                     \
    {                                                                                                                  \
        REAL(name);                                                                                                    \
        FILE* f = real_##name(path, mode);                                                                             \
        if (f) track(fileno(f), path);                                                                                 \
        return f;                                                                                                      \
    }
FOPEN_LIKE(fopen)
FOPEN_LIKE(fopen64)

ssize_t write(int fd, const void* buf, size_t n)
{
    REAL(write);
    /* The failure comes before the real call, so none of the bytes reach the file. */
    if (isTracked(fd) && failing("write")) return fail();
    return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off)
{
    REAL(pwrite);
    if (isTracked(fd) && failing("write")) return fail();
    return real_pwrite(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off)
{
    REAL(pwrite64);
    if (isTracked(fd) && failing("write")) return fail();
    return real_pwrite64(fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* iov, int count)
{
    REAL(writev);
    if (isTracked(fd) && failing("write")) return fail();
    return real_writev(fd, iov, count);
}

int fsync(int fd)
{
    REAL(fsync);
    if (isTracked(fd) && failing("fsync")) return fail();
    return real_fsync(fd);
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    /* Answers to "fsync" as well; there is no separate name for it in the list. */
    if (isTracked(fd) && failing("fsync")) return fail();
    return real_fdatasync(fd);
}

int close(int fd)
{
    REAL(close);
    const int was = isTracked(fd);
    /* The flag is read and cleared before the real close. Once that returns, another thread may be
       given the same number, and clearing it then would wipe the mark of the new file. */
    if (fd >= 0 && fd < MAX_FDS) tracked[fd] = 0;
    const int r = real_close(fd);
    /* The descriptor is really closed by now, even though the caller is told of a failure; a real
       error of close is passed on as it is. */
    if (r == 0 && was && failing("close")) return fail();
    return r;
}

/* Stdio writes through libc's own write, which cannot be interposed: the stream calls are. */
static void markError(FILE* f)
{
    /* Sets glibc's own error flag in the stream, so ferror() answers true afterwards, as it does
       after a real failed write. */
    f->_flags |= _IO_ERR_SEEN;
    errno = ENOSPC;
}

size_t fwrite(const void* buf, size_t size, size_t n, FILE* f)
{
    REAL(fwrite);
    /* Fails at once, before anything enters the stream's buffer, instead of waiting for a flush. */
    if (streamTracked(f) && failing("write")) {
        markError(f);
        return 0;
    }
    return real_fwrite(buf, size, n, f);
}

int fputs(const char* s, FILE* f)
{
    REAL(fputs);
    if (streamTracked(f) && failing("write")) {
        markError(f);
        return EOF;
    }
    return real_fputs(s, f);
}

int fputc(int c, FILE* f)
{
    REAL(fputc);
    if (streamTracked(f) && failing("write")) {
        markError(f);
        return EOF;
    }
    return real_fputc(c, f);
}

int fflush(FILE* f)
{
    REAL(fflush);
    /* Flushing is what writes buffered bytes, so "write" fails it too. With nothing pending there
       is nothing to lose, and the real call runs. */
    if (streamTracked(f) && (failing("flush") || failing("write")) && __fpending(f) > 0) {
        /* The buffered bytes never reach the disk. */
        __fpurge(f);
        markError(f);
        return EOF;
    }
    return real_fflush(f);
}

int fclose(FILE* f)
{
    REAL(fclose);
    if (!streamTracked(f)) return real_fclose(f);
    const int fd = fileno(f);
    /* Taken before the real fclose, which frees the stream: neither fileno nor __fpending may be
       asked afterwards. */
    const int lost = (failing("flush") || failing("write")) && __fpending(f) > 0;
    /* Without the purge the real fclose would write the pending bytes to the file after all. */
    if (lost) __fpurge(f);
    if (fd >= 0 && fd < MAX_FDS) tracked[fd] = 0;
    const int r = real_fclose(f);
    /* The stream is gone here, so only errno is set and markError() is not used. Lost bytes count
       as a failure even when "close" is not in the list. */
    if (r == 0 && (lost || failing("close"))) {
        errno = ENOSPC;
        return EOF;
    }
    return r;
}

int inotify_add_watch(int fd, const char* path, uint32_t mask)
{
    REAL(inotify_add_watch);
    /* The watched path decides, not the descriptor, which belongs to the inotify instance. */
    if (under(path) && failing("inotify")) return fail();
    return real_inotify_add_watch(fd, path, mask);
}
