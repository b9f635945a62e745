// Software decoder for the ATC block formats (RGB, explicit alpha,
// interpolated alpha), used where the GPU cannot take them.
#pragma once

#include <cstdint>

namespace talp {

enum class AtcKind
{
    RGB = 1,
    EXPLICIT_ALPHA = 3,
    INTERPOLATED_ALPHA = 5,
};

// Decodes the whole 4 x 4 blocks of a width x height level into RGBA words;
// partial edge blocks are left as the caller filled them.
void decodeAtcBlocks(const uint8_t* data, uint32_t* out, int width, int height, AtcKind kind);

long atcLevelSize(int width, int height, AtcKind kind);

} // namespace talp
