#include "talp/effects/FastTMXLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "talp/effects/TMXMapHelpers.h"
#include "talp/effects/TMXTileMeans.h"
#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/NumberCast.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Primitive.h"
#include "talp/render/PrimitiveCommand.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"

namespace talp {
namespace experimental {

FastTMXLayer* FastTMXLayer::create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    auto* layer = new FastTMXLayer();
    if (layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

FastTMXLayer::FastTMXLayer() {}

FastTMXLayer::~FastTMXLayer()
{
    TP_SAFE_RELEASE(_tileSet);
    for (Texture2D* texture : _textures)
        TP_SAFE_RELEASE(texture);
    std::free(_tiles);
}

bool FastTMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    if (!layerInfo || !mapInfo) return false;
    if (!tmx::usableLayerSize(layerInfo->_layerSize, "FastTMXLayer", layerInfo->_name)) return false;
    if (!tilesetInfo) {
        tmx::loadTilesetTexture(nullptr, layerInfo, "FastTMXLayer"); // says why
        return false;
    }
    setTileSet(tilesetInfo);
    if (tilesetInfo->hasSeparateImages() && !tilesetInfo->isCollectionOfOneImage()) {
        loadTileImages(layerInfo);
    } else if (Texture2D* texture = tmx::loadTilesetTexture(tilesetInfo, layerInfo, "FastTMXLayer")) {
        texture->retain();
        _textures.push_back(texture);
        _textureSlots[tilesetInfo->singleImagePath()] = 0;
    }
    if (_textures.empty()) return false;
    _texture = _textures[0];
    _largestTile = tilesetInfo->_tileSize;
    for (const auto& entry : tilesetInfo->_tileImages) {
        _largestTile.width = std::max(_largestTile.width, entry.second.rect.size.width);
        _largestTile.height = std::max(_largestTile.height, entry.second.rect.size.height);
    }
    _contentScaleFactor = Director::getInstance()->getContentScaleFactor();
    _layerName = layerInfo->_name;
    _layerSize = layerInfo->_layerSize;
    _tiles = layerInfo->_tiles;
    _properties = layerInfo->getProperties();
    setOpacity(layerInfo->_opacity);
    _mapTileSize = mapInfo->getTileSize();
    _layerOrientation = mapInfo->getOrientation();

    // Staggered layers are not laid out here, so their offset is not applied either.
    const Vec2 offset = _layerOrientation == TMXOrientationStaggered
                            ? Vec2::ZERO
                            : tmx::layerOffset(_layerOrientation, _mapTileSize, layerInfo->_offset);
    setPosition(offset.x / _contentScaleFactor, offset.y / _contentScaleFactor);
    setContentSize(Size(_layerSize.width * _mapTileSize.width, _layerSize.height * _mapTileSize.height) /
                   _contentScaleFactor);
    updateTileToNode();
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    _useAutomaticVertexZ = false;
    _vertexZvalue = 0;
    return true;
}

void FastTMXLayer::loadTileImages(TMXLayerInfo* layerInfo)
{
    // Slot 0 is the first image that loads; the layer needs at least one.
    for (const auto& entry : _tileSet->_tileImages) {
        const std::string& path = entry.second.imagePath;
        if (_textureSlots.count(path)) continue;
        Texture2D* texture = tmx::loadTileImage(_tileSet, path, layerInfo, "FastTMXLayer");
        if (!texture) {
            _textureSlots[path] = static_cast<size_t>(-1);
            continue;
        }
        texture->retain();
        _textureSlots[path] = _textures.size();
        _textures.push_back(texture);
    }
    if (_textures.empty())
        logError("FastTMXLayer: layer '%s' has no image of its tile set that loads", layerInfo->_name.c_str());
}

bool FastTMXLayer::tileSource(uint32_t gid, size_t& texture, Rect& rect) const
{
    if (!_tileSet) return false;
    if (!_tileSet->hasSeparateImages()) {
        texture = 0;
        rect = _tileSet->getRectForGID(gid);
        return true;
    }
    const long long id = static_cast<long long>(gid & kTMXFlippedMask) - _tileSet->_firstGid;
    if (id < 0 || id > 0x7FFFFFFF) return false;
    auto it = _tileSet->_tileImages.find(static_cast<int>(id));
    if (it == _tileSet->_tileImages.end()) return false;
    auto slot = _textureSlots.find(it->second.imagePath);
    if (slot == _textureSlots.end() || slot->second >= _textures.size()) return false;
    texture = slot->second;
    rect = it->second.rect;
    return rect.size.width > 0 && rect.size.height > 0;
}

void FastTMXLayer::setTileSet(TMXTilesetInfo* tileSet)
{
    if (tileSet == _tileSet) return;
    TP_SAFE_RETAIN(tileSet);
    TP_SAFE_RELEASE(_tileSet);
    _tileSet = tileSet;
}

std::string FastTMXLayer::getDescription() const
{
    return StringUtils::format("<FastTMXLayer | tag = %d, size = %d,%d>", _tag,
                               toIntegerClamped<int>(_mapTileSize.width), toIntegerClamped<int>(_mapTileSize.height));
}

Value FastTMXLayer::getProperty(const std::string& propertyName) const
{
    return tmx::findProperty(_properties, propertyName);
}

// ---- geometry

void FastTMXLayer::updateTileToNode()
{
    const float w = _mapTileSize.width / _contentScaleFactor;
    const float h = _mapTileSize.height / _contentScaleFactor;
    const float W = _layerSize.width, H = _layerSize.height;
    const float offY = (H - 1) * h;
    Mat4 m = Mat4::IDENTITY;
    // Column-major: m[0] m[4] m[12] is the x row, m[1] m[5] m[13] the y row.
    auto setRows = [&m](float m11, float m12, float m14, float m21, float m22, float m24) {
        m.m[0] = m11;
        m.m[4] = m12;
        m.m[12] = m14;
        m.m[1] = m21;
        m.m[5] = m22;
        m.m[13] = m24;
    };
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
        setRows(w, 0, 0, 0, -h, offY);
        break;
    case TMXOrientationIso:
        setRows(w / 2, -w / 2, (W - 1) * w / 2, -h / 2, -h / 2, offY);
        break;
    case TMXOrientationHex:
        setRows(h * 0.8660254f, 0, 0, -h / 2, -h, offY);
        break;
    default:
        break;
    }
    _tileToNodeTransform = m;
}

Vec2 FastTMXLayer::getPositionAt(const Vec2& pos) const
{
    return applyTransformToPoint(pos, _tileToNodeTransform);
}

void FastTMXLayer::applyVertexZProperty()
{
    const tmx::VertexZSetting setting = tmx::readVertexZ(_properties);
    if (!setting.present) return;
    if (setting.automatic) {
        _useAutomaticVertexZ = true;
        GLProgram* program =
            GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST);
        if (!program) return;
        setGLProgram(program);
        program->use();
        program->setUniformLocationWith1f(program->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE),
                                          setting.alphaValue);
    } else {
        _vertexZvalue = setting.value;
    }
}

