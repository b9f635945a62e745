/*
 * Builds a flat mesh of tiles over a texture and lets callers move its points before it is drawn.
 * calculateVertexPoints fills the arrays; _vertices is the shape that is changed and drawn,
 * _restVertices the reference that restVertexAt reads. Points are numbered column by column, a
 * rule that calculateVertexPoints and vertexIndex share and must change together. beforeBlit, blit
 * and afterBlit run in that order, with the depth test state held on the object in between.
 */
#include "talp/scene/Grid3D.h"

#include <new>

#include "talp/foundation/Log.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Texture2D.h"

namespace talp {

Grid3D* Grid3D::create(const Size& gridSize)
{
    auto* grid = new (std::nothrow) Grid3D();
    if (grid && grid->initWithSize(gridSize)) {
        grid->autorelease();
        return grid;
    }
    TP_SAFE_RELEASE(grid);
    return nullptr;
}

Grid3D* Grid3D::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    auto* grid = new (std::nothrow) Grid3D();
    if (grid && grid->initWithSize(gridSize, texture, flipped)) {
        grid->autorelease();
        return grid;
    }
    TP_SAFE_RELEASE(grid);
    return nullptr;
}

Grid3D::~Grid3D() = default;

void Grid3D::beforeBlit()
{
    if (_needDepthTestForBlit) {
        // Saved for afterBlit; a second beforeBlit in between would record the state set here
        // instead of the caller's.
        _oldDepthTestValue = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
        GL::enable(GL_DEPTH_TEST);
    }
}

void Grid3D::afterBlit()
{
    if (_needDepthTestForBlit) {
        if (_oldDepthTestValue)
            GL::enable(GL_DEPTH_TEST);
        else
            GL::disable(GL_DEPTH_TEST);
    }
}

void Grid3D::blit()
{
    drawMesh(_vertices.data(), _texCoordinates.data(), _indices.data(), _indices.size());
}

void Grid3D::reuse()
{
    if (_reuseGrid > 0) {
        // The current, possibly deformed shape becomes the new rest shape. With _reuseGrid at 2,
        // two calls do this and a third changes nothing.
        _restVertices = _vertices;
        --_reuseGrid;
    }
}

void Grid3D::calculateVertexPoints()
{
    // Emptied before the early returns, so a rebuild that stops leaves no old mesh behind: blit
    // then passes 0 indices and vertexIndex answers -1.
    _vertices.clear();
    _restVertices.clear();
    _texCoordinates.clear();
    _indices.clear();
    if (!_texture) return;

    const float width = static_cast<float>(_texture->getPixelsWide());
    const float height = static_cast<float>(_texture->getPixelsHigh());
    const float imageH = _imageSize.height;
    if (!sizeFits(_gridSize)) {
        refuse("Grid3D: a %gx%g grid has too many points", _gridSize.width, _gridSize.height);
        return;
    }
    int gw = 0, gh = 0;
    gridCounts(_gridSize, &gw, &gh);
    if (gw <= 0 || gh <= 0) return;

    // There is one more point than tiles in each direction. A 2x3 grid has 3 * 4 = 12 points,
    // giving 36 vertex floats and 24 texture floats, and its 6 tiles take 36 indices.
    const size_t points = size_t(gw + 1) * size_t(gh + 1);
    _vertices.assign(points * 3, 0.0f);
    _texCoordinates.assign(points * 2, 0.0f);
    _indices.assign(size_t(gw) * size_t(gh) * 6, 0);

    for (int x = 0; x < gw; ++x) {
        for (int y = 0; y < gh; ++y) {
            // Tiles are stored row by row although points run column by column. In a 2x3 grid,
            // tile (1, 2) is number 2 * 2 + 1 = 5.
            const int idx = y * gw + x;
            const float x1 = x * _step.x;
            const float x2 = x1 + _step.x;
            const float y1 = y * _step.y;
            const float y2 = y1 + _step.y;

            // The corners go round the tile from its (x, y) point. For tile (1, 2) of a 2x3 grid,
            // a to d are 6, 10, 11 and 7.
            const GLushort a = static_cast<GLushort>(x * (gh + 1) + y);
            const GLushort b = static_cast<GLushort>((x + 1) * (gh + 1) + y);
            const GLushort c = static_cast<GLushort>((x + 1) * (gh + 1) + (y + 1));
            const GLushort d = static_cast<GLushort>(x * (gh + 1) + (y + 1));

            // Two triangles share the diagonal from b to d and wind the same way.
            const GLushort tile[6] = {a, b, d, b, c, d};
            for (int i = 0; i < 6; ++i)
                _indices[size_t(idx) * 6 + i] = tile[i];

            const GLushort corners[4] = {a, b, c, d};
            const float xs[4] = {x1, x2, x2, x1};
            const float ys[4] = {y1, y1, y2, y2};
            // Neighbouring tiles share corners, so a point inside the grid is written four times
            // with the same position, give or take rounding.
            for (int i = 0; i < 4; ++i) {
                _vertices[size_t(corners[i]) * 3] = xs[i];
                _vertices[size_t(corners[i]) * 3 + 1] = ys[i];
                _vertices[size_t(corners[i]) * 3 + 2] = 0.0f;
                _texCoordinates[size_t(corners[i]) * 2] = xs[i] / width;
                // Flipping mirrors within the image, not the whole texture. With an image 100 high
                // in a texture 128 high, y = 0 maps to 100 / 128 = 0.78125 and y = 100 maps to 0.
                _texCoordinates[size_t(corners[i]) * 2 + 1] =
                    _isTextureFlipped ? (imageH - ys[i]) / height : ys[i] / height;
            }
        }
    }
    _restVertices = _vertices;
}

