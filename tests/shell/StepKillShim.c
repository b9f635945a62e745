/* Preloaded into the program by the update cases: the nth change of a name under
   TALP_STEP_DIR (a rename or a file's removal, counted from 1 as TALP_STEP_KILL says) kills
   the process before it is made, as a player's kill -9 or a power cut would at that moment.
   Removed folders are not counted: they held nothing by then.
   TALP_STEP_PAUSE (a step number) holds the process before that step instead: it makes the file
   TALP_STEP_PAUSED and goes on once that file is gone (two minutes at most), so a case can start
   another program while an install is half made.
   TALP_STEP_LOG (a file) gets a line per step and per fsync of a file or folder under the
   folder, in the order they were made: "rename FROM TO", "remove PATH", "fsync PATH". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The folder itself ("dir" for TALP_STEP_DIR "dir/") is under it too. */
static int under(const char* path)
{
    const char* dir = getenv("TALP_STEP_DIR");
    if (!dir || *dir != '/' || !path) return 0;
    size_t n = strlen(dir);
    if (n > 1 && dir[n - 1] == '/') --n;
    return strncmp(path, dir, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

static void note(const char* what, const char* a, const char* b)
{
    const char* logPath = getenv("TALP_STEP_LOG");
    if (!logPath) return;
    char line[8192];
    const int n = snprintf(line, sizeof line, "%s %s%s%s\n", what, a, b ? " " : "", b ? b : "");
    if (n <= 0 || (size_t)n >= sizeof line) return;
    const int fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    /* One write with O_APPEND: the lines of the program's threads do not mix. A line that
       does not fit is missing from the record, and the case reading it fails. */
    const ssize_t written = write(fd, line, (size_t)n);
    (void)written;
    close(fd);
}

static void pause_here(const char* marker)
{
    const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    close(fd);
    const struct timespec tick = {0, 20 * 1000 * 1000};
    struct stat st;
    for (int i = 0; i < 6000 && stat(marker, &st) == 0; ++i)
        nanosleep(&tick, NULL);
}

static void step(const char* what, const char* a, const char* b)
{
    static int seen;
    if (!under(a) && !under(b)) return;
    const int nth = __atomic_add_fetch(&seen, 1, __ATOMIC_SEQ_CST);
    const char* kill = getenv("TALP_STEP_KILL");
    if (kill && nth == atoi(kill)) raise(SIGKILL);
    const char* pause = getenv("TALP_STEP_PAUSE");
    const char* marker = getenv("TALP_STEP_PAUSED");
    if (pause && marker && nth == atoi(pause)) pause_here(marker);
    note(what, a, b);
}

#define REAL(name)                                                                                                     \
    static __typeof__(&name) real_##name;                                                                              \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

int rename(const char* from, const char* to)
{
    REAL(rename);
    step("rename", from, to);
    return real_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    REAL(renameat);
    step("rename", from, to);
    return real_renameat(fromDir, from, toDir, to);
}

int remove(const char* path)
{
    REAL(remove);
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) step("remove", path, NULL);
    return real_remove(path);
}

int unlink(const char* path)
{
    REAL(unlink);
    step("remove", path, NULL);
    return real_unlink(path);
}

int fsync(int fd)
{
    REAL(fsync);
    const int r = real_fsync(fd);
    /* Noted once made: what it synced is on the disk from here. */
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = r == 0 ? readlink(link, path, sizeof path - 1) : -1;
    if (n > 0) {
        path[n] = '\0';
        if (under(path)) note("fsync", path, NULL);
    }
    return r;
}
