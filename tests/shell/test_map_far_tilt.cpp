// The program on a bundle whose maps are tilted back in the director's 3D projection so far
// that the fast class draws its near rows as pictures of 4 x 4 parts of each tile (sampled as
// the tiles are), the middle ones as pictures of a tile's four quarters and the far ones as
// pictures of the tiles' means; the classic class draws tiles throughout. Captured in the same
// view, the two show the same map: no hole, the far tiles in their means, the quarters the way
// their flips turn them. And a far map edited by its script while it shows shows as a map made
// with the edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRun.h"
#include "ViewShot.h"
#include "tests/support/EncodedBytes.h"

using namespace shell_test;
using namespace encoded;

// Named: the shell cases are compiled together, and their own helpers share names.
namespace map_far_tilt {

// The program's default window, which is also its design size: one pixel a point.
constexpr int kViewWidth = 960, kViewHeight = 640;
constexpr int kTile = 32;
// 5 x 4 chunks of 128 x 128 cells, in squares of 16 x 16 cells of one tile (and flip).
constexpr int kMapWidth = 640, kMapHeight = 512, kSquare = 16;
// Tilted back by 55 degrees about the middle of the view, a tile of 3.5 pixels before the
// tilt is 6.4 pixels wide and as tall at the bottom of the view, 3.5 wide and 2 tall at its
// middle, and 2.2 wide and 0.8 tall where the far plane cuts the map off (390 points up the
// tilted plane). Tilted, the levels go by a tile's shorter side on screen (its height here),
// so that a texel spans a pixel or more: tiles of 4 pixels or more draw as pictures of 4 x 4
// parts or finer, those of 2 to 4 as quarters, and the rest as pictures of means. The levels
// go by those sizes alone, and tests/tilemaps/test_far_view.cpp shows them taken at such sizes
// (TheLevelInViewFollowsTheTurnAndTheTilt, TiltedBlocksOfTilesOfTwoPixelsShowTheirQuarters,
// TiltedFarChunksMatchTheNearDrawingScaledDown). A script can't ask the layer which it took;
// the pictures show it: drawn as tiles, a pixel of the quartered map would show one quarter,
// as the classic class's do.
constexpr double kTilt = 55, kTilePixels = 3.5;
// The map's bottom-left corner from the middle of the view, in points of the tilted plane.
constexpr double kLeft = -kMapWidth * kTilePixels / 2, kBottom = -330;

// The view of the edit case: tiles of kEditTilePixels before the tilt, the map's bottom
// kEditBottom points below the view's middle.
constexpr double kEditTilt = 55, kEditTilePixels = 0.9, kEditBottom = -200;

constexpr uint32_t kFlipH = 0x80000000u, kFlipV = 0x40000000u, kFlipD = 0x20000000u;

// Opaque, none of them black.
const uint32_t kSolid[4] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u};
// Two tiles of four quarters each (top left, top right, bottom left, bottom right as the
// image lies), their means apart.
const uint32_t kQuarters[2][4] = {{0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu},
                                  {0xFFFF00u, 0xFF00FFu, 0x00FFFFu, 0xFF8000u}};

std::string solidSheet()
{
    return opaquePng(4 * kTile, kTile, [](int x, int) { return kSolid[x / kTile]; });
}

std::string quarterSheet()
{
    return opaquePng(2 * kTile, kTile, [](int x, int y) {
        const int q = (y >= kTile / 2) * 2 + (x % kTile >= kTile / 2);
        return kQuarters[x / kTile][q];
    });
}

// Neighbouring squares of the solid map differ; the quartered map's squares go through both
// tiles in every flip.
uint32_t solidGid(int x, int y)
{
    return 1 + uint32_t(x / kSquare + 2 * (y / kSquare)) % 4;
}

uint32_t quarterGid(int x, int y)
{
    static const uint32_t flips[8] = {0,      kFlipH,          kFlipV,          kFlipH | kFlipV,
                                      kFlipD, kFlipD | kFlipH, kFlipD | kFlipV, kFlipD | kFlipH | kFlipV};
    const int k = (x / kSquare) * 7 + (y / kSquare) * 3;
    return (1 + uint32_t(k % 2)) | flips[(k / 2) % 8];
}

