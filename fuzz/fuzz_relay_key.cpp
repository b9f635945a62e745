// The relay key: base64 text, deciphered and read into the relay's configuration.
#include "relay/RelayConfig.h"
#include "relay/RelayEnv.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    talp::relay::Hooks hooks;
    hooks.log = [](const char*) {};
    talp::relay::setHooks(hooks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string key(reinterpret_cast<const char*>(data), size);
    RLY_PROXY_Initialize(key.c_str());
    return 0;
}