int FastTMXLayer::vertexZForTile(const Vec2& pos) const
{
    if (!_useAutomaticVertexZ) return _vertexZvalue;
    return tmx::automaticVertexZ(_layerOrientation, _layerSize, pos);
}

void FastTMXLayer::setupTiles()
{
    // A layer made by a script has neither.
    if (!_tileSet || !_texture) return;
    _tileSet->_imageSize = _texture->getContentSizeInPixels();
    // Neighbouring tiles of the sheet must not bleed into each other.
    for (Texture2D* texture : _textures)
        texture->setAliasTexParameters();
    applyVertexZProperty();
}

void FastTMXLayer::setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid)
{
    tmx::setupTileSprite(sprite, getPositionAt(pos), static_cast<float>(vertexZForTile(pos)), getOpacity(), gid);
}

// ---- geometry buffers

int FastTMXLayer::getQuadOfTile(const Vec2& pos) const
{
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    if (!(pos.x >= 0 && pos.y >= 0 && pos.x < W && pos.y < H)) return -1;
    return _geometry.quadOfCell(static_cast<int>(pos.x), static_cast<int>(pos.y));
}

void FastTMXLayer::layoutChunks()
{
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    _builtSize = _layerSize;
    // Rows are placed from the bottom one up: a new height moves them all.
    updateTileToNode();
    _geometry.layout(W, H);
    _far.layout(_geometry.count(), _geometry.blocksAcross(), _geometry.blocksDown());
}

