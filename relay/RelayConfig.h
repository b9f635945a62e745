// The relay key and the configuration record read from it: project id, client codes,
// instance text and the table of API-server addresses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr size_t kRelayKeyMinLength = 64;
constexpr size_t kRelayKeyMaxLength = 10240;
constexpr size_t kRelayApiSlots = 60;

struct RelayConfigRecord
{
    uint64_t projectId = 0;
    uint64_t macCode = 0;
    uint64_t machineCode = 0;
    char instance[32] = {};
    // IPv4, network order; 0 = empty. The resolver thread fills empty slots later.
    std::atomic<uint32_t> apiAddrs[kRelayApiSlots] = {};
};

extern RelayConfigRecord RLY_PROXY_Config;

// 1 when the record was filled from the key, 0 when the key is rejected.
int RLY_PROXY_Initialize(const char* key);
uint64_t RLY_PROXY_GetSystemSerialNumber();
int RLY_PROXY_GetMacAddress(uint8_t out[6]);
// Bytes written; -1 for a missing text or negative length, -2 for invalid text (or too
// little room in `out`).
int RLY_PROXY_BASE64_Decode(const char* text, int length, uint8_t* out, size_t capacity);
