// The program on one bundle that shows a 128 x 128 map in both map classes through views
// other than the plain one: a user orthographic camera moved along the map, the director's
// 3D projection with the map pushed back, the map tilted back in it, the map so far that a
// tile covers one pixel (the fast class then draws its chunks' pictures); and a fast staggered
// map of tiles taller than its cells. The script captures each view in turn; the classes'
// pictures are compared with each other and with what the view must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ViewShot.h"
#include "tests/support/EncodedBytes.h"

using namespace shell_test;
using namespace encoded;

// Named: the shell cases are compiled together, and their own helpers share names.
namespace map_views {

// The program's default window, which is also its design size: one pixel a point.
constexpr int kViewWidth = 960, kViewHeight = 640;
constexpr int kTile = 32;
constexpr int kMapSide = 128;
constexpr int kStaggeredWidth = 6, kStaggeredHeight = 50;
// Tenths of a pixel a tile of the views of tiles of a few pixels: parts of 2 x 2, 4 x 4 (two
// sizes), 8 x 8 and 16 x 16 (two sizes) texels a tile in the fast class, their texels on
// pixels or not.
const int kFewTenths[] = {20, 32, 40, 64, 128, 170};
constexpr size_t kFewViews = sizeof kFewTenths / sizeof kFewTenths[0];

// Eight opaque colours, none of them black.
const uint32_t kColours[] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u, 0xFF00FFu, 0x00FFFFu, 0xFF8000u, 0x8000FFu};

uint32_t gidAt(int x, int y)
{
    return 1 + uint32_t(x + 3 * y) % 8;
}

// A sheet of 4 x 2 tiles of 32 x 32, tile i (row * 4 + column) of colour i.
std::string tileSheet()
{
    return opaquePng(4 * kTile, 2 * kTile, [](int x, int y) { return kColours[(y / kTile) * 4 + x / kTile]; });
}

std::string layerData(int W, int H)
{
    std::string gids;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int shift = 0; shift < 32; shift += 8)
                gids += char((gidAt(x, y) >> shift) & 0xFF);
    return "<data encoding=\"base64\" compression=\"zlib\">" + base64(deflated(gids)) + "</data>";
}

// A map over the sheet; cells of cellWidth x cellHeight, tiles of 32 x 32.
std::string mapText(const std::string& attributes, int W, int H, int cellWidth, int cellHeight)
{
    const std::string w = std::to_string(W), h = std::to_string(H);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" " + attributes + " width=\"" + w +
           "\" height=\"" + h + "\" tilewidth=\"" + std::to_string(cellWidth) + "\" tileheight=\"" +
           std::to_string(cellHeight) +
           "\">\n <tileset firstgid=\"1\" name=\"colours\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"8\" "
           "columns=\"4\">\n  <image source=\"tiles.png\" width=\"128\" height=\"64\"/>\n </tileset>\n"
           " <layer id=\"1\" name=\"ground\" width=\"" +
           w + "\" height=\"" + h + "\">\n  " + layerData(W, H) + "\n </layer>\n</map>\n";
}

// Each step shows one map through one view, waits two frames and captures the screen.
const char* kViewsLua = R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
-- The maps hang from a node in the middle of the view, so that a tilt turns about it.
local holder = tp.Node:create()
holder:setPosition(480, 320)
scene:addChild(holder)
local maps = {classic = tp.TMXTiledMap:create('res/grid.tmx'), fast = tpexp.TMXTiledMap:create('res/grid.tmx')}
for _, map in pairs(maps) do holder:addChild(map) end
local staggered = tpexp.TMXTiledMap:create('res/staggered.tmx')
scene:addChild(staggered)
local camera = tp.Camera:createOrthographic(960, 640, -1024, 1024)
camera:setCameraFlag(2)
camera:setPosition3D({x = 1500, y = 0, z = 0})
scene:addChild(camera)

-- The map's bottom-left corner at (x, y, z) of the view, the holder tilted back by tilt.
local function place(map, x, y, z, tilt, mask, scale)
  holder:setRotation3D({x = tilt, y = 0, z = 0})
  map:setPosition(x - 480, y - 320)
  map:setPositionZ(z)
  map:setScale(scale or 1)
  holder:setCameraMask(mask, true)
end
local views = {
  {name = 'camera', projection = 0, place = function(map) place(map, 0, 0, 0, 0, 2) end},
  {name = 'pushed', projection = 1, place = function(map) place(map, -1000, -1000, -300, 0, 1) end},
  {name = 'tilted', projection = 1, place = function(map) place(map, 480 - 2048, 320 - 2048, 0, -45, 1) end},
  {name = 'far', projection = 0, place = function(map) place(map, 100, 60, 0, 0, 1, 1 / 32) end},
}
-- Tiles of a few pixels, which the fast class draws as pictures of 2 x 2 to 16 x 16 parts of each.
for _, tenths in ipairs(fewTenths) do
  views[#views + 1] = {name = 'few' .. tenths, projection = 0,
                       place = function(map) place(map, 7, 5, 0, 0, 1, tenths / 320) end}
