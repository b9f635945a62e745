/*
 * Builds TMX maps as text, packs layer data, records log output and checks rendered pixels for the
 * tile-map tests. The map builders all end in mapTextWithData, which takes a finished data
 * element: CSV from mapText, or one from the zlib and zstd helpers, which turn GIDs into
 * little-endian bytes, compress them and encode them as base64. The log recorder keeps its text in
 * one static string shared with the forwarder function, so captures cannot overlap. The pixel
 * checks read the current GL framebuffer and assume the 320 x 320 view that TileMapGLTest
 * attaches.
 */
#include "TileMapTestSupport.h"

#include <algorithm>
#include <cstdio>

#include <GLES2/gl2.h>
#include <zlib.h>
#include <zstd.h>

#include "talp/foundation/Log.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "tests/support/EncodedBytes.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

const std::string& tileFixtures()
{
    // The static makes the first call write the files; later calls return the same folder.
    static const std::string dir = writeFixtures("tilemaps");
    return dir;
}

std::string mapText(const std::string& orientation, int width, int height, int tileWidth, int tileHeight,
                    const std::vector<uint32_t>& tiles, const std::string& layerProperties)
{
    // GIDs are written as unsigned decimals with their flip bits included, so 0x80000001 becomes
    // 2147483649. An empty list gives an empty data element.
    std::string csv;
    for (size_t i = 0; i < tiles.size(); ++i)
        csv += (i ? "," : "") + std::to_string(tiles[i]);
    return mapTextWithData(orientation, width, height, tileWidth, tileHeight,
                           "<data encoding=\"csv\">" + csv + "</data>", layerProperties);
}

std::string mapTextWithData(const std::string& orientation, int width, int height, int tileWidth, int tileHeight,
                            const std::string& dataElement, const std::string& layerProperties)
{
    // The layer repeats the map's size, but the tileset stays at 32 x 32 whatever grid is asked
    // for. Nothing is escaped, so arguments must already be valid XML.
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
    // Shifting fixes the byte order whatever the host's: 0x80000001 gives 01 00 00 80.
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
    // Goes in as the buffer's capacity and comes out as the packed length, to which the string is
    // then cut. A failure leaves the data element empty.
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
    // The result is either a length or an error code in the same type, so it must be tested before
    // it is used as a size.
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
    // Clearing before the forwarder is set makes each capture start empty, whatever the last one
    // left behind.
    capturedText().clear();
    setLogForwarder(capture);
}

LogCapture::~LogCapture()
{
    // Sets null, not a previously installed forwarder.
    setLogForwarder(nullptr);
}

const std::string& LogCapture::text() const
{
    return capturedText();
}

std::string mapWithLayerSize(const std::string& width, const std::string& height)
{
    std::string text = mapText("orthogonal", 2, 2, 32, 32, {1, 2, 3, 4});
    // Anchored on the layer's name because the map element has the same size attributes and must
    // keep them. The text must match mapTextWithData exactly, or replace() throws on the failed
    // find().
    const std::string from = "name=\"ground\" width=\"2\" height=\"2\"";
    text.replace(text.find(from), from.size(), "name=\"ground\" width=\"" + width + "\" height=\"" + height + "\"");
    return text;
}

// Some pairs have a harmless product, such as -2 * -2 = 4 or 1e30 * 1e-30 = 1, so checking only
// the number of cells would let them through.
const char* const kUnusableLayerSizes[][2] = {{"2.5", "2"}, {"2", "1.5"}, {"2.5", "2.5"},   {"nan", "2"},
                                              {"2", "inf"}, {"-2", "-2"}, {"1e30", "1e-30"}};
// Counted here because the header declares the array without a bound, which rules out sizeof
// elsewhere.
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
            // The order of the tests matters: the count rises only for opaque pixels of another
            // colour, and goes on past 4 while the text stops there.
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
    // Drops what the test left in the release pool, so it does not live on into the next one.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void expectOnlyItsColourAtEverySize(Node* holder, Node* grid, uint32_t colour, int cellsAcross,
                                    std::initializer_list<float> sizes, const std::string& what)
{
    for (const float size : sizes) {
        for (const Vec2& offset : {Vec2(0.5f, 0.5f), Vec2::ZERO, Vec2(0.37f, 0.19f)}) {
            SCOPED_TRACE(what + ", " + std::to_string(size) + " pixels, at " + std::to_string(offset.x) + ", " +
                         std::to_string(offset.y));
            // Cells are 16 texels wide, so 8 pixels a cell means a scale of 0.5.
            grid->setScale(size / 16);
            grid->setPosition(offset);
            renderNode(holder);
            int count = 0, opaque = 0;
            const std::string wrong = otherColours(colour, &count, &opaque);
            EXPECT_EQ(count, 0) << wrong;
            // An empty view would pass the colour check, so full coverage is required as well.
            EXPECT_EQ(opaque, 320 * 320);
        }
    }
    // Cells of 1.3 or 2.6 pixels at the bottom, smaller further up.
    Director* director = Director::getInstance();
    holder->setPosition(160, 160);
    holder->setRotation3D(Vec3(-55, 0, 0));
    director->setProjection(Director::Projection::_3D);
    for (const float size : {1.3f, 2.6f}) {
        SCOPED_TRACE(what + ", tilted, " + std::to_string(size) + " pixels");
        const float scale = size / 16;
        grid->setScale(scale);
        // Centres the grid across the tilt axis: half of cellsAcross * 16 * scale is cellsAcross *
        // 8 * scale. The fractions shift the cell edges off whole pixels.
        grid->setPosition(Vec2(-cellsAcross * 8 * scale + 0.37f, -170.29f));
        renderNode(holder);
        int count = 0, opaque = 0;
        const std::string wrong = otherColours(colour, &count, &opaque);
        EXPECT_EQ(count, 0) << wrong;
        // The tilted grid need not fill the view, so a minimum stands in for the exact count.
        EXPECT_GT(opaque, 30000);
    }
    // Only the projection is put back; holder and grid keep their last transforms.
    director->setProjection(Director::Projection::_2D);
}

void expectMagnifiedTexels(int left, int bottom)
{
    std::string wrong;
    for (int y = 0; y < 320 && wrong.size() < 200; ++y)
        for (int x = 0; x < 320 && wrong.size() < 200; ++x) {
            // Image rows run down while view rows run up, hence the minus. With left 3 and bottom
            // 10, pixel (20, 35) shows texel (4, 8), or 0x040800FF. The view spans 20 texels, so
            // bottom must be at least 19.
            const uint32_t want = uint32_t(left + x / 16) << 24 | uint32_t(bottom - y / 16) << 16 | 0xFF;
            const uint32_t got = readPixel(x, y).rgba();
            if (got != want) wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    EXPECT_EQ(wrong, "");
}

} // namespace test
} // namespace talp
