/*
 * Expands S3TC blocks into 32-bit pixels, one 4 x 4 block at a time. Each block yields two end
 * colours and 2-bit selectors; the decoder builds a four-entry palette from the ends and writes
 * every pixel from it. Alpha comes from the palette for DXT1 and from the block's own alpha values
 * for DXT3 and DXT5.
 */
#include "talp/platform/S3tcDecoder.h"

#include "talp/platform/BlockColor.h"

namespace talp {

long s3tcLevelSize(int width, int height, S3tcKind kind)
{
    // A 5 x 5 DXT1 level counts as 2 x 2 blocks, or 32 bytes.
    const long blockBytes = kind == S3tcKind::DXT1 ? 8 : 16;
    return (long)((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
}

void decodeS3tcBlocks(const uint8_t* data, uint32_t* out, int width, int height, S3tcKind kind)
{
    const int blocksX = width / 4;
    const int blocksY = height / 4;
    const BlockAlpha alphaMode = kind == S3tcKind::DXT3   ? BlockAlpha::EXPLICIT
                                 : kind == S3tcKind::DXT5 ? BlockAlpha::INTERPOLATED
                                                          : BlockAlpha::NONE;
    for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
            uint8_t alpha[16];
            const ColorBlock block = readBlock(data, alphaMode, alpha);
            const uint16_t c0 = block.c0;
            const uint16_t c1 = block.c1;
            const uint32_t indices = block.indices;

            BlockRgb p[4];
            p[0] = expand565(c0);
            p[1] = expand565(c1);
            uint32_t colorAlpha[4] = {0, 0, 0, 0};
            if (kind == S3tcKind::DXT1) {
                colorAlpha[0] = colorAlpha[1] = colorAlpha[2] = colorAlpha[3] = 255;
            }
            // In DXT1 the order of the end colours selects the palette: c0 <= c1 means one
            // midpoint plus transparent black. The other kinds use four colours whatever the
            // order.
            if (kind == S3tcKind::DXT1 && c0 <= c1) {
                p[2] = mixHalf(p[0], p[1]);
                p[3] = BlockRgb{0, 0, 0};
                colorAlpha[3] = 0;
            } else {
                p[2] = mixThird(p[0], p[1]);
                p[3] = mixThird(p[1], p[0]);
            }

            for (int i = 0; i < 16; ++i) {
                // Pixel i has its selector in bits 2i and 2i + 1, so pixel 5 uses bits 10 and 11.
                const int idx = (indices >> (2 * i)) & 3;
                uint32_t a = kind == S3tcKind::DXT1 ? colorAlpha[idx] : alpha[i];
                blockPixel(out, width, bx, by, i) = p[idx].word() + (a << 24);
            }
            data += kind == S3tcKind::DXT1 ? 8 : 16;
        }
    }
}

} // namespace talp