bool FastTMXLayer::tileQuad(int x, int y, V3F_C4B_T2F_Quad& quad, int& vertexZ, int& texture) const
{
    const uint32_t gid = _tiles ? _tiles[static_cast<long long>(y) * static_cast<int>(_layerSize.width) + x] : 0;
    if (gid == 0) return false;
    size_t slot = 0;
    Rect r;
    if (!tileSource(gid, slot, r)) return false;
    const bool collection = _tileSet->hasSeparateImages();
    const Size texSize = collection ? _textures[slot]->getContentSizeInPixels() : _tileSet->_imageSize;
    // A tile of a collection is as large as its own rectangle.
    const float qw = (collection ? r.size.width : _tileSet->_tileSize.width) / _contentScaleFactor;
    const float qh = (collection ? r.size.height : _tileSet->_tileSize.height) / _contentScaleFactor;
    const Vec2 tile(static_cast<float>(x), static_cast<float>(y));
    vertexZ = vertexZForTile(tile);
    texture = static_cast<int>(slot);
    quad = tmx::ChunkGeometry::tileQuad(getPositionAt(tile), static_cast<float>(vertexZ), qw, qh, gid, r, texSize);
    return true;
}

void FastTMXLayer::buildChunk(size_t index, const std::vector<char>& wanted)
{
    const bool made =
        _geometry.build(index, wanted, [this](int x, int y, V3F_C4B_T2F_Quad& quad, int& z, int& texture) {
            return tileQuad(x, y, quad, z, texture);
        });
    // Drawn without buffers it would show nothing: one line for the layer.
    if (!made && !_bufferFailureLogged) {
        logError("FastTMXLayer: couldn't create the buffers of layer '%s'; some of its tiles are not drawn",
                 _layerName.c_str());
        _bufferFailureLogged = true;
    }
}

// ---- the far level

bool FastTMXLayer::prepareFarLevel()
{
    if (_far.state() == tmx::FarPictures::State::Unknown) {
        // Layouts whose cells step evenly along columns and rows; staggered layers are not
        // laid out here.
        const bool laidOut = _layerOrientation == TMXOrientationOrtho || _layerOrientation == TMXOrientationIso ||
                             _layerOrientation == TMXOrientationHex;
        bool ok = laidOut && _tileSet && !_textures.empty();
        if (ok) {
            const Vec2 origin = getPositionAt(Vec2::ZERO);
            const Vec2 column = getPositionAt(Vec2(1, 0)) - origin, row = getPositionAt(Vec2(0, 1)) - origin;
            // A part of a tile's picture draws over that part of its cell only when the picture
            // is its cell's size and the cells stand upright on the grid.
            const Size tile = _tileSet->_tileSize;
            const bool parts = _layerOrientation == TMXOrientationOrtho && !_tileSet->hasSeparateImages() &&
                               tile.width == _mapTileSize.width && tile.height == _mapTileSize.height;
            ok = _far.readTileMeans(
                *_tileSet, _textures,
                [this](uint32_t gid, size_t& slot, Rect& rect) { return tileSource(gid, slot, rect); },
                std::fabs(column.x * row.y - column.y * row.x) * _contentScaleFactor * _contentScaleFactor,
                parts ? kFinestSplit : 1);
            _mostSplit = ok ? _far.tileParts().finest : 0;
        }
        // Four vertices a chunk, addressed by 16-bit indices.
        ok = ok && _geometry.count() * 4 <= 65536;
        if (!ok && laidOut)
            log("FastTMXLayer: the tile-set image of layer '%s' can't be read back; its tiles draw one by one however "
                "far it is seen",
                _layerName.c_str());
        _far.setState(ok ? tmx::FarPictures::State::Ready : tmx::FarPictures::State::Unavailable);
    }
    return _far.prepare();
}

tmx::CellRange FastTMXLayer::cellsInView(const Mat4& toClip) const
{
    return tmx::cellsInView(toClip, tileFootprint());
}

