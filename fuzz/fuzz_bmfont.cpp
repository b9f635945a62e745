// Bitmap-font description files (text form), read through the file utilities.
#include "FuzzSupport.h"

#include "talp/text/BMFontConfiguration.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::writeInput(data, size, ".fnt");
    if (path.empty()) return 0;
    if (talp::BMFontConfiguration* font = talp::BMFontConfiguration::create(path)) font->release();
    return 0;
}
