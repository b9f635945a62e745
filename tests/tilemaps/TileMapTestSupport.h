// What the tile-map tests share: the fixture folder, a headless view, and TMX text
// built in memory for maps of any orientation and size.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

class TileMapGLTest : public ::testing::Test
{
protected:
    static constexpr int kViewWidth = 320;
    static constexpr int kViewHeight = 320;
    void SetUp() override;
    void TearDown() override;
};

} // namespace test
} // namespace talp
