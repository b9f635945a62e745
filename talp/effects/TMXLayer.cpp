/*
 * Draws one tile layer of a tile map as a batch of textured quads, built from an array of cell
 * numbers whose extra bits hold a tile's flips. Initialisation weighs the quads against a memory
 * budget and takes over the cell array; setupTiles then fills the atlas in cell order. Throughout,
 * _atlasIndexArray holds the cell index behind the quad at the same atlas position, in ascending
 * order, so binary search leads from a cell to its quad. Edits must keep that array, the atlas,
 * the cell array and the atlas indexes of child sprites in step. A tile is a bare quad until
 * getTileAt turns it into a child sprite tagged with its cell index. Drawing narrows the quads to
 * ranges in view and hands them to the renderer as a queued command.
 */
#include "talp/effects/TMXLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "talp/effects/TMXLayerBudget.h"
#include "talp/effects/TMXMapHelpers.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/NumberCast.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"

namespace talp {

namespace {
// The tiles of a layer that draw from the tile set.
ssize_t tileCount(const uint32_t* tiles, const Size& size, const TMXTilesetInfo* tileset)
{
    if (!tiles || !tileset) return 0;
    const uint32_t firstGid = static_cast<uint32_t>(tileset->_firstGid);
    // Multiplied as long long because the product of two sides can pass the range of an int.
    const long long cells = static_cast<long long>(size.width) * static_cast<long long>(size.height);
    ssize_t count = 0;
    for (long long cell = 0; cell < cells; ++cell) {
        // The flip bits are masked off before the comparison. The test matches the one in
        // insertTileQuad, so the count equals the quads that setupTiles asks for; numbers below
        // the set's first one get none.
        const uint32_t number = tiles[cell] & kTMXFlippedMask;
        count += number != 0 && number >= firstGid;
    }
    return count;
}

// The sprite that lays out the layer's quads: its texture coordinates lie a hair inside the
// tile's rectangle, so that a pixel on a tile's edge samples the tile, not the next one of the
// image.
class InsetTile : public Sprite
{
public:
    // inset: tmx::kTileTexelInset in points.
    static InsetTile* create(Texture2D* texture, const Rect& rect, float inset)
    {
        auto* tile = new InsetTile();
        // Set before initWithTexture, so that texture coordinates worked out during initialisation
        // already go through the override with the right inset.
        tile->_inset = inset;
        if (tile->initWithTexture(texture, rect, false)) {
            tile->autorelease();
            return tile;
        }
        delete tile;
        return nullptr;
    }

protected:
    void setTextureCoords(Rect rect) override
    {
        // Moves each edge inwards by _inset: with an inset of 0.5, a 32 by 32 rectangle at (10,
        // 20) samples 31 by 31 from (10.5, 20.5). Only the texture coordinates shrink; the size of
        // the quad is not touched here.
        Sprite::setTextureCoords(Rect(rect.origin.x + _inset, rect.origin.y + _inset, rect.size.width - 2 * _inset,
                                      rect.size.height - 2 * _inset));
    }

private:
    float _inset = 0;
};
} // namespace

size_t TMXLayer::getQuadMemoryBudget()
{
    return tmx::layerMemoryBudget(tmx::LayerMemory::BatchQuads);
}

void TMXLayer::setQuadMemoryBudget(size_t bytes)
{
    tmx::setLayerMemoryBudget(tmx::LayerMemory::BatchQuads, bytes);
}

size_t TMXLayer::countTiles(const TMXLayerInfo* layerInfo, const TMXTilesetInfo* tilesetInfo)
{
    if (!layerInfo) return 0;
    // The check below is written as a negated conjunction so that a NaN side fails it too. With
    // both sides at most 1e9 the product stays within 1e18, which a long long holds.
    const Size& size = layerInfo->_layerSize;
    // A size the layer refuses has no cells to count.
    if (!(size.width >= 0 && size.height >= 0 && size.width <= 1e9f && size.height <= 1e9f)) return 0;
    return static_cast<size_t>(tileCount(layerInfo->_tiles, size, tilesetInfo));
}

TMXLayer* TMXLayer::create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    return create(tilesetInfo, layerInfo, mapInfo, nullptr);
}

