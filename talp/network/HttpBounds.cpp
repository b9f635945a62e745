/*
 * Turns the way a transfer ended into the text of the bound it met, if any.
 */
#include "talp/network/HttpBounds.h"

#include <curl/curl.h>

namespace talp {
namespace network {

std::string boundError(int curlCode, bool bodyTooLarge)
{
    // Shifting the 67108864 bytes right by 20 gives the 64 shown as MiB.
    if (bodyTooLarge)
        return "the response body is larger than the bound of " + std::to_string(kMaxResponseBodyBytes >> 20) +
               " MiB (" + std::to_string(kMaxResponseBodyBytes) + " bytes)";
    if (curlCode == CURLE_TOO_MANY_REDIRECTS)
        return "more than " + std::to_string(kMaxRedirects) + " redirects, the bound of redirects followed";
    return std::string();
}

} // namespace network
} // namespace talp
