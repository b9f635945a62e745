// Zip archives read from memory: every entry, as the engine reads bundle archives.
#include "talp/foundation/ZipFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    talp::ZipFile* zip = talp::ZipFile::createWithBuffer(data, size);
    if (!zip) return 0;
    int entries = 0;
    for (std::string name = zip->getFirstFilename(); !name.empty() && entries < 64; name = zip->getNextFilename()) {
        ++entries;
        talp::ZipFile::isSafeEntryName(name);
        ssize_t length = 0;
        free(zip->getFileData(name, &length));
    }
    delete zip;
    return 0;
}
