// gzip and zlib streams, CCZ containers (plain and enciphered) and base64 text.
#include "talp/foundation/Base64.h"
#include "talp/foundation/ZipUtils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Enciphered containers are read only once a key is known.
    talp::setCczKeyWords(0x12345678, 0x9abcdef0, 0x0fedcba9, 0x87654321);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned char* out = nullptr;
    talp::inflateBuffer(data, (ssize_t)size, &out);
    free(out);
    out = nullptr;
    talp::isGzipData(data, (ssize_t)size);
    talp::inflateCczData(data, (ssize_t)size, &out);
    free(out);
    out = nullptr;
    talp::base64Decode(data, (unsigned int)size, &out);
    free(out);
    return 0;
}
