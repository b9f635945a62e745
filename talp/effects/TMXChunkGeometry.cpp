/*
 * Cuts a tile layer into chunks, keeps each reached chunk's quads in memory and in GPU buffers,
 * and prepares the draws of what is on screen. After layout, a culling runs clearShown, then build
 * for the chunks needed, then show, then updateIndices. build fills the per-cell table that show
 * reads, and show gathers the list that updateIndices sorts into one primitive per depth and
 * texture. Quads are appended as blocks come into view, so a quad's number holds until its chunk
 * is dropped, edited or laid out again. The byte totals follow each build and drop, so a caller
 * can weigh them against a budget.
 */
#include "talp/effects/TMXChunkGeometry.h"

#include <algorithm>

#include "talp/effects/TMXMapHelpers.h"
#include "talp/foundation/Macros.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/IndexBuffer.h"
#include "talp/render/Primitive.h"
#include "talp/render/VertexBuffer.h"
#include "talp/render/VertexData.h"

namespace talp {
namespace tmx {

// Before C++17, a static constexpr member needs this definition wherever its address or a
// reference to it is taken.
constexpr int ChunkGeometry::kChunkCells;

namespace {
// Returned by reference when an accessor is asked for a chunk or texture slot that does not exist.
const std::vector<V3F_C4B_T2F_Quad> kNoQuads;
const std::vector<uint16_t> kNoIndices;
const std::map<int, Primitive*> kNoPrimitives;
} // namespace

ChunkGeometry::~ChunkGeometry()
{
    // A Chunk holds raw counted pointers and has no destructor, so its references are given back
    // here by hand.
    for (Chunk& chunk : _chunks)
        releaseBuffers(chunk);
}

// The diagonal flag swaps the tile's axes, then the other two flags mirror the result by
// exchanging edges; the texture corners stay put and only positions move. The "bottom" corners
// take the larger y: at p = (0, 0) and 32 x 16 without flags, bl lies at (0, 16) and tl at (0, 0).
V3F_C4B_T2F_Quad ChunkGeometry::tileQuad(const Vec2& p, float z, float w, float h, uint32_t gid, const Rect& r,
                                         const Size& texture)
{
    float qx0 = p.x, qy0 = p.y, qx1, qy1;
    const bool diagonal = gid & kTMXTileDiagonalFlag;
    if (diagonal) {
        // Turned on its diagonal, a tile spans its height along x and its width along y: 32 x 16
        // covers 16 across and 32 up.
        qx1 = p.x + h;
        qy1 = p.y + w;
    } else {
        qx1 = p.x + w;
        qy1 = p.y + h;
    }
    if (gid & kTMXTileVerticalFlag) std::swap(qy0, qy1);
    if (gid & kTMXTileHorizontalFlag) std::swap(qx0, qx1);
    V3F_C4B_T2F_Quad quad;
    if (diagonal) {
        // From bl to br, where u grows, only y changes, and from bl to tl only x does: this
        // transposes the image.
        quad.bl.vertices = Vec3(qx0, qy1, z);
        quad.br.vertices = Vec3(qx0, qy0, z);
        quad.tl.vertices = Vec3(qx1, qy1, z);
        quad.tr.vertices = Vec3(qx1, qy0, z);
    } else {
        quad.bl.vertices = Vec3(qx0, qy1, z);
        quad.br.vertices = Vec3(qx1, qy1, z);
        quad.tl.vertices = Vec3(qx0, qy0, z);
        quad.tr.vertices = Vec3(qx1, qy0, z);
    }
    // A hair inside the tile's rectangle: a pixel on its edge samples the tile, not the next one of the image.
    const float inset = kTileTexelInset, texW = texture.width, texH = texture.height;
    // A texture without size gives coordinates of 0 instead of a division by zero.
    const float u0 = texW > 0 ? (r.origin.x + inset) / texW : 0.0f;
    const float v0 = texH > 0 ? (r.origin.y + inset) / texH : 0.0f;
    const float u1 = texW > 0 ? (r.origin.x + r.size.width - inset) / texW : 0.0f;
    const float v1 = texH > 0 ? (r.origin.y + r.size.height - inset) / texH : 0.0f;
    quad.bl.texCoords = Tex2F(u0, v0);
    quad.br.texCoords = Tex2F(u1, v0);
    quad.tl.texCoords = Tex2F(u0, v1);
    quad.tr.texCoords = Tex2F(u1, v1);
    const Color4B white(255, 255, 255, 255);
    quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = white;
    return quad;
}

void ChunkGeometry::layout(int W, int H)
{
    // Buffers must go before the chunks are cleared, as clearing the vector would only lose the
    // pointers.
    for (Chunk& chunk : _chunks)
        releaseBuffers(chunk);
    _chunks.clear();
    _built.clear();
    _shown.clear();
    _bytes = 0;
    _reserved = 0;
    _layerColumns = std::max(0, W);
    _layerRows = std::max(0, H);
    // The product is taken in 64 bits so that large layers don't overflow. An empty layer stops
    // here with no chunks, before the divisions by its row count.
    if (static_cast<long long>(_layerColumns) * _layerRows == 0) return;
    // Layers fewer rows high than a chunk get wider chunks, so a long strip is not cut
    // into a record per few cells.
    _width = std::min(W, std::max(kChunkColumns, kChunkCells / H));
    // A 1000 x 1000 layer gets chunks of 128 x 128; one 10 rows high gets chunks up to 1638
    // columns wide and 10 high.
    _height = std::max(1, std::min(H, kChunkCells / _width));
    // Rounded up, so the last column and row of chunks may be cut: 1000 columns make 8 chunks, the
    // last 104 wide.
    _columns = (W + _width - 1) / _width;
    _rows = (H + _height - 1) / _height;
    _chunks.resize(static_cast<size_t>(_columns) * _rows);
}

void ChunkGeometry::cellsOf(size_t index, int& x0, int& y0, int& x1, int& y1) const
{
    // Chunks are numbered row by row. With 8 chunk columns of 128 in a layer 1000 wide, chunk 7
    // covers columns 896 to 1000, clipped by the minimum below.
    x0 = static_cast<int>(index % static_cast<size_t>(_columns)) * _width;
    y0 = static_cast<int>(index / static_cast<size_t>(_columns)) * _height;
    x1 = std::min(_layerColumns, x0 + _width);
    y1 = std::min(_layerRows, y0 + _height);
}

size_t ChunkGeometry::chunkOf(int column, int row) const
{
    return static_cast<size_t>(row / _height) * _columns + static_cast<size_t>(column / _width);
}

const std::vector<V3F_C4B_T2F_Quad>& ChunkGeometry::quads(size_t index) const
{
    return index < _chunks.size() ? _chunks[index].quads : kNoQuads;
}

const std::vector<uint16_t>& ChunkGeometry::indices(size_t index) const
{
    return index < _chunks.size() ? _chunks[index].indices : kNoIndices;
}

const std::map<int, Primitive*>& ChunkGeometry::primitives(size_t index, size_t texture) const
{
    if (index >= _chunks.size() || texture >= _chunks[index].primitives.size()) return kNoPrimitives;
    return _chunks[index].primitives[texture];
}

int ChunkGeometry::quadOfCell(int x, int y) const
{
    if (!(x >= 0 && y >= 0 && x < _layerColumns && y < _layerRows) || _chunks.empty()) return -1;
    const Chunk& chunk = _chunks[chunkOf(x, y)];
    // A chunk without geometry has an empty table, so it must not be indexed.
    if (!chunk.built) return -1;
    // Rows of the table are a full _width apart even in a chunk cut by the layer's edge; build and
    // show use the same stride.
    return chunk.cellToQuad[static_cast<size_t>((y % _height) * _width + x % _width)];
}

// Gives up the GPU side only: the quads in memory stay, so upload can send them again to larger
// buffers. The capacity goes to 0 with them.
void ChunkGeometry::releaseBuffers(Chunk& chunk)
{
    for (auto& byZ : chunk.primitives) {
        for (auto& entry : byZ)
            TP_SAFE_RELEASE(entry.second);
    }
    chunk.primitives.clear();
    TP_SAFE_RELEASE_NULL(chunk.vertexData);
    TP_SAFE_RELEASE_NULL(chunk.vertexBuffer);
    TP_SAFE_RELEASE_NULL(chunk.indexBuffer);
    chunk.capacity = 0;
}

// Leaves the index in _built; dropBuilt takes it out. An entry left in _shown does no harm, as the
// chunk has no primitives or index buffer any more.
void ChunkGeometry::drop(size_t index)
{
    Chunk& chunk = _chunks[index];
    releaseBuffers(chunk);
    // The totals are unsigned, so no more is taken off than they hold.
    _bytes -= std::min(_bytes, chunk.bytes);
    _reserved -= std::min(_reserved, chunk.reserved);
    chunk.bytes = 0;
    chunk.reserved = 0;
    // Freed, not only emptied: a far chunk holds no memory.
    std::vector<V3F_C4B_T2F_Quad>().swap(chunk.quads);
    std::vector<int>().swap(chunk.quadZ);
    std::vector<int>().swap(chunk.quadTexture);
    std::vector<int>().swap(chunk.cellToQuad);
    std::vector<char>().swap(chunk.blockBuilt);
    std::vector<uint16_t>().swap(chunk.indices);
    std::vector<Visible>().swap(chunk.visible);
    chunk.built = false;
    chunk.quadsDirty = true;
    chunk.shown = false;
}

void ChunkGeometry::dropBuilt(const std::function<bool(size_t)>& shouldDrop)
{
    for (size_t i = 0; i < _built.size();) {
        const size_t c = _built[i];
        if (!shouldDrop(c)) {
            ++i;
            continue;
        }
        drop(c);
        // The last entry fills the gap and i stays, so the moved entry is tested too. The order of
        // _built is not kept.
        _built[i] = _built.back();
        _built.pop_back();
    }
}

bool ChunkGeometry::build(size_t index, const std::vector<char>& wanted, const TileQuad& tileQuad)
{
    Chunk& chunk = _chunks[index];
    int x0, y0, x1, y1;
    cellsOf(index, x0, y0, x1, y1);
    const int across = blocksAcross(), down = blocksDown();
    // A chunk made anew (first seen, or edited) starts from none of its blocks.
    const bool fresh = !chunk.built || chunk.quadsDirty;
    if (fresh) {
        if (!chunk.built) {
            _built.push_back(index);
            // The budget weighs what the chunk holds once the view has reached all its blocks.
            chunk.reserved = static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0) * kBytesPerTile +
                             static_cast<size_t>(_width) * _height * kBytesPerCell;
            _reserved += chunk.reserved;
        }
        ++_builds;
        chunk.built = true;
        chunk.quadsDirty = false;
        chunk.quads.clear();
        chunk.quadZ.clear();
        chunk.quadTexture.clear();
        // Sized for a full chunk even at the layer's edge, which is why the reserve above counts
        // cells by _width x _height but tiles by the clipped area.
        chunk.cellToQuad.assign(static_cast<size_t>(_width) * _height, -1);
        chunk.blockBuilt.assign(static_cast<size_t>(across) * down, 0);
    }
    // Quads before this number are already in the vertex buffer; only those appended after it need
    // sending.
    const size_t uploaded = fresh ? 0 : chunk.quads.size();
    auto addTile = [&](int x, int y) {
        V3F_C4B_T2F_Quad quad;
        int z = 0, texture = 0;
        if (!tileQuad(x, y, quad, z, texture)) return;
        // The quad's number is the count before it is appended. Cells where nothing draws keep -1.
        chunk.cellToQuad[static_cast<size_t>((y - y0) * _width + (x - x0))] = static_cast<int>(chunk.quads.size());
        chunk.quads.push_back(quad);
        chunk.quadZ.push_back(z);
        chunk.quadTexture.push_back(texture);
    };
    // The wanted blocks not built yet: all of a chunk wholly in view go in cell order, as
    // one run of rows; otherwise block by block, each in cell order.
    bool all = true;
    size_t cells = 0;
    for (size_t b = 0; b < chunk.blockBuilt.size(); ++b) {
        if (chunk.blockBuilt[b]) {
            all = false;
        } else if (b < wanted.size() && wanted[b]) {
            cells += static_cast<size_t>(kBlockCells) * kBlockCells;
        } else {
            all = false;
        }
    }
    // A fresh chunk goes on even with no block wanted, so that its byte count is brought up to
    // date.
    if (cells == 0 && !fresh) return true;
    // Room for the new cells at once: a full chunk grown tile by tile copies itself a dozen times.
    cells = std::min(cells, static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0));
    chunk.quads.reserve(chunk.quads.size() + cells);
    chunk.quadZ.reserve(chunk.quadZ.size() + cells);
    chunk.quadTexture.reserve(chunk.quadTexture.size() + cells);
    if (all) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                addTile(x, y);
        std::fill(chunk.blockBuilt.begin(), chunk.blockBuilt.end(), 1);
    } else {
        for (int by = 0; by < down; ++by) {
            for (int bx = 0; bx < across; ++bx) {
                const size_t b = static_cast<size_t>(by) * across + bx;
                if (chunk.blockBuilt[b] || b >= wanted.size() || !wanted[b]) continue;
                chunk.blockBuilt[b] = 1;
                // The minimums below cut a block at the layer's edge. One wholly past it adds no
                // tiles and is simply marked built.
                const int ys = y0 + by * kBlockCells, xs = x0 + bx * kBlockCells;
                for (int y = ys; y < std::min(y1, ys + kBlockCells); ++y)
                    for (int x = xs; x < std::min(x1, xs + kBlockCells); ++x)
                        addTile(x, y);
            }
        }
    }
    // Room for every quad being on screen at once; updateIndices writes the values.
    chunk.indices.resize(6 * chunk.quads.size(), 0);
    const bool made = upload(chunk, uploaded, static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0));
    if (!made) {
        chunk.quads.clear();
        chunk.quadZ.clear();
        chunk.quadTexture.clear();
        chunk.indices.clear();
        // With the table back to -1, show and quadOfCell find no tile whose quad is gone.
        std::fill(chunk.cellToQuad.begin(), chunk.cellToQuad.end(), -1);
        chunk.capacity = 0;
    }
    // Counted by the room in the buffers, not by the quads in use, as spare room takes memory too.
    const size_t bytes = chunk.capacity * kBytesPerTile + chunk.cellToQuad.size() * kBytesPerCell;
    _bytes = _bytes - std::min(_bytes, chunk.bytes) + bytes;
    chunk.bytes = bytes;
    return made;
}

