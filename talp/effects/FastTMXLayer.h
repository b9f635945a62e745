// A TMX tile layer drawn from GPU buffers: one quad per non-empty tile in vertex buffers,
// and index buffers of the tiles on screen rebuilt when the view changes, grouped by
// vertex z so that each group is one draw. The cells are cut into rectangular chunks of
// at most kChunkCells, each with its own buffers, so 16-bit indices reach every tile; only
// the chunks drawn as tiles (and the ring around them) hold geometry, and of those only the
// blocks of 16 x 16 cells the view has reached, so a map at the reader's cell cap costs its
// GIDs and a few chunks, and a tilted view the tiles it reaches. A chunk whose tiles, in the part of it
// in view, look 1.2 pixels large or less draws as one quad of a small texture of their mean
// colours instead, no finer than a texel a tile or than the pixels it covers, so a far view
// costs what the screen shows; tilted in 3D, the far chunks draw so, and the near ones as
// tiles but for their blocks whose tiles look as small, each drawn as such a picture of its
// own. Tiles of a few pixels (up to kFinestSplit times the far size), straight on or tilted,
// draw by blocks too, as pictures of k x k parts of each tile (but for blocks mostly outside
// the view), so that the cost follows the pixels at every scale. Turned or tilted, where the
// rasterizer reads a picture's texels across its rows, every picture is coarser: a texel (or
// a tile's part) spans a pixel or more along a tile's shorter side on screen, so tiles under
// two pixels there draw at the far level. The pictures seen straight
// on share textures, so that a far view draws in a few batches. Tile sets of separate images
// draw one batch per image. The chunks' geometry is a tmx::ChunkGeometry, the pictures a
// tmx::FarPictures; the layer chooses each chunk's level in view (tmx::measureCells), then
// shows its geometry or its picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "talp/effects/TMXChunkGeometry.h"
#include "talp/effects/TMXFarPictures.h"
#include "talp/effects/TMXLayerBudget.h"
#include "talp/effects/TMXMapInfo.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Types.h"
#include "talp/scene/Node.h"

namespace talp {

class Primitive;
class PrimitiveCommand;
class Sprite;
class Texture2D;

namespace tmx {
struct CellRange;
struct TileFootprint;
} // namespace tmx

namespace experimental {

class FastTMXLayer : public Node
{
public:
    // Null (logged) when the tile-set image can't be loaded.
    static FastTMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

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

    // Cells per chunk at most, a chunk's columns and the side of its blocks (tmx::ChunkGeometry):
    // a tilted view reaches only some of a chunk's blocks, and the others cost nothing.
    static constexpr int kChunkCells = tmx::ChunkGeometry::kChunkCells;
    static constexpr int kChunkColumns = tmx::ChunkGeometry::kChunkColumns;
    static constexpr int kBlockCells = tmx::ChunkGeometry::kBlockCells;
    // Tile sets of separate images draw a batch per image.
    static constexpr bool kDrawsSeparateImages = true;
    // What the chunks of one layer may hold, on the CPU and the GPU together: a view of more
    // (a map at the cell cap zoomed far out) draws the chunks that fit, with one line.
    static size_t getGeometryBudget() { return tmx::layerMemoryBudget(tmx::LayerMemory::ChunkGeometry); }
    static void setGeometryBudget(size_t bytes) { tmx::setLayerMemoryBudget(tmx::LayerMemory::ChunkGeometry, bytes); }
    // The bytes a tile's geometry costs against that budget, and a cell's.
    static constexpr size_t kGeometryBytesPerTile = tmx::ChunkGeometry::kBytesPerTile;
    static constexpr size_t kGeometryBytesPerCell = tmx::ChunkGeometry::kBytesPerCell;
    // The bytes the built chunks' geometry takes now.
    size_t getGeometryBytes() const { return _geometry.bytes(); }

