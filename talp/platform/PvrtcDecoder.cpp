/*
 * Unpacks PVRTC 1 blocks into 32-bit pixels in two passes. The first turns each 8-byte block into
 * a Word, fetching blocks in twiddled order and storing them row by row. The second gives each
 * pixel a modulation weight from the block that covers it, blends the A and B colours of the four
 * nearest blocks, and mixes the two blends by that weight. Because pixels draw on neighbouring
 * blocks, the whole grid must be unpacked before the first pixel is written. The size query and
 * the decoder share wordCounts, so they agree on the bytes read.
 */
#include "talp/platform/PvrtcDecoder.h"

#include <cstddef>
#include <vector>

namespace talp {

namespace {

struct Color
{
    int r, g, b, a; // 5-bit colour channels, 4-bit alpha
};

struct Word
{
    Color a, b;
    // At 4 bpp, 1 turns on the punch-through codes. At 2 bpp, 0 means one bit per pixel, 1
    // averages four neighbours, 2 averages left and right, 3 averages above and below.
    int mode;
    int values[32]; // modulation code of each pixel (0..3; 2 bpp fills only stored pixels)
};

int powerOfTwoAtLeast(int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

void wordCounts(int width, int height, bool twoBit, int& wordsX, int& wordsY)
{
    const int wordWidth = twoBit ? 8 : 4;
    wordsX = powerOfTwoAtLeast((width + wordWidth - 1) / wordWidth);
    wordsY = powerOfTwoAtLeast((height + 3) / 4);
    if (wordsX < 2) wordsX = 2;
    if (wordsY < 2) wordsY = 2;
}

// Block x bits take the lower place of each pair; the larger dimension's extra bits go on top.
uint32_t twiddle(int x, int y, int wordsX, int wordsY)
{
    // The bits of x and y interleave up to the smaller dimension. In a 4 x 2 grid, block (3, 1)
    // gives 1 + 2 from the lowest bits, then the spare x bit adds 4, so it is block 7.
    const int minimum = wordsX < wordsY ? wordsX : wordsY;
    uint32_t result = 0;
    int shift = 0;
    for (int bit = 1; bit < minimum; bit <<= 1, ++shift) {
        if (x & bit) result |= 1u << (2 * shift);
        if (y & bit) result |= 1u << (2 * shift + 1);
    }
    const uint32_t rest = (uint32_t)(wordsX < wordsY ? y : x) >> shift;
    return result | (rest << (2 * shift));
}

Color colorA(uint32_t c)
{
    // The top bit of each half marks an opaque colour. Blue has one bit less here because bit 0
    // holds the mode, so its top bit is repeated at the bottom to fill 5 bits.
    if (c & 0x8000) {
        return Color{(int)((c & 0x7C00) >> 10), (int)((c & 0x3E0) >> 5), (int)((c & 0x1E) | ((c & 0x1E) >> 4)), 0xF};
    }
    // The translucent form has 4-bit red and green and 3-bit blue, widened to 5 bits by repeating
    // their top bits. Alpha has 3 bits and is just doubled, so 7 becomes 14 and never 15.
    return Color{(int)(((c & 0xF00) >> 7) | ((c & 0xF00) >> 11)), (int)(((c & 0xF0) >> 3) | ((c & 0xF0) >> 7)),
                 (int)(((c & 0xE) << 1) | ((c & 0xE) >> 2)), (int)((c & 0x7000) >> 11)};
}

Color colorB(uint32_t c)
{
    if (c & 0x80000000u) {
        return Color{(int)((c & 0x7C000000) >> 26), (int)((c & 0x3E00000) >> 21), (int)((c & 0x1F0000) >> 16), 0xF};
    }
    return Color{(int)(((c & 0xF000000) >> 23) | ((c & 0xF000000) >> 27)),
                 (int)(((c & 0xF00000) >> 19) | ((c & 0xF00000) >> 23)),
                 (int)(((c & 0xF0000) >> 15) | ((c & 0xF0000) >> 19)), (int)((c & 0x70000000) >> 27)};
}

void unpackWord(const uint8_t* p, bool twoBit, Word& w)
{
    uint32_t mod = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
    const uint32_t color = p[4] | (p[5] << 8) | (p[6] << 16) | ((uint32_t)p[7] << 24);
    w.a = colorA(color);
    w.b = colorB(color);
    w.mode = color & 1;
    if (!twoBit) {
        for (int i = 0; i < 16; ++i, mod >>= 2)
            w.values[i] = mod & 3;
        return;
    }
    if (w.mode) {
        // The first stored pixel's low bit picks H-only or V-only interpolation;
        // the centre pixel's low bit then tells which of the two.
        if (mod & 1) {
            w.mode = (mod & (1u << 20)) ? 3 : 2;
            // The centre pixel (4, 2) is the eleventh stored one, in bits 20 and 21. Its low bit
            // was spent as a flag, so the high bit is copied over it and the code becomes 0 or 3.
            if (mod & (1u << 21)) {
                mod |= 1u << 20;
            } else {
                mod &= ~(1u << 20);
            }
        }
        // The first pixel lost its low bit in the same way, whichever interpolation was picked.
        if (mod & 2) {
            mod |= 1;
        } else {
            mod &= ~1u;
        }
        // Pixels are stored in a checkerboard: 16 codes of 2 bits use up the 32 bits. The others
        // are set to 0 here and interpolated during decoding.
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                w.values[y * 8 + x] = 0;
                if (((x ^ y) & 1) == 0) {
                    w.values[y * 8 + x] = mod & 3;
                    mod >>= 2;
                }
            }
        }
    } else {
        for (int i = 0; i < 32; ++i, mod >>= 1)
            w.values[i] = (mod & 1) ? 3 : 0;
    }
}

} // namespace

