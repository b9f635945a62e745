// The fast tile layer's far pictures: a chunk whose tiles look a pixel or less draws as one
// quad of a small texture of their mean colours, a texel per block of 2^shift cells, and a
// block of a chunk drawn as tiles as a picture of its own (of the means, or of 2 x 2 to 16 x 16
// parts of each tile where its tiles look a few pixels). The pictures seen straight on share
// textures, a picture to a slot with a border of one texel, so that a far view draws a texture
// at a time; those in perspective have smaller levels, each in a texture of its own. The layer
// chooses each chunk's and block's level and says where a picture's quad lies. Internal to the
// fast layer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "talp/effects/TMXTileMeans.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Types.h"

namespace talp {

class IndexBuffer;
class Primitive;
class Texture2D;
class TMXTilesetInfo;
class VertexBuffer;
class VertexData;

namespace tmx {

struct CellsOnScreen;
struct TileFootprint;

// How a chunk or a block must draw in a view: near (its tiles), or far with a texel per block
// of 2^shift cells, or `split` x `split` texels a tile.
struct FarLevel
{
    bool far = false;
    int shiftX = 0, shiftY = 0;
    // A block whose tiles look up to k times the far size: k x k texels a tile.
    int split = 0;
    // Whether its tiles look small enough that its blocks may draw so.
    bool small = false;
    // Whether a picture twice as fine along that side may stay: its texels still cover most
    // of half a pixel, so a view zooming out does not make it again at every step.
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

class FarPictures
{
public:
    FarPictures() = default;
    ~FarPictures();
    FarPictures(const FarPictures&) = delete;
    FarPictures& operator=(const FarPictures&) = delete;

    // The texels a picture's side may have at most.
    static int largestSide();
    // The least pixels a texel of a picture spans, along a tile's shorter side on screen, where
    // the view is turned or in perspective (CellsOnScreen::skewed).
    static constexpr double kSkewedTexelPixels = 1.0;
    // The slots across and down of a page for `expected` pictures in slots of slotWidth x
    // slotHeight texels, within textures of `most` texels a side.
    static void pageShape(int expected, int slotWidth, int slotHeight, int most, int& columns, int& rows);
    // The texels of a picture along a side of `cells` cells at a texel a 2^shift cells, or
    // `split` a cell.
    static int pictureSide(int cells, int shift, int split)
    {
        return split > 0 ? std::max(1, split * cells) : std::max(1, (cells + (1 << shift) - 1) >> shift);
    }

    // How cells of columns x rows measured so must draw: far when their tiles look farPixels or
    // less, at a texel for as many cells as fit in a pixel (or a picture with smaller levels in
    // perspective, starting at the first the view samples); a `block` of tiles looking up to
    // mostSplit times as large, and no larger than mostPixels, far at k x k texels a tile.
    static FarLevel levelFor(const CellsOnScreen& seen, int columns, int rows, double farPixels, int mostSplit,
                             double mostPixels, bool block);

    // Drops every picture, for `chunks` chunks of blocksAcross x blocksDown blocks.
    void layout(size_t chunks, int blocksAcross, int blocksDown);
    // The layer's GIDs (row 0 the top row, rows `stride` apart), its tile set's first GID, where
    // its cells lie (cell coordinates to node space), their depths (`where`'s plane), and the
    // middle of a tile from its corner: a picture's quad lies over the middles of its tiles.
    void setCells(const uint32_t* gids, long long stride, uint32_t firstGid, const Mat4& cellToNode,
                  const TileFootprint& where, const Vec2& tileMiddle);
    // The texture slot and pixel rectangle of a tile; false when nothing draws it.
    using TileSource = std::function<bool(uint32_t gid, size_t& texture, Rect& rect)>;
    // Reads the mean colour of each tile of the set from its textures (by slot), and of its
    // parts up to finestSplit x finestSplit, each over a cell of cellPixels pixels of the
    // images; false when the GL can't read the textures back.
    bool readTileMeans(const TMXTilesetInfo& tileSet, const std::vector<Texture2D*>& textures, const TileSource& source,
                       float cellPixels, int finestSplit);
    const TileParts& tileParts() const { return _parts; }
    // Whether the layer has read the means (or found it can't), and whether it can draw far.
    enum class State
    {
        Unknown,
        Ready,
        Unavailable
    };
    State state() const { return _state; }
    void setState(State state) { _state = state; }
    // Ready, with the buffer of the chunks' quads made: false when the layer can't draw far.
    bool prepare();

