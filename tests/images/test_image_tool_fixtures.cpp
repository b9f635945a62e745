// Files written by third-party tools decode to the pixels those tools report.
#include "ToolFixtures.h"

#include "talp/platform/Configuration.h"
#include "talp/platform/Image.h"

#include <gtest/gtest.h>

using namespace talp;
using namespace talp::test;

namespace {

// Releases the image when the scope ends, including when an ASSERT returns early. Pass it by
// reference: a copy would hold the same pointer and release the image twice.
struct Decoded
{
    Image* image = nullptr;
    ~Decoded()
    {
        if (image) image->release();
    }
};

// Decodes the file into `out`; fails the test when the decode fails.
void decodeFile(const std::string& path, Decoded& out)
{
    std::vector<uint8_t> bytes = readFile(path);
    // A fatal assertion leaves only this helper, not the calling test, which is why callers check
    // d.image again: it is still null when the file could not be read.
    ASSERT_FALSE(bytes.empty()) << path;
    out.image = new Image();
    ASSERT_TRUE(out.image->initWithImageData(bytes.data(), (ssize_t)bytes.size())) << path;
}

// Scales each colour by (alpha + 1) / 256 and truncates, leaving alpha alone. Alpha 255 keeps a
// colour as it is, alpha 0 turns it to 0, and 200 at alpha 127 becomes 200 x 128 >> 8 = 100. The
// argument is taken by value, so the caller's pixels stay unchanged.
std::vector<uint8_t> premultiplied(std::vector<uint8_t> rgba)
{
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c)
            rgba[i + c] = (uint8_t)((rgba[i + c] * (rgba[i + 3] + 1)) >> 8);
    }
    return rgba;
}

struct PngCase
{
    const char* name;
    // Ends in a format prefix such as PNG8: because the test appends the output path with no space
    // between them.
    const char* convertArgs; // applied to the translucent pattern
    PixelFormat format;
    const char* map;
    bool premultiplied;
    // Largest difference accepted. Only the 16-bit case allows 1, as its samples are reduced to 8
    // bits.
    int tolerance;
};

class PngFixture : public ::testing::TestWithParam<PngCase>
{
};

