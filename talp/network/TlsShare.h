// The TLS state every HTTPS client of the engine shares. OpenSSL parses certificates through
// provider caches that are not safe to fill from many threads at once, and every transfer
// used to load the whole authority bundle in its own handshake: now each authority file is
// loaded once, under one lock, into a store all transfers that trust it use.
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace talp {
namespace network {

// Held while a library loads certificates or sets up a TLS context (the WebSocket client's
// context creation, the shared stores' loading).
std::mutex& tlsSetupMutex();

// Gives the transfer the shared store of the authorities in caFile (empty: the default
// trusted store, as OpenSSL finds it) and the TLS session cache of the transfers that trust
// the same. Peer and host verification are left as the caller set them. False when libcurl
// refused an option or the authority file could not be loaded; the transfer then fails.
bool useSharedTls(CURL* curl, const std::string& caFile);

} // namespace network
} // namespace talp