template <typename Gid> std::string mapText(const char* image, int imageWidth, Gid gid)
{
    std::string gids;
    for (int y = 0; y < kMapHeight; ++y)
        for (int x = 0; x < kMapWidth; ++x)
            for (int shift = 0; shift < 32; shift += 8)
                gids += char((gid(x, y) >> shift) & 0xFF);
    const std::string w = std::to_string(kMapWidth), h = std::to_string(kMapHeight);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" width=\"" + w +
           "\" height=\"" + h +
           "\" tilewidth=\"32\" tileheight=\"32\">\n <tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" "
           "tileheight=\"32\">\n  <image source=\"" +
           image + "\" width=\"" + std::to_string(imageWidth) + "\" height=\"32\"/>\n </tileset>\n" +
           " <layer id=\"1\" name=\"ground\" width=\"" + w + "\" height=\"" + h +
           "\">\n  <data encoding=\"base64\" compression=\"zlib\">" + base64(deflated(gids)) +
           "</data>\n </layer>\n</map>\n";
}

// Each step shows one map, waits two frames and captures the screen.
const char* kTiltLua = R"lua(
local director = tp.Director:getInstance()
director:setProjection(1)
local scene = tp.Scene:create()
-- The maps hang from a node in the middle of the view, so that the tilt turns about it.
local holder = tp.Node:create()
holder:setPosition(480, 320)
holder:setRotation3D({x = -tilt, y = 0, z = 0})
scene:addChild(holder)
local steps = {}
for _, fixture in ipairs({'solid', 'quarters'}) do
  for _, class in ipairs({'classic', 'fast'}) do
    local map = (class == 'classic' and tp.TMXTiledMap or tpexp.TMXTiledMap):create('res/' .. fixture .. '.tmx')
    if not map then
      release_print('no map ' .. fixture .. '-' .. class)
      director:endToLua()
      return
    end
    map:setScale(scale)
    map:setPosition(left, bottom)
    map:setVisible(false)
    holder:addChild(map)
    steps[#steps + 1] = {name = fixture .. '-' .. class, map = map}
  end
end

release_print('maps loaded')
captureSteps(steps, shots, function(s, index)
  if index > 1 then steps[index - 1].map:setVisible(false) end
  s.map:setVisible(true)
end)
director:runWithScene(scene)
)lua";

struct Picture : ViewShot
{
    Picture() : ViewShot(kViewWidth, kViewHeight) {}
    int at(int x, int y, int c) const { return channel(x, y, c); }
    bool black(int x, int y) const { return rgb(x, y) == 0; }
};

// Where the middle of pixel (x, y) sees the map, through the director's 3D projection (a 60
// degree view from zEye before the view's middle, cut off zEye + 320 points from the eye).
struct Seen
{
    bool inside = false;
    double u = 0, v = 0;   // in cells, from the map's left and top edges
    double tilePixels = 0; // a tile's width on screen there
    double rowPixels = 0;  // and its height
    // Its shorter side, by which a tilted view's levels go.
    double shorter() const { return std::min(tilePixels, rowPixels); }
    int column() const { return int(std::floor(u)); }
    int row() const { return int(std::floor(v)); }
};

Seen seenAt(double x, double y)
{
    const double pi = std::acos(-1.0);
    const double zEye = kViewHeight / 1.1566, k = kViewHeight / 2 / std::tan(pi / 6);
    const double c = std::cos(kTilt * pi / 180), s = std::sin(kTilt * pi / 180);
    const double dx = x - kViewWidth / 2, dy = y - kViewHeight / 2;
    Seen seen;
    // A point d up the tilted plane lies zEye + d s from the eye and shows d c k / that above
    // the middle.
    const double d = dy * zEye / (k * c - dy * s), depth = zEye + d * s;
    if (!(depth > 10 && depth <= zEye + kViewHeight / 2)) return seen;
    seen.u = (dx * depth / k - kLeft) / kTilePixels;
    seen.v = kMapHeight - (d - kBottom) / kTilePixels;
    seen.inside = seen.u >= 0 && seen.u < kMapWidth && seen.v >= 0 && seen.v < kMapHeight;
    seen.tilePixels = kTilePixels * k / depth;
    // Up the plane a point moves the picture up by c k zEye / depth^2.
    seen.rowPixels = kTilePixels * c * k * zEye / (depth * depth);
    return seen;
}