TEST_P(PngFixture, DecodesToThePixelsImageMagickReports)
{
    const PngCase& c = GetParam();
    const std::string src = patternPng(std::string("png_src_") + c.name, 13, 7, true);
    const std::string file = scratchDir() + "/" + c.name + ".png";
    ASSERT_TRUE(run(std::string("/usr/bin/convert ") + src + " " + c.convertArgs + file));
    Decoded d;
    decodeFile(file, d);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.image->getFileType(), Image::Format::PNG);
    EXPECT_EQ(d.image->getRenderFormat(), c.format);
    EXPECT_EQ(d.image->getWidth(), 13);
    EXPECT_EQ(d.image->getHeight(), 7);
    EXPECT_EQ(d.image->hasPremultipliedAlpha(), c.premultiplied);
    // The reference is read from the converted file, not from the pattern, so colours lost to the
    // 16-entry palette are missing on both sides.
    std::vector<uint8_t> expected = magickPixels(file, c.map);
    if (c.premultiplied) expected = premultiplied(expected);
    EXPECT_LE(maxDifference(expected, d.image->getData(), (size_t)d.image->getDataLen()), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngFixture,
    ::testing::Values(
        PngCase{"rgba", "PNG32:", PixelFormat::RGBA8888, "rgba", true, 0},
        PngCase{"palette_trns", "-colors 16 PNG8:", PixelFormat::RGBA8888, "rgba", true, 0},
        PngCase{"grey", "-alpha off -colorspace Gray -type Grayscale PNG:", PixelFormat::I8, "gray", false, 0},
        PngCase{"grey_alpha", "-colorspace Gray -type GrayscaleAlpha PNG:", PixelFormat::AI88, "ia", false, 0},
        PngCase{"rgb16", "-alpha off -depth 16 PNG48:", PixelFormat::RGB888, "rgb", false, 1}),
    [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// Backs the palette_trns case above, which uses the same convert arguments: without a tRNS chunk
// that case would not cover palette transparency.
TEST(ImageToolFixtures, PaletteImageReallyCarriesATransparencyChunk)
{
    const std::string src = patternPng("trns_src", 13, 7, true);
    const std::string file = scratchDir() + "/trns_check.png";
    ASSERT_TRUE(run("/usr/bin/convert " + src + " -colors 16 PNG8:" + file));
    std::vector<uint8_t> bytes = readFile(file);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("PLTE"), std::string::npos);
    EXPECT_NE(text.find("tRNS"), std::string::npos);
}

TEST(ImageToolFixtures, JpegFromCjpegColourAndGrey)
{
    const std::string png = patternPng("jpeg_src", 24, 16, false);
    const std::string ppm = scratchDir() + "/jpeg_src.ppm";
    ASSERT_TRUE(run("/usr/bin/convert " + png + " " + ppm));
    for (bool grey : {false, true}) {
        const std::string jpg = scratchDir() + (grey ? "/grey.jpg" : "/colour.jpg");
        // djpeg decodes the same lossy file, which is what allows an exact comparison; the ppm
        // would differ by the compression loss.
        const std::string ref = jpg + ".pnm";
        ASSERT_TRUE(run(std::string("/usr/bin/cjpeg -quality 90 ") + (grey ? "-grayscale " : "") + "-outfile " + jpg +
                        " " + ppm));
        ASSERT_TRUE(run("/usr/bin/djpeg -pnm -outfile " + ref + " " + jpg));
        Decoded d;
        decodeFile(jpg, d);
        ASSERT_TRUE(d.image);
        EXPECT_EQ(d.image->getFileType(), Image::Format::JPG);
        EXPECT_EQ(d.image->getRenderFormat(), grey ? PixelFormat::I8 : PixelFormat::RGB888);
        EXPECT_FALSE(d.image->hasPremultipliedAlpha());
        // djpeg's output is a binary PNM: skip its three header lines.
        std::vector<uint8_t> pnm = readFile(ref);
        size_t pos = 0;
        // For the colour file the header is "P6", "24 16" and "255", each with a newline, 13 bytes
        // in all. The loop still advances pos after the third newline, so it ends on the first
        // pixel byte, and a 0x0A among the pixels is not counted.
        for (int lines = 0; lines < 3 && pos < pnm.size(); ++pos) {
            if (pnm[pos] == '\n') ++lines;
        }
        std::vector<uint8_t> expected(pnm.begin() + (long)pos, pnm.end());
        EXPECT_EQ(maxDifference(expected, d.image->getData(), (size_t)d.image->getDataLen()), 0) << jpg;
    }
}

TEST(ImageToolFixtures, CmykJpegBecomesRgb)
{
    const std::string png = patternPng("cmyk_src", 16, 16, false);
    const std::string jpg = scratchDir() + "/cmyk.jpg";
    ASSERT_TRUE(run("/usr/bin/convert " + png + " -colorspace CMYK -quality 95 " + jpg));
    Decoded d;
    decodeFile(jpg, d);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.image->getRenderFormat(), PixelFormat::RGB888);
    // ImageMagick and the engine each convert CMYK to RGB on their own, hence a tolerance of 3
    // rather than an exact match.
    const std::vector<uint8_t> expected = magickPixels(jpg, "rgb");
    EXPECT_LE(maxDifference(expected, d.image->getData(), (size_t)d.image->getDataLen()), 3);
}

TEST(ImageToolFixtures, TiffFromTiffcpIsPremultipliedRgba)
{
    const std::string png = patternPng("tiff_src", 11, 9, true);
    const std::string tif = scratchDir() + "/src.tif";
    const std::string lzw = scratchDir() + "/lzw.tif";
    ASSERT_TRUE(run("/usr/bin/convert " + png + " " + tif));
    // Repacks the TIFF with LZW, which is lossless, so the PNG pixels can still serve as the
    // reference below.
    ASSERT_TRUE(run("/usr/bin/tiffcp -c lzw " + tif + " " + lzw));
    Decoded d;
    decodeFile(lzw, d);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.image->getFileType(), Image::Format::TIFF);
    EXPECT_EQ(d.image->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_TRUE(d.image->hasPremultipliedAlpha());
    // libtiff rounds where the engine's own premultiply truncates.
    EXPECT_LE(
        maxDifference(premultiplied(magickPixels(png, "rgba")), d.image->getData(), (size_t)d.image->getDataLen()), 1);
}