    // What the last draw prepared, for inspection: the chunks (row-major over the layer),
    // and per built chunk its quads (the non-empty tiles of the blocks of it the view has
    // reached: in cell order when all were reached at once, else in cell order block by
    // block, the blocks in the order reached), the indices of its tiles on screen and one
    // primitive per vertex z and texture; per cell the quad number in its chunk, or -1 when
    // none or its block holds no geometry.
    size_t getChunkCount() const { return _geometry.count(); }
    size_t getBuiltChunkCount() const { return _geometry.builtChunks().size(); }
    // How many times a chunk's geometry was made, first builds and rebuilds together.
    size_t getChunkBuildCount() const { return _geometry.buildCount(); }
    int getChunkWidth() const { return _geometry.chunkWidth(); }
    int getChunkHeight() const { return _geometry.chunkHeight(); }
    const std::vector<V3F_C4B_T2F_Quad>& getQuads(size_t chunk = 0) const { return _geometry.quads(chunk); }
    const std::vector<uint16_t>& getIndices(size_t chunk = 0) const { return _geometry.indices(chunk); }
    const std::map<int, Primitive*>& getPrimitives(size_t chunk = 0, size_t texture = 0) const
    {
        return _geometry.primitives(chunk, texture);
    }
    int getQuadOfTile(const Vec2& tileCoordinate) const;
    // The textures the layer draws from: one, or one per image of a tile set of separate
    // images (null for one that couldn't be loaded).
    size_t getTextureCount() const { return _textures.size(); }
    int getVertexZForPos(const Vec2& tileCoordinate) const { return vertexZForTile(tileCoordinate); }
    // The far level: whether the last draw drew the chunk as its mean-colour picture, the
    // picture's size in texels, whether it has smaller levels (a view in perspective, whose
    // tiles shrink across the chunk, samples them), the bytes the pictures' textures take (a
    // 32-bit texel each, with the smaller levels of those that have them, and the whole of
    // each shared texture), how many textures they are in and how many draws the last frame
    // made of them. Pictures without smaller levels share textures, a picture to a slot with
    // a border of one texel, so that a far view draws a texture at a time.
    bool isChunkDrawnFar(size_t chunk) const { return _far.isChunkDrawnFar(chunk); }
    Size getFarPictureSize(size_t chunk) const { return _far.pictureSize(chunk); }
    bool isFarPictureMipmapped(size_t chunk) const { return _far.isMipmapped(chunk); }
    size_t getFarPictureCount() const { return _far.chunkPictureCount(); }
    size_t getFarPictureBytes() const { return _far.bytes(); }
    size_t getFarTextureCount() const { return _far.textureCount(); }
    size_t getFarDrawCount() const { return _far.drawCount(); }
    // Whether the last draw drew the block of the tile (of a chunk drawn as tiles) as a
    // picture: in perspective a chunk's far part has tiles no larger than the far level draws,
    // and such a block draws as a texel a tile or coarser, the rest of the chunk as tiles.
    bool isBlockOfTileDrawnFar(const Vec2& tileCoordinate) const;
    // How many texels along each side of a tile that picture has (k x k: 2, 4, 8 or 16), or 0 when
    // it has a texel a tile or fewer or the block isn't drawn so: its tiles look up to k times
    // the far size, and each part of a tile shows apart. Seen straight on as well as in
    // perspective, a chunk whose tiles look so draws its blocks in view so.
    int getBlockOfTileSplit(const Vec2& tileCoordinate) const;
    bool isBlockOfTileDrawnInQuarters(const Vec2& tileCoordinate) const
    {
        return getBlockOfTileSplit(tileCoordinate) == 2;
    }
    // Whether such blocks may draw so (they do by default); when not, they draw as tiles.
    void setPartPicturesAllowed(bool allowed) { _partsAllowed = allowed; }
    // The most texels along a tile's side such a picture may have: tiles of up to this many
    // times the far size draw as pictures. Fewer for tiles of fewer pixels in their image.
    static constexpr int kFinestSplit = 16;
    // Tiles shown larger than this share of their image's side draw as tiles: a picture of
    // their parts would hold about as many texels as they cover pixels, and cost more to make
    // than their quads cost to draw.
    static constexpr float kPicturedShare = 0.8f;
    // Blocks whose pictures would have this many texels a tile or more (128 x 128 a block)
    // draw as tiles while at most a quarter of them is in view: the few tiles there cost less
    // to make and draw than the picture's texels.
    static constexpr int kEdgeTilesSplit = 8;
    // The blocks holding pictures.
    size_t getBlockPictureCount() const { return _far.blockPictureCount(); }
    // The tiles drawn at the far level have sides of this many pixels or fewer on screen:
    // those of more than a pixel with a texel each, magnified by linear filtering, which
    // shows them as the tiles scaled down do, at a texel's cost instead of a quad's. Larger
    // (from 1.3 pixels), the two halves of a tile begin to show apart, which a texel of
    // their mean can't.
    static constexpr float kFarTilePixels = 1.2f;

