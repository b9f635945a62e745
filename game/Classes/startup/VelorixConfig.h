// The relay key from the bundle's "velorix.config" and the relay start outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace VelorixConfig {

// The first non-empty "sdk_key" value of the text; empty when none.
std::string parseSdkKey(const std::string& text);
// Looks in <bundle>/config/velorix.config, then <bundle>/velorix.config.
std::string loadSdkKey(const std::string& bundleRoot);
// A status from 200 to 299 means started.
inline bool isStartedStatus(int32_t status)
{
    return status >= 200 && status <= 299;
}
// Starts the relay through start when a key is found; false (game goes on) otherwise.
// How long the program's start waits for the relay's answer.
constexpr int kStartWaitMs = 10000;
// The main thread waits at most timeoutMs for the answer, and no longer once stopRequested (when
// given) says the run is to end; a start still running then counts as not started (stopping
// the relay at exit is harmless either way).
bool startRelay(const std::string& bundleRoot, const std::function<int32_t(const char*)>& start,
                int timeoutMs = kStartWaitMs, const std::function<bool()>& stopRequested = nullptr);

} // namespace VelorixConfig
