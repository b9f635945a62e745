// One tile layer of a TMX map drawn as a sprite batch: every non-empty tile is a quad in
// the batch's atlas, laid out through one reusable sprite; tiles become child sprites
// only when fetched with getTileAt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "talp/effects/TMXMapInfo.h"
#include "talp/render/CustomCommand.h"
#include "talp/scene/SpriteBatchNode.h"

namespace talp {

class TMXLayer : public SpriteBatchNode
{
public:
    // What the layers of one map may still take of the quad budget, in quads: the tiles
    // first, and the spare room past them only from what the map's tiles leave.
    struct MapBudget
    {
        size_t quadsLeft = 0;
        size_t spareLeft = 0;
    };

    // Null (logged) when the tile-set image can't be loaded, or when the layer's tiles
    // pass the budget: the whole budget, or what the map's earlier layers left of it.
    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo,
                            MapBudget* mapBudget);
    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo,
                             MapBudget* mapBudget);
    // The tiles of a layer that draw from the tile set: the quads it needs.
    static size_t countTiles(const TMXLayerInfo* layerInfo, const TMXTilesetInfo* tilesetInfo);

    void setupTiles();
    void releaseMap();

    // Tile coordinates are (column, row), row 0 the top row. Coordinates outside the
    // layer are refused with a log line.
    Sprite* getTileAt(const Vec2& tileCoordinate);
    uint32_t getTileGIDAt(const Vec2& tileCoordinate, uint32_t* flags = nullptr) const;
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate, uint32_t flags = 0);
    void removeTileAt(const Vec2& tileCoordinate);
    // The bottom-left corner of the tile in node space, in points.
    Vec2 getPositionAt(const Vec2& tileCoordinate) const;
    Value getProperty(const std::string& propertyName) const;

    const std::string& getLayerName() const { return _layerName; }
    void setLayerName(const std::string& name) { _layerName = name; }
    const Size& getLayerSize() const { return _layerSize; }
    void setLayerSize(const Size& size) { _layerSize = size; }
    const Size& getMapTileSize() const { return _mapTileSize; }
    void setMapTileSize(const Size& size) { _mapTileSize = size; }
    uint32_t* getTiles() const { return _tiles; }
    void setTiles(uint32_t* tiles) { _tiles = tiles; }
    TMXTilesetInfo* getTileSet() const { return _tileSet; }
    void setTileSet(TMXTilesetInfo* tileSet);
    int getLayerOrientation() const { return _layerOrientation; }
    void setLayerOrientation(int orientation) { _layerOrientation = orientation; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    // The tile index shown by each atlas quad, in atlas order.
    const std::vector<int>& getAtlasTileIndices() const { return _atlasIndexArray; }
    int getVertexZForPos(const Vec2& tileCoordinate) const { return vertexZForTile(tileCoordinate); }

    using SpriteBatchNode::addChild;
    // Tiles are added with setTileGID or fetched with getTileAt; every form of addChild refuses.
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    std::string getDescription() const override;
    // Draws the quads that can reach the view (and every tile sprite's), in atlas order.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // What the last draw asked for: (first quad, count) ranges of the atlas.
    const std::vector<std::pair<ssize_t, ssize_t>>& getDrawnRanges() const { return _drawnRanges; }

    // Empty until initialised (scripts make these with new).
    TMXLayer() = default;

    // One texture draws a layer: tile sets of separate images are left out.
    static constexpr bool kDrawsSeparateImages = false;
    // What a layer's quads may take, in the batch and on the GPU together; a layer that
    // would need more is refused before anything is allocated.
    static size_t getQuadMemoryBudget();
    static void setQuadMemoryBudget(size_t bytes);
    // The bytes a quad of the batch costs against that budget.
    static constexpr size_t kBytesPerQuad = 2 * (sizeof(V3F_C4B_T2F_Quad) + 6 * sizeof(uint16_t)) + sizeof(int);

protected:
    ~TMXLayer() override;

    bool validCoordinate(const Vec2& tileCoordinate, const char* operation) const;
    void applyVertexZProperty();
    int vertexZForTile(const Vec2& tileCoordinate) const;
    void setupTileSprite(Sprite* sprite, const Vec2& tileCoordinate, uint32_t gid);
    Sprite* reusableTileFor(const Rect& rect);
    // Adds the tile's quad at atlasIndex; false when the tile is empty or the atlas full.
    bool insertTileQuad(uint32_t gid, const Vec2& tileCoordinate, ssize_t atlasIndex);
    void appendTile(uint32_t gid, const Vec2& tileCoordinate);
    void insertTile(uint32_t gid, const Vec2& tileCoordinate);
    void replaceTile(uint32_t gid, const Vec2& tileCoordinate);
    ssize_t atlasIndexForExistingTile(int tileIndex) const;
    ssize_t atlasIndexForNewTile(int tileIndex) const;
    Rect tileRect(uint32_t gid, float scale) const;
    // The atlas ranges of the cells whose tiles can reach the view; false when every quad
    // must draw (a transform or layout culling can't follow).
    bool rangesInView(const Mat4& transform, std::vector<std::pair<ssize_t, ssize_t>>& ranges) const;
    void drawRanges();

    std::string _layerName;
    Size _layerSize;
    Size _mapTileSize;
    uint32_t* _tiles = nullptr;
    TMXTilesetInfo* _tileSet = nullptr;
    int _layerOrientation = TMXOrientationOrtho;
    ValueMap _properties;
    uint8_t _opacity = 255;
    int _vertexZvalue = 0;
    bool _useAutomaticVertexZ = false;
    Sprite* _reusedTile = nullptr;
    std::vector<int> _atlasIndexArray;
    bool _released = false;
    bool _atlasFull = false;
    float _contentScaleFactor = 1.0f;
    CustomCommand _drawCommand;
    Mat4 _drawTransform;
    std::vector<std::pair<ssize_t, ssize_t>> _drawnRanges;
};

} // namespace talp
