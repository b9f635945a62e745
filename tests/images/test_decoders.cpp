// The engine's own readers: block decoders, TGA, and the refusals of malformed
// PVR, DDS and KTX files.
#include "ToolFixtures.h"

#include "talp/foundation/Log.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/Etc1Decoder.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Image.h"
#include "talp/platform/PvrtcDecoder.h"
#include "talp/platform/S3tcDecoder.h"
#include "talp/platform/TgaReader.h"
#include "tests/support/MemoryBound.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace talp;
using namespace talp::test;

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (uint8_t)(v >> (8 * i));
}

bool decodes(const std::vector<uint8_t>& bytes, Image** out = nullptr)
{
    Image* image = new Image();
    const bool ok = image->initWithImageData(bytes.data(), (ssize_t)bytes.size());
    if (out && ok) {
        *out = image;
    } else {
        image->release();
    }
    return ok;
}

class Decoders : public ::testing::Test
{
protected:
    void SetUp() override { Configuration::destroyInstance(); }
};

TEST_F(Decoders, DetectionEdgeCases)
{
    const unsigned char png8[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(Image::detectFormat(png8, 8), Image::Format::UNRECOGNISED);
    const unsigned char jpeg5[5] = {0xFF, 0xD8, 0, 0, 0};
    EXPECT_EQ(Image::detectFormat(jpeg5, 5), Image::Format::JPG);
    const unsigned char ktx[8] = {'?', 'K', 'T', 'X', 0, 0, 0, 0};
    EXPECT_EQ(Image::detectFormat(ktx, 8), Image::Format::ATITC);
    std::vector<uint8_t> pvr(52, 0);
    memcpy(pvr.data() + 44, "PVR!", 4);
    EXPECT_EQ(Image::detectFormat(pvr.data(), 52), Image::Format::PVR);
}

TEST_F(Decoders, S3tcBlocks)
{
    uint32_t out[16];
    // c0 = 0xFFFF, c1 = 0, indices 0: the shifted expansion keeps 248 for red and blue.
    const uint8_t white[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    decodeS3tcBlocks(white, out, 4, 4, S3tcKind::DXT1);
    for (uint32_t p : out)
        EXPECT_EQ(p, 0xFFF8FFF8u);
    // c0 <= c1 with all indices 3: transparent black.
    const uint8_t black[8] = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    decodeS3tcBlocks(black, out, 4, 4, S3tcKind::DXT1);
    for (uint32_t p : out)
        EXPECT_EQ(p, 0u);
    // DXT5 alpha with all indices 7.
    uint8_t dxt5[16] = {255, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    decodeS3tcBlocks(dxt5, out, 4, 4, S3tcKind::DXT5);
    EXPECT_EQ(out[5] >> 24, 36u);
    dxt5[0] = 0, dxt5[1] = 255;
    decodeS3tcBlocks(dxt5, out, 4, 4, S3tcKind::DXT5);
    EXPECT_EQ(out[5] >> 24, 255u);
    // A 2 x 2 level decodes nothing.
    uint32_t small[4] = {7, 7, 7, 7};
    decodeS3tcBlocks(white, small, 2, 2, S3tcKind::DXT1);
    for (uint32_t p : small)
        EXPECT_EQ(p, 7u);
}

TEST_F(Decoders, Etc1RejectsUnsupportedPixelSize)
{
    uint8_t block[8] = {0};
    uint8_t out[64] = {0};
    EXPECT_EQ(decodeEtc1Blocks(block, out, 4, 4, 4, 16), -1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(decodeEtc1Blocks(block, out, 4, 4, 2, 8), 0);
}

TEST_F(Decoders, PvrtcUniformBlocksGiveTheirColour)
{
    // Every word: modulation 0 (all colour A), colour A opaque pure red (R5 = 31).
    std::vector<uint8_t> data(pvrtcDataSize(8, 8, false));
    for (size_t i = 0; i < data.size(); i += 8) {
        put32(data, i, 0);
        put32(data, i + 4, 0x8000u | (31u << 10) | 0x80000000u);
    }
    std::vector<uint32_t> out(64, 0);
    decodePvrtcBlocks(data.data(), 8, 8, out.data(), false);
    for (uint32_t p : out)
        EXPECT_EQ(p, 0xFF0000FFu);
}

TEST_F(Decoders, TgaReader)
{
    // 24-bit pixel 10, 20, 30 comes out 30, 20, 10.
    std::vector<uint8_t> tga(18 + 3, 0);
    tga[2] = 2, tga[12] = 1, tga[14] = 1, tga[16] = 24;
    tga[18] = 10, tga[19] = 20, tga[20] = 30;
    TgaImage* t = loadTgaFromBuffer(tga.data(), (ssize_t)tga.size());
    ASSERT_EQ(t->status, TGA_OK);
    EXPECT_EQ(t->imageData[0], 30);
    EXPECT_EQ(t->imageData[2], 10);
    freeTgaImage(t);

    // Run-length packets: 0x83 + one pixel gives four equal pixels, 0x03 + four pixels gives them in order.
    std::vector<uint8_t> rle = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 1, 0, 8, 0, 0x83, 5, 0x03, 1, 2, 3, 4};
    t = loadTgaFromBuffer(rle.data(), (ssize_t)rle.size());
    ASSERT_EQ(t->status, TGA_OK);
    const uint8_t expected[8] = {5, 5, 5, 5, 1, 2, 3, 4};
    EXPECT_EQ(0, memcmp(t->imageData, expected, 8));
    freeTgaImage(t);

    // Indexed colour, and a raw file shorter than its pixels.
    std::vector<uint8_t> indexed(18, 0);
    indexed[2] = 1;
    t = loadTgaFromBuffer(indexed.data(), 18);
    EXPECT_EQ(t->status, TGA_ERROR_INDEXED_COLOR);
    freeTgaImage(t);
    tga.pop_back();
    t = loadTgaFromBuffer(tga.data(), (ssize_t)tga.size());
    EXPECT_EQ(t->status, TGA_ERROR_READING_FILE);
    freeTgaImage(t);
    EXPECT_FALSE(decodes(indexed));
}

TEST_F(Decoders, TgaSizesAreUnsigned)
{
    // 40000 x 1 grey: a signed reading would make the width negative.
    std::vector<uint8_t> tga(18 + 40000, 0x42);
    memset(tga.data(), 0, 18);
    tga[2] = 3, tga[12] = 40000 & 0xFF, tga[13] = 40000 >> 8, tga[14] = 1, tga[16] = 8;
    Image* image = nullptr;
    ASSERT_TRUE(decodes(tga, &image));
    EXPECT_EQ(image->getWidth(), 40000);
    EXPECT_EQ(image->getDataLen(), 40000);
    EXPECT_EQ(image->getData()[39999], 0x42);
    image->release();
}

TEST_F(Decoders, TgaRefusesHeadersItsBytesCannotBack)
{
    // Each came from fuzzing: headers claiming what the bytes after them cannot hold.
    struct Case
    {
        const char* name;
        uint8_t type, depth;
        uint16_t width, height;
        std::vector<uint8_t> body;
    };
    const Case cases[] = {
        // 248 bits per pixel: a run-length value of 31 bytes.
        {"wide run-length pixel", 10, 248, 2, 1, std::vector<uint8_t>(64, 0x81)},
        {"wide raw pixel", 2, 40, 1, 1, std::vector<uint8_t>(5, 1)},
        // 65535 x 65535 x 4 bytes from a bare header.
        {"huge raw image", 2, 32, 65535, 65535, {}},
        // 135 bytes of run-length data cannot give 4 billion pixels.
        {"huge run-length image", 10, 32, 65535, 65535, std::vector<uint8_t>(135, 0xFF)},
        {"run-length data ends early", 10, 8, 16, 16, {0x83, 5}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> tga(18, 0);
        tga[2] = c.type, tga[16] = c.depth;
        tga[12] = uint8_t(c.width), tga[13] = uint8_t(c.width >> 8);
        tga[14] = uint8_t(c.height), tga[15] = uint8_t(c.height >> 8);
        tga.insert(tga.end(), c.body.begin(), c.body.end());
        TgaImage* t = loadTgaFromBuffer(tga.data(), (ssize_t)tga.size());
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_NE(t->status, TGA_OK) << c.name;
        freeTgaImage(t);
        EXPECT_FALSE(decodes(tga)) << c.name;
    }
    // A long run from one packet is still read: 128 pixels from 2 bytes.
    std::vector<uint8_t> run(18, 0);
    run[2] = 10, run[12] = 128, run[14] = 1, run[16] = 8;
    run.push_back(0xFF), run.push_back(7);
    TgaImage* t = loadTgaFromBuffer(run.data(), (ssize_t)run.size());
    ASSERT_EQ(t->status, TGA_OK);
    EXPECT_EQ(t->imageData[127], 7);
    freeTgaImage(t);
}

// A 2 x 2 RGB TIFF, uncompressed, one strip.
std::vector<uint8_t> smallTiff()
{
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    auto put32v = [&](uint32_t v) { put16(uint16_t(v)), put16(uint16_t(v >> 16)); };
    const uint16_t count = 9;
    put16(count);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) {
        put16(tag), put16(type), put32v(n);
        if (type == 3 && n == 1) {
            put16(uint16_t(value)), put16(0);
        } else {
            put32v(value);
        }
    };
    const uint32_t bitsAt = 8 + 2 + count * 12 + 4, stripAt = bitsAt + 6;
    entry(256, 3, 1, 2);
    entry(257, 3, 1, 2);
    entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, stripAt);
    entry(277, 3, 1, 3);
    entry(278, 3, 1, 2);
    entry(279, 4, 1, 12);
    put32v(0);
    put16(8), put16(8), put16(8);
    for (int i = 0; i < 12; ++i)
        b.push_back(uint8_t(i * 20));
    return b;
}

TEST_F(Decoders, TiffReadsWholeAndSurvivesEveryTruncation)
{
    std::vector<uint8_t> tiff = smallTiff();
    Image* image = nullptr;
    ASSERT_TRUE(decodes(tiff, &image));
    EXPECT_EQ(image->getWidth(), 2);
    EXPECT_EQ(image->getData()[4], 60); // second pixel's red
    image->release();
    // Short reads used to answer -1, and the library then wrote before its own buffer.
    for (size_t n = 4; n < tiff.size(); ++n) {
        std::vector<uint8_t> cut(tiff.begin(), tiff.begin() + (long)n);
        decodes(cut);
    }
    // A strip claimed far beyond the file.
    std::vector<uint8_t> longStrip = tiff;
    put32(longStrip, 8 + 2 + 8 * 12 + 8, 0x7FFFFFFF);
    decodes(longStrip);
}

std::vector<uint8_t> ddsHeader(const char* fourcc, uint32_t w, uint32_t h, uint32_t mips)
{
    std::vector<uint8_t> b(128, 0);
    memcpy(b.data(), "DDS ", 4);
    put32(b, 12, h);
    put32(b, 16, w);
    put32(b, 28, mips);
    memcpy(b.data() + 84, fourcc, 4);
    return b;
}

TEST_F(Decoders, DdsRefusesUnknownCodesAndShortData)
{
    std::vector<uint8_t> ok = ddsHeader("DXT1", 8, 8, 2);
    ok.resize(128 + 32 + 8, 0); // 8 x 8 level and 4 x 4 level
    Image* image = nullptr;
    ASSERT_TRUE(decodes(ok, &image));
    EXPECT_EQ(image->getNumberOfMipmaps(), 2);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    image->release();

    std::vector<uint8_t> shortData = ok;
    shortData.pop_back();
    EXPECT_FALSE(decodes(shortData));

    std::vector<uint8_t> unknown = ddsHeader("ATI2", 8, 8, 1);
    unknown.resize(128 + 64, 0);
    EXPECT_FALSE(decodes(unknown));

    std::vector<uint8_t> headerOnly = ddsHeader("DXT5", 4, 4, 1);
    headerOnly.resize(100);
    EXPECT_FALSE(decodes(headerOnly));

    // More than 16 levels claimed: clamped, and the data must still hold them.
    std::vector<uint8_t> many = ddsHeader("DXT1", 4, 4, 40);
    many.resize(128 + 8 * 3, 0);
    ASSERT_TRUE(decodes(many, &image));
    EXPECT_EQ(image->getNumberOfMipmaps(), 3); // 4x4, 2x2, 1x1
    image->release();
}

std::vector<uint8_t> ktx(uint32_t internalFormat, uint32_t w, uint32_t h, uint32_t mips)
{
    std::vector<uint8_t> b(64, 0);
    memcpy(b.data(), "\xABKTX 11\xBB\r\n\x1A\n", 12);
    put32(b, 28, internalFormat);
    put32(b, 36, w);
    put32(b, 40, h);
    put32(b, 56, mips);
    put32(b, 60, 0);
    return b;
}

TEST_F(Decoders, KtxRefusesUnknownFormatsAndShortData)
{
    std::vector<uint8_t> good = ktx(0x8C92, 4, 4, 1);
    good.resize(64 + 4 + 8, 0);
    Image* image = nullptr;
    ASSERT_TRUE(decodes(good, &image));
    EXPECT_EQ(image->getFileType(), Image::Format::ATITC);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    image->release();

    std::vector<uint8_t> shortData = good;
    shortData.pop_back();
    EXPECT_FALSE(decodes(shortData));

    std::vector<uint8_t> unknown = ktx(0x8058, 4, 4, 1);
    unknown.resize(64 + 4 + 64, 0);
    EXPECT_FALSE(decodes(unknown));
}

std::vector<uint8_t> pvr2(uint32_t type, uint32_t w, uint32_t h, uint32_t dataLength, size_t present)
{
    std::vector<uint8_t> b(52 + present, 0);
    put32(b, 0, 52);
    put32(b, 4, h);
    put32(b, 8, w);
    put32(b, 16, type);
    put32(b, 20, dataLength);
    memcpy(b.data() + 44, "PVR!", 4);
    return b;
}

TEST_F(Decoders, PvrV2LevelsStopAtTheTableAndTheBytesPresent)
{
    // PVRTC 4 bpp 8 x 8 level: 2 x 2 blocks of 8 bytes = 32 bytes, decoded in software.
    Image* image = nullptr;
    ASSERT_TRUE(decodes(pvr2(0x19, 8, 8, 32, 32), &image));
    EXPECT_EQ(image->getNumberOfMipmaps(), 1);
    EXPECT_EQ(image->getMipmaps()[0].len, 8 * 8 * 4);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    image->release();

    // A header that claims far more data than the file holds: only the complete levels count.
    ASSERT_TRUE(decodes(pvr2(0x12, 2, 2, 0x7FFFFFFF, 16 + 4), &image));
    EXPECT_EQ(image->getNumberOfMipmaps(), 2);
    image->release();

    // A huge data length over a 1 x 1 image: never more than the 16 table entries.
    ASSERT_TRUE(decodes(pvr2(0x12, 1, 1, 0x7FFFFFFF, 16 * 40), &image));
    EXPECT_EQ(image->getNumberOfMipmaps(), Image::MIPMAP_MAX);
    image->release();

    // Not even one complete level.
    EXPECT_FALSE(decodes(pvr2(0x12, 4, 4, 64, 10)));
}

TEST_F(Decoders, PvrV3Etc1LevelsAreDecodedToRgb)
{
    // 8 x 8 then 4 x 4 ETC1 levels (4 and 1 blocks), individual mode, base colour 0x88 each.
    std::vector<uint8_t> b(52 + 8 * 5, 0);
    put32(b, 0, 0x03525650);
    put32(b, 8, 6);
    put32(b, 24, 8);
    put32(b, 28, 8);
    put32(b, 44, 2);
    for (size_t i = 52; i < b.size(); i += 8)
        b[i] = 0x88, b[i + 1] = 0x88, b[i + 2] = 0x88;
    Image* image = nullptr;
    ASSERT_TRUE(decodes(b, &image));
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGB888);
    ASSERT_EQ(image->getNumberOfMipmaps(), 2);
    EXPECT_EQ(image->getMipmaps()[0].len, 8 * 8 * 3);
    EXPECT_EQ(image->getMipmaps()[1].len, 4 * 4 * 3);
    EXPECT_EQ(image->getData(), image->getMipmaps()[0].address);
    // 0x88 + the smallest modifier of table 0.
    EXPECT_EQ(image->getData()[0], 0x88 + 2);
    image->release();

    // Levels whose blocks are missing are not counted.
    b.resize(52 + 8 * 4);
    ASSERT_TRUE(decodes(b, &image));
    EXPECT_EQ(image->getNumberOfMipmaps(), 1);
    image->release();
    b.resize(52 + 8 * 3);
    EXPECT_FALSE(decodes(b));
}

TEST_F(Decoders, PvrV3KeepsInitialPremultipliedFlagAndRefusesBadMetadata)
{
    std::vector<uint8_t> b(52 + 16, 0);
    put32(b, 0, 0x03525650);
    const uint8_t rgba8888[8] = {'r', 'g', 'b', 'a', 8, 8, 8, 8};
    memcpy(b.data() + 8, rgba8888, 8);
    put32(b, 24, 2);
    put32(b, 28, 2);
    put32(b, 44, 1);
    Image* image = nullptr;
    ASSERT_TRUE(decodes(b, &image));
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    image->release();
    put32(b, 48, 1000);
    EXPECT_FALSE(decodes(b));
}

void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& body)
{
    const uint32_t n = (uint32_t)body.size();
    for (int i = 3; i >= 0; --i)
        png.push_back((uint8_t)(n >> (8 * i)));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    const uint32_t crc = (uint32_t)crc32(0, typed.data(), (uInt)typed.size());
    for (int i = 3; i >= 0; --i)
        png.push_back((uint8_t)(crc >> (8 * i)));
}

