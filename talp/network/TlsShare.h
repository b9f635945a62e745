// The TLS state every HTTPS client of the engine shares. OpenSSL parses certificates through
// provider caches that are not safe to fill from many threads at once, and every transfer
// used to load the whole authority bundle in its own handshake: now each authority file is
// loaded under one lock into a store all transfers that trust it use, and loaded again only
// when the file changes (or its last load failed), so a replaced authority is not trusted on.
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
// the same store. The file is looked at again for every transfer: a changed one (path, size,
// modification time, inode) is loaded afresh at the next handshake and the sessions made
// under the old store are dropped. Peer and host verification are left as the caller set
// them. False when libcurl refused an option; a store that cannot be loaded fails the
// transfer in its handshake.
bool useSharedTls(CURL* curl, const std::string& caFile);

// What the shared TLS state has done since the process started, for tests and diagnostics.
struct TlsShareCounts
{
    // Reads of the authority file into a store, failed ones too.
    uint64_t storeLoads = 0;
    // Calls of the share's lock and unlock hooks, per kind of data libcurl locks.
    uint64_t locks[CURL_LOCK_DATA_LAST] = {};
    uint64_t unlocks[CURL_LOCK_DATA_LAST] = {};
    // Times a share's lock of one kind was entered while another holder was inside.
    uint64_t overlaps = 0;
};
// storeLoads counts the file caFile (empty: the default store); the lock figures are those of
// every share.
TlsShareCounts tlsShareCounts(const std::string& caFile);

} // namespace network
} // namespace talp