end
local steps = {}
for _, view in ipairs(views) do
  for _, class in ipairs({'classic', 'fast'}) do
    steps[#steps + 1] = {name = view.name .. '-' .. class, projection = view.projection, map = maps[class],
                         place = view.place}
  end
end
steps[#steps + 1] = {name = 'staggered', projection = 0, map = staggered, place = function() end}

if maps.classic and maps.fast and staggered then
  release_print('maps loaded')
  captureSteps(steps, shots, function(s)
    for _, map in pairs(maps) do map:setVisible(false) end
    staggered:setVisible(false)
    director:setProjection(s.projection)
    s.place(s.map)
    s.map:setVisible(true)
  end)
end
director:runWithScene(scene)
)lua";

struct Picture : ViewShot
{
    Picture() : ViewShot(kViewWidth, kViewHeight) {}
    uint32_t at(int x, int y) const { return rgb(x, y); }
    int blackPixels() const
    {
        int black = 0;
        for (int y = 0; y < kViewHeight; ++y)
            for (int x = 0; x < kViewWidth; ++x)
                black += at(x, y) == 0;
        return black;
    }
};

int differingPixels(const Picture& a, const Picture& b)
{
    int differ = 0;
    for (int y = 0; y < kViewHeight; ++y)
        for (int x = 0; x < kViewWidth; ++x)
            differ += a.at(x, y) != b.at(x, y);
    return differ;
}

