#include "talp/effects/TMXMapHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "talp/foundation/NumberCast.h"
#include "talp/platform/GLView.h"
#include "talp/render/GLProgram.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/render/VertexData.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"

namespace talp {
namespace tmx {

namespace {
// As many cells as the map reader gives a tile array.
constexpr long long kMaxLayerCells = 1 << 26;
} // namespace

Value findProperty(const ValueMap& properties, const std::string& name)
{
    auto it = properties.find(name);
    return it != properties.end() ? it->second : Value();
}

Value findProperty(const ValueMapIntKey& properties, int gid)
{
    auto it = properties.find(gid);
    return it != properties.end() ? it->second : Value();
}

TMXObjectGroup* findObjectGroup(const Vector<TMXObjectGroup*>& groups, const std::string& name)
{
    for (TMXObjectGroup* group : groups) {
        if (group && group->getGroupName() == name) return group;
    }
    return nullptr;
}

bool usableLayerSize(const Size& layerSize, const char* owner, const std::string& layerName)
{
    int width = 0, height = 0;
    const bool whole = toIntegerChecked(layerSize.width, width) && toIntegerChecked(layerSize.height, height) &&
                       width >= 0 && height >= 0 && width == layerSize.width && height == layerSize.height;
    if (!whole || static_cast<long long>(width) * height > kMaxLayerCells) {
        return refuse("%s: layer '%s' has a size of %g x %g tiles, not a whole number of tiles it can hold; skipped",
                      owner, layerName.c_str(), layerSize.width, layerSize.height);
    }
    return true;
}

bool insideLayer(const Vec2& pos, const Size& layerSize, const char* owner, const char* operation,
                 const std::string& layerName)
{
    // Written so that a NaN coordinate is outside too.
    if (!(pos.x >= 0 && pos.y >= 0 && pos.x < layerSize.width && pos.y < layerSize.height)) {
        return refuse("%s: %s at (%g, %g) is outside layer '%s'", owner, operation, pos.x, pos.y, layerName.c_str());
    }
    return true;
}

Texture2D* loadTilesetTexture(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, const char* owner)
{
    const std::string path = tilesetInfo ? tilesetInfo->singleImagePath() : std::string();
    Texture2D* texture = nullptr;
    if (!path.empty()) texture = Director::getInstance()->getTextureCache()->addImage(path);
    if (!texture) {
        return refuse("%s: layer '%s' has no tile-set image ('%s')", owner, layerInfo->_name.c_str(), path.c_str());
    }
    if (tilesetInfo->hasSeparateImages()) tilesetInfo->fillWholeImageRects(path, texture->getContentSizeInPixels());
    return texture;
}

Texture2D* loadTileImage(TMXTilesetInfo* tilesetInfo, const std::string& imagePath, TMXLayerInfo* layerInfo,
                         const char* owner)
{
    Texture2D* texture = imagePath.empty() ? nullptr : Director::getInstance()->getTextureCache()->addImage(imagePath);
    if (!texture) {
        return refuse("%s: layer '%s' has no image '%s' of the tile set '%s'; its tiles are not drawn", owner,
                      layerInfo->_name.c_str(), imagePath.c_str(), tilesetInfo->_name.c_str());
    }
    tilesetInfo->fillWholeImageRects(imagePath, texture->getContentSizeInPixels());
    return texture;
}

Vec2 layerOffset(int orientation, const Size& tileSize, const Vec2& offset)
{
    const float tw = tileSize.width, th = tileSize.height;
    switch (orientation) {
    case TMXOrientationOrtho:
        return Vec2(offset.x * tw, -(offset.y * th));
    case TMXOrientationIso:
        return Vec2(tw * 0.5f * (offset.x - offset.y), th * 0.5f * (-offset.x - offset.y));
    case TMXOrientationStaggered: {
        const float d = (toIntegerClamped<long long>(std::fabs(offset.y)) % 2 == 1) ? tw * 0.5f : 0.0f;
        return Vec2(offset.x * tw + d, -(offset.y * th) * 0.5f);
    }
    default:
        return Vec2::ZERO;
    }
}

int automaticVertexZ(int orientation, const Size& layerSize, const Vec2& pos)
{
    const float W = layerSize.width, H = layerSize.height;
    switch (orientation) {
    case TMXOrientationOrtho:
        return toIntegerClamped<int>(-(H - pos.y));
    case TMXOrientationIso:
        return toIntegerClamped<int>(-((W + H) - (pos.x + pos.y)));
    default:
        return 0;
    }
}

Rect scaledTileRect(const TMXTilesetInfo* tileset, uint32_t gid, float scale)
{
    const Rect rect = tileset->getRectForGID(gid);
    return Rect(rect.origin.x / scale, rect.origin.y / scale, rect.size.width / scale, rect.size.height / scale);
}

VertexZSetting readVertexZ(const ValueMap& properties)
{
    VertexZSetting setting;
    auto it = properties.find("tp_vertexz");
    if (it == properties.end()) return setting;
    setting.present = true;
    if (it->second.asString() == "automatic") {
        setting.automatic = true;
        auto alpha = properties.find("tp_alpha_func");
        if (alpha != properties.end()) setting.alphaValue = alpha->second.asFloat();
    } else {
        setting.value = it->second.asInt();
    }
    return setting;
}

void setupTileSprite(Sprite* sprite, const Vec2& position, float z, uint8_t opacity, uint32_t gid)
{
    sprite->setPosition(position);
    sprite->setPositionZ(z);
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setOpacity(opacity);
    sprite->setFlippedX(false);
    sprite->setFlippedY(false);
    sprite->setRotation(0.0f);

    if (gid & kTMXTileDiagonalFlag) {
        // The diagonal flip swaps the axes: a quarter turn about the middle, mirrored as needed.
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        const Size& size = sprite->getContentSize();
        sprite->setPosition(position.x + size.height * 0.5f, position.y + size.width * 0.5f);
        const uint32_t flags = gid & (kTMXTileHorizontalFlag | kTMXTileVerticalFlag);
        if (flags == kTMXTileHorizontalFlag) {
            sprite->setRotation(90.0f);
        } else if (flags == kTMXTileVerticalFlag) {
            sprite->setRotation(270.0f);
        } else if (flags == (kTMXTileHorizontalFlag | kTMXTileVerticalFlag)) {
            sprite->setRotation(90.0f);
            sprite->setFlippedX(true);
        } else {
            sprite->setRotation(270.0f);
            sprite->setFlippedX(true);
        }
    } else {
        if (gid & kTMXTileHorizontalFlag) sprite->setFlippedX(true);
        if (gid & kTMXTileVerticalFlag) sprite->setFlippedY(true);
    }
}

namespace {

struct Point3
{
    double x, y, z;
};

// A convex polygon: a face of the layer's solid (at most eight corners) plus one corner per
// side of the view it is cut by.
struct Polygon
{
    static constexpr size_t kMostCorners = 16;
    std::array<Point3, kMostCorners> points;
    int count = 0;
    // Set when rounding made a cut give more corners than a convex polygon can have.
    bool overflow = false;
    void add(const Point3& p)
    {
        if (count == static_cast<int>(points.size())) {
            overflow = true;
            return;
        }
        points[static_cast<size_t>(count++)] = p;
    }
};

// Points this far outside a side of the view (relative to w) still count: a tile that
// only touches it may show a pixel.
constexpr double kClipSlack = 1e-5;

// How far out the view's sides are moved: by a share of w (left and right, bottom and top),
// and each by a constant (in clip units). None but the slack by default.
struct Widening
{
    double x = 0, y = 0;
    double add[6] = {0, 0, 0, 0, 0, 0};
};

// The six sides of the view at p, each >= 0 inside: w + x, w - x, w + y, w - y, w + z, w - z.
void sidesAt(const Mat4& m, const Point3& p, double sides[6], const Widening& widen = Widening())
{
    double c[4];
    for (int r = 0; r < 4; ++r)
        c[r] = m.m[r] * p.x + m.m[4 + r] * p.y + m.m[8 + r] * p.z + m.m[12 + r];
    const double w = c[3] * (1 + kClipSlack);
    const double wx = w + c[3] * widen.x, wy = w + c[3] * widen.y;
    sides[0] = wx + c[0] + widen.add[0];
    sides[1] = wx - c[0] + widen.add[1];
    sides[2] = wy + c[1] + widen.add[2];
    sides[3] = wy - c[1] + widen.add[3];
    sides[4] = w + c[2] + widen.add[4];
    sides[5] = w - c[2] + widen.add[5];
}

// The part of the polygon inside the view: the sides are linear in the point, so each cut
// is exact, and a corner a cut makes has the sides its ends have by the same weights. Each
// cut writes into the other of two sets of corners: only the corners held are copied.
void clipToView(const Mat4& m, Polygon& polygon, const Widening& widen = Widening())
{
    using Sides = std::array<double, 6>;
    Polygon other;
    std::array<Sides, Polygon::kMostCorners> sidesOf[2];
    Polygon* in = &polygon;
    Polygon* out = &other;
    Sides* inSides = sidesOf[0].data();
    Sides* outSides = sidesOf[1].data();
    for (int i = 0; i < polygon.count; ++i)
        sidesAt(m, polygon.points[static_cast<size_t>(i)], inSides[i].data(), widen);
    for (int side = 0; side < 6 && in->count > 0; ++side) {
        out->count = 0;
        out->overflow = in->overflow;
        auto add = [&](const Point3& p, const Sides& at) {
            if (out->count < static_cast<int>(out->points.size())) outSides[out->count] = at;
            out->add(p);
        };
        for (int i = 0; i < in->count; ++i) {
            const int j = (i + 1) % in->count;
            const Point3& a = in->points[static_cast<size_t>(i)];
            const Point3& b = in->points[static_cast<size_t>(j)];
            const Sides& sa = inSides[i];
            const Sides& sb = inSides[j];
            const bool aIn = sa[side] >= 0, bIn = sb[side] >= 0;
            if (aIn) add(a, sa);
            if (aIn != bIn) {
                const double t = sa[side] / (sa[side] - sb[side]);
                Sides at;
                for (size_t k = 0; k < at.size(); ++k)
                    at[k] = sa[k] + (sb[k] - sa[k]) * t;
                add(Point3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}, at);
            }
        }
        std::swap(in, out);
        std::swap(inSides, outSides);
    }
    if (in == &polygon) return;
    polygon.count = in->count;
    polygon.overflow = in->overflow;
    std::copy_n(in->points.begin(), in->count, polygon.points.begin());
}

// The inverse of a 4 x 4 matrix (column-major) in double; false when it has none.
bool invert4(const Mat4& m, double out[16])
{
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m.m[c * 4 + r];
            a[r][4 + c] = r == c ? 1 : 0;
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-300)) return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[col][c]);
        const double k = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] *= k;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0) continue;
            const double f = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = a[r][4 + c];
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(out[i])) return false;
    return true;
}

