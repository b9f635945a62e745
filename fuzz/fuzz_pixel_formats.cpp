// Conversion between the uncompressed pixel formats, every pair, with lengths that are not a
// whole number of pixels; the result is read to its end.
#include "talp/render/Texture2D.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // Formats from -1 (none) to 24, past the last one too.
    const auto from = static_cast<talp::PixelFormat>(int(data[0] % 26) - 1);
    const auto to = static_cast<talp::PixelFormat>(int(data[1] % 26) - 1);
    // A copy of exactly the pixels' length: a read past it is seen.
    std::vector<unsigned char> pixels(data + 2, data + size);
    const unsigned char* in = pixels.empty() ? nullptr : pixels.data();
    unsigned char* out = nullptr;
    ssize_t outLen = 0;
    talp::Texture2D::convertPixels(in, ssize_t(pixels.size()), from, to, &out, &outLen);
    if (out && outLen > 0) {
        volatile unsigned char sum = 0;
        for (ssize_t i = 0; i < outLen; i += 61)
            sum = sum + out[i];
        sum = sum + out[outLen - 1];
    }
    if (out && out != in) free(out);
    return 0;
}