TMXLayer* TMXLayer::create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo,
                           MapBudget* mapBudget)
{
    // Returns an autoreleased layer, or null when initialisation refuses. A refused layer has not
    // yet taken _tiles, so deleting it leaves the array with layerInfo.
    auto* layer = new TMXLayer();
    if (layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo, mapBudget)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

TMXLayer::~TMXLayer()
{
    TP_SAFE_RELEASE(_tileSet);
    TP_SAFE_RELEASE(_reusedTile);
    std::free(_tiles);
}

bool TMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    return initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo, nullptr);
}

bool TMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo,
                                   MapBudget* mapBudget)
{
    if (!layerInfo || !mapInfo) return false;
    if (!tmx::usableLayerSize(layerInfo->_layerSize, "TMXLayer", layerInfo->_name)) return false;
    const Size& size = layerInfo->_layerSize;
    // Weighed before anything is allocated: a small file can name millions of tiles.
    const ssize_t tiles = tileCount(layerInfo->_tiles, size, tilesetInfo);
    const size_t budgetBytes = getQuadMemoryBudget();
    const size_t budgetQuads = budgetBytes / kBytesPerQuad;
    // A layer on its own has the whole budget, and its spare room what its tiles leave.
    MapBudget own;
    own.quadsLeft = budgetQuads;
    // The min keeps the unsigned subtraction from wrapping: a budget of 1000 quads with 300 tiles
    // leaves 700 spare, with 1200 tiles it leaves 0.
    own.spareLeft = budgetQuads - std::min(budgetQuads, static_cast<size_t>(tiles));
    // With a shared budget the reference makes the subtractions further down visible to the map's
    // next layers; with none they only change the local copy.
    MapBudget& budget = mapBudget ? *mapBudget : own;
    // Rounds up, so that a need of a single byte reads as 1 MiB and not as 0.
    auto mebibytes = [](size_t quads) { return (quads * kBytesPerQuad + (size_t(1) << 20) - 1) >> 20; };
    if (static_cast<size_t>(tiles) > budget.quadsLeft) {
        const size_t taken = budgetQuads - std::min(budgetQuads, budget.quadsLeft);
        const std::string others =
            taken ? StringUtils::format(" (the map's other layers take %zu MiB of it)", mebibytes(taken)) : "";
        return refuse(
            "TMXLayer: layer '%s' of %lld cells has %zd tiles, whose quads need %zu MiB, past the budget of %zu "
            "MiB%s; left out",
            layerInfo->_name.c_str(), static_cast<long long>(size.width) * static_cast<long long>(size.height), tiles,
            mebibytes(static_cast<size_t>(tiles)), budgetBytes >> 20, others.c_str());
    }
    // Comes after the budget check, so a layer that is refused for its size never asks for its
    // texture.
    Texture2D* texture = tmx::loadTilesetTexture(tilesetInfo, layerInfo, "TMXLayer");
    if (!texture) return false;
    // Room for every tile from the start, and some for tiles set later, as far as the
    // budget allows: a grown atlas is allocated and uploaded again.
    const double wanted = size.width * static_cast<double>(size.height) * 0.35 + 1 - static_cast<double>(tiles);
    // Aims at room for about 35% of the cells: a layer of 100 by 100 with 2000 tiles wants about
    // 1501 more quads, while one with 5000 tiles gets a negative number and so no spare.
    // Subtracting tiles from quadsLeft cannot wrap, since a larger tile count was refused above.
    const size_t spare = wanted > 0
                             ? static_cast<size_t>(std::min<double>(
                                   wanted, static_cast<double>(std::min(budget.spareLeft, budget.quadsLeft - tiles))))
                             : 0;
    // At least one quad, so that a layer with no tiles and no spare room does not ask for an atlas
    // of capacity zero.
    const ssize_t capacity = std::max<ssize_t>(tiles + static_cast<ssize_t>(spare), 1);
    if (!SpriteBatchNode::initWithTexture(texture, capacity)) return false;
    // Charged only once the batch exists, so a failed layer costs the map nothing. The min matters
    // when the capacity was raised to 1 with no quads left: the unsigned count stays at 0.
    budget.quadsLeft -= std::min(budget.quadsLeft, static_cast<size_t>(capacity));
    budget.spareLeft -= std::min(budget.spareLeft, spare);

    _layerName = layerInfo->_name;
    _layerSize = size;
    // The pointer is taken, not the contents. From here on this layer frees the array with
    // std::free, in releaseMap or the destructor, so it must come from malloc or its kin.
    _tiles = layerInfo->_tiles;
    _opacity = layerInfo->_opacity;
    _properties = layerInfo->getProperties();
    _contentScaleFactor = Director::getInstance()->getContentScaleFactor();
    setTileSet(tilesetInfo);
    _mapTileSize = mapInfo->getTileSize();
    _layerOrientation = mapInfo->getOrientation();

    const Vec2 offset = tmx::layerOffset(_layerOrientation, _mapTileSize, layerInfo->_offset);
    // The offset is in pixels and node positions are in points, hence the division;
    // _contentScaleFactor has to be set before this.
    setPosition(offset.x / _contentScaleFactor, offset.y / _contentScaleFactor);
    _atlasIndexArray.reserve(static_cast<size_t>(tiles));
    setContentSize(Size(_layerSize.width * _mapTileSize.width, _layerSize.height * _mapTileSize.height) /
                   _contentScaleFactor);
    _useAutomaticVertexZ = false;
    _vertexZvalue = 0;
    return true;
}

