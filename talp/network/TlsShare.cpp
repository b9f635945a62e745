#include "talp/network/TlsShare.h"

#include "talp/foundation/Log.h"
#include "talp/network/CurlGlobal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <unordered_set>
#include <vector>

namespace talp {
namespace network {

namespace {

// The few OpenSSL functions the shared stores need, found in the copy libcurl already has
// open (the program links no OpenSSL of its own).
struct OpenSsl
{
    void* (*storeNew)() = nullptr;
    void (*storeFree)(void*) = nullptr;
    int (*storeUpRef)(void*) = nullptr;
    int (*loadLocations)(void*, const char*, const char*) = nullptr;
    int (*setDefaultPaths)(void*) = nullptr;
    void (*setCertStore)(void*, void*) = nullptr;
    void (*clearErrors)() = nullptr;
    const char* (*defaultFileEnv)() = nullptr;
    const char* (*defaultFile)() = nullptr;
    const char* (*defaultDirEnv)() = nullptr;
    const char* (*defaultDir)() = nullptr;
};

// Null when libcurl's TLS is not OpenSSL 3 or its functions are not there.
const OpenSsl* openSsl()
{
    static const OpenSsl* found = []() -> const OpenSsl* {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (!info || !info->ssl_version || std::strncmp(info->ssl_version, "OpenSSL/3.", 10) != 0) return nullptr;
        // Only the copy already loaded: another one would not know libcurl's contexts.
        void* ssl = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
        void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
        if (!ssl || !crypto) return nullptr;
        static OpenSsl f;
        f.storeNew = reinterpret_cast<void* (*)()>(dlsym(crypto, "X509_STORE_new"));
        f.storeFree = reinterpret_cast<void (*)(void*)>(dlsym(crypto, "X509_STORE_free"));
        f.storeUpRef = reinterpret_cast<int (*)(void*)>(dlsym(crypto, "X509_STORE_up_ref"));
        f.loadLocations =
            reinterpret_cast<int (*)(void*, const char*, const char*)>(dlsym(crypto, "X509_STORE_load_locations"));
        f.setDefaultPaths = reinterpret_cast<int (*)(void*)>(dlsym(crypto, "X509_STORE_set_default_paths"));
        f.clearErrors = reinterpret_cast<void (*)()>(dlsym(crypto, "ERR_clear_error"));
        f.defaultFileEnv = reinterpret_cast<const char* (*)()>(dlsym(crypto, "X509_get_default_cert_file_env"));
        f.defaultFile = reinterpret_cast<const char* (*)()>(dlsym(crypto, "X509_get_default_cert_file"));
        f.defaultDirEnv = reinterpret_cast<const char* (*)()>(dlsym(crypto, "X509_get_default_cert_dir_env"));
        f.defaultDir = reinterpret_cast<const char* (*)()>(dlsym(crypto, "X509_get_default_cert_dir"));
        f.setCertStore = reinterpret_cast<void (*)(void*, void*)>(dlsym(ssl, "SSL_CTX_set_cert_store"));
        if (!f.storeNew || !f.storeFree || !f.storeUpRef || !f.loadLocations || !f.setDefaultPaths || !f.clearErrors ||
            !f.setCertStore || !f.defaultFileEnv || !f.defaultFile || !f.defaultDirEnv || !f.defaultDir)
            return nullptr;
        return &f;
    }();
    return found;
}

std::atomic<uint64_t> g_arrivals[CURL_LOCK_DATA_LAST];
std::atomic<uint64_t> g_locks[CURL_LOCK_DATA_LAST];
std::atomic<uint64_t> g_unlocks[CURL_LOCK_DATA_LAST];
std::atomic<uint64_t> g_overlaps{0};
std::atomic<bool> g_watching{true};

// What OpenSSL reads for a store: the authority file, and for the default store the folders
// of SSL_CERT_DIR (or its built-in folder) too.
struct Locations
{
    std::string file;
    std::vector<std::string> folders;
    bool operator==(const Locations& o) const { return file == o.file && folders == o.folders; }
    bool operator!=(const Locations& o) const { return !(*this == o); }
};

Locations locationsOf(const OpenSsl& ssl, const std::string& caFile)
{
    Locations at;
    if (!caFile.empty()) {
        at.file = caFile;
        return at;
    }
    const char* file = std::getenv(ssl.defaultFileEnv());
    at.file = file ? file : ssl.defaultFile();
    const char* dirs = std::getenv(ssl.defaultDirEnv());
    const std::string list = dirs ? dirs : ssl.defaultDir();
    for (size_t from = 0; from <= list.size();) {
        size_t end = list.find(':', from);
        if (end == std::string::npos) end = list.size();
        if (end > from) at.folders.push_back(list.substr(from, end - from));
        from = end + 1;
    }
    return at;
}

// One path's state as far as a reload is concerned; a missing file is a state too.
void describe(std::string& out, const std::string& path)
{
    struct stat st;
    char line[160];
    if (stat(path.c_str(), &st) != 0) {
        std::snprintf(line, sizeof line, "missing;");
    } else {
        std::snprintf(line, sizeof line, "%llu:%llu:%lld:%lld.%09ld:%lld.%09ld;",
                      static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                      static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    }
    out += path;
    out += '=';
    out += line;
}

// The names OpenSSL's folder lookup reads: eight hex digits of the subject hash, '.', an 'r'
// for revocation lists, and a decimal sequence number.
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

// The hashed entries of a folder, sorted.
std::vector<std::string> hashedEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (isHashedName(e->d_name)) names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of authorities, and every entry of it the store may read: the folder's own state
// changes only when an entry comes or goes, not when one is rewritten in place or a link's
// target is replaced, and the store keeps every authority it once read from the folder.
void describeFolder(std::string& out, const std::string& folder)
{
    describe(out, folder);
    for (const std::string& name : hashedEntries(folder)) {
        const std::string path = folder + "/" + name;
        // The link itself, then what it resolves to (stat follows it).
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char line[64];
            std::snprintf(line, sizeof line, "link %llu:%lld.%09ld>", static_cast<unsigned long long>(st.st_ino),
                          static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
            out += line;
        }
        describe(out, path);
    }
}

// Where nothing can be watched: the state of everything the store reads, compared at every
// transfer.
std::string identityOf(const Locations& at)
{
    std::string id;
    describe(id, at.file);
    for (const std::string& folder : at.folders)
        describeFolder(id, folder);
    return id;
}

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

// The names of one folder whose change changes what a store reads: some named entries (a file,
// a link on the way to one, a folder), or every hashed name of a folder of authorities. The
// folder's own removal counts for both.
struct Interest
{
    bool hashedNames = false;
    std::unordered_set<std::string> names;

    void merge(Interest&& o)
    {
        hashedNames = hashedNames || o.hashedNames;
        if (names.empty())
            names = std::move(o.names);
        else
            names.insert(o.names.begin(), o.names.end());
    }
    bool matches(const inotify_event& e) const
    {
        // Without a name the event is the folder's own.
        if (e.len == 0 || e.name[0] == '\0') return true;
        return (hashedNames && isHashedName(e.name)) || names.count(e.name) != 0;
    }
};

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

// What no watch tells: each is looked at again by every transfer of a watched store, a few
// paths whatever the folders hold.
struct Glance
{
    std::string path;
    bool folder = false;
    std::string state;
};

bool glancesHold(const std::vector<Glance>& glances)
{
    for (const Glance& g : glances) {
        if (glanceAt(g.path, g.folder) != g.state) return false;
    }
    return true;
}

// What to watch for one store: the names that matter in each folder, by folder path, and the
// links read on the way (each with the target it had); and what a watch cannot see: the files
// that have other names too (a write through another name raises no event in the folders
// watched here), later the watched folders themselves.
struct WatchPlan
{
    std::map<std::string, Interest> folders;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<Glance> glances;
    // Folders on the way already known not to be links, for this plan only.
    std::unordered_set<std::string> plainFolders;

    // Whether every link still leads where it led when the plan was made.
    bool linksUnchanged() const
    {
        for (const auto& link : links) {
            char target[PATH_MAX];
            const ssize_t n = readlink(link.first.c_str(), target, sizeof target - 1);
            if (n <= 0 || link.second.compare(0, std::string::npos, target, size_t(n)) != 0) return false;
        }
        return true;
    }
};

// The path's last name in its folder, and every link on the way from it to what it names,
// resolved component by component as the system resolves it: a link anywhere on the way (a
// folder switched by re-pointing a link) changes what is read through the path as much as the
// last one does. Each link's name is watched in its folder.
void planPath(WatchPlan& plan, const std::string& path)
{
    if (path.empty()) return;
    std::string done; // resolved so far, with no link in it; empty for the root
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return;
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
                return;
            }
            plan.plainFolders.insert(at);
            done = at;
            continue;
        }
        target[n] = '\0';
        plan.folders[folder].names.insert(name);
        plan.links.emplace_back(at, target);
        if (++hops > 40) return;
        if (target[0] == '/') done.clear();
        push(target);
    }
}

// A file the store reads that has more than one name: looked at by every transfer.
void planOtherNames(WatchPlan& plan, const std::string& path, const struct stat& st)
{
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) plan.glances.push_back({path, false, glanceAt(path, false)});
}