    void removeChild(Node* child, bool cleanup) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    std::string getDescription() const override;

protected:
    FastTMXLayer();
    ~FastTMXLayer() override;
    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    bool validCoordinate(const Vec2& tileCoordinate, const char* operation) const;
    void updateTileToNode();
    void applyVertexZProperty();
    int vertexZForTile(const Vec2& tileCoordinate) const;
    void setCellValue(int cell, uint32_t value);
    void layoutChunks();
    // The cells whose tiles can reach the view through toClip.
    tmx::CellRange cellsInView(const Mat4& toClip) const;
    // Where the tiles lie, for the view questions.
    tmx::TileFootprint tileFootprint() const;
    // How a chunk or a block must draw in a view.
    using Level = tmx::FarLevel;
    // Chooses each chunk's level in view, then shows its geometry or its picture.
    void cullTiles(const tmx::CellRange& cells, const Mat4& toClip);
    struct Culling;
    // How the cells [x0, x1) x [y0, y1) must draw, from the size on screen of their tiles where
    // they are largest in the part of them in view: a chunk, or a block of one, which may draw
    // far at up to _mostSplit x _mostSplit texels a tile.
    Level cellsLevel(const Culling& culling, int x0, int y0, int x1, int y1, bool block) const;
    // Whether any tile of the cells can reach the view: the cell range of a turned or tilted
    // view holds chunks, and parts of chunks, beside it.
    bool cellsReachView(const Culling& culling, int x0, int y0, int x1, int y1) const;
    bool chunkInRange(const Culling& culling, size_t chunk, int ring) const;
    void chooseLevel(Culling& culling, int cx, int cy);
    // The levels of the chunk's blocks, when it draws near but some of them may draw far.
    void chooseBlockLevels(Culling& culling, size_t chunk, const Level& level);
    void showChunk(Culling& culling, int cx, int cy);
    // Shows the chunk's blocks in view of cells [xs, xe) x [ys, ye) that draw far and marks
    // those to draw as tiles: false when none does.
    bool showBlocks(Culling& culling, size_t chunk, int xs, int ys, int xe, int ye);
    // Drops the geometry of the chunks neither drawn as tiles nor beside one that is.
    void keepGeometryNearTiles(const Culling& culling);
    void loadTileImages(TMXLayerInfo* layerInfo);
    // The texture slot and pixel rectangle of a tile; false when nothing draws it.
    bool tileSource(uint32_t gid, size_t& texture, Rect& rect) const;

    struct SpriteTile
    {
        Sprite* sprite;
        uint32_t gid;
    };

    bool prepareFarLevel();
    // Draws the chunk far this time, with a picture fine enough for the level; false when
    // it has none and can't have one.
    bool showFar(size_t index, const Level& level);
    // Gives the chunk and those beside it in its group of 2 x 2 (or of its row or its column)
    // one picture, when all of them want one with smaller levels at the same level.
    void buildFarGroup(Culling& culling, int cx, int cy);
    // The chunk and the block of it (row-major over the chunk) of a tile; false outside.
    bool blockOfTile(const Vec2& tileCoordinate, size_t& chunk, int& block) const;
    // Makes the chunk's quads of the blocks `wanted` marks (row-major over the chunk) that it
    // lacks, or all its quads anew, for those blocks, when it has none or was edited.
    void buildChunk(size_t index, const std::vector<char>& wanted);
    // The quad of the tile of cell (x, y), its vertex z and texture slot; false when none.
    bool tileQuad(int x, int y, V3F_C4B_T2F_Quad& quad, int& vertexZ, int& texture) const;

    std::string _layerName;
    Size _layerSize;
    Size _mapTileSize;
    uint32_t* _tiles = nullptr;
    TMXTilesetInfo* _tileSet = nullptr;
    int _layerOrientation = TMXOrientationOrtho;
    ValueMap _properties;
    Texture2D* _texture = nullptr;
    // Slot 0 is _texture; tile sets of separate images add a slot per further image.
    std::vector<Texture2D*> _textures;
    std::map<std::string, size_t> _textureSlots;
    // The largest tile of the set, in pixels: tiles larger than the grid reach into view.
    Size _largestTile;
    int _vertexZvalue = 0;
    bool _useAutomaticVertexZ = false;
    std::map<int, SpriteTile> _spriteContainer;
    Mat4 _tileToNodeTransform;
    tmx::ChunkGeometry _geometry;
    tmx::FarPictures _far;
    // The layer size the chunks were cut for; a new one cuts them again.
    Size _builtSize = Size(-1, -1);
    std::vector<std::unique_ptr<PrimitiveCommand>> _renderCommands;
    bool _bufferFailureLogged = false;
    bool _budgetLogged = false;
    bool _dirty = true;
    // Tiles of a few pixels draw as pictures of up to _mostSplit x _mostSplit parts (0 when
    // none: only where a tile's picture fills its cell, as an orthogonal layer's tiles of the
    // map's tile size do).
    int _mostSplit = 0;
    bool _partsAllowed = true;
    // What the last culling saw through: the projection times the model-view.
    Mat4 _culledClip;
    float _contentScaleFactor = 1.0f;
};

} // namespace experimental
} // namespace talp