void TMXLayer::setTileSet(TMXTilesetInfo* tileSet)
{
    if (tileSet == _tileSet) return;
    // The new set is retained before the old one is released, and the member changes last, so it
    // never names a set this layer holds no reference to.
    TP_SAFE_RETAIN(tileSet);
    TP_SAFE_RELEASE(_tileSet);
    _tileSet = tileSet;
}

void TMXLayer::releaseMap()
{
    // Gives up the cell data but keeps the quads. Afterwards validCoordinate refuses tile access,
    // and rangesInView returns false, so draw falls back to the whole atlas. The null pointer
    // keeps the destructor from freeing the array twice.
    std::free(_tiles);
    _tiles = nullptr;
    _atlasIndexArray.clear();
    _atlasIndexArray.shrink_to_fit();
    _released = true;
}

std::string TMXLayer::getDescription() const
{
    return StringUtils::format("<TMXLayer | tag = %d, size = %d,%d>", _tag, toIntegerClamped<int>(_mapTileSize.width),
                               toIntegerClamped<int>(_mapTileSize.height));
}

Value TMXLayer::getProperty(const std::string& propertyName) const
{
    return tmx::findProperty(_properties, propertyName);
}

// ---- geometry

Vec2 TMXLayer::getPositionAt(const Vec2& pos) const
{
    // Computed in pixels and converted to points at the end. Rows count downwards while node y
    // grows upwards, hence the H - y - 1: in an orthogonal layer of 10 rows with tiles 32 high,
    // row 0 lies at y = 288 and row 9 at 0.
    const float tw = _mapTileSize.width, th = _mapTileSize.height;
    const float W = _layerSize.width, H = _layerSize.height;
    Vec2 p;
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
        p = Vec2(pos.x * tw, (H - pos.y - 1) * th);
        break;
    case TMXOrientationHex: {
        const int column = toIntegerClamped<int>(pos.x);
        // Columns stand three quarters of a tile width apart, and odd ones sit half a tile lower.
        const float d = (column >= 0 && column % 2 == 1) ? -th * 0.5f : 0.0f;
        p = Vec2(pos.x * tw * 3 * 0.25f, (H - pos.y - 1) * th + d);
        break;
    }
    case TMXOrientationIso:
        // In a 10 by 10 layer of 64 by 32 tiles, cell (0, 0) lands at (288, 288). One column more
        // moves a tile right and down by half its size, one row more left and down.
        p = Vec2(tw * 0.5f * (W + pos.x - pos.y - 1), th * 0.5f * (2 * H - pos.x - pos.y - 2));
        break;
    case TMXOrientationStaggered: {
        const int row = toIntegerClamped<int>(pos.y);
        // Odd rows shift right by half a tile, and rows lie only half a tile height apart.
        const float d = (row >= 0 && row % 2 == 1) ? tw * 0.5f : 0.0f;
        p = Vec2(pos.x * tw + d, (H - pos.y - 1) * th * 0.5f);
        break;
    }
    default:
        break;
    }
    return Vec2(p.x / _contentScaleFactor, p.y / _contentScaleFactor);
}