// Counts points, not tiles: 255x255 needs 256 * 256 = 65536 and just fits, while 256x255 needs
// 65792 and does not.
bool Grid3D::sizeFits(const Size& gridSize)
{
    int gw = 0, gh = 0;
    // Indices are 16-bit: larger meshes cannot be addressed.
    return gridCounts(gridSize, &gw, &gh) && size_t(gw + 1) * size_t(gh + 1) <= 65536;
}

ssize_t Grid3D::vertexIndex(const Vec2& pos) const
{
    int gw = 0, gh = 0;
    if (!gridCounts(_gridSize, &gw, &gh)) return -1;
    // Compared before the cast: a position no int holds has none.
    if (!(pos.x >= 0.0f && pos.y >= 0.0f && pos.x < gw + 1.0f && pos.y < gh + 1.0f)) return -1;
    // Gives the offset of the point's first float: in a 2x3 grid, (1, 2) yields (1 * 4 + 2) * 3 =
    // 18. The fraction is dropped only after the sum, so (1.5, 0) also yields 18; pass whole
    // numbers.
    const ssize_t index = static_cast<ssize_t>(pos.x * (gh + 1) + pos.y) * 3;
    // Covers arrays that are empty or shorter than _gridSize implies.
    if (index < 0 || size_t(index) + 3 > _vertices.size()) return -1;
    return index;
}

Vec3 Grid3D::restVertexAt(const Vec2& pos) const
{
    const ssize_t i = vertexIndex(pos);
    if (i < 0) {
        logError("Grid3D::restVertexAt: (%g, %g) is outside the grid", pos.x, pos.y);
        // A real point can also lie at the origin, so only the log line tells the two cases apart.
        return Vec3(0, 0, 0);
    }
    // The index was checked against _vertices, so this relies on both arrays having equal length,
    // as calculateVertexPoints and reuse leave them.
    return Vec3(_restVertices[i], _restVertices[i + 1], _restVertices[i + 2]);
}

void Grid3D::setVertexAt(const Vec2& pos, const Vec3& vertex)
{
    const ssize_t i = vertexIndex(pos);
    if (i < 0) {
        logError("Grid3D::setVertexAt: (%g, %g) is outside the grid", pos.x, pos.y);
        return;
    }
    // Only the drawn shape changes; the rest shape keeps its values until reuse or a rebuild.
    _vertices[i] = vertex.x;
    _vertices[i + 1] = vertex.y;
    _vertices[i + 2] = vertex.z;
}

} // namespace talp
