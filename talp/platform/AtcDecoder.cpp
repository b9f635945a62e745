/*
 * Expands ATC texture blocks into 32-bit pixels and sizes compressed levels. For each 4x4 block,
 * two endpoint colours give a four-entry palette; two-bit indices pick from it, and alpha fills
 * the top byte.
 */
#include "talp/platform/AtcDecoder.h"

#include "talp/platform/BlockColor.h"

namespace talp {

// Partial blocks count as whole ones: 5 by 3 with alpha takes 2 * 1 * 16 = 32 bytes.
long atcLevelSize(int width, int height, AtcKind kind)
{
    const long blockBytes = kind == AtcKind::RGB ? 8 : 16;
    return (long)((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
}

void decodeAtcBlocks(const uint8_t* data, uint32_t* out, int width, int height, AtcKind kind)
{
    const int blocksX = width / 4;
    const int blocksY = height / 4;
    const BlockAlpha alphaMode = kind == AtcKind::EXPLICIT_ALPHA       ? BlockAlpha::EXPLICIT
                                 : kind == AtcKind::INTERPOLATED_ALPHA ? BlockAlpha::INTERPOLATED
                                                                       : BlockAlpha::NONE;
    for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
            uint8_t alpha[16] = {};
            const ColorBlock block = readBlock(data, alphaMode, alpha);
            const uint32_t c0 = block.c0;
            const uint32_t c1 = block.c1;
            const uint32_t indices = block.indices;

            const BlockRgb e0{(c0 & 0x1F) * 8, ((c0 >> 4) & 0x3F) * 4 + ((c0 >> 8) & 0x3), ((c0 >> 10) & 0x1F) * 8};
            // All 16 bits of c1 hold colour, while the top bit of c0 selects the palette below.
            // Green's top two bits refill its low end, so 63 becomes 255.
            const BlockRgb e1{(c1 & 0x1F) * 8, ((c1 >> 5) & 0x3F) * 4 + ((c1 >> 9) & 0x3), ((c1 >> 11) & 0x1F) * 8};

            uint32_t p[4];
            if ((c0 & 0x8000) == 0) {
                p[0] = e0.word();
                p[1] = mixThird(e0, e1).word();
                p[2] = mixThird(e1, e0).word();
                p[3] = e1.word();
            } else {
                // The difference borrows across channels, as the format's reference decoder does.
                const uint32_t quarter = BlockRgb{e1.r >> 2, e1.g >> 2, e1.b >> 2}.word();
                p[0] = 0;
                // The 24-bit mask cuts off a borrow that would corrupt the alpha added later: 0 -
                // 2 leaves 0xFFFFFE.
                p[1] = ((e0.word() - quarter) & 0xFFFFFF) & ~1u;
                p[2] = e0.word();
                p[3] = e1.word();
            }

            for (int i = 0; i < 16; ++i) {
                const uint32_t a = kind == AtcKind::RGB ? 255 : alpha[i];
                // Pixel 0 uses the lowest index bits; pixel 5 uses bits 10 and 11.
                blockPixel(out, width, bx, by, i) = p[(indices >> (2 * i)) & 3] + (a << 24);
            }
            data += kind == AtcKind::RGB ? 8 : 16;
        }
    }
}

} // namespace talp