bool ChunkGeometry::upload(Chunk& chunk, size_t from, size_t most)
{
    // GL records an index buffer binding in the bound vertex array object, so none may be bound
    // while buffers are made.
    GL::bindVAO(0);
    const size_t quads = chunk.quads.size();
    // Read before releaseBuffers sets the capacity to 0, as the new size is worked out from it.
    const size_t previous = chunk.capacity;
    // Buffers too small are made anew, with the primitives over them, twice as large (up to
    // the chunk's cells) so that a view moving over a chunk adds its blocks at a copy each.
    if (chunk.vertexBuffer && quads > chunk.capacity) {
        releaseBuffers(chunk);
        from = 0;
    }
    if (quads == 0) return true;
    if (!chunk.vertexBuffer) {
        // From 256 to 300 quads with 16384 cells gives room for 512; a first upload gets exactly
        // its quads. Never above the chunk's cells, so at most 65536 vertices, the reach of a
        // 16-bit index.
        const size_t capacity = std::max(quads, std::min(most, 2 * previous));
        chunk.vertexBuffer = VertexBuffer::create(sizeof(V3F_C4B_T2F), static_cast<int>(4 * capacity));
        chunk.vertexData = VertexData::create();
        chunk.indexBuffer =
            IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, static_cast<int>(6 * capacity));
        // Retained before the check for null, so that releaseBuffers can undo whichever of the
        // three were made.
        TP_SAFE_RETAIN(chunk.vertexBuffer);
        TP_SAFE_RETAIN(chunk.vertexData);
        TP_SAFE_RETAIN(chunk.indexBuffer);
        if (!chunk.vertexBuffer || !chunk.vertexData || !chunk.indexBuffer) {
            releaseBuffers(chunk);
            return false;
        }
        addQuadStreams(chunk.vertexData, chunk.vertexBuffer);
        chunk.capacity = capacity;
        from = 0;
    }
    // Sizes and offsets are in vertices, four a quad: going from 256 to 300 quads sends 176
    // vertices at vertex 1024.
    if (from < quads)
        chunk.vertexBuffer->updateVertices(chunk.quads.data() + from, static_cast<int>(4 * (quads - from)),
                                           static_cast<int>(4 * from));
    return true;
}

