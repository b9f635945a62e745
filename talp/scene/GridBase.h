// What a grid node draws through: its content is captured into a texture and
// the texture drawn onto a mesh that grid effects deform. The base class keeps
// the texture, the capture and the projections; it draws nothing itself.
#pragma once

#include <cstddef>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Vec2.h"
#include "talp/scene/Director.h"

namespace talp {

class GLProgram;
class Grabber;
class Node;
class Texture2D;

class GridBase : public Ref
{
public:
    // Uninitialised until initWithSize; scripts construct grids this way.
    GridBase() = default;
    static GridBase* create(const Size& gridSize);
    static GridBase* create(const Size& gridSize, Texture2D* texture, bool flipped);

    ~GridBase() override;

    // The texture is the window size in pixels, raised to powers of two.
    bool initWithSize(const Size& gridSize);
    bool initWithSize(const Size& gridSize, Texture2D* texture, bool flipped);

    bool isActive() const { return _active; }
    void setActive(bool active);
    int getReuseGrid() const { return _reuseGrid; }
    void setReuseGrid(int reuseGrid) { _reuseGrid = reuseGrid; }
    const Size& getGridSize() const { return _gridSize; }
    void setGridSize(const Size& gridSize);
    const Vec2& getStep() const { return _step; }
    void setStep(const Vec2& step) { _step = step; }
    bool isTextureFlipped() const { return _isTextureFlipped; }
    void setTextureFlipped(bool flipped);
    Texture2D* getTexture() const { return _texture; }

    void set2DProjection();
    void beforeDraw();
    void afterDraw(Node* target);

    virtual void beforeBlit() {}
    virtual void afterBlit() {}
    virtual void blit() {}
    virtual void reuse() {}
    virtual void calculateVertexPoints() {}

    // The columns and rows of a grid size, truncated; false for a size no mesh of 16-bit
    // indices can have (not a number, negative, or past 65535 a side), which has no cast to int.
    static bool gridCounts(const Size& gridSize, int* columns, int* rows);

protected:
    // imageSize: the part of the texture that holds the picture, in pixels.
    bool initWithSize(const Size& gridSize, Texture2D* texture, bool flipped, const Size& imageSize);
    // Draws a mesh kept in client memory (xyz and st per vertex, six indices a tile)
    // with the grid's shader; false when there is nothing to draw.
    bool drawMesh(const float* vertices, const float* texCoordinates, const unsigned short* indices, size_t indexCount);

    bool _active = false;
    int _reuseGrid = 0;
    Size _gridSize;
    Texture2D* _texture = nullptr;
    Vec2 _step;
    Grabber* _grabber = nullptr;
    bool _isTextureFlipped = false;
    GLProgram* _shaderProgram = nullptr;
    Director::Projection _directorProjection = Director::Projection::DEFAULT;
    // Textures keep their full power-of-two size as content size, so the window-sized
    // picture inside a grid's own texture is remembered here.
    Size _imageSize;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(GridBase);
};

} // namespace talp
