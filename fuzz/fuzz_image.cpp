// Every image decoder, chosen by content as the engine chooses it.
#include "talp/platform/Image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* image = new talp::Image();
    if (image->initWithImageData(data, (ssize_t)size)) {
        // Touch the pixels the decoder claims to hold.
        const unsigned char* pixels = image->getData();
        volatile unsigned char sum = 0;
        for (ssize_t i = 0; i < image->getDataLen(); i += 97)
            sum = sum + pixels[i];
        if (image->getDataLen() > 0) sum = sum + pixels[image->getDataLen() - 1];
    }
    image->release();
    return 0;
}