// Reads the folders once (every hashed entry, and where a linked one leads): the one look at a
// folder's entries for each load of its store.
WatchPlan planFor(const Locations& at)
{
    WatchPlan plan;
    planPath(plan, at.file);
    struct stat st;
    if (stat(at.file.c_str(), &st) == 0) planOtherNames(plan, at.file, st);
    for (const std::string& folder : at.folders) {
        planPath(plan, folder);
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
            planPath(plan, target[0] == '/' ? std::string(target) : folder + "/" + target);
            if (stat(entry.c_str(), &st) == 0) planOtherNames(plan, entry, st);
        }
        closedir(d);
    }
    return plan;
}

struct Trust;

// The watches of every store's folders, one inotify descriptor for the process. A store counts
// a change whenever an event names something it reads; its next transfer then takes a new
// generation. Used under trustMutex.
class FolderWatch
{
public:
    // Replaces what trust watches by plan. False when the system cannot watch them (no inotify,
    // or its limits reached): the trust's files are then described at every transfer.
    // Takes the plan's folders, and adds each watched folder to its glances.
    bool watch(Trust* trust, WatchPlan& plan);
    void forget(Trust* trust);
    // Counts the changes the events since the last call show, without waiting.
    void drain();

private:
    bool open();
    void dropEmpty();

