// Reader of uncompressed and run-length encoded TGA files (true colour and grey),
// for image decoding and the TGA-based tile maps. Rows come out bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talp {

enum
{
    TGA_OK = 0,
    TGA_ERROR_FILE_OPEN = 1,
    TGA_ERROR_READING_FILE = 2,
    TGA_ERROR_INDEXED_COLOR = 3,
    TGA_ERROR_MEMORY = 4,
    TGA_ERROR_COMPRESSED_FILE = 5,
};

struct TgaImage
{
    int32_t status = TGA_OK;
    uint8_t type = 0;
    uint8_t pixelDepth = 0;
    // Unsigned in the file: images up to 65535 pixels across.
    uint16_t width = 0;
    uint16_t height = 0;
    unsigned char* imageData = nullptr; // system allocator
    int32_t flipped = 0;
};

// A new record for any non-null input (check its status); null for null bytes.
TgaImage* loadTgaFromBuffer(const unsigned char* bytes, ssize_t length);
// Reads the file through FileUtils; null when it cannot be read.
TgaImage* loadTgaFile(const std::string& filename);
void freeTgaImage(TgaImage* image);

} // namespace talp