// A 2 x 1 palette PNG: entry 0 red at alpha 128 (tRNS), entry 1 opaque blue.
std::vector<uint8_t> palettePng()
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(png, "IHDR", {0, 0, 0, 2, 0, 0, 0, 1, 8, 3, 0, 0, 0});
    chunk(png, "PLTE", {255, 0, 0, 0, 0, 255});
    chunk(png, "tRNS", {128});
    const uint8_t raw[3] = {0, 0, 1};
    uLongf len = 64;
    std::vector<uint8_t> z(64);
    compress(z.data(), &len, raw, 3);
    z.resize(len);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

TEST_F(Decoders, PaletteWithTransparencyIsPremultiplied)
{
    const std::string png = scratchDir() + "/trns.png";
    writeFile(png, palettePng());
    ASSERT_TRUE(run("/usr/bin/pngcheck -q " + png));
    Image* image = nullptr;
    ASSERT_TRUE(decodes(readFile(png), &image));
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    const uint8_t expected[8] = {128, 0, 0, 128, 0, 0, 255, 255};
    EXPECT_EQ(0, memcmp(image->getData(), expected, 8));
    image->release();

    // The same PNG wrapped in gzip decodes alike.
    ASSERT_TRUE(run("gzip -kf " + png));
    ASSERT_TRUE(decodes(readFile(png + ".gz"), &image));
    EXPECT_EQ(0, memcmp(image->getData(), expected, 8));
    image->release();
}