    int _fd = -1;
    bool _opened = false;
    std::map<int, std::map<Trust*, Interest>> _watches;
};

// One store and the TLS sessions made under it. A store that changes gets a new generation,
// so that no session made under the old authorities is resumed (a resumed session skips the
// peer's certificate).
struct Generation
{
    Trust* trust = nullptr;
    std::string caFile;
    CURLSH* share = nullptr;
    // Held by the one transfer that loads the store; the others wait for it.
    std::mutex loadMutex;
    // The fields below are the trust mutex's.
    enum class Load
    {
        PENDING,
        LOADED,
        FAILED,
    } load = Load::PENDING;
    // The X509_STORE, loaded at the first handshake; null until loaded, and when that failed.
    void* store = nullptr;
    // Where the store was read from, and how its changes show: by the trust's count of watched
    // changes, or (unwatched) by the identity its files had just before the load.
    Locations locations;
    bool watched = false;
    uint64_t changesAtLoad = 0;
    // Watched: what the watch cannot see, as it was before the load.
    std::vector<Glance> glances;
    std::string loadedIdentity;
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::atomic<int> holders[CURL_LOCK_DATA_LAST] = {};
};

// What the transfers that trust one authority file share. Made once and kept for the rest
// of the process: transfers on detached threads may use it until the very end.
struct Trust
{
    Generation* current = nullptr;
    // Replaced generations, freed once no transfer holds their share.
    std::list<Generation*> retired;
    uint64_t loads = 0;
    uint64_t descriptions = 0;
    // Watched changes to what its store reads.
    uint64_t changes = 0;
};

