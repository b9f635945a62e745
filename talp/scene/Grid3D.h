// A grid of shared vertices, one per grid point, for effects that bend the
// captured picture as a whole.
#pragma once

#include <vector>

#include "talp/foundation/Vec3.h"
#include "talp/platform/GLExtensions.h"
#include "talp/scene/GridBase.h"

namespace talp {

class Grid3D : public GridBase
{
public:
    // Uninitialised until initWithSize; scripts construct grids this way.
    Grid3D() = default;
    static Grid3D* create(const Size& gridSize);
    static Grid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);

    ~Grid3D() override;

    // Grid points are addressed by column (x) and row (y), 0 … grid size.
    Vec3 restVertexAt(const Vec2& pos) const;
    void setVertexAt(const Vec2& pos, const Vec3& vertex);

    bool getNeedDepthTestForBlit() const { return _needDepthTestForBlit; }
    void setNeedDepthTestForBlit(bool needDepthTest) { _needDepthTestForBlit = needDepthTest; }

    void beforeBlit() override;
    void afterBlit() override;
    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    const std::vector<float>& getVertices() const { return _vertices; }
    const std::vector<float>& getTexCoordinates() const { return _texCoordinates; }
    const std::vector<GLushort>& getIndices() const { return _indices; }

    // Whether a grid of the size has a mesh: its points are addressed by 16-bit indices.
    static bool sizeFits(const Size& gridSize);

protected:
    // Index of the first float of a grid point, or -1 outside the grid.
    ssize_t vertexIndex(const Vec2& pos) const;

    std::vector<float> _texCoordinates;
    std::vector<float> _vertices;
    std::vector<float> _restVertices;
    std::vector<GLushort> _indices;
    bool _needDepthTestForBlit = false;
    bool _oldDepthTestValue = false;
};

} // namespace talp
