// Colour and alpha block helpers shared by the S3TC and ATC decoders.
#pragma once

#include <cstdint>

namespace talp {

struct BlockRgb
{
    uint32_t r, g, b;
    uint32_t word() const { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
};

inline uint32_t readLe32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Red and blue keep five bits shifted up (248 at most); green repeats its top bits.
inline BlockRgb expand565(uint16_t c)
{
    const uint32_t g = (c >> 5) & 0x3F;
    return BlockRgb{((uint32_t)(c >> 11) & 0x1F) << 3, (g << 2) | (g >> 4), ((uint32_t)c & 0x1F) << 3};
}

inline BlockRgb mixHalf(const BlockRgb& a, const BlockRgb& b)
{
    return BlockRgb{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
}

// (2a + b) / 3 as the block decoders have always approximated it: x 21 >> 6.
inline BlockRgb mixThird(const BlockRgb& a, const BlockRgb& b)
{
    return BlockRgb{((2 * a.r + b.r) * 21) >> 6, ((2 * a.g + b.g) * 21) >> 6, ((2 * a.b + b.b) * 21) >> 6};
}

// Four bits per pixel, scaled by 17.
inline void decodeExplicitAlpha(const uint8_t* block, uint8_t* alpha)
{
    uint64_t bits = (uint64_t)readLe32(block) | ((uint64_t)readLe32(block + 4) << 32);
    for (int i = 0; i < 16; ++i)
        alpha[i] = (uint8_t)(((bits >> (4 * i)) & 0xF) * 17);
}

// Two endpoints, then 3-bit indices into the eight-entry table.
inline void decodeInterpolatedAlpha(const uint8_t* block, uint8_t* alpha)
{
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    uint32_t table[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i)
            table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i)
            table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= (uint64_t)block[2 + i] << (8 * i);
    for (int i = 0; i < 16; ++i)
        alpha[i] = (uint8_t)table[(bits >> (3 * i)) & 7];
}

// Which alpha half, if any, comes before the colour half of a block.
enum class BlockAlpha
{
    NONE,
    EXPLICIT,
    INTERPOLATED,
};

// The colour half of a block: two 5:6:5 endpoints and sixteen 2-bit indices.
struct ColorBlock
{
    uint16_t c0, c1;
    uint32_t indices;
};

// Decodes the block's alpha half into alpha (untouched with NONE) and reads its colour half.
inline ColorBlock readBlock(const uint8_t* block, BlockAlpha mode, uint8_t* alpha)
{
    const uint8_t* color = block;
    if (mode == BlockAlpha::EXPLICIT) {
        decodeExplicitAlpha(block, alpha);
        color = block + 8;
    } else if (mode == BlockAlpha::INTERPOLATED) {
        decodeInterpolatedAlpha(block, alpha);
        color = block + 8;
    }
    return ColorBlock{(uint16_t)(color[0] | (color[1] << 8)), (uint16_t)(color[2] | (color[3] << 8)),
                      readLe32(color + 4)};
}

// Pixel i (row-major) of block (bx, by) in an image width pixels wide.
inline uint32_t& blockPixel(uint32_t* out, int width, int bx, int by, int i)
{
    return out[(by * 4 + i / 4) * width + bx * 4 + i % 4];
}

} // namespace talp
