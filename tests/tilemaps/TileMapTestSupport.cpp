#include "TileMapTestSupport.h"

#include "talp/foundation/ReleasePool.h"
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
    return "<map orientation=\"" + orientation + "\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" tilewidth=\"" + std::to_string(tileWidth) + "\" tileheight=\"" +
           std::to_string(tileHeight) + "\">" +
           "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" tileheight=\"32\"><image source=\"tiles.png\"/>"
           "</tileset><layer name=\"ground\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" + layerProperties +
           "<data encoding=\"csv\">" + csv + "</data></layer></map>";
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