TEST(ImageToolFixtures, WebpLosslessAndLossyFromCwebp)
{
    const std::string png = patternPng("webp_src", 20, 12, true);
    const std::string lossless = scratchDir() + "/lossless.webp";
    const std::string lossy = scratchDir() + "/lossy.webp";
    const std::string lossyRef = scratchDir() + "/lossy.pam";
    // -exact keeps the colours under fully transparent pixels, which cwebp may otherwise change;
    // the comparison with patternRgba tolerates no difference.
    ASSERT_TRUE(run("/usr/bin/cwebp -quiet -lossless -exact " + png + " -o " + lossless));
    ASSERT_TRUE(run("/usr/bin/cwebp -quiet -q 70 " + png + " -o " + lossy));
    // Lossy pixels no longer match the pattern, so dwebp supplies the reference, as PAM because
    // that carries the alpha channel along.
    ASSERT_TRUE(run("/usr/bin/dwebp -quiet " + lossy + " -pam -o " + lossyRef));
    {
        Decoded d;
        decodeFile(lossless, d);
        ASSERT_TRUE(d.image);
        EXPECT_EQ(d.image->getFileType(), Image::Format::WEBP);
        EXPECT_FALSE(d.image->hasPremultipliedAlpha());
        EXPECT_EQ(maxDifference(patternRgba(20, 12, true), d.image->getData(), (size_t)d.image->getDataLen()), 0);
    }
    {
        Decoded d;
        decodeFile(lossy, d);
        ASSERT_TRUE(d.image);
        std::vector<uint8_t> pam = readFile(lossyRef);
        const std::string text(pam.begin(), pam.end());
        // A PAM header is text of varying length that ends with this marker. The marker is 7
        // characters long, so the pixels start at end + 7.
        const size_t end = text.find("ENDHDR\n");
        ASSERT_NE(end, std::string::npos);
        std::vector<uint8_t> expected(pam.begin() + (long)(end + 7), pam.end());
        EXPECT_EQ(maxDifference(expected, d.image->getData(), (size_t)d.image->getDataLen()), 0);
    }
}

struct TgaCase
{
    const char* name;
    const char* convertArgs;
    PixelFormat format;
    const char* map;
    // Image type byte of the TGA header: 2 is uncompressed true colour, 3 uncompressed greyscale,
    // 10 run-length encoded true colour.
    int type;
};

class TgaFixture : public ::testing::TestWithParam<TgaCase>
{
};