void TMXLayer::applyVertexZProperty()
{
    const tmx::VertexZSetting setting = tmx::readVertexZ(_properties);
    if (!setting.present) return;
    if (setting.automatic) {
        _useAutomaticVertexZ = true;
        // Tiles at different depths rely on the depth buffer. The alpha test drops transparent
        // pixels, which would otherwise write depth and hide tiles behind them.
        setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST));
        if (GLProgram* program = getGLProgram()) {
            // OpenGL sets a uniform on the program in use, so the program has to be bound first.
            program->use();
            program->setUniformLocationWith1f(
                program->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE), setting.alphaValue);
        }
    } else {
        _vertexZvalue = setting.value;
    }
}

int TMXLayer::vertexZForTile(const Vec2& pos) const
{
    if (!_useAutomaticVertexZ) return _vertexZvalue;
    // Staggered rows stack like orthogonal ones.
    const int orientation = _layerOrientation == TMXOrientationStaggered ? TMXOrientationOrtho : _layerOrientation;
    return tmx::automaticVertexZ(orientation, _layerSize, pos);
}

Rect TMXLayer::tileRect(uint32_t gid, float scale) const
{
    return tmx::scaledTileRect(_tileSet, gid, scale);
}

// ---- set-up

void TMXLayer::setupTiles()
{
    Texture2D* texture = getTexture();
    _tileSet->_imageSize = texture->getContentSizeInPixels();
    // Neighbouring tiles of the sheet must not bleed into each other.
    texture->setAliasTexParameters();
    // Has to run before the loop below, because vertexZForTile reads the two fields it sets.
    applyVertexZProperty();
    if (!_tiles) return;
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    // Room for every tile at once: growing step by step re-uploads the atlas each time.
    const ssize_t quads = tileCount(_tiles, _layerSize, _tileSet);
    if (quads > _textureAtlas->getCapacity() && !_textureAtlas->resizeCapacity(quads)) {
        log("TMXLayer: layer '%s' has no memory for its %zd tiles; none are drawn", _layerName.c_str(), quads);
        // Keeps appendTile from trying again tile by tile after the atlas failed to grow.
        _atlasFull = true;
        return;
    }
    // Row by row, left to right, is ascending cell order: in a layer 10 wide, cell (3, 2) has
    // index 23. appendTile puts each quad at the end, so this order is what keeps _atlasIndexArray
    // sorted.
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const uint32_t gid = _tiles[x + y * W];
            if (gid != 0) appendTile(gid, Vec2(static_cast<float>(x), static_cast<float>(y)));
        }
    }
}

void TMXLayer::setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid)
{
    tmx::setupTileSprite(sprite, getPositionAt(pos), static_cast<float>(vertexZForTile(pos)), _opacity, gid);
}

Sprite* TMXLayer::reusableTileFor(const Rect& rect)
{
    // One sprite serves to lay out quad after quad, so the result is only good until the next
    // call. It never becomes a child; the layer holds it by the retain below and lets it go in the
    // destructor.
    if (!_reusedTile) {
        _reusedTile = InsetTile::create(getTexture(), rect, tmx::kTileTexelInset / _contentScaleFactor);
        _reusedTile->setBatchNode(this);
        _reusedTile->retain();
    } else {
        // Detached while its rectangle changes, so the quad it last wrote stays as it is.
        _reusedTile->setBatchNode(nullptr);
        _reusedTile->setTextureRect(rect, false, rect.size);
        _reusedTile->setBatchNode(this);
    }
    return _reusedTile;
}

