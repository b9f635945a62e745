// What the sprite-batch and the buffer-drawn tile maps and layers do alike: layers built
// from a map description, tile maths, tile sprites and property lookups. Internal to
// the tile-map classes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "talp/effects/TMXMapInfo.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Mat4.h"
#include "talp/scene/Node.h"

namespace talp {

class Sprite;
class Texture2D;
class VertexBuffer;
class VertexData;

namespace tmx {

// The value stored under the key, or a null Value.
Value findProperty(const ValueMap& properties, const std::string& name);
Value findProperty(const ValueMapIntKey& properties, int gid);

TMXObjectGroup* findObjectGroup(const Vector<TMXObjectGroup*>& groups, const std::string& name);

template <class Layer> Layer* findLayer(const Vector<Node*>& children, const std::string& name)
{
    for (Node* child : children) {
        auto* layer = dynamic_cast<Layer*>(child);
        if (layer && layer->getLayerName() == name) return layer;
    }
    return nullptr;
}

// Adds one Layer child per visible layer that has tiles and a tile set, in map order,
// and grows the map's content size to the largest layer. owner names the map in logs;
// make(tile set, layer record) creates a layer, or gives null for one left out.
template <class Layer, class Make> void addMapLayers(Node* map, TMXMapInfo* mapInfo, const char* owner, Make make)
{
    int index = 0;
    for (TMXLayerInfo* layerInfo : mapInfo->getLayers()) {
        if (!layerInfo->_visible) continue;
        if (!layerInfo->_tiles) {
            log("%s: layer '%s' has no tile data; skipped", owner, layerInfo->_name.c_str());
            continue;
        }
        TMXTilesetInfo* tileset = TMXTiledMap::findTilesetForLayer(layerInfo, mapInfo);
        if (!tileset) {
            log("%s: layer '%s' uses no tile set; skipped", owner, layerInfo->_name.c_str());
            continue;
        }
        if (tileset->hasSeparateImages() && !tileset->isCollectionOfOneImage() && !Layer::kDrawsSeparateImages) {
            logError(
                "%s: layer '%s' draws from the tile set '%s' of separate images, which a layer can't draw; left out",
                owner, layerInfo->_name.c_str(), tileset->_name.c_str());
            continue;
        }
        Layer* layer = make(tileset, layerInfo);
        if (!layer) continue;
        // The layer owns the tile array from here on.
        layerInfo->_ownsTiles = false;
        layer->setupTiles();
        map->addChild(layer, index, index);
        ++index;
        const Size& size = layer->getContentSize();
        const Size& current = map->getContentSize();
        map->setContentSize(Size(std::max(current.width, size.width), std::max(current.height, size.height)));
    }
}

template <class Layer> void addMapLayers(Node* map, TMXMapInfo* mapInfo, const char* owner)
{
    addMapLayers<Layer>(map, mapInfo, owner, [mapInfo](TMXTilesetInfo* tileset, TMXLayerInfo* layerInfo) {
        return Layer::create(tileset, layerInfo, mapInfo);
    });
}

// The index in a layer's tile array of the cell that holds a coordinate already checked by
// insideLayer; a fractional coordinate falls in the cell it lies in.
inline int cellIndex(const Vec2& pos, const Size& layerSize)
{
    return static_cast<int>(std::floor(pos.x)) +
           static_cast<int>(std::floor(pos.y)) * static_cast<int>(layerSize.width);
}

// Whether a layer's size is a whole number of tiles that can back a tile array; logs
// "<owner>: layer ... has a size of ..." when not.
bool usableLayerSize(const Size& layerSize, const char* owner, const std::string& layerName);

// Whether the coordinate's cell lies on the layer; logs "<owner>: <operation> at ... is outside".
bool insideLayer(const Vec2& pos, const Size& layerSize, const char* owner, const char* operation,
                 const std::string& layerName);

// The texture of a layer's tile-set image, or null (logged) when there is none. For a
// collection of rectangles of one image that image, whose size fills in the rectangles of
// tiles that show it whole.
Texture2D* loadTilesetTexture(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, const char* owner);
// The texture of one image of a tile set of separate images, filled in as above; null
// (logged) when it can't be loaded.
Texture2D* loadTileImage(TMXTilesetInfo* tilesetInfo, const std::string& imagePath, TMXLayerInfo* layerInfo,
                         const char* owner);

// The layer's offset in pixels for the orthogonal, isometric and staggered layouts;
// zero for the others.
Vec2 layerOffset(int orientation, const Size& tileSize, const Vec2& offset);

// The automatic vertex z of a tile for the orthogonal and isometric layouts; 0 for others.
int automaticVertexZ(int orientation, const Size& layerSize, const Vec2& pos);

// The tile's rectangle in the tile-set image, divided by the content scale factor.
Rect scaledTileRect(const TMXTilesetInfo* tileset, uint32_t gid, float scale);

// How far inside its rectangle in the image, in texels, a tile's texture coordinates lie. At
// the rectangle's edge the nearest texel is the next tile's: a pixel whose middle lies on a
// tile's edge would show a line of the next tile, and in perspective, where the rasteriser's
// coverage and its interpolation part by up to a thousandth of a pixel, lone pixels beside
// other edges would too, as far as tiles drawn 28 times smaller than their image. Magnified
// up to 16 times at a whole pixel, every texel still shows as wide as the others.
constexpr float kTileTexelInset = 1.0f / 32;

// The layer's "tp_vertexz" and "tp_alpha_func" properties.
struct VertexZSetting
{
    bool present = false;
    bool automatic = false;
    float alphaValue = 0.0f;
    int value = 0;
};
VertexZSetting readVertexZ(const ValueMap& properties);

// Places a tile sprite at its bottom-left corner and turns or mirrors it by the
// flip flags of gid.
void setupTileSprite(Sprite* sprite, const Vec2& position, float z, uint8_t opacity, uint32_t gid);

// Where a layer's tiles lie in its node space, for finding those a view can show. The
// corner of cell (column, row) lies within pad of origin + column * columnStep + row *
// rowStep (odd rows or columns of some layouts sit off that grid), a tile reaches at most
// reach points right of and up from its corner, and lies at depth zOrigin + column *
// zPerColumn + row * zPerRow, give or take zSpread.
struct TileFootprint
{
    Vec2 origin;
    Vec2 columnStep;
    Vec2 rowStep;
    double pad = 0;
    double reach = 0;
    double zOrigin = 0;
    double zPerColumn = 0;
    double zPerRow = 0;
    double zSpread = 0;
    int width = 0;
    int height = 0;
};

// The depths of a layer's tiles from the vertex z of its cells, which grows or falls
// evenly along rows and columns (or is one value).
template <class VertexZ> void depthPlane(int width, int height, VertexZ vertexZ, TileFootprint& footprint)
{
    auto z = [&](int x, int y) {
        return static_cast<double>(vertexZ(Vec2(static_cast<float>(x), static_cast<float>(y))));
    };
    const int lastColumn = std::max(0, width - 1), lastRow = std::max(0, height - 1);
    footprint.zOrigin = z(0, 0);
    footprint.zPerColumn = lastColumn > 0 ? (z(lastColumn, 0) - footprint.zOrigin) / lastColumn : 0;
    footprint.zPerRow = lastRow > 0 ? (z(0, lastRow) - footprint.zOrigin) / lastRow : 0;
    // Any unevenness widens the spread.
    footprint.zSpread = 0;
    for (const int x : {lastColumn / 2, lastColumn}) {
        for (const int y : {lastRow / 2, lastRow}) {
            const double even = footprint.zOrigin + x * footprint.zPerColumn + y * footprint.zPerRow;
            footprint.zSpread = std::max(footprint.zSpread, std::fabs(z(x, y) - even));
        }
    }
}

// Cells [columnStart, columnEnd) x [rowStart, rowEnd) of a layer.
struct CellRange
{
    int columnStart = 0;
    int columnEnd = 0;
    int rowStart = 0;
    int rowEnd = 0;
    bool empty() const { return columnStart >= columnEnd || rowStart >= rowEnd; }
};

// The cells whose tiles can reach the view through toClip (the projection times the
// layer's model-view): the tiles' space taken through the view's six clip planes, so a
// camera, a 3D projection, a tilt or depth all count. Every cell when the layout gives no
// bounds; none when the transform is not a number.
CellRange cellsInView(const Mat4& toClip, const TileFootprint& footprint);

// The pixels of the view a layer draws into, which clip space spans.
Size viewportPixels();

// The six indices of quad number `quad` of a buffer of quads (two triangles).
inline void quadIndices(uint16_t* out, int quad)
{
    const uint16_t base = static_cast<uint16_t>(4 * quad);
    out[0] = base;
    out[1] = static_cast<uint16_t>(base + 1);
    out[2] = static_cast<uint16_t>(base + 2);
    out[3] = static_cast<uint16_t>(base + 3);
    out[4] = static_cast<uint16_t>(base + 2);
    out[5] = static_cast<uint16_t>(base + 1);
}

// The position, colour and texture streams of V3F_C4B_T2F quads in `buffer`: a fast layer's
// tiles and its far pictures' quads alike.
void addQuadStreams(VertexData* data, VertexBuffer* buffer);

// Whether any tile of the cells [x0, x1) x [y0, y1) can reach the view: the box of their
// tiles (their corners' span, widened by the reach right and up, between the depths of the
// corner cells give or take the spread) against the same six planes. The cell range of a
// turned or tilted view holds chunks, and parts of chunks, beside it.
bool cellsReachView(const Mat4& toClip, const TileFootprint& footprint, int x0, int y0, int x1, int y1);

// How the tiles of some cells look on screen where they are largest, in the part of them
// the view reaches, for choosing how finely to draw them. In pixels of a viewport of
// viewport.width x viewport.height.
struct CellsOnScreen
{
    // No tile of the cells can reach the view.
    bool inView = true;
    // The figures below hold: false when part of the cells lies behind the eye or too near
    // it to tell, or the layout gives no cell a size.
    bool measured = false;
    // A tile's longer side, however turned or sheared; a step along a row (to the next
    // column) and along a column (to the next row).
    double extent = 0, alongColumns = 0, alongRows = 0;
    // The least and most clip w over the part: far apart in perspective.
    double wLeast = 0, wMost = 0;
    // A tile's shorter side on screen (the shorter of the two steps), and whether the cells'
    // rows and columns run across the pixels' (turned, or in perspective): a picture sampled
    // so reads texels across its rows, and costs as much as its texels are dense.
    double least = 0;
    bool skewed = false;
    // The least texels a pixel spans over the part for a texture of a texel per texelColumns x
    // texelRows cells, as a GL picks its smaller levels (the largest of the four derivatives
    // of its coordinates, at least), sampled along the part's edges where it is nearest.
    double leastTexelSpan(double texelColumns, double texelRows) const;

    // The part's outline in clip space and a cell's steps there, for leastTexelSpan.
    Vec4 outline[12];
    int corners = 0;
    Vec4 columnStep, rowStep;
    double halfWidth = 0, halfHeight = 0;
};

// The cells [x0, x1) x [y0, y1) (within the cell range of the view) measured through toClip:
// widened by the cells a tile's box reaches over, so that every tile that reaches the view
// lies over the part cut out by the view's sides (each widened by marginPixels, for tiles of a
// pixel or two that reach in from just outside) and its near and far planes.
CellsOnScreen measureCells(const Mat4& toClip, const TileFootprint& footprint, int x0, int y0, int x1, int y1,
                           const Size& viewport, double marginPixels);

} // namespace tmx
} // namespace talp
