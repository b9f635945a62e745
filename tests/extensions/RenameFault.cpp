/*
 * Counts the renames that touch one folder and makes a chosen one fail or end the process, from
 * state that the arming functions reset under a mutex.
 */
#include "RenameFault.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex renameFaultLock;
std::string renameFaultFolder;
int renameFaultAt = 0;
int renameFaultSeen = 0;
bool renameFaultDies = false;

bool underFaultFolder(const char* path)
{
    // The empty folder is ruled out first, since a zero-length compare would match every path.
    return path && !renameFaultFolder.empty() &&
           std::strncmp(path, renameFaultFolder.c_str(), renameFaultFolder.size()) == 0;
}

} // namespace

// Stands in for the C library's rename in this program, the engine's calls included.
extern "C" int rename(const char* from, const char* to) noexcept
{
    {
        std::lock_guard<std::mutex> hold(renameFaultLock);
        if (underFaultFolder(from) || underFaultFolder(to)) {
            // The count runs on past the match: armed with 4, the fifth call goes through again.
            if (++renameFaultSeen == renameFaultAt) {
                if (renameFaultDies) _exit(137);
                errno = EIO;
                return -1;
            }
        }
    }
    // Calling rename here would re-enter this function.
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace talp {
namespace test {

void failRenameUnder(const std::string& folder, int nth)
{
    std::lock_guard<std::mutex> hold(renameFaultLock);
    renameFaultFolder = folder;
    renameFaultAt = nth;
    renameFaultSeen = 0;
    renameFaultDies = false;
}

void dieAtRenameUnder(const std::string& folder, int nth)
{
    // Runs before the lock below, as the mutex is not recursive, and before the flag is set, as it
    // clears it.
    failRenameUnder(folder, nth);
    std::lock_guard<std::mutex> hold(renameFaultLock);
    renameFaultDies = true;
}

int renamesSeen()
{
    std::lock_guard<std::mutex> hold(renameFaultLock);
    return renameFaultSeen;
}

} // namespace test
} // namespace talp
