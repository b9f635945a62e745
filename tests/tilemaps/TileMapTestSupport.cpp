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