TEST_F(Decoders, SaveToFileReportsFailureAndLeavesNoPartialFile)
{
    std::vector<uint8_t> px = patternRgba(6, 4, true);
    Image* image = new Image();
    ASSERT_TRUE(image->initWithRawPixels(px.data(), (ssize_t)px.size(), 6, 4, 8, false));

    const std::string png = scratchDir() + "/Shot.PNG";
    ASSERT_TRUE(image->saveToFile(png, false));
    EXPECT_TRUE(run("/usr/bin/pngcheck -q " + png));
    EXPECT_EQ(readFile(png).at(25), 6); // colour type RGBA
    const std::string jpg = scratchDir() + "/shot.jpg";
    ASSERT_TRUE(image->saveToFile(jpg, false));
    std::vector<uint8_t> jpeg = readFile(jpg);
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);

    // A folder that cannot be written: false, and nothing left under the name.
    const std::string missing = scratchDir() + "/no-such-folder/shot.png";
    EXPECT_FALSE(image->saveToFile(missing, true));
    struct stat st;
    EXPECT_NE(stat(missing.c_str(), &st), 0);
    // Saving again replaces the earlier file.
    const std::vector<uint8_t> before = readFile(png);
    Image* grey = new Image();
    const uint8_t one[4] = {1, 2, 3, 4};
    ASSERT_TRUE(grey->initWithRawPixels(one, 4, 1, 1, 8, false));
    EXPECT_TRUE(grey->saveToFile(png, true));
    EXPECT_NE(readFile(png), before);
    grey->release();
    image->release();
}

} // namespace