// Guards the trusts, their generations' load results and the folder watch. Never held while a
// folder is read or a store loaded: a transfer's set-up on the script thread waits for no
// other transfer's load.
std::mutex& trustMutex()
{
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::map<std::string, Trust*>& trusts()
{
    static auto* all = new std::map<std::string, Trust*>();
    return *all;
}

FolderWatch& folderWatch()
{
    static auto* watch = new FolderWatch();
    return *watch;
}

// What rewrites, replaces, links, removes or creates an entry; not what reads one.
constexpr uint32_t kWatchedEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

bool FolderWatch::open()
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

bool FolderWatch::watch(Trust* trust, WatchPlan& plan)
{
    if (!open()) return false;
    std::map<int, Interest> added;
    bool ok = true;
    for (auto& planned : plan.folders) {
        std::string folder = planned.first;
        Interest interest = std::move(planned.second);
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
            interest = Interest();
            interest.names.insert(name);
            folder = parent;
        }
        if (!ok) break;
    }
    for (auto& w : _watches)
        w.second.erase(trust);
    if (ok) {
        for (auto& a : added)
            _watches[a.first][trust] = std::move(a.second);
    } else {
        for (auto& a : added)
            _watches[a.first];
    }
    dropEmpty();
    return ok;
}

void FolderWatch::forget(Trust* trust)
{
    for (auto& w : _watches)
        w.second.erase(trust);
    dropEmpty();
}

void FolderWatch::dropEmpty()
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

void FolderWatch::drain()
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
                // Events were lost: any store may have changed.
                for (auto& t : trusts())
                    ++t.second->changes;
                continue;
            }
            auto it = _watches.find(e->wd);
            if (it == _watches.end()) continue;
            for (auto& interested : it->second) {
                if (interested.second.matches(*e)) ++interested.first->changes;
            }
            // The folder is gone, and its watch with it.
            if (e->mask & IN_IGNORED) {
                for (auto& interested : it->second)
                    ++interested.first->changes;
                _watches.erase(it);
            }
        }
    }
}

void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    auto* gen = static_cast<Generation*>(user);
    g_arrivals[data].fetch_add(1);
    gen->locks[data].lock();
    if (gen->holders[data].fetch_add(1) != 0) g_overlaps.fetch_add(1);
    g_locks[data].fetch_add(1);
}

void unlockShared(CURL*, curl_lock_data data, void* user)
{
    auto* gen = static_cast<Generation*>(user);
    g_unlocks[data].fetch_add(1);
    gen->holders[data].fetch_sub(1);
    gen->locks[data].unlock();
}

void* loadStore(const OpenSsl& ssl, const std::string& caFile)
{
    void* store = ssl.storeNew();
    if (!store) return nullptr;
    const bool loaded =
        caFile.empty() ? ssl.setDefaultPaths(store) == 1 : ssl.loadLocations(store, caFile.c_str(), nullptr) == 1;
    ssl.clearErrors();
    if (loaded) return store;
    ssl.storeFree(store);
    return nullptr;
}