tmx::TileFootprint FastTMXLayer::tileFootprint() const
{
    tmx::TileFootprint footprint;
    footprint.origin = getPositionAt(Vec2::ZERO);
    footprint.columnStep = getPositionAt(Vec2(1, 0)) - footprint.origin;
    footprint.rowStep = getPositionAt(Vec2(0, 1)) - footprint.origin;
    // Tiles taller or wider than the grid reach into the view from cells outside it.
    footprint.reach = std::max(_largestTile.width, _largestTile.height) / _contentScaleFactor;
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    tmx::depthPlane(
        W, H, [this](const Vec2& pos) { return vertexZForTile(pos); }, footprint);
    footprint.width = W;
    footprint.height = H;
    return footprint;
}

bool FastTMXLayer::isBlockOfTileDrawnFar(const Vec2& pos) const
{
    size_t chunk = 0;
    int block = 0;
    return blockOfTile(pos, chunk, block) && _far.isBlockDrawnFar(chunk, block);
}

int FastTMXLayer::getBlockOfTileSplit(const Vec2& pos) const
{
    size_t chunk = 0;
    int block = 0;
    return blockOfTile(pos, chunk, block) ? _far.blockSplit(chunk, block) : 0;
}

bool FastTMXLayer::blockOfTile(const Vec2& pos, size_t& chunk, int& block) const
{
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    if (!(pos.x >= 0 && pos.y >= 0 && pos.x < W && pos.y < H) || _geometry.count() == 0) return false;
    const int x = static_cast<int>(pos.x), y = static_cast<int>(pos.y);
    chunk = _geometry.chunkOf(x, y);
    block = ((y % _geometry.chunkHeight()) / kBlockCells) * _geometry.blocksAcross() +
            (x % _geometry.chunkWidth()) / kBlockCells;
    return true;
}

bool FastTMXLayer::showFar(size_t index, const Level& level)
{
    int x0, y0, x1, y1;
    _geometry.cellsOf(index, x0, y0, x1, y1);
    if (!_far.showChunk(index, x0, y0, x1, y1, level)) return false;
    // Far, its tiles' geometry is not needed.
    if (_geometry.isBuilt(index)) {
        _far.dropBlocks(index);
        _geometry.dropBuilt([index](size_t c) { return c == index; });
    }
    return true;
}

// What one culling works out on the way: the view, the chunks in its range and their levels,
// and how many new pictures of each size they want.
struct FastTMXLayer::Culling
{
    tmx::CellRange cells;
    Mat4 toClip;
    tmx::TileFootprint where;
    Size viewport;
    bool farLevel = false;
    int cx0 = 0, cx1 = -1, cy0 = 0, cy1 = -1;
    std::vector<Level> levels; // per chunk of the range, row-major
    std::vector<Level> blockLevels;
    std::map<size_t, size_t> blockStart; // chunk -> its blocks' first level in blockLevels
    std::map<std::pair<int, int>, int> newPictures;
    std::vector<char> tiled, pictured, blockInView;
    bool ringDropped = false;
    int inView = 0, left = 0;
    Level& levelOf(int cx, int cy) { return levels[static_cast<size_t>(cy - cy0) * (cx1 - cx0 + 1) + (cx - cx0)]; }
    bool inRange(int cx, int cy, int ring) const
    {
        return cx1 >= cx0 && cx >= cx0 - ring && cx <= cx1 + ring && cy >= cy0 - ring && cy <= cy1 + ring;
    }
    // What is left to make of pictures of this size, this one included, once the pages' free
    // slots are used.
    int expected(int width, int height)
    {
        auto wanted = newPictures.find({width, height});
        return wanted != newPictures.end() ? std::max(1, wanted->second--) : 1;
    }
};

FastTMXLayer::Level FastTMXLayer::cellsLevel(const Culling& culling, int x0, int y0, int x1, int y1, bool block) const
{
    // The part in view decides, measured where its tiles are largest.
    const tmx::CellRange& cells = culling.cells;
    const tmx::CellsOnScreen seen = tmx::measureCells(culling.toClip, culling.where, std::max(x0, cells.columnStart),
                                                      std::max(y0, cells.rowStart), std::min(x1, cells.columnEnd),
                                                      std::min(y1, cells.rowEnd), culling.viewport, 4 * kFarTilePixels);
    // Tiles shown near their image's size draw as tiles, whatever split their parts allow.
    const double mostPictured =
        _tileSet ? kPicturedShare * std::min(_tileSet->_tileSize.width, _tileSet->_tileSize.height) : 0;
    return tmx::FarPictures::levelFor(seen, x1 - x0, y1 - y0, kFarTilePixels, _partsAllowed ? _mostSplit : 0,
                                      mostPictured, block);
}