void ChunkGeometry::clearShown()
{
    for (size_t c : _shown) {
        Chunk& chunk = _chunks[c];
        chunk.shown = false;
        chunk.visible.clear();
        // Primitives are kept for reuse with a count of 0, which saves making them again at the
        // next culling.
        for (auto& byZ : chunk.primitives) {
            for (auto& entry : byZ)
                entry.second->setCount(0);
        }
    }
    _shown.clear();
}

// The chunk must be built and the cell range must lie within it, as neither is checked here. Tiles
// are added row by row, the order the later sort keeps within a group.
void ChunkGeometry::show(size_t index, int xs, int ys, int xe, int ye, const std::vector<char>& blocks)
{
    Chunk& chunk = _chunks[index];
    int x0, y0, x1, y1;
    cellsOf(index, x0, y0, x1, y1);
    const int across = blocksAcross();
    for (int y = ys; y < ye; ++y) {
        const int* row = &chunk.cellToQuad[static_cast<size_t>((y - y0) * _width)];
        const char* inView = &blocks[static_cast<size_t>((y - y0) / kBlockCells) * across];
        for (int x = xs; x < xe; ++x) {
            const int q = row[x - x0];
            if (q < 0 || !inView[(x - x0) / kBlockCells]) continue;
            // The first tile found lists the chunk, so one with no tile in view stays out of
            // _shown.
            if (!chunk.shown) {
                chunk.shown = true;
                chunk.visible.clear();
                _shown.push_back(index);
            }
            chunk.visible.push_back(
                Visible{chunk.quadZ[static_cast<size_t>(q)], chunk.quadTexture[static_cast<size_t>(q)], q});
        }
    }
}

