// The TLS state every HTTPS client of the engine shares. OpenSSL parses certificates through
// provider caches that are not safe to fill from many threads at once, and every transfer
// used to load the whole authority bundle in its own handshake: now each authority file is
// loaded under one lock into a store all transfers that trust it use, and loaded again only
// when what it was read from changes (or its last load failed), so a replaced authority is
// not trusted on. Changes are watched (inotify), so a transfer's set-up costs the same however
// many entries the certificate folders hold; what raises no event where it is watched (a file
// with other names written through one of them, a folder mounted over or replaced with a
// folder above it) is looked at again by every transfer, a few paths.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace talp {
namespace network {

// Held while a library loads certificates or sets up a TLS context (the WebSocket client's
// context creation, the shared stores' loading).
std::mutex& tlsSetupMutex();

// Gives the transfer the shared store of the authorities in caFile (empty: the default
// trusted store, as OpenSSL finds it) and the TLS session cache of the transfers that trust
// the same store. A store that changed since it was loaded (the file rewritten, replaced or
// removed; for the default store also a folder, any hashed entry of a folder, or a link
// anywhere on the way from one to its file) is loaded afresh at the next transfer's handshake and the sessions
// made under the old store are dropped. The files are read for each load alone, on the thread
// of the transfer that loads: where the system cannot watch them, every transfer describes
// them again (their states compared) instead. Peer and host verification are left as the
// caller set them. False when libcurl refused an option; a store that cannot be loaded fails
// the transfer in its handshake.
bool useSharedTls(CURL* curl, const std::string& caFile);

// Off: stores loaded from then on are not watched but described at every transfer, as where
// the system cannot watch them. For tests and benchmarks; on by default.
void setTrustWatching(bool watching);

// What the shared TLS state has done since the process started, for tests and diagnostics.
struct TlsShareCounts
{
    // Reads of the authority file into a store, failed ones too.
    uint64_t storeLoads = 0;
    // Looks at everything the store reads, each a read of every entry of its folders: one
    // for each load while watched, one for each transfer too while not.
    uint64_t storeDescriptions = 0;
    // Calls of the share's lock hook begun (arrivals) and past the lock (locks), and calls of
    // its unlock hook, per kind of data libcurl locks.
    uint64_t arrivals[CURL_LOCK_DATA_LAST] = {};
    uint64_t locks[CURL_LOCK_DATA_LAST] = {};
    uint64_t unlocks[CURL_LOCK_DATA_LAST] = {};
    // Times a share's lock of one kind was entered while another holder was inside.
    uint64_t overlaps = 0;
};
// storeLoads counts the file caFile (empty: the default store); the lock figures are those of
// every share.
TlsShareCounts tlsShareCounts(const std::string& caFile);

// Takes the lock of one kind of the share that new transfers of caFile join, through the
// share's own hooks, and gives it back when it goes; takes nothing while no transfer of caFile
// has joined a share. Lets a test see that a transfer waits for it.
class TlsShareLockHold
{
public:
    TlsShareLockHold(const std::string& caFile, curl_lock_data kind);
    ~TlsShareLockHold();
    TlsShareLockHold(const TlsShareLockHold&) = delete;
    TlsShareLockHold& operator=(const TlsShareLockHold&) = delete;
    bool held() const { return _generation != nullptr; }

private:
    void* _generation = nullptr;
    curl_lock_data _kind;
};

} // namespace network
} // namespace talp
