// Which tiles of a layer reach a view, and whether the layer drew them: shared by the
// tile-map tests and the map-view fuzz target. Header only, without the test framework.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "talp/effects/FastTMXLayer.h"
#include "talp/effects/TMXFarPictures.h"
#include "talp/effects/TMXLayer.h"
#include "talp/effects/TMXTilesetInfo.h"
#include "talp/foundation/Mat4.h"
#include "talp/platform/GLView.h"
#include "talp/render/Primitive.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"

namespace talp {
namespace tileview {

// Whether a quad with these corners (in order around it) reaches the view: what is left of
// it after cutting it by each side of the view (and the near and far planes), through the
// transform and projection the layer drew with. A hair inside each side, so that a quad only
// touching one does not count.
inline bool reachesView(const Vec3 (&corners)[4], const Mat4& toClip)
{
    // Four corners, and at most one more for each of the six cuts.
    Vec4 polygon[10], cut[10];
    int count = 0;
    for (const Vec3& corner : corners)
        polygon[count++] = toClip * Vec4(corner.x, corner.y, corner.z, 1);
    // Most quads lie wholly outside one side, or wholly inside all of them.
    bool allInside = true;
    for (int side = 0; side < 6; ++side) {
        int outside = 0;
        for (int i = 0; i < 4; ++i) {
            const Vec4& c = polygon[i];
            const float w = c.w * 0.999f;
            const float values[6] = {w + c.x, w - c.x, w + c.y, w - c.y, w + c.z, w - c.z};
            outside += !(values[side] > 0);
        }
        if (outside == 4) return false;
        allInside = allInside && outside == 0;
    }
    if (allInside) return true;
    for (int side = 0; side < 6 && count > 0; ++side) {
        auto inside = [side](const Vec4& c) {
            const float w = c.w * 0.999f;
            const float values[6] = {w + c.x, w - c.x, w + c.y, w - c.y, w + c.z, w - c.z};
            return values[side];
        };
        int kept = 0;
        for (int i = 0; i < count && kept < 9; ++i) {
            const Vec4& a = polygon[i];
            const Vec4& b = polygon[(i + 1) % count];
            const float fa = inside(a), fb = inside(b);
            if (fa > 0) cut[kept++] = a;
            if ((fa > 0) != (fb > 0) && fa != fb) {
                const float t = fa / (fa - fb);
                cut[kept++] =
                    Vec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
            }
        }
        count = kept;
        for (int i = 0; i < count; ++i)
            polygon[i] = cut[i];
    }
    return count > 0;
}

inline bool reachesView(const V3F_C4B_T2F_Quad& quad, const Mat4& toClip)
{
    // Around the quad: bottom left, bottom right, top right, top left.
    const Vec3 corners[4] = {quad.bl.vertices, quad.br.vertices, quad.tr.vertices, quad.tl.vertices};
    return reachesView(corners, toClip);
}

// What the layer's last draw saw through: the director's projection times the layer's
// model-view, as a visit from the director's model-view makes it.
inline Mat4 layerToClip(const Node* layer)
{
    const Director* director = Director::getInstance();
    return director->getMatrix(MATRIX_STACK_PROJECTION) * director->getMatrix(MATRIX_STACK_MODELVIEW) *
           layer->getNodeToWorldTransform();
}

// The cells, " (x, y)" each, whose tile reaches the view but whose quad the classic layer's
// last draw left out; at most `limit` characters of them.
inline std::string classicTilesMissing(const TMXLayer* layer, const Mat4& toClip, size_t limit = 300)
{
    const TextureAtlas* atlas = const_cast<TMXLayer*>(layer)->getTextureAtlas();
    const ssize_t total = atlas ? atlas->getTotalQuads() : 0;
    std::vector<bool> drawn(static_cast<size_t>(total), false);
    for (const auto& range : layer->getDrawnRanges())
        for (ssize_t i = std::max<ssize_t>(0, range.first); i < range.first + range.second && i < total; ++i)
            drawn[static_cast<size_t>(i)] = true;
    const std::vector<int>& cells = layer->getAtlasTileIndices();
    const int W = static_cast<int>(layer->getLayerSize().width);
    std::string missing;
    const V3F_C4B_T2F_Quad* quads = const_cast<TextureAtlas*>(atlas)->getQuads();
    for (ssize_t i = 0; i < total && missing.size() < limit; ++i) {
        if (drawn[static_cast<size_t>(i)] || !reachesView(quads[i], toClip)) continue;
        const int cell = static_cast<size_t>(i) < cells.size() ? cells[static_cast<size_t>(i)] : -1;
        missing += " (" + std::to_string(W > 0 ? cell % W : cell) + ", " + std::to_string(W > 0 ? cell / W : 0) + ")";
    }
    return missing;
}

// The pixels of the view the layers draw into.
inline Size viewportInPixels()
{
    Director* director = Director::getInstance();
    const GLView* view = director->getOpenGLView();
    Size viewport = view ? view->getViewPortRect().size : Size::ZERO;
    if (!(viewport.width > 0 && viewport.height > 0)) viewport = director->getWinSizeInPixels();
    return viewport;
}

// How many pixels long on screen the longest side of the quad with these corners (in order
// around it) is, through toClip (the shortest, when `shortest`): how large the tile looks,
// turned, tilted or sheared; infinite when a corner lies behind the eye.
inline float pixelSide(const Vec3 (&corners)[4], const Mat4& toClip, bool shortest = false)
{
    const Size viewport = viewportInPixels();
    Vec2 points[4];
    for (int i = 0; i < 4; ++i) {
        const Vec4 c = toClip * Vec4(corners[i].x, corners[i].y, corners[i].z, 1);
        if (!(c.w > 0)) return INFINITY;
        points[i] = Vec2(c.x / c.w * viewport.width * 0.5f, c.y / c.w * viewport.height * 0.5f);
    }
    float most = 0, least = INFINITY;
    for (int i = 0; i < 4; ++i) {
        most = std::max(most, (points[(i + 1) % 4] - points[i]).length());
        least = std::min(least, (points[(i + 1) % 4] - points[i]).length());
    }
    return shortest ? least : most;
}

// Whether the layer's rows and columns run across the view's pixels through toClip: turned
// off the pixels' axes, or tilted in perspective. Its far level then draws tiles whose
// shorter side is under two pixels, where straight on their longer is 1.2 pixels or less.
inline bool viewSkewed(const experimental::FastTMXLayer* layer, const Mat4& toClip)
{
    const Size viewport = viewportInPixels();
    const Vec2 origin = layer->getPositionAt(Vec2::ZERO);
    const Vec2 steps[2] = {layer->getPositionAt(Vec2(1, 0)) - origin, layer->getPositionAt(Vec2(0, 1)) - origin};
    const Vec2 middle = layer->getPositionAt(layer->getLayerSize() * 0.5f);
    const float w = (toClip * Vec4(middle.x, middle.y, 0, 1)).w;
    for (const Vec2& step : steps) {
        const Vec4 d = toClip * Vec4(step.x, step.y, 0, 0);
        const float x = std::fabs(d.x * viewport.width), y = std::fabs(d.y * viewport.height);
        if (std::min(x, y) > 0.0035f * std::max(x, y) || std::fabs(d.w) > 1e-5f * std::fabs(w)) return true;
    }
    return false;
}

// The layer chooses a turned or tilted view's far level by the steps along its rows and
// columns (a tile's quad, of the tile set's size, can lie across them, as on an isometric map);
// measured at each tile, at the sides of a tilted view where the rows lean they come out up to
// a tenth longer than the layer's own measure (2.00 to 2.14 pixels where it gives 2).
constexpr float kSkewedEdgeLean = 1.1f;

// How many pixels long on screen the shorter of the layer's two steps from a cell (to the next
// column and the next row) is, at depth z, through toClip; infinite behind the eye.
inline float pixelStep(const experimental::FastTMXLayer* layer, const Vec2& cell, float z, const Mat4& toClip)
{
    const Size viewport = viewportInPixels();
    const Vec2 at[3] = {layer->getPositionAt(cell), layer->getPositionAt(cell + Vec2(1, 0)),
                        layer->getPositionAt(cell + Vec2(0, 1))};
    Vec2 points[3];
    for (int i = 0; i < 3; ++i) {
        const Vec4 c = toClip * Vec4(at[i].x, at[i].y, z, 1);
        if (!(c.w > 0)) return INFINITY;
        points[i] = Vec2(c.x / c.w * viewport.width * 0.5f, c.y / c.w * viewport.height * 0.5f);
    }
    return std::min((points[1] - points[0]).length(), (points[2] - points[0]).length());
}

// The same for a fast layer: every non-empty cell's tile, where its quad lies (its corner
// at the cell's position, as large as a tile of the set, at its vertex z), against the
// quads the primitives of the last draw cover; a tile of a chunk (or of a block of one) drawn
// far counts as drawn only when its sides are no longer than the far level draws (times the
// texels a tile of a picture of tiles' parts), which the picture then shows.
inline std::string fastTilesMissing(const experimental::FastTMXLayer* layer, const Mat4& toClip, size_t limit = 300)
{
    const uint32_t* tiles = layer->getTiles();
    const TMXTilesetInfo* tileset = layer->getTileSet();
    if (!tiles || !tileset) return "";
    const int W = static_cast<int>(layer->getLayerSize().width), H = static_cast<int>(layer->getLayerSize().height);
    const int cw = layer->getChunkWidth(), ch = layer->getChunkHeight();
    const int chunkColumns = cw > 0 ? (W + cw - 1) / cw : 0;
    std::vector<std::vector<bool>> drawn(layer->getChunkCount());
    for (size_t c = 0; c < drawn.size(); ++c) {
        const std::vector<uint16_t>& indices = layer->getIndices(c);
        drawn[c].assign(layer->getQuads(c).size(), false);
        for (size_t t = 0; t < layer->getTextureCount(); ++t) {
            for (const auto& entry : layer->getPrimitives(c, t)) {
                const int start = entry.second->getStart(), count = entry.second->getCount();
                for (int i = start; i < start + count && i >= 0 && static_cast<size_t>(i) < indices.size(); i += 6) {
                    const size_t q = indices[static_cast<size_t>(i)] / 4u;
                    if (q < drawn[c].size()) drawn[c][q] = true;
                }
            }
        }
    }
    const float scale = Director::getInstance()->getContentScaleFactor();
    const float tw = tileset->_tileSize.width / scale, th = tileset->_tileSize.height / scale;
    const bool skewed = viewSkewed(layer, toClip);
    std::string missing;
    for (int y = 0; y < H && missing.size() < limit; ++y) {
        for (int x = 0; x < W && missing.size() < limit; ++x) {
            const uint32_t gid = tiles[static_cast<size_t>(y) * W + x];
            if ((gid & kTMXFlippedMask) == 0) continue;
            const Vec2 cell(static_cast<float>(x), static_cast<float>(y));
            const Vec2 p = layer->getPositionAt(cell);
            const float z = static_cast<float>(layer->getVertexZForPos(cell));
            const bool diagonal = gid & kTMXTileDiagonalFlag;
            const float w = diagonal ? th : tw, h = diagonal ? tw : th;
            const Vec3 corners[4] = {Vec3(p.x, p.y, z), Vec3(p.x + w, p.y, z), Vec3(p.x + w, p.y + h, z),
                                     Vec3(p.x, p.y + h, z)};
            if (!reachesView(corners, toClip)) continue;
            const size_t chunk = cw > 0 && ch > 0 ? static_cast<size_t>(y / ch) * chunkColumns + x / cw : 0;
            const float parts = static_cast<float>(std::max(1, layer->getBlockOfTileSplit(cell)));
            if ((layer->isChunkDrawnFar(chunk) || layer->isBlockOfTileDrawnFar(cell)) &&
                (pixelSide(corners, toClip) <= experimental::FastTMXLayer::kFarTilePixels * 1.001f * parts ||
                 (skewed && pixelStep(layer, cell, z, toClip) <
                                2 * tmx::FarPictures::kSkewedTexelPixels * kSkewedEdgeLean * parts)))
                continue;
            const int q = layer->getQuadOfTile(cell);
            if (chunk < drawn.size() && q >= 0 && static_cast<size_t>(q) < drawn[chunk].size() &&
                drawn[chunk][static_cast<size_t>(q)])
                continue;
            missing += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    return missing;
}

} // namespace tileview
} // namespace talp