namespace {
std::vector<std::string> g_imageLog;
} // namespace

TEST(ImageFiles, HeaderDeclaringTooManyPixelsIsRefusedBeforeTheFileIsRead)
{
    // Bounded: the headers ask for 40 GB of pixels.
    talp::test::MemoryBound bound("images of too many pixels", size_t(512) << 20);
    // A PNG and a JPEG whose headers ask for far more pixels than any texture, each in a
    // sparse file above a lowered whole-file limit: the refusal must come from the header.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G',  0x0D, 0x0A, 0x1A, 0x0A, 0,    0, 0, 13, 'I', 'H', 'D',
                                'R',  0,   1,   0x86, 0xA0, 0,    1,    0x86, 0xA0, 8, 6, 0,  0,   0};
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0,    16, 'J', 'F', 'I',  'F',  0,    1,    1, 0, 0,    1, 0,
                                 1,    0,    0,    0xFF, 0xC0, 0,  11,  8,   0xEA, 0x60, 0xEA, 0x60, 1, 1, 0x11, 0};
    FileUtils::getInstance();
    FileUtils::setMaxFileSize(int64_t(1) << 20);
    // A file is reported once per process: a new name for each run of the case.
    static int run = 0;
    ++run;
    for (const auto& [name, bytes] : {std::make_pair("huge.png", png), std::make_pair("huge.jpg", jpeg)}) {
        SCOPED_TRACE(name);
        const std::string path =
            std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "_" + std::to_string(run) + name;
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        ASSERT_EQ(truncate(path.c_str(), off_t(2) << 20), 0);
        g_imageLog.clear();
        setLogForwarder([](const char* text) { g_imageLog.emplace_back(text); });
        Image* image = new Image();
        const bool ok = image->initWithFullPath(path);
        setLogForwarder(nullptr);
        image->release();
        std::remove(path.c_str());
        EXPECT_FALSE(ok);
        ASSERT_EQ(g_imageLog.size(), 1u);
        EXPECT_NE(g_imageLog[0].find("declared file of"), std::string::npos) << g_imageLog[0];
    }
    FileUtils::setMaxFileSize(0);
}
