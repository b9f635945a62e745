#include "talp/network/TlsShare.h"

#include "talp/foundation/Log.h"
#include "talp/network/CurlGlobal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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

// A folder of authorities, and every entry of it the store may read: the folder's own state
// changes only when an entry comes or goes, not when one is rewritten in place or a link's
// target is replaced, and the store keeps every authority it once read from the folder.
void describeFolder(std::string& out, const std::string& folder)
{
    describe(out, folder);
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (isHashedName(e->d_name)) names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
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

// What decides whether the store of caFile is still the file's: the file's identity and
// change, or for the default store those of the file, of the folders OpenSSL reads and of
// the entries it reads in them.
std::string identityOf(const OpenSsl& ssl, const std::string& caFile)
{
    std::string id;
    if (!caFile.empty()) {
        describe(id, caFile);
        return id;
    }
    const char* file = std::getenv(ssl.defaultFileEnv());
    describe(id, file ? file : ssl.defaultFile());
    const char* dirs = std::getenv(ssl.defaultDirEnv());
    std::string list = dirs ? dirs : ssl.defaultDir();
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) describeFolder(id, list.substr(at, end - at));
        at = end + 1;
    }
    return id;
}

// One store and the TLS sessions made under it. A store that changes gets a new generation,
// so that no session made under the old authorities is resumed (a resumed session skips the
// peer's certificate).
struct Generation
{
    std::string caFile;
    CURLSH* share = nullptr;
    // The X509_STORE, loaded at the first handshake (under tlsSetupMutex); null when that
    // failed or none has run yet.
    bool loadTried = false;
    void* store = nullptr;
    // The file's identity read just before the store was loaded.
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
};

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

std::map<std::string, Trust*>& trusts()
{
    static auto* all = new std::map<std::string, Trust*>();
    return *all;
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

// libcurl's context hook, on the transfer's thread before its handshake.
CURLcode installStore(CURL*, void* sslContext, void* user)
{
    auto* gen = static_cast<Generation*>(user);
    const OpenSsl& ssl = *openSsl();
    std::lock_guard<std::mutex> lock(tlsSetupMutex());
    if (!gen->loadTried) {
        gen->loadTried = true;
        gen->loadedIdentity = identityOf(ssl, gen->caFile);
        gen->store = loadStore(ssl, gen->caFile);
        ++trusts()[gen->caFile]->loads;
        if (!gen->store)
            log("HTTPS: cannot load the certificate authorities %s; its transfers fail until it can be",
                gen->caFile.empty() ? "of the default store" : gen->caFile.c_str());
    }
    if (!gen->store) return CURLE_SSL_CACERT_BADFILE;
    // The context's own empty store goes; it keeps a reference to the shared one.
    ssl.storeUpRef(gen->store);
    ssl.setCertStore(sslContext, gen->store);
    return CURLE_OK;
}

Generation* newGeneration(const std::string& caFile)
{
    auto* gen = new Generation();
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

// Under tlsSetupMutex: frees the replaced generations no transfer is attached to any more.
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

// Under tlsSetupMutex: the generation a new transfer of caFile joins.
Generation* generationFor(const std::string& caFile)
{
    Trust*& trust = trusts()[caFile];
    if (!trust) trust = new Trust();
    const OpenSsl* ssl = openSsl();
    Generation* gen = trust->current;
    if (gen && ssl) {
        if (gen->store && identityOf(*ssl, caFile) != gen->loadedIdentity) {
            trust->retired.push_back(gen);
            gen = nullptr;
        } else if (gen->loadTried && !gen->store) {
            // Nothing was trusted under it, so no session to drop: the next handshake tries again.
            gen->loadTried = false;
        }
    }
    if (!gen) gen = trust->current = newGeneration(caFile);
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
        std::lock_guard<std::mutex> lock(tlsSetupMutex());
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

TlsShareCounts tlsShareCounts(const std::string& caFile)
{
    TlsShareCounts counts;
    {
        std::lock_guard<std::mutex> lock(tlsSetupMutex());
        auto it = trusts().find(caFile);
        if (it != trusts().end()) counts.storeLoads = it->second->loads;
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
        std::lock_guard<std::mutex> lock(tlsSetupMutex());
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