// Pixels whose neighbours three away all see the map too: the edges and the far plane's cut
// are left out.
bool wellInside(int x, int y)
{
    if (x < 4 || y < 4 || x >= kViewWidth - 4 || y >= kViewHeight - 4) return false;
    for (const auto& d : {std::pair<int, int>{0, 0}, {3, 0}, {-3, 0}, {0, 3}, {0, -3}})
        if (!seenAt(x + d.first + 0.5, y + d.second + 0.5).inside) return false;
    return true;
}

// The pixels well inside the map whose tiles' shorter side is `least` to `most` pixels, in the
// middle fifth of the view: toward its sides the rows lean in, and a tile's side there is
// longer than its height (the layer measures each block where its tiles are largest, which
// the gaps between the zones below leave room for).
template <typename Each> void forPixels(double least, double most, Each each)
{
    // What each pixel sees, worked out once: the test reads the view several times over.
    static const std::vector<Seen> seenWell = [] {
        std::vector<Seen> all(size_t(kViewWidth) * kViewHeight);
        for (int y = 0; y < kViewHeight; ++y)
            for (int x = 0; x < kViewWidth; ++x)
                if (wellInside(x, y)) all[size_t(y) * kViewWidth + x] = seenAt(x + 0.5, y + 0.5);
        return all;
    }();
    for (int y = 0; y < kViewHeight; ++y)
        for (int x = 0; x < kViewWidth; ++x) {
            const Seen& seen = seenWell[size_t(y) * kViewWidth + x];
            if (seen.inside && std::abs(x - kViewWidth / 2) <= kViewWidth / 10 && seen.shorter() >= least &&
                seen.shorter() <= most)
                each(x, y, seen);
        }
}

int channel(uint32_t colour, int c)
{
    return int(colour >> (16 - 8 * c)) & 0xFF;
}

struct Difference
{
    int pixels = 0, holes = 0;
    long long total = 0;
    int farOff = 0;
    std::string farOffAt;
    double mean() const { return pixels ? double(total) / (3.0 * pixels) : 0; }
    // Pixel (x, y) of p against what it must show: `expected`, and channel c from low(c)
    // to high(c), more than 6 outside which it is far off.
    template <typename Low, typename High>
    void add(const Picture& p, int x, int y, Low low, High high, double expected[3])
    {
        ++pixels;
        holes += p.black(x, y);
        bool off = false;
        for (int c = 0; c < 3; ++c) {
            total += std::lround(std::fabs(p.at(x, y, c) - expected[c]));
            off = off || p.at(x, y, c) < low(c) - 6 || p.at(x, y, c) > high(c) + 6;
        }
        if (off && ++farOff <= 6) {
            char line[96];
            std::snprintf(line, sizeof line, " (%d, %d) %02x%02x%02x not %02x%02x%02x;", x, y, p.at(x, y, 0),
                          p.at(x, y, 1), p.at(x, y, 2), int(std::lround(expected[0])), int(std::lround(expected[1])),
                          int(std::lround(expected[2])));
            farOffAt += line;
        }
    }
};

