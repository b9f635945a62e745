/*
 * Turns 8-byte ETC1 blocks into RGB or RGB565 pixels, and checks and reads the PKM header that can
 * precede them. The image decoder expands one block at a time into a 4 x 4 RGB tile, then copies
 * the part inside the image to the output. No state is kept between calls, and block data is read
 * without a length, so the caller must supply etc1DataSize bytes, starting after any header.
 */
#include "talp/platform/Etc1Decoder.h"

#include <cstring>

namespace talp {

namespace {

const int kModifierTable[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

inline int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
inline int expand4(int v)
{
    return (v << 4) | v;
}
// Repeats the top bits at the bottom so the full range is reached: 31 gives 248 | 7 = 255, and 16
// gives 128 | 4 = 132.
inline int expand5(int v)
{
    return (v << 3) | (v >> 2);
}
inline int readBe16(const uint8_t* p)
{
    return (p[0] << 8) | p[1];
}

// One 8-byte block to 4 x 4 RGB pixels, stored row-major.
void decodeBlock(const uint8_t* block, uint8_t* rgb)
{
    const uint32_t high = (block[0] << 24) | (block[1] << 16) | (block[2] << 8) | block[3];
    const uint32_t low = (block[4] << 24) | (block[5] << 16) | (block[6] << 8) | block[7];
    int base[2][3];
    if (high & 2) {
        const int r = (high >> 27) & 0x1F, g = (high >> 19) & 0x1F, b = (high >> 11) & 0x1F;
        // Three-bit two's complement: 3 stays 3, 4 becomes -4 and 7 becomes -1.
        auto signed3 = [](int v) { return v >= 4 ? v - 8 : v; };
        const int dr = signed3((high >> 24) & 7), dg = signed3((high >> 16) & 7), db = signed3((high >> 8) & 7);
        base[0][0] = expand5(r);
        base[0][1] = expand5(g);
        base[0][2] = expand5(b);
        // The mask keeps the sum within the five bits expand5 expects; 31 + 1 wraps to 0.
        base[1][0] = expand5((r + dr) & 0x1F);
        base[1][1] = expand5((g + dg) & 0x1F);
        base[1][2] = expand5((b + db) & 0x1F);
    } else {
        base[0][0] = expand4((high >> 28) & 0xF);
        base[1][0] = expand4((high >> 24) & 0xF);
        base[0][1] = expand4((high >> 20) & 0xF);
        base[1][1] = expand4((high >> 16) & 0xF);
        base[0][2] = expand4((high >> 12) & 0xF);
        base[1][2] = expand4((high >> 8) & 0xF);
    }
    const int table[2] = {(int)((high >> 5) & 7), (int)((high >> 2) & 7)};
    const bool flip = high & 1;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const int bit = x * 4 + y; // selectors run down the columns
            // With flip set the halves are top and bottom, otherwise left and right; each has its
            // own base colour and modifier row.
            const int sub = flip ? (y >= 2) : (x >= 2);
            const int msb = (low >> (16 + bit)) & 1;
            const int lsb = (low >> bit) & 1;
            const int* mod = kModifierTable[table[sub]];
            // The low selector bit picks the larger step and the high one negates it: row 0 gives
            // 2, 8, -2, -8 for selectors 0 to 3.
            int delta = lsb ? mod[1] : mod[0];
            if (msb) delta = -delta;
            uint8_t* px = rgb + (y * 4 + x) * 3;
            for (int c = 0; c < 3; ++c)
                px[c] = (uint8_t)clamp255(base[sub][c] + delta);
        }
    }
}

} // namespace

long etc1DataSize(int width, int height)
{
    return (long)((width + 3) / 4) * ((height + 3) / 4) * 8;
}

int decodeEtc1Blocks(const uint8_t* data, uint8_t* out, int width, int height, int pixelSize, int stride)
{
    if (pixelSize != 2 && pixelSize != 3) return -1;
    uint8_t tile[4 * 4 * 3];
    const int blocksX = (width + 3) / 4;
    const int blocksY = (height + 3) / 4;
    for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
            decodeBlock(data, tile);
            data += 8;
            // Edge blocks are stored whole but copied in part: at width 6 the second block gives 2
            // columns.
            const int w = width - bx * 4 < 4 ? width - bx * 4 : 4;
            const int h = height - by * 4 < 4 ? height - by * 4 : 4;
            for (int y = 0; y < h; ++y) {
                uint8_t* row = out + (long)(by * 4 + y) * stride + (long)bx * 4 * pixelSize;
                for (int x = 0; x < w; ++x) {
                    const uint8_t* px = tile + (y * 4 + x) * 3;
                    if (pixelSize == 3) {
                        memcpy(row + x * 3, px, 3);
                    } else {
                        // Pure red packs to 0xF800, written as 00 then F8.
                        const uint16_t v = (uint16_t)(((px[0] >> 3) << 11) | ((px[1] >> 2) << 5) | (px[2] >> 3));
                        row[x * 2] = (uint8_t)(v & 0xFF);
                        row[x * 2 + 1] = (uint8_t)(v >> 8);
                    }
                }
            }
        }
    }
    return 0;
}

// Reads 16 bytes. Encoded sizes may exceed the real ones by at most 3, so width 5 accepts 5 to 8.
bool isValidPkmHeader(const uint8_t* header)
{
    if (memcmp(header, "PKM ", 4) != 0 || memcmp(header + 4, "10", 2) != 0) return false;
    if (readBe16(header + 6) != 0) return false;
    const int encodedWidth = readBe16(header + 8), encodedHeight = readBe16(header + 10);
    const int width = readBe16(header + 12), height = readBe16(header + 14);
    return encodedWidth >= width && encodedWidth - width < 4 && encodedHeight >= height && encodedHeight - height < 4;
}

int pkmHeaderWidth(const uint8_t* header)
{
    return readBe16(header + 12);
}
int pkmHeaderHeight(const uint8_t* header)
{
    return readBe16(header + 14);
}

} // namespace talp
