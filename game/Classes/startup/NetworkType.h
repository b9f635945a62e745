// The current network type that scripts read: 0 none, 1 Wi-Fi, 2 cellular. Written by
// the link watcher's thread, read on the main thread, hence atomic.
#pragma once

#include <atomic>
#include <cstdint>

std::atomic<int32_t>& currentNetworkTypeValue();
inline int32_t currentNetworkType()
{
    return currentNetworkTypeValue().load();
}
