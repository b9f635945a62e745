/* Preloaded into the program by the update cases: the nth change of a name under
   TALP_STEP_DIR (a rename or a file's removal, counted from 1 as TALP_STEP_KILL says) kills
   the process before it is made, as a player's kill -9 or a power cut would at that moment.
   Removed folders are not counted: they held nothing by then. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int under(const char* path)
{
    const char* dir = getenv("TALP_STEP_DIR");
    if (!dir || *dir != '/' || !path) return 0;
    const size_t n = strlen(dir);
    return strncmp(path, dir, n) == 0;
}

static void step(const char* a, const char* b)
{
    static int seen;
    if (!under(a) && !under(b)) return;
    const char* kill = getenv("TALP_STEP_KILL");
    if (kill && __atomic_add_fetch(&seen, 1, __ATOMIC_SEQ_CST) == atoi(kill)) raise(SIGKILL);
}

#define REAL(name)                                                                                                     \
    static __typeof__(&name) real_##name;                                                                              \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

int rename(const char* from, const char* to)
{
    REAL(rename);
    step(from, to);
    return real_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    REAL(renameat);
    step(from, to);
    return real_renameat(fromDir, from, toDir, to);
}

int remove(const char* path)
{
    REAL(remove);
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) step(path, NULL);
    return real_remove(path);
}

int unlink(const char* path)
{
    REAL(unlink);
    step(path, NULL);
    return real_unlink(path);
}
