// Software decoder for ETC1 block data and the queries of its PKM file header.
#pragma once

#include <cstdint>

namespace talp {

constexpr int PKM_HEADER_SIZE = 16;

// Decodes ceil(width / 4) x ceil(height / 4) blocks; pixel size 3 writes RGB
// bytes, 2 writes RGB565 words (low byte first). Stride is the output row length
// in bytes. Returns 0, or -1 for any other pixel size (nothing written).
int decodeEtc1Blocks(const uint8_t* data, uint8_t* out, int width, int height, int pixelSize, int stride);

// Bytes of block data an image of that size holds.
long etc1DataSize(int width, int height);

bool isValidPkmHeader(const uint8_t* header);
int pkmHeaderWidth(const uint8_t* header);
int pkmHeaderHeight(const uint8_t* header);

} // namespace talp
