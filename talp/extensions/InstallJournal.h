// An updater's install into its storage folder, made safe against a process that dies half way:
// the journal (the plan of the install's moves, on the disk before the first one), its undoing
// by the next updater that opens the storage, and the lock that keeps the installs and
// recoveries of one storage apart among threads and programs. For the updaters of this folder;
// it knows no download and no package, only files of the storage and the install's work folder.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace talp {
namespace extension {

// The moves of one install, in the order they are made. A move's index names its set-aside
// original ("replaced/<index>" in the work folder).
struct InstallPlan
{
    std::vector<std::string> folders; // made by the install, parents first
    std::vector<std::string> files;
    std::vector<bool> replaces;
};

enum class JournalState
{
    Absent,  // no install had begun to move, or the last one's moves all stand
    Whole,   // the plan of an install that may have moved some files
    Damaged, // there, but not as it was written: which moves were planned is not known
};

// The journal of one storage. Journal first, sync, move, sync; removing the journal is the
// commit point. Its log lines name `owner`, the updater.
class InstallJournal
{
public:
    // The storage path a name stands for; false for one that leaves the storage or is one of
    // the updater's own. Every record read back goes through it: a journal is input too.
    using NameCheck = bool (*)(const std::string& entry, std::string* name);

    // Both paths end in '/'; workPath is the install's own folder inside the storage.
    InstallJournal(const char* owner, const std::string& storagePath, const std::string& workPath,
                   NameCheck storageName);

    const std::string& path() const { return _path; }
    // Where the originals the install replaces are set aside.
    std::string savedPath() const { return _workPath + "replaced/"; }
    bool exists() const;

    // The plan, whole under the journal's name, synced with the work folder and the storage.
    bool write(const InstallPlan& plan) const;
    // After the moves reached the disk: the new version stands from here.
    bool commit() const;
    // Drops the journal of an install that moved nothing, or whose moves were put back.
    void discard() const;

    // Puts back whatever moves of the plan were made, whichever they were: each file's state
    // is read from what is where, so this runs again safely after it was itself cut short.
    bool rollBack(const InstallPlan& plan, const std::string& unpackPath) const;
    // What a dead process left in the work folder: with a whole journal its moves are put back
    // and the folder goes; false, logged, when some could not be put back or the journal is
    // damaged while originals are set aside (they are then kept for a person).
    bool recover() const;

    // The records' structure only; recover checks the names they hold. `why` says what is
    // wrong with a damaged one.
    static JournalState read(const std::string& path, InstallPlan* plan, std::string* why);

private:
    const char* _owner;
    std::string _storagePath;
    std::string _workPath;
    std::string _path;
    NameCheck _storageName;
};

// How long an install waits for another one of the same storage (a second copy of the game)
// to end; a recovery does not wait, the running install is no leftover.
constexpr std::chrono::seconds kInstallLockWait{60};

// Install and recovery of one storage run one at a time, among threads and programs alike. The
// lock is on the storage folder itself, so it leaves nothing in the storage, works on a
// read-only one and goes with the process that held it.
class StorageLock
{
public:
    explicit StorageLock(const std::string& storagePath);
    ~StorageLock();
    StorageLock(const StorageLock&) = delete;
    StorageLock& operator=(const StorageLock&) = delete;

    // Waits up to `wait` while another holds the storage.
    bool take(std::chrono::milliseconds wait);
    bool held() const { return _held; }
    // Another install or recovery holds the storage.
    bool busy() const;
    int error() const { return _error; }

    // A file system that offers no lock (a network one may not) leaves the storage as it was
    // before locks: the work runs without one, with a log line naming `owner`. False when
    // another install holds the storage.
    bool heldOrGoOn(const char* owner, const std::string& storagePath) const;

private:
    int _fd;
    int _error;
    bool _held = false;
};

// fsync of a file or a folder; false when it cannot be opened or synced.
bool syncPath(const std::string& path, bool folder);
// After moves into the storage: syncs the storage folder, each folder the moved files (paths
// relative to it) went into, and `extra` folders, so the moves reach the disk before the step
// that makes them stand.
void syncMovedInto(const std::string& storagePath, const std::vector<std::string>& files,
                   const std::vector<std::string>& extra = {});

} // namespace extension
} // namespace talp