bool TMXLayer::insertTileQuad(uint32_t gid, const Vec2& pos, ssize_t atlasIndex)
{
    const uint32_t number = gid & kTMXFlippedMask;
    if (number == 0 || number < static_cast<uint32_t>(_tileSet->_firstGid)) return false;
    const int z = tmx::cellIndex(pos, _layerSize);
    Sprite* tile = reusableTileFor(tileRect(gid, _contentScaleFactor));
    setupTileSprite(tile, pos, gid);
    // The quad count shows whether the insertion worked. An entry goes into _atlasIndexArray only
    // when it grew, so the two stay the same length.
    const ssize_t before = _textureAtlas->getTotalQuads();
    insertQuadFromSprite(tile, atlasIndex);
    if (_textureAtlas->getTotalQuads() == before) {
        // Only memory runs out here; one line says so, not one per tile.
        if (!_atlasFull)
            logError("TMXLayer: layer '%s' has no memory for the quad of tile %d; tiles that find none are not drawn",
                     _layerName.c_str(), z);
        _atlasFull = true;
        return false;
    }
    // Inserting at the quad's own position shifts the later entries by one, just as the later
    // quads moved in the atlas.
    _atlasIndexArray.insert(_atlasIndexArray.begin() + atlasIndex, z);
    return true;
}

void TMXLayer::appendTile(uint32_t gid, const Vec2& pos)
{
    if (_atlasFull) return;
    insertTileQuad(gid, pos, static_cast<ssize_t>(_atlasIndexArray.size()));
}

ssize_t TMXLayer::atlasIndexForExistingTile(int tileIndex) const
{
    // With entries 3, 7, 9, cell 7 gives position 1 and cell 8 gives -1. A cell can hold a number
    // and still have no quad, so callers must handle -1.
    auto it = std::lower_bound(_atlasIndexArray.begin(), _atlasIndexArray.end(), tileIndex);
    if (it == _atlasIndexArray.end() || *it != tileIndex) return -1;
    return it - _atlasIndexArray.begin();
}

ssize_t TMXLayer::atlasIndexForNewTile(int tileIndex) const
{
    // The position that keeps the array sorted: with entries 3, 7, 9, a new cell 8 goes to
    // position 2. The cell must not have an entry yet, or it would end up with two.
    return std::upper_bound(_atlasIndexArray.begin(), _atlasIndexArray.end(), tileIndex) - _atlasIndexArray.begin();
}

void TMXLayer::insertTile(uint32_t gid, const Vec2& pos)
{
    const int z = tmx::cellIndex(pos, _layerSize);
    const ssize_t index = atlasIndexForNewTile(z);
    // On failure the cell keeps its old value, so the map does not claim a tile that has no quad.
    if (!insertTileQuad(gid, pos, index)) return;
    for (Node* child : _children) {
        auto* sprite = static_cast<Sprite*>(child);
        // Child sprites remember their quad by position, and the quads from index on have moved up
        // by one.
        if (sprite->getAtlasIndex() >= index) sprite->setAtlasIndex(sprite->getAtlasIndex() + 1);
    }
    _tiles[z] = gid;
}

void TMXLayer::replaceTile(uint32_t gid, const Vec2& pos)
{
    const int z = tmx::cellIndex(pos, _layerSize);
    const ssize_t index = atlasIndexForExistingTile(z);
    if (index < 0) return;
    Sprite* tile = reusableTileFor(tileRect(gid, _contentScaleFactor));
    setupTileSprite(tile, pos, gid);
    // Points the shared sprite at the tile's existing quad, so that updateTransform rewrites it in
    // place. The number of quads and the sorted array do not change.
    tile->setAtlasIndex(index);
    tile->setDirty(true);
    tile->updateTransform();
    _tiles[z] = gid;
}

// ---- tile access

bool TMXLayer::validCoordinate(const Vec2& pos, const char* operation) const
{
    if (_released || !_tiles) {
        return refuse("TMXLayer: %s on layer '%s' after its tiles were released", operation, _layerName.c_str());
    }
    return tmx::insideLayer(pos, _layerSize, "TMXLayer", operation, _layerName);
}

