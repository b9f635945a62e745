/*
 * Builds and draws a mesh in which each tile has four vertices of its own, so one tile can move
 * without dragging its neighbours. calculateVertexPoints lays out positions, texture coordinates
 * and indices from the grid size and step, then copies the positions as the rest state. Effects
 * read that rest state with restTileAt and write the current positions with setTileAt, and blit
 * draws the current ones. reuse turns the current positions into the new rest state.
 */
#include "talp/scene/TiledGrid3D.h"

#include <new>

#include "talp/foundation/Log.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"

namespace talp {

// The array offsets below step twelve floats per tile: four corners of x, y and z.
static_assert(sizeof(TileQuad) == 12 * sizeof(float), "a tile is twelve packed floats");

TiledGrid3D* TiledGrid3D::create(const Size& gridSize)
{
    auto* grid = new (std::nothrow) TiledGrid3D();
    if (grid && grid->initWithSize(gridSize)) {
        grid->autorelease();
        return grid;
    }
    TP_SAFE_RELEASE(grid);
    return nullptr;
}

TiledGrid3D* TiledGrid3D::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    auto* grid = new (std::nothrow) TiledGrid3D();
    if (grid && grid->initWithSize(gridSize, texture, flipped)) {
        grid->autorelease();
        return grid;
    }
    TP_SAFE_RELEASE(grid);
    return nullptr;
}

TiledGrid3D::~TiledGrid3D() = default;

void TiledGrid3D::blit()
{
    // When nothing was drawn, the renderer's statistics stay untouched.
    if (!drawMesh(_vertices.data(), _texCoordinates.data(), _indices.data(), _indices.size())) return;

    int gw = 0, gh = 0;
    gridCounts(_gridSize, &gw, &gh);
    const int n = gw * gh;
    if (Renderer* renderer = Director::getInstance()->getRenderer()) {
        // Counts drawn vertices by index, six per tile: a 10x10 grid adds 600, although it stores
        // 400 corners.
        renderer->addBatchCount(1);
        renderer->addVertexCount(n * 6);
    }
}

// Each pending reuse is used up by one call, after which restTileAt returns the deformed positions
// instead of the flat ones.
void TiledGrid3D::reuse()
{
    if (_reuseGrid > 0) {
        _restVertices = _vertices;
        --_reuseGrid;
    }
}

// The arrays are emptied first, so every early return leaves no mesh and tileIndex then rejects
// all positions.
void TiledGrid3D::calculateVertexPoints()
{
    _vertices.clear();
    _restVertices.clear();
    _texCoordinates.clear();
    _indices.clear();
    if (!_texture) return;

    const float width = static_cast<float>(_texture->getPixelsWide());
    const float height = static_cast<float>(_texture->getPixelsHigh());
    const float imageH = _imageSize.height;
    if (!sizeFits(_gridSize)) {
        refuse("TiledGrid3D: a %gx%g grid has too many tiles", _gridSize.width, _gridSize.height);
        return;
    }
    int gw = 0, gh = 0;
    gridCounts(_gridSize, &gw, &gh);
    if (gw <= 0 || gh <= 0) return;
    const size_t n = size_t(gw) * size_t(gh);

    _vertices.assign(n * 12, 0.0f);
    _texCoordinates.assign(n * 8, 0.0f);
    _indices.assign(n * 6, 0);

    for (int x = 0; x < gw; ++x) {
        for (int y = 0; y < gh; ++y) {
            // Tiles are stored column by column, and tileIndex must use the same order. With ten
            // rows, tile (2, 3) is number 23, so its positions start at float 276.
            const size_t k = size_t(x) * size_t(gh) + size_t(y);
            const float x1 = x * _step.x;
            const float x2 = x1 + _step.x;
            const float y1 = y * _step.y;
            const float y2 = y1 + _step.y;

            // Corner order is bottom-left, bottom-right, top-left, top-right, as in TileQuad.
            const float xs[4] = {x1, x2, x1, x2};
            const float ys[4] = {y1, y1, y2, y2};
            for (int i = 0; i < 4; ++i) {
                _vertices[k * 12 + i * 3] = xs[i];
                _vertices[k * 12 + i * 3 + 1] = ys[i];
                _vertices[k * 12 + i * 3 + 2] = 0.0f;
                // Dividing by the texture's pixel size handles an image smaller than its texture.
                // Flipped, with an image 320 high in a texture 512 high, y = 0 gives 0.625 and y =
                // 320 gives 0.
                _texCoordinates[k * 8 + i * 2] = xs[i] / width;
                _texCoordinates[k * 8 + i * 2 + 1] = _isTextureFlipped ? (imageH - ys[i]) / height : ys[i] / height;
            }

            // Fits 16 bits because sizeFits passed: at most 16384 tiles, so the last base is
            // 65532. The two triangles share the bottom-right to top-left diagonal.
            const GLushort base = static_cast<GLushort>(k * 4);
            const GLushort tile[6] = {base,
                                      GLushort(base + 1),
                                      GLushort(base + 2),
                                      GLushort(base + 1),
                                      GLushort(base + 2),
                                      GLushort(base + 3)};
            for (int i = 0; i < 6; ++i)
                _indices[k * 6 + i] = tile[i];
        }
    }
    _restVertices = _vertices;
}

