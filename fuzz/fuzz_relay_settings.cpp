// The settings record the API servers send, and the server list read from it.
#include "relay/RelayApiServer.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A reply of any other size is refused before it is read; the record is always whole.
    std::vector<uint8_t> record(kRelaySettingsSize, 0);
    std::memcpy(record.data(), data, size < record.size() ? size : record.size());
    RLY_SettingsStore(record.data());
    volatile size_t servers = RLY_SettingsServers().size();
    (void)servers;
    for (size_t at = 0; at + 8 <= kRelaySettingsSize; at += 1024)
        RLY_SettingsU64(at);
    RLY_SettingsClear();
    return 0;
}