bool FastTMXLayer::cellsReachView(const Culling& culling, int x0, int y0, int x1, int y1) const
{
    return tmx::cellsReachView(culling.toClip, culling.where, x0, y0, x1, y1);
}

bool FastTMXLayer::chunkInRange(const Culling& culling, size_t c, int ring) const
{
    const int columns = _geometry.chunkColumns();
    return culling.inRange(static_cast<int>(c % static_cast<size_t>(columns)),
                           static_cast<int>(c / static_cast<size_t>(columns)), ring);
}

void FastTMXLayer::cullTiles(const tmx::CellRange& cells, const Mat4& toClip)
{
    Culling culling;
    culling.cells = cells;
    culling.toClip = toClip;
    culling.where = tileFootprint();
    // What was on screen draws nothing unless it is on screen again.
    _geometry.clearShown();
    _far.setCells(_tiles, static_cast<long long>(_layerSize.width),
                  static_cast<uint32_t>(std::max(0, _tileSet->_firstGid)), _tileToNodeTransform, culling.where,
                  Vec2(_tileSet->_tileSize.width, _tileSet->_tileSize.height) / (2 * _contentScaleFactor));
    // The chunks in view get geometry; those more than one chunk away lose theirs, and their
    // pictures.
    if (_tiles && _geometry.count() > 0 && !cells.empty()) {
        culling.cx0 = cells.columnStart / _geometry.chunkWidth();
        culling.cx1 = (cells.columnEnd - 1) / _geometry.chunkWidth();
        culling.cy0 = cells.rowStart / _geometry.chunkHeight();
        culling.cy1 = (cells.rowEnd - 1) / _geometry.chunkHeight();
    }
    _geometry.dropBuilt([&](size_t c) {
        const bool near = chunkInRange(culling, c, 1);
        if (!near) _far.dropBlocks(c);
        return !near;
    });
    _far.beginCulling([&](size_t c) { return !chunkInRange(culling, c, 1); });
    culling.farLevel = culling.cx1 >= culling.cx0 && prepareFarLevel();
    culling.viewport = tmx::viewportPixels();
    culling.levels.resize(static_cast<size_t>(std::max(0, culling.cx1 - culling.cx0 + 1)) *
                          std::max(0, culling.cy1 - culling.cy0 + 1));
    culling.tiled.assign(_geometry.count(), 0);
    culling.pictured.assign(_geometry.count(), 0);
    // Each chunk's level first, decided by the chunk's own part in view (tilted, its far rows
    // are pictures and its near ones tiles), so that the new pictures of one size share a
    // texture made for as many as there are; then each shows its geometry or its picture.
    for (int cy = culling.cy0; cy <= culling.cy1; ++cy)
        for (int cx = culling.cx0; cx <= culling.cx1; ++cx)
            chooseLevel(culling, cx, cy);
    for (int cy = culling.cy0; cy <= culling.cy1; ++cy)
        for (int cx = culling.cx0; cx <= culling.cx1; ++cx)
            showChunk(culling, cx, cy);
    keepGeometryNearTiles(culling);
    _geometry.updateIndices(_textures.size());
    _far.finishCulling();
}

void FastTMXLayer::chooseLevel(Culling& culling, int cx, int cy)
{
    const size_t c = static_cast<size_t>(cy) * _geometry.chunkColumns() + cx;
    const tmx::CellRange& cells = culling.cells;
    Level& level = culling.levelOf(cx, cy);
    int x0, y0, x1, y1;
    _geometry.cellsOf(c, x0, y0, x1, y1);
    if (!cellsReachView(culling, std::max(x0, cells.columnStart), std::max(y0, cells.rowStart),
                        std::min(x1, cells.columnEnd), std::min(y1, cells.rowEnd))) {
        level.inView = false;
        return;
    }
    level = cellsLevel(culling, x0, y0, x1, y1, false);
    // Near, in perspective or with tiles of a few pixels: its blocks whose tiles are as small
    // as the far level's (or its pictures of parts of tiles) draw as pictures, the rest as tiles.
    if (culling.farLevel && !level.far && level.inView && (level.mipmapped || level.small))
        chooseBlockLevels(culling, c, level);
    if (!culling.farLevel || !level.far || level.mipmapped || _far.chunkFits(c, level)) return;
    const int w = tmx::FarPictures::pictureSide(x1 - x0, level.shiftX, 0);
    const int h = tmx::FarPictures::pictureSide(y1 - y0, level.shiftY, 0);
    if (_far.wantsChunkSlot(c, w, h)) ++culling.newPictures[{w, h}];
}