uint32_t TMXLayer::getTileGIDAt(const Vec2& pos, uint32_t* flags) const
{
    // A refused position and an empty cell both give 0. On refusal flags is left untouched, so
    // callers should initialise it, as setTileGID does.
    if (!validCoordinate(pos, "getTileGIDAt")) return 0;
    const uint32_t value = _tiles[tmx::cellIndex(pos, _layerSize)];
    // The flip bits are returned in place, not shifted down, so they can be combined with a number
    // again by a plain or.
    if (flags) *flags = value & kTMXFlipedAll;
    return value & kTMXFlippedMask;
}

Sprite* TMXLayer::getTileAt(const Vec2& pos)
{
    if (!validCoordinate(pos, "getTileAt")) return nullptr;
    const int z = tmx::cellIndex(pos, _layerSize);
    const uint32_t gid = _tiles[z];
    if ((gid & kTMXFlippedMask) == 0) return nullptr;
    // Children carry their cell index as tag, so a second call for the same cell returns the same
    // sprite.
    if (auto* existing = static_cast<Sprite*>(getChildByTag(z))) return existing;
    const ssize_t index = atlasIndexForExistingTile(z);
    if (index < 0) return nullptr;

    Sprite* tile = Sprite::createWithTexture(getTexture(), tileRect(gid, _contentScaleFactor), false);
    tile->setBatchNode(this);
    setupTileSprite(tile, pos, gid);
    // The sprite adopts the quad already at index. Adding it the usual way would give the cell a
    // second quad that _atlasIndexArray knows nothing of.
    addSpriteWithoutQuad(tile, static_cast<int>(index), z);
    tile->setDirty(true);
    return tile;
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& pos, uint32_t flags)
{
    if (!validCoordinate(pos, "setTileGID")) return;
    uint32_t currentFlags = 0;
    const uint32_t current = getTileGIDAt(pos, &currentFlags);
    if (current == gid && currentFlags == flags) return;
    // Clearing a cell ignores flags; an empty cell has no quad to flip.
    if (gid == 0) {
        removeTileAt(pos);
        return;
    }
    const uint32_t value = gid | flags;
    const int z = tmx::cellIndex(pos, _layerSize);
    // An empty cell needs a new quad, while a filled one keeps its quad and has it rewritten,
    // through its sprite if it has one and through the shared sprite otherwise.
    if (current == 0) {
        insertTile(value, pos);
        return;
    }
    if (auto* sprite = static_cast<Sprite*>(getChildByTag(z))) {
        const Rect rect = tileRect(gid, _contentScaleFactor);
        sprite->setTextureRect(rect, false, rect.size);
        if (flags) setupTileSprite(sprite, pos, value);
        _tiles[z] = value;
    } else {
        replaceTile(value, pos);
    }
}

void TMXLayer::removeTileAt(const Vec2& pos)
{
    if (!validCoordinate(pos, "removeTileAt")) return;
    const int z = tmx::cellIndex(pos, _layerSize);
    if ((_tiles[z] & kTMXFlippedMask) == 0) return;
    const ssize_t index = atlasIndexForExistingTile(z);
    _tiles[z] = 0;
    if (index < 0) return;
    _atlasIndexArray.erase(_atlasIndexArray.begin() + index);
    if (auto* sprite = static_cast<Sprite*>(getChildByTag(z))) {
        // Calls the base class on purpose. The cell's entry is already gone, so this class's
        // removeChild would look up the sprite's index and clear the next tile: with 3, 7, 9 and
        // cell 7 erased, position 1 now names cell 9. The return skips the steps below, which
        // serve tiles without a sprite.
        SpriteBatchNode::removeChild(sprite, true);
        return;
    }
    _textureAtlas->removeQuadAtIndex(index);
    for (Node* child : _children) {
        auto* sprite = static_cast<Sprite*>(child);
        // Removing the quad moved the later ones down by one, so the sprites that own them follow.
        if (sprite->getAtlasIndex() >= index) sprite->setAtlasIndex(sprite->getAtlasIndex() - 1);
    }
}

