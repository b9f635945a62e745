// A TMX tile layer drawn from GPU buffers: one quad per non-empty tile in a vertex buffer
// built once, and an index buffer of the tiles on screen rebuilt when the transform
// changes, grouped by vertex z so that each group is one draw.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "talp/effects/TMXMapInfo.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Types.h"
#include "talp/scene/Node.h"

namespace talp {

class IndexBuffer;
class Primitive;
class PrimitiveCommand;
class Sprite;
class Texture2D;
class VertexBuffer;
class VertexData;

namespace experimental {

class TMXLayer : public Node
{
public:
    // Null (logged) when the tile-set image can't be loaded.
    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    void setupTiles();

    // Tile coordinates are (column, row), row 0 the top row; outside the layer they are
    // refused with a log line.
    Sprite* getTileAt(const Vec2& tileCoordinate);
    uint32_t getTileGIDAt(const Vec2& tileCoordinate, uint32_t* flags = nullptr) const;
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate, uint32_t flags = 0);
    void removeTileAt(const Vec2& tileCoordinate);
    Vec2 getPositionAt(const Vec2& tileCoordinate) const;
    void setupTileSprite(Sprite* sprite, const Vec2& tileCoordinate, uint32_t gid);
    Value getProperty(const std::string& propertyName) const;

    const std::string& getLayerName() const { return _layerName; }
    void setLayerName(const std::string& name) { _layerName = name; }
    const Size& getLayerSize() const { return _layerSize; }
    void setLayerSize(const Size& size) { _layerSize = size; }
    const Size& getMapTileSize() const { return _mapTileSize; }
    void setMapTileSize(const Size& size) { _mapTileSize = size; }
    uint32_t* getTiles() const { return _tiles; }
    TMXTilesetInfo* getTileSet() const { return _tileSet; }
    void setTileSet(TMXTilesetInfo* tileSet);
    int getLayerOrientation() const { return _layerOrientation; }
    void setLayerOrientation(int orientation) { _layerOrientation = orientation; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    Texture2D* getTexture() const { return _texture; }

    // What the last draw prepared, for inspection.
    const std::vector<V3F_C4B_T2F_Quad>& getQuads() const { return _totalQuads; }
    const std::vector<int>& getTileToQuad() const { return _tileToQuadIndex; }
    const std::vector<uint16_t>& getIndices() const { return _indices; }
    const std::unordered_map<int, Primitive*>& getPrimitives() const { return _primitives; }
    int getVertexZForPos(const Vec2& tileCoordinate) const { return vertexZForTile(tileCoordinate); }

    void removeChild(Node* child, bool cleanup) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    std::string getDescription() const override;

protected:
    TMXLayer();
    ~TMXLayer() override;
    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    bool validCoordinate(const Vec2& tileCoordinate, const char* operation) const;
    void updateTileToNode();
    void applyVertexZProperty();
    int vertexZForTile(const Vec2& tileCoordinate) const;
    void setCellValue(int cell, uint32_t value);
    void rebuildQuads();
    void updateVertexBuffer();
    void cullTiles(const Rect& visibleRect);
    void updateIndexBuffer();
    void updatePrimitives();

    struct SpriteTile
    {
        Sprite* sprite;
        uint32_t gid;
    };

    std::string _layerName;
    Size _layerSize;
    Size _mapTileSize;
    uint32_t* _tiles = nullptr;
    TMXTilesetInfo* _tileSet = nullptr;
    int _layerOrientation = TMXOrientationOrtho;
    ValueMap _properties;
    Texture2D* _texture = nullptr;
    int _vertexZvalue = 0;
    bool _useAutomaticVertexZ = false;
    std::map<int, SpriteTile> _spriteContainer;
    Mat4 _tileToNodeTransform;
    std::vector<V3F_C4B_T2F_Quad> _totalQuads;
    std::vector<int> _tileToQuadIndex;
    std::vector<uint16_t> _indices;
    std::map<int, int> _indicesVertexZOffsets;
    std::unordered_map<int, int> _indicesVertexZNumber;
    std::unordered_map<int, Primitive*> _primitives;
    std::vector<std::unique_ptr<PrimitiveCommand>> _renderCommands;
    VertexBuffer* _vertexBuffer = nullptr;
    VertexData* _vData = nullptr;
    IndexBuffer* _indexBuffer = nullptr;
    bool _quadsDirty = true;
    bool _dirty = true;
    float _contentScaleFactor = 1.0f;
};

} // namespace experimental
} // namespace talp
