// Voice message files: the WAV header walk and both conversions (WAV to AMR-NB, AMR-NB
// frames to WAV) on the same input.
#include "FuzzSupport.h"

#include "game/voice/voice.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t offset = 0, bytes = 0;
    int rate = 0, channels = 0, bits = 0;
    if (voice::parseWavHeader(data, size, &offset, &rate, &channels, &bits, &bytes) && (offset + bytes > size))
        __builtin_trap();
    const std::string in = fuzz::writeInput(data, size, ".voice");
    if (in.empty()) return 0;
    const std::string out = in + ".out";
    voice::doConvertWavToAmr(in, out);
    voice::doConvertAmrToWav(in, out);
    std::remove(out.c_str());
    std::remove(in.c_str());
    return 0;
}
