#include "talp/network/TrustFolderWatch.h"

#include "talp/foundation/Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace talp {
namespace network {

namespace {

// What rewrites, replaces, links, removes or creates an entry; not what reads one.
constexpr uint32_t kWatchedEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// On a file itself: a write through any of its names, and a name added or removed (its link
// count, an attribute change), which no folder of another name is told of.
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// A path cut into its folder and its last name; trailing slashes do not count.
void splitPath(std::string path, std::string& folder, std::string& name)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// A path's state as a watched store's transfers look at it: for a folder, what it is (a mount
// over it, or a folder above it replaced, raises no event in it); for a file, its whole state.
std::string glanceAt(const std::string& path, bool folder)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "missing";
    char line[128];
    if (folder)
        std::snprintf(line, sizeof line, "%llu:%llu", static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
    else
        std::snprintf(line, sizeof line, "%llu:%llu:%lld:%lld.%09ld:%lld.%09ld",
                      static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                      static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    return line;
}

} // namespace

bool isHashedName(const char* name)
{
    for (int i = 0; i < 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    const char* at = name + 8;
    if (*at++ != '.') return false;
    if (*at == 'r') ++at;
    if (!std::isdigit(static_cast<unsigned char>(*at))) return false;
    while (std::isdigit(static_cast<unsigned char>(*at)))
        ++at;
    return *at == '\0';
}

void FolderInterest::merge(FolderInterest&& o)
{
    hashedNames = hashedNames || o.hashedNames;
    if (names.empty())
        names = std::move(o.names);
    else
        names.insert(o.names.begin(), o.names.end());
}

bool FolderInterest::matches(const char* name) const
{
    // Without a name the event is the folder's own.
    if (name[0] == '\0') return true;
    return (hashedNames && isHashedName(name)) || names.count(name) != 0;
}

bool glancesHold(const std::vector<Glance>& glances)
{
    for (const Glance& g : glances) {
        if (glanceAt(g.path, g.folder) != g.state) return false;
    }
    return true;
}

bool WatchPlan::linksUnchanged() const
{
    for (const auto& link : links) {
        char target[PATH_MAX];
        const ssize_t n = readlink(link.first.c_str(), target, sizeof target - 1);
        if (n <= 0 || link.second.compare(0, std::string::npos, target, size_t(n)) != 0) return false;
    }
    return true;
}

namespace {

// The path's last name in its folder, and every link on the way from it to what it names,
// resolved component by component as the system resolves it: a link anywhere on the way (a
// folder switched by re-pointing a link) changes what is read through the path as much as the
// last one does. Each link's name is watched in its folder. The path resolved, empty where it
// leads nowhere yet.
std::string planPath(WatchPlan& plan, const std::string& path)
{
    if (path.empty()) return std::string();
    std::string done; // resolved so far, with no link in it; empty for the root
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::string();
        done = std::strcmp(cwd, "/") == 0 ? "" : cwd;
    }
    std::vector<std::string> rest; // the names still to resolve, the next one last
    auto push = [&rest](const std::string& p) {
        std::vector<std::string> names;
        for (size_t from = 0; from <= p.size();) {
            size_t end = p.find('/', from);
            if (end == std::string::npos) end = p.size();
            if (end > from) names.push_back(p.substr(from, end - from));
            from = end + 1;
        }
        rest.insert(rest.end(), names.rbegin(), names.rend());
    };
    push(path);
    for (int hops = 0; !rest.empty();) {
        const std::string name = std::move(rest.back());
        rest.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            done.erase(std::min(done.size(), done.find_last_of('/')));
            continue;
        }
        const std::string folder = done.empty() ? "/" : done;
        const std::string at = done + "/" + name;
        const bool last = rest.empty();
        if (!last && plan.plainFolders.count(at)) {
            done = at;
            continue;
        }
        char target[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            const int error = errno;
            if (last || error == ENOENT || error == ENOTDIR) {
                // Below a missing name nothing is read until it comes.
                plan.folders[folder].names.insert(name);
                return last && error != ENOENT && error != ENOTDIR ? at : std::string();
            }
            plan.plainFolders.insert(at);
            done = at;
            continue;
        }
        target[n] = '\0';
        plan.folders[folder].names.insert(name);
        plan.links.emplace_back(at, target);
        if (++hops > 40) return std::string();
        if (target[0] == '/') done.clear();
        push(target);
    }
    return done.empty() ? "/" : done;
}

// A file the store reads: watched on its own; looked at by every transfer too while it has more
// than one name.
void planOtherNames(WatchPlan& plan, const std::string& path, const struct stat& st)
{
    if (!S_ISREG(st.st_mode)) return;
    plan.files.push_back(path);
    if (st.st_nlink > 1) plan.glances.push_back({path, false, glanceAt(path, false)});
}

} // namespace

WatchPlan planWatch(const std::string& file, const std::vector<std::string>& folders)
{
    WatchPlan plan;
    planPath(plan, file);
    struct stat st;
    if (stat(file.c_str(), &st) == 0) planOtherNames(plan, file, st);
    for (const std::string& folder : folders) {
        // Its entries' relative links lead from where the folder itself leads.
        const std::string resolved = planPath(plan, folder);
        const std::string base = resolved.empty() ? folder : resolved;
        plan.folders[folder].hashedNames = true;
        DIR* d = opendir(folder.c_str());
        if (!d) continue;
        while (const dirent* e = readdir(d)) {
            if (!isHashedName(e->d_name)) continue;
            const std::string entry = folder + "/" + e->d_name;
            if (e->d_type == DT_REG) {
                // One look for its link count: a hard link is written through its other names.
                if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) planOtherNames(plan, entry, st);
                continue;
            }
            if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
            char target[PATH_MAX];
            const ssize_t n = readlink(entry.c_str(), target, sizeof target - 1);
            if (n <= 0) {
                if (e->d_type == DT_UNKNOWN && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    planOtherNames(plan, entry, st);
                continue;
            }
            target[n] = '\0';
            plan.links.emplace_back(entry, target);
            // The entry's own name is among the hashed names; what it leads to is not.
            planPath(plan, target[0] == '/' ? std::string(target) : base + "/" + target);
            if (stat(entry.c_str(), &st) == 0) planOtherNames(plan, entry, st);
        }
        closedir(d);
    }
    return plan;
}

bool TrustFolderWatch::open()
{
    if (!_opened) {
        _opened = true;
        _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (_fd < 0)
            logError("HTTPS: the certificate folders cannot be watched (%s); every transfer looks at them again",
                     std::strerror(errno));
    }
    return _fd >= 0;
}

bool TrustFolderWatch::watch(uint64_t* changes, WatchPlan& plan)
{
    if (!open()) return false;
    std::map<int, FolderInterest> added;
    bool ok = true;
    for (auto& planned : plan.folders) {
        std::string folder = planned.first;
        FolderInterest interest = std::move(planned.second);
        for (;;) {
            // Looked at before the watch is placed: a folder replaced in between reads as changed.
            std::string seen = glanceAt(folder, true);
            const int wd = inotify_add_watch(_fd, folder.c_str(), kWatchedEvents);
            const int error = errno;
            if (wd >= 0) {
                added[wd].merge(std::move(interest));
                plan.glances.push_back({folder, true, std::move(seen)});
                break;
            }
            std::string parent, name;
            splitPath(folder, parent, name);
            // A folder that is not there (or not readable) yet: its own folder tells when it comes.
            if ((error != ENOENT && error != ENOTDIR && error != EACCES) || name.empty() || parent == folder) {
                if (ok)
                    logError("HTTPS: cannot watch %s (%s); its store's transfers look at its files again each time",
                             folder.c_str(), std::strerror(error));
                ok = false;
                break;
            }
            interest = FolderInterest();
            interest.names.insert(name);
            folder = parent;
        }
        if (!ok) break;
    }
    for (size_t i = 0; ok && i < plan.files.size(); ++i) {
        const std::string& file = plan.files[i];
        // Through a link to what it names. An interest without names: every event counts.
        const int wd = inotify_add_watch(_fd, file.c_str(), kFileEvents);
        const int error = errno;
        if (wd >= 0) {
            added[wd];
            continue;
        }
        // Gone since the plan, or out of reach: its folder's watch tells what comes.
        if (error == ENOENT || error == ENOTDIR || error == EACCES) continue;
        logError("HTTPS: cannot watch %s (%s); its store's transfers look at its files again each time", file.c_str(),
                 std::strerror(error));
        ok = false;
    }
    plan.files.clear();
    for (auto& w : _watches)
        w.second.erase(changes);
    if (ok) {
        for (auto& a : added)
            _watches[a.first][changes] = std::move(a.second);
    } else {
        for (auto& a : added)
            _watches[a.first];
    }
    dropEmpty();
    return ok;
}

void TrustFolderWatch::forget(uint64_t* changes)
{
    for (auto& w : _watches)
        w.second.erase(changes);
    dropEmpty();
}

void TrustFolderWatch::dropEmpty()
{
    for (auto it = _watches.begin(); it != _watches.end();) {
        if (!it->second.empty()) {
            ++it;
            continue;
        }
        inotify_rm_watch(_fd, it->first);
        it = _watches.erase(it);
    }
}

void TrustFolderWatch::drain(const std::function<void()>& lost)
{
    if (_fd < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = read(_fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                lost();
                continue;
            }
            auto it = _watches.find(e->wd);
            if (it == _watches.end()) continue;
            for (auto& interested : it->second) {
                if (interested.second.matches(e->len ? e->name : "")) ++*interested.first;
            }
            // The folder is gone, and its watch with it.
            if (e->mask & IN_IGNORED) {
                for (auto& interested : it->second)
                    ++*interested.first;
                _watches.erase(it);
            }
        }
    }
}

} // namespace network
} // namespace talp