    // A culling: nothing is drawn far unless shown again; the chunk pictures of the chunks
    // `drop` says yes to go.
    void beginCulling(const std::function<bool(size_t)>& drop);
    // Whether the chunk's picture shows it as the level asks.
    bool chunkFits(size_t chunk, const FarLevel& level) const;
    // Whether a picture of width x height for the chunk (or the block of it) would take a new
    // slot: it has none of that size (a stale one of the same size is made again in its place).
    bool wantsChunkSlot(size_t chunk, int width, int height) const;
    bool wantsBlockSlot(size_t chunk, int block, int width, int height) const;
    // Draws the chunk of cells [x0, x1) x [y0, y1) far this time, with a picture fine enough
    // for the level; false when it has none and can't have one.
    bool showChunk(size_t chunk, int x0, int y0, int x1, int y1, const FarLevel& level);
    // Gives the across x down chunks `group` (of up to 2 x 2, row by row, each chunkWidth x
    // chunkHeight cells, the first's at x0, y0), which the level draws with smaller levels, one
    // picture in one texture, so that they draw in one draw; false when it can't be made.
    bool buildGroup(const size_t* group, int across, int down, int x0, int y0, int chunkWidth, int chunkHeight,
                    const FarLevel& level);
    // Draws the block [x0, x1) x [y0, y1) of a chunk drawn as tiles as its picture this time;
    // false when it can't have one.
    bool showBlock(size_t chunk, int block, int x0, int y0, int x1, int y1, const FarLevel& level);
    // The chunk's block pictures go.
    void dropBlocks(size_t chunk);
    // The block pictures not drawn this culling go, and the far draws are made.
    void finishCulling();
    // A cell of the block of the chunk was edited.
    void markEdited(size_t chunk, int block);

    // The far draws of the last culling: depth, texture and primitive.
    struct Draw
    {
        int z;
        unsigned int texture;
        Primitive* primitive;
    };
    const std::vector<Draw>& blockDraws() const { return _blockGroups; }
    const std::vector<Draw>& chunkDraws() const { return _farGroups; }

    // What the last culling drew far: whether the chunk as its picture, the picture's size
    // and whether it has smaller levels; the chunks holding pictures, the bytes and textures
    // they take, the blocks holding pictures; of the block of a chunk its split (0 for a texel
    // a tile or coarser) and whether it drew as a picture.
    bool isChunkDrawnFar(size_t chunk) const { return chunk < _chunks.size() && _chunks[chunk].drawnFar; }
    Size pictureSize(size_t chunk) const;
    bool isMipmapped(size_t chunk) const { return chunk < _chunks.size() && _chunks[chunk].mipmapped; }
    size_t chunkPictureCount() const { return _farChunks.size(); }
    size_t bytes() const { return _bytes; }
    size_t textureCount() const;
    size_t drawCount() const { return _farGroups.size() + _blockGroups.size(); }
    size_t blockPictureCount() const { return _blocksHeld.size(); }
    bool isBlockDrawnFar(size_t chunk, int block) const { return shownBlock(chunk, block) != nullptr; }
    int blockSplit(size_t chunk, int block) const;

private:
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
    // A chunk's picture, a texel for a block of 2^shift cells each way: in a texture of its
    // own (with smaller levels, which may hold the pictures of the chunks of its group of up
    // to 2 x 2 too), or in a slot of a shared page.
    struct ChunkPicture
    {
        Texture2D* texture = nullptr;
        int page = -1, slot = -1;
        int width = 0, height = 0;
        int shiftX = -1, shiftY = -1;
        bool mipmapped = false;
        bool stale = false;
        bool drawnFar = false;
        int z = 0;
        size_t bytes = 0;
        // Per block (row-major over the chunk), its picture while the chunk draws as tiles;
        // empty until a block of it draws far.
        std::vector<BlockPicture> blocks;
    };
    // A texture shared by pictures of one size (with their borders) and filter, in a grid of
    // slots.
    struct Page
    {
        Texture2D* texture = nullptr;
        int slotWidth = 0, slotHeight = 0, columns = 0, rows = 0;
        bool nearest = false;
        std::vector<int> freeSlots;
        int used = 0;
        size_t bytes = 0;
    };

