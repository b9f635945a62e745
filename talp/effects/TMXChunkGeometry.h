// The fast tile layer's chunks and their tiles' geometry: the layer cut into rectangular
// chunks of at most kChunkCells cells, each with its own quads in buffers (16-bit indices
// reach every tile of it), made a block of kBlockCells square at a time as the view first
// reaches it, and the indices of its tiles on screen grouped by vertex z and texture so that
// each group is one draw. The layer says how each tile's quad looks and which chunks hold
// geometry. Internal to the fast layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Types.h"

namespace talp {

class IndexBuffer;
class Primitive;
class VertexBuffer;
class VertexData;

namespace tmx {

class ChunkGeometry
{
public:
    // Cells per chunk at most: a chunk's quads are addressed by 16-bit indices.
    static constexpr int kChunkCells = 16384;
    // A chunk is this many columns wide (or the layer's width when narrower; wider for a
    // layer of fewer rows than a chunk) and as many rows high as kChunkCells allows.
    static constexpr int kChunkColumns = 128;
    // A chunk's tiles are made and culled in blocks this many cells square.
    static constexpr int kBlockCells = 16;
    // The bytes a tile's geometry costs against the budget, and a cell's.
    static constexpr size_t kBytesPerTile =
        2 * sizeof(V3F_C4B_T2F_Quad) + 2 * sizeof(int) + 2 * 6 * sizeof(uint16_t) + 3 * sizeof(int);
    static constexpr size_t kBytesPerCell = sizeof(int);
    // The most a chunk's geometry takes.
    size_t mostChunkBytes() const { return static_cast<size_t>(_width) * _height * (kBytesPerTile + kBytesPerCell); }

    // The quad of the tile of cell (column, row), its vertex z and its texture slot; false
    // when nothing draws there.
    using TileQuad = std::function<bool(int column, int row, V3F_C4B_T2F_Quad& quad, int& z, int& texture)>;

    // The quad of a tile whose corner lies at p (its cell's position) at depth z, w x h points
    // before its diagonal flip, showing the rectangle r of a texture of `texture` pixels, turned
    // and mirrored by the flip flags of gid.
    static V3F_C4B_T2F_Quad tileQuad(const Vec2& p, float z, float w, float h, uint32_t gid, const Rect& r,
                                     const Size& texture);

    ChunkGeometry() = default;
    ~ChunkGeometry();
    ChunkGeometry(const ChunkGeometry&) = delete;
    ChunkGeometry& operator=(const ChunkGeometry&) = delete;

    // Cuts a layer of columns x rows cells into chunks, all without geometry.
    void layout(int columns, int rows);
    size_t count() const { return _chunks.size(); }
    int chunkWidth() const { return _width; }
    int chunkHeight() const { return _height; }
    int chunkColumns() const { return _columns; }
    int chunkRows() const { return _rows; }
    int blocksAcross() const { return (_width + kBlockCells - 1) / kBlockCells; }
    int blocksDown() const { return (_height + kBlockCells - 1) / kBlockCells; }
    // The cells [x0, x1) x [y0, y1) of a chunk, and the chunk of a cell of the layer.
    void cellsOf(size_t index, int& x0, int& y0, int& x1, int& y1) const;
    size_t chunkOf(int column, int row) const;

    bool isBuilt(size_t index) const { return _chunks[index].built; }
    // The chunks holding geometry, and those with tiles on screen at the last culling.
    const std::vector<size_t>& builtChunks() const { return _built; }
    const std::vector<size_t>& shownChunks() const { return _shown; }
    // How many times a chunk's geometry was made, first builds and rebuilds together.
    size_t buildCount() const { return _builds; }
    // The bytes the built chunks' geometry takes, and what it may grow to once the view has
    // reached all their blocks.
    size_t bytes() const { return _bytes; }
    size_t reserved() const { return _reserved; }

    // Makes the chunk's quads of the blocks `wanted` marks (row-major over the chunk) that it
    // lacks, or all its quads anew, for those blocks, when it has none or was edited; false
    // when its buffers can't be made (it then holds no quads).
    bool build(size_t index, const std::vector<char>& wanted, const TileQuad& tileQuad);
    // Frees the chunk's geometry.
    void drop(size_t index);
    // Drops the geometry of each built chunk `drop` says yes to (it may drop more of it).
    void dropBuilt(const std::function<bool(size_t)>& drop);
    // Its cells were edited: its quads are made anew when next built.
    void markEdited(size_t index) { _chunks[index].quadsDirty = true; }

    // A culling: what was on screen draws nothing unless shown again; the tiles of cells
    // [xs, xe) x [ys, ye) of a built chunk in the blocks `blocks` marks on screen; then the
    // indices of those on screen, grouped by vertex z and texture (of textureCount).
    void clearShown();
    void show(size_t index, int xs, int ys, int xe, int ye, const std::vector<char>& blocks);
    void updateIndices(size_t textureCount);

    // What the last culling prepared: per built chunk its quads (the non-empty tiles of the
    // blocks the view has reached: in cell order when all were reached at once, else in cell
    // order block by block, the blocks in the order reached), the indices of its tiles on
    // screen and one primitive per vertex z and texture; per cell the quad number in its
    // chunk, or -1 when none or its block holds no geometry.
    const std::vector<V3F_C4B_T2F_Quad>& quads(size_t index) const;
    const std::vector<uint16_t>& indices(size_t index) const;
    const std::map<int, Primitive*>& primitives(size_t index, size_t texture) const;
    int quadOfCell(int column, int row) const;

private:
    // (vertex z, texture, quad) of a tile on screen.
    struct Visible
    {
        int z;
        int texture;
        int quad;
    };

    struct Chunk
    {
        std::vector<V3F_C4B_T2F_Quad> quads;
        std::vector<int> quadZ;       // vertex z of each quad
        std::vector<int> quadTexture; // texture slot of each quad
        std::vector<int> cellToQuad;  // per cell of the chunk, row-major; empty until built
        // Per block (row-major over the chunk), whether its quads are made.
        std::vector<char> blockBuilt;
        size_t capacity = 0; // quads the buffers hold room for
        std::vector<uint16_t> indices;
        // Per texture slot, one primitive per vertex z.
        std::vector<std::map<int, Primitive*>> primitives;
        std::vector<Visible> visible;
        VertexBuffer* vertexBuffer = nullptr;
        VertexData* vertexData = nullptr;
        IndexBuffer* indexBuffer = nullptr;
        bool built = false;
        bool quadsDirty = true;
        bool shown = false;
        size_t bytes = 0;    // its geometry
        size_t reserved = 0; // what its geometry may grow to, against the budget
    };

    // Sends the quads from `from` on to the buffers, made anew (and all sent) when too small,
    // with room for twice as many as before, up to `most`.
    static bool upload(Chunk& chunk, size_t from, size_t most);
    static void releaseBuffers(Chunk& chunk);
    void updateIndices(Chunk& chunk, size_t textureCount);

    std::vector<Chunk> _chunks;
    int _layerColumns = 0, _layerRows = 0;
    int _width = 1, _height = 1, _columns = 0, _rows = 0;
    std::vector<size_t> _built, _shown;
    size_t _builds = 0, _bytes = 0, _reserved = 0;
};

} // namespace tmx
} // namespace talp
