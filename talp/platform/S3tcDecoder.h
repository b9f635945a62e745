// Software decoder for S3TC (DXT1, DXT3, DXT5) block data, used where the GPU
// cannot take the compressed texture itself.
#pragma once

#include <cstdint>

namespace talp {

enum class S3tcKind
{
    DXT1 = 1,
    DXT3 = 3,
    DXT5 = 5,
};

// Decodes the whole 4 x 4 blocks of a width x height level into width x height
// RGBA words (red in the low byte). Partial blocks at the right and bottom edges
// are left as the caller filled them.
void decodeS3tcBlocks(const uint8_t* data, uint32_t* out, int width, int height, S3tcKind kind);

// Bytes of block data a level of that size holds (partial blocks included).
long s3tcLevelSize(int width, int height, S3tcKind kind);

} // namespace talp