// The fast picture against the classic one: a pixel far off lies more than 6 outside the
// colours the classic one shows within three pixels of it (the pictures' filter blends the
// colours of an edge the tiles draw sharp, over smaller levels that span a pixel or two).
Difference againstClassic(const Picture& classic, const Picture& fast, double least, double most)
{
    Difference r;
    forPixels(least, most, [&](int x, int y, const Seen&) {
        int low[3], high[3];
        bool near = true;
        for (int c = 0; c < 3; ++c) {
            low[c] = high[c] = classic.at(x, y, c);
            near = near && std::abs(fast.at(x, y, c) - low[c]) <= 6;
        }
        for (int dy = -3; dy <= 3 && !near; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                for (int c = 0; c < 3; ++c) {
                    low[c] = std::min(low[c], classic.at(x + dx, y + dy, c));
                    high[c] = std::max(high[c], classic.at(x + dx, y + dy, c));
                }
        double expected[3];
        for (int c = 0; c < 3; ++c)
            expected[c] = classic.at(x, y, c);
        r.add(
            fast, x, y, [&](int c) { return low[c]; }, [&](int c) { return high[c]; }, expected);
        r.holes += classic.black(x, y); // either picture's
    });
    return r;
}

// The colour of quarter (qx, qy) (0 left or top, 1 right or bottom) of cell (column, row) as
// the tile shows there: its diagonal flip swaps the sides, then the others turn them over.
uint32_t shownQuarter(int column, int row, int qx, int qy)
{
    const uint32_t gid = quarterGid(column, row);
    int a = (gid & kFlipH) ? 1 - qx : qx, b = (gid & kFlipV) ? 1 - qy : qy;
    if (gid & kFlipD) std::swap(a, b);
    return kQuarters[(gid & 0x0FFFFFFFu) - 1][b * 2 + a];
}

uint32_t tileMean(int column, int row)
{
    const uint32_t* q = kQuarters[(quarterGid(column, row) & 0x0FFFFFFFu) - 1];
    uint32_t mean = 0;
    for (int c = 0; c < 3; ++c)
        mean |= uint32_t((channel(q[0], c) + channel(q[1], c) + channel(q[2], c) + channel(q[3], c) + 2) / 4)
                << (16 - 8 * c);
    return mean;
}

// A block of 16 x 16 cells drawn at 2 x 2 texels a tile, seen at (u, v): the linear filter's
// blend of the four texels about it, those past the block's edge being its edge's own.
void quarterPicture(double u, double v, double out[3])
{
    const int x0 = int(std::floor(u)) / kSquare * 2 * kSquare, y0 = int(std::floor(v)) / kSquare * 2 * kSquare;
    const double tx = 2 * u - 0.5, ty = 2 * v - 0.5;
    const int i = int(std::floor(tx)), j = int(std::floor(ty));
    const double fx = tx - i, fy = ty - j;
    for (int c = 0; c < 3; ++c)
        out[c] = 0;
    for (int dj = 0; dj < 2; ++dj)
        for (int di = 0; di < 2; ++di) {
            const int ti = std::clamp(i + di, x0, x0 + 2 * kSquare - 1),
                      tj = std::clamp(j + dj, y0, y0 + 2 * kSquare - 1);
            const double weight = (di ? fx : 1 - fx) * (dj ? fy : 1 - fy);
            const uint32_t texel = shownQuarter(ti / 2, tj / 2, ti % 2, tj % 2);
            for (int c = 0; c < 3; ++c)
                out[c] += weight * channel(texel, c);
        }
}

TEST(MapFarTilt, TheFastMapTiltedIntoItsFarLevelsShowsWhatTheClassicOneDoes)
{
    const std::string shots = std::string(TALP_TEST_BINARY_DIR) + "/bundles/map_far_tilt/shots";
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "local tilt, scale, left, bottom = %.17g, %.17g, %.17g, %.17g\n", kTilt,
                  kTilePixels / kTile, kLeft, kBottom);
    const std::string bundle =
        writeBundle("map_far_tilt", "local shots = '" + shots + "'\n" + kCaptureStepsLua + numbers + kTiltLua);
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/res/solid.png", solidSheet()));
    ASSERT_TRUE(writeFile(bundle + "/res/quarters.png", quarterSheet()));
    ASSERT_TRUE(writeFile(bundle + "/res/solid.tmx", mapText("solid.png", 4 * kTile, solidGid)));
    ASSERT_TRUE(writeFile(bundle + "/res/quarters.tmx", mapText("quarters.png", 2 * kTile, quarterGid)));
    const char* names[] = {"solid-classic", "solid-fast", "quarters-classic", "quarters-fast"};
    Picture pictures[4];
    captureViews(bundle, shots, names, pictures);
    if (HasFatalFailure()) return;
    const Picture &solidClassic = pictures[0], &solidFast = pictures[1];
    const Picture &quartersClassic = pictures[2], &quartersFast = pictures[3];

    // The classic class draws every tile. Where the fast one draws pictures of parts of 4 x 4
    // or finer, sampled as tiles are, the two agree; where it draws blended pictures it shows
    // the same squares, their edges blended by the filter. The bounds are the far view's own: 6
    // of 255 a channel where a pixel shows one square (the filters' rounding), and a mean a
    // channel of 6, or 23 where the tiles are about a pixel and the blended edges of the
    // squares a good part of the view (the bound of the quartered pictures against the finer
    // drawing there).
    const struct
    {
        const char* what;
        double least, most, mean;
    } zones[] = {{"parts", 4.6, 9, 6}, {"quarters", 2.3, 3.4, 6}, {"means", 0, 1.7, 23}};
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone.what);
        const Difference solid = againstClassic(solidClassic, solidFast, zone.least, zone.most);
        EXPECT_GT(solid.pixels, 10000);
        EXPECT_EQ(solid.holes, 0) << "background pixels inside the map";
        EXPECT_EQ(solid.farOff, 0) << solid.farOffAt;
        EXPECT_LE(solid.mean(), zone.mean);
    }
    const Difference tiles = againstClassic(quartersClassic, quartersFast, 4.6, 9);
    EXPECT_EQ(tiles.holes, 0);
    EXPECT_EQ(tiles.farOff, 0) << tiles.farOffAt;
    EXPECT_LE(tiles.mean(), 6);

    // Drawn as tiles five times smaller than their image, or as pictures of their parts, every
    // pixel of a square whose neighbours see the same square shows its tile, in both classes: a
    // pixel on a tile's edge sampled at the edge of the tile's rectangle in the image shows the
    // next tile of it.
    for (const Picture* picture : {&solidClassic, &solidFast}) {
        SCOPED_TRACE(picture == &solidClassic ? "classic tiles" : "fast tiles");
        Difference own;
        forPixels(4.6, 9, [&](int x, int y, const Seen& seen) {
            const int square = seen.column() / kSquare + seen.row() / kSquare * kMapWidth;
            for (const auto& d : {std::pair<int, int>{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const Seen near = seenAt(x + d.first + 0.5, y + d.second + 0.5);
                if (near.column() / kSquare + near.row() / kSquare * kMapWidth != square) return;
            }
            double want[3];
            for (int c = 0; c < 3; ++c)
                want[c] = channel(kSolid[solidGid(seen.column(), seen.row()) - 1], c);
            auto same = [&](int c) { return want[c]; };
            own.add(*picture, x, y, same, same, want);
        });
        EXPECT_GT(own.pixels, 20000);
        EXPECT_EQ(own.farOff, 0) << own.farOffAt;
    }
    const Difference holes = againstClassic(quartersClassic, quartersFast, 0, 9);
    EXPECT_EQ(holes.holes, 0) << "background pixels inside the quartered map";

    // Tiles of 2 to 4 pixels (their shorter side) show their quarters as the pictures' filter
    // blends them, each turned by its tile's flips; drawn as tiles (as the classic class does),
    // a pixel would show a quarter of its own, and a picture ignoring the flips the quarters
    // elsewhere. A
    // pixel whose middle lies on a block's edge, give or take a hundredth of a cell, may go
    // to either block's picture.
    Difference quarters, classicQuarters;
    forPixels(2.3, 3.4, [&](int x, int y, const Seen& seen) {
        auto onEdge = [](double at) {
            const double off = std::remainder(at, kSquare);
            return std::fabs(off) < 0.01;
        };
        if (onEdge(seen.u) || onEdge(seen.v)) return;
        double want[3];
        quarterPicture(seen.u, seen.v, want);
        auto same = [&](int c) { return want[c]; };
        quarters.add(quartersFast, x, y, same, same, want);
        classicQuarters.add(quartersClassic, x, y, same, same, want);
    });
    EXPECT_GT(quarters.pixels, 15000);
    EXPECT_EQ(quarters.holes, 0);
    EXPECT_LE(quarters.mean(), 6) << quarters.farOffAt;
    EXPECT_EQ(quarters.farOff, 0) << quarters.farOffAt;
    EXPECT_LT(4 * quarters.mean(), classicQuarters.mean()) << "the quarters drawn as tiles";

    // Tiles whose shorter side is under 2 pixels show their tile's mean, away from their
    // square's edges: drawn as tiles, they would show the colour of one quarter.
    Difference means;
    forPixels(0, 1.7, [&](int x, int y, const Seen& seen) {
        const int inX = seen.column() % kSquare, inY = seen.row() % kSquare;
        if (inX < 3 || inX > kSquare - 4 || inY < 3 || inY > kSquare - 4) return;
        double want[3];
        for (int c = 0; c < 3; ++c)
            want[c] = channel(tileMean(seen.column(), seen.row()), c);
        auto same = [&](int c) { return want[c]; };
        means.add(quartersFast, x, y, same, same, want);
    });
    EXPECT_GT(means.pixels, 5000);
    EXPECT_EQ(means.farOff, 0) << means.farOffAt;
    EXPECT_LE(means.mean(), 2);
}

// Turned in the plain 2D view, the fast class draws the solid map far (a texel for 2 x 2 tiles
// of 0.8 pixels, or one a tile of 1.6 turned halfway: texels of a pixel or more) and shows
// what the classic one does: every pixel whose neighbours two away show the classic picture's
// colour shows it too, to 6 of 255 (none of them background): the filter blends a square's
// edge over less than a texel.
const char* kTurnLua = R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
local steps = {}
for _, view in ipairs(views) do
  -- Turned about the middle of the view.
  local holder = tp.Node:create()
  holder:setPosition(480, 320)
  holder:setRotation(view.turn)
  scene:addChild(holder)
  for _, class in ipairs({'classic', 'fast'}) do
    local map = (class == 'classic' and tp.TMXTiledMap or tpexp.TMXTiledMap):create('res/solid.tmx')
    if not map then
      release_print('no map ' .. class)
      director:endToLua()
      return
    end
    map:setScale(view.scale)
    map:setPosition(-320 * 32 * view.scale, -256 * 32 * view.scale)
    map:setVisible(false)
    holder:addChild(map)
    steps[#steps + 1] = {name = view.name .. '-' .. class, map = map}
  end
end

release_print('maps loaded')
captureSteps(steps, shots, function(s, index)
  if index > 1 then steps[index - 1].map:setVisible(false) end
  s.map:setVisible(true)
end)
director:runWithScene(scene)
)lua";

TEST(MapFarTilt, TheFastMapTurnedFarAwayShowsWhatTheClassicOneDoes)
{
    const std::string shots = std::string(TALP_TEST_BINARY_DIR) + "/bundles/map_far_turn/shots";
    const std::string views = "local views = {{name = 'turned6', turn = 6, scale = 0.8 / 32}, "
                              "{name = 'turned45', turn = 45, scale = 1.6 / 32}}\n";
    const std::string bundle =
        writeBundle("map_far_turn", "local shots = '" + shots + "'\n" + kCaptureStepsLua + views + kTurnLua);
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/res/solid.png", solidSheet()));
    ASSERT_TRUE(writeFile(bundle + "/res/solid.tmx", mapText("solid.png", 4 * kTile, solidGid)));
    const char* names[] = {"turned6-classic", "turned6-fast", "turned45-classic", "turned45-fast"};
    Picture pictures[4];
    captureViews(bundle, shots, names, pictures);
    if (HasFatalFailure()) return;
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(names[2 * v + 1]);
        const Picture &classic = pictures[2 * v], &fast = pictures[2 * v + 1];
        int checked = 0, off = 0, holes = 0;
        std::string offAt;
        for (int y = 3; y < kViewHeight - 3; ++y)
            for (int x = 3; x < kViewWidth - 3; ++x) {
                if (classic.black(x, y)) continue;
                bool even = true;
                for (int dy = -2; dy <= 2 && even; ++dy)
                    for (int dx = -2; dx <= 2 && even; ++dx)
                        even = classic.rgb(x + dx, y + dy) == classic.rgb(x, y);
                if (!even) continue;
                ++checked;
                holes += fast.black(x, y);
                int most = 0;
                for (int c = 0; c < 3; ++c)
                    most = std::max(most, std::abs(fast.at(x, y, c) - classic.at(x, y, c)));
                if (most > 6 && ++off <= 6) {
                    char line[64];
                    std::snprintf(line, sizeof line, " (%d, %d) %06x not %06x;", x, y, unsigned(fast.rgb(x, y)),
                                  unsigned(classic.rgb(x, y)));
                    offAt += line;
                }
            }
        EXPECT_GT(checked, 30000);
        EXPECT_EQ(off, 0) << offAt;
        EXPECT_EQ(holes, 0) << "background pixels inside the map";
    }
}