CellRange wholeLayer(const TileFootprint& footprint)
{
    CellRange all;
    all.columnEnd = std::max(0, footprint.width);
    all.rowEnd = std::max(0, footprint.height);
    return all;
}

// [floor(low) - 1, ceil(high) + 1] of cells, clamped to [0, count) in double before the cast.
void clampCells(double low, double high, int count, int& start, int& end)
{
    const double first = std::floor(low) - 1, last = std::ceil(high) + 2;
    start = static_cast<int>(std::min<double>(count, std::max(0.0, first)));
    end = static_cast<int>(std::min<double>(count, std::max(0.0, last)));
}

// The convex hull of the points, counter-clockwise (Andrew's monotone chain); at most 16 in.
int convexHull(std::array<Vec2, 16>& points, int count, std::array<Vec2, 17>& hull)
{
    std::sort(points.begin(), points.begin() + count,
              [](const Vec2& a, const Vec2& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    auto cross = [](const Vec2& o, const Vec2& a, const Vec2& b) {
        return (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
               (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
    };
    int k = 0;
    for (int i = 0; i < count; ++i) {
        while (k >= 2 && cross(hull[static_cast<size_t>(k - 2)], hull[static_cast<size_t>(k - 1)],
                               points[static_cast<size_t>(i)]) <= 0)
            --k;
        hull[static_cast<size_t>(k++)] = points[static_cast<size_t>(i)];
    }
    for (int i = count - 2, lower = k + 1; i >= 0; --i) {
        while (k >= lower && cross(hull[static_cast<size_t>(k - 2)], hull[static_cast<size_t>(k - 1)],
                                   points[static_cast<size_t>(i)]) <= 0)
            --k;
        hull[static_cast<size_t>(k++)] = points[static_cast<size_t>(i)];
    }
    return std::max(1, k - 1);
}

} // namespace

CellRange cellsInView(const Mat4& toClip, const TileFootprint& footprint)
{
    CellRange none;
    const int W = footprint.width, H = footprint.height;
    if (W <= 0 || H <= 0) return none;
    for (float v : toClip.m)
        if (!std::isfinite(v)) return none;

    // Where the tiles lie in node space: the cells' corners span a parallelogram, and each
    // tile reaches from its corner by up to the reach (and the pad either way).
    const double pad = std::max(0.0, footprint.pad), reach = std::max(0.0, footprint.reach);
    const Vec2 o = footprint.origin, cs = footprint.columnStep, rs = footprint.rowStep;
    const double det = static_cast<double>(cs.x) * rs.y - static_cast<double>(cs.y) * rs.x;
    const double scale = std::hypot(cs.x, cs.y) * std::hypot(rs.x, rs.y);
    if (!std::isfinite(det) || !(std::fabs(det) > 1e-9 * scale)) return wholeLayer(footprint);
    // Depth as a plane over node space, and how far a tile's depth is off it anywhere the
    // tile covers: the plane's slope over the tile's reach.
    const double gx = (footprint.zPerColumn * rs.y - footprint.zPerRow * cs.y) / det;
    const double gy = (footprint.zPerRow * cs.x - footprint.zPerColumn * rs.x) / det;
    const double spread = (std::fabs(gx) + std::fabs(gy)) * (reach + pad) + std::max(0.0, footprint.zSpread);
    auto depth = [&](double x, double y) { return footprint.zOrigin + gx * (x - o.x) + gy * (y - o.y); };
    if (!std::isfinite(gx) || !std::isfinite(gy) || !std::isfinite(spread) || !std::isfinite(footprint.zOrigin))
        return wholeLayer(footprint);
    std::array<Vec2, 16> spreadCorners;
    int spreadCount = 0;
    for (const double u : {0.0, static_cast<double>(W - 1)}) {
        for (const double v : {0.0, static_cast<double>(H - 1)}) {
            for (const double dx : {-pad, reach + pad}) {
                for (const double dy : {-pad, reach + pad}) {
                    const double x = o.x + u * cs.x + v * rs.x + dx, y = o.y + u * cs.y + v * rs.y + dy;
                    if (!std::isfinite(x) || !std::isfinite(y)) return wholeLayer(footprint);
                    spreadCorners[static_cast<size_t>(spreadCount++)] =
                        Vec2(static_cast<float>(x), static_cast<float>(y));
                }
            }
        }
    }
    std::array<Vec2, 17> outline;
    const int sides = convexHull(spreadCorners, spreadCount, outline);
    auto lifted = [&](const Vec2& p, double side) { return Point3{p.x, p.y, depth(p.x, p.y) + side * spread}; };

    // The part of that solid (the outline from spread below the depth plane to spread above
    // it) the view reaches is convex: its corners are those of the solid's faces cut by the
    // view's sides, and the corners of the view's own solid inside it.
    // Two faces and one per side of the outline (of at most 16 corners), each of at most 16.
    std::array<Point3, (2 + 16) * 16 + 8> corners;
    size_t cornerCount = 0;
    bool overflow = false;
    auto cut = [&](Polygon& polygon) {
        clipToView(toClip, polygon);
        overflow = overflow || polygon.overflow;
        for (int i = 0; i < polygon.count; ++i)
            corners[cornerCount++] = polygon.points[static_cast<size_t>(i)];
    };
    const bool thick = spread > 0;
    for (const double side : {-1.0, 1.0}) {
        Polygon face;
        for (int i = 0; i < sides; ++i)
            face.add(lifted(outline[static_cast<size_t>(i)], side));
        cut(face);
        if (!thick) break;
    }
    if (thick) {
        for (int i = 0; i < sides; ++i) {
            const Vec2& a = outline[static_cast<size_t>(i)];
            const Vec2& b = outline[static_cast<size_t>((i + 1) % sides)];
            Polygon face;
            face.add(lifted(a, -1));
            face.add(lifted(b, -1));
            face.add(lifted(b, 1));
            face.add(lifted(a, 1));
            cut(face);
        }
        double inverse[16];
        if (!invert4(toClip, inverse)) return wholeLayer(footprint);
        const double k = 1 + kClipSlack;
        for (const double cx : {-k, k}) {
            for (const double cy : {-k, k}) {
                for (const double cz : {-k, k}) {
                    double h[4];
                    for (int r = 0; r < 4; ++r)
                        h[r] = inverse[r] * cx + inverse[4 + r] * cy + inverse[8 + r] * cz + inverse[12 + r];
                    // A view whose corner is behind its eye has no solid to bound.
                    if (!(h[3] > 0)) return wholeLayer(footprint);
                    const Point3 p{h[0] / h[3], h[1] / h[3], h[2] / h[3]};
                    if (!(std::fabs(p.z - depth(p.x, p.y)) <= spread)) continue;
                    bool inside = true;
                    for (int i = 0; i < sides && inside; ++i) {
                        const Vec2& a = outline[static_cast<size_t>(i)];
                        const Vec2& b = outline[static_cast<size_t>((i + 1) % sides)];
                        inside = (static_cast<double>(b.x) - a.x) * (p.y - a.y) -
                                     (static_cast<double>(b.y) - a.y) * (p.x - a.x) >=
                                 0;
                    }
                    if (inside) corners[cornerCount++] = p;
                }
            }
        }
    }
    if (overflow) return wholeLayer(footprint);
    if (cornerCount == 0) return none;

    // A tile shows when its corner lies within a tile's reach below and left of a point in
    // view: those corners taken to cell coordinates bound the cells.
    double c0 = INFINITY, c1 = -INFINITY, r0 = INFINITY, r1 = -INFINITY;
    for (size_t i = 0; i < cornerCount; ++i) {
        for (const double sx : {-pad, reach + pad}) {
            for (const double sy : {-pad, reach + pad}) {
                const double dx = corners[i].x - sx - o.x, dy = corners[i].y - sy - o.y;
                const double column = (dx * rs.y - dy * rs.x) / det;
                const double row = (cs.x * dy - cs.y * dx) / det;
                c0 = std::min(c0, column);
                c1 = std::max(c1, column);
                r0 = std::min(r0, row);
                r1 = std::max(r1, row);
            }
        }
    }
    if (!std::isfinite(c0) || !std::isfinite(c1) || !std::isfinite(r0) || !std::isfinite(r1))
        return wholeLayer(footprint);
    CellRange range;
    clampCells(c0, c1, W, range.columnStart, range.columnEnd);
    clampCells(r0, r1, H, range.rowStart, range.rowEnd);
    return range;
}

Size viewportPixels()
{
    Director* director = Director::getInstance();
    const GLView* view = director->getOpenGLView();
    Size size = view ? view->getViewPortRect().size : Size::ZERO;
    if (!(size.width > 0 && size.height > 0)) size = director->getWinSizeInPixels();
    return size;
}

void addQuadStreams(VertexData* data, VertexBuffer* buffer)
{
    auto addStream = [data, buffer](int semantic, int type, int size, int offset, bool normalize) {
        StreamAttribute attribute;
        attribute.normalize = normalize;
        attribute.semantic = semantic;
        attribute.type = type;
        attribute.size = size;
        attribute.offset = offset;
        data->setStream(buffer, attribute);
    };
    addStream(GLProgram::VERTEX_ATTRIB_POSITION, GL_FLOAT, 3, offsetof(V3F_C4B_T2F, vertices), false);
    addStream(GLProgram::VERTEX_ATTRIB_COLOR, GL_UNSIGNED_BYTE, 4, offsetof(V3F_C4B_T2F, colors), true);
    addStream(GLProgram::VERTEX_ATTRIB_TEX_COORD, GL_FLOAT, 2, offsetof(V3F_C4B_T2F, texCoords), false);
}

namespace {
Point3 cornerAt(const TileFootprint& f, double column, double row, double z)
{
    return Point3{f.origin.x + column * f.columnStep.x + row * f.rowStep.x,
                  f.origin.y + column * f.columnStep.y + row * f.rowStep.y, z};
}

Vec4 clipOf(const Mat4& m, const Point3& p)
{
    return m * Vec4(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), 1);
}
} // namespace

bool cellsReachView(const Mat4& toClip, const TileFootprint& f, int x0, int y0, int x1, int y1)
{
    if (x1 <= x0 || y1 <= y0) return false;
    // The cells' corners lie between those of the corner cells, and their depths between
    // those of the corner cells, which grow evenly along rows and columns.
    double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY, zLeast = INFINITY, zMost = -INFINITY;
    for (const int cy : {y0, y1}) {
        for (const int cx : {x0, x1}) {
            const Point3 p = cornerAt(f, cx, cy, 0);
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            bottom = std::min(bottom, p.y);
            top = std::max(top, p.y);
            const double z = f.zOrigin + std::min(cx, x1 - 1) * f.zPerColumn + std::min(cy, y1 - 1) * f.zPerRow;
            zLeast = std::min(zLeast, z - f.zSpread);
            zMost = std::max(zMost, z + f.zSpread);
        }
    }
    // Cells off the grid lie within the pad of it.
    left -= f.pad;
    bottom -= f.pad;
    right += f.reach + f.pad;
    top += f.reach + f.pad;
    double sides[8][6];
    int n = 0;
    for (const double z : {zLeast, zMost})
        for (const double y : {bottom, top})
            for (const double x : {left, right})
                sidesAt(toClip, Point3{x, y, z}, sides[n++]);
    // Outside when all of it lies beyond one side of the view (or the near or far plane).
    for (int side = 0; side < 6; ++side) {
        int outside = 0;
        for (const double(&corner)[6] : sides)
            outside += corner[side] < 0;
        if (outside == 8) return false;
    }
    return true;
}

CellsOnScreen measureCells(const Mat4& toClip, const TileFootprint& f, int xs, int ys, int xe, int ye,
                           const Size& viewport, double marginPixels)
{
    CellsOnScreen seen;
    const Vec2 column = f.columnStep, row = f.rowStep;
    // The box a tile lies in: its cell's, or its own when larger.
    const double boxWidth = std::max(std::fabs(column.x) + std::fabs(row.x), static_cast<float>(f.reach)) + 2 * f.pad;
    const double boxHeight = std::max(std::fabs(column.y) + std::fabs(row.y), static_cast<float>(f.reach)) + 2 * f.pad;
    const double det = static_cast<double>(column.x) * row.y - static_cast<double>(column.y) * row.x;
    if (!(std::fabs(det) > 1e-12) || xs >= xe || ys >= ye) return seen;
    // As many cells as a tile's box reaches over, and one more.
    double reachCells = 0;
    for (const Vec2 d : {Vec2(static_cast<float>(boxWidth), 0), Vec2(0, static_cast<float>(boxHeight)),
                         Vec2(static_cast<float>(boxWidth), static_cast<float>(boxHeight))}) {
        reachCells = std::max(reachCells, std::fabs((d.x * row.y - d.y * row.x) / det));
        reachCells = std::max(reachCells, std::fabs((column.x * d.y - column.y * d.x) / det));
    }
    const double r = std::ceil(std::min(reachCells, 1e6)) + 1;
    // A tile's depth is its cell's throughout its box, off the plane by at most this.
    const double zPad = (std::fabs(f.zPerColumn) + std::fabs(f.zPerRow)) * (r + 1) + f.zSpread;
    auto direction = [&](double x, double y, double z) {
        return toClip * Vec4(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0);
    };
    const Vec4 zOff = direction(0, 0, zPad);
    Widening widen;
    widen.x = marginPixels / std::max(1.0f, viewport.width * 0.5f);
    widen.y = marginPixels / std::max(1.0f, viewport.height * 0.5f);
    // The depth pad's reach across each side.
    const double padOf[6] = {zOff.w * (1 + widen.x) + zOff.x,      zOff.w * (1 + widen.x) - zOff.x,
                             zOff.w * (1 + widen.y) + zOff.y,      zOff.w * (1 + widen.y) - zOff.y,
                             static_cast<double>(zOff.w) + zOff.z, static_cast<double>(zOff.w) - zOff.z};
    for (int side = 0; side < 6; ++side)
        widen.add[side] = std::fabs(padOf[side]);
    auto at = [&](double u, double v) { return cornerAt(f, u, v, f.zOrigin + u * f.zPerColumn + v * f.zPerRow); };
    Polygon part;
    part.add(at(xs - r, ys - r));
    part.add(at(xe + r, ys - r));
    part.add(at(xe + r, ye + r));
    part.add(at(xs - r, ye + r));
    clipToView(toClip, part, widen);
    if (part.count == 0) {
        seen.inView = false;
        return seen;
    }
    seen.corners = std::min(part.count, 12);
    // Over that part, a step d of the tiles' plane moves on screen along x by
    // (d.x - X d.w) / w at a point at X = x / w: at most by its largest over the part's
    // range of X, over the least w its tiles reach.
    double wLeast = INFINITY, wMost = -INFINITY, xLeast = INFINITY, xMost = -INFINITY, yLeast = INFINITY,
           yMost = -INFINITY;
    for (int i = 0; i < seen.corners; ++i) {
        const Vec4 c = clipOf(toClip, part.points[static_cast<size_t>(i)]);
        seen.outline[i] = c;
        if (!(c.w > 1e-6f)) return seen; // behind the eye, or too near it to tell
        wLeast = std::min(wLeast, static_cast<double>(c.w));
        wMost = std::max(wMost, static_cast<double>(c.w));
        xLeast = std::min(xLeast, static_cast<double>(c.x / c.w));
        xMost = std::max(xMost, static_cast<double>(c.x / c.w));
        yLeast = std::min(yLeast, static_cast<double>(c.y / c.w));
        yMost = std::max(yMost, static_cast<double>(c.y / c.w));
    }
    const Vec4 across = direction(boxWidth, 0, 0), up = direction(0, boxHeight, 0);
    const Vec4 alongColumn = direction(column.x, column.y, 0), alongRow = direction(row.x, row.y, 0);
    const double wLow = wLeast - std::fabs(across.w) - std::fabs(up.w) - std::fabs(zOff.w);
    if (!(wLow > 1e-6)) return seen;
    seen.halfWidth = viewport.width * 0.5;
    seen.halfHeight = viewport.height * 0.5;
    auto pixelsX = [&](const Vec4& d) {
        return std::max(std::fabs(d.x - xLeast * d.w), std::fabs(d.x - xMost * d.w)) / wLow * seen.halfWidth;
    };
    auto pixelsY = [&](const Vec4& d) {
        return std::max(std::fabs(d.y - yLeast * d.w), std::fabs(d.y - yMost * d.w)) / wLow * seen.halfHeight;
    };
    seen.extent = std::max(std::hypot(pixelsX(across), pixelsY(across)), std::hypot(pixelsX(up), pixelsY(up)));
    seen.alongColumns = std::hypot(pixelsX(alongColumn), pixelsY(alongColumn));
    seen.alongRows = std::hypot(pixelsX(alongRow), pixelsY(alongRow));
    seen.wLeast = wLeast;
    seen.wMost = wMost;
    seen.least = std::min(seen.alongColumns, seen.alongRows);
    // Off the pixels' axes by more than a fifth of a degree, or tilted in perspective.
    auto offAxis = [&](const Vec4& d) {
        const double x = std::fabs(d.x * seen.halfWidth), y = std::fabs(d.y * seen.halfHeight);
        return std::min(x, y) > 0.0035 * std::max(x, y);
    };
    // Depths of their own (a vertex z a cell) leave each tile facing the eye.
    seen.skewed =
        offAxis(alongColumn) || offAxis(alongRow) || std::fabs(alongColumn.w) + std::fabs(alongRow.w) > 1e-5 * wLeast;
    seen.columnStep = direction(column.x, column.y, f.zPerColumn);
    seen.rowStep = direction(row.x, row.y, f.zPerRow);
    seen.measured = true;
    return seen;
}

double CellsOnScreen::leastTexelSpan(double texelColumns, double texelRows) const
{
    double least = INFINITY;
    auto spanAt = [&](const Vec4& c) {
        const double X = c.x / c.w, Y = c.y / c.w;
        const double xu = (columnStep.x - X * columnStep.w) / c.w * halfWidth;
        const double yu = (columnStep.y - Y * columnStep.w) / c.w * halfHeight;
        const double xv = (rowStep.x - X * rowStep.w) / c.w * halfWidth;
        const double yv = (rowStep.y - Y * rowStep.w) / c.w * halfHeight;
        const double det = xu * yv - xv * yu;
        if (!(std::fabs(det) > 1e-12)) return 0.0;
        const double sx = 1.0 / texelColumns, sy = 1.0 / texelRows;
        return std::max(
            {std::fabs(yv / det) * sx, std::fabs(xv / det) * sx, std::fabs(yu / det) * sy, std::fabs(xu / det) * sy});
    };
    // Along the part's edges, where it is nearest: the span grows with the distance.
    constexpr int kSteps = 16;
    for (int i = 0; i < corners; ++i) {
        const Vec4& a = outline[i];
        const Vec4& b = outline[(i + 1) % corners];
        for (int t = 0; t < kSteps; ++t)
            least = std::min(least, spanAt(a + (b - a) * (static_cast<float>(t) / kSteps)));
    }
    return least;
}

} // namespace tmx
} // namespace talp