void FastTMXLayer::chooseBlockLevels(Culling& culling, size_t c, const Level& level)
{
    const tmx::CellRange& cells = culling.cells;
    int x0, y0, x1, y1;
    _geometry.cellsOf(c, x0, y0, x1, y1);
    const int xs = std::max(cells.columnStart, x0), xe = std::min(cells.columnEnd, x1);
    const int ys = std::max(cells.rowStart, y0), ye = std::min(cells.rowEnd, y1);
    culling.blockStart[c] = culling.blockLevels.size();
    // Seen straight on, a tile looks as large all over the chunk: one level for all its blocks.
    Level even;
    if (!level.mipmapped) even = cellsLevel(culling, x0, y0, x1, y1, true);
    const int blocksAcross = _geometry.blocksAcross();
    for (int j = 0; j < _geometry.blocksDown(); ++j) {
        for (int i = 0; i < blocksAcross; ++i) {
            const int bx = x0 + i * kBlockCells, by = y0 + j * kBlockCells;
            const int bx1 = std::min(x1, bx + kBlockCells), by1 = std::min(y1, by + kBlockCells);
            Level block;
            block.inView =
                bx < bx1 && by < by1 &&
                cellsReachView(culling, std::max(xs, bx), std::max(ys, by), std::min(xe, bx1), std::min(ye, by1));
            if (block.inView) block = level.mipmapped ? cellsLevel(culling, bx, by, bx1, by1, true) : even;
            if (block.far && !block.mipmapped) {
                const int w = tmx::FarPictures::pictureSide(bx1 - bx, block.shiftX, block.split);
                const int h = tmx::FarPictures::pictureSide(by1 - by, block.shiftY, block.split);
                const bool wanted = _far.wantsBlockSlot(c, j * blocksAcross + i, w, h);
                // A block with at most a quarter of its cells in range draws those few tiles
                // rather than make a picture of all its parts; one holding its picture keeps it.
                const long inRange = static_cast<long>(std::max(0, std::min(xe, bx1) - std::max(xs, bx))) *
                                     std::max(0, std::min(ye, by1) - std::max(ys, by));
                if (wanted && block.split >= kEdgeTilesSplit && 4 * inRange <= static_cast<long>(bx1 - bx) * (by1 - by))
                    block.far = false;
                else if (wanted)
                    ++culling.newPictures[{w, h}];
            }
            culling.blockLevels.push_back(block);
        }
    }
}

void FastTMXLayer::buildFarGroup(Culling& culling, int cx, int cy)
{
    // The driver takes a draw, and its state, for each texture: chunks of one level beside
    // each other share one picture, and draw in one. Their 2 x 2, else the two of the chunk's
    // row or of its column (in perspective a row or a column of chunks is often of one level).
    const Level& level = culling.levelOf(cx, cy);
    const int columns = _geometry.chunkColumns(), width = _geometry.chunkWidth(), height = _geometry.chunkHeight();
    auto tryGroup = [&](int gx, int gy, int across, int down) {
        if (gx < culling.cx0 || gy < culling.cy0 || gx + across - 1 > culling.cx1 || gy + down - 1 > culling.cy1)
            return false;
        size_t group[4];
        int gx0 = 0, gy0 = 0;
        for (int i = 0; i < across * down; ++i) {
            const int mx = gx + i % across, my = gy + i / across;
            const Level& member = culling.levelOf(mx, my);
            group[i] = static_cast<size_t>(my) * columns + mx;
            int x0, y0, x1, y1;
            _geometry.cellsOf(group[i], x0, y0, x1, y1);
            if (!member.inView || !member.far || !member.mipmapped || member.shiftX != level.shiftX ||
                member.shiftY != level.shiftY || x1 - x0 != width || y1 - y0 != height ||
                _far.chunkFits(group[i], member))
                return false;
            if (i == 0) {
                gx0 = x0;
                gy0 = y0;
            }
        }
        return _far.buildGroup(group, across, down, gx0, gy0, width, height, level);
    };
    const int gx = cx & ~1, gy = cy & ~1;
    if (!tryGroup(gx, gy, 2, 2) && !tryGroup(gx, cy, 2, 1)) tryGroup(cx, gy, 1, 2);
}

