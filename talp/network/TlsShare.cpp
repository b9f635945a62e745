#include "talp/network/TlsShare.h"

#include "talp/foundation/Log.h"
#include "talp/network/CurlGlobal.h"
#include "talp/network/TrustFolderWatch.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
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

struct Trust;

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

TrustFolderWatch& folderWatch()
{
    static auto* watch = new TrustFolderWatch();
    return *watch;
}

// Under trustMutex: the changes the watch's events since the last call show.
void drainWatch()
{
    folderWatch().drain([] {
        for (auto& t : trusts())
            ++t.second->changes;
    });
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
            drainWatch();
            changes = trust->changes;
        }
        WatchPlan plan = planWatch(at.file, at.folders);
        {
            std::lock_guard<std::mutex> lock(trustMutex());
            drainWatch();
            ++trust->descriptions;
            watched = folderWatch().watch(&trust->changes, plan);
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
        folderWatch().forget(&trust->changes);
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
    drainWatch();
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