// Seen from further back, the far chunks of one level beside each other share one picture
// (test_far_view.cpp shows them doing so: AnEditRemakesThePicturesThatShareTheEditedChunksTexture),
// whose smaller levels blend each chunk's cells into its neighbour's. A script that edits a
// band of cells along such an edge while the map shows sees the view a map made with the band
// in its file shows.
const char* kEditLua = R"lua(
local director = tp.Director:getInstance()
director:setProjection(1)
local scene = tp.Scene:create()
local holder = tp.Node:create()
holder:setPosition(480, 320)
holder:setRotation3D({x = -tilt, y = 0, z = 0})
scene:addChild(holder)
local function place(file)
  local map = tpexp.TMXTiledMap:create(file)
  if not map then
    release_print('no map ' .. file)
    director:endToLua()
    return nil
  end
  map:setScale(scale)
  map:setPosition(left, bottom)
  map:setVisible(false)
  holder:addChild(map)
  return map
end
local plain, edited = place('res/solid.tmx'), place('res/edited.tmx')
if not plain or not edited then return end
local steps = {{name = 'plain', map = plain}, {name = 'edited-here', map = plain, edit = true},
               {name = 'edited-file', map = edited}}
release_print('maps loaded')
captureSteps(steps, shots, function(s)
  plain:setVisible(false)
  edited:setVisible(false)
  if s.edit then
    local layer = plain:getLayer('ground')
    for y = bandTop, bandBottom do
      for x = bandLeft, bandRight do layer:setTileGID(bandGid, {x = x, y = y}) end
    end
  end
  s.map:setVisible(true)
end)
director:runWithScene(scene)
)lua";