// For example, 20 x 4 pixels at 4 bpp need 5 x 1 blocks, which become 8 x 2, or 128 bytes.
long pvrtcDataSize(int width, int height, bool twoBitMode)
{
    int wordsX, wordsY;
    wordCounts(width, height, twoBitMode, wordsX, wordsY);
    return (long)wordsX * wordsY * 8;
}

void decodePvrtcBlocks(const uint8_t* data, int width, int height, uint32_t* out, bool twoBitMode)
{
    if (width <= 0 || height <= 0) return;
    const int ww = twoBitMode ? 8 : 4;
    const int wh = 4;
    int wordsX, wordsY;
    wordCounts(width, height, twoBitMode, wordsX, wordsY);
    std::vector<Word> words((size_t)wordsX * wordsY);
    for (int y = 0; y < wordsY; ++y) {
        for (int x = 0; x < wordsX; ++x) {
            unpackWord(data + (size_t)twiddle(x, y, wordsX, wordsY) * 8, twoBitMode, words[(size_t)y * wordsX + x]);
        }
    }
    // Wraps block coordinates around the grid, so edge pixels blend with the opposite edge. The
    // second modulo is needed because % keeps the sign: -1 becomes the last column.
    auto wordAt = [&](int x, int y) -> const Word& {
        x = (x % wordsX + wordsX) % wordsX;
        y = (y % wordsY + wordsY) % wordsY;
        return words[(size_t)y * wordsX + x];
    };
    // Weights of colour B in eighths for codes 0 to 3.
    static const int kRep[4] = {0, 3, 5, 8};
    // Stored code of a pixel addressed across word boundaries (used for 2 bpp interpolation).
    auto storedCode = [&](int px, int py) {
        // Rounds down for negative positions too: with 8-pixel blocks, px -1 gives block -1 and
        // local column 7.
        const int wx = px >= 0 ? px / ww : -((-px + ww - 1) / ww);
        const int wy = py >= 0 ? py / wh : -((-py + wh - 1) / wh);
        return kRep[wordAt(wx, wy).values[(py - wy * wh) * ww + (px - wx * ww)]];
    };

    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            // Modulation from the word that covers the pixel.
            const int wx = px / ww, wy = py / wh;
            const Word& own = wordAt(wx, wy);
            const int lx = px - wx * ww, ly = py - wy * wh;
            int mod;
            bool punchThrough = false;
            if (!twoBitMode) {
                const int v = own.values[ly * 4 + lx];
                if (own.mode) {
                    static const int kPunch[4] = {0, 4, 4, 8};
                    mod = kPunch[v];
                    // Code 2 mixes the colours evenly, but the pixel's alpha is forced to 0 below.
                    punchThrough = v == 2;
                } else {
                    mod = kRep[v];
                }
            } else if (own.mode == 0 || ((lx ^ ly) & 1) == 0) {
                mod = kRep[own.values[ly * 8 + lx]];
            } else if (own.mode == 1) {
                // The four direct neighbours of an unstored pixel all hold codes. Adding 2 rounds
                // the average: 0, 3, 5 and 8 give 18 / 4 = 4.
                mod = (storedCode(px, py - 1) + storedCode(px, py + 1) + storedCode(px - 1, py) +
                       storedCode(px + 1, py) + 2) /
                      4;
            } else if (own.mode == 2) {
                mod = (storedCode(px - 1, py) + storedCode(px + 1, py) + 1) / 2;
            } else {
                mod = (storedCode(px, py - 1) + storedCode(px, py + 1) + 1) / 2;
            }

            // Colours A and B upscaled bilinearly between the four nearest word centres.
            const int fx = px - ww / 2, fy = py - wh / 2;
            const int x0 = fx >= 0 ? fx / ww : -1, y0 = fy >= 0 ? fy / wh : -1;
            const int dx = fx - x0 * ww, dy = fy - y0 * wh;
            const Word& P = wordAt(x0, y0);
            const Word& Q = wordAt(x0 + 1, y0);
            const Word& R = wordAt(x0, y0 + 1);
            const Word& S = wordAt(x0 + 1, y0 + 1);
            auto lerp = [&](int p, int q, int r, int s) {
                return p * (ww - dx) * (wh - dy) + q * dx * (wh - dy) + r * (ww - dx) * dy + s * dx * dy;
            };
            // The lerp weights sum to 16 at 4 bpp and 32 at 2 bpp, and the shifts remove that
            // factor while stretching to 8 bits. Full red at 4 bpp is 31 * 16 = 496, giving 7 +
            // 248 = 255.
            auto to8 = [&](int v) { return twoBitMode ? (v >> 7) + (v >> 2) : (v >> 6) + (v >> 1); };
            auto alpha8 = [&](int v) { return twoBitMode ? (v >> 5) + (v >> 1) : (v >> 4) + v; };
            int ca[4] = {to8(lerp(P.a.r, Q.a.r, R.a.r, S.a.r)), to8(lerp(P.a.g, Q.a.g, R.a.g, S.a.g)),
                         to8(lerp(P.a.b, Q.a.b, R.a.b, S.a.b)), alpha8(lerp(P.a.a, Q.a.a, R.a.a, S.a.a))};
            int cb[4] = {to8(lerp(P.b.r, Q.b.r, R.b.r, S.b.r)), to8(lerp(P.b.g, Q.b.g, R.b.g, S.b.g)),
                         to8(lerp(P.b.b, Q.b.b, R.b.b, S.b.b)), alpha8(lerp(P.b.a, Q.b.a, R.b.a, S.b.a))};
            uint32_t word = 0;
            for (int c = 0; c < 4; ++c) {
                int v = (ca[c] * (8 - mod) + cb[c] * mod) / 8;
                if (c == 3 && punchThrough) v = 0;
                word |= (uint32_t)(v & 0xFF) << (8 * c);
            }
            out[(size_t)py * width + px] = word;
        }
    }
}

} // namespace talp
