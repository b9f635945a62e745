// A TMX tile layer drawn from GPU buffers: one quad per non-empty tile in vertex buffers
// built once, and index buffers of the tiles on screen rebuilt when the transform
// changes, grouped by vertex z so that each group is one draw. The cells are cut into
// chunks of kChunkCells, each with its own buffers, so 16-bit indices reach every tile
// and an edit rebuilds one chunk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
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

    // Cells per chunk: a chunk's quads are addressed by 16-bit indices.
    static constexpr int kChunkCells = 16384;

    // What the last draw prepared, for inspection: per chunk its quads (the non-empty
    // tiles in cell order), the indices of its tiles on screen and one primitive per
    // vertex z; per cell the quad number in its chunk, or -1.
    size_t getChunkCount() const { return _chunks.size(); }
    const std::vector<V3F_C4B_T2F_Quad>& getQuads(size_t chunk = 0) const;
    const std::vector<uint16_t>& getIndices(size_t chunk = 0) const;
    const std::map<int, Primitive*>& getPrimitives(size_t chunk = 0) const;
    const std::vector<int>& getTileToQuad() const { return _tileToQuadIndex; }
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
    void cullTiles(const Rect& visibleRect);

    struct SpriteTile
    {
        Sprite* sprite;
        uint32_t gid;
    };

    struct Chunk
    {
        std::vector<V3F_C4B_T2F_Quad> quads;
        std::vector<int> quadZ; // vertex z of each quad
        std::vector<uint16_t> indices;
        std::map<int, Primitive*> primitives;
        // (vertex z, quad) of the tiles on screen, in cell order.
        std::vector<std::pair<int, int>> visible;
        VertexBuffer* vertexBuffer = nullptr;
        VertexData* vertexData = nullptr;
        IndexBuffer* indexBuffer = nullptr;
        bool quadsDirty = true;
        bool shown = false;
    };
    void rebuildChunk(size_t index);
    bool uploadChunk(Chunk& chunk);
    void updateChunkIndices(Chunk& chunk);
    static void releaseBuffers(Chunk& chunk);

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
    std::vector<Chunk> _chunks;
    // The chunks with tiles on screen at the last culling, in cell order.
    std::vector<size_t> _shownChunks;
    std::vector<int> _tileToQuadIndex;
    // Cells the chunks were cut for; a new layer size cuts them again.
    long long _builtCells = -1;
    std::vector<std::unique_ptr<PrimitiveCommand>> _renderCommands;
    bool _quadsDirty = true;
    bool _bufferFailureLogged = false;
    bool _dirty = true;
    float _contentScaleFactor = 1.0f;
};

} // namespace experimental
} // namespace talp
