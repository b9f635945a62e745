// The engine's bounds on what one HTTP answer may bring, for every transfer that keeps an
// answer in memory (HTTPRequest, HttpClient, the assets manager's version check): the body,
// counted after content decoding (a small gzip body may inflate to gigabytes), and the
// redirects followed (a server that redirects to itself is followed until the bound). Past
// either the transfer fails with a text that names the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talp {
namespace network {

constexpr int64_t kMaxResponseBodyBytes = int64_t(64) << 20;
constexpr long kMaxRedirects = 10;

// Whether a body of `held` bytes may take `more`.
inline bool bodyFits(int64_t held, size_t more)
{
    return held >= 0 && more <= size_t(kMaxResponseBodyBytes) && held <= kMaxResponseBodyBytes - int64_t(more);
}

// The error text of a transfer that ended with curl's code (bodyTooLarge when its write stopped
// at the body bound), naming the bound it met; empty when it met none.
std::string boundError(int curlCode, bool bodyTooLarge);

} // namespace network
} // namespace talp