void FastTMXLayer::showChunk(Culling& culling, int cx, int cy)
{
    const size_t c = static_cast<size_t>(cy) * _geometry.chunkColumns() + cx;
    ++culling.inView;
    Level& level = culling.levelOf(cx, cy);
    if (!level.inView) return;
    int x0, y0, x1, y1;
    _geometry.cellsOf(c, x0, y0, x1, y1);
    if (level.far && !level.mipmapped)
        level.expected = culling.expected(tmx::FarPictures::pictureSide(x1 - x0, level.shiftX, 0),
                                          tmx::FarPictures::pictureSide(y1 - y0, level.shiftY, 0));
    if (culling.farLevel && level.far && level.mipmapped && !_far.chunkFits(c, level)) buildFarGroup(culling, cx, cy);
    if (culling.farLevel && level.far && showFar(c, level)) return;
    const tmx::CellRange& cells = culling.cells;
    const int xs = std::max(cells.columnStart, x0), xe = std::min(cells.columnEnd, x1);
    const int ys = std::max(cells.rowStart, y0), ye = std::min(cells.rowEnd, y1);
    if (xs >= xe || ys >= ye) return;
    // A chunk whose blocks in view all drew as pictures draws no tiles: the quads it made when
    // nearer go with it, unless a chunk beside it keeps them.
    if (!showBlocks(culling, c, xs, ys, xe, ye)) {
        culling.pictured[c] = 1;
        return;
    }
    // Every chunk in view draws, each through its own buffers, as far as the budget allows:
    // the chunks beside the view give up theirs first. Only a chunk that draws tiles weighs.
    const size_t budget = getGeometryBudget(), most = _geometry.mostChunkBytes();
    if (!_geometry.isBuilt(c) && _geometry.reserved() + most > budget) {
        if (!culling.ringDropped) {
            _geometry.dropBuilt([&](size_t built) {
                const bool out = !chunkInRange(culling, built, 0);
                if (out) _far.dropBlocks(built);
                return out;
            });
        }
        culling.ringDropped = true;
        if (_geometry.reserved() + most > budget) {
            ++culling.left;
            return;
        }
    }
    buildChunk(c, culling.blockInView);
    culling.tiled[c] = 1;
    _geometry.show(c, xs, ys, xe, ye, culling.blockInView);
}

bool FastTMXLayer::showBlocks(Culling& culling, size_t c, int xs, int ys, int xe, int ye)
{
    // Blocks of cells beside the view or behind the eye are neither made nor drawn, as a
    // tilted view has much of a chunk in range there; the tiles stay in cell order, so that
    // tiles larger than their cells cover each other as they do in the map.
    int x0, y0, x1, y1;
    _geometry.cellsOf(c, x0, y0, x1, y1);
    const int blocksAcross = _geometry.blocksAcross();
    std::vector<char>& blockInView = culling.blockInView;
    blockInView.assign(static_cast<size_t>(blocksAcross) * _geometry.blocksDown(), 0);
    const auto levelsOfBlocks = culling.blockStart.find(c);
    const bool leveled = levelsOfBlocks != culling.blockStart.end();
    bool tiles = !leveled;
    for (int j = (ys - y0) / kBlockCells; j <= (ye - 1 - y0) / kBlockCells; ++j) {
        for (int i = (xs - x0) / kBlockCells; i <= (xe - 1 - x0) / kBlockCells; ++i) {
            const int b = j * blocksAcross + i;
            const int bx = x0 + i * kBlockCells, by = y0 + j * kBlockCells;
            const int bx1 = std::min(x1, bx + kBlockCells), by1 = std::min(y1, by + kBlockCells);
            if (!leveled) {
                blockInView[static_cast<size_t>(b)] =
                    cellsReachView(culling, std::max(xs, bx), std::max(ys, by), std::min(xe, bx1), std::min(ye, by1));
                continue;
            }
            Level& block = culling.blockLevels[levelsOfBlocks->second + static_cast<size_t>(b)];
            if (!block.inView) continue;
            if (block.far && !block.mipmapped) {
                block.expected = culling.expected(tmx::FarPictures::pictureSide(bx1 - bx, block.shiftX, block.split),
                                                  tmx::FarPictures::pictureSide(by1 - by, block.shiftY, block.split));
                if (_far.showBlock(c, b, bx, by, bx1, by1, block)) continue;
            }
            blockInView[static_cast<size_t>(b)] = 1;
            tiles = true;
        }
    }
    return tiles;
}