    // A slot for a picture of width x height texels (its border added), sampled `nearest` (as
    // tiles are) or blended: in a page of that kind with room, else in a new page with room
    // for `expected` of them (as many as the view needs at once); false when the picture
    // can't share a texture.
    bool takeSlot(int width, int height, int expected, int& page, int& slot, bool nearest = false);
    void freeSlot(int page, int slot);
    // Writes the picture, with its border, into the slot: the texture coordinates of its
    // first texel's corner and of a texel's size.
    void putInSlot(const FarPicture& picture, int page, int slot, float& u0, float& v0, float& uScale, float& vScale);
    bool buildChunk(size_t chunk, int x0, int y0, int x1, int y1, const FarLevel& level);
    // Fills the texture with the picture and its smaller levels (its bytes into `bytes`); false
    // when the GL refused it.
    static bool fillMipmapped(Texture2D* texture, FarPicture& picture, size_t& bytes);
    // The chunk holds the picture at [u0, v0] of its texture now, over its cells [x0, x1) x
    // [y0, y1): listed, its quad made.
    void holdPicture(size_t chunk, int x0, int y0, int x1, int y1, int width, int height, const FarLevel& level,
                     float u0, float v0, float uScale, float vScale);
    // A quad over the cells [x0, x1) x [y0, y1) where their tiles draw, with the texture's
    // [u0, u1] x [v0, v1], and the depth it draws with.
    V3F_C4B_T2F_Quad cellsQuad(int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1, int& z) const;
    void dropChunk(size_t chunk);
    // dropChunk for a chunk that holds a picture, which leaves the list of those that do.
    void dropHeldChunk(size_t chunk);
    void dropBlock(BlockPicture& picture);
    const BlockPicture* shownBlock(size_t chunk, int block) const;
    // A quad slot of the blocks' buffer, -1 when it is full.
    int takeBlockQuad();
    void releaseAll();
    void updateDraws();

    const uint32_t* _gids = nullptr;
    Mat4 _cellToNode;
    // A cell's depth: zOrigin + column * zPerColumn + row * zPerRow.
    double _zOrigin = 0, _zPerColumn = 0, _zPerRow = 0;
    Vec2 _tileMiddle;
    long long _stride = 0;
    uint32_t _firstGid = 0;
    int _blocksAcross = 0, _blocksDown = 0;
    // The mean colour of each tile (by its number past the set's first GID) and of its parts.
    std::vector<uint32_t> _means;
    TileParts _parts;
    State _state = State::Unknown;
    std::vector<ChunkPicture> _chunks;
    // A quad per chunk in one buffer; the chunks holding pictures and those drawn with them.
    VertexBuffer* _farVertices = nullptr;
    VertexData* _farData = nullptr;
    IndexBuffer* _farIndices = nullptr;
    std::vector<size_t> _farChunks, _farShown;
    size_t _bytes = 0;
    std::vector<Page> _pages;
    // Per far draw a primitive over its pictures' quads, one after another in the indices.
    std::vector<Draw> _farGroups;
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
    std::vector<Draw> _blockGroups;
    std::vector<Primitive*> _blockPrimitives;
    std::vector<uint16_t> _blockQuadIndices;
    unsigned _cullCount = 0;
    // Made again for each picture: a far view makes dozens at once.
    FarPicture _picture;
    std::vector<uint32_t> _bordered;
};

} // namespace tmx
} // namespace talp