TEST_P(TgaFixture, DecodesToThePixelsImageMagickReports)
{
    const TgaCase& c = GetParam();
    const std::string png = patternPng(std::string("tga_src_") + c.name, 9, 5, true);
    const std::string tga = scratchDir() + "/" + c.name + ".tga";
    ASSERT_TRUE(run(std::string("/usr/bin/convert ") + png + " " + c.convertArgs + " " + tga));
    // Checks that convert wrote the intended kind before decoding, otherwise a case could pass on
    // a different encoding. at() throws on a file shorter than three bytes.
    ASSERT_EQ(readFile(tga).at(2), c.type);
    Decoded d;
    decodeFile(tga, d);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.image->getFileType(), Image::Format::TGA);
    EXPECT_EQ(d.image->getRenderFormat(), c.format);
    EXPECT_FALSE(d.image->hasPremultipliedAlpha());
    EXPECT_EQ(maxDifference(magickPixels(tga, c.map), d.image->getData(), (size_t)d.image->getDataLen()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Types, TgaFixture,
    ::testing::Values(TgaCase{"type2", "-compress None", PixelFormat::RGBA8888, "rgba", 2},
                      TgaCase{"type2_rgb", "-alpha off -compress None", PixelFormat::RGB888, "rgb", 2},
                      TgaCase{"type10", "-compress RLE", PixelFormat::RGBA8888, "rgba", 10},
                      TgaCase{"type3", "-alpha off -colorspace Gray -type Grayscale -compress None", PixelFormat::I8,
                              "gray", 3}),
    [](const ::testing::TestParamInfo<TgaCase>& info) { return std::string(info.param.name); });

TEST(ImageToolFixtures, Etc1FromEtc1tool)
{
    // 14 x 10 leaves partial blocks at the right and bottom edges.
    const std::string png = patternPng("etc_src", 14, 10, false);
    const std::string pkm = scratchDir() + "/etc.pkm";
    const std::string ref = scratchDir() + "/etc_decoded.png";
    ASSERT_TRUE(run("/usr/bin/etc1tool " + png + " --encode -o " + pkm));
    // ETC1 is lossy, so the tool's own decoding is the reference, not the source PNG.
    ASSERT_TRUE(run("/usr/bin/etc1tool " + pkm + " --decode -o " + ref));
    Decoded d;
    decodeFile(pkm, d);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.image->getFileType(), Image::Format::ETC);
    EXPECT_EQ(d.image->getRenderFormat(), PixelFormat::RGB888);
    // The encoded data covers 16 x 12 pixels, as 4 x 3 blocks of 4 x 4. The image must report the
    // size without that padding, which leaves 14 x 10 x 3 = 420 bytes to compare.
    EXPECT_EQ(d.image->getWidth(), 14);
    EXPECT_EQ(d.image->getHeight(), 10);
    EXPECT_EQ(maxDifference(magickPixels(ref, "rgb"), d.image->getData(), (size_t)d.image->getDataLen()), 0);
}

// Configuration is shared by the whole process, so the fixture drops it before each case; GL
// capabilities gathered by another test would otherwise still be there.
class DdsFixture : public ::testing::TestWithParam<const char*>
{
protected:
    // A configuration that has gathered no GL capabilities: no S3TC support.
    void SetUp() override { Configuration::destroyInstance(); }
};

TEST_P(DdsFixture, DecodesInSoftwareCloseToNvdecompress)
{
    const std::string bc = GetParam();
    const std::string png = patternPng("dds_src_" + bc, 16, 8, true);
    const std::string dds = scratchDir() + "/" + bc + ".dds";
    ASSERT_TRUE(run("/usr/bin/nvcompress -" + bc + " -nomips " + png + " " + dds));
    // nvdecompress gets no output name, so it is run from the scratch directory, where the test
    // picks up bc1.tga for bc1.dds.
    ASSERT_TRUE(run("cd " + scratchDir() + " && /usr/bin/nvdecompress " + dds));
    const std::string ref = scratchDir() + "/" + bc + ".tga";
    Decoded d;
    decodeFile(dds, d);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.image->getFileType(), Image::Format::S3TC);
    EXPECT_EQ(d.image->getRenderFormat(), PixelFormat::RGBA8888);
    // -nomips leaves one level, so the RGBA data is 16 x 8 x 4 = 512 bytes, with no smaller levels
    // behind it that the reference lacks.
    EXPECT_EQ(d.image->getNumberOfMipmaps(), 1);
    std::vector<uint8_t> expected = magickPixels(ref, "rgba");
    // Copying the decoded alpha makes those bytes compare equal, so only the colours are judged.
    if (bc == "bc1") {
        // BC1 keeps no alpha worth comparing: nvdecompress writes it opaque.
        for (size_t i = 3; i < expected.size(); i += 4)
            expected[i] = d.image->getData()[i];
    }
    // The engine expands 5-bit endpoints by shifting (248 at most) and takes thirds as x 21 >> 6.
    EXPECT_LE(maxDifference(expected, d.image->getData(), (size_t)d.image->getDataLen()), 12);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DdsFixture, ::testing::Values("bc1", "bc2", "bc3"));

} // namespace