// ---- children

void TMXLayer::addChild(Node* /*child*/, int /*zOrder*/, int /*tag*/)
{
    // A child added from outside would bring a quad without an entry in _atlasIndexArray, and
    // cells would no longer match their quads.
    refuse("TMXLayer: addChild is not supported; use setTileGID or getTileAt");
    return;
}

// The form addChild(child) and a named child reach: a sprite would otherwise join the batch.
void TMXLayer::addChild(Node* /*child*/, int /*zOrder*/, const std::string& /*name*/)
{
    refuse("TMXLayer: addChild is not supported; use setTileGID or getTileAt");
    return;
}

void TMXLayer::removeChild(Node* child, bool cleanup)
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    // A null child, a node that is not a sprite and a sprite of another parent are all ignored.
    if (!sprite || sprite->getParent() != this) return;
    const ssize_t index = sprite->getAtlasIndex();
    // The cell is found through the sprite's atlas index, so it has to be cleared before the base
    // class takes the sprite out. Once the map is released there is no cell data left, and only
    // the sprite goes.
    if (!_released && _tiles && index >= 0 && index < static_cast<ssize_t>(_atlasIndexArray.size())) {
        _tiles[_atlasIndexArray[static_cast<size_t>(index)]] = 0;
        _atlasIndexArray.erase(_atlasIndexArray.begin() + index);
    }
    SpriteBatchNode::removeChild(sprite, cleanup);
}

// ---- drawing

namespace {
// Ranges this close draw as one: a few quads off screen cost less than another draw.
constexpr ssize_t kMergeGap = 32;
// Past this many ranges the span from the first to the last draws instead.
constexpr size_t kMaxRanges = 256;
} // namespace