void FastTMXLayer::keepGeometryNearTiles(const Culling& culling)
{
    // Geometry stays with the chunks drawn as tiles and those beside them (so that a view
    // moving over a chunk's edge does not make it again), however many chunks the range of
    // cells of a tilted or turned view spans: memory follows what is drawn.
    const int columns = _geometry.chunkColumns(), rows = _geometry.chunkRows();
    std::vector<char> keep(_geometry.count(), 0);
    for (size_t c = 0; c < culling.tiled.size(); ++c) {
        if (!culling.tiled[c]) continue;
        const int cx = static_cast<int>(c % static_cast<size_t>(columns));
        const int cy = static_cast<int>(c / static_cast<size_t>(columns));
        for (int ny = std::max(0, cy - 1); ny <= std::min(rows - 1, cy + 1); ++ny)
            for (int nx = std::max(0, cx - 1); nx <= std::min(columns - 1, cx + 1); ++nx)
                keep[static_cast<size_t>(ny) * columns + nx] = 1;
    }
    _geometry.dropBuilt([&](size_t c) {
        // Its block pictures drawn this time stay.
        if (!keep[c] && !culling.pictured[c]) _far.dropBlocks(c);
        return !keep[c];
    });
    if (culling.left > 0 && !_budgetLogged) {
        log("FastTMXLayer: the view of layer '%s' covers %d chunks of tiles, whose geometry would pass the budget of "
            "%zu MiB; %d of them are drawn",
            _layerName.c_str(), culling.inView, getGeometryBudget() >> 20, culling.inView - culling.left);
        _budgetLogged = true;
    }
}

void FastTMXLayer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // A layer made empty (by a script) has nothing to draw with.
    if (!_tileSet || !_texture) return;
    // A layer given another shape (by a script) is cut into chunks again.
    if (!(_layerSize.width == _builtSize.width && _layerSize.height == _builtSize.height)) {
        layoutChunks();
        _dirty = true;
    }
    // Culled through the projection too: a camera that moves, or a second camera's pass,
    // changes what is in view without touching the layer's transform.
    const Mat4 toClip = Director::getInstance()->getMatrix(MATRIX_STACK_PROJECTION) * transform;
    if (flags != 0 || _dirty || std::memcmp(toClip.m, _culledClip.m, sizeof toClip.m) != 0) {
        cullTiles(cellsInView(toClip), toClip);
        _culledClip = toClip;
        _dirty = false;
    }

    size_t index = 0;
    const auto add = [&](int z, GLuint texture, const BlendFunc& blend, Primitive* primitive) {
        if (index == _renderCommands.size()) _renderCommands.push_back(std::make_unique<PrimitiveCommand>());
        PrimitiveCommand* command = _renderCommands[index++].get();
        command->init(static_cast<float>(z), texture, getGLProgramState(), blend, primitive, transform);
        renderer->addCommand(command);
    };
    for (size_t c : _geometry.shownChunks())
        for (size_t t = 0; t < _textures.size(); ++t)
            for (const auto& entry : _geometry.primitives(c, t))
                if (entry.second->getCount() > 0)
                    add(entry.first, _textures[t]->getName(), BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                        entry.second);
    // The pictures hold premultiplied means.
    for (const tmx::FarPictures::Draw& group : _far.blockDraws())
        add(group.z, group.texture, BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, group.primitive);
    for (const tmx::FarPictures::Draw& group : _far.chunkDraws())
        add(group.z, group.texture, BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, group.primitive);
}

} // namespace experimental
} // namespace talp
