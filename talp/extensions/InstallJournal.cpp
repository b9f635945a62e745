#include "talp/extensions/InstallJournal.h"

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace talp {
namespace extension {

namespace {

constexpr const char* JOURNAL_FILE = "journal";
// Written whole here first: a journal under its own name was once whole, so one that is not
// was damaged since, and an install cut while writing it had moved nothing.
constexpr const char* JOURNAL_PART_FILE = "journal.part";

// Whether the folder holds anything (a missing one holds nothing).
bool holdsEntries(const std::string& folder)
{
    std::error_code ec;
    const bool empty = std::filesystem::is_empty(folder, ec);
    // One that cannot be read may hold originals.
    return ec ? ec != std::errc::no_such_file_or_directory : !empty;
}

} // namespace

bool syncPath(const std::string& path, bool folder)
{
    const int fd = open(path.c_str(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

void syncMovedInto(const std::string& storagePath, const std::vector<std::string>& files,
                   const std::vector<std::string>& extra)
{
    std::set<std::string> touched(extra.begin(), extra.end());
    touched.insert(storagePath);
    for (const auto& rel : files) {
        const size_t slash = rel.rfind('/');
        if (slash != std::string::npos) touched.insert(storagePath + rel.substr(0, slash + 1));
    }
    for (const auto& folder : touched)
        syncPath(folder, true);
}

InstallJournal::InstallJournal(const char* owner, const std::string& storagePath, const std::string& workPath,
                               NameCheck storageName)
    : _owner(owner), _storagePath(storagePath), _workPath(workPath), _path(workPath + JOURNAL_FILE),
      _storageName(storageName)
{
}

bool InstallJournal::exists() const
{
    struct stat st;
    return lstat(_path.c_str(), &st) == 0;
}

// Records are NUL-terminated (no path holds a NUL); the last one marks the journal whole.
// 'd' a folder made, 'r' a file replaced, 'n' a new file, 'e' the end.
bool InstallJournal::write(const InstallPlan& plan) const
{
    std::string text;
    for (const auto& folder : plan.folders)
        text += "d" + folder + '\0';
    for (size_t i = 0; i < plan.files.size(); ++i)
        text += (plan.replaces[i] ? "r" : "n") + plan.files[i] + '\0';
    text += std::string("e") + '\0';
    const std::string part = _workPath + JOURNAL_PART_FILE;
    FILE* f = fopen(part.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size() && fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    ok = ok && std::rename(part.c_str(), _path.c_str()) == 0;
    if (!ok) std::remove(part.c_str());
    return ok && syncPath(_workPath, true) && syncPath(_storagePath, true);
}

bool InstallJournal::commit() const
{
    return std::remove(_path.c_str()) == 0 && syncPath(_workPath, true);
}

void InstallJournal::discard() const
{
    std::remove(_path.c_str());
}

JournalState InstallJournal::read(const std::string& path, InstallPlan* plan, std::string* why)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT) return JournalState::Absent;
        *why = std::string("unreadable: ") + std::strerror(errno);
        return JournalState::Damaged;
    }
    std::string text;
    char buf[8192];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    const bool readError = ferror(f) != 0;
    fclose(f);
    if (readError) {
        *why = "unreadable";
        return JournalState::Damaged;
    }
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        if (end == std::string::npos) break;
        const std::string rel = text.substr(start + 1, end - start - 1);
        switch (end == start ? '\0' : text[start]) {
        case 'd':
            plan->folders.push_back(rel);
            break;
        case 'r':
        case 'n':
            plan->files.push_back(rel);
            plan->replaces.push_back(text[start] == 'r');
            break;
        case 'e':
            if (end + 1 == text.size() && rel.empty()) return JournalState::Whole;
            *why = "bytes after its end";
            return JournalState::Damaged;
        default:
            *why = "a record of no kind at byte " + std::to_string(start);
            return JournalState::Damaged;
        }
        start = end + 1;
    }
    *why = text.empty() ? "empty" : "cut short after " + std::to_string(text.size()) + " bytes";
    return JournalState::Damaged;
}

bool InstallJournal::rollBack(const InstallPlan& plan, const std::string& unpackPath) const
{
    const std::string saved = savedPath();
    bool ok = true;
    struct stat st;
    for (size_t i = plan.files.size(); i-- > 0;) {
        const std::string target = _storagePath + plan.files[i];
        if (plan.replaces[i]) {
            const std::string original = saved + std::to_string(i);
            if (lstat(original.c_str(), &st) != 0) continue; // never set aside, or already back
            if (std::rename(original.c_str(), target.c_str()) != 0) {
                logError("%s: cannot put back %s: %s", _owner, plan.files[i].c_str(), std::strerror(errno));
                ok = false;
            }
        } else if (lstat((unpackPath + plan.files[i]).c_str(), &st) != 0 && lstat(target.c_str(), &st) == 0) {
            if (std::remove(target.c_str()) != 0) {
                logError("%s: cannot remove %s: %s", _owner, plan.files[i].c_str(), std::strerror(errno));
                ok = false;
            }
        }
    }
    for (auto folder = plan.folders.rbegin(); folder != plan.folders.rend(); ++folder)
        rmdir((_storagePath + *folder).c_str());
    return ok;
}

bool InstallJournal::recover() const
{
    struct stat st;
    if (lstat(_workPath.c_str(), &st) != 0) return true;
    InstallPlan plan;
    std::string damage;
    JournalState state = read(_path, &plan, &damage);
    // A journal is input like any other: a record naming no file of the storage is damage, never
    // a path to move or remove.
    std::vector<std::string> names = plan.folders;
    names.insert(names.end(), plan.files.begin(), plan.files.end());
    for (const auto& rel : names) {
        std::string name;
        if (state == JournalState::Whole && (!_storageName(rel, &name) || name != rel || name.empty())) {
            damage = "a record names \"" + rel + "\", no file of the storage";
            state = JournalState::Damaged;
        }
    }
    if (state == JournalState::Damaged) {
        if (holdsEntries(savedPath())) {
            // Which original was which is lost with the journal: they are kept for a person to
            // put back, and no install runs over them.
            logError("%s: the install journal of %s is damaged (%s): the storage may hold part of "
                     "an install, and the originals it set aside are kept in %s",
                     _owner, _storagePath.c_str(), damage.c_str(), savedPath().c_str());
            return false;
        }
        logError("%s: the install journal of %s is damaged (%s); nothing was set aside, but files it "
                 "added may stay",
                 _owner, _storagePath.c_str(), damage.c_str());
    } else if (state == JournalState::Whole) {
        log("%s: an install into %s did not finish; its files are put back", _owner, _storagePath.c_str());
        if (!rollBack(plan, _workPath + "files/")) {
            // The set-aside originals stay where the next try finds them.
            logError("%s: the storage %s keeps an unfinished install", _owner, _storagePath.c_str());
            return false;
        }
    }
    FileUtils::getInstance()->removeDirectory(_workPath);
    return true;
}

StorageLock::StorageLock(const std::string& storagePath)
    : _fd(open(storagePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), _error(_fd < 0 ? errno : 0)
{
}

StorageLock::~StorageLock()
{
    // Closing lets go of the lock.
    if (_fd >= 0) close(_fd);
}

bool StorageLock::take(std::chrono::milliseconds wait)
{
    if (_fd < 0 || _held) return _held;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (flock(_fd, LOCK_EX | LOCK_NB) == 0) {
            _held = true;
            return true;
        }
        _error = errno;
        if (_error == EINTR) continue;
        if (_error != EWOULDBLOCK || std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool StorageLock::busy() const
{
    return !_held && _error == EWOULDBLOCK;
}

bool StorageLock::heldOrGoOn(const char* owner, const std::string& storagePath) const
{
    if (_held || busy()) return _held;
    // A storage that is not there holds nothing to keep apart.
    if (_error != ENOENT)
        log("%s: the storage %s takes no lock (%s); its install runs without one", owner, storagePath.c_str(),
            std::strerror(_error));
    return true;
}

} // namespace extension
} // namespace talp
