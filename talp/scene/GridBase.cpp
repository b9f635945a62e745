/*
 * Captures a node's drawing into a texture and then runs the hooks that draw that texture back as
 * a mesh. Initialisation settles the texture, tile step, grabber and shader before
 * calculateVertexPoints lets a subclass build its mesh. Around the node's content, beforeDraw must
 * come first and afterDraw last: the one saves the director's projection and starts the capture,
 * the other ends it, restores that projection and calls beforeBlit, blit and afterBlit. The
 * texture and grabber are owned references, while the shader program is borrowed from the cache.
 */
#include "talp/scene/GridBase.h"

#include <cstdlib>
#include <new>

#include "talp/foundation/Log.h"
#include "talp/platform/Viewport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Grabber.h"

namespace talp {

namespace {

// Doubles p until it reaches x, so 800 gives 1024 and 1024 stays 1024. The bound at 0x80000000
// stops the shift from overflowing to 0, which would loop forever; a larger x therefore gets
// 0x80000000, less than it asked for.
unsigned int nextPowerOfTwo(unsigned int x)
{
    if (x == 0) return 1;
    unsigned int p = 1;
    while (p < x && p < 0x80000000u)
        p <<= 1;
    return p;
}

} // namespace

bool GridBase::gridCounts(const Size& gridSize, int* columns, int* rows)
{
    constexpr float kLargest = 65535.0f;
    // Written as a negated range test because comparisons with NaN are false, so NaN lands in the
    // refusal too. On refusal the outputs stay untouched; 3.7 x 2 yields 3 and 2, and 0 is
    // accepted.
    if (!(gridSize.width >= 0.0f && gridSize.width <= kLargest && gridSize.height >= 0.0f &&
          gridSize.height <= kLargest))
        return false;
    *columns = static_cast<int>(gridSize.width);
    *rows = static_cast<int>(gridSize.height);
    return true;
}

GridBase* GridBase::create(const Size& gridSize)
{
    auto* grid = new (std::nothrow) GridBase();
    if (grid && grid->initWithSize(gridSize)) {
        grid->autorelease();
        return grid;
    }
    // Drops the reference that new gave, which destroys a grid whose initialisation failed.
    TP_SAFE_RELEASE(grid);
    return nullptr;
}

GridBase* GridBase::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    auto* grid = new (std::nothrow) GridBase();
    if (grid && grid->initWithSize(gridSize, texture, flipped)) {
        grid->autorelease();
        return grid;
    }
    TP_SAFE_RELEASE(grid);
    return nullptr;
}

GridBase::~GridBase()
{
    TP_SAFE_RELEASE(_texture);
    TP_SAFE_RELEASE(_grabber);
}

bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped)
{
    // The whole texture counts as the picture here. A null texture is only kept from being
    // dereferenced; the overload called refuses it.
    return initWithSize(gridSize, texture, flipped, texture ? texture->getContentSizeInPixels() : Size());
}

bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped, const Size& imageSize)
{
    // Without a texture there is nothing to capture into or to divide into tiles.
    if (!texture) {
        logError("GridBase::initWithSize: no texture");
        return false;
    }
    int columns = 0, rows = 0;
    if (!gridCounts(gridSize, &columns, &rows)) {
        logError("GridBase::initWithSize: a grid of %g x %g tiles is refused", gridSize.width, gridSize.height);
        return false;
    }
    _active = false;
    _reuseGrid = 0;
    _gridSize = gridSize;

    // Retained before the old one is released, so that initialising again with the same texture
    // can't destroy it in between.
    TP_SAFE_RETAIN(texture);
    TP_SAFE_RELEASE(_texture);
    _texture = texture;
    _isTextureFlipped = flipped;
    _imageSize = imageSize;

    const float scale = Director::getInstance()->getContentScaleFactor();
    // Size of one tile in points: a 960 x 640 pixel picture at scale 2 on a 12 x 8 grid gives 480
    // / 12 = 40 by 320 / 8 = 40.
    _step.x = imageSize.width / scale / _gridSize.width;
    _step.y = imageSize.height / scale / _gridSize.height;

    TP_SAFE_RELEASE_NULL(_grabber);
    _grabber = new (std::nothrow) Grabber();
    if (!_grabber) {
        logError("GridBase::initWithSize: out of memory for the grabber");
        return false;
    }
    _grabber->attachTexture(_texture);

    _shaderProgram = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE);
    // Comes last because overrides may build on the size, step, texture and flip set above.
    calculateVertexPoints();
    return true;
}