// On the transfer's thread, with the generation's load lock: the folders read and watched
// first, then the store loaded (its folders are read as handshakes look for authorities, later
// still). A change after the plan's first count makes the loaded generation old at once.
void loadGeneration(const OpenSsl& ssl, Generation& gen)
{
    const Locations at = locationsOf(ssl, gen.caFile);
    Trust* trust = gen.trust;
    bool watched = false;
    uint64_t changes = 0;
    std::vector<Glance> glances;
    if (g_watching.load()) {
        {
            // What came before belongs to the watches there were.
            std::lock_guard<std::mutex> lock(trustMutex());
            folderWatch().drain();
            changes = trust->changes;
        }
        WatchPlan plan = planFor(at);
        {
            std::lock_guard<std::mutex> lock(trustMutex());
            folderWatch().drain();
            ++trust->descriptions;
            watched = folderWatch().watch(trust, plan);
        }
        if (watched) glances = std::move(plan.glances);
        // A link changed between its read and its watch leads to what is not watched: counted
        // as a change, so that the next transfer loads (and watches) again.
        if (watched && !plan.linksUnchanged()) {
            std::lock_guard<std::mutex> lock(trustMutex());
            ++trust->changes;
        }
    }
    std::string identity;
    if (!watched) {
        identity = identityOf(at);
        std::lock_guard<std::mutex> lock(trustMutex());
        ++trust->descriptions;
        folderWatch().forget(trust);
    }
    void* store;
    {
        std::lock_guard<std::mutex> lock(tlsSetupMutex());
        store = loadStore(ssl, gen.caFile);
    }
    {
        std::lock_guard<std::mutex> lock(trustMutex());
        gen.store = store;
        gen.load = store ? Generation::Load::LOADED : Generation::Load::FAILED;
        gen.locations = at;
        gen.watched = watched;
        gen.changesAtLoad = changes;
        gen.glances = std::move(glances);
        gen.loadedIdentity = std::move(identity);
        ++trust->loads;
    }
    if (!store)
        logError("HTTPS: cannot load the certificate authorities %s; its transfers fail until it can be",
                 gen.caFile.empty() ? "of the default store" : gen.caFile.c_str());
}

// libcurl's context hook, on the transfer's thread before its handshake.
CURLcode installStore(CURL*, void* sslContext, void* user)
{
    auto* gen = static_cast<Generation*>(user);
    const OpenSsl& ssl = *openSsl();
    std::lock_guard<std::mutex> loading(gen->loadMutex);
    bool pending;
    {
        std::lock_guard<std::mutex> lock(trustMutex());
        pending = gen->load == Generation::Load::PENDING;
    }
    if (pending) loadGeneration(ssl, *gen);
    void* store;
    {
        std::lock_guard<std::mutex> lock(trustMutex());
        store = gen->load == Generation::Load::LOADED ? gen->store : nullptr;
    }
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    // The context's own empty store goes; it keeps a reference to the shared one.
    std::lock_guard<std::mutex> lock(tlsSetupMutex());
    ssl.storeUpRef(store);
    ssl.setCertStore(sslContext, store);
    return CURLE_OK;
}

