// What the tile-map tests share: the fixture folder, a headless view, and TMX text
// built in memory for maps of any orientation and size.
#pragma once

#include <gtest/gtest.h>

#include "talp/foundation/Vec2.h"
#include "talp/scene/Node.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace talp {
namespace test {

const std::string& tileFixtures();

constexpr uint32_t kH = 0x80000000, kV = 0x40000000, kD = 0x20000000;

// A one-layer map over tiles.png (four 32 x 32 tiles: red, green, blue|white, yellow)
// with CSV data; layerProperties is inserted into the layer as it stands.
std::string mapText(const std::string& orientation, int width, int height, int tileWidth, int tileHeight,
                    const std::vector<uint32_t>& tiles, const std::string& layerProperties = "");
// The same map with the layer's <data> element given whole.
std::string mapTextWithData(const std::string& orientation, int width, int height, int tileWidth, int tileHeight,
                            const std::string& dataElement, const std::string& layerProperties = "");
// A <data> element holding the GIDs as base64 of one zstd frame.
std::string zstdData(const std::vector<uint32_t>& tiles);
// The same of any bytes.
std::string zstdDataOfBytes(const std::string& bytes);
// A <data> element holding the GIDs as base64 of zlib-compressed bytes.
std::string zlibData(const std::vector<uint32_t>& tiles);
// The GIDs as 32-bit little-endian bytes.
std::string littleEndian(const std::vector<uint32_t>& tiles);
std::string base64Of(const std::string& bytes);

// Collects what the engine logs while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    const std::string& text() const;
};

// mapText's 2 x 2 map over tiles 1..4 with the layer's size attributes written as given.
std::string mapWithLayerSize(const std::string& width, const std::string& height);

// Layer sizes a reader must refuse: fractional, non-finite, negative, huge.
extern const char* const kUnusableLayerSizes[][2];
extern const size_t kUnusableLayerSizeCount;

// The forest image's eight tiles of 16 x 16, one colour each, four to a row in two rows: each
// has tiles of other colours beside it, and above or below it.
constexpr uint32_t kForest[8] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u,
                                 0xFF00FFu, 0x00FFFFu, 0xFF8000u, 0x8000FFu};

// The opaque pixels of the 320 x 320 view that are not `colour` (0xRRGGBB): " (x, y) rrggbb"
// for the first few, and their count; and how many pixels are opaque.
std::string otherColours(uint32_t colour, int* count, int* opaque);

// Draws `holder`, which holds `grid` (a map or an atlas of `cellsAcross` square cells of 16
// texels from the forest image, every cell `colour`'s tile), and expects every opaque pixel to
// be `colour`: at each of `sizes` pixels a cell, at offsets where cell edges meet pixel
// middles and between them, the view covered; then tilted back 55 degrees about the view's
// middle in the 3D projection, cells of 1.3 and 2.6 pixels at the bottom. Leaves the 2D
// projection on.
void expectOnlyItsColourAtEverySize(Node* holder, Node* grid, uint32_t colour, int cellsAcross,
                                    std::initializer_list<float> sizes, const std::string& what);

// Expects the 320 x 320 view to show texels of sheet.png (texel (x, y) of colour (x, y, 0), y
// down from the top) 16 pixels wide each, from texel (left, bottom) of the image at the view's
// bottom left corner.
void expectMagnifiedTexels(int left, int bottom);

class TileMapGLTest : public ::testing::Test
{
protected:
    static constexpr int kViewWidth = 320;
    static constexpr int kViewHeight = 320;
    void SetUp() override;
    void TearDown() override;
};

// Both layer classes on a 2 x 2 layer of gids 1 2 / 3 4: a fractional coordinate reads and
// writes the cell it lies in, a coordinate outside the layer or not finite none.
template <class Layer> void expectCellsOfFractionalCoordinates(Layer* layer)
{
    // Row 1 starts at index 2: (0.5, 1.9) is cell (0, 1), not index 0.5 + 1.9 * 2 = 4.3.
    EXPECT_EQ(layer->getTileGIDAt(talp::Vec2(0.5f, 1.9f)), 3u);
    EXPECT_EQ(layer->getTileGIDAt(talp::Vec2(1.99f, 1.99f)), 4u);
    EXPECT_EQ(layer->getTileGIDAt(talp::Vec2(1.2f, 0.6f)), 2u);
    EXPECT_EQ(layer->getTileGIDAt(talp::Vec2(2.0f, 0.0f)), 0u);
    EXPECT_EQ(layer->getTileGIDAt(talp::Vec2(NAN, 0.0f)), 0u);
    EXPECT_EQ(layer->getTileGIDAt(talp::Vec2(0.0f, -0.5f)), 0u);
    layer->setTileGID(1, talp::Vec2(1.5f, 1.5f));
    EXPECT_EQ(layer->getTileGIDAt(talp::Vec2(1, 1)), 1u);
    layer->setTileGID(2, talp::Vec2(0.9f, 1.999f));
    EXPECT_EQ(layer->getTileGIDAt(talp::Vec2(0, 1)), 2u);
    layer->removeTileAt(talp::Vec2(0.7f, 0.2f));
    EXPECT_EQ(layer->getTileGIDAt(talp::Vec2(0, 0)), 0u);
    EXPECT_EQ(layer->getTileGIDAt(talp::Vec2(1, 0)), 2u);
    layer->setTileGID(3, talp::Vec2(NAN, NAN));
    layer->removeTileAt(talp::Vec2(INFINITY, 0));
    EXPECT_EQ(layer->getTileGIDAt(talp::Vec2(1, 1)), 1u);
}

} // namespace test
} // namespace talp
