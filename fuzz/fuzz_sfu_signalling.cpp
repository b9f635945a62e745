// The SFU server's transport parameters: ICE, candidate and DTLS texts, split at zero bytes.
#include "FuzzSupport.h"
#include "talp/sfu/RemoteParameters.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = fuzz::splitInput(data, size, 3);
    talp::sfu::RemoteParameters remote;
    remote.parse(parts[0], parts[1], parts[2]);
    return 0;
}
