// One-time libcurl global initialisation shared by the network classes.
#pragma once

#include <mutex>

namespace talp {
namespace network {

// Serialises libcurl's global initialisation among every user of libcurl.
std::mutex& curlGlobalMutex();

// Runs curl_global_init once per process; later calls return at once.
void ensureCurlGlobalInit();

} // namespace network
} // namespace talp
