#include "talp/network/TlsShare.h"

#include "talp/foundation/Log.h"
#include "talp/network/CurlGlobal.h"

#include <dlfcn.h>

#include <cstring>
#include <map>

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
        f.setCertStore = reinterpret_cast<void (*)(void*, void*)>(dlsym(ssl, "SSL_CTX_set_cert_store"));
        if (!f.storeNew || !f.storeFree || !f.storeUpRef || !f.loadLocations || !f.setDefaultPaths || !f.clearErrors ||
            !f.setCertStore)
            return nullptr;
        return &f;
    }();
    return found;
}

// What the transfers that trust one authority file share. Made once and kept for the rest
// of the process: transfers on detached threads may use it until the very end.
struct Trust
{
    std::string caFile;
    CURLSH* share = nullptr;
    // An X509_STORE loaded with the first handshake (under tlsSetupMutex), null if it failed.
    bool loadTried = false;
    void* store = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<Trust*>(user)->locks[data].lock();
}

void unlockShared(CURL*, curl_lock_data data, void* user)
{
    static_cast<Trust*>(user)->locks[data].unlock();
}

void* loadStore(const OpenSsl& ssl, const std::string& caFile);

// libcurl's context hook, on the transfer's thread before its handshake.
CURLcode installStore(CURL*, void* sslContext, void* user)
{
    auto* trust = static_cast<Trust*>(user);
    void* store;
    {
        std::lock_guard<std::mutex> lock(tlsSetupMutex());
        if (!trust->loadTried) {
            trust->loadTried = true;
            trust->store = loadStore(*openSsl(), trust->caFile);
            if (!trust->store)
                log("HTTPS: cannot load the certificate authorities %s; its transfers fail",
                    trust->caFile.empty() ? "of the default store" : trust->caFile.c_str());
        }
        store = trust->store;
    }
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    // The context's own empty store goes; it keeps a reference to the shared one.
    openSsl()->storeUpRef(store);
    openSsl()->setCertStore(sslContext, store);
    return CURLE_OK;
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

Trust* trustFor(const std::string& caFile)
{
    std::lock_guard<std::mutex> lock(tlsSetupMutex());
    static auto* trusts = new std::map<std::string, Trust*>();
    auto it = trusts->find(caFile);
    if (it != trusts->end()) return it->second;

    auto* trust = new Trust();
    trust->caFile = caFile;
    trust->share = curl_share_init();
    if (trust->share) {
        curl_share_setopt(trust->share, CURLSHOPT_LOCKFUNC, lockShared);
        curl_share_setopt(trust->share, CURLSHOPT_UNLOCKFUNC, unlockShared);
        curl_share_setopt(trust->share, CURLSHOPT_USERDATA, static_cast<void*>(trust));
        // Sessions only among transfers that trust the same: a resumed session skips the
        // peer's certificate.
        curl_share_setopt(trust->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    (*trusts)[caFile] = trust;
    return trust;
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
    Trust* trust = trustFor(caFile);
    if (trust->share && curl_easy_setopt(curl, CURLOPT_SHARE, trust->share) != CURLE_OK) return false;
    if (!openSsl()) {
        // No shared store: libcurl loads the authorities itself.
        return caFile.empty() || curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str()) == CURLE_OK;
    }
    // libcurl loads nothing itself; the shared store comes in through the context hook, so
    // plain HTTP transfers never load it.
    return curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<char*>(nullptr)) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr)) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, installStore) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, static_cast<void*>(trust)) == CURLE_OK;
}

} // namespace network
} // namespace talp