Generation* newGeneration(Trust* trust, const std::string& caFile)
{
    auto* gen = new Generation();
    gen->trust = trust;
    gen->caFile = caFile;
    gen->share = curl_share_init();
    if (gen->share) {
        curl_share_setopt(gen->share, CURLSHOPT_LOCKFUNC, lockShared);
        curl_share_setopt(gen->share, CURLSHOPT_UNLOCKFUNC, unlockShared);
        curl_share_setopt(gen->share, CURLSHOPT_USERDATA, static_cast<void*>(gen));
        // Sessions only among transfers that trust the same: a resumed session skips the
        // peer's certificate.
        curl_share_setopt(gen->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return gen;
}

// Under trustMutex: frees the replaced generations no transfer is attached to any more.
void freeRetired(Trust* trust, const OpenSsl* ssl)
{
    for (auto it = trust->retired.begin(); it != trust->retired.end();) {
        Generation* gen = *it;
        // Without a share nothing tells whether a transfer still points at it: kept.
        if (!gen->share || curl_share_cleanup(gen->share) != CURLSHE_OK) {
            ++it;
            continue;
        }
        if (gen->store && ssl) ssl->storeFree(gen->store);
        delete gen;
        it = trust->retired.erase(it);
    }
}

// Whether what the loaded generation's store was read from has changed since.
bool changedSinceLoad(const OpenSsl& ssl, const Generation& gen)
{
    const Locations at = locationsOf(ssl, gen.caFile);
    if (at != gen.locations) return true;
    if (gen.watched) return gen.trust->changes != gen.changesAtLoad || !glancesHold(gen.glances);
    ++gen.trust->descriptions;
    return identityOf(at) != gen.loadedIdentity;
}

// Under trustMutex: the generation a new transfer of caFile joins. Watched stores cost the
// same here whatever their folders hold.
Generation* generationFor(const std::string& caFile)
{
    Trust*& trust = trusts()[caFile];
    if (!trust) trust = new Trust();
    const OpenSsl* ssl = openSsl();
    folderWatch().drain();
    Generation* gen = trust->current;
    if (gen && ssl) {
        if (gen->load == Generation::Load::LOADED && changedSinceLoad(*ssl, *gen)) {
            trust->retired.push_back(gen);
            gen = nullptr;
        } else if (gen->load == Generation::Load::FAILED) {
            // Nothing was trusted under it, so no session to drop: the next handshake tries again.
            gen->load = Generation::Load::PENDING;
        }
    }
    if (!gen) gen = trust->current = newGeneration(trust, caFile);
    freeRetired(trust, ssl);
    return gen;
}

} // namespace

std::mutex& tlsSetupMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool useSharedTls(CURL* curl, const std::string& caFile)
{
    if (!curl) return false;
    ensureCurlGlobalInit();
    Generation* gen;
    {
        std::lock_guard<std::mutex> lock(trustMutex());
        gen = generationFor(caFile);
        // Attached under the lock: a generation with a transfer attached is never freed.
        if (gen->share && curl_easy_setopt(curl, CURLOPT_SHARE, gen->share) != CURLE_OK) return false;
    }
    if (!openSsl()) {
        // No shared store: libcurl loads the authorities itself.
        return caFile.empty() || curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str()) == CURLE_OK;
    }
    // libcurl loads nothing itself; the shared store comes in through the context hook, so
    // plain HTTP transfers never load it.
    return curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<char*>(nullptr)) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr)) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, installStore) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, static_cast<void*>(gen)) == CURLE_OK;
}

void setTrustWatching(bool watching)
{
    g_watching.store(watching);
}

TlsShareCounts tlsShareCounts(const std::string& caFile)
{
    TlsShareCounts counts;
    {
        std::lock_guard<std::mutex> lock(trustMutex());
        auto it = trusts().find(caFile);
        if (it != trusts().end()) {
            counts.storeLoads = it->second->loads;
            counts.storeDescriptions = it->second->descriptions;
        }
    }
    for (int i = 0; i < CURL_LOCK_DATA_LAST; ++i) {
        counts.arrivals[i] = g_arrivals[i].load();
        counts.locks[i] = g_locks[i].load();
        counts.unlocks[i] = g_unlocks[i].load();
    }
    counts.overlaps = g_overlaps.load();
    return counts;
}

TlsShareLockHold::TlsShareLockHold(const std::string& caFile, curl_lock_data kind) : _kind(kind)
{
    {
        std::lock_guard<std::mutex> lock(trustMutex());
        auto it = trusts().find(caFile);
        if (it == trusts().end() || !it->second->current || !it->second->current->share) return;
        _generation = it->second->current;
    }
    lockShared(nullptr, _kind, CURL_LOCK_ACCESS_SINGLE, _generation);
}

TlsShareLockHold::~TlsShareLockHold()
{
    if (_generation) unlockShared(nullptr, _kind, _generation);
}

} // namespace network
} // namespace talp
