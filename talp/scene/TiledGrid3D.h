// A grid whose tiles each own four corners, for effects that move, shake or
// hide tiles independently.
#pragma once

#include <vector>

#include "talp/foundation/Vec3.h"
#include "talp/platform/GLExtensions.h"
#include "talp/scene/GridBase.h"

namespace talp {

// One tile's corners: bottom-left, bottom-right, top-left, top-right; the layout
// of one tile in the vertex arrays.
struct TileQuad
{
    Vec3 bl;
    Vec3 br;
    Vec3 tl;
    Vec3 tr;
};

class TiledGrid3D : public GridBase
{
public:
    // Uninitialised until initWithSize; scripts construct grids this way.
    TiledGrid3D() = default;
    static TiledGrid3D* create(const Size& gridSize);
    static TiledGrid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);

    ~TiledGrid3D() override;

    // Tiles are addressed by column (x) and row (y).
    TileQuad restTileAt(const Vec2& pos) const;
    void setTileAt(const Vec2& pos, const TileQuad& quad);

    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    const std::vector<float>& getVertices() const { return _vertices; }
    const std::vector<float>& getTexCoordinates() const { return _texCoordinates; }
    const std::vector<GLushort>& getIndices() const { return _indices; }

    // Whether a grid of the size has a mesh: its corners are addressed by 16-bit indices.
    static bool sizeFits(const Size& gridSize);

protected:
    // Index of a tile's first float, or -1 outside the grid.
    ssize_t tileIndex(const Vec2& pos) const;

    std::vector<float> _texCoordinates;
    std::vector<float> _vertices;
    std::vector<float> _restVertices;
    std::vector<GLushort> _indices;
};

} // namespace talp
