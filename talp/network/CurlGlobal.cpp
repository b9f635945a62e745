/*
 * Holds the process-wide mutex and flag through which curl_global_init runs once, whichever thread
 * asks first; the others wait.
 */
#include "talp/network/CurlGlobal.h"

#include <curl/curl.h>

namespace talp {
namespace network {

std::mutex& curlGlobalMutex()
{
    static std::mutex mutex;
    return mutex;
}

void ensureCurlGlobalInit()
{
    static bool done = false;
    std::lock_guard<std::mutex> lock(curlGlobalMutex());
    if (done) return;
    curl_global_init(CURL_GLOBAL_ALL);
    done = true;
}

} // namespace network
} // namespace talp