bool GridBase::initWithSize(const Size& gridSize)
{
    Director* director = Director::getInstance();
    const Size s = director->getWinSizeInPixels();
    const unsigned int potWide = nextPowerOfTwo(static_cast<unsigned int>(s.width));
    const unsigned int potHigh = nextPowerOfTwo(static_cast<unsigned int>(s.height));

    const size_t dataLen = size_t(potWide) * size_t(potHigh) * 4;
    // Zeroed pixels make the texture start out fully transparent. An 800 x 600 window needs 1024 x
    // 1024 x 4 bytes, 4 MiB.
    void* data = std::calloc(dataLen, 1);
    if (!data) {
        logError("GridBase::initWithSize: out of memory for a %ux%u texture", potWide, potHigh);
        return false;
    }

    auto* texture = new (std::nothrow) Texture2D();
    bool ok = texture && texture->initWithData(data, static_cast<ssize_t>(dataLen), PixelFormat::RGBA8888,
                                               static_cast<int>(potWide), static_cast<int>(potHigh), s);
    std::free(data);
    if (!ok) {
        logError("GridBase::initWithSize: the grid texture could not be made");
        TP_SAFE_RELEASE(texture);
        return false;
    }

    // Passes the window size, not the larger power-of-two size, so the step divides just the
    // picture.
    ok = initWithSize(gridSize, texture, false, s);
    // Initialisation took its own reference; this gives up the creator's, which frees the texture
    // if the grid took none.
    texture->release();
    return ok;
}

bool GridBase::drawMesh(const float* vertices, const float* texCoordinates, const unsigned short* indices,
                        size_t indexCount)
{
    int columns = 0, rows = 0;
    if (!gridCounts(_gridSize, &columns, &rows) || columns == 0 || rows == 0 || indexCount == 0 || !_shaderProgram)
        return false;

    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();

    // The arrays live in client memory; a buffer left bound would turn the pointers into offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, texCoordinates);
    // The index list the grid built, not the size it was told since: the two differ until
    // the vertex points are recomputed.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT, indices);
    return true;
}

void GridBase::setGridSize(const Size& gridSize)
{
    if (gridSize.equals(_gridSize)) return;
    int columns = 0, rows = 0;
    if (!gridCounts(gridSize, &columns, &rows)) {
        logError("GridBase::setGridSize: a grid of %g x %g tiles is refused", gridSize.width, gridSize.height);
        return;
    }
    _gridSize = gridSize;
    // The mesh follows its size; a grid without texture has none to rebuild yet.
    if (_texture) calculateVertexPoints();
}

void GridBase::setActive(bool active)
{
    _active = active;
    if (!active) {
        // Drawing through the grid left its own projection behind.
        Director* director = Director::getInstance();
        director->setProjection(director->getProjection());
    }
}

void GridBase::setTextureFlipped(bool flipped)
{
    if (_isTextureFlipped != flipped) {
        _isTextureFlipped = flipped;
        calculateVertexPoints();
    }
}

void GridBase::set2DProjection()
{
    Director* director = Director::getInstance();
    const Size size = director->getWinSizeInPixels();

    viewport::set(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    director->loadIdentityMatrix(MATRIX_STACK_PROJECTION);
    Mat4 orthoMatrix;
    Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1, 1, &orthoMatrix);
    director->multiplyMatrix(MATRIX_STACK_PROJECTION, orthoMatrix);
    director->loadIdentityMatrix(MATRIX_STACK_MODELVIEW);
}

void GridBase::beforeDraw()
{
    // A grid that was never initialised has nothing to capture into.
    if (!_grabber || !_texture) return;
    Director* director = Director::getInstance();
    _directorProjection = director->getProjection();
    set2DProjection();
    _grabber->beginCapture(_texture);
}

void GridBase::afterDraw(Node* /*target*/)
{
    if (!_grabber || !_texture) return;
    _grabber->endCapture(_texture);
    // Restored before the blit, so the mesh is drawn in the director's projection and not in the
    // pixel one used for capturing.
    Director::getInstance()->setProjection(_directorProjection);
    GL::bindTexture2D(_texture->getName());
    beforeBlit();
    blit();
    afterBlit();
}

} // namespace talp