// A 128x128 grid needs exactly 65536 corners and just fits; one more row does not.
bool TiledGrid3D::sizeFits(const Size& gridSize)
{
    int gw = 0, gh = 0;
    // Indices are 16-bit: larger meshes cannot be addressed.
    return gridCounts(gridSize, &gw, &gh) && size_t(gw) * size_t(gh) * 4 <= 65536;
}

// Positions are expected to be whole columns and rows, as the sum is truncated only at the end.
// NaN fails the range test and gives -1.
ssize_t TiledGrid3D::tileIndex(const Vec2& pos) const
{
    int gw = 0, gh = 0;
    if (!gridCounts(_gridSize, &gw, &gh)) return -1;
    // Compared before the cast: a position no int holds has none.
    if (!(pos.x >= 0.0f && pos.y >= 0.0f && pos.x < float(gw) && pos.y < float(gh))) return -1;
    const ssize_t index = static_cast<ssize_t>(gh * pos.x + pos.y) * 12;
    // The grid size may be valid while no mesh was built, for instance without a texture.
    if (index < 0 || size_t(index) + 12 > _vertices.size()) return -1;
    return index;
}

TileQuad TiledGrid3D::restTileAt(const Vec2& pos) const
{
    TileQuad quad{};
    const ssize_t i = tileIndex(pos);
    if (i < 0) {
        logError("TiledGrid3D::restTileAt: (%g, %g) is outside the grid", pos.x, pos.y);
        return quad;
    }
    // tileIndex checks against _vertices; this read relies on both position arrays having the same
    // length.
    const float* v = &_restVertices[i];
    quad.bl = Vec3(v[0], v[1], v[2]);
    quad.br = Vec3(v[3], v[4], v[5]);
    quad.tl = Vec3(v[6], v[7], v[8]);
    quad.tr = Vec3(v[9], v[10], v[11]);
    return quad;
}

// Changes only the current positions; the rest state keeps its values until reuse copies them.
void TiledGrid3D::setTileAt(const Vec2& pos, const TileQuad& quad)
{
    const ssize_t i = tileIndex(pos);
    if (i < 0) {
        logError("TiledGrid3D::setTileAt: (%g, %g) is outside the grid", pos.x, pos.y);
        return;
    }
    float* v = &_vertices[i];
    const Vec3* corners[4] = {&quad.bl, &quad.br, &quad.tl, &quad.tr};
    for (int c = 0; c < 4; ++c) {
        v[c * 3] = corners[c]->x;
        v[c * 3 + 1] = corners[c]->y;
        v[c * 3 + 2] = corners[c]->z;
    }
}

} // namespace talp
