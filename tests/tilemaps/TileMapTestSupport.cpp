#include "TileMapTestSupport.h"

#include <algorithm>
#include <cstdio>

#include <GLES2/gl2.h>
#include <zlib.h>
#include <zstd.h>

#include "talp/foundation/Log.h"
#include "talp/foundation/ReleasePool.h"
#include "tests/support/EncodedBytes.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

const std::string& tileFixtures()
{
    static const std::string dir = writeFixtures("tilemaps");
    return dir;
}

std::string mapText(const std::string& orientation, int width, int height, int tileWidth, int tileHeight,
                    const std::vector<uint32_t>& tiles, const std::string& layerProperties)
{
    std::string csv;
    for (size_t i = 0; i < tiles.size(); ++i)
        csv += (i ? "," : "") + std::to_string(tiles[i]);
    return mapTextWithData(orientation, width, height, tileWidth, tileHeight,
                           "<data encoding=\"csv\">" + csv + "</data>", layerProperties);
}

std::string mapTextWithData(const std::string& orientation, int width, int height, int tileWidth, int tileHeight,
                            const std::string& dataElement, const std::string& layerProperties)
{
    return "<map orientation=\"" + orientation + "\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" tilewidth=\"" + std::to_string(tileWidth) + "\" tileheight=\"" +
           std::to_string(tileHeight) + "\">" +
           "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" tileheight=\"32\"><image source=\"tiles.png\"/>"
           "</tileset><layer name=\"ground\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" + layerProperties + dataElement +
           "</layer></map>";
}

std::string base64Of(const std::string& bytes)
{
    return encoded::base64(bytes);
}

std::string littleEndian(const std::vector<uint32_t>& tiles)
{
    std::string raw;
    for (uint32_t gid : tiles)
        for (int shift = 0; shift < 32; shift += 8)
            raw += static_cast<char>((gid >> shift) & 0xFF);
    return raw;
}

std::string zstdData(const std::vector<uint32_t>& tiles)
{
    return zstdDataOfBytes(littleEndian(tiles));
}

std::string zlibData(const std::vector<uint32_t>& tiles)
{
    const std::string raw = littleEndian(tiles);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        size = 0;
    packed.resize(size);
    return "<data encoding=\"base64\" compression=\"zlib\">" + base64Of(packed) + "</data>";
}

std::string zstdDataOfBytes(const std::string& raw)
{
    std::string frame(ZSTD_compressBound(raw.size()), '\0');
    const size_t size = ZSTD_compress(&frame[0], frame.size(), raw.data(), raw.size(), 3);
    frame.resize(ZSTD_isError(size) ? 0 : size);
    return "<data encoding=\"base64\" compression=\"zstd\">" + base64Of(frame) + "</data>";
}

namespace {

std::string& capturedText()
{
    static std::string text;
    return text;
}

void capture(const char* text)
{
    capturedText() += text;
}

} // namespace

LogCapture::LogCapture()
{
    capturedText().clear();
    setLogForwarder(capture);
}

LogCapture::~LogCapture()
{
    setLogForwarder(nullptr);
}

const std::string& LogCapture::text() const
{
    return capturedText();
}

std::string mapWithLayerSize(const std::string& width, const std::string& height)
{
    std::string text = mapText("orthogonal", 2, 2, 32, 32, {1, 2, 3, 4});
    const std::string from = "name=\"ground\" width=\"2\" height=\"2\"";
    text.replace(text.find(from), from.size(), "name=\"ground\" width=\"" + width + "\" height=\"" + height + "\"");
    return text;
}

const char* const kUnusableLayerSizes[][2] = {{"2.5", "2"}, {"2", "1.5"}, {"2.5", "2.5"},   {"nan", "2"},
                                              {"2", "inf"}, {"-2", "-2"}, {"1e30", "1e-30"}};
const size_t kUnusableLayerSizeCount = sizeof(kUnusableLayerSizes) / sizeof(kUnusableLayerSizes[0]);

std::string otherColours(uint32_t colour, int* count, int* opaque)
{
    std::vector<uint8_t> rgba(320 * 320 * 4);
    glReadPixels(0, 0, 320, 320, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::string wrong;
    *count = *opaque = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * 320 + x) * 4];
            const uint32_t got = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            *opaque += p[3] == 255;
            if (p[3] != 255 || got == colour || ++*count > 4) continue;
            char line[48];
            std::snprintf(line, sizeof line, " (%d, %d) %06x", x, y, got);
            wrong += line;
        }
    return wrong;
}

void TileMapGLTest::SetUp()
{
    tileFixtures();
    ASSERT_TRUE(attachHeadlessView("tilemaps", kViewWidth, kViewHeight)) << "no headless GL surface";
}

void TileMapGLTest::TearDown()
{
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

} // namespace test
} // namespace talp