void ChunkGeometry::updateIndices(size_t textureCount)
{
    for (size_t c : _shown)
        updateIndices(_chunks[c], textureCount);
}

void ChunkGeometry::updateIndices(Chunk& chunk, size_t textureCount)
{
    // A chunk whose tiles are all empty, or whose buffers could not be made, has nothing to draw
    // from.
    if (!chunk.indexBuffer || !chunk.vertexData) return;
    // Grouped by vertex z and texture, each group in cell order; one z and one texture
    // throughout is the usual case.
    auto before = [](const Visible& a, const Visible& b) { return a.z != b.z ? a.z < b.z : a.texture < b.texture; };
    // The sort must be stable to keep cell order within a group, and is skipped when the list is
    // already in order.
    if (!std::is_sorted(chunk.visible.begin(), chunk.visible.end(), before))
        std::stable_sort(chunk.visible.begin(), chunk.visible.end(), before);
    // A depth and texture shown last time may have no tiles now, and its primitive would otherwise
    // draw old indices.
    for (auto& byZ : chunk.primitives) {
        for (auto& entry : byZ)
            entry.second->setCount(0);
    }
    // Texture slots index this list below, so textureCount must be above every slot that the tile
    // callback gave.
    if (chunk.primitives.size() < textureCount) chunk.primitives.resize(textureCount);
    size_t slot = 0;
    while (slot < chunk.visible.size()) {
        const int z = chunk.visible[slot].z;
        const int texture = chunk.visible[slot].texture;
        const size_t groupStart = slot;
        for (; slot < chunk.visible.size() && chunk.visible[slot].z == z && chunk.visible[slot].texture == texture;
             ++slot)
            quadIndices(&chunk.indices[6 * slot], chunk.visible[slot].quad);
        auto& byZ = chunk.primitives[static_cast<size_t>(texture)];
        Primitive*& primitive = byZ[z];
        if (!primitive) {
            primitive = Primitive::create(chunk.vertexData, chunk.indexBuffer, GL_TRIANGLES);
            if (!primitive) {
                // The lookup above inserted a null entry. It must go, since the loops that reset
                // counts use each pointer unchecked.
                byZ.erase(z);
                continue;
            }
            primitive->retain();
        }
        // Groups lie one after another in the index buffer, six indices a quad: groups of 3 and 2
        // quads start at 0 and 18 and count 18 and 12.
        primitive->setStart(static_cast<int>(6 * groupStart));
        primitive->setCount(static_cast<int>(6 * (slot - groupStart)));
    }
    // Only the part on screen goes to the GPU.
    if (!chunk.visible.empty())
        chunk.indexBuffer->updateIndices(chunk.indices.data(), static_cast<int>(6 * chunk.visible.size()), 0);
}

} // namespace tmx
} // namespace talp