// The band: along the right edge of the first chunk column, where it meets the second, down
// the chunk rows 0 and 1 (the farthest), in a tile none of its neighbours has.
constexpr int kBandLeft = 120, kBandRight = 127, kBandTop = 0, kBandBottom = 255;
constexpr uint32_t kBandGid = 5;

uint32_t editedGid(int x, int y)
{
    return x >= kBandLeft && x <= kBandRight && y >= kBandTop && y <= kBandBottom ? kBandGid : solidGid(x, y);
}

TEST(MapFarTilt, AnEditOfAFarMapWhoseChunksShareAPictureShowsAsAMapMadeWithIt)
{
    const std::string shots = std::string(TALP_TEST_BINARY_DIR) + "/bundles/map_far_edit/shots";
    constexpr double tilt = kEditTilt, tilePixels = kEditTilePixels;
    char numbers[400];
    std::snprintf(numbers, sizeof numbers,
                  "local tilt, scale, left, bottom = %.17g, %.17g, %.17g, %.17g\n"
                  "local bandLeft, bandRight, bandTop, bandBottom, bandGid = %d, %d, %d, %d, %u\n",
                  tilt, tilePixels / kTile, -kMapWidth * tilePixels / 2, kEditBottom, kBandLeft, kBandRight, kBandTop,
                  kBandBottom, kBandGid);
    const std::string bundle =
        writeBundle("map_far_edit", "local shots = '" + shots + "'\n" + kCaptureStepsLua + numbers + kEditLua);
    ASSERT_FALSE(bundle.empty());
    // The four solid tiles and a fifth, white, for the band.
    ASSERT_TRUE(writeFile(bundle + "/res/solid.png", opaquePng(5 * kTile, kTile, [](int x, int) {
                              return x / kTile < 4 ? kSolid[x / kTile] : 0xFFFFFFu;
                          })));
    ASSERT_TRUE(writeFile(bundle + "/res/solid.tmx", mapText("solid.png", 5 * kTile, solidGid)));
    ASSERT_TRUE(writeFile(bundle + "/res/edited.tmx", mapText("solid.png", 5 * kTile, editedGid)));
    const char* names[] = {"plain", "edited-here", "edited-file"};
    Picture pictures[3];
    captureViews(bundle, shots, names, pictures);
    if (HasFatalFailure()) return;
    const Picture &plain = pictures[0], &here = pictures[1], &file = pictures[2];
    int changed = 0, off = 0, most = 0;
    std::string offAt;
    for (int y = 0; y < kViewHeight; ++y)
        for (int x = 0; x < kViewWidth; ++x) {
            int d = 0, e = 0;
            for (int c = 0; c < 3; ++c) {
                d = std::max(d, std::abs(here.at(x, y, c) - file.at(x, y, c)));
                e = std::max(e, std::abs(plain.at(x, y, c) - file.at(x, y, c)));
            }
            changed += e > 16;
            most = std::max(most, d);
            if (d > 2 && ++off <= 4) offAt += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    EXPECT_GT(changed, 100) << "the band shows";
    EXPECT_EQ(off, 0) << "most " << most << " at" << offAt;
}

} // namespace map_far_tilt