// The pixels, " classic (x, y)" or " fast (x, y)" each, whose middles lie inside one tile (a
// hair away from its edges) of the map drawn with its corner at (7, 5) and `pixels` pixels a
// tile, and that do not show the tile's colour; at most 300 characters of them.
std::string fewPixelsWrong(const Picture& classic, const Picture& fast, double pixels)
{
    std::string wrong;
    for (int y = 0; y < kViewHeight; ++y)
        for (int x = 0; x < kViewWidth; ++x) {
            const double u = (x + 0.5 - 7) / pixels, v = (y + 0.5 - 5) / pixels;
            auto onEdge = [](double at) { return std::fabs(at - std::round(at)) < 0.01; };
            if (u < 0 || v < 0 || u >= kMapSide || v >= kMapSide || onEdge(u) || onEdge(v)) continue;
            const uint32_t want = kColours[gidAt(int(u), kMapSide - 1 - int(v)) - 1];
            if (classic.at(x, y) != want && wrong.size() < 300)
                wrong += " classic (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            if (fast.at(x, y) != want && wrong.size() < 300)
                wrong += " fast (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return wrong;
}

// The points, " (x, y): shown not wanted;" each, where the staggered map does not show the
// last tile over them (y upward).
std::string staggeredWrong(const Picture& staggered)
{
    std::string wrong;
    for (int y = 0; y < kStaggeredHeight + kTile + 4; ++y) {
        for (int x = 0; x < kStaggeredWidth + kTile + 4; ++x) {
            const int column = std::min(kStaggeredWidth - 1, x), row = std::min(kStaggeredHeight - 1, y);
            const bool covered = x < kStaggeredWidth - 1 + kTile && y < kStaggeredHeight - 1 + kTile;
            const uint32_t want = covered ? kColours[gidAt(column, row) - 1] : 0;
            if (staggered.at(x, y) != want) {
                char line[64];
                std::snprintf(line, sizeof line, " (%d, %d): %06x not %06x;", x, y, staggered.at(x, y), want);
                wrong += line;
            }
        }
    }
    return wrong;
}

TEST(MapViews, BothClassesShowTheSameMapThroughACameraAPushedBackViewAndATilt)
{
    const std::string shots = std::string(TALP_TEST_BINARY_DIR) + "/bundles/map_views/shots";
    std::string few = "local fewTenths = {";
    for (const int tenths : kFewTenths)
        few += std::to_string(tenths) + ", ";
    const std::string bundle =
        writeBundle("map_views", "local shots = '" + shots + "'\n" + few + "}\n" + kCaptureStepsLua + kViewsLua);
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/res/tiles.png", tileSheet()));
    ASSERT_TRUE(writeFile(bundle + "/res/grid.tmx", mapText("orientation=\"orthogonal\"", kMapSide, kMapSide, 32, 32)));
    ASSERT_TRUE(writeFile(bundle + "/res/staggered.tmx",
                          mapText("orientation=\"staggered\" staggeraxis=\"x\" staggerindex=\"odd\"", kStaggeredWidth,
                                  kStaggeredHeight, 32, 16)));
    const char* names[] = {"camera-classic", "camera-fast",    "pushed-classic", "pushed-fast",    "tilted-classic",
                           "tilted-fast",    "far-classic",    "far-fast",       "few20-classic",  "few20-fast",
                           "few32-classic",  "few32-fast",     "few40-classic",  "few40-fast",     "few64-classic",
                           "few64-fast",     "few128-classic", "few128-fast",    "few170-classic", "few170-fast",
                           "staggered"};
    static_assert(sizeof names / sizeof names[0] == 9 + 2 * kFewViews, "a classic and a fast shot a view");
    Picture pictures[sizeof names / sizeof names[0]];
    captureViews(bundle, shots, names, pictures);
    if (HasFatalFailure()) return;
    const Picture &cameraClassic = pictures[0], &cameraFast = pictures[1];
    const Picture &pushedClassic = pictures[2], &pushedFast = pictures[3];
    const Picture &tiltedClassic = pictures[4], &tiltedFast = pictures[5];
    const Picture &farClassic = pictures[6], &farFast = pictures[7];

    // The camera 1500 points along shows columns 46 to 77 of the bottom rows, the view full.
    for (const Picture* picture : {&cameraClassic, &cameraFast}) {
        SCOPED_TRACE(picture == &cameraClassic ? "classic" : "fast");
        EXPECT_EQ(picture->blackPixels(), 0);
        std::string wrong;
        for (int y = kTile / 2; y < kViewHeight; y += kTile) {
            for (int x = 4; x < kViewWidth; x += kTile) {
                const int column = (x + 1500) / kTile, row = kMapSide - 1 - y / kTile;
                if (picture->at(x, y) != kColours[gidAt(column, row) - 1])
                    wrong += " (" + std::to_string(column) + ", " + std::to_string(row) + ")";
            }
        }
        EXPECT_EQ(wrong.substr(0, 300), "") << "cells drawn wrong";
    }
    EXPECT_EQ(differingPixels(cameraClassic, cameraFast), 0);

    // Pushed back, the map still covers all the view: it spans 4096 points from 1000 below
    // and left of the view's corner.
    EXPECT_EQ(pushedClassic.blackPixels(), 0);
    EXPECT_EQ(pushedFast.blackPixels(), 0);
    EXPECT_EQ(differingPixels(pushedClassic, pushedFast), 0);

    // Tilted back, the near part fills the bottom of the view; the far plane cuts off the top.
    for (const Picture* picture : {&tiltedClassic, &tiltedFast}) {
        SCOPED_TRACE(picture == &tiltedClassic ? "classic" : "fast");
        int black = 0;
        for (int y = 0; y < kViewHeight / 2; ++y)
            for (int x = 0; x < kViewWidth; ++x)
                black += picture->at(x, y) == 0;
        EXPECT_EQ(black, 0) << "black pixels in the bottom half";
    }
    EXPECT_EQ(differingPixels(tiltedClassic, tiltedFast), 0);

    // The staggered fast layer puts tile (x, y) at (x, y) points; each 32 x 32 tile covers
    // those before it in cell order, so a point shows the last tile over it. Row 0 shows
    // along the bottom of the view, tile (0, 0) in its corner.
    // So far that a tile covers a pixel, the map is a 128-pixel square with its bottom-left
    // corner at (100, 60), a cell a pixel: the classic class draws each tile, the fast one
    // the mean colours of its chunk's tiles, each tile being of one colour.
    for (const Picture* picture : {&farClassic, &farFast}) {
        SCOPED_TRACE(picture == &farClassic ? "classic" : "fast");
        std::string wrong;
        for (int y = 0; y < kViewHeight; ++y) {
            for (int x = 0; x < kViewWidth; ++x) {
                const int column = x - 100, row = kMapSide - 1 - (y - 60);
                const bool inside = column >= 0 && column < kMapSide && row >= 0 && row < kMapSide;
                const uint32_t want = inside ? kColours[gidAt(column, row) - 1] : 0;
                if (picture->at(x, y) != want && wrong.size() < 300)
                    wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
        EXPECT_EQ(wrong, "") << "pixels drawn wrong";
    }
    EXPECT_EQ(differingPixels(farClassic, farFast), 0);

    // Tiles of 2 to 17 pixels, the map's corner at (7, 5): the fast class draws them as
    // pictures of their parts, which show each tile's colour where the tiles do, and blend
    // no neighbours at the tiles' edges (where a pixel's middle lies a tenth of a pixel from
    // one, in the two sizes whose tiles lie off the pixels).
    for (size_t i = 0; i < kFewViews; ++i) {
        const double pixels = kFewTenths[i] / 10.0;
        SCOPED_TRACE(std::to_string(pixels) + " pixels a tile");
        const Picture &classic = pictures[8 + 2 * i], &fast = pictures[9 + 2 * i];
        EXPECT_EQ(fewPixelsWrong(classic, fast, pixels), "") << "pixels drawn wrong";
        EXPECT_EQ(differingPixels(classic, fast), 0);
    }

    EXPECT_EQ(staggeredWrong(pictures[8 + 2 * kFewViews]).substr(0, 600), "") << "points drawn wrong (y upward)";
}

} // namespace map_views
