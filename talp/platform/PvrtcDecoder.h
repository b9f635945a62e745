// Software decoder for PVRTC version 1 (2 and 4 bits per pixel) texture data.
#pragma once

#include <cstdint>

namespace talp {

// Decodes a width x height image into RGBA words (red in the low byte). The data
// must hold pvrtcDataSize (width, height, twoBitMode) bytes.
void decodePvrtcBlocks(const uint8_t* data, int width, int height, uint32_t* out, bool twoBitMode);

// Bytes the decoder reads: 8 per block over at least 2 x 2 blocks, each count
// rounded up to a power of two (the block order is twiddled).
long pvrtcDataSize(int width, int height, bool twoBitMode);

} // namespace talp