bool TMXLayer::rangesInView(const Mat4& transform, std::vector<std::pair<ssize_t, ssize_t>>& ranges) const
{
    // Fills ranges with pairs of first quad and count. False means the view cannot be worked out
    // and the caller should draw everything; true with no ranges means nothing is in view.
    ranges.clear();
    if (_released || !_tiles || !_tileSet) return false;
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    const ssize_t total = _textureAtlas->getTotalQuads();
    // Without exactly one entry per quad, positions in the array would not be positions in the
    // atlas.
    if (W <= 0 || H <= 0 || static_cast<ssize_t>(_atlasIndexArray.size()) != total) return false;

    // Cells step along two axes; odd rows or columns of the hexagonal and staggered
    // layouts sit up to half a cell off them, which the pad covers.
    tmx::TileFootprint footprint;
    footprint.origin = getPositionAt(Vec2::ZERO);
    // Measured over two cells and halved, so the shift of odd rows or columns cancels out. With
    // staggered tiles of 64 by 32 at scale 1, row 2 lies 32 below row 0, a step of (0, -16); row 1
    // alone would add 32 sideways.
    footprint.columnStep = (getPositionAt(Vec2(2, 0)) - footprint.origin) * 0.5f;
    footprint.rowStep = (getPositionAt(Vec2(0, 2)) - footprint.origin) * 0.5f;
    footprint.pad = std::max(footprint.columnStep.length(), footprint.rowStep.length());
    // A tile reaches up and right of its corner by its own size, which may pass the cell's.
    double reach = std::max(_tileSet->_tileSize.width, _tileSet->_tileSize.height);
    for (const auto& entry : _tileSet->_tileImages)
        reach = std::max<double>(reach, std::max(entry.second.rect.size.width, entry.second.rect.size.height));
    footprint.reach = reach / _contentScaleFactor;
    tmx::depthPlane(
        W, H, [this](const Vec2& pos) { return vertexZForTile(pos); }, footprint);
    footprint.width = W;
    footprint.height = H;
    const tmx::CellRange cells =
        tmx::cellsInView(Director::getInstance()->getMatrix(MATRIX_STACK_PROJECTION) * transform, footprint);
    // The ends of the cell range are exclusive; these are the last column and row inside it.
    const int colStart = cells.columnStart, colEnd = cells.columnEnd - 1;
    const int rowStart = cells.rowStart, rowEnd = cells.rowEnd - 1;

    // Takes an exclusive end but stores a count. With quads 0 to 9 in the last range, a span from
    // 40 to 50 leaves a gap of 30 and joins it as (0, 50), while one starting at 43 leaves 33 and
    // opens a new range. Spans must arrive in ascending order of their first quad to merge.
    auto add = [&ranges](ssize_t first, ssize_t end) {
        if (end <= first) return;
        if (!ranges.empty() && first - (ranges.back().first + ranges.back().second) <= kMergeGap &&
            first >= ranges.back().first) {
            ranges.back().second = std::max(ranges.back().first + ranges.back().second, end) - ranges.back().first;
            return;
        }
        ranges.emplace_back(first, end - first);
    };
    if (colStart <= colEnd && rowStart <= rowEnd) {
        const auto begin = _atlasIndexArray.begin();
        for (int y = rowStart; y <= rowEnd; ++y) {
            // The visible cells of a row are consecutive numbers, so their quads are neighbours
            // too. In a layer 10 wide, columns 2 to 5 of row 3 are cells 32 up to but not
            // including 36; empty cells among them simply have no entry.
            const int from = y * W + colStart, to = y * W + colEnd + 1;
            const auto first = std::lower_bound(begin, _atlasIndexArray.end(), from);
            const auto end = std::lower_bound(first, _atlasIndexArray.end(), to);
            add(first - begin, end - begin);
        }
    }
    // Tiles turned into sprites may have been moved anywhere: theirs always draw.
    bool sorted = true;
    for (Sprite* sprite : _descendants) {
        const ssize_t index = sprite->getAtlasIndex();
        if (index < 0 || index >= total) continue;
        // A sprite whose quad lies before the last range breaks the ascending order that add
        // needs. From then on quads are collected singly, then sorted and merged below.
        if (!ranges.empty() && index < ranges.back().first) sorted = false;
        if (sorted) {
            add(index, index + 1);
        } else {
            ranges.emplace_back(index, 1);
        }
    }
    if (!sorted) {
        std::sort(ranges.begin(), ranges.end());
        std::vector<std::pair<ssize_t, ssize_t>> merged;
        // The swap leaves ranges empty, and add, which holds it by reference, fills it again in
        // sorted order.
        merged.swap(ranges);
        for (const auto& range : merged)
            add(range.first, range.first + range.second);
    }
    if (ranges.size() > kMaxRanges) {
        const ssize_t first = ranges.front().first;
        ssize_t end = 0;
        for (const auto& range : ranges)
            end = std::max(end, range.first + range.second);
        ranges.assign(1, std::make_pair(first, end - first));
    }
    return true;
}

void TMXLayer::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    const ssize_t total = _textureAtlas ? _textureAtlas->getTotalQuads() : 0;
    if (total == 0) return;
    // Sprites handed out by getTileAt may have moved or changed since the last frame; this brings
    // their quads up to date before drawing.
    for (Node* child : _children)
        child->updateTransform();
    if (!rangesInView(transform, _drawnRanges)) _drawnRanges.assign(1, std::make_pair(ssize_t(0), total));
    if (_drawnRanges.empty()) return;
    // The renderer runs the command after this method has returned, so the transform and the
    // ranges are kept in members. The callback captures this, so the layer must live until the
    // command has run.
    _drawTransform = transform;
    _drawCommand.init(_globalZOrder);
    if (!_drawCommand.callback) _drawCommand.callback = [this]() { drawRanges(); };
    renderer->addCommand(&_drawCommand);
}

void TMXLayer::drawRanges()
{
    GLProgram* program = getGLProgram();
    if (!program || !_textureAtlas) return;
    // The program is bound before its uniforms are set, with the transform saved by draw.
    program->use();
    program->setUniformsForBuiltins(_drawTransform);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    _textureAtlas->drawQuadRanges(_drawnRanges);
}

} // namespace talp
