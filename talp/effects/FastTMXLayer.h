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
// draw by blocks too, as pictures of k x k parts of each tile, so that the cost follows the
// pixels at every scale. The pictures seen straight on share textures, so that a far view
// draws in a few batches. Tile sets of separate images draw one batch per image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "talp/effects/TMXChunkGeometry.h"
#include "talp/effects/TMXFarPicture.h"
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

namespace tmx {
struct CellRange;
struct TileFootprint;
} // namespace tmx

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

    // Cells per chunk at most, a chunk's columns and the side of its blocks (tmx::ChunkGeometry):
    // a tilted view reaches only some of a chunk's blocks, and the others cost nothing.
    static constexpr int kChunkCells = tmx::ChunkGeometry::kChunkCells;
    static constexpr int kChunkColumns = tmx::ChunkGeometry::kChunkColumns;
    static constexpr int kBlockCells = tmx::ChunkGeometry::kBlockCells;
    // Tile sets of separate images draw a batch per image.
    static constexpr bool kDrawsSeparateImages = true;
    // What the chunks of one layer may hold, on the CPU and the GPU together: a view of more
    // (a map at the cell cap zoomed far out) draws the chunks that fit, with one line.
    static size_t getGeometryBudget();
    static void setGeometryBudget(size_t bytes);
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
    size_t getChunkCount() const { return _chunks.size(); }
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
    bool isChunkDrawnFar(size_t chunk) const { return chunk < _chunks.size() && _chunks[chunk].drawnFar; }
    Size getFarPictureSize(size_t chunk) const;
    bool isFarPictureMipmapped(size_t chunk) const { return chunk < _chunks.size() && _chunks[chunk].farMipmapped; }
    size_t getFarPictureCount() const { return _farChunks.size(); }
    size_t getFarPictureBytes() const { return _farBytes; }
    size_t getFarTextureCount() const;
    size_t getFarDrawCount() const { return _farGroups.size() + _blockGroups.size(); }
    // Whether the last draw drew the block of the tile (of a chunk drawn as tiles) as a
    // picture: in perspective a chunk's far part has tiles no larger than the far level draws,
    // and such a block draws as a texel a tile or coarser, the rest of the chunk as tiles.
    bool isBlockOfTileDrawnFar(const Vec2& tileCoordinate) const;
    // How many texels along each side of a tile that picture has (k x k: 2, 4 or 8), or 0 when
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
    static constexpr int kFinestSplit = 8;
    // The blocks holding pictures.
    size_t getBlockPictureCount() const { return _blocksHeld.size(); }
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
    TMXLayer();
    ~TMXLayer() override;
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
    void cullTiles(const tmx::CellRange& cells, const Mat4& toClip);
    void loadTileImages(TMXLayerInfo* layerInfo);
    // The texture slot and pixel rectangle of a tile; false when nothing draws it.
    bool tileSource(uint32_t gid, size_t& texture, Rect& rect) const;

    struct SpriteTile
    {
        Sprite* sprite;
        uint32_t gid;
    };

    // The picture of a block of a chunk drawn as tiles, in a slot of a shared page, and its
    // quad in the blocks' buffer.
    struct BlockPicture
    {
        int page = -1, slot = -1, quad = -1;
        int width = 0, height = 0, shiftX = -1, shiftY = -1, z = 0;
        int split = 0;
        bool nearest = false;
        unsigned shownAt = 0;
        bool stale = false;
        bool listed = false;
    };

    // A chunk's far level (its geometry is in _geometry).
    struct Chunk
    {
        // The far picture, a texel for a block of 2^farShift cells each way, and whether it
        // shows the tiles as they are: in a texture of its own (with smaller levels), or in
        // a slot of a shared page.
        Texture2D* farPicture = nullptr;
        int farPage = -1, farSlot = -1;
        int farWidth = 0, farHeight = 0;
        int farShiftX = -1, farShiftY = -1;
        bool farMipmapped = false;
        bool farStale = false;
        bool drawnFar = false;
        int farZ = 0;
        size_t farBytes = 0;
        // Per block (row-major over the chunk), its picture while the chunk draws as tiles;
        // empty until a block of it draws far.
        std::vector<BlockPicture> blockPictures;
    };
    // How the chunk must draw in a view: near (its tiles), or far with a texel per block
    // of 2^shift cells.
    struct Level
    {
        bool far = false;
        int shiftX = 0, shiftY = 0;
        // A block whose tiles look up to k times the far size: k x k texels a tile.
        int split = 0;
        // Whether its tiles look small enough that its blocks may draw so.
        bool small = false;
        // Whether a picture twice as fine along that side may stay: its texels still cover
        // most of half a pixel, so a view zooming out does not make it again at every step.
        bool finerX = false, finerY = false;
        // Whether any of its tiles can reach the view.
        bool inView = true;
        // Whether its tiles' size on screen changes across it (in perspective), so that its
        // picture needs smaller levels.
        bool mipmapped = false;
        // How many chunks or blocks of the view want a new picture of its size in a shared
        // texture.
        int expected = 1;
    };
    // A texture shared by far pictures of one size (with their borders), in a grid of slots.
    struct FarPage
    {
        Texture2D* texture = nullptr;
        int slotWidth = 0, slotHeight = 0, columns = 0, rows = 0;
        bool nearest = false;
        std::vector<int> freeSlots;
        int used = 0;
        size_t bytes = 0;
    };
    // From the size on screen of the chunk's tiles where they are largest in the part of it
    // in view (its cells in `cells`); a picture with smaller levels starts at the first of
    // them the view samples.
    Level chunkLevel(size_t index, const tmx::CellRange& cells, const Mat4& toClip, const Size& viewportPixels) const;
    // The same for the cells [x0, x1) x [y0, y1): a block of a chunk, which may draw far at
    // up to mostSplit x mostSplit texels a tile when `block`.
    Level cellsLevel(int x0, int y0, int x1, int y1, const tmx::CellRange& cells, const Mat4& toClip,
                     const Size& viewportPixels, int mostSplit = 0, bool block = false) const;
    // The texels of a picture along a side of `cells` cells at the level's texel a 2^shift
    // cells, or `split` a cell.
    static int pictureSide(int cells, int shift, int split)
    {
        return split > 0 ? std::max(1, split * cells) : std::max(1, (cells + (1 << shift) - 1) >> shift);
    }
    // Whether any tile of the cells [x0, x1) x [y0, y1) can reach the view: the cell range of
    // a turned or tilted view holds chunks, and parts of chunks, beside it.
    bool cellsReachView(int x0, int y0, int x1, int y1, const Mat4& toClip) const;
    bool prepareFarLevel();
    // Draws the chunk far this time, with a picture fine enough for the level; false when
    // it has none and can't have one.
    bool showFar(size_t index, const Level& level);
    // Whether the chunk's picture shows it as the level asks.
    bool farPictureFits(const Chunk& chunk, const Level& level) const;
    // A slot for a picture of width x height texels (its border added): in a page of that size
    // with room, else in a new page with room for `expected` of them (as many as the view
    // needs at once); false when the picture can't share a texture.
    // Sampled `nearest` (as tiles are) or blended.
    bool takeFarSlot(int width, int height, int expected, int& page, int& slot, bool nearest = false);
    void freeFarSlot(int page, int slot);
    // Writes the picture, with its border, into the slot of a shared page: the texture
    // coordinates of its first texel's corner and of a texel's size.
    void putInFarSlot(const tmx::FarPicture& picture, int page, int slot, float& u0, float& v0, float& uScale,
                      float& vScale);
    bool buildFarPicture(size_t index, const Level& level);
    // The far draws of this culling: the pictures on screen, grouped by depth and texture.
    void updateFarDraws();
    // Draws the block [x0, x1) x [y0, y1) of a chunk drawn as tiles as its picture this time;
    // false when it can't have one.
    bool showBlockFar(size_t chunk, int block, int x0, int y0, int x1, int y1, const Level& level);
    void dropBlockPicture(BlockPicture& picture);
    // The picture the last draw drew the tile's block with, or null.
    const BlockPicture* shownBlockPicture(const Vec2& tileCoordinate) const;
    void dropBlockPictures(size_t chunk);
    // A quad slot of the blocks' buffer, -1 when it is full.
    int takeBlockQuad();
    // A far quad over the cells [x0, x1) x [y0, y1), with the texture's [u0, u1] x [v0, v1],
    // and the depth it draws with.
    V3F_C4B_T2F_Quad farQuad(int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1, int& z) const;
    void dropFarPicture(size_t index);
    void chunkCells(size_t index, int& x0, int& y0, int& x1, int& y1) const;
    // Makes the chunk's quads of the blocks `wanted` marks (row-major over the chunk) that it
    // lacks, or all its quads anew, for those blocks, when it has none or was edited.
    void buildChunk(size_t index, const std::vector<char>& wanted);
    // Its geometry and its block pictures.
    void dropChunk(size_t index);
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
    std::vector<Chunk> _chunks;
    // The layer size the chunks were cut for; a new one cuts them again.
    Size _builtSize = Size(-1, -1);
    std::vector<std::unique_ptr<PrimitiveCommand>> _renderCommands;
    bool _bufferFailureLogged = false;
    bool _budgetLogged = false;
    bool _dirty = true;
    // The far level: the mean colour of each tile (by its number past the set's first GID),
    // read from the textures once a chunk is first seen from far; a quad per chunk in one
    // buffer; the chunks holding pictures and those drawn with them.
    std::vector<uint32_t> _tileMeans;
    // The means of the parts of each tile, for the blocks drawn at k x k texels a tile (k up
    // to _mostSplit, 0 when none): only where a tile's picture fills its cell, as an
    // orthogonal layer's tiles of the map's tile size do.
    tmx::TileParts _tileParts;
    int _mostSplit = 0;
    bool _partsAllowed = true;
    enum class FarState
    {
        Unknown,
        Ready,
        Unavailable
    } _farState = FarState::Unknown;
    VertexBuffer* _farVertices = nullptr;
    VertexData* _farData = nullptr;
    IndexBuffer* _farIndices = nullptr;
    std::vector<size_t> _farChunks;
    std::vector<size_t> _farShown;
    size_t _farBytes = 0;
    std::vector<FarPage> _farPages;
    // Per far draw: depth, texture and a primitive over its chunks' quads, one after another
    // in _farIndices.
    struct FarGroup
    {
        int z;
        unsigned int texture;
        Primitive* primitive;
    };
    std::vector<FarGroup> _farGroups;
    std::vector<Primitive*> _farPrimitives;
    std::vector<uint16_t> _farQuadIndices;
    // The block pictures: (chunk, block) of those held and of those drawn this culling, their
    // quads (and the buffers drawn from them, for up to 16,384) and their draws.
    std::vector<std::pair<size_t, int>> _blocksHeld, _blocksShown;
    std::vector<V3F_C4B_T2F_Quad> _blockQuads;
    std::vector<int> _freeBlockQuads;
    VertexBuffer* _blockVertices = nullptr;
    VertexData* _blockData = nullptr;
    IndexBuffer* _blockIndices = nullptr;
    size_t _blockCapacity = 0;
    bool _blockVerticesStale = false;
    std::vector<FarGroup> _blockGroups;
    std::vector<Primitive*> _blockPrimitives;
    std::vector<uint16_t> _blockQuadIndices;
    unsigned _cullCount = 0;
    // Made again for each chunk: a far view makes dozens of pictures at once.
    tmx::FarPicture _farPicture;
    std::vector<uint32_t> _farBordered;
    // What the last culling saw through: the projection times the model-view.
    Mat4 _culledClip;
    float _contentScaleFactor = 1.0f;
};

} // namespace experimental
} // namespace talp
